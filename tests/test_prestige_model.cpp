// The reputation view model against a real server on 127.0.0.1 and a
// recording host: the title value, the one publish of the reputation, the
// failure toast and console line, the tracking calls, and answers that come
// after dispose.
#include "common/net/dio_util.h"
#include "common/toast/toast.h"
#include "features/prestige/reputations_model.h"
#include "runtime/local_time.h"
#include "runtime/page_container.h"
#include "support/console_capture.h"
#include "support/http_fixture.h"
#include "support/test_host.h"

#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::prestige;
using kelmoro::test::HttpFixture;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const char* const kBury = "flutter_bury_channel";
const char* const kPath = "/api/v1/reputations";
const QByteArray kBody = R"({"error":0,"message":"ok","data":{"introduce":[],"reputations":[]}})";

// A page in a container (so toasts have an overlay), the host answering the
// tracking channel, and the shared client pointed at a loopback server.
struct Fixture {
    test::TestHost host;
    HttpFixture api;
    PageContainer container;
    QWidget* page = new QWidget;

    Fixture()
    {
        host.answer(kBury, QString(), Value(true));
        if (!api.start())
            qFatal("no local port");
        net::DioUtil::resetForTest();
        net::Options options = net::DioUtil::getDefOptions();
        options.baseUrl = api.baseUrl();
        net::DioUtil::instance().setConfig(net::HttpConfig{options, Value::object()});
        container.resize(375, 667);
        container.push(page, QStringLiteral("prestige"), QStringLiteral("prestige_1"),
                       Value::object());
        container.show();
    }
    ~Fixture() { net::DioUtil::resetForTest(); }

    QStringList toasts() const
    {
        QStringList texts;
        for (const ToastBox* box : container.findChildren<ToastBox*>())
            texts << box->text();
        return texts;
    }
};

// Runs the event loop until the client has the server's answer (its interceptor
// writes a line for an answer and for a failure), then delivers what is queued.
bool awaitAnswer(const test::ConsoleCapture& console)
{
    const bool answered = QTest::qWaitFor(
        [&] {
        return console.contains(QStringLiteral("相应之前"))
               || console.contains(QStringLiteral("网络错误"));
        },
        10000);
    test::TestHost::settle();
    return answered;
}

} // namespace

class PrestigeModelTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { LocalTime::clearOverrideForTest(); }

    // No name publishes "no name", the empty text publishes itself; nothing
    // is published before init, and the name goes out before the fetch.
    void titleValue_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::newRow("no name") << std::optional<QString>();
        QTest::newRow("empty text") << std::optional<QString>(QString(""));
        QTest::newRow("a name") << std::optional<QString>(QStringLiteral("张三"));
    }
    void titleValue()
    {
        QFETCH(std::optional<QString>, name);
        test::ConsoleCapture console;
        Fixture f;
        f.api.setReply(kPath, {204, {}, {}, {}});
        ReputationsModel model(7, name, QStringLiteral("home"));
        QVERIFY(!model.titleLive.value().has_value());
        QList<std::optional<QString>> published;
        model.titleLive.stream().listen(&model,
                                        [&](const std::optional<QString>& v) { published << v; });
        model.init(f.page);
        QVERIFY(model.titleLive.value().has_value()); // at once, before the request is answered
        QCOMPARE(*model.titleLive.value(), name);
        QCOMPARE(f.api.requests().size(), 0);
        QVERIFY(awaitAnswer(console));
        QCOMPARE(published, QList<std::optional<QString>>{name});
        if (name)
            QCOMPARE(model.titleLive.value()->value().isNull(), false); // the empty text is a value
        model.dispose();
    }

    // What each answer leaves: the one publish, or one toast with the error's
    // text and the same text on the console, or nothing at all.
    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("published");
        QTest::addColumn<QString>("toast"); // empty: no toast
        QTest::newRow("200 document") << 200 << kBody << true << QString();
        QTest::newRow("200 server failure")
            << 200 << QByteArray(R"({"error":3,"message":"无权查看"})") << true << QString();
        QTest::newRow("204") << 204 << QByteArray() << false << QString();
        QTest::newRow("500") << 500 << QByteArray(R"({"error":500})") << false
                             << QStringLiteral("HttpException: 出现异常 Http status error [500]");
        QTest::newRow("200 not JSON")
            << 200 << QByteArray("not json") << false
            << QStringLiteral("专家声望数据无法解析：invalid JSON at byte 2");
        QTest::newRow("200 wrong shape")
            << 200 << QByteArray(R"({"data":{"introduce":{}}})") << false
            << QStringLiteral("专家声望数据无法解析：data.introduce: expected an array");
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, published);
        QFETCH(QString, toast);
        test::ConsoleCapture console;
        Fixture f;
        f.api.setReply(kPath, {status, body, "application/json", {}});
        ReputationsModel model(7, std::nullopt, QStringLiteral("home"));
        model.init(f.page);
        QVERIFY(awaitAnswer(console));
        QCOMPARE(model.prestigeLive.value().has_value(), published);
        if (published)
            QVERIFY(*model.prestigeLive.value()
                    == PrestigeEntity::fromJson(Value::parse(body.toStdString())));
        if (toast.isEmpty()) {
            QVERIFY(f.toasts().isEmpty());
        } else {
            QCOMPARE(f.toasts(), QStringList{toast});
            QVERIFY(toast.contains(status == 500 ? QStringLiteral("出现异常")
                                                 : QStringLiteral("无法解析")));
            QVERIFY2(console.lines().contains(toast), qPrintable(console.all()));
        }
        QCOMPARE(f.api.requests().size(), 1);
        QCOMPARE(f.api.requests().first().query.toString(), QStringLiteral("user_id=7"));
        model.dispose();
    }

    void trackingCarriesTheSecondOfTheMinute()
    {
        LocalTime::setOverrideForTest(QDateTime(QDate(2026, 12, 15), QTime(12, 34, 56)));
        test::ConsoleCapture console;
        Fixture f;
        ReputationsModel model(7, QStringLiteral("n"), QStringLiteral("home"));
        model.start();
        test::TestHost::settle();
        QCOMPARE(f.host.callsTo(kBury, "PAGE_START").size(), std::size_t(1));
        QCOMPARE(f.host.last().arguments,
                 Value({{"page_name", "my_expert_reputation"}, {"referrer", "home"}, {"in", 56}}));
        QVERIFY(console.lines().contains(QStringLiteral("埋点 pageStart 成功？:true")));
        LocalTime::setOverrideForTest(QDateTime(QDate(2026, 12, 15), QTime(12, 35, 3)));
        model.end();
        test::TestHost::settle();
        QCOMPARE(f.host.last().method, QStringLiteral("PAGE_END"));
        QCOMPARE(f.host.last().arguments,
                 Value({{"page_name", "my_expert_reputation"}, {"referrer", "home"}, {"out", 3}}));
        QVERIFY(console.lines().contains(QStringLiteral("埋点 pageEnd 成功？:true")));
    }

    void trackingFailureIsOnlyWritten()
    {
        test::ConsoleCapture console;
        Fixture f;
        f.host.fail(kBury, QStringLiteral("PAGE_START"), QStringLiteral("host_failure"),
                    QStringLiteral("down"));
        ReputationsModel model(7, std::nullopt, QStringLiteral("home"));
        model.start();
        test::TestHost::settle();
        QVERIFY2(console.contains(QStringLiteral("host_failure")), qPrintable(console.all()));
        QVERIFY(!console.contains(QStringLiteral("埋点 pageStart 成功？:")));
        QVERIFY(f.toasts().isEmpty());
    }

    // An answer after dispose publishes nothing and shows nothing, whether
    // the model is still there or already gone (the latter under ASan).
    void answerAfterDispose_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("deleteModel");
        QTest::newRow("document, model kept") << 200 << false;
        QTest::newRow("failure, model kept") << 500 << false;
        QTest::newRow("document, model gone") << 200 << true;
        QTest::newRow("failure, model gone") << 500 << true;
    }
    void answerAfterDispose()
    {
        QFETCH(int, status);
        QFETCH(bool, deleteModel);
        test::ConsoleCapture console;
        Fixture f;
        f.api.setReply(kPath, {status, kBody, "application/json", {}});
        auto model = std::make_unique<ReputationsModel>(7, std::nullopt, QStringLiteral("home"));
        model->init(f.page);
        model->dispose();
        QVERIFY(model->titleLive.isClosed());
        QVERIFY(model->prestigeLive.isClosed());
        if (deleteModel)
            model.reset();
        QVERIFY(awaitAnswer(console));
        if (model)
            QVERIFY(!model->prestigeLive.value().has_value());
        QVERIFY(f.toasts().isEmpty());
        QVERIFY(!console.lines().contains(
            QStringLiteral("HttpException: 出现异常 Http status error [500]")));
    }
};

QTEST_MAIN(PrestigeModelTest)
#include "test_prestige_model.moc"
