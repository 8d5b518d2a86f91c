// DioUtil: default options as they arrive on the wire, the shared option
// merge, get and requestR with their statuses, envelopes, error texts and
// console lines, and the debug response log.
#include "common/net/api.h"
#include "common/net/dio_util.h"
#include "support/console_capture.h"
#include "support/http_fixture.h"
#include "support/scripted_server.h"

#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::net;
using kelmoro::test::awaitOutcome;
using kelmoro::test::ConsoleCapture;
using kelmoro::test::HttpFixture;
using kelmoro::test::Script;
using kelmoro::test::ScriptedServer;

// QFETCH and addColumn pass cells through QVariant, so a custom type used as a column must be
// declared a metatype, at global scope and ahead of its first use. Value fills the cookie columns,
// ClientErrorKind the error tables.
Q_DECLARE_METATYPE(kelmoro::Value)
Q_DECLARE_METATYPE(kelmoro::net::ClientErrorKind)

// What goes wrong with a request in the failure table.
enum class Fault { neverAccepted, silent, cancelled, refused };
// Must follow the enum's definition, and the enum stands outside the unnamed namespace so that the
// macro, which specialises a Qt template, can name it at global scope.
Q_DECLARE_METATYPE(Fault)

namespace {
// Asks for the instance on each call instead of keeping a reference, so a test does not hold on to
// one taken before init() reset the state.
DioUtil& dio()
{
    return DioUtil::instance();
}

// The default options, sent to `origin`, with this native cookie map.
void useDefaultsAt(const QString& origin, const Value& nativeCookie = Value::object())
{
    // The slash added to the origin lets tests pass relative paths: "api/v1/suggestion" arrives at
    // the server as "/api/v1/suggestion". Starting from getDefOptions() keeps plain text
    // responses, which a bare Options would switch to JSON.
    HttpConfig config;
    config.options = DioUtil::getDefOptions();
    config.options.baseUrl = origin + QLatin1Char('/');
    config.nativeCookie = nativeCookie;
    dio().setConfig(config);
}

// Leaves json unset, so readEnvelope() has to parse the body itself. A test that wants the decoded
// path fills in json afterwards.
Response textResponse(int status, const QByteArray& body)
{
    Response r;
    r.statusCode = status;
    r.body = body;
    return r;
}

// Folds both outcomes into one text so a data table needs a single expected column. The
// "ClientError [" prefix tells a failure from an envelope, whose text starts with a brace.
QString envelopeOutcome(const std::variant<BaseRespR, ClientError>& read)
{
    // get_if gives null when the variant holds the envelope, which makes the std::get below it
    // valid.
    if (auto* e = std::get_if<ClientError>(&read))
        return e->text();
    return std::get<BaseRespR>(read).text();
}

// The head of the debug log is one console entry with line breaks inside it, so it takes one
// element in an expected list. The first arg() fills the status and the second the method, as
// arg() replaces the lowest numbered marker first.
const QString kHttpLogHead = QStringLiteral(
    "----------------Http Log----------------\n[statusCode]:   %1\n[request   ]:   method: %2");
} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not run as a test
// itself: it builds the rows for the slot of the same name, which then runs once per row.
class NetDioUtilTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row. The tests share
    // one DioUtil and setConfig() merges into what is already there, so without the reset one
    // row's headers or time-outs would show up in the next.
    void init() { DioUtil::resetForTest(); }

    void defaultOptions()
    {
        // These values are the base that later merges build on; other tests rely on the 10000 and
        // 20000 ms time-outs and on plain text showing through when a config leaves them out.
        const Options o = DioUtil::getDefOptions();
        QCOMPARE(o.baseUrl,
                 *Api::getInstance().getBaseUrl(QStringLiteral("debug")) + QLatin1Char('/'));
        // QCOMPARE wants the same type on both sides, hence the expected number wrapped in an
        // optional. An unset option would fail here too, not only a wrong number.
        QCOMPARE(o.connectTimeout, std::optional<int>(10000));
        QCOMPARE(o.receiveTimeout, std::optional<int>(20000));
        QVERIFY(!o.sendTimeout);
        QCOMPARE(o.contentType,
                 std::optional<QString>(QStringLiteral("application/json; charset=utf-8")));
        QVERIFY(o.responseType == ResponseType::plain);
        // Comparing the dump checks the order of the headers as well as their values.
        QCOMPARE(o.headers.dump(),
                 std::string(R"({"Accept":"application/json","version":"1.0.0"})"));
        QCOMPARE(o.extra, Value::object());
        QVERIFY(!o.method);
        QVERIFY(!o.validateStatus);
        QCOMPARE(o.followRedirects, std::optional<bool>(true));
        // An instance that has not been given a config already carries the defaults. Its headers
        // have no Cookie entry at this point, since setConfig() is what adds one, even if only as
        // null.
        QCOMPARE(dio().options().baseUrl, o.baseUrl);
        QCOMPARE(dio().options().headers, o.headers);
    }

    void newOptionSetIsEmpty()
    {
        // A bare Options is not neutral: it already says JSON and follow redirects. Merging one
        // therefore changes the response type, which baseUrlOnlyOptionsSwitchToJson pins down,
        // while Options::forRequest() leaves that setting alone.
        const Options o;
        QVERIFY(o.responseType == ResponseType::json);
        QCOMPARE(o.followRedirects, std::optional<bool>(true));
        QCOMPARE(o.headers, Value::object());
        QCOMPARE(o.extra, Value::object());
        QVERIFY(!o.baseUrl && !o.method && !o.connectTimeout && !o.receiveTimeout
                && !o.contentType);
    }

    void defaultsOnTheWire_data()
    {
        // The same defaults have to reach the server through both entry points, so one flag picks
        // the call and the expected method, path and body.
        QTest::addColumn<bool>("post");
        QTest::newRow("get") << false;
        QTest::newRow("requestR post") << true;
    }
    void defaultsOnTheWire()
    {
        QFETCH(bool, post);
        HttpFixture server;
        QVERIFY(server.start());
        server.setHandler([](const HttpFixture::Request&) {
            return HttpFixture::Reply{
                200, R"({"error":0,"message":"ok","data":null})", "text/plain", {}};
        });
        // The cookie is handed over in the native map, not as a header, and the check on the
        // received request shows that setConfig() turned it into one.
        useDefaultsAt(server.origin(), Value::parse(R"({"Cookie":"sid=abc"})"));
        if (post) {
            const auto out =
                awaitOutcome(dio().requestR(Method::post, QStringLiteral("api/v1/suggestion"),
                                            Value::parse(R"({"content":"","phone":""})")));
            QVERIFY(out.value);
            QCOMPARE(out.value->code, std::optional<qint64>(0));
        } else {
            QVERIFY(awaitOutcome(dio().get(QStringLiteral("api/v1/reputations"))).value);
        }
        // Exactly one request means that neither a retry nor an extra probe went out; first()
        // below also depends on there being one.
        QCOMPARE(server.requests().size(), 1);
        const auto& req = server.requests().first();
        QCOMPARE(req.method, post ? QByteArray("POST") : QByteArray("GET"));
        QCOMPARE(req.path, post ? QStringLiteral("/api/v1/suggestion")
                                : QStringLiteral("/api/v1/reputations"));
        QCOMPARE(req.header("Accept"), std::optional<QByteArray>("application/json"));
        QCOMPARE(req.header("version"), std::optional<QByteArray>("1.0.0"));
        // The content type is expected on the GET as well, although that request has no body.
        QCOMPARE(req.header("Content-Type"),
                 std::optional<QByteArray>("application/json; charset=utf-8"));
        QCOMPARE(req.header("Cookie"), std::optional<QByteArray>("sid=abc"));
        // The body is compact JSON with the keys in the order given, and empty texts are sent
        // instead of being dropped.
        QCOMPARE(req.body, post ? QByteArray(R"({"content":"","phone":""})") : QByteArray());
    }

    void setConfigAppliesCookie_data()
    {
        QTest::addColumn<Value>("nativeCookie");
        QTest::addColumn<Value>("header");
        // Only the Cookie entry is taken from the native map; fromPage does not become a header.
        QTest::newRow("text cookie")
            << Value::parse(R"({"fromPage":"x","Cookie":"sid=1"})") << Value("sid=1");
        QTest::newRow("no Cookie entry") << Value::parse(R"({"fromPage":"x"})") << Value();
        QTest::newRow("null Cookie") << Value::parse(R"({"Cookie":null})") << Value();
        // A number is not converted to text: 12 gives a null header, the same result as a missing
        // key.
        QTest::newRow("Cookie not a text") << Value::parse(R"({"Cookie":12})") << Value();
        QTest::newRow("lower-case key is not used")
            << Value::parse(R"({"cookie":"sid=2"})") << Value();
    }
    void setConfigAppliesCookie()
    {
        QFETCH(Value, nativeCookie);
        QFETCH(Value, header);
        HttpFixture server;
        QVERIFY(server.start());
        server.setHandler([](const HttpFixture::Request&) {
            return HttpFixture::Reply{200, "{}", "application/json", {}};
        });
        // Must be in place before useDefaultsAt(), because the lines checked here are written by
        // setConfig() itself.
        ConsoleCapture console;
        useDefaultsAt(server.origin(), nativeCookie);
        // The dump in the log has no Cookie entry, so the headers are printed before the cookie is
        // put in. Moving the log line after that step would change this text and print the cookie.
        QCOMPARE(
            console.lines(),
            (QStringList{"cookie---------", R"({"Accept":"application/json","version":"1.0.0"})"}));
        QCOMPARE(dio().options().headers["Cookie"], header);
        // The Cookie key is present, and last, in each row. Without a usable cookie it holds null:
        // the dump then ends in "Cookie":null, and with the text cookie in "Cookie":"sid=1".
        QCOMPARE(dio().options().headers.dump(),
                 R"({"Accept":"application/json","version":"1.0.0","Cookie":)" + header.dump()
                     + "}");
        QVERIFY(awaitOutcome(dio().get(QStringLiteral("x"))).value);
        const auto sent = server.requests().first().header("Cookie");
        if (header.is_null())
            QVERIFY(!sent); // an entry without a value is left out
        else
            QCOMPARE(sent, std::optional<QByteArray>(
                               QByteArray::fromStdString(header.get<std::string>())));
    }

    void baseUrlOnlyOptionsSwitchToJson()
    {
        HttpFixture server;
        QVERIFY(server.start());
        server.setHandler([](const HttpFixture::Request&) {
            return HttpFixture::Reply{200, R"({"a":1})", "application/json", {}};
        });
        // Only the base URL is set by hand, but the bare Options inside HttpConfig also brings its
        // own JSON response type. The merge counts that as given and replaces plain text, while
        // the unset time-outs and content type keep their defaults.
        HttpConfig config;
        config.options.baseUrl = server.baseUrl();
        dio().setConfig(config);
        // A reference to the live options, not a snapshot: it would show the changes of a later
        // setConfig() too.
        const Options& o = dio().options();
        QCOMPARE(o.baseUrl, std::optional<QString>(server.baseUrl()));
        QVERIFY(o.responseType == ResponseType::json);
        QCOMPARE(o.connectTimeout, std::optional<int>(10000));
        QCOMPARE(o.receiveTimeout, std::optional<int>(20000));
        QCOMPARE(o.contentType,
                 std::optional<QString>(QStringLiteral("application/json; charset=utf-8")));
        QCOMPARE(o.headers.dump(),
                 std::string(R"({"Accept":"application/json","version":"1.0.0","Cookie":null})"));
        const auto out = awaitOutcome(dio().get(QStringLiteral("x")));
        QVERIFY(out.value);
        // With JSON responses and a JSON content type the client decodes the body, so the value is
        // read from json instead of being parsed from the text.
        QVERIFY(out.value->isDecoded());
        QCOMPARE(*out.value->json, Value::parse(R"({"a":1})"));

        // The defaults put back the debug base URL and plain text.
        HttpConfig defaults;
        // Unlike the first config, this one states both a base URL and plain text, so the merge
        // has something to overwrite the earlier values with. Leaving either unset would keep what
        // was there.
        defaults.options = DioUtil::getDefOptions();
        dio().setConfig(defaults);
        QCOMPARE(dio().options().baseUrl, DioUtil::getDefOptions().baseUrl);
        QVERIFY(dio().options().responseType == ResponseType::plain);
    }

    void mergeTakesGivenSettingsOnly()
    {
        HttpConfig first;
        // Options::forRequest() starts without a response type, so the merge leaves plain text in
        // place. A bare Options here would make the responseType check below fail.
        first.options = Options::forRequest();
        first.options.connectTimeout = 5;
        first.options.sendTimeout = 7;
        // One name that exists and one that is new. The first replaces 1.0.0 and keeps its place
        // after Accept, the second is appended, and Cookie comes last because setConfig() adds it
        // after the merge.
        first.options.headers = Value::parse(R"({"version":"2.0.0","X-App":"k"})");
        first.options.extra = Value::parse(R"({"trace":true})");
        dio().setConfig(first);
        const Options& o = dio().options();
        QCOMPARE(o.connectTimeout, std::optional<int>(5));
        QVERIFY(!o.sendTimeout); // not among the merged settings
        QCOMPARE(o.receiveTimeout, std::optional<int>(20000));
        QVERIFY(o.responseType == ResponseType::plain);
        QCOMPARE(o.baseUrl, DioUtil::getDefOptions().baseUrl);
        QCOMPARE(
            o.headers.dump(),
            std::string(
                R"({"Accept":"application/json","version":"2.0.0","X-App":"k","Cookie":null})"));
        QCOMPARE(o.extra.dump(), std::string(R"({"trace":true})"));
        HttpConfig second;
        second.options = Options::forRequest();
        // The extra map is merged key by key: a second config with only "more" must not remove
        // "trace" from the first.
        second.options.extra = Value::parse(R"({"more":1})");
        dio().setConfig(second);
        QCOMPARE(dio().options().extra.dump(), std::string(R"({"trace":true,"more":1})"));
    }

    void getStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<QStringList>("lines");
        // For get(), 304 counts as a success just like the 2xx codes, and a success writes a
        // single console line.
        for (int s : {200, 201, 204, 304})
            QTest::addRow("%d", s) << s << QString() << QStringList{"相应之前"};
        for (int s : {404, 500}) {
            // A failed get() passes through two texts. For 404 the console first shows
            // "ClientError [response]: Http status error [404]" twice, under different prefixes;
            // formatError() then writes its own line, and the caller receives the HttpException
            // form.
            const QString dioText =
                QStringLiteral("ClientError [response]: Http status error [%1]").arg(s);
            QTest::addRow("%d", s)
                << s << QStringLiteral("HttpException: 出现异常 Http status error [%1]").arg(s)
                << QStringList{"网络错误  " + dioText, "get error---------" + dioText, "出现异常"};
        }
    }
    void getStatuses()
    {
        QFETCH(int, status);
        QFETCH(QString, errorText);
        QFETCH(QStringList, lines);
        HttpFixture server;
        QVERIFY(server.start());
        server.setHandler([status](const HttpFixture::Request&) {
            // HTTP allows no body on 204 and 304, so the fixture must not send one there.
            const bool empty = status == 204 || status == 304;
            return HttpFixture::Reply{status,
                                      empty ? QByteArray() : QByteArray(R"({"error":0})"),
                                      "application/json",
                                      {}};
        });
        useDefaultsAt(server.origin());
        // Started after useDefaultsAt(), so the lines that setConfig() writes do not mix with
        // those of the request.
        ConsoleCapture console;
        const auto out = awaitOutcome(dio().get(QStringLiteral("x")));
        QVERIFY(out.done());
        QCOMPARE(console.lines(), lines);
        // An empty expected error marks a success row; the checks on the error below do not apply
        // to it.
        if (errorText.isEmpty()) {
            QVERIFY(out.value);
            QCOMPARE(out.value->statusCode, status);
            return;
        }
        QVERIFY(out.error);
        QCOMPARE(out.error->text(), errorText);
        QVERIFY(out.error->as<HttpException>());
        // The message field is the text without the type prefix, so for 500 it holds the Chinese
        // line followed by "Http status error [500]".
        QCOMPARE(out.error->as<HttpException>()->message,
                 errorText.mid(QStringLiteral("HttpException: ").size()));
    }

    void requestRStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("lines");
        // The server sends the error as the text "0", and the expected code is the number 0
        // without quotes. Fields that were absent or null print as null.
        const QString ok = QString::fromUtf8(
            R"({"status":"%1","code":0,"msg":"ok","data":"null","extra":"null","userType":"null"})");
        QTest::newRow("200") << 200 << ok.arg(200) << QStringList{"相应之前"};
        QTest::newRow("201") << 201 << ok.arg(201) << QStringList{"相应之前"};
        // These two pass the transport, as the ordinary success line shows, and are refused
        // afterwards by requestR() itself. That is where it differs from get(), which hands the
        // same statuses to the caller as values.
        for (int s : {204, 304}) {
            QTest::addRow("%d", s)
                << s
                << QStringLiteral("ClientError [response]: statusCode: %1, service error").arg(s)
                << QStringList{"相应之前"};
        }
        // Only one console line is expected, because requestR() neither writes the "get error"
        // line nor calls formatError().
        for (int s : {404, 500}) {
            const QString text =
                QStringLiteral("ClientError [response]: Http status error [%1]").arg(s);
            QTest::addRow("%d", s) << s << text << QStringList{"网络错误  " + text};
        }
    }
    void requestRStatuses()
    {
        QFETCH(int, status);
        QFETCH(QString, outcome);
        QFETCH(QStringList, lines);
        HttpFixture server;
        QVERIFY(server.start());
        server.setHandler([status](const HttpFixture::Request&) {
            const bool empty = status == 204 || status == 304;
            return HttpFixture::Reply{
                status,
                empty ? QByteArray() : QByteArray(R"({"error":"0","message":"ok","data":null})"),
                "text/plain",
                {}};
        });
        useDefaultsAt(server.origin());
        ConsoleCapture console;
        const auto out =
            awaitOutcome(dio().requestR(Method::post, QStringLiteral("api/v1/suggestion"),
                                        Value::parse(R"({"content":"a","phone":"b"})")));
        QVERIFY(out.done());
        // Exactly one of value and error is expected once the outcome is done, so one column
        // serves both kinds of row.
        QCOMPARE(out.value ? out.value->text() : out.error->text(), outcome);
        QCOMPARE(console.lines(), lines);
        if (out.error) {
            // The error arrives as a ClientError and is not wrapped in an HttpException. It keeps
            // the response, so a caller can still read the status.
            const ClientError* e = out.error->as<ClientError>();
            QVERIFY(e);
            QCOMPARE(e->type, ClientErrorKind::response);
            QVERIFY(e->response);
            QCOMPARE(e->response->statusCode, status);
        } else {
            QCOMPARE(out.value->response.statusCode, status);
            QCOMPARE(out.value->response.requestOptions.method, QStringLiteral("POST"));
        }
    }

    void envelope_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("decoded");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");

        // Each way in which a body cannot be read as an envelope ends in this one text; the rows
        // differ in the input alone.
        const QString failed = QStringLiteral("ClientError [response]: data parsing exception...");
        auto row = [](const char* name, const QByteArray& body, bool decoded,
                      const QString& outcome, int status = 200) {
            QTest::newRow(name) << body << decoded << status << outcome;
        };
        // Builds the expected text of a readable envelope. Extra and user type default to null
        // because most rows do not supply them.
        auto ok = [](const QString& code, const QString& msg, const QString& data,
                     const QString& extra = "null", const QString& userType = "null",
                     int status = 200) {
            // The code marker has no quotes around it, so an absent code prints as a bare null and
            // a present one as a number. The status is filled in first; the call with several
            // arguments then replaces the other five in one pass, so an inserted text is not
            // searched for markers again.
            return QString::fromUtf8(
                       R"({"status":"%1","code":%2,"msg":"%3","data":"%4","extra":"%5","userType":"%6"})")
                .arg(status)
                .arg(code, msg, data, extra, userType);
        };
        row("error as the text 0", R"({"error":"0","message":"ok","data":null})", false,
            ok("0", "ok", "null"));
        row("201 like 200", R"({"error":0})", false, ok("0", "null", "null", "null", "null", 201),
            201);
        // Shows the renaming: error becomes code, message becomes msg, user_type becomes userType.
        // A data or extra value that is not a text is printed as compact JSON.
        row("every field from text",
            R"({"error":7,"message":"m","data":{"a":1},"extra":[1],"user_type":"vip"})", false,
            ok("7", "m", R"({"a":1})", "[1]", "vip"));
        // The same fields as the row before, but already decoded by the client: extra and
        // user_type are then not read, even though the body has them.
        row("decoded map leaves extra and user type absent",
            R"({"error":7,"message":"m","data":[2],"extra":[1],"user_type":"vip"})", true,
            ok("7", "m", "[2]"));
        // An empty body is a valid envelope with no fields, whereas a body of blanks, further
        // down, is handed to the parser and fails.
        row("empty body", "", false, ok("null", "null", "null"));
        row("body not JSON", "<html>", false, failed);
        row("JSON not an object", "[1,2]", false, failed);
        row("JSON null", "null", false, failed);
        row("blanks only", "  ", false, failed);
        row("decoded list", "[1]", true, failed);
        row("malformed utf-8", "{\"message\":\"\xff\"}", false, failed);
        // A numeric error must be an integer. 0.0 is refused although its value is whole, and so
        // is a truth value.
        row("error as a real", R"({"error":0.0})", false, failed);
        row("error as a truth value", R"({"error":false})", false, failed);
        row("error as a map", R"({"error":{}})", false, failed);
        // This is 2 to the power of 63, one more than the largest qint64, 9223372036854775807. As
        // a number it fails the whole read; the same digits as a text, four rows on, only leave
        // the code absent.
        row("error beyond 64 bits", R"({"error":9223372036854775808})", false, failed);
        // A text that is not a decimal integer gives no code but does not fail the envelope. Text
        // and number thus have different rules: "x1" is tolerated, 0.0 is not.
        row("error text not decimal", R"({"error":"x1"})", false, ok("null", "null", "null"));
        row("error text in hex", R"({"error":"0x10"})", false, ok("null", "null", "null"));
        row("error text negative", R"({"error":"-2"})", false, ok("-2", "null", "null"));
        row("error text beyond 64 bits", R"({"error":"9223372036854775808"})", false,
            ok("null", "null", "null"));
        row("negative error", R"({"error":-1})", false, ok("-1", "null", "null"));
        // The message has to be a text or null; a number is not turned into "5". Data, by
        // contrast, takes values of different types.
        row("message as a number", R"({"message":5})", false, failed);
        row("message null", R"({"error":0,"message":null})", false, ok("0", "null", "null"));
        row("data of any type", R"({"data":"text"})", false, ok("null", "null", "text"));
        row("data false", R"({"data":false})", false, ok("null", "null", "false"));
        // The largest double is about 1.8e308, so 1e999 cannot be stored and the parse fails as a
        // whole, losing the good error field as well.
        row("number beyond a double", R"({"error":0,"data":1e999})", false, failed);
        // Nesting must be refused by a bound and not by running out of stack, hence a depth far
        // beyond it.
        row("data nested 50000 deep",
            "{\"data\":" + QByteArray(50000, '[') + QByteArray(50000, ']') + "}", false, failed);
        // The deepest body that is accepted: the outer object and 127 arrays make 128 levels. One
        // array more is refused, as the byte position in hostileBodyFailsRequestR shows.
        row("data nested to the bound",
            "{\"data\":" + QByteArray(127, '[') + QByteArray(127, ']') + "}", false,
            ok("null", "null", QString(127, '[') + QString(127, ']')));
    }
    void envelope()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, decoded);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        Response r = textResponse(status, body);
        // Rows marked decoded imitate a response that the client has parsed already; the raw body
        // stays alongside.
        if (decoded)
            r.json = Value::parse(body);
        const auto read = DioUtil::readEnvelope(r);
        QCOMPARE(envelopeOutcome(read), outcome);
        if (auto* e = std::get_if<ClientError>(&read)) {
            QVERIFY(e->response);
            // Whether the read fails or succeeds, the untouched body travels with the result, so a
            // caller can look at what was received.
            QCOMPARE(e->response->body, body);
        } else {
            QCOMPARE(std::get<BaseRespR>(read).response.body, body);
        }
    }

    void envelopeFieldsAbsentOrPresent()
    {
        // The text form prints null for an absent field, so this test looks at the fields
        // themselves. A null data and a missing extra both end up as an unset optional.
        const auto read =
            DioUtil::readEnvelope(textResponse(200, R"({"error":"0","message":"ok","data":null})"));
        const auto& resp = std::get<BaseRespR>(read);
        QCOMPARE(resp.status, QStringLiteral("200"));
        QCOMPARE(resp.code, std::optional<qint64>(0));
        QCOMPARE(resp.msg, std::optional<QString>(QStringLiteral("ok")));
        QVERIFY(!resp.data);
        QVERIFY(!resp.extra);
        QVERIFY(!resp.userType);
        const auto empty = std::get<BaseRespR>(DioUtil::readEnvelope(textResponse(200, "")));
        QVERIFY(!empty.code && !empty.msg && !empty.data);
    }

    void requestRReadsEnvelopeFromTheWire_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("jsonResponses");
        QTest::addColumn<QString>("outcome");
        const QByteArray body =
            R"({"error":3,"message":"no","data":{"k":"v"},"extra":1,"user_type":2})";
        QTest::newRow("text body")
            << QByteArray("text/plain") << false
            << QString::fromUtf8(
                   R"({"status":"200","code":3,"msg":"no","data":"{"k":"v"}","extra":"1","userType":"2"})");
        QTest::newRow("JSON body read as text by default")
            << QByteArray("application/json") << false
            << QString::fromUtf8(
                   R"({"status":"200","code":3,"msg":"no","data":"{"k":"v"}","extra":"1","userType":"2"})");
        // Decoding costs two fields: extra and userType come out as null here, while the text rows
        // carry 1 and 2 from the same body.
        QTest::newRow("decoded JSON body")
            << QByteArray("application/json") << true
            << QString::fromUtf8(
                   R"({"status":"200","code":3,"msg":"no","data":"{"k":"v"}","extra":"null","userType":"null"})");
        // JSON responses are switched on, but the client decodes only when the content type says
        // JSON. A text/html body stays text and takes the path that also reads extra and
        // user_type.
        QTest::newRow("wrong content type")
            << QByteArray("text/html") << true
            << QString::fromUtf8(
                   R"({"status":"200","code":3,"msg":"no","data":"{"k":"v"}","extra":"1","userType":"2"})");
    }
    void requestRReadsEnvelopeFromTheWire()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(bool, jsonResponses);
        QFETCH(QString, outcome);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setDefaultScript(Script::respond(
            200, R"({"error":3,"message":"no","data":{"k":"v"},"extra":1,"user_type":2})",
            contentType));
        useDefaultsAt(server.origin());
        // A second config on top of the defaults. Its bare Options brings the JSON response type,
        // which is the switch this row needs.
        if (jsonResponses) {
            HttpConfig config;
            config.options.baseUrl = server.baseUrl();
            dio().setConfig(config);
        }
        const auto out = awaitOutcome(dio().requestR(Method::post, QStringLiteral("p")));
        QVERIFY(out.value);
        QCOMPARE(out.value->text(), outcome);
    }

    // A hostile body costs the request, never the process: the client's own
    // decode (JSON responses) or the envelope read (text) refuses it.
    void hostileBodyFailsRequestR_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("jsonResponses");
        QTest::addColumn<QString>("error");
        // The byte in the decoded row's message counts from 1: the number fills bytes 19 to 23 of
        // this body, and 23 is its last digit, where the parser finds it too large.
        const QByteArray huge = R"({"error":0,"data":1e999})";
        // The opening {"data": takes 8 bytes, so byte 136 is the 128th bracket. Together with the
        // outer object that is level 129, the first one past the bound; the parser stops there
        // instead of going down all 50000.
        const QByteArray deep =
            "{\"data\":" + QByteArray(50000, '[') + QByteArray(50000, ']') + "}";
        const QString envelope =
            QStringLiteral("ClientError [response]: data parsing exception...");
        QTest::newRow("number beyond a double, text") << huge << false << envelope;
        // With JSON responses the client fails before an envelope is read, so the kind is "other"
        // and not "response".
        QTest::newRow("number beyond a double, decoded")
            << huge << true
            << QStringLiteral("ClientError [other]: Response body is not valid JSON (byte 23)");
        QTest::newRow("deep nesting, text") << deep << false << envelope;
        QTest::newRow("deep nesting, decoded")
            << deep << true
            << QStringLiteral("ClientError [other]: Response body is not valid JSON (byte 136)");
    }
    void hostileBodyFailsRequestR()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, jsonResponses);
        QFETCH(QString, error);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setDefaultScript(Script::respond(200, body, "application/json"));
        useDefaultsAt(server.origin());
        if (jsonResponses) {
            HttpConfig config;
            config.options.baseUrl = server.baseUrl();
            dio().setConfig(config);
        }
        const auto out = awaitOutcome(dio().requestR(Method::post, QStringLiteral("p")));
        QVERIFY(out.error);
        QCOMPARE(out.error->text(), error);
    }

    void formatError_data()
    {
        QTest::addColumn<ClientErrorKind>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        // One row per error kind. The Chinese line depends on the kind alone, and the message is
        // passed through after it unchanged.
        QTest::newRow("connect") << ClientErrorKind::connectTimeout << "Connecting timeout[10000ms]"
                                 << "连接超时";
        QTest::newRow("send") << ClientErrorKind::sendTimeout << "Sending timeout[3000ms]"
                              << "请求超时";
        QTest::newRow("receive") << ClientErrorKind::receiveTimeout
                                 << "Receiving data timeout[20000ms]"
                                 << "响应超时";
        QTest::newRow("response") << ClientErrorKind::response << "Http status error [404]"
                                  << "出现异常";
        QTest::newRow("cancel") << ClientErrorKind::cancel << "cancelled"
                                << "请求取消";
        QTest::newRow("other") << ClientErrorKind::other << "Connection refused"
                               << "未知错误";
    }
    void formatError()
    {
        QFETCH(ClientErrorKind, type);
        QFETCH(QString, message);
        QFETCH(QString, line);
        ConsoleCapture console;
        // formatError() both writes to the console and returns the new error, so the capture has
        // to start first. No response is attached, and none is needed to build the text.
        const Error e = DioUtil::formatError(ClientError{type, message, std::nullopt});
        QCOMPARE(console.lines(), QStringList{line});
        QCOMPARE(e.text(), QStringLiteral("HttpException: ") + line + QLatin1Char(' ') + message);
        QVERIFY(e.as<HttpException>());
        QCOMPARE(e.as<HttpException>()->message, line + QLatin1Char(' ') + message);
    }

    void connectTimeoutText()
    {
        // Joins two steps: the factory puts the milliseconds into the message and formatError()
        // adds the line for the kind.
        QCOMPARE(DioUtil::formatError(ClientError::connectTimeout(10000)).text(),
                 QStringLiteral("HttpException: 连接超时 Connecting timeout[10000ms]"));
    }

    void getFailures_data()
    {
        QTest::addColumn<Fault>("fault");
        QTest::addColumn<ClientErrorKind>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        // The time-outs in the messages are the 300 ms set by the test, which shows that the
        // merged option, not the default, governed the request.
        QTest::newRow("connect time-out") << Fault::neverAccepted << ClientErrorKind::connectTimeout
                                          << "Connecting timeout[300ms]"
                                          << "连接超时";
        QTest::newRow("receive time-out")
            << Fault::silent << ClientErrorKind::receiveTimeout << "Receiving data timeout[300ms]"
            << "响应超时";
        QTest::newRow("cancelled") << Fault::cancelled << ClientErrorKind::cancel << "cancelled"
                                   << "请求取消";
        QTest::newRow("refused") << Fault::refused << ClientErrorKind::other << "Connection refused"
                                 << "未知错误";
    }
    void getFailures()
    {
        QFETCH(Fault, fault);
        QFETCH(ClientErrorKind, type);
        QFETCH(QString, message);
        QFETCH(QString, line);
        // Held by pointer so that the refused row can destroy the server before the request
        // starts.
        auto server = std::make_unique<ScriptedServer>();
        QVERIFY(server->listen(fault == Fault::neverAccepted ? ScriptedServer::Mode::neverAccepting
                                                             : ScriptedServer::Mode::accepting));
        server->setDefaultScript(Script::silent());
        // Read before the reset below: the address is still needed once nothing listens on its
        // port, which is what makes the connection refused.
        const QString origin = server->origin();
        if (fault == Fault::refused)
            server.reset();
        HttpConfig config;
        config.options.baseUrl = origin + QLatin1Char('/');
        // Only the time-out under test is shortened. The other one stays at its default of 10000
        // or 20000 ms, so it cannot fire first and change the kind of error.
        if (fault == Fault::neverAccepted)
            config.options.connectTimeout = 300;
        if (fault == Fault::silent)
            config.options.receiveTimeout = 300;
        dio().setConfig(config);
        ConsoleCapture console;
        // The request is given a pointer to this token, so the token is declared in the scope that
        // also waits for the outcome.
        CancelToken token;
        auto single =
            dio().get(QStringLiteral("api/v1/reputations"), Value(), std::nullopt, &token);
        if (fault == Fault::cancelled) {
            // Waits until the request has reached the silent server, so the cancel hits a transfer
            // in progress and not one that has yet to start. The wait also shows that get() sends
            // without being listened to.
            QTRY_COMPARE(server->requests().size(), 1);
            token.cancel();
        }
        const auto out = awaitOutcome(std::move(single));
        QVERIFY(out.error);
        const QString dioText =
            QStringLiteral("ClientError [%1]: %2").arg(ClientError::typeName(type), message);
        QCOMPARE(out.error->text(),
                 QStringLiteral("HttpException: ") + line + QLatin1Char(' ') + message);
        // The order is part of the check: the general network error line, then the one from get(),
        // and last the one from formatError(). The first two carry the ClientError text, the
        // caller sees the HttpException one.
        QCOMPARE(console.lines(),
                 (QStringList{"网络错误  " + dioText, "get error---------" + dioText, line}));
    }

    void requestRFailuresStayClientErrors()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setDefaultScript(Script::silent());
        HttpConfig config;
        config.options.baseUrl = server.baseUrl();
        config.options.receiveTimeout = 300;
        dio().setConfig(config);
        ConsoleCapture console;
        // The same silence that get() reports as an HttpException comes out of requestR() as the
        // plain ClientError, with a single console line.
        const auto out = awaitOutcome(
            dio().requestR(Method::post, QStringLiteral("api/v1/suggestion"), Value::object()));
        QVERIFY(out.error);
        const QString text =
            QStringLiteral("ClientError [receiveTimeout]: Receiving data timeout[300ms]");
        QCOMPARE(out.error->text(), text);
        QVERIFY(out.error->as<ClientError>());
        QCOMPARE(console.lines(), QStringList{"网络错误  " + text});
    }

    void debugLog_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::addColumn<bool>("post");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("off") << false << false << QStringList{"相应之前"};
        // A request without a body is logged with the word null. The head, the request data and
        // the response are separate console entries, after the line that appears with the log off
        // as well.
        QTest::newRow("get") << true << false
                             << QStringList{"相应之前", kHttpLogHead.arg(200).arg("GET"),
                                            "[reqdata   ]:   null",
                                            R"([response  ]:   {"error":0,"message":"颜值"})"};
        QTest::newRow("requestR post")
            << true << true
            << QStringList{"相应之前", kHttpLogHead.arg(200).arg("POST"),
                           R"([reqdata   ]:   {"content":"意见","phone":""})",
                           R"([response  ]:   {"error":0,"message":"颜值"})"};
    }
    void debugLog()
    {
        QFETCH(bool, debug);
        QFETCH(bool, post);
        QFETCH(QStringList, lines);
        HttpFixture server;
        QVERIFY(server.start());
        server.setHandler([](const HttpFixture::Request&) {
            return HttpFixture::Reply{200, R"({"error":0,"message":"颜值"})", "text/plain", {}};
        });
        useDefaultsAt(server.origin());
        // Set explicitly in the off row too, so the result does not depend on the default of the
        // build.
        DioUtil::setDebugLogForTest(debug);
        ConsoleCapture console;
        if (post)
            QVERIFY(awaitOutcome(dio().requestR(Method::post, QStringLiteral("s"),
                                                Value::parse(R"({"content":"意见","phone":""})")))
                        .value);
        else
            QVERIFY(awaitOutcome(dio().get(QStringLiteral("s"))).value);
        QCOMPARE(console.lines(), lines);
    }

    void logPieces_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QList<int>>("pieces");
        // The emoji takes two UTF-16 units, so this text has 511 + 2 + 10 = 523. A cut at 512
        // would fall between its two halves; the first piece therefore ends at 511 and the second
        // holds the remaining 12.
        QString mixed =
            QString(511, QLatin1Char('a')) + QStringLiteral("😀") + QString(10, QLatin1Char('b'));
        // Pieces are at most 512 UTF-16 units long: 1300 gives 512 + 512 + 276.
        QTest::newRow("1300 characters")
            << QString(1300, QLatin1Char('x')) << QList<int>{512, 512, 276};
        // An exact multiple must not leave an empty last piece behind.
        QTest::newRow("exactly 512") << QString(512, QLatin1Char('x')) << QList<int>{512};
        QTest::newRow("1024") << QString(1024, QLatin1Char('x')) << QList<int>{512, 512};
        QTest::newRow("empty body writes no line") << QString() << QList<int>{};
        QTest::newRow("character across the cut kept whole") << mixed << QList<int>{511, 12};
    }
    void logPieces()
    {
        QFETCH(QString, body);
        QFETCH(QList<int>, pieces);
        HttpFixture server;
        QVERIFY(server.start());
        server.setHandler([body](const HttpFixture::Request&) {
            return HttpFixture::Reply{200, body.toUtf8(), "text/plain; charset=utf-8", {}};
        });
        useDefaultsAt(server.origin());
        DioUtil::setDebugLogForTest(true);
        ConsoleCapture console;
        QVERIFY(awaitOutcome(dio().get(QStringLiteral("big"))).value);
        const QString tag = QStringLiteral("[response  ]:   ");
        QList<int> lengths;
        QString joined;
        // Each piece is a console line of its own with the tag repeated, so the tag is taken off
        // before measuring. Other lines are skipped.
        for (const QString& line : console.lines()) {
            if (line.startsWith(tag)) {
                lengths << int(line.size() - tag.size());
                joined += line.mid(tag.size());
            }
        }
        QCOMPARE(lengths, pieces);
        // The lengths alone would not notice a character that was lost, repeated or damaged at a
        // cut; the joined text does.
        QCOMPARE(joined, body);
    }

    void logFailureLeavesRequestAlone()
    {
        HttpFixture server;
        QVERIFY(server.start());
        server.setHandler([](const HttpFixture::Request&) {
            return HttpFixture::Reply{200, R"({"error":0})", "text/plain", {}};
        });
        useDefaultsAt(server.origin());
        DioUtil::setDebugLogForTest(true);
        ConsoleCapture console;
        Value body = Value::object();
        body["content"] = std::string("\xff\xfe", 2); // not UTF-8: the log cannot print it
        const auto out = awaitOutcome(dio().requestR(Method::post, QStringLiteral("s"), body));
        QVERIFY(out.value);
        QCOMPARE(out.value->code, std::optional<qint64>(0));
        // The head is already out when printing the request data fails. The failure line then
        // stands in for the rest, so the response is not logged either, yet the request succeeds.
        QCOMPARE(console.lines(), (QStringList{"相应之前", kHttpLogHead.arg(200).arg("POST"),
                                               "Http Log error......"}));
        QCOMPARE(server.requests().size(), 1);
    }

    void lateAnswerAfterOwnerIsGone()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        // The head and the body are sent apart, which leaves time to delete the owner while the
        // transfer is still open.
        server.setDefaultScript(Script::dribble(Script::head(200, 2, "text/plain"), {"ok"}, 100));
        useDefaultsAt(server.origin());
        // Both handlers count, because "ok" is not an envelope and would arrive as an error: a
        // counter in the success handler alone would miss a late delivery.
        int deliveries = 0;
        auto* owner = new QObject;
        dio()
            .requestR(Method::post, QStringLiteral("s"))
            .listen(
                owner, [&](BaseRespR) { ++deliveries; }, [&](const Error&) { ++deliveries; });
        // The owner may be deleted only after the request has arrived; sooner, the test would not
        // cover an answer that is under way.
        QTRY_COMPARE(server.requests().size(), 1);
        delete owner;
        // Waits for the transfer to end by itself. Checking the counter earlier would pass merely
        // because the answer had not come yet.
        QTRY_COMPARE(dio().client().transferCount(), 0);
        // Lets the event loop run a little longer, so a delivery still queued when the transfer
        // ended would be counted.
        QTest::qWait(20);
        QCOMPARE(deliveries, 0);
    }

    void baseRespRText()
    {
        // Extra is left unset on purpose and prints as null. Texts go in without quotes of their
        // own, other values as compact JSON with their inner quotes kept as they are, so the
        // result is compared as text and not parsed.
        BaseRespR r;
        r.status = QStringLiteral("201");
        r.code = -3;
        r.msg = QStringLiteral("a b");
        r.data = Value::parse(R"({"x":[1,"y"]})");
        r.userType = Value("vip");
        QCOMPARE(
            r.text(),
            QString::fromUtf8(
                R"({"status":"201","code":-3,"msg":"a b","data":"{"x":[1,"y"]}","extra":"null","userType":"vip"})"));
    }
};

// Supplies main() with the application object whose event loop the network tests need. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(NetDioUtilTest)
#include "test_net_dio_util.moc"
