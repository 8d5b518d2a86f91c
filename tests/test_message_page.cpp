// The message page at 375 × 667 on a stepped clock: the refresh it runs on
// opening, the HTTP client set-up from its parameters, pulls down and up,
// rows per entry kind, and a place in the list that survives a rebuild.
#include "common/net/dio_util.h"
#include "common/ui/page_kit.h"
#include "features/message/message_home_page.h"
#include "features/message/model/message.h"
#include "runtime/page_container.h"
#include "support/page_fixture.h"
#include "support/test_clock.h"
#include "support/test_host.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::message;
using R = RefreshController::RefreshStatus;
using L = RefreshController::LoadStatus;

namespace {

// An entry of a kind the list does not know.
struct Stranger : ListItem {};

std::shared_ptr<Message> aMessage(const QString& sender, const QString& text, bool read = false)
{
    auto m = std::make_shared<Message>();
    m->id = 1;
    m->sender = sender;
    m->text = text;
    m->time = QDateTime(QDate(2026, 3, 8), QTime(9, 30));
    m->read = read;
    return m;
}

std::shared_ptr<NotificationItem> notice(const QString& title, const QString& body)
{
    auto n = std::make_shared<NotificationItem>();
    n->title = title;
    n->body = body;
    n->time = QDateTime(QDate(2026, 3, 9), QTime(18, 5));
    n->read = true;
    return n;
}

// The page in the shared page fixture, with the client pointed somewhere
// else first so a set-up (or its absence) can be seen.
struct Fixture {
    test::PageFixture pf;
    test::ManualClock& clock = pf.clock;
    test::HttpFixture& api = pf.api;
    MessageHomePage* page = nullptr;
    MessageHomePageState* state = nullptr;
    std::unique_ptr<QSignalSpy> refreshSpy;

    explicit Fixture(QSize window = {375, 667}) : pf(window)
    {
        net::HttpConfig before;
        before.options.baseUrl = QStringLiteral("http://before.invalid/");
        before.nativeCookie = {{"Cookie", "before=1"}};
        net::DioUtil::instance().setConfig(before);
    }

    void open(const Value& params = Value::object())
    {
        page = new MessageHomePage(params);
        state = page->state();
        refreshSpy = std::make_unique<QSignalSpy>(state->refreshController(),
                                                  &RefreshController::refreshStatusChanged);
        pf.open(page, QStringLiteral("message_home"), params);
        test::TestHost::settle();
    }

    QList<R> refreshSteps() const
    {
        QList<R> steps;
        for (const auto& args : *refreshSpy)
            steps << args.at(0).value<R>();
        return steps;
    }
    RefreshList* list() { return state->list(); }
    // A point on the list's frame, in page coordinates (its viewport itself moves past an edge).
    QPoint onList(QPoint p) { return list()->mapTo(page, p); }
    // A finger moved by `dy` from a point of the list, then lifted.
    void swipe(QPoint from, int dy)
    {
        pf.swipe(onList(from), onList(from + QPoint(0, dy)));
        test::TestHost::settle();
    }
    // Lets the pending deliveries run and the header finish.
    void settle(int ms = 1000)
    {
        test::TestHost::settle();
        clock.advance(ms);
    }
    QStringList rowNames()
    {
        QStringList names;
        const auto* rows = list()->content();
        for (QObject* o : rows->children())
            if (auto* w = qobject_cast<QWidget*>(o))
                names << (w->objectName().isEmpty()
                              ? w->findChild<QWidget*>("wrong_kind_item")->objectName()
                              : w->objectName());
        return names;
    }
};

} // namespace

class MessagePageTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { net::DioUtil::resetForTest(); }

    void refreshesOnOpenAndShowsCompletion()
    {
        Fixture f;
        f.open();
        QCOMPARE(f.page->findChild<ui::TextView*>("title")->text(), QStringLiteral("消息"));
        QVERIFY(!f.page->findChild<QWidget*>("nav_back_button")); // no back control
        // One refresh without any gesture: refreshing, then completed (the second mark changes
        // nothing).
        QCOMPARE(f.refreshSteps(), (QList<R>{R::refreshing, R::completed}));
        QCOMPARE(f.list()->header()->shown(), WaterDropHeader::Shown::completed);
        QCOMPARE(f.list()->scroller()->overshoot(), 60.0);
        QCOMPARE(f.list()->viewport()->y(),
                 60); // the list really stands 60 down, the header in view
        f.clock.advance(600, 1);
        QCOMPARE(f.refreshSteps(), (QList<R>{R::refreshing, R::completed, R::idle}));
        f.clock.advance(400);
        QCOMPARE(f.list()->scroller()->offset(), 0.0);
        QCOMPARE(f.list()->viewport()->y(), 0);
        QVERIFY(f.state->items().empty());
        QVERIFY(f.api.requests().isEmpty()); // the page itself sends nothing
        QCOMPARE(f.list()->objectName(), QStringLiteral("message-list"));
    }

    void clientSetUp_data()
    {
        QTest::addColumn<Value>("params");
        QTest::addColumn<bool>("setUp");
        QTest::addColumn<Value>("cookie");
        QTest::newRow("empty map: untouched") << Value::object() << false << Value("before=1");
        QTest::newRow("no host: untouched")
            << Value{{"Cookie", "sid=2"}} << false << Value("before=1");
        QTest::newRow("host not text: untouched")
            << Value{{"host", 8787}, {"Cookie", "sid=2"}} << false << Value("before=1");
        QTest::newRow("empty host: untouched") << Value{{"host", ""}} << false << Value("before=1");
        QTest::newRow("host and cookie")
            << Value{{"host", "ORIGIN"}, {"Cookie", "sid=2"}} << true << Value("sid=2");
        QTest::newRow("host without cookie: no cookie")
            << Value{{"host", "ORIGIN"}} << true << Value();
    }
    void clientSetUp()
    {
        QFETCH(Value, params);
        QFETCH(bool, setUp);
        QFETCH(Value, cookie);
        Fixture f;
        if (params.contains("host") && params["host"] == "ORIGIN")
            params["host"] = f.api.origin().toStdString();
        f.open(params);
        const net::Options& o = net::DioUtil::instance().options();
        QCOMPARE(*o.baseUrl, setUp ? f.api.baseUrl() : QStringLiteral("http://before.invalid/"));
        QCOMPARE(o.headers.value("Cookie", Value()), cookie);
        if (!setUp)
            return;
        // The defaults come back with the new address: the next request goes there, with that
        // cookie.
        QCOMPARE(o.headers.value("version", Value()), Value("1.0.0"));
        f.api.setHandler([](const test::HttpFixture::Request&) {
            return test::HttpFixture::Reply{200, R"({"error":0})", "application/json", {}};
        });
        QVERIFY(
            test::awaitOutcome(net::DioUtil::instance().get(QStringLiteral("api/v1/ping"))).value);
        QCOMPARE(f.api.requests().size(), 1);
        const auto sent = f.api.requests().first().header("Cookie");
        QCOMPARE(sent.has_value(), cookie.is_string());
        if (sent)
            QCOMPARE(*sent, QByteArray("sid=2"));
    }

    void swipeDownRefreshesAgain_data()
    {
        QTest::addColumn<int>("finger");
        QTest::addColumn<int>("refreshes");
        QTest::newRow("past the trigger") << 200 << 2;
        QTest::newRow("short of it") << 90 << 1;
    }
    void swipeDownRefreshesAgain()
    {
        QFETCH(int, finger);
        QFETCH(int, refreshes);
        Fixture f;
        f.open();
        f.settle();
        f.swipe(QPoint(180, 100), finger);
        f.settle();
        QCOMPARE(int(f.refreshSteps().count(R::refreshing)), refreshes);
        QCOMPARE(int(f.refreshSteps().count(R::completed)), refreshes);
        QCOMPARE(f.state->refreshController()->refreshStatus(), R::idle);
        QCOMPARE(f.list()->scroller()->offset(), 0.0);
    }

    void repeatedPullUpsEachComplete()
    {
        Fixture f;
        f.open();
        f.settle();
        QSignalSpy loads(f.state->refreshController(), &RefreshController::loadStatusChanged);
        for (int round = 1; round <= 3; ++round) {
            f.swipe(QPoint(180, 400), -160);
            QCOMPARE(f.state->refreshController()->loadStatus(), L::idle); // completed at once
            QCOMPARE(loads.count(), 3 * round);                            // armed, loading, idle
            f.settle(400);
        }
        QVERIFY(f.state->items().empty());
        // Loading marks the refresh completed too; with no refresh under way that changes nothing.
        QCOMPARE(f.refreshSteps(), (QList<R>{R::refreshing, R::completed, R::idle}));
        QCOMPARE(f.list()->footer()->text(), QStringLiteral("上拉加载更多"));
    }

    void rowsPerKind()
    {
        Fixture f;
        f.open();
        f.settle();
        f.state->messages = {aMessage("小美", "<b>晚上好</b>"),
                             notice("系统通知", "你的反馈已收到"), std::make_shared<Stranger>(),
                             nullptr};
        f.swipe(QPoint(180, 100), 200); // a refresh picks up the store
        f.settle();
        QCOMPARE(f.state->items().size(), size_t(4));
        QCOMPARE(f.rowNames(), (QStringList{"message_item", "message_notification_item",
                                            "wrong_kind_item", "wrong_kind_item"}));
        auto texts = f.list()->content()->findChildren<ui::TextView*>();
        QStringList shown;
        for (auto* t : texts)
            shown << t->text();
        QVERIFY(shown.contains("<b>晚上好</b>")); // plain text, markup shown as typed
        QCOMPARE(shown.count(QStringLiteral("类型错误")), 2);
        QVERIFY(shown.contains(QStringLiteral("03-08 09:30")));
        // Only the unread message has a dot.
        QCOMPARE(f.list()->content()->findChildren<QWidget*>("unread_dot").size(), 1);

        // Loading more appends the store once more.
        f.list()->scroller()->jumpTo(f.list()->scroller()->maxOffset());
        f.swipe(QPoint(180, 500), -160);
        f.settle();
        QCOMPARE(f.state->items().size(), size_t(8));
    }

    void placeSurvivesARebuild()
    {
        Fixture f;
        f.open();
        f.settle();
        for (int i = 0; i < 40; ++i)
            f.state->messages.push_back(
                aMessage(QStringLiteral("用户%1").arg(i), QStringLiteral("第%1条").arg(i)));
        f.swipe(QPoint(180, 100), 200);
        f.settle();
        QCOMPARE(f.state->items().size(), size_t(40));
        f.swipe(QPoint(180, 500), -300);
        f.settle(4000); // the glide comes to rest
        QCOMPARE(f.list()->scroller()->state(), KineticScroller::State::idle);
        const qreal place = f.list()->scroller()->offset();
        QVERIFY(place > 0);
        f.state->_onRefresh(); // the rows are made again
        f.settle();
        QCOMPARE(f.list()->scroller()->offset(), place);
    }

    void layout_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("375 x 667") << QSize(375, 667);
        QTest::newRow("414 x 896") << QSize(414, 896);
    }
    void layout()
    {
        QFETCH(QSize, size);
        Fixture f(size);
        f.open();
        f.settle();
        QCOMPARE(f.pf.geometryOf(f.page->findChild<QWidget*>("top_bar")),
                 QRect(0, 0, size.width(), 56));
        QCOMPARE(f.pf.geometryOf(f.list()), QRect(0, 56, size.width(), size.height() - 56));
        // The header and footer span the list; the header's band is 60 high.
        QCOMPARE(f.list()->header()->width(), size.width());
        QCOMPARE(f.list()->footer()->geometry(),
                 QRect(0, size.height() - 56 - 60, size.width(), 60));
        QCOMPARE(f.list()->refreshStyle().headerHeight, 60);
        QCOMPARE(f.list()->refreshStyle().dropIconSize, 15);
    }

    void closingWithARefreshPendingIsQuiet()
    {
        test::ManualClock clock;
        test::TestHost host;
        auto* container = new PageContainer;
        container->resize(375, 667);
        auto* page = new MessageHomePage(Value::object());
        container->push(page, QStringLiteral("message_home"), QStringLiteral("message_home_1"),
                        Value::object());
        container->show();
        QCoreApplication::processEvents(); // the refresh starts; its steps wait on the loop
        delete container;
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        clock.advance(1000);
    }
};

QTEST_MAIN(MessagePageTest)
#include "test_message_page.moc"
