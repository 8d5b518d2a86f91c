#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

namespace kelmoro {

// The module's one clock for animation frames and one-shot timers. In normal
// use it follows the monotonic clock and produces a frame every 16 ms while
// anything animates. A test switches it to manual and steps time exactly, so
// animations and timers run on the same, deterministic time line.
class FrameClock : public QObject {
    Q_OBJECT
public:
    static FrameClock& instance();

    qint64 now() const;

    // Manual mode: time moves only through advance(). Switching resets the
    // manual time to the current reading so nothing jumps.
    void setManual(bool manual);
    bool isManual() const { return m_manual; }
    // Moves manual time forward by `ms`, producing a frame every `frameMs`,
    // firing each due timer at its own deadline, and draining posted events
    // after each step. Also produces a frame at the start, as a display would.
    // While paused it only drains posted events: time stays where it is.
    void advance(qint64 ms, int frameMs = 16);

    // Paused (the app in the background), time stands still: no frames, no
    // timers, on either clock. Resuming carries on from the same reading, so
    // the time spent paused never reaches animations, scrolling or timers.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

    using TimerId = quint64;
    // Runs `fn` once after `ms`, unless cancelled or `context` is gone first.
    TimerId schedule(qint64 ms, QObject* context, std::function<void()> fn);
    void cancel(TimerId id);
    bool isPending(TimerId id) const;

    using TickerId = quint64;
    // Calls `fn(now)` on every frame until removed or `context` is gone.
    TickerId addTicker(QObject* context, std::function<void(qint64)> fn);
    void removeTicker(TickerId id);

    int pendingTimerCount() const { return int(m_timers.size()); }
    int tickerCount() const { return int(m_tickers.size()); }

private:
    FrameClock();
    void wake();
    void fireDue(qint64 upTo);
    void frame();
    void reschedule();

    struct Timer {
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void()> fn;
        qint64 deadline = 0;
    };
    struct Ticker {
        QPointer<QObject> context;
        bool hasContext = false;
        std::function<void(qint64)> fn;
    };

    QElapsedTimer m_elapsed;
    QTimer m_wake;
    bool m_manual = false;
    qint64 m_manualNow = 0;
    // Real time is the monotonic clock less this: manual and paused spells are taken out.
    qint64 m_realOffset = 0;
    bool m_paused = false;
    qint64 m_pausedAt = 0; // the reading that holds while paused
    qint64 m_lastFrame = 0;
    quint64 m_nextId = 1;
    // Ordered by (deadline, id) so equal deadlines fire in scheduling order.
    std::map<std::pair<qint64, TimerId>, Timer> m_timers;
    std::map<TimerId, qint64> m_deadlines;
    std::map<TickerId, Ticker> m_tickers;
};

// A one-shot timer on the frame clock, cancelled when this handle dies.
class ClockTimer {
public:
    ClockTimer() = default;
    ~ClockTimer() { cancel(); }
    ClockTimer(const ClockTimer&) = delete;
    ClockTimer& operator=(const ClockTimer&) = delete;

    void start(qint64 ms, QObject* context, std::function<void()> fn);
    void cancel();
    bool isActive() const;

private:
    FrameClock::TimerId m_id = 0;
};

} // namespace kelmoro
