// The report service against a real server on 127.0.0.1: the request on the
// wire, how each kind of answer maps to the one event or error, and the
// shared instances.
#include "common/net/dio_util.h"
#include "features/activity_report/service/activity_report_api.h"
#include "features/activity_report/service/activity_report_repository.h"
#include "support/console_capture.h"
#include "support/http_fixture.h"

#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::report;
using kelmoro::test::awaitOutcome;
using kelmoro::test::HttpFixture;

// Drives the report repository and its API class over HTTP against a local fixture and checks both
// what goes out and what comes back. Every test starts with a fresh fixture and a reset client
// whose base URL points at it, so request counts begin at zero. A test sets a reply or handler,
// makes the call and lets awaitOutcome turn the stream into one Outcome. Its value is doubly
// optional: the outer level says an event arrived, the inner one whether that event holds an
// entity.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Used both to register replies and as the expected path of the sent request, so a service asking
// for another path would fail wellFormedReport.
const char* const kReportPath = "/api/v1/survey_question/report";

// The id is pasted unescaped between JSON quotes, so it must contain no quote or backslash. It
// stays a string on purpose: a bare number there is a decoding error, as a row of answers() shows.
QByteArray reportBody(const QByteArray& surveyRecordId = "279")
{
    return R"({"error":0,"message":"ok","extra":null,"data":{"survey_record_id":")" + surveyRecordId
           + R"(","report":{"share":{"total_cost":5678,"beat":73,"rank":1234},"cards":[{"id":1,"name":"n","guide":"g","protocol":"p","drafts":[{"id":null,"content":"c","image":"http://img.test/1.jpg"}]}]}}})";
}

using Outcome = test::Outcome<std::optional<ActivityReportEntity>>;

} // namespace

class ReportServiceTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and again for each data row. The client is
    // shared by the whole process, so it is reset before being configured, and the fixture has to
    // be started before its base URL is read.
    void init()
    {
        m_fixture = std::make_unique<HttpFixture>();
        QVERIFY(m_fixture->start());
        net::DioUtil::resetForTest();
        net::Options options = net::DioUtil::getDefOptions();
        options.baseUrl = m_fixture->baseUrl();
        net::DioUtil::instance().setConfig(net::HttpConfig{options, Value::object()});
    }
    // The client is reset first, so it no longer holds the fixture's base URL when the server goes
    // away. After unreachableServer the fixture pointer is already null, and resetting it again
    // does nothing.
    void cleanup()
    {
        net::DioUtil::resetForTest();
        m_fixture.reset();
    }

    void wellFormedReport()
    {
        m_fixture->setReply(kReportPath, {200, reportBody(), "application/json", {}});
        const Outcome out =
            awaitOutcome(ActivityReportRepository::getInstance().getActivityReport(279, 3));
        // Three separate facts: an event came, no error came with it, and the event is not the
        // empty one that a 204 produces.
        QVERIFY(out.value);
        QVERIFY(!out.error);
        QVERIFY(out.value->has_value());
        // The expected entity is decoded from the same bytes without the network, so the
        // comparison covers the whole object; the total cost below is then checked against a
        // literal, in case both decodings were wrong in the same way.
        const ActivityReportEntity expected =
            ActivityReportEntity::fromJson(Value::parse(reportBody().toStdString()));
        QVERIFY(**out.value == expected);
        QCOMPARE((*out.value)->data->report->share->totalCost, std::optional<std::int64_t>(5678));

        QCOMPARE(m_fixture->requests().size(), 1);
        const HttpFixture::Request& sent = m_fixture->requests().first();
        QCOMPARE(sent.method, QByteArray("GET"));
        QCOMPARE(sent.path, QString(kReportPath));
        // Compared as text, so the order of the parameters matters as well as their values.
        QCOMPARE(sent.query.toString(), QStringLiteral("survey_record_id=279&template_id=3"));
    }

    // Answers the client accepts: exactly 200 decodes, any other status gives
    // an event with nothing; undecodable bodies give an error naming the place.
    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("entity");   // an event holding an entity
        QTest::addColumn<QString>("error"); // empty: no error expected
        // The content type does not decide whether the body is decoded: the same report sent as
        // plain text must still give an entity.
        QTest::newRow("200 report as text")
            << 200 << reportBody() << QByteArray("text/plain") << true << QString();
        QTest::newRow("204 no content")
            << 204 << QByteArray() << QByteArray() << false << QString();
        // The body is the one that decodes under 200, so only the status can account for the empty
        // event.
        QTest::newRow("201 with a report")
            << 201 << reportBody() << QByteArray("application/json") << false << QString();
        // A JSON null is an error, not an empty event; only the status leads to "nothing".
        QTest::newRow("200 JSON null")
            << 200 << QByteArray("null") << QByteArray("application/json") << false
            << QStringLiteral("报告数据无法解析：top level: expected an object");
        QTest::newRow("200 JSON array")
            << 200 << QByteArray("[1]") << QByteArray("application/json") << false
            << QStringLiteral("报告数据无法解析：top level: expected an object");
        QTest::newRow("200 not JSON")
            << 200 << QByteArray("<html>") << QByteArray("text/html") << false
            << QStringLiteral("报告数据无法解析：invalid JSON at byte 1");
        // Positions in these messages count from 1, so an empty body fails at byte 1 just as a
        // wrong first character does.
        QTest::newRow("200 empty body")
            << 200 << QByteArray() << QByteArray("text/plain") << false
            << QStringLiteral("报告数据无法解析：invalid JSON at byte 1");
        QTest::newRow("200 wrong type deep")
            << 200
            << QByteArray(R"({"error":0,"data":{"report":{"cards":[{"drafts":[{"image":7}]}]}}})")
            << QByteArray("text/plain") << false
            << QStringLiteral(
                   "报告数据无法解析：data.report.cards[0].drafts[0].image: expected a string");
        QTest::newRow("200 survey id as number")
            << 200 << QByteArray(R"({"data":{"survey_record_id":279}})") << QByteArray("text/plain")
            << false
            << QStringLiteral("报告数据无法解析：data.survey_record_id: expected a string");
        // The bytes before the number take up 18, and 1e999 fills bytes 19 to 23, so the error
        // points at the number's last character.
        QTest::newRow("200 number beyond a double")
            << 200 << QByteArray(R"({"error":0,"data":1e999})") << QByteArray("text/plain") << false
            << QStringLiteral("报告数据无法解析：invalid JSON at byte 23");
        // The prefix is 8 bytes long, so byte 136 is the 128th bracket. Parsing has to stop there
        // with an ordinary error instead of recursing through all 50000 levels.
        QTest::newRow("200 nested 50000 deep")
            << 200
            << QByteArray("{\"data\":") + QByteArray(50000, '[') + QByteArray(50000, ']') + "}"
            << QByteArray("text/plain") << false
            << QStringLiteral("报告数据无法解析：invalid JSON at byte 136");
        // This text comes from the client, without the decoding prefix of the rows above: the body
        // is valid JSON but plays no part in the message.
        QTest::newRow("404") << 404 << QByteArray(R"({"error":404})")
                             << QByteArray("application/json") << false
                             << QStringLiteral("HttpException: 出现异常 Http status error [404]");
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, entity);
        QFETCH(QString, error);
        m_fixture->setReply(kReportPath, {status, body, contentType, {}});
        const Outcome out =
            awaitOutcome(ActivityReportRepository::getInstance().getActivityReport(279, 3));
        // Guards the dereferences below, which need a finished outcome.
        QVERIFY(out.done());
        if (!error.isEmpty()) {
            QVERIFY(!out.value);
            QCOMPARE(out.error->text(), error);
            return;
        }
        QVERIFY(!out.error);
        QCOMPARE(out.value->has_value(), entity);
    }

    // With the client decoding JSON bodies itself, the body is written back to
    // text and read as strictly as ever.
    void decodedBodiesAreReadAsText()
    {
        // No base URL is set here, yet the calls below must reach the fixture, so the test relies
        // on setConfig keeping the one given in init().
        net::Options json;
        json.responseType = net::ResponseType::json;
        net::DioUtil::instance().setConfig(net::HttpConfig{json, Value::object()});
        m_fixture->setReply(kReportPath, {200, reportBody(), "application/json", {}});
        const Outcome good =
            awaitOutcome(ActivityReportApiImpl::instance().getActivityReport(279, 3));
        QVERIFY(good.value && good.value->has_value());
        QCOMPARE((*good.value)->data->surveyRecordId, std::optional<std::string>("279"));

        // Replaces the reply for the same path. The fraction in 12.0 must survive the trip back to
        // text: written as 12, it would pass for an integer and no error would come.
        m_fixture->setReply(
            kReportPath,
            {200, R"({"data":{"report":{"share":{"beat":12.0}}}})", "application/json", {}});
        const Outcome bad =
            awaitOutcome(ActivityReportApiImpl::instance().getActivityReport(279, 3));
        QVERIFY(bad.error);
        QCOMPARE(bad.error->text(),
                 QStringLiteral("报告数据无法解析：data.report.share.beat: expected an integer"));
    }

    void absentIdsAreLeftOut_data()
    {
        // Optional ids travel through Qt's meta-type system as test data, which is why the type is
        // declared to it at the top.
        QTest::addColumn<std::optional<qint64>>("surveyRecordId");
        QTest::addColumn<std::optional<qint64>>("templateId");
        QTest::addColumn<QString>("query");
        QTest::newRow("both") << std::optional<qint64>(279) << std::optional<qint64>(3)
                              << QStringLiteral("survey_record_id=279&template_id=3");
        QTest::newRow("no survey record") << std::optional<qint64>() << std::optional<qint64>(3)
                                          << QStringLiteral("template_id=3");
        QTest::newRow("no template") << std::optional<qint64>(279) << std::optional<qint64>()
                                     << QStringLiteral("survey_record_id=279");
        QTest::newRow("neither") << std::optional<qint64>() << std::optional<qint64>() << QString();
        // -1 is sent like any other id, not taken as absent. 9007199254740993 is 2^53 + 1, which a
        // double cannot hold: a detour through one would send a number ending in 992.
        QTest::newRow("negative and large")
            << std::optional<qint64>(-1) << std::optional<qint64>(9007199254740993)
            << QStringLiteral("survey_record_id=-1&template_id=9007199254740993");
    }
    void absentIdsAreLeftOut()
    {
        QFETCH(std::optional<qint64>, surveyRecordId);
        QFETCH(std::optional<qint64>, templateId);
        QFETCH(QString, query);
        m_fixture->setReply(kReportPath, {200, reportBody(), "text/plain", {}});
        const Outcome out = awaitOutcome(
            ActivityReportRepository::getInstance().getActivityReport(surveyRecordId, templateId));
        QVERIFY(out.value);
        QCOMPARE(m_fixture->requests().size(), 1);
        QCOMPARE(m_fixture->requests().first().query.toString(), query);
    }

    // Two calls make two requests, each stream carrying its own answer; the
    // requests go out before anyone listens.
    void twoCallsTwoRequests()
    {
        // Each answer echoes the id from its own request, so swapped or shared answers would show
        // up in the ids compared below.
        m_fixture->setHandler([](const HttpFixture::Request& r) {
            return HttpFixture::Reply{
                200,
                reportBody(r.query.queryItemValue("survey_record_id").toUtf8()),
                "text/plain",
                {}};
        });
        auto& repository = ActivityReportRepository::getInstance();
        auto first = repository.getActivityReport(1, 3);
        auto second = repository.getActivityReport(2, 3);
        // Runs the event loop until both requests have arrived, while neither stream has a
        // listener. A service that waited for a listener before sending would time out here.
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture->requests().size(), 2, 10000);
        // Awaited in reverse order of the calls, so the first stream must keep its own answer
        // until someone asks for it.
        const Outcome b = awaitOutcome(std::move(second));
        const Outcome a = awaitOutcome(std::move(first));
        QVERIFY(a.value && a.value->has_value());
        QVERIFY(b.value && b.value->has_value());
        QCOMPARE((*a.value)->data->surveyRecordId, std::optional<std::string>("1"));
        QCOMPARE((*b.value)->data->surveyRecordId, std::optional<std::string>("2"));
        // Listening must not have sent anything again.
        QCOMPARE(m_fixture->requests().size(), 2);
    }

    void sharedInstances()
    {
        QCOMPARE(&ActivityReportApiImpl::instance(), &ActivityReportApiImpl::instance());
        QCOMPARE(&ActivityReportRemote::getInstance(), &ActivityReportRemote::getInstance());
        QCOMPARE(&ActivityReportLocal::getInstance(), &ActivityReportLocal::getInstance());
        auto& repository = ActivityReportRepository::getInstance();
        QCOMPARE(&repository, &ActivityReportRepository::getInstance());
        // Comparing addresses shows that the repository refers to the shared remote and local
        // objects and holds no copies of its own.
        QCOMPARE(&repository.remote, &ActivityReportRemote::getInstance());
        QCOMPARE(&repository.local, &ActivityReportLocal::getInstance());
    }

    // A transport failure reaches the stream as the client's error, unchanged.
    void unreachableServer()
    {
        // The port has to be read before the fixture is destroyed; afterwards the client is
        // pointed at that same port, where the fixture no longer listens.
        const quint16 port = m_fixture->port();
        m_fixture.reset();
        net::Options options = net::DioUtil::getDefOptions();
        options.baseUrl = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        net::DioUtil::instance().setConfig(net::HttpConfig{options, Value::object()});
        const Outcome out =
            awaitOutcome(ActivityReportRepository::getInstance().getActivityReport(279, 3));
        QVERIFY(out.error);
        // Only the beginning is compared, so the test does not depend on the wording of the
        // transport's own message; on failure the full text is printed.
        QVERIFY2(out.error->text().startsWith(QStringLiteral("HttpException: 未知错误 ")),
                 qPrintable(out.error->text()));
    }

private:
    // Declared before the fixture, so it is destroyed after it and still captures whatever is
    // printed while the fixture shuts down.
    test::ConsoleCapture m_console; // the client's console lines stay out of the test log
    std::unique_ptr<HttpFixture> m_fixture;
};

QTEST_MAIN(ReportServiceTest)
#include "test_report_service.moc"
