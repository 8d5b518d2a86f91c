// Api: the three build configurations, the "PARAMS!! " line, cookie
// precedence, the last configuration winning, and the start route's cookie.
#include "common/net/api.h"
#include "common/net/dio_util.h"
#include "support/console_capture.h"
#include "support/http_fixture.h"

#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::net;
using kelmoro::test::awaitOutcome;
using kelmoro::test::ConsoleCapture;
using kelmoro::test::HttpFixture;

// Makes both types storable in a QVariant, which is how the data columns below carry them. The
// macro specialises a Qt template, so it has to stay outside every namespace.
Q_DECLARE_METATYPE(kelmoro::Value)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
Api& api()
{
    return Api::getInstance();
}
// Gives a reference to the live options, not a snapshot. A test that compares against an earlier
// state has to copy it first, as initBuildConfig() does with `before`.
const Options& shared()
{
    return DioUtil::instance().options();
}

// A recognisable state of the shared options that a refused configuration must leave alone.
void setMarkerState()
{
    HttpConfig config;
    // Starting from the defaults keeps the timeouts, content type and standard headers ordinary,
    // so the marker differs from them in its address and cookie.
    config.options = DioUtil::getDefOptions();
    config.options.baseUrl = QStringLiteral("http://127.0.0.1:9/marker/");
    config.nativeCookie = Value::parse(R"({"Cookie":"sid=marker"})");
    DioUtil::instance().setConfig(config);
}
} // namespace

// A slot with a `_data` partner runs once for each row the partner adds, and the row's name
// appears in a failure report.
class NetApiTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row. The client is shared by the whole process, so
    // without this a row would start with the address and cookie the previous one left.
    void init() { DioUtil::resetForTest(); }

    void sharedInstance() { QCOMPARE(&Api::getInstance(), &Api::getInstance()); }

    void baseUrlSettings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("scheme");
        QTest::newRow("debug") << "debug"
                               << "http";
        QTest::newRow("dev") << "dev"
                             << "http";
        QTest::newRow("release") << "release"
                                 << "https";
    }
    void baseUrlSettings()
    {
        QFETCH(QString, name);
        QFETCH(QString, scheme);
        const auto url = api().getBaseUrl(name);
        // QVERIFY leaves the function on failure, so the dereference below is reached with a value
        // present.
        QVERIFY(url);
        const QUrl parsed(*url);
        QVERIFY(parsed.isValid());
        QCOMPARE(parsed.scheme(), scheme);
        // The host is checked for presence and not for its text, so a server can move without a
        // change here.
        QVERIFY(!parsed.host().isEmpty());
        QVERIFY(parsed.path().isEmpty()); // an origin: no path, no trailing "/"
        QVERIFY(!url->endsWith(QLatin1Char('/')));
    }

    void debugBaseUrlIsTheDefaultBase()
    {
        QCOMPARE(*api().getBaseUrl(QStringLiteral("debug")) + QLatin1Char('/'),
                 *DioUtil::getDefOptions().baseUrl);
        QVERIFY(api().getBaseUrl(QStringLiteral("dev"))
                != api().getBaseUrl(QStringLiteral("debug")));
    }

    void unknownNames_data()
    {
        // The column holds an optional so that a missing name can be a row of its own, apart from
        // an empty one.
        QTest::addColumn<std::optional<QString>>("name");
        QTest::newRow("capital D") << std::optional<QString>(QStringLiteral("Debug"));
        QTest::newRow("upper case") << std::optional<QString>(QStringLiteral("RELEASE"));
        QTest::newRow("blank around") << std::optional<QString>(QStringLiteral(" dev"));
        // This optional does hold a value, an empty string, unlike the "absent" row, which holds
        // nothing.
        QTest::newRow("empty") << std::optional<QString>(QString());
        QTest::newRow("other") << std::optional<QString>(QStringLiteral("prod"));
        QTest::newRow("absent") << std::optional<QString>();
    }
    // Names must match exactly: a different case or a leading blank is enough to get no address.
    void unknownNames()
    {
        QFETCH(std::optional<QString>, name);
        QVERIFY(!api().getBaseUrl(name));
    }

    void initBuildConfig_data()
    {
        QTest::addColumn<Value>("params");
        QTest::addColumn<QString>("applied"); // the configuration applied, or empty
        auto params = [](const char* json) { return Value::parse(json); };
        QTest::newRow("debug") << params(R"({"buildConfig":"debug","cookie":"sid=1"})") << "debug";
        QTest::newRow("dev") << params(R"({"buildConfig":"dev","cookie":"sid=1"})") << "dev";
        QTest::newRow("release") << params(R"({"buildConfig":"release","cookie":"sid=1"})")
                                 << "release";
        // The refused rows with a map still carry a usable cookie, so one applied despite the
        // refusal would show up against the marker's "sid=marker".
        QTest::newRow("Debug") << params(R"({"buildConfig":"Debug","cookie":"sid=1"})") << "";
        QTest::newRow("absent") << params(R"({"cookie":"sid=1"})") << "";
        QTest::newRow("null") << params(R"({"buildConfig":null,"cookie":"sid=1"})") << "";
        QTest::newRow("not a text") << params(R"({"buildConfig":1,"cookie":"sid=1"})") << "";
        QTest::newRow("not a map") << params(R"(["debug"])") << "";
    }
    void initBuildConfig()
    {
        QFETCH(Value, params);
        QFETCH(QString, applied);
        setMarkerState();
        // This has to be a copy. A reference would follow the shared options and the comparisons
        // below would compare them with themselves.
        const Options before = shared();
        // Capturing begins after the marker is set, so the line counts below cover the call under
        // test alone.
        ConsoleCapture console;
        const bool result = api().initBuildConfig(params);
        QCOMPARE(result, !applied.isEmpty());
        if (applied.isEmpty()) {
            QCOMPARE(console.lines().size(), 1); // only the PARAMS line
            QCOMPARE(shared().baseUrl, before.baseUrl);
            QCOMPARE(shared().headers, before.headers);
            // The marker leaves the response type at its default, plain. Finding json here would
            // mean the refused call had been applied in part.
            QVERIFY(shared().responseType == ResponseType::plain);
            return;
        }
        QCOMPARE(shared().baseUrl, *api().getBaseUrl(applied) + QLatin1Char('/'));
        QCOMPARE(shared().headers["Cookie"], Value("sid=1"));
        // Only the base URL, the response type and the cookie change.
        QVERIFY(shared().responseType == ResponseType::json);
        QCOMPARE(shared().connectTimeout, before.connectTimeout);
        QCOMPARE(shared().receiveTimeout, before.receiveTimeout);
        QCOMPARE(shared().contentType, before.contentType);
        // Comparing the dumped text checks the order of the keys as well as their values: the
        // cookie comes after the two default headers.
        QCOMPARE(
            shared().headers.dump(),
            std::string(R"({"Accept":"application/json","version":"1.0.0","Cookie":"sid=1"})"));
        QCOMPARE(console.lines().size(), 3);
        QCOMPARE(console.lines().at(1), QStringLiteral("cookie---------"));
        // The printed headers lack the Cookie entry, although the options hold "sid=1" by the time
        // this is checked.
        QCOMPARE(console.lines().at(2),
                 QStringLiteral(R"({"Accept":"application/json","version":"1.0.0"})"));
    }

    void paramsLine_data()
    {
        QTest::addColumn<Value>("params");
        QTest::addColumn<QString>("line");
        // Both spellings of the cookie key drop out, and the other three entries stay in the order
        // they were given.
        QTest::newRow("cookies left out, order kept")
            << Value::parse(
                   R"({"fromPage":"home","cookie":"sid=a","survey_record_id":"12","Cookie":"sid=b","buildConfig":"debug"})")
            << QString::fromUtf8(
                   R"(PARAMS!! {"fromPage":"home","survey_record_id":"12","buildConfig":"debug"})");
        QTest::newRow("any spelling of the key") << Value::parse(R"({"COOKIE":"sid=c","n":1})")
                                                 << QString::fromUtf8(R"(PARAMS!! {"n":1})");
        QTest::newRow("empty map") << Value::object() << QStringLiteral("PARAMS!! {}");
    }
    // The result of the call is ignored on purpose: two of the rows name no build configuration
    // and are refused, yet the line must still be printed first.
    void paramsLine()
    {
        QFETCH(Value, params);
        QFETCH(QString, line);
        ConsoleCapture console;
        api().initBuildConfig(params);
        // Guards the call to first(), which must not be made on an empty list.
        QVERIFY(!console.lines().isEmpty());
        QCOMPARE(console.lines().first(), line);
    }

    void cookiePrecedence_data()
    {
        // The rows hold cookies alone; the test adds the build configuration itself.
        QTest::addColumn<Value>("params");
        QTest::addColumn<Value>("cookie");
        QTest::newRow("cookie beats Cookie")
            << Value::parse(R"({"cookie":"lower","Cookie":"upper"})") << Value("lower");
        QTest::newRow("Cookie alone") << Value::parse(R"({"Cookie":"upper"})") << Value("upper");
        QTest::newRow("cookie alone") << Value::parse(R"({"cookie":"lower"})") << Value("lower");
        QTest::newRow("cookie without a value")
            << Value::parse(R"({"cookie":null,"Cookie":"upper"})") << Value("upper");
        QTest::newRow("cookie not a text")
            << Value::parse(R"({"cookie":5,"Cookie":"upper"})") << Value("upper");
        // The choice depends on the type and not on the length: null and 5 fall through to
        // "Cookie", while an empty string is text and wins.
        QTest::newRow("empty text is a cookie")
            << Value::parse(R"({"cookie":"","Cookie":"upper"})") << Value("");
        QTest::newRow("neither") << Value::object() << Value();
    }
    void cookiePrecedence()
    {
        QFETCH(Value, params);
        QFETCH(Value, cookie);
        HttpFixture server;
        QVERIFY(server.start());
        server.setHandler([](const HttpFixture::Request&) {
            return HttpFixture::Reply{200, "{}", "application/json", {}};
        });
        // Any accepted name would do for the cookie. The request below uses the local server's
        // full address, so it does not go to the release host.
        params["buildConfig"] = "release";
        QVERIFY(api().initBuildConfig(params));
        QCOMPARE(shared().headers["Cookie"], cookie);
        QCOMPARE(shared().baseUrl, *api().getBaseUrl(QStringLiteral("release")) + QLatin1Char('/'));
        // What goes on the wire: the cookie unchanged, or no Cookie header at all.
        QVERIFY(awaitOutcome(DioUtil::instance().get(server.origin()
                                                     + QStringLiteral("/api/v1/reputations")))
                    .value);
        const auto sent = server.requests().first().header("Cookie");
        // A null expectation means the header must be missing altogether. The empty-text row takes
        // the other branch and expects a header that is present with an empty value.
        if (cookie.is_null())
            QVERIFY(!sent);
        else
            QCOMPARE(sent, std::optional<QByteArray>(
                               QByteArray::fromStdString(cookie.get<std::string>())));
        QCOMPARE(server.requests().first().header("Accept"),
                 std::optional<QByteArray>("application/json"));
    }

    void lastConfigurationWins()
    {
        // The report builder, then the reputation builder: from then on every
        // request goes to the development server with the second cookie.
        QVERIFY(api().initBuildConfig(
            Value::parse(R"({"fromPage":"a","buildConfig":"release","cookie":"sid=report"})")));
        // The first call used "cookie" and this one uses "Cookie". Were the parameters merged
        // across calls, the lower-case key would take precedence and "sid=report" would remain.
        QVERIFY(api().initBuildConfig(
            Value::parse(R"({"userId":"7","buildConfig":"dev","Cookie":"sid=prestige"})")));
        QCOMPARE(shared().baseUrl, *api().getBaseUrl(QStringLiteral("dev")) + QLatin1Char('/'));
        QCOMPARE(shared().headers["Cookie"], Value("sid=prestige"));
        // A refused configuration afterwards changes nothing.
        QVERIFY(!api().initBuildConfig(
            Value::parse(R"({"buildConfig":"Debug","cookie":"sid=other"})")));
        QCOMPARE(shared().baseUrl, *api().getBaseUrl(QStringLiteral("dev")) + QLatin1Char('/'));
        QCOMPARE(shared().headers["Cookie"], Value("sid=prestige"));
    }

    void debugCookieFromEnvironment()
    {
        const QByteArray saved = qgetenv("KELMORO_DEBUG_COOKIE");
        qputenv("KELMORO_DEBUG_COOKIE", "sid=from-env");
        QCOMPARE(Api::debugCookie(), std::optional<QString>(QStringLiteral("sid=from-env")));
        // A null array means the variable was not set before, so it is removed again instead of
        // being left behind as an empty one.
        if (saved.isNull())
            qunsetenv("KELMORO_DEBUG_COOKIE");
        else
            qputenv("KELMORO_DEBUG_COOKIE", saved);
    }
};

// Generates the main() that creates the application object and runs the slots. The include after
// it brings in the moc output, needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(NetApiTest)
#include "test_net_api.moc"
