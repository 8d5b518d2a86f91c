// The C++ embedding interface: platform facts, start, pages by name and the
// module's close requests.
#include <kelmoro/kelmoro_host.h>

#include "app/my_app.h"
#include "runtime/animation_controller.h"
#include "runtime/channel/method_channel.h"
#include "runtime/display.h"
#include "runtime/page_container.h"
#include "support/test_clock.h"
#include "support/test_host.h"

#include <QPointer>
#include <QtTest>

#include <limits>

using namespace kelmoro;
using kelmoro::test::TestHost;

namespace {
// A page with one child, for the module code that acts "from inside" a page.
QWidget* bridgePage(const QString&, const Value&, const QString&)
{
    // The page is returned without a parent, while "inner" is parented to it and so dies with it.
    // Tests look the child up by its object name, so the name here and in the findChild calls must
    // agree.
    auto* page = new QWidget;
    auto* inner = new QWidget(page);
    inner->setObjectName("inner");
    return page;
}

// Counts the backs that reached a BackPage. init() sets it to 0 before each test and data row, so
// a test can compare it with an exact number.
int g_backsHandled = 0;

// A page with a back control of its own, which takes the system's back.
class BackPage : public QWidget, public SystemBackHandler {
public:
    // Returning true tells the bridge that the back was taken. The count shows separately that
    // this page was really asked, which the bridge's return value alone would not prove.
    bool handleSystemBack() override
    {
        ++g_backsHandled;
        return true;
    }
};
} // namespace

// The tests work on process-wide singletons (bridge, page container, display facts, clock), so
// whatever one leaves behind is seen by the next. QtTest runs init() and cleanup() around each
// test and each data row, also after a failed check.
class HostBridgeTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The tests open pages by these names, so the builders must be registered before a test
        // body runs. The lambda states its return type because it returns a BackPage* where a
        // QWidget* is wanted.
        ContainerManager::instance().registerPageBuilders(
            {{"bridge_page", bridgePage},
             {"back_page", [](const QString&, const Value&, const QString&) -> QWidget* {
                  return new BackPage;
              }}});
        g_backsHandled = 0;
    }
    void cleanup()
    {
        HostBridge& bridge = HostBridge::instance();
        // Closing takes a page out of the bridge, but the widget itself waits for a deferred
        // delete. Pages are therefore closed first, then really destroyed, and the app and display
        // state are reset only after that.
        for (const QString& id : bridge.openPageIds())
            bridge.closePage(id);
        // No event loop runs between tests here, so pending deleteLater() calls are carried out by
        // hand. The null receiver means those of all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app::MyApp::resetForTest();
        HostDisplay::reset();
        // The background test turns the app inactive, and a failed check would leave it before it
        // turns the app active again. Without this line the stopped clock would then carry over
        // into later tests.
        HostBridge::instance().setAppActive(true);
    }

    void platformFactsReachTheModule_data()
    {
        QTest::addColumn<bool>("android");
        QTest::newRow("android") << true;
        QTest::newRow("not android") << false;
    }
    // The facts go in through the bridge and are read back through HostDisplay, so the test covers
    // the way between the two and not just a setter with its getter.
    void platformFactsReachTheModule()
    {
        QFETCH(bool, android);
        HostBridge::instance().setAndroid(android);
        HostBridge::instance().setWindow(QSizeF(375, 667), 3);
        QCOMPARE(HostDisplay::isAndroid(), android);
        QCOMPARE(HostDisplay::windowSize(), QSizeF(375, 667));
        QCOMPARE(HostDisplay::devicePixelRatio(), 3.0);
    }

    // The second start is refused although it names the same page. The rows of the system back
    // test call start() again and again, so they depend on cleanup() undoing the start.
    void startShowsTheStartPageOnce()
    {
        HostBridge& bridge = HostBridge::instance();
        QVERIFY(bridge.start("bridge_page", Value::parse(R"({"fromPage": "home"})")));
        QVERIFY(bridge.isStarted());
        const QString id = bridge.startPageId();
        QVERIFY(!id.isEmpty());
        QVERIFY(bridge.page(id));
        QVERIFY(bridge.openPageIds().contains(id));
        QVERIFY(!bridge.start("bridge_page"));
    }

    void openAndCloseByName()
    {
        TestHost host;
        HostBridge& bridge = HostBridge::instance();
        QVERIFY(!bridge.openPage("no_such_page", Value::object()));
        QString id;
        // A QPointer turns null when its widget is destroyed. That lets the test tell a page that
        // is merely closed from one that is gone.
        QPointer<QWidget> page =
            bridge.openPage("bridge_page", Value::parse(R"({"k": [1, "two"]})"), &id);
        QVERIFY(page);
        // Just the beginning of the id is checked. The tests take the full id from the out
        // parameter and do not build it themselves.
        QVERIFY(id.startsWith("bridge_page"));
        QCOMPARE(bridge.page(id), page.data());

        // The module asks; the host decides.
        QVERIFY(Navigator::closePageHolding(page->findChild<QWidget*>("inner")));
        QCOMPARE(host.closeRequests().size(), std::size_t(1));
        const CloseRequest& request = host.closeRequests().front();
        QCOMPARE(request.pageName, QString("bridge_page"));
        QCOMPARE(request.uniqueId, id);
        // The request carries the parameters the page was opened with. dump() writes them without
        // blanks, so {"k": [1, "two"]} comes back as {"k":[1,"two"]}.
        QCOMPARE(toQString(request.params.dump()), QString(R"({"k":[1,"two"]})"));
        QVERIFY(page);

        // The id is forgotten at once, so looking it up gives null and closing it again gives
        // false. The widget lives on until the deferred delete is carried out below.
        QVERIFY(bridge.closePage(id));
        QVERIFY(!bridge.page(id));
        QVERIFY(!bridge.closePage(id));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!page);
    }

    void poppingTheOnlyPageAsksTheHost()
    {
        TestHost host;
        QString id;
        QWidget* page = HostBridge::instance().openPage("bridge_page", Value::object(), &id);
        // With no page beneath to return to, pop() still answers true and turns into a close
        // request under the page's id. The result value has no receiver in this test.
        QVERIFY(Navigator::pop(page->findChild<QWidget*>("inner"), Value("result stays here")));
        QCOMPARE(host.closeRequests().size(), std::size_t(1));
        QCOMPARE(host.closeRequests().front().uniqueId, id);
    }

    void closingFromInsideTheRequestIsSafe()
    {
        HostBridge& bridge = HostBridge::instance();
        // The handler closes the page while closePageHolding() is still on the stack. QVERIFY
        // inside the lambda returns from the lambda alone, but it still marks the test as failed.
        bridge.setCloseHandler(
            [&](const CloseRequest& r) { QVERIFY(bridge.closePage(r.uniqueId)); });
        QPointer<QWidget> page = bridge.openPage("bridge_page", Value::object());
        QWidget* inner = page->findChild<QWidget*>("inner");
        QVERIFY(Navigator::closePageHolding(inner));
        // The module's code was called with a child of this page. If closing deleted the widget at
        // once, that code would return into a destroyed object, so the deletion has to wait for
        // the event loop.
        QVERIFY(page); // still there while the module's code runs
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!page);
        // The bridge outlives this function, and the handler captures its local names by
        // reference, so it is taken out before they go out of scope.
        bridge.setCloseHandler({});
    }

    void channelHandlerTakesPrecedence()
    {
        TestHost host; // the default handler
        HostBridge& bridge = HostBridge::instance();
        QString seen;
        // This handler answers for the channel "own" alone. The number 1 it replies with has to
        // travel back through the channel to the listener below and end up in value.
        bridge.setChannelHandler("own", [&](const HostCall& call, HostReply reply) {
            seen = call.channel + "/" + call.method;
            QVERIFY(!call.message.isEmpty());
            reply.success(Value(1));
        });
        QObject owner;
        int value = 0;
        MethodChannel("own").invokeMethod("m").listen(&owner,
                                                      [&](Value v) { value = v.get<int>(); });
        MethodChannel("other").invokeMethod("m");
        // Calls and replies are not expected to be complete when invokeMethod() returns, so the
        // checks wait until the host has settled.
        TestHost::settle();
        QCOMPARE(seen, QString("own/m"));
        QCOMPARE(value, 1);
        // A call goes to one handler: "own" never reached the default one, while "other", which
        // has no handler of its own, did so once.
        QCOMPARE(host.count("own"), 0);
        QCOMPARE(host.count("other"), 1);
        bridge.setChannelHandler("own", {});
    }

    // One update carries every fact; a value no phone has is refused whole.
    void windowFactsAreCheckedTogether_data()
    {
        // Comparisons with NaN are false, so a plain range check written the wrong way round would
        // let it through. The rows try NaN in each kind of number, and infinity as an inset.
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QMarginsF>("insets"); // left, top, right, bottom
        QTest::addColumn<double>("keyboard");
        QTest::addColumn<double>("textScale");
        QTest::addColumn<bool>("taken");
        const QSizeF phone(390, 844);
        const QMarginsF notch(0, 47, 0, 34);
        QTest::newRow("a notched phone") << phone << notch << 0.0 << 1.0 << true;
        QTest::newRow("keyboard up, large text") << phone << notch << 336.0 << 2.0 << true;
        QTest::newRow("landscape insets")
            << QSizeF(844, 390) << QMarginsF(47, 0, 47, 21) << 0.0 << 1.0 << true;
        // The keyboard may be as high as the window but not higher: 844 of 844 is taken, and 845
        // further down is refused.
        QTest::newRow("keyboard the whole height") << phone << notch << 844.0 << 1.0 << true;
        // Both ends of the text scale belong to the range: 0.5 and 4.0 are taken, while 0.49 and
        // 4.01 are refused.
        QTest::newRow("smallest text") << phone << notch << 0.0 << 0.5 << true;
        QTest::newRow("largest text") << phone << notch << 0.0 << 4.0 << true;
        QTest::newRow("negative inset") << phone << QMarginsF(0, -1, 0, 0) << 0.0 << 1.0 << false;
        QTest::newRow("NaN inset") << phone << QMarginsF(nan, 0, 0, 0) << 0.0 << 1.0 << false;
        QTest::newRow("infinite inset") << phone << QMarginsF(0, 0, 0, inf) << 0.0 << 1.0 << false;
        // 500 above and 344 below use up the whole 844, so no height is left and the facts are
        // refused. The next row does the same to the width with 200 + 190 = 390.
        QTest::newRow("insets leave no height")
            << phone << QMarginsF(0, 500, 0, 344) << 0.0 << 1.0 << false;
        QTest::newRow("insets leave no width")
            << phone << QMarginsF(200, 0, 190, 0) << 0.0 << 1.0 << false;
        QTest::newRow("keyboard past the height") << phone << notch << 845.0 << 1.0 << false;
        QTest::newRow("negative keyboard") << phone << notch << -1.0 << 1.0 << false;
        QTest::newRow("NaN keyboard") << phone << notch << nan << 1.0 << false;
        QTest::newRow("text too small") << phone << notch << 0.0 << 0.49 << false;
        QTest::newRow("text too large") << phone << notch << 0.0 << 4.01 << false;
        QTest::newRow("text scale NaN") << phone << notch << 0.0 << nan << false;
        QTest::newRow("zero text scale") << phone << notch << 0.0 << 0.0 << false;
        QTest::newRow("bad size") << QSizeF(0, 844) << notch << 0.0 << 1.0 << false;
    }
    void windowFactsAreCheckedTogether()
    {
        QFETCH(QSizeF, size);
        QFETCH(QMarginsF, insets);
        QFETCH(double, keyboard);
        QFETCH(double, textScale);
        QFETCH(bool, taken);
        HostBridge& bridge = HostBridge::instance();
        // The starting facts differ from the rows in ratio (2.0 against 3.0) and in insets, so a
        // refused update that was applied in part would show up in the comparisons below.
        const HostWindowFacts before{QSizeF(375, 667), 2.0, QMarginsF(0, 20, 0, 0), 0.0, 1.0};
        QVERIFY(bridge.setWindowFacts(before));
        int changes = 0;
        // The watcher is connected after the starting facts are set, so that change is not
        // counted. As the connection's context object it also ends the connection when the
        // function returns, before the counter it writes to is gone.
        QObject watcher;
        QObject::connect(HostDisplay::events(), &HostDisplayEvents::factsChanged, &watcher,
                         [&] { ++changes; });
        QCOMPARE(bridge.setWindowFacts(HostWindowFacts{size, 3.0, insets, keyboard, textScale}),
                 taken);
        const WindowFacts now = HostDisplay::facts();
        if (taken) {
            QCOMPARE(changes, 1); // one consistent update
            QCOMPARE(now.size, size);
            QCOMPARE(now.devicePixelRatio, 3.0);
            QCOMPARE(now.safeArea, insets);
            QCOMPARE(now.keyboardHeight, keyboard);
            QCOMPARE(now.textScale, textScale);
        } else {
            QCOMPARE(changes, 0);
            QCOMPARE(now.size, before.size);
            QCOMPARE(now.devicePixelRatio, before.devicePixelRatio);
            QCOMPARE(now.safeArea, before.safeArea);
            QCOMPARE(now.textScale, before.textScale);
        }
    }

    // The older call sets the size and ratio alone and keeps the rest.
    void setWindowKeepsTheOtherFacts()
    {
        HostBridge& bridge = HostBridge::instance();
        // Insets, keyboard and text scale are given values other than zero or one, so a call that
        // reset them would be noticed.
        QVERIFY(bridge.setWindowFacts(
            HostWindowFacts{QSizeF(390, 844), 3.0, QMarginsF(0, 47, 0, 34), 300.0, 1.5}));
        QVERIFY(bridge.setWindow(QSizeF(844, 390), 3.0));
        const HostWindowFacts now = bridge.windowFacts();
        QCOMPARE(now.size, QSizeF(844, 390));
        // The insets stay those of the upright phone although the window has turned. They still
        // fit the new size: 47 + 34 leaves 309 of the height of 390, and the keyboard's 300 is
        // below it too.
        QCOMPARE(now.safeArea, QMarginsF(0, 47, 0, 34));
        QCOMPARE(now.keyboardHeight, 300.0);
        QCOMPARE(now.textScale, 1.5);
    }

    // The system back goes to the module page the host shows on top: the
    // page opened or shown last of those still open. On "/" alone, on a page
    // without a back control, or before start, the host acts itself.
    void systemBackGoesToThePageOnTop_data()
    {
        // A step is a word and an argument. The numbers in "close" and "show" count the opened
        // pages from 0 in the order of their "open" steps; the start page is not among them and is
        // called "root".
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<int>("handled");
        QTest::newRow("before start") << QStringList{"open back_page"} << false << 0;
        QTest::newRow("\"/\" alone") << QStringList{"start"} << false << 0;
        QTest::newRow("a page with a back control")
            << QStringList{"start", "open back_page"} << true << 1;
        QTest::newRow("a page without one")
            << QStringList{"start", "open back_page", "open bridge_page"} << false << 0;
        // Page 0 is back_page and page 1 is bridge_page. Once page 1 is closed, page 0 is on top
        // again and takes the back, so the count is 1.
        QTest::newRow("the page beneath, once the top one closed")
            << QStringList{"start", "open back_page", "open bridge_page", "close 1"} << true << 1;
        // Both pages are still open here. Showing page 0 again puts it above the one opened later,
        // so the order of showing counts and not just that of opening.
        QTest::newRow("the page shown last")
            << QStringList{"start", "open back_page", "open bridge_page", "show 0"} << true << 1;
        QTest::newRow("\"/\" shown over the pages")
            << QStringList{"start", "open back_page", "show root"} << false << 0;
        QTest::newRow("\"/\" hidden again")
            << QStringList{"start", "open back_page", "show root", "hide root"} << true << 1;
        QTest::newRow("a start page with a back control")
            << QStringList{"start back_page"} << true << 1;
    }
    void systemBackGoesToThePageOnTop()
    {
        QFETCH(QStringList, steps);
        QFETCH(bool, taken);
        QFETCH(int, handled);
        TestHost host;
        HostBridge& bridge = HostBridge::instance();
        QStringList ids;
        QWidget* root = nullptr;
        for (const QString& step : steps) {
            // The text after the first blank. A bare "start" leaves it empty, which is the case of
            // the "/" rows; "start back_page" names a start page instead.
            const QString arg = step.section(' ', 1);
            if (step.startsWith("start")) {
                QVERIFY(bridge.start(arg));
                root = bridge.rootPage();
                QVERIFY(root);
            } else if (step.startsWith("open")) {
                QString id;
                bridge.openPage(arg, Value::object(), &id);
                ids << id;
            } else if (step.startsWith("close")) {
                QVERIFY(bridge.closePage(ids[arg.toInt()]));
            } else if (step.startsWith("show") || step.startsWith("hide")) {
                QWidget* w = arg == "root" ? root : bridge.page(ids[arg.toInt()]);
                // The widget is shown or hidden directly, as a host would do it, and the bridge is
                // not told. It has to notice the change of visibility by itself.
                w->setVisible(step.startsWith("show"));
            }
        }
        // One back is sent per row, so the return value and the count must agree: taken goes with
        // 1, not taken with 0.
        QCOMPARE(bridge.systemBack(), taken);
        QCOMPARE(g_backsHandled, handled);
        if (root)
            root->hide();
    }

    // In the background the module's clock stands still; the host's stepping
    // moves nothing until the app is active again.
    void appInTheBackgroundStopsTheClock()
    {
        test::ManualClock clock;
        HostBridge& bridge = HostBridge::instance();
        QVERIFY(bridge.isAppActive());
        AnimationController animation(0, 1, 400);
        bool fired = false;
        // Due at 300 ms on the stepped clock, between the 200 ms before the pause and the 100 ms
        // after it. It can fire during the pause only if the background time is wrongly counted.
        FrameClock::instance().schedule(300, nullptr, [&] { fired = true; });
        animation.forward();
        clock.advance(200);
        bridge.setAppActive(false);
        QVERIFY(!bridge.isAppActive());
        clock.advance(2000);
        // 200 of 400 ms had passed before the pause, so the value is 0.5. The 2000 ms stepped in
        // the background would have finished the animation.
        QCOMPARE(animation.value(), 0.5);
        QVERIFY(!fired);
        bridge.setAppActive(true);
        // 200 + 100 = 300 ms of active time: the timer is due, and the animation stands at 300 /
        // 400 = 0.75. The background time is not made up for afterwards.
        clock.advance(100);
        QVERIFY(fired);
        QCOMPARE(animation.value(), 0.75);
    }

    void codecHelpers()
    {
        QString error;
        // A round trip through both helpers; the text comes out without the blank that the input
        // has.
        const auto v = HostBridge::decode(HostBridge::encode(Value::parse(R"({"a": 1})")), &error);
        QVERIFY(v);
        QCOMPARE(v->dump(), std::string(R"({"a":1})"));
        // The length is passed explicitly, so exactly these two bytes are decoded. Bad input gives
        // an empty result and an error text, not an exception.
        QVERIFY(!HostBridge::decode(QByteArray("\x82\x01", 2), &error));
        QVERIFY(error.contains("declared"));
        // Encoding reports failure differently from decoding: a binary value, which the codec does
        // not carry, throws.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, HostBridge::encode(Value::binary({1})));
    }
};

// Q_OBJECT is used in a .cpp file, so the generated moc code has to be included here, after the
// class it describes.
QTEST_MAIN(HostBridgeTest)
#include "test_host_bridge.moc"
