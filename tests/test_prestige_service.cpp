// The reputation service against a real server on 127.0.0.1: the request on
// the wire, how each kind of answer maps to the one event or error, and the
// shared instances.
#include "common/net/dio_util.h"
#include "common/net/http_error.h"
#include "features/prestige/service/prestige_api.h"
#include "features/prestige/service/prestige_repository.h"
#include "support/console_capture.h"
#include "support/http_fixture.h"

#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::prestige;
using kelmoro::test::awaitOutcome;
using kelmoro::test::HttpFixture;

namespace {

// One constant serves as the key of the fixture's reply and as the path the sent request is
// compared with, so the two cannot drift apart.
const char* const kPath = "/api/v1/reputations";

// Smallest document with an entry at each list level, so a test can walk down to the integer level
// 2. The adjacent literals join into one JSON text without a break.
const QByteArray kBody =
    R"({"error":0,"message":"success","extra":null,"data":{"introduce":[{"question":"q","answer":"a"}],)"
    R"("reputations":[{"category":"护肤","expert_tags":[{"tag_id":1,"tag_name":"保湿达人","gray_badge":"g","light_badge":"l","level":2}]}]}})";

using Outcome = test::Outcome<std::optional<PrestigeEntity>>;

} // namespace

// The services under test are process-wide instances, so state left by one test would reach the
// next. init() and cleanup() therefore reset the client around each one.
class PrestigeServiceTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this before each test function and again before each data row. Every row gets
    // its own server with an empty request list, which is why tests can compare the request count
    // with 1.
    void init()
    {
        m_fixture = std::make_unique<HttpFixture>();
        QVERIFY(m_fixture->start());
        net::DioUtil::resetForTest();
        net::Options options = net::DioUtil::getDefOptions();
        // Read from the running server after start() has succeeded, and installed after the reset,
        // so the shared client sends this row's requests to this row's fixture.
        options.baseUrl = m_fixture->baseUrl();
        net::DioUtil::instance().setConfig(net::HttpConfig{options, Value::object()});
    }
    // Runs after a failed test too. The client is reset first and the server destroyed second, so
    // the shared client is not left set up for a server that is gone.
    void cleanup()
    {
        net::DioUtil::resetForTest();
        m_fixture.reset();
    }

    void objectBecomesTheEntity()
    {
        m_fixture->setReply(kPath, {200, kBody, "application/json", {}});
        const Outcome out = awaitOutcome(PrestigeRepository::getInstance().getReputations(1001));
        // Two layers are checked: an event arrived and no error did, then that event holds an
        // entity. An accepted status other than 200 passes the first check and fails the second.
        QVERIFY(out.value && !out.error);
        QVERIFY(out.value->has_value());
        const PrestigeEntity& e = **out.value;
        // Comparing with a direct decode of the same bytes shows that the repository neither drops
        // nor alters anything. The level check below guards against both sides being equally
        // empty.
        QVERIFY(e == PrestigeEntity::fromJson(Value::parse(kBody.toStdString())));
        QVERIFY(e.data);
        QCOMPARE(e.data->reputations->at(0).expertTags->at(0).level,
                 std::optional<std::int64_t>(2));

        QCOMPARE(m_fixture->requests().size(), 1);
        const HttpFixture::Request& sent = m_fixture->requests().first();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.path, QString(kPath));
        QCOMPARE(sent.query.toString(), QStringLiteral("user_id=1001"));
    }

    // The id is sent as decimal text whatever it is; nothing is refused here.
    void userIdOnTheWire_data()
    {
        QTest::addColumn<qint64>("userId");
        QTest::addColumn<QString>("query");
        QTest::newRow("zero") << qint64(0) << "user_id=0";
        QTest::newRow("negative") << qint64(-5) << "user_id=-5";
        // 9007199254740993 is 2^53 + 1, which a double cannot hold: passing through one would send
        // 9007199254740992. The row proves the id stays an integer all the way to the query.
        QTest::newRow("beyond 2^53") << qint64(9007199254740993) << "user_id=9007199254740993";
    }
    void userIdOnTheWire()
    {
        QFETCH(qint64, userId);
        QFETCH(QString, query);
        // An empty 204 ends the call with nothing to decode, so only the request can make this
        // test fail.
        m_fixture->setReply(kPath, {204, {}, {}, {}});
        // Calls the API directly, one layer below the repository. Waiting for the outcome first
        // means the request has been recorded before it is inspected.
        const Outcome out = awaitOutcome(PrestigeApiImpl::instance().getReputations(userId));
        QVERIFY(out.done());
        QCOMPARE(m_fixture->requests().size(), 1);
        QCOMPARE(m_fixture->requests().first().query.toString(), query);
    }

    // Answers the client accepts: exactly 200 decodes, any other accepted
    // status gives an event with nothing; bodies that are not a reputation
    // document give an error naming why; refused statuses give the client's error.
    void answers_data()
    {
        // A row with an error text is judged by that text alone; its entity column is then not
        // looked at.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("entity");   // an event holding an entity
        QTest::addColumn<QString>("error"); // empty: no error expected
        // Every row is served as text/plain, so this one shows that a 200 is decoded from its body
        // whatever content type the server claims.
        QTest::newRow("200 object as text/plain") << 200 << kBody << true << QString();
        // A document without data is still a document: the event holds an entity whose data is not
        // set.
        QTest::newRow("200 error 0 without data")
            << 200 << QByteArray(R"({"error":0})") << true << QString();
        QTest::newRow("204") << 204 << QByteArray() << false << QString();
        // The body that decodes under 200 is ignored here, so the status decides and not the
        // presence of a document.
        QTest::newRow("201 with a document") << 201 << kBody << false << QString();
        QTest::newRow("200 array")
            << 200 << QByteArray("[]") << false
            << QStringLiteral("专家声望数据无法解析：top level: expected an object");
        // Bytes are counted from 1: the opening < already cannot start a JSON value.
        QTest::newRow("200 not JSON")
            << 200 << QByteArray("<html>") << false
            << QStringLiteral("专家声望数据无法解析：invalid JSON at byte 1");
        // 2.0 is a whole number by value but is written as a real, and the decoder goes by the
        // written form. The indexes in the path count from 0.
        QTest::newRow("200 level 2.0")
            << 200 << QByteArray(R"({"data":{"reputations":[{"expert_tags":[{"level":2.0}]}]}})")
            << false
            << QStringLiteral("专家声望数据无法解析：data.reputations[0].expert_tags[0].level: "
                              "expected an integer");
        QTest::newRow("200 extra as text")
            << 200 << QByteArray(R"({"extra":"x"})") << false
            << QStringLiteral("专家声望数据无法解析：extra: expected null");
        // The body is valid JSON, yet the error text carries only the status; the 500 row does the
        // same with plain text.
        QTest::newRow("404") << 404 << QByteArray(R"({"error":404})") << false
                             << QStringLiteral("HttpException: 出现异常 Http status error [404]");
        QTest::newRow("500") << 500 << QByteArray("boom") << false
                             << QStringLiteral("HttpException: 出现异常 Http status error [500]");
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, entity);
        QFETCH(QString, error);
        m_fixture->setReply(kPath, {status, body, "text/plain", {}});
        const Outcome out = awaitOutcome(PrestigeRepository::getInstance().getReputations(7));
        QVERIFY(out.done());
        if (!error.isEmpty()) {
            // An error and an event exclude each other. Returning here keeps the checks below for
            // the rows that expect an event.
            QVERIFY(!out.value);
            QCOMPARE(out.error->text(), error);
            return;
        }
        QVERIFY(!out.error);
        QCOMPARE(out.value->has_value(), entity);
    }

    // The client's own failure travels unchanged: its message starts with the kind's text.
    void refusedStatusCarriesTheClientError()
    {
        m_fixture->setReply(kPath, {404, "{}", "application/json", {}});
        const Outcome out = awaitOutcome(PrestigeRepository::getInstance().getReputations(7));
        QVERIFY(out.error);
        // The cast yields a null pointer for another kind of error, so the QVERIFY below is the
        // real type check and protects the access to message.
        const auto* http = out.error->as<net::HttpException>();
        QVERIFY(http);
        QVERIFY2(http->message.startsWith(QStringLiteral("出现异常")), qPrintable(http->message));
    }

    // Addresses are compared, not contents: two equal but separate objects would fail. The last
    // two lines show that the repository refers to the shared remote and local objects and holds
    // no copies.
    void sharedInstances()
    {
        QCOMPARE(&PrestigeApiImpl::instance(), &PrestigeApiImpl::instance());
        QCOMPARE(&PrestigeRemote::getInstance(), &PrestigeRemote::getInstance());
        QCOMPARE(&PresitigeLocal::getInstance(), &PresitigeLocal::getInstance());
        auto& repository = PrestigeRepository::getInstance();
        QCOMPARE(&repository, &PrestigeRepository::getInstance());
        QCOMPARE(&repository.remote, &PrestigeRemote::getInstance());
        QCOMPARE(&repository.local, &PresitigeLocal::getInstance());
    }

    // Each call is its own GET, issued before anyone listens.
    void everyCallSendsItsOwnRequest()
    {
        m_fixture->setReply(kPath, {200, kBody, "application/json", {}});
        auto first = PrestigeRepository::getInstance().getReputations(1);
        auto second = PrestigeRepository::getInstance().getReputations(2);
        // Spins the event loop until both requests have reached the server, before either result
        // is awaited. A call that waited for a listener would never get the count to 2 and would
        // time out after 10 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->requests().size(), 2, 10000);
        QVERIFY(awaitOutcome(std::move(first)).value);
        QVERIFY(awaitOutcome(std::move(second)).value);
    }

private:
    test::ConsoleCapture m_console; // the client's console lines stay out of the test log
    // Replaced by init() and released by cleanup(), so it is null between tests.
    std::unique_ptr<HttpFixture> m_fixture;
};

// Supplies the application object, whose event loop the network calls and the waits depend on.
QTEST_MAIN(PrestigeServiceTest)
#include "test_prestige_service.moc"
