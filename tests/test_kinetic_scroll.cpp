// One-finger scrolling on the stepped frame clock: drag, fling to rest,
// edges, always-on bounce, and taps that a drag must not fire.
#include "runtime/kinetic_scroll.h"
#include "runtime/tap_area.h"
#include "support/test_clock.h"

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using namespace kelmoro;

namespace {

// A 375 × 600 view over a column of `rows` 100-high tap rows.
struct View {
    QScrollArea area;
    QWidget* column = new QWidget;
    QList<int> tapped;
    KineticScroller* scroller;

    explicit View(int rows, bool alwaysBounce = false)
    {
        auto* l = new QVBoxLayout(column);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        for (int i = 0; i < rows; ++i) {
            auto* row = new TapArea([this, i] { tapped << i; });
            row->setFixedHeight(100);
            l->addWidget(row);
        }
        area.setWidgetResizable(true);
        area.setFrameShape(QFrame::NoFrame);
        area.setWidget(column);
        area.resize(375, 600);
        scroller = setUpKineticScrolling(&area, alwaysBounce);
        area.show();
        QCoreApplication::processEvents();
    }

    QWidget* viewport() { return area.viewport(); }
    // Events go through the window, as a finger's do, so they reach the row under the point.
    QWindow* window() { return area.windowHandle(); }
    QPoint inWindow(QPoint viewportPoint) { return viewport()->mapTo(&area, viewportPoint); }
    void press(QPoint p) { QTest::mousePress(window(), Qt::LeftButton, {}, inWindow(p)); }
    void moveTo(QPoint p) { QTest::mouseMove(window(), inWindow(p)); }
    void lift(QPoint p) { QTest::mouseRelease(window(), Qt::LeftButton, {}, inWindow(p)); }
    int value() { return area.verticalScrollBar()->value(); }

    // A finger from `from` to `to` over `ms` in 16 ms frames, then lifted.
    void swipe(test::ManualClock& clock, QPoint from, QPoint to, int ms, int holdMs = 0)
    {
        press(from);
        const int steps = std::max(1, ms / 16);
        for (int i = 1; i <= steps; ++i) {
            clock.advance(16);
            moveTo(from + (to - from) * i / steps);
        }
        if (holdMs)
            clock.advance(holdMs);
        lift(to);
    }
};

} // namespace

class TestKineticScroll : public QObject {
    Q_OBJECT
private slots:
    void dragMovesContentAndFiresNoTap()
    {
        test::ManualClock clock;
        View v(20);
        v.swipe(clock, {100, 500}, {100, 100}, 400, 200); // a slow drag that rests before lifting
        QCOMPARE(v.value(), 400);
        QVERIFY(v.tapped.isEmpty());
        QCOMPARE(v.scroller->state(), KineticScroller::State::idle);
    }

    void tapStillTaps()
    {
        test::ManualClock clock;
        View v(20);
        v.press({100, 250});
        v.lift({100, 252}); // a steady finger wobbles a little
        QCOMPARE(v.tapped, QList<int>{2});
        QCOMPARE(v.value(), 0);
    }

    void flingGlidesOnAndStops()
    {
        test::ManualClock clock;
        View v(100);
        v.swipe(clock, {100, 500}, {100, 300}, 160);
        const int atRelease = v.value();
        QCOMPARE(v.scroller->state(), KineticScroller::State::flinging);
        clock.advance(3000);
        QCOMPARE(v.scroller->state(), KineticScroller::State::idle);
        QVERIFY2(v.value() > atRelease + 200, qPrintable(QString::number(v.value())));
    }

    void flingEndsAtTheEndNotPastIt()
    {
        test::ManualClock clock;
        View v(10); // 1000 high in 600: 400 to go
        v.swipe(clock, {100, 550}, {100, 150}, 100);
        clock.advance(3000);
        QCOMPARE(v.value(), 400);
        QCOMPARE(v.scroller->overshoot(), 0.0);
        QCOMPARE(v.viewport()->y(), 0);
    }

    void pullPastTheTopSpringsBack()
    {
        test::ManualClock clock;
        View v(10);
        v.press({100, 100});
        clock.advance(16);
        v.moveTo({100, 300});
        QCOMPARE(v.scroller->overshoot(), 100.0); // 200 of finger, halved by the rubber band
        QCOMPARE(v.viewport()->y(), 100);
        clock.advance(200);
        v.lift({100, 300});
        QCOMPARE(v.scroller->state(), KineticScroller::State::settling);
        clock.advance(KineticScroller::Physics::settleMs + 32);
        QCOMPARE(v.scroller->overshoot(), 0.0);
        QCOMPARE(v.viewport()->y(), 0);
        QVERIFY(v.tapped.isEmpty());
    }

    void shortListDragsOnlyWhenAlwaysBouncing_data()
    {
        QTest::addColumn<bool>("alwaysBounce");
        QTest::newRow("plain") << false;
        QTest::newRow("always bounce") << true;
    }
    void shortListDragsOnlyWhenAlwaysBouncing()
    {
        QFETCH(bool, alwaysBounce);
        test::ManualClock clock;
        View v(2, alwaysBounce);
        QSignalSpy moved(v.scroller, &KineticScroller::offsetChanged);
        v.swipe(clock, {100, 50}, {100, 250}, 160);
        QCOMPARE(moved.isEmpty(), !alwaysBounce);
        clock.advance(1000);
        QCOMPARE(v.scroller->overshoot(), 0.0);
        QVERIFY(v.tapped.isEmpty()); // the finger left the row it pressed
    }

    // Whoever hears the scroller may end it (a pull that closes the page, a
    // view torn down as it moves); the scroller then touches nothing of
    // itself after the call (AddressSanitizer would report it).
    void scrollerEndedByItsOwnSignal_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("on release") << "released";
        QTest::newRow("in a fling frame") << "fling";
        QTest::newRow("in a settle frame") << "settle";
    }
    void scrollerEndedByItsOwnSignal()
    {
        QFETCH(QString, when);
        test::ManualClock clock;
        View v(when == "settle" ? 2 : 100, when == "settle");
        QPointer<KineticScroller> scroller(v.scroller);
        auto end = [&] { delete scroller.data(); };
        if (when == "released") {
            connect(scroller, &KineticScroller::released, scroller, end, Qt::DirectConnection);
        } else {
            // A fling ends it in its first frame, a settle in its last (back at the edge).
            const bool fling = when == "fling";
            connect(scroller, &KineticScroller::offsetChanged, scroller, [&, fling] {
                if (fling ? scroller->state() == KineticScroller::State::flinging
                          : scroller->state() == KineticScroller::State::settling
                                && scroller->overshoot() == 0)
                    end();
            });
        }
        v.swipe(clock, {100, when == "settle" ? 100 : 500}, {100, when == "settle" ? 300 : 100},
                160);
        clock.advance(1000);
        QVERIFY(!scroller);
    }

    void pressOnAGlideStopsItWithoutATap()
    {
        test::ManualClock clock;
        View v(100);
        v.swipe(clock, {100, 500}, {100, 300}, 160);
        clock.advance(100);
        const int during = v.value();
        v.press({100, 300});
        v.lift({100, 300});
        clock.advance(1000);
        QCOMPARE(v.value(), during);
        QVERIFY(v.tapped.isEmpty());
    }
};

QTEST_MAIN(TestKineticScroll)
#include "test_kinetic_scroll.moc"
