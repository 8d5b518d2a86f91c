// The cookie is a credential: every flow of the HTTP client runs with a
// distinctive cookie and a server that echoes it back; the server receives
// it, and no console line or error text ever carries it.
#include "common/net/api.h"
#include "common/net/dio_util.h"
#include "common/net/secret_filter.h"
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

namespace {
// Drives DioUtil and Api through successes, error statuses, unreadable bodies, silence,
// cancellation and a refused connection, while the console is captured and the error texts are
// collected. At the end it checks both ways: the servers must have received the exact cookie, and
// neither the console nor the texts may contain it. Smaller cases then try SecretFilter directly,
// with values handed to remember() and with a cookie that Api reads from the environment. The
// capture has to exist before the code under test writes, or its lines would go unchecked.
const QByteArray kSecretValue = "Zq7-SECRET-c00kie-91x";
// Two parts, so that the long value can also turn up without the rest of the cookie around it.
const QByteArray kCookie = "kelmoro_sid=" + kSecretValue + "; lang=zh";

// Writes one "name: value" line for each header received, so the Cookie header returns to the
// client inside the body.
QByteArray echoOfHeaders(const HttpFixture::Request& r)
{
    QByteArray out;
    for (const auto& [name, value] : r.headers)
        out += name + ": " + value + "\n";
    return out;
}
} // namespace

class NetSecretsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function, and before each row of a table, so DioUtil is
    // reset between them.
    void init() { DioUtil::resetForTest(); }

    void cookieNeverReachesTheConsole()
    {
        HttpFixture server;
        QVERIFY(server.start());
        server.setHandler([](const HttpFixture::Request& r) {
            const QByteArray echo = echoOfHeaders(r);
            // The echo comes back as the body of an error status, which puts the cookie where an
            // error text might quote it.
            if (r.path == QLatin1String("/missing"))
                return HttpFixture::Reply{404, echo, "text/plain", {}};
            // A well-formed envelope with the whole cookie in its message and the lone value in
            // its data. Neither contains a quote or backslash, so the JSON stays valid.
            if (r.path == QLatin1String("/envelope"))
                return HttpFixture::Reply{200,
                                          R"({"error":0,"message":")" + kCookie + R"(","data":")"
                                              + kSecretValue + R"("})",
                                          "text/plain",
                                          {}};
            if (r.path == QLatin1String("/broken"))
                return HttpFixture::Reply{200, "not json " + kCookie, "text/plain", {}};
            // Begins like an object but cannot be parsed, and is announced as JSON, so a parser's
            // complaint could quote the cookie.
            if (r.path == QLatin1String("/bad-json"))
                return HttpFixture::Reply{200, "{" + kCookie, "application/json", {}};
            if (r.path == QLatin1String("/empty"))
                return HttpFixture::Reply{204, QByteArray(), "text/plain", {}};
            return HttpFixture::Reply{200, echo, "text/plain", {}};
        });
        ScriptedServer faults;
        QVERIFY(faults.listen());
        faults.setDefaultScript(Script::silent());
        // A server listens for a moment and is destroyed at the end of the block, which leaves a
        // port number where nothing answers.
        quint16 refusedPort = 0;
        {
            ScriptedServer gone;
            QVERIFY(gone.listen());
            refusedPort = gone.port();
        }

        ConsoleCapture console;
        QStringList errorTexts;
        // Waits for one call to finish and keeps its error text, if it has one, for the final
        // check. The auto parameter lets it take the result of get() as well as that of
        // requestR().
        auto settle = [&](auto single) {
            const auto out = awaitOutcome(std::move(single));
            if (out.error)
                errorTexts << out.error->text();
            return out.done();
        };
        // Logging is switched on because a silent console would prove nothing.
        DioUtil::setDebugLogForTest(true);

        // The build configuration with the cookie under both keys and an odd one.
        Value params = Value::object();
        // Three spellings of the key, since masking that looked for just one of them would print
        // the others.
        params["fromPage"] = "home";
        params["buildConfig"] = "debug";
        params["cookie"] = kCookie.toStdString();
        params["Cookie"] = kCookie.toStdString();
        params["COOKIE"] = kCookie.toStdString();
        QVERIFY(Api::getInstance().initBuildConfig(params));

        // The same cookie, now pointed at the test server.
        HttpConfig config;
        config.options = DioUtil::getDefOptions();
        config.options.baseUrl = server.baseUrl();
        config.options.receiveTimeout = 300;
        config.nativeCookie = Value::parse(R"({"Cookie":")" + kCookie.toStdString() + R"("})");
        DioUtil::instance().setConfig(config);

        DioUtil& dio = DioUtil::instance();
        QVERIFY(settle(dio.get(QStringLiteral("echo"), Value::parse(R"({"q":1})"))));
        QVERIFY(settle(dio.get(QStringLiteral("missing"))));
        QVERIFY(settle(dio.requestR(Method::post, QStringLiteral("envelope"),
                                    Value::parse(R"({"content":"x"})"))));
        QVERIFY(settle(dio.requestR(Method::post, QStringLiteral("broken"))));
        QVERIFY(settle(dio.requestR(Method::post, QStringLiteral("empty"))));
        QVERIFY(settle(dio.requestR(Method::post, QStringLiteral("missing"))));
        // The second configuration starts from HttpConfig's own defaults instead of
        // getDefOptions(), with the same server and cookie.
        HttpConfig json;
        json.options.baseUrl = server.baseUrl();
        json.nativeCookie = config.nativeCookie;
        dio.setConfig(json);
        QVERIFY(settle(dio.get(QStringLiteral("bad-json"))));
        QVERIFY(settle(dio.get(QStringLiteral("echo"))));
        QVERIFY(settle(dio.get(faults.origin() + QStringLiteral("/silent"))));
        QVERIFY(settle(dio.requestR(Method::post, faults.origin() + QStringLiteral("/silent"))));
        CancelToken token;
        auto cancelled =
            dio.get(faults.origin() + QStringLiteral("/cancel"), Value(), std::nullopt, &token);
        // Waits until the third request has arrived before cancelling; otherwise the call could
        // end before its cookie was ever sent.
        QTRY_COMPARE(faults.requests().size(), 3);
        // The reason itself carries the cookie, so a text built from it has to be masked as well.
        token.cancel(QStringLiteral("left with ") + QString::fromLatin1(kCookie));
        QVERIFY(settle(std::move(cancelled)));
        QVERIFY(settle(dio.get(QStringLiteral("http://127.0.0.1:%1/refused").arg(refusedPort))));
        // An error made by hand, whose message is nothing but the cookie, goes straight to the
        // formatter.
        errorTexts << DioUtil::formatError(ClientError{ClientErrorKind::other,
                                                       QString::fromLatin1(kCookie), std::nullopt})
                          .text();

        // Every request but the refused one reached a server, each with the cookie.
        QCOMPARE(server.requests().size(), 8);
        for (const auto& r : server.requests())
            QCOMPARE(r.header("Cookie"), std::optional<QByteArray>(kCookie));
        QCOMPARE(faults.requests().size(), 3);
        for (const auto& r : faults.requests())
            QCOMPARE(r.header("Cookie"), std::optional<QByteArray>(kCookie));

        // The echoes reached the log, masked.
        QVERIFY(console.contains(SecretFilter::mask));
        QVERIFY(console.contains(QStringLiteral("PARAMS!! ")));
        QVERIFY(console.contains(QStringLiteral("网络错误  ")));
        QVERIFY(console.contains(QStringLiteral("get error---------")));
        QVERIFY(console.contains(QStringLiteral("----------------Http Log----------------")));
        // Nine of the twelve calls end in an error, and the formatted one above makes ten.
        QCOMPARE(errorTexts.size(), 10);
        // Both forms are searched for, because masking the whole cookie alone would still let the
        // bare value through.
        for (const QString& secret :
             {QString::fromLatin1(kCookie), QString::fromLatin1(kSecretValue)}) {
            QVERIFY2(!console.contains(secret), qPrintable(console.all()));
            for (const QString& text : errorTexts)
                QVERIFY2(!text.contains(secret), qPrintable(text));
        }
    }

    void filterMasks_data()
    {
        QTest::addColumn<QString>("remembered");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("written");
        QTest::newRow("whole value") << "sid=abcd; lang=zh"
                                     << "x sid=abcd; lang=zh y"
                                     << "x ****** y";
        // A long value is masked even when it appears without its name.
        QTest::newRow("token-length single value") << "sid=Tok3n-Value-42; lang=zh"
                                                   << "echo Tok3n-Value-42"
                                                   << "echo ******";
        // Masking a value as short as zh would spoil ordinary text that happens to contain it.
        QTest::newRow("short single value kept") << "sid=Tok3n-Value-42; lang=zh"
                                                 << "lang zh"
                                                 << "lang zh";
        // The same holds for a whole cookie this small.
        QTest::newRow("tiny whole value kept") << "a=1"
                                               << "a=1 and 201"
                                               << "a=1 and 201";
    }
    void filterMasks()
    {
        QFETCH(QString, remembered);
        QFETCH(QString, line);
        QFETCH(QString, written);
        SecretFilter::remember(remembered);
        // Captures from here on, so the list must hold exactly the one line written next.
        ConsoleCapture console;
        SecretFilter::writeLine(line);
        QCOMPARE(console.lines(), QStringList{written});
    }

    void startRouteCookieIsRemembered()
    {
        const QByteArray saved = qgetenv("KELMORO_DEBUG_COOKIE");
        qputenv("KELMORO_DEBUG_COOKIE", "start_sid=Kx93-start-route-secret");
        // Nothing here calls remember(); reading the cookie must be enough for the filter to know
        // it.
        const auto cookie = Api::debugCookie();
        QVERIFY(cookie);
        ConsoleCapture console;
        Console::write(QStringLiteral("unrelated"));
        SecretFilter::writeLine(QStringLiteral("echo ") + *cookie);
        QCOMPARE(console.lines(), (QStringList{"unrelated", "echo " + SecretFilter::mask}));
        // A null result means the variable was not set at all, which differs from set but empty,
        // so it is removed again instead of being stored as an empty value.
        if (saved.isNull())
            qunsetenv("KELMORO_DEBUG_COOKIE");
        else
            qputenv("KELMORO_DEBUG_COOKIE", saved);
    }
};

QTEST_MAIN(NetSecretsTest)
#include "test_net_secrets.moc"
