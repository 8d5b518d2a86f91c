// The frame clock and animation controllers on manual time.
#include "support/test_clock.h"
#include "runtime/animation_controller.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace kelmoro;

// Steps the process-wide FrameClock by hand and checks when timers fire, how an
// AnimationController's value follows the time, and what a pause holds back. The tests that need
// exact times put a test::ManualClock on the stack before the controller or timer, then compare
// values after each advance. The last two tests work on FrameClock::instance() directly, because
// they read real time or switch modes half-way. The clock is shared by all of them, so a test has
// to leave it running and out of manual mode for the next one.
class ClockTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function. A failed QCOMPARE returns at once, so a test
    // that stops while the clock is paused would otherwise leave it paused for the tests after it.
    void cleanup() { FrameClock::instance().setPaused(false); }

    void timersFireAtTheirDeadlinesInOrder()
    {
        test::ManualClock clock;
        QObject ctx;
        QList<QPair<QString, qint64>> fired;
        // Deadlines are checked relative to this reading. The callbacks read the clock as they
        // run, so "a" must record 250 although the step that fires it is 999 long: during a
        // callback the clock stands at the deadline, not at the end of the step.
        const qint64 base = FrameClock::instance().now();
        FrameClock::instance().schedule(1000, &ctx, [&] {
            fired << qMakePair(QString("b"), FrameClock::instance().now() - base);
        });
        FrameClock::instance().schedule(250, &ctx, [&] {
            fired << qMakePair(QString("a"), FrameClock::instance().now() - base);
        });
        // Same deadline as "b" but scheduled later. The expected list has "b" before "c", so
        // timers with equal deadlines must fire in the order they were scheduled.
        FrameClock::instance().schedule(1000, &ctx, [&] {
            fired << qMakePair(QString("c"), FrameClock::instance().now() - base);
        });
        // One millisecond short of 1000: only the 250 timer may have fired. The next single
        // millisecond must bring both others.
        clock.advance(999);
        QCOMPARE(fired.size(), 1);
        clock.advance(1);
        QCOMPARE(fired, (QList<QPair<QString, qint64>>{{"a", 250}, {"b", 1000}, {"c", 1000}}));
    }

    void cancelledAndOrphanedTimersNeverFire()
    {
        test::ManualClock clock;
        int fired = 0;
        {
            ClockTimer t;
            // With no context object, the handle's lifetime is the only thing that can cancel this
            // timer.
            t.start(100, nullptr, [&] { ++fired; });
            QVERIFY(t.isActive());
        } // handle gone: cancelled
        auto* ctx = new QObject;
        FrameClock::instance().schedule(100, ctx, [&] { ++fired; });
        delete ctx;
        clock.advance(500);
        QCOMPARE(fired, 0);
    }

    void controllerRunsLinearlyAndStops()
    {
        test::ManualClock clock;
        AnimationController c(0, 10, 1000);
        QList<double> seen;
        c.addListener([&] { seen << c.value(); });
        clock.advance(100);
        QCOMPARE(c.value(), 0.0); // not started
        c.forward();
        // A quarter of the 1000 ms run over the span 0 to 10 gives 2.5.
        clock.advance(250, 50);
        QCOMPARE(c.value(), 2.5);
        QCOMPARE(seen.first(), 0.0); // first tick reports the starting value
        c.forward();                 // continues, does not restart
        // 250 and 750 make up the full 1000 ms. Had the second forward() restarted the run, the
        // value would only be 7.5 here.
        clock.advance(750, 50);
        QCOMPARE(c.value(), 10.0);
        QVERIFY(c.isCompleted());
        QVERIFY(!c.isAnimating());
        const int ticks = seen.size();
        c.forward(); // finished: nothing
        clock.advance(500);
        QCOMPARE(seen.size(), ticks);
        QCOMPARE(FrameClock::instance().tickerCount(), 0);
    }

    void emptySpanNeverAnimates()
    {
        test::ManualClock clock;
        AnimationController c(0, 0, 400);
        int ticks = 0;
        c.addListener([&] { ++ticks; });
        c.forward();
        clock.advance(500);
        QCOMPARE(ticks, 0);
        QCOMPARE(c.value(), 0.0);
    }

    void disposeStopsTicks()
    {
        test::ManualClock clock;
        AnimationController c(0, 1, 100);
        int ticks = 0;
        c.addListener([&] { ++ticks; });
        c.forward();
        clock.advance(20);
        // Disposed 20 ms into a 100 ms run, so the 200 ms below would bring more ticks if the
        // controller were still attached.
        c.dispose();
        const int before = ticks;
        clock.advance(200);
        QCOMPARE(ticks, before);
    }

    // In the background nothing moves: an animation half-way stays half-way
    // and a timer does not fire, however long the host keeps stepping; on
    // resume both carry on as if the spell had not been.
    void pausedClockHoldsAnimationsAndTimers()
    {
        test::ManualClock clock;
        AnimationController c(0, 10, 1000);
        int ticks = 0;
        c.addListener([&] { ++ticks; });
        qint64 firedAt = -1;
        FrameClock::instance().schedule(800, nullptr, [&] { firedAt = clock.elapsed(); });
        c.forward();
        clock.advance(500, 50);
        QCOMPARE(c.value(), 5.0);

        FrameClock::instance().setPaused(true);
        const int ticksBefore = ticks;
        // The host steps on for 5000 ms, yet the manual clock's own elapsed time must stay at 500.
        clock.advance(5000);
        QCOMPARE(clock.elapsed(), qint64(500));
        QCOMPARE(ticks, ticksBefore);
        QCOMPARE(c.value(), 5.0);
        QCOMPARE(firedAt, qint64(-1));
        FrameClock::instance().setPaused(false);

        // 500 before the pause and 250 after it make 750: the value is 7.5 and the 800 timer is
        // still 50 ms away. The next 50 reaches it, and a further 200 completes the run at 1000.
        clock.advance(250, 50);
        QCOMPARE(c.value(), 7.5);
        QCOMPARE(firedAt, qint64(-1));
        clock.advance(50, 50);
        QCOMPARE(firedAt, qint64(800));
        clock.advance(200, 50);
        QVERIFY(c.isCompleted());
        QCOMPARE(clock.elapsed(), qint64(1000));
    }

    // On the monotonic clock too: the reading holds while paused and goes on
    // from there, without the paused spell, once resumed.
    void pausedRealClockStandsStill()
    {
        FrameClock& clock = FrameClock::instance();
        QVERIFY(!clock.isManual());
        clock.setPaused(true);
        const qint64 held = clock.now();
        QElapsedTimer wall;
        wall.start();
        while (wall.elapsed() < 30)
            QCoreApplication::processEvents();
        QCOMPARE(clock.now(), held);
        clock.setPaused(false);
        const qint64 resumed = clock.now();
        QVERIFY(resumed >= held);
        // At least 30 ms of wall time have passed since the pause began, so the module time gained
        // since the held reading must stay below that.
        QVERIFY2(resumed - held < wall.elapsed(), "the paused spell reached module time");
    }

    // A stepped host that goes to the background stays there when it leaves
    // stepping, and its reading carries over both ways.
    void switchingToRealTimeWhilePausedKeepsTheReading()
    {
        FrameClock& clock = FrameClock::instance();
        clock.setManual(true);
        clock.advance(100);
        clock.setPaused(true);
        const qint64 held = clock.now();
        clock.setManual(false);
        QCOMPARE(clock.now(), held);
        clock.setManual(true);
        QCOMPARE(clock.now(), held);
        clock.setPaused(false);
        clock.advance(16);
        QCOMPARE(clock.now(), held + 16);
        // No ManualClock object restores the mode here, so the test does it itself.
        clock.setManual(false);
    }
};

QTEST_MAIN(ClockTest)
#include "test_clock.moc"
