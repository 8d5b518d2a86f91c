// The pull-to-refresh list on the stepped frame clock: the refresh on first
// show, pulls past and short of the triggers, the header held while busy and
// its completed state for 600 ms and on until the list is back, repeated
// loads, and a rebuild that keeps the reader's place.
#include "runtime/refresh_list.h"
#include "support/test_clock.h"

#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace kelmoro;
using R = RefreshController::RefreshStatus;
using L = RefreshController::LoadStatus;

namespace {

QWidget* rows(int count, int height = 100)
{
    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    for (int i = 0; i < count; ++i) {
        auto* row = new QLabel(QStringLiteral("row %1").arg(i));
        row->setFixedHeight(height);
        l->addWidget(row);
    }
    return column;
}

// A 375 × 600 list whose handlers count their calls.
struct Fixture {
    test::ManualClock clock;
    RefreshController controller;
    RefreshList list;
    int refreshes = 0;
    int loads = 0;

    explicit Fixture(bool initialRefresh = false, int rowCount = 0)
        : controller(initialRefresh), list(&controller)
    {
        list.setOnRefresh([this] { ++refreshes; });
        list.setOnLoading([this] { ++loads; });
        list.setContent(rows(rowCount));
        list.resize(375, 600);
    }
    void show()
    {
        list.show();
        QCoreApplication::processEvents();
    }

    KineticScroller* scroller() { return list.scroller(); }
    QWindow* window() { return list.windowHandle(); }
    // Points on the list's own frame: the viewport itself moves past an edge.
    QPoint inWindow(QPoint p) { return p; }
    // A finger from `from` moved by `dy` over `ms` in 16 ms frames, then lifted.
    void swipe(QPoint from, int dy, int ms = 320)
    {
        QTest::mousePress(window(), Qt::LeftButton, {}, inWindow(from));
        const int steps = std::max(1, ms / 16);
        for (int i = 1; i <= steps; ++i) {
            clock.advance(16);
            QTest::mouseMove(window(), inWindow(from + QPoint(0, dy * i / steps)));
        }
        clock.advance(200); // the finger rests before it lifts: no fling
        QTest::mouseRelease(window(), Qt::LeftButton, {}, inWindow(from + QPoint(0, dy)));
    }
};

} // namespace

class RefreshListTest : public QObject {
    Q_OBJECT
private slots:
    void refreshesOnceOnFirstShow_data()
    {
        QTest::addColumn<bool>("initialRefresh");
        QTest::addColumn<int>("expected");
        QTest::newRow("asked to refresh on first show") << true << 1;
        QTest::newRow("not asked") << false << 0;
    }
    void refreshesOnceOnFirstShow()
    {
        QFETCH(bool, initialRefresh);
        QFETCH(int, expected);
        Fixture f(initialRefresh);
        QCOMPARE(f.refreshes, 0); // nothing before the list shows
        f.show();
        QCOMPARE(f.refreshes, expected);
        if (expected) {
            QCOMPARE(f.controller.refreshStatus(), R::refreshing);
            // The header is uncovered by its whole height, showing the spinner.
            QCOMPARE(f.scroller()->overshoot(), 60.0);
            QCOMPARE(f.list.viewport()->y(), 60); // really moved, not only counted
            QCOMPARE(f.list.header()->shown(), WaterDropHeader::Shown::spinner);
        }
        f.list.hide();
        f.show();
        QCOMPARE(f.refreshes, expected); // only the first show
    }

    void completedShowsForItsDurationThenLetsGo()
    {
        Fixture f(true);
        f.show();
        f.controller.refreshCompleted();
        QCOMPARE(f.controller.refreshStatus(), R::completed);
        QCOMPARE(f.list.header()->shown(), WaterDropHeader::Shown::completed);
        f.clock.advance(599, 1);
        QCOMPARE(f.controller.refreshStatus(), R::completed);
        QCOMPARE(f.scroller()->overshoot(), 60.0); // still held open
        f.clock.advance(1, 1);
        QCOMPARE(f.controller.refreshStatus(), R::idle);
        f.clock.advance(400);
        QCOMPARE(f.scroller()->offset(), 0.0); // sprung back
        QCOMPARE(f.scroller()->state(), KineticScroller::State::idle);
    }

    void completedLookLastsUntilSprungBack()
    {
        Fixture f(true);
        f.show();
        f.controller.refreshCompleted();
        f.clock.advance(600, 1);
        QCOMPARE(f.controller.refreshStatus(), R::idle); // let go: the list springs back
        const auto* words = f.list.header()->findChild<QLabel*>("refresh_done_text");
        QVERIFY(words);
        const QColor drop = f.list.refreshStyle().dropColour;
        // A point inside the drop's head, above its arrows and above the words' line.
        const QPoint inDrop(f.list.width() / 2, 17);
        int frames = 0;
        while (f.scroller()->overshoot() > 0) {
            QCOMPARE(f.list.header()->shown(), WaterDropHeader::Shown::completed);
            QVERIFY(words->isVisible());
            if (f.scroller()->overshoot() > inDrop.y() + 2)
                QVERIFY(f.list.grab().toImage().pixelColor(inDrop) != drop);
            QVERIFY2(++frames < 100, "the list never came back");
            f.clock.advance(16);
        }
        QVERIFY(frames > 5); // a spring over several frames, not a jump
        QCOMPARE(f.list.header()->shown(), WaterDropHeader::Shown::drop);
        QVERIFY(!words->isVisible());
        // Out of sight, the next pull shows the drop again.
        QTest::mousePress(f.window(), Qt::LeftButton, {}, f.inWindow(QPoint(180, 100)));
        for (int y = 110; y <= 200; y += 10) {
            f.clock.advance(16);
            QTest::mouseMove(f.window(), f.inWindow(QPoint(180, y)));
        }
        QVERIFY(f.scroller()->overshoot() > inDrop.y() + 2);
        QCOMPARE(f.list.header()->shown(), WaterDropHeader::Shown::drop);
        QCOMPARE(f.list.grab().toImage().pixelColor(inDrop), drop);
        QTest::mouseRelease(f.window(), Qt::LeftButton, {}, f.inWindow(QPoint(180, 200)));
    }

    void completionMarksOutsideARefreshChangeNothing()
    {
        Fixture f;
        f.show();
        QSignalSpy spy(&f.controller, &RefreshController::refreshStatusChanged);
        f.controller.refreshCompleted();
        QCOMPARE(f.controller.refreshStatus(), R::idle);
        f.controller.requestRefresh();
        f.controller.refreshCompleted();
        f.controller.refreshCompleted(); // a second mark
        QCOMPARE(spy.count(), 2);        // refreshing, completed
        f.clock.advance(600);
        QCOMPARE(f.controller.refreshStatus(), R::idle);
    }

    void pullDown_data()
    {
        QTest::addColumn<int>("finger");
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<bool>("refreshes");
        // The content follows the finger at half speed past the edge: 60 px of pull is 120 px of
        // finger.
        QTest::newRow("past the trigger, empty list") << 200 << 0 << true;
        QTest::newRow("just at the trigger") << 120 << 0 << true;
        QTest::newRow("short of the trigger") << 100 << 0 << false;
        QTest::newRow("past the trigger, long list") << 200 << 30 << true;
        QTest::newRow("short, long list") << 60 << 30 << false;
    }
    void pullDown()
    {
        QFETCH(int, finger);
        QFETCH(int, rowCount);
        QFETCH(bool, refreshes);
        Fixture f(false, rowCount);
        f.show();
        f.swipe(QPoint(180, 100), finger);
        QCOMPARE(f.refreshes, refreshes ? 1 : 0);
        QCOMPARE(f.controller.refreshStatus(), refreshes ? R::refreshing : R::idle);
        f.clock.advance(400);
        // Held open by the header's height while refreshing; back at the top otherwise.
        QCOMPARE(f.scroller()->offset(), refreshes ? -60.0 : 0.0);
        QCOMPARE(f.list.header()->shown(),
                 refreshes ? WaterDropHeader::Shown::spinner : WaterDropHeader::Shown::drop);
    }

    void headerStaysPutWhileTheListMoves()
    {
        Fixture f(false, 30);
        f.show();
        f.swipe(QPoint(180, 100), 200);
        f.clock.advance(400);
        const QRect before = f.list.header()->geometry();
        f.swipe(QPoint(180, 400), -300); // reading on while it refreshes
        f.clock.advance(400);
        QVERIFY(f.scroller()->offset() > 0);
        QCOMPARE(f.list.header()->geometry(), before);
        QCOMPARE(f.controller.refreshStatus(), R::refreshing);
    }

    void pullingArmsAndDisarms()
    {
        Fixture f;
        f.show();
        QTest::mousePress(f.window(), Qt::LeftButton, {}, f.inWindow(QPoint(180, 100)));
        for (int y = 110; y <= 300; y += 10) {
            f.clock.advance(16);
            QTest::mouseMove(f.window(), f.inWindow(QPoint(180, y)));
        }
        QCOMPARE(f.controller.refreshStatus(), R::canRefresh);
        QVERIFY(f.list.header()->pull() > 60);
        for (int y = 290; y >= 150; y -= 10) {
            f.clock.advance(16);
            QTest::mouseMove(f.window(), f.inWindow(QPoint(180, y)));
        }
        QCOMPARE(f.controller.refreshStatus(), R::idle); // pushed back under the trigger
        f.clock.advance(200);
        QTest::mouseRelease(f.window(), Qt::LeftButton, {}, f.inWindow(QPoint(180, 150)));
        QCOMPARE(f.refreshes, 0);
    }

    void pullUpsEachComplete_data()
    {
        QTest::addColumn<int>("rowCount");
        QTest::newRow("empty list") << 0;
        QTest::newRow("long list, at its end") << 30;
    }
    void pullUpsEachComplete()
    {
        QFETCH(int, rowCount);
        Fixture f(false, rowCount);
        f.show();
        f.scroller()->jumpTo(f.scroller()->maxOffset());
        for (int round = 1; round <= 3; ++round) {
            f.swipe(QPoint(180, 500), -150);
            QCOMPARE(f.loads, round);
            QCOMPARE(f.controller.loadStatus(), L::loading);
            QCOMPARE(f.list.footer()->text(), QStringLiteral("加载中…"));
            f.clock.advance(400);
            QCOMPARE(f.scroller()->overshoot(), -60.0); // the footer held in view
            f.controller.loadComplete();
            QCOMPARE(f.controller.loadStatus(), L::idle);
            QCOMPARE(f.list.footer()->text(), QStringLiteral("上拉加载更多"));
            f.clock.advance(400);
            QCOMPARE(f.scroller()->offset(), f.scroller()->maxOffset());
        }
        QCOMPARE(f.refreshes, 0);
    }

    void shortPullUpDoesNotLoad()
    {
        Fixture f;
        f.show();
        f.swipe(QPoint(180, 500), -60); // 30 px past the end, under the 40 px trigger
        QCOMPARE(f.loads, 0);
        QCOMPARE(f.controller.loadStatus(), L::idle);
    }

    void footerSaysWhatLiftingWillDo()
    {
        Fixture f;
        f.show();
        QTest::mousePress(f.window(), Qt::LeftButton, {}, f.inWindow(QPoint(180, 500)));
        for (int y = 490; y >= 380; y -= 10) {
            f.clock.advance(16);
            QTest::mouseMove(f.window(), f.inWindow(QPoint(180, y)));
        }
        QCOMPARE(f.controller.loadStatus(), L::canLoading);
        QCOMPARE(f.list.footer()->text(), QStringLiteral("松开加载更多"));
        QTest::mouseRelease(f.window(), Qt::LeftButton, {}, f.inWindow(QPoint(180, 380)));
        QCOMPARE(f.loads, 1);
    }

    void noLoadWhileRefreshing()
    {
        Fixture f(true);
        f.show();
        f.swipe(QPoint(180, 500), -300);
        QCOMPARE(f.loads, 0);
        QCOMPARE(f.controller.refreshStatus(), R::refreshing);
    }

    void rebuildKeepsThePlace_data()
    {
        QTest::addColumn<int>("newRows");
        QTest::addColumn<int>("expected");
        QTest::newRow("same length") << 30 << 500;
        QTest::newRow("longer") << 40 << 500;
        QTest::newRow("shorter than the place") << 8 << 200; // 800 - 600: as far as it reaches
    }
    void rebuildKeepsThePlace()
    {
        QFETCH(int, newRows);
        QFETCH(int, expected);
        Fixture f(false, 30);
        f.show();
        f.scroller()->jumpTo(500);
        f.list.setContent(rows(newRows));
        QCOMPARE(f.list.verticalScrollBar()->value(), expected);
        QCOMPARE(f.scroller()->offset(), qreal(expected));
    }

    void dragOnAShortListStillPulls()
    {
        Fixture f(false, 2);
        f.show();
        QCOMPARE(f.scroller()->maxOffset(), 0.0);
        f.swipe(QPoint(180, 100), 200);
        QCOMPARE(f.refreshes, 1);
    }
};

QTEST_MAIN(RefreshListTest)
#include "test_refresh_list.moc"
