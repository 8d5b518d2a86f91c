// The HTTP layer under DioUtil: URLs, queries, headers and bodies on the wire,
// response decoding, accepted statuses, time-outs, cancellation, interceptors
// and late replies, against real servers on 127.0.0.1.
#include "common/net/http_client.h"
#include "support/http_fixture.h"
#include "support/scripted_server.h"

#include <QNetworkReply>
#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::net;
using kelmoro::test::awaitOutcome;
using kelmoro::test::ReceivedRequest;
using kelmoro::test::Script;
using kelmoro::test::ScriptedServer;

Q_DECLARE_METATYPE(kelmoro::Value)
Q_DECLARE_METATYPE(kelmoro::net::ResponseType)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
Options withBase(const QString& base)
{
    Options o;
    o.baseUrl = base;
    return o;
}

const ClientError* dioErrorOf(const test::Outcome<Response>& out)
{
    return out.error ? out.error->as<ClientError>() : nullptr;
}

// Shows that `client` has sent `server` nothing so far: one more request goes
// out and is answered, and it is the server's only connection and request. A
// connection or request the client had begun earlier would have reached the
// server ahead of it.
void expectOnlyTheNextRequest(HttpClient& client, ScriptedServer& server)
{
    const auto probe = awaitOutcome(client.get(QStringLiteral("probe")));
    QVERIFY(probe.value);
    QCOMPARE(server.connectionCount(), 1);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().path, QByteArray("/probe"));
}
} // namespace

class NetClientTest : public QObject {
    Q_OBJECT
private slots:
    void pathAndQueryOnTheWire_data()
    {
        QTest::addColumn<QString>("basePath");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Value>("query");
        QTest::addColumn<QByteArray>("target");

        QTest::newRow("relative path joined to base")
            << "/"
            << "api/v1/x" << Value() << QByteArray("/api/v1/x");
        QTest::newRow("leading slash not doubled") << "/"
                                                   << "/api/x" << Value() << QByteArray("/api/x");
        QTest::newRow("base with a path") << "/root/"
                                          << "x" << Value() << QByteArray("/root/x");
        QTest::newRow("integers in order")
            << "/"
            << "r" << Value::parse(R"({"survey_record_id":12,"template_id":3})")
            << QByteArray("/r?survey_record_id=12&template_id=3");
        QTest::newRow("null value left out")
            << "/"
            << "r" << Value::parse(R"({"a":null,"b":1})") << QByteArray("/r?b=1");
        QTest::newRow("only nulls gives no query")
            << "/"
            << "r" << Value::parse(R"({"a":null})") << QByteArray("/r");
        QTest::newRow("reserved characters encoded")
            << "/"
            << "r" << Value::parse(R"({"q":"a b&c=d+e/f?"})")
            << QByteArray("/r?q=a%20b%26c%3Dd%2Be%2Ff%3F");
        QTest::newRow("unicode encoded as utf-8") << "/"
                                                  << "r" << Value::parse(R"({"名":"颜值"})")
                                                  << QByteArray("/r?%E5%90%8D=%E9%A2%9C%E5%80%BC");
        QTest::newRow("booleans and reals")
            << "/"
            << "r" << Value::parse(R"({"t":true,"f":1.5})") << QByteArray("/r?t=true&f=1.5");
        QTest::newRow("list repeats its key")
            << "/"
            << "r" << Value::parse(R"({"id":[1,2]})") << QByteArray("/r?id=1&id=2");
        QTest::newRow("query kept from the path")
            << "/"
            << "r?k=1" << Value::parse(R"({"a":2})") << QByteArray("/r?k=1&a=2");
    }
    void pathAndQueryOnTheWire()
    {
        QFETCH(QString, basePath);
        QFETCH(QString, path);
        QFETCH(Value, query);
        QFETCH(QByteArray, target);
        ScriptedServer server;
        QVERIFY(server.listen());
        HttpClient client(std::make_shared<Options>(withBase(server.origin() + basePath)));
        const auto out = awaitOutcome(client.get(path, query));
        QVERIFY(out.value);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().method, QByteArray("GET"));
        QCOMPARE(server.requests().first().target, target);
    }

    void absoluteUrlIgnoresBase()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        HttpClient client(
            std::make_shared<Options>(withBase(QStringLiteral("http://127.0.0.1:1/unused/"))));
        const auto out = awaitOutcome(client.get(server.origin() + QStringLiteral("/abs")));
        QVERIFY(out.value);
        QCOMPARE(server.requests().first().target, QByteArray("/abs"));
        QCOMPARE(out.value->requestOptions.url.toString(),
                 server.origin() + QStringLiteral("/abs"));
    }

    void unsupportedUrlFailsWithoutSending_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::newRow("no base") << QString() << "api/x";
        QTest::newRow("file scheme") << "file:///etc/"
                                     << "passwd";
    }
    void unsupportedUrlFailsWithoutSending()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        HttpClient client(std::make_shared<Options>(withBase(base)));
        const auto out = awaitOutcome(client.get(path));
        QVERIFY(dioErrorOf(out));
        QCOMPARE(dioErrorOf(out)->type, ClientErrorKind::other);
        QVERIFY(dioErrorOf(out)->message.startsWith(QLatin1String("Unsupported URL: ")));
    }

    void headersOnTheWire()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        Options o = withBase(server.baseUrl());
        o.headers = Value::parse(
            R"({"Accept":"application/json","version":"1.0.0","Cookie":null,"X-Count":5})");
        o.contentType = QStringLiteral("application/json; charset=utf-8");
        HttpClient client(std::make_shared<Options>(o));
        QVERIFY(awaitOutcome(client.get(QStringLiteral("x"))).value);
        const auto& req = server.requests().first();
        QCOMPARE(req.header("Accept"), std::optional<QByteArray>("application/json"));
        QCOMPARE(req.header("version"), std::optional<QByteArray>("1.0.0"));
        QCOMPARE(req.header("X-Count"), std::optional<QByteArray>("5"));
        QCOMPARE(req.header("Content-Type"),
                 std::optional<QByteArray>("application/json; charset=utf-8"));
        // The entry without a value is left out, and no stored cookie stands in for it.
        QCOMPARE(req.headerCount("Cookie"), 0);
    }

    void requestOptionsWinOverShared()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        Options shared = withBase(server.baseUrl());
        shared.headers = Value::parse(R"({"Accept":"application/json","version":"1.0.0"})");
        HttpClient client(std::make_shared<Options>(shared));
        Options mine = Options::forRequest();
        mine.headers = Value::parse(R"({"version":"2.0.0","X-Extra":"1"})");
        QVERIFY(awaitOutcome(client.get(QStringLiteral("x"), Value(), mine)).value);
        const auto& req = server.requests().first();
        QCOMPARE(req.header("version"), std::optional<QByteArray>("2.0.0"));
        QCOMPARE(req.header("X-Extra"), std::optional<QByteArray>("1"));
        QCOMPARE(req.header("Accept"), std::optional<QByteArray>("application/json"));
        QCOMPARE(client.options()->headers.dump(),
                 std::string(R"({"Accept":"application/json","version":"1.0.0"})"));
    }

    void repeatedRequestFollowsChangedSettings()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        auto shared = std::make_shared<Options>(withBase(server.baseUrl()));
        HttpClient client(shared);
        shared->headers["Cookie"] = "a=1";
        QVERIFY(awaitOutcome(client.get(QStringLiteral("x"))).value);
        QVERIFY(awaitOutcome(client.get(QStringLiteral("x"))).value);
        shared->headers["Cookie"] = "b=2";
        QVERIFY(awaitOutcome(client.get(QStringLiteral("x"))).value);
        shared->headers["Cookie"] = nullptr;
        shared->contentType = QStringLiteral("application/json; charset=utf-8");
        QVERIFY(awaitOutcome(client.get(QStringLiteral("x"))).value);
        QCOMPARE(server.requests().size(), 4);
        QCOMPARE(server.requests().at(1).header("Cookie"), std::optional<QByteArray>("a=1"));
        QCOMPARE(server.requests().at(2).header("Cookie"), std::optional<QByteArray>("b=2"));
        QCOMPARE(server.requests().at(3).headerCount("Cookie"), 0);
        QCOMPARE(server.requests().at(3).header("Content-Type"),
                 std::optional<QByteArray>("application/json; charset=utf-8"));

        shared->headers["Cookie"] = "c=3\r\nX-Injected: 1";
        const auto refused = awaitOutcome(client.get(QStringLiteral("x")));
        QVERIFY(dioErrorOf(refused));
        QCOMPARE(dioErrorOf(refused)->type, ClientErrorKind::other);

        shared->headers["Cookie"] = nullptr;
        shared->followRedirects = false;
        server.enqueue(
            Script::respond(302, QByteArray(), "text/plain", {{"Location", "/elsewhere"}}));
        const auto redirect = awaitOutcome(client.get(QStringLiteral("x")));
        QVERIFY(dioErrorOf(redirect));
        QCOMPARE(dioErrorOf(redirect)->message, QStringLiteral("Http status error [302]"));
        QCOMPARE(server.requests().size(), 5);
    }

    void lineBreakInHeaderIsRefused_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("CR LF") << "a=1\r\nX-Injected: 1";
        QTest::newRow("LF") << "a=1\nX-Injected: 1";
        QTest::newRow("NUL") << QString::fromLatin1("a=1\0b", 5);
    }
    void lineBreakInHeaderIsRefused()
    {
        QFETCH(QString, value);
        ScriptedServer server;
        QVERIFY(server.listen());
        auto shared = std::make_shared<Options>(withBase(server.baseUrl()));
        shared->headers["Cookie"] = toStd(value);
        HttpClient client(shared);
        const auto out = awaitOutcome(client.get(QStringLiteral("x")));
        QVERIFY(dioErrorOf(out));
        QCOMPARE(dioErrorOf(out)->type, ClientErrorKind::other);
        QCOMPARE(dioErrorOf(out)->message,
                 QStringLiteral("Invalid header \"Cookie\": line breaks are not allowed"));
        shared->headers["Cookie"] = "a=1";
        expectOnlyTheNextRequest(client, server);
    }

    void bodyOnTheWire_data()
    {
        QTest::addColumn<std::optional<QString>>("contentType");
        QTest::addColumn<Value>("body");
        QTest::addColumn<QByteArray>("wireType");
        QTest::addColumn<QByteArray>("wireBody");

        const std::optional<QString> json = QStringLiteral("application/json; charset=utf-8");
        QTest::newRow("map as JSON") << json << Value::parse(R"({"content":"意见","phone":""})")
                                     << QByteArray("application/json; charset=utf-8")
                                     << QByteArray(R"({"content":"意见","phone":""})");
        QTest::newRow("map without content type as JSON")
            << std::optional<QString>() << Value::parse(R"({"a":1})")
            << QByteArray("application/json; charset=utf-8") << QByteArray(R"({"a":1})");
        QTest::newRow("text as it is")
            << json << Value("plain text") << QByteArray("application/json; charset=utf-8")
            << QByteArray("plain text");
        QTest::newRow("form encoded")
            << std::optional<QString>(QStringLiteral("application/x-www-form-urlencoded"))
            << Value::parse(R"({"a":"x y","b":null,"c":2})")
            << QByteArray("application/x-www-form-urlencoded") << QByteArray("a=x%20y&c=2");
        QTest::newRow("no body") << json << Value() << QByteArray("application/json; charset=utf-8")
                                 << QByteArray();
    }
    void bodyOnTheWire()
    {
        QFETCH(std::optional<QString>, contentType);
        QFETCH(Value, body);
        QFETCH(QByteArray, wireType);
        QFETCH(QByteArray, wireBody);
        ScriptedServer server;
        QVERIFY(server.listen());
        Options o = withBase(server.baseUrl());
        o.contentType = contentType;
        HttpClient client(std::make_shared<Options>(o));
        Options post = Options::forRequest();
        post.method = Method::post;
        const auto out =
            awaitOutcome(client.request(QStringLiteral("api/v1/suggestion"), body, Value(), post));
        QVERIFY(out.value);
        const auto& req = server.requests().first();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.header("Content-Type"), std::optional<QByteArray>(wireType));
        QCOMPARE(req.body, wireBody);
        QCOMPARE(req.header("Content-Length"),
                 std::optional<QByteArray>(QByteArray::number(wireBody.size())));
        QCOMPARE(out.value->requestOptions.method, QStringLiteral("POST"));
        QCOMPARE(out.value->requestOptions.data, body);
    }

    void responseDecoding_data()
    {
        QTest::addColumn<ResponseType>("type");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decoded");
        QTest::addColumn<QString>("text");

        const QByteArray obj = R"({"b":1,"a":[true,null]})";
        QTest::newRow("json mime decoded") << ResponseType::json << QByteArray("application/json")
                                           << obj << true << QString::fromUtf8(obj);
        QTest::newRow("json mime with charset decoded")
            << ResponseType::json << QByteArray("application/json; charset=utf-8") << obj << true
            << QString::fromUtf8(obj);
        QTest::newRow("mime compared without case")
            << ResponseType::json << QByteArray("Application/JSON") << obj << true
            << QString::fromUtf8(obj);
        QTest::newRow("wrong content type stays text")
            << ResponseType::json << QByteArray("text/plain") << obj << false
            << QString::fromUtf8(obj);
        QTest::newRow("json suffix type stays text")
            << ResponseType::json << QByteArray("application/problem+json") << obj << false
            << QString::fromUtf8(obj);
        QTest::newRow("no content type stays text")
            << ResponseType::json << QByteArray() << obj << false << QString::fromUtf8(obj);
        QTest::newRow("plain response type stays text")
            << ResponseType::plain << QByteArray("application/json") << obj << false
            << QString::fromUtf8(obj);
        QTest::newRow("empty json body stays text")
            << ResponseType::json << QByteArray("application/json") << QByteArray() << false
            << QString();
        QTest::newRow("decoded text value unquoted")
            << ResponseType::json << QByteArray("application/json") << QByteArray(R"("颜值")")
            << true << QStringLiteral("颜值");
        QTest::newRow("utf-8 text")
            << ResponseType::plain << QByteArray("text/plain; charset=utf-8")
            << QByteArray("意见与建议") << false << QStringLiteral("意见与建议");
    }
    void responseDecoding()
    {
        QFETCH(ResponseType, type);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, decoded);
        QFETCH(QString, text);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setDefaultScript(Script::respond(200, body, contentType));
        Options o = withBase(server.baseUrl());
        o.responseType = type;
        HttpClient client(std::make_shared<Options>(o));
        const auto out = awaitOutcome(client.get(QStringLiteral("x")));
        QVERIFY(out.value);
        QCOMPARE(out.value->isDecoded(), decoded);
        QCOMPARE(out.value->text(), text);
        QCOMPARE(out.value->body, body);
        if (decoded)
            QCOMPARE(*out.value->json, Value::parse(body));
        else
            QCOMPARE(out.value->data(), Value(toStd(text)));
    }

    // Bodies the decoder refuses all give the one "not valid JSON" error,
    // naming the byte where reading stopped; none may take the process down.
    void unreadableJsonBodyIsAnError_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("byte");
        QTest::newRow("markup") << QByteArray("<html>oops</html>") << 1;
        QTest::newRow("number beyond a double") << QByteArray(R"({"error":0,"data":1e999})") << 23;
        QTest::newRow("negative number beyond a double") << QByteArray(R"([-1e999])") << 7;
        QTest::newRow("50000 nested lists")
            << QByteArray(50000, '[') + QByteArray(50000, ']') << 129;
        QTest::newRow("129 nested objects")
            << QByteArray(R"({"a":)").repeated(129) + "1" + QByteArray(129, '}') << 5 * 128 + 1;
    }
    void unreadableJsonBodyIsAnError()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, byte);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setDefaultScript(Script::respond(200, body, "application/json"));
        HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
        const auto out = awaitOutcome(client.get(QStringLiteral("x")));
        QVERIFY(dioErrorOf(out));
        QCOMPARE(dioErrorOf(out)->type, ClientErrorKind::other);
        QCOMPARE(dioErrorOf(out)->message,
                 QStringLiteral("Response body is not valid JSON (byte %1)").arg(byte));
        QVERIFY(dioErrorOf(out)->response);
        QCOMPARE(dioErrorOf(out)->response->body, body);
    }

    void nestingUpTo128IsDecoded()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setDefaultScript(
            Script::respond(200, QByteArray(128, '[') + QByteArray(128, ']'), "application/json"));
        HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
        const auto out = awaitOutcome(client.get(QStringLiteral("x")));
        QVERIFY(out.value);
        QVERIFY(out.value->isDecoded());
        QCOMPARE(out.value->text().size(), 256);
    }

    void statuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("accepted");
        for (int s : {200, 201, 204, 299, 304})
            QTest::addRow("%d accepted", s) << s << true;
        for (int s : {302, 400, 404, 500, 503})
            QTest::addRow("%d refused", s) << s << false;
    }
    void statuses()
    {
        QFETCH(int, status);
        QFETCH(bool, accepted);
        ScriptedServer server;
        QVERIFY(server.listen());
        const QByteArray body =
            status == 204 || status == 304 ? QByteArray() : QByteArray(R"({"error":1})");
        server.setDefaultScript(
            Script::respond(status, body, "application/json", {{"Location", "/elsewhere"}}));
        HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
        Options noRedirects = Options::forRequest();
        noRedirects.followRedirects = false;
        const auto out = awaitOutcome(client.get(QStringLiteral("x"), Value(), noRedirects));
        QVERIFY(out.done());
        if (accepted) {
            QVERIFY(out.value);
            QCOMPARE(out.value->statusCode, status);
            return;
        }
        QVERIFY(dioErrorOf(out));
        QCOMPARE(dioErrorOf(out)->type, ClientErrorKind::response);
        QCOMPARE(dioErrorOf(out)->message, QStringLiteral("Http status error [%1]").arg(status));
        QCOMPARE(dioErrorOf(out)->text(),
                 QStringLiteral("ClientError [response]: Http status error [%1]").arg(status));
        QVERIFY(dioErrorOf(out)->response);
        QCOMPARE(dioErrorOf(out)->response->statusCode, status);
        QCOMPARE(server.requests().size(), 1);
    }

    void refusedStatusWinsOverBrokenBody()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setDefaultScript(Script::respond(500, "<html>", "application/json"));
        HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
        const auto out = awaitOutcome(client.get(QStringLiteral("x")));
        QVERIFY(dioErrorOf(out));
        QCOMPARE(dioErrorOf(out)->message, QStringLiteral("Http status error [500]"));
        QCOMPARE(dioErrorOf(out)->response->text(), QStringLiteral("<html>"));
    }

    void statusValidatorDecides()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setDefaultScript(Script::respond(404, "{}"));
        Options o = withBase(server.baseUrl());
        o.validateStatus = [](int s) { return s < 500; };
        HttpClient client(std::make_shared<Options>(o));
        const auto out = awaitOutcome(client.get(QStringLiteral("x")));
        QVERIFY(out.value);
        QCOMPARE(out.value->statusCode, 404);
    }

    void followsRedirects()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.enqueue(Script::respond(302, QByteArray(), "text/plain", {{"Location", "/moved"}}));
        server.enqueue(Script::respond(200, "here", "text/plain"));
        HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
        const auto out = awaitOutcome(client.get(QStringLiteral("x")));
        QVERIFY(out.value);
        QCOMPARE(out.value->text(), QStringLiteral("here"));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(1).path, QByteArray("/moved"));
    }

    // The credential goes only to the origin it was set for: a redirect to
    // another port drops it (for that hop and every later one); one within
    // the origin keeps it. Other headers travel on.
    void credentialsStayWithTheirOrigin_data()
    {
        QTest::addColumn<QStringList>(
            "hops"); // where each redirect points: "a" (the origin) or "b"
        QTest::addColumn<QList<bool>>("credentialSeen"); // per request, in order
        QTest::newRow("same origin keeps it") << QStringList{"a"} << QList<bool>{true, true};
        QTest::newRow("other port drops it") << QStringList{"b"} << QList<bool>{true, false};
        QTest::newRow("coming back does not restore it")
            << QStringList{"b", "a"} << QList<bool>{true, false, false};
    }
    void credentialsStayWithTheirOrigin()
    {
        QFETCH(QStringList, hops);
        QFETCH(QList<bool>, credentialSeen);
        ScriptedServer a, b;
        QVERIFY(a.listen());
        QVERIFY(b.listen());
        for (int i = 0; i < hops.size(); ++i) {
            ScriptedServer& to = hops[i] == "a" ? a : b;
            ScriptedServer& from = i == 0 ? a : (hops[i - 1] == "a" ? a : b);
            const QByteArray location =
                (to.origin() + QStringLiteral("/hop%1").arg(i + 1)).toLatin1();
            from.enqueue(
                Script::respond(302, QByteArray(), "text/plain", {{"Location", location}}));
        }
        ScriptedServer& last = hops.last() == "a" ? a : b;
        last.enqueue(Script::respond(200, "done", "text/plain"));

        Options o = withBase(a.baseUrl());
        o.headers = Value::parse(
            R"({"Cookie":"sid=secret","Authorization":"Bearer t0ken","version":"1.0.0"})");
        HttpClient client(std::make_shared<Options>(o));
        const auto out = awaitOutcome(client.get(QStringLiteral("start")));
        QVERIFY(out.value);
        QCOMPARE(out.value->text(), QStringLiteral("done"));

        // The requests in the order they were made: a's first, then as the hops went.
        QList<ReceivedRequest> seen{a.requests().first()};
        int ai = 1, bi = 0;
        for (const QString& hop : hops)
            seen << (hop == "a" ? a.requests().at(ai++) : b.requests().at(bi++));
        QCOMPARE(seen.size(), credentialSeen.size());
        for (int i = 0; i < seen.size(); ++i) {
            QCOMPARE(seen[i].headerCount("Cookie") == 1, credentialSeen[i]);
            QCOMPARE(seen[i].headerCount("Authorization") == 1, credentialSeen[i]);
            QCOMPARE(seen[i].header("version"), std::optional<QByteArray>("1.0.0"));
        }
    }

    // 301, 302 and 303 go on as a GET without the body; 307 and 308 repeat the request.
    void redirectMethods_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("303 turns a POST into a GET") << 303 << QByteArray("GET") << QByteArray();
        QTest::newRow("302 turns a POST into a GET") << 302 << QByteArray("GET") << QByteArray();
        QTest::newRow("307 repeats the POST")
            << 307 << QByteArray("POST") << QByteArray(R"({"k":1})");
        QTest::newRow("308 repeats the POST")
            << 308 << QByteArray("POST") << QByteArray(R"({"k":1})");
    }
    void redirectMethods()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.enqueue(
            Script::respond(status, QByteArray(), "text/plain", {{"Location", "/moved"}}));
        server.enqueue(Script::respond(200, "{}"));
        Options post = Options::forRequest();
        post.method = Method::post;
        HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
        QVERIFY(awaitOutcome(
                    client.request(QStringLiteral("x"), Value::parse(R"({"k":1})"), Value(), post))
                    .value);
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(1).path, QByteArray("/moved"));
        QCOMPARE(server.requests().at(1).method, method);
        QCOMPARE(server.requests().at(1).body, body);
    }

    void endlessRedirectsStop()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setDefaultScript(
            Script::respond(302, QByteArray(), "text/plain", {{"Location", "/again"}}));
        HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
        const auto out = awaitOutcome(client.get(QStringLiteral("x")), 30000);
        QVERIFY(dioErrorOf(out));
        QCOMPARE(dioErrorOf(out)->message, QStringLiteral("Too many redirects"));
        QCOMPARE(server.requests().size(), 51);
    }

    // A body past 16 MB fails the request with a clear error, whether its
    // length is announced up front or it simply keeps coming.
    void oversizedBodyIsRefused_data()
    {
        QTest::addColumn<bool>("announced");
        QTest::newRow("announced length") << true;
        QTest::newRow("unannounced, read until close") << false;
    }
    void oversizedBodyIsRefused()
    {
        QFETCH(bool, announced);
        const qint64 over = HttpClient::kMaxBodyBytes + 1;
        ScriptedServer server;
        QVERIFY(server.listen());
        Script script;
        if (announced) {
            // Only the head comes; the error must not wait for the body.
            script.readRequest().write(Script::head(200, over, "text/plain"));
        } else {
            script.readRequest()
                .write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")
                .write(QByteArray(over, 'x'))
                .close();
        }
        server.setDefaultScript(script);
        HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
        const auto out = awaitOutcome(client.get(QStringLiteral("x")), 30000);
        QVERIFY(dioErrorOf(out));
        QCOMPARE(dioErrorOf(out)->type, ClientErrorKind::other);
        QCOMPARE(dioErrorOf(out)->message, QStringLiteral("Response body larger than 16 MB"));
    }

    void bodyAtTheCapIsRead()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setDefaultScript(
            Script::respond(200, QByteArray(HttpClient::kMaxBodyBytes, 'x'), "text/plain"));
        HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
        const auto out = awaitOutcome(client.get(QStringLiteral("x")), 30000);
        QVERIFY(out.value);
        QCOMPARE(out.value->body.size(), HttpClient::kMaxBodyBytes);
    }

    void serverCookiesAreNotKept()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.enqueue(Script::respond(200, "{}", "application/json",
                                       {{"Set-Cookie", "sid=from-server; Path=/"}}));
        server.enqueue(Script::respond(200, "{}"));
        HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
        QVERIFY(awaitOutcome(client.get(QStringLiteral("a"))).value);
        QVERIFY(awaitOutcome(client.get(QStringLiteral("b"))).value);
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(1).headerCount("Cookie"), 0);
    }

    // Time-outs are real socket behaviour: short limits on the wall clock.
    void connectTimeout()
    {
        ScriptedServer server;
        QVERIFY(server.listen(ScriptedServer::Mode::neverAccepting));
        Options o = withBase(server.baseUrl());
        o.connectTimeout = 300;
        o.receiveTimeout = 300;
        HttpClient client(std::make_shared<Options>(o));
        QElapsedTimer clock;
        clock.start();
        const auto out = awaitOutcome(client.get(QStringLiteral("x")));
        QVERIFY(dioErrorOf(out));
        QCOMPARE(dioErrorOf(out)->type, ClientErrorKind::connectTimeout);
        QCOMPARE(dioErrorOf(out)->message, QStringLiteral("Connecting timeout[300ms]"));
        QVERIFY(clock.elapsed() >= 300);
        QCOMPARE(server.connectionCount(), 0);
    }

    void receiveTimeout_data()
    {
        QTest::addColumn<bool>("headFirst");
        QTest::addColumn<QString>("method");
        QTest::addColumn<Value>("body");
        QTest::newRow("silent after the request") << false << "GET" << Value();
        QTest::newRow("silent after the head") << true << "GET" << Value();
        QTest::newRow("silent after a POST without body") << false << "POST" << Value();
        QTest::newRow("silent after a POST with body")
            << false << "POST" << Value::parse(R"({"a":1})");
        QTest::newRow("silent after a PUT without body") << false << "PUT" << Value();
        QTest::newRow("silent after a DELETE") << false << "DELETE" << Value();
    }
    void receiveTimeout()
    {
        QFETCH(bool, headFirst);
        QFETCH(QString, method);
        QFETCH(Value, body);
        ScriptedServer server;
        QVERIFY(server.listen());
        Script script;
        script.readRequest();
        if (headFirst)
            script.write(Script::head(200, 100, "text/plain") + "part");
        server.setDefaultScript(script);
        Options o = withBase(server.baseUrl());
        // A connect limit far beyond the wait: only the receive limit may end it.
        o.connectTimeout = 60000;
        o.receiveTimeout = 300;
        HttpClient client(std::make_shared<Options>(o));
        Options mine = Options::forRequest();
        mine.method = method;
        const auto out =
            awaitOutcome(client.request(QStringLiteral("x"), body, Value(), mine), 5000);
        QVERIFY(dioErrorOf(out));
        QCOMPARE(dioErrorOf(out)->type, ClientErrorKind::receiveTimeout);
        QCOMPARE(dioErrorOf(out)->message, QStringLiteral("Receiving data timeout[300ms]"));
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().method, method.toUtf8());
        if (method != QLatin1String("GET") && method != QLatin1String("DELETE"))
            QCOMPARE(server.requests().first().header("Content-Length"),
                     std::optional<QByteArray>(
                         QByteArray::number(body.is_null() ? 0 : qsizetype(body.dump().size()))));
    }

    void dribbleWithinReceiveTimeoutArrives()
    {
        // Eight pieces 80 ms apart take longer than the limit in total, but no
        // silence comes near it.
        ScriptedServer server;
        QVERIFY(server.listen());
        const QList<QByteArray> pieces(8, QByteArray("0123456789"));
        server.setDefaultScript(Script::dribble(Script::head(200, 80, "text/plain"), pieces, 80));
        Options o = withBase(server.baseUrl());
        o.receiveTimeout = 400;
        HttpClient client(std::make_shared<Options>(o));
        QElapsedTimer clock;
        clock.start();
        const auto out = awaitOutcome(client.get(QStringLiteral("x")));
        QVERIFY(out.value);
        QCOMPARE(out.value->body, QByteArray("0123456789").repeated(8));
        QVERIFY(clock.elapsed() > 400);
    }

    void sendTimeout()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setReceiveBufferSize(4096);
        server.setDefaultScript(Script::noRead());
        Options o = withBase(server.baseUrl());
        o.connectTimeout = 300;
        o.receiveTimeout = 300;
        o.sendTimeout = 300;
        HttpClient client(std::make_shared<Options>(o));
        Options post = Options::forRequest();
        post.method = Method::post;
        // Larger than the kernel's socket buffers, so the upload stalls.
        const Value body = std::string(8 * 1024 * 1024, 'a');
        const auto out =
            awaitOutcome(client.request(QStringLiteral("upload"), body, Value(), post));
        QVERIFY(dioErrorOf(out));
        QCOMPARE(dioErrorOf(out)->type, ClientErrorKind::sendTimeout);
        QCOMPARE(dioErrorOf(out)->message, QStringLiteral("Sending timeout[300ms]"));
    }

    void slowUploadWithoutSendLimitIsNotAReceiveTimeout()
    {
        // The receive limit starts once the body is out: a stalled upload
        // without a send limit only ends by cancellation.
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setReceiveBufferSize(4096);
        server.setDefaultScript(Script::noRead());
        Options o = withBase(server.baseUrl());
        o.receiveTimeout = 200;
        HttpClient client(std::make_shared<Options>(o));
        Options post = Options::forRequest();
        post.method = Method::post;
        CancelToken token;
        auto single = client.request(QStringLiteral("upload"), std::string(8 * 1024 * 1024, 'a'),
                                     Value(), post, &token);
        QTimer::singleShot(600, &token, [&token] { token.cancel(QStringLiteral("stop")); });
        const auto out = awaitOutcome(std::move(single));
        QVERIFY(dioErrorOf(out));
        QCOMPARE(dioErrorOf(out)->type, ClientErrorKind::cancel);
    }

    void resetMidBody()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setDefaultScript(Script::resetMidBody(1000, QByteArray(100, 'x')));
        HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
        const auto out = awaitOutcome(client.get(QStringLiteral("x")));
        QVERIFY(dioErrorOf(out));
        QCOMPARE(dioErrorOf(out)->type, ClientErrorKind::other);
        QVERIFY(!dioErrorOf(out)->message.isEmpty());
        QVERIFY(!dioErrorOf(out)->response);
    }

    void connectionRefused()
    {
        quint16 port = 0;
        {
            ScriptedServer gone;
            QVERIFY(gone.listen());
            port = gone.port();
        }
        HttpClient client(
            std::make_shared<Options>(withBase(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
        const auto out = awaitOutcome(client.get(QStringLiteral("x")));
        QVERIFY(dioErrorOf(out));
        QCOMPARE(dioErrorOf(out)->type, ClientErrorKind::other);
        QCOMPARE(dioErrorOf(out)->message, QStringLiteral("Connection refused"));
    }

    void cancelWhileWaiting()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setDefaultScript(Script::silent());
        HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
        CancelToken token;
        auto first = client.get(QStringLiteral("a"), Value(), std::nullopt, &token);
        auto second = client.get(QStringLiteral("b"), Value(), std::nullopt, &token);
        QTRY_COMPARE(server.requests().size(), 2);
        token.cancel(QStringLiteral("page closed"));
        for (auto* single : {&first, &second}) {
            const auto out = awaitOutcome(std::move(*single));
            QVERIFY(dioErrorOf(out));
            QCOMPARE(dioErrorOf(out)->type, ClientErrorKind::cancel);
            QCOMPARE(dioErrorOf(out)->text(), QStringLiteral("ClientError [cancel]: page closed"));
        }
    }

    void cancelledTokenSendsNothing()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
        CancelToken token;
        token.cancel();
        bool settledInsideCall = false;
        auto single = client.get(QStringLiteral("a"), Value(), std::nullopt, &token);
        single.listen(
            &client, [&](Response) { settledInsideCall = true; },
            [&](const Error&) { settledInsideCall = true; });
        QVERIFY(!settledInsideCall);
        QTRY_VERIFY(settledInsideCall);
        expectOnlyTheNextRequest(client, server);
    }

    void interceptorsSeeEveryStage()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.enqueue(Script::respond(200, "ok", "text/plain"));
        server.enqueue(Script::respond(404, "no", "text/plain"));
        HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
        QStringList seen;
        Interceptor hooks;
        hooks.onRequest = [&](RequestOptions& r) {
            seen << QStringLiteral("request ") + r.path;
            r.options.headers["X-Added"] = "yes";
        };
        hooks.onResponse = [&](Response& r) {
            seen << QStringLiteral("response %1").arg(r.statusCode);
        };
        hooks.onError = [&](ClientError& e) { seen << QStringLiteral("error ") + e.message; };
        client.interceptors().push_back(hooks);
        QVERIFY(awaitOutcome(client.get(QStringLiteral("a"))).value);
        QVERIFY(awaitOutcome(client.get(QStringLiteral("b"))).error);
        QCOMPARE(seen, (QStringList{"request a", "response 200", "request b",
                                    "error Http status error [404]"}));
        QCOMPARE(server.requests().at(0).header("X-Added"), std::optional<QByteArray>("yes"));
    }

    void credentialNotKeptWithResponse()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        Options o = withBase(server.baseUrl());
        o.headers["Cookie"] = "sid=kept-out";
        HttpClient client(std::make_shared<Options>(o));
        const auto out = awaitOutcome(client.get(QStringLiteral("x")));
        QVERIFY(out.value);
        QCOMPARE(server.requests().first().header("Cookie"),
                 std::optional<QByteArray>("sid=kept-out"));
        QVERIFY(!out.value->requestOptions.options.headers.contains("Cookie"));
    }

    void replyAfterOwnerIsGoneDoesNothing()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setDefaultScript(Script::dribble(Script::head(200, 2, "text/plain"), {"ok"}, 150));
        HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
        int deliveries = 0;
        auto* owner = new QObject;
        client.get(QStringLiteral("x"))
            .listen(
                owner, [&](Response) { ++deliveries; }, [&](const Error&) { ++deliveries; });
        QTRY_COMPARE(server.requests().size(), 1);
        delete owner;
        // The reply still arrives and is cleaned up (a quiet second after it
        // settled, so any delivery of it has long run); nobody hears of it.
        QTRY_COMPARE(client.transferCount(), 0);
        QCOMPARE(deliveries, 0);
    }

    // Settled requests are freed when the next one goes out, or after a
    // quiet second. A chained step may send the next request while the
    // first is still settling (success or failure): both still arrive.
    void requestSentWhileAnotherSettles_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("success") << 200;
        QTest::newRow("refused status") << 500;
    }
    void requestSentWhileAnotherSettles()
    {
        QFETCH(int, status);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setDefaultScript(Script::respond(status, "{}", "application/json"));
        HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
        QObject owner;
        QStringList outcomes;
        const auto record = [&](const QString& name) {
            return std::make_pair(
                [&, name](Response r) { outcomes << name + " " + QString::number(r.statusCode); },
                [&, name](const Error&) { outcomes << name + " error"; });
        };
        const auto second = record("second");
        const auto first = record("first");
        client.get(QStringLiteral("a"))
            .mapError([&](const Error& e) {
                client.get(QStringLiteral("b")).listen(&owner, second.first, second.second);
                return e;
            })
            .map([&](Response r) {
                client.get(QStringLiteral("b")).listen(&owner, second.first, second.second);
                return r;
            })
            .listen(&owner, first.first, first.second);
        QTRY_COMPARE(outcomes.size(), 2);
        const QString expected = status == 200 ? "200" : "error";
        QCOMPARE(outcomes, (QStringList{"first " + expected, "second " + expected}));
        // The third request frees the two before it.
        client.get(QStringLiteral("c")).listen(&owner, second.first, second.second);
        QCOMPARE(client.transferCount(), 1);
        QTRY_COMPARE(outcomes.size(), 3);
        QTRY_COMPARE(client.transferCount(), 0); // the last one after a quiet second
    }

    void clientGoneWithRequestInFlight()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setDefaultScript(Script::silent());
        int deliveries = 0;
        QObject owner;
        QPointer<QNetworkReply> reply;
        {
            HttpClient client(std::make_shared<Options>(withBase(server.baseUrl())));
            client.get(QStringLiteral("x"))
                .listen(
                    &owner, [&](Response) { ++deliveries; }, [&](const Error&) { ++deliveries; });
            QTRY_COMPARE(server.requests().size(), 1);
            QCOMPARE(client.transferCount(), 1);
            reply = client.findChild<QNetworkReply*>();
            QVERIFY(reply);
        }
        // The reply went with the client: nothing is left that could hear the
        // connection end, and nothing was queued on the way out.
        QVERIFY(!reply);
        QCoreApplication::sendPostedEvents();
        server.dropConnections();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(deliveries, 0);
    }

    void sharedOptionsReachLaterRequestsOnly()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.enqueue(Script::silent());
        server.enqueue(Script::respond(200, "{}"));
        auto shared = std::make_shared<Options>(withBase(server.baseUrl()));
        shared->receiveTimeout = 300;
        HttpClient client(shared);
        auto first = client.get(QStringLiteral("a"));
        QTRY_COMPARE(server.requests().size(), 1);
        shared->receiveTimeout = 60000;
        shared->headers["X-Later"] = "1";
        const auto second = awaitOutcome(client.get(QStringLiteral("b")));
        QVERIFY(second.value);
        QCOMPARE(server.requests().at(1).header("X-Later"), std::optional<QByteArray>("1"));
        const auto out = awaitOutcome(std::move(first));
        QVERIFY(dioErrorOf(out));
        QCOMPARE(dioErrorOf(out)->message, QStringLiteral("Receiving data timeout[300ms]"));
    }
};

QTEST_MAIN(NetClientTest)
#include "test_net_client.moc"
