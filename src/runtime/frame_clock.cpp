/*
 * Runs one-shot timers and per-frame callbacks on a single time line, driven by one single-shot
 * QTimer or, in manual mode, by advance(). Either way due timers fire first and the tickers get
 * their frame afterwards. Deadlines are counted from now(), and leaving manual mode or a pause
 * adjusts an offset so that this reading does not jump. Adding a timer or ticker calls
 * reschedule(), which arms the QTimer for the nearest frame or deadline.
 */
#include "runtime/frame_clock.h"

#include <QCoreApplication>
#include <vector>

namespace kelmoro {

namespace {
constexpr int kFrameMs = 16;
}

FrameClock& FrameClock::instance()
{
    static FrameClock* clock = new FrameClock; // lives as long as the process
    return *clock;
}

FrameClock::FrameClock()
{
    m_elapsed.start();
    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer);
    connect(&m_wake, &QTimer::timeout, this, &FrameClock::wake);
}

qint64 FrameClock::now() const
{
    if (m_manual)
        return m_manualNow;
    return m_paused ? m_pausedAt : m_elapsed.elapsed() - m_realOffset;
}

void FrameClock::setManual(bool manual)
{
    if (manual == m_manual)
        return;
    if (manual) {
        m_manualNow = now();
        m_manual = true;
        m_wake.stop();
    } else {
        // Real time carries on from the manual reading, so deadlines counted
        // on manual time keep their distance from now.
        m_realOffset = m_elapsed.elapsed() - m_manualNow;
        m_pausedAt = m_manualNow;
        m_manual = false;
        reschedule();
    }
}

void FrameClock::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    if (paused) {
        m_pausedAt = now();
        m_paused = true;
        m_wake.stop();
        return;
    }
    m_paused = false;
    // Paused at a reading of 1000 and resumed when the monotonic clock shows 61000, the offset
    // becomes 60000 and now() reads 1000 again.
    if (!m_manual) {
        // The spell in the background is taken out of real time.
        m_realOffset = m_elapsed.elapsed() - m_pausedAt;
        reschedule();
    }
}

void FrameClock::advance(qint64 ms, int frameMs)
{
    Q_ASSERT(m_manual);
    if (m_paused) {
        QCoreApplication::processEvents();
        return;
    }
    if (frameMs <= 0)
        frameMs = kFrameMs;
    const qint64 target = m_manualNow + ms;
    fireDue(m_manualNow);
    frame();
    QCoreApplication::processEvents();
    while (m_manualNow < target) {
        const qint64 next = std::min(target, m_manualNow + frameMs);
        // Timers come before the step is taken, so that each sees its own deadline as now(). In a
        // step from 16 to 32, a timer due at 20 runs at 20, followed by a frame at 20 and one at
        // 32.
        fireDue(next);
        m_manualNow = next;
        frame();
        QCoreApplication::processEvents();
    }
}

FrameClock::TimerId FrameClock::schedule(qint64 ms, QObject* context, std::function<void()> fn)
{
    const TimerId id = m_nextId++;
    const qint64 deadline = now() + std::max<qint64>(0, ms);
    Timer t;
    t.context = context;
    // A QPointer is null both when no context was given and when the context has died; this flag
    // tells the two apart.
    t.hasContext = context != nullptr;
    t.fn = std::move(fn);
    t.deadline = deadline;
    m_timers.emplace(std::make_pair(deadline, id), std::move(t));
    m_deadlines[id] = deadline;
    reschedule();
    return id;
}

void FrameClock::cancel(TimerId id)
{
    auto it = m_deadlines.find(id);
    if (it == m_deadlines.end())
        return;
    m_timers.erase(std::make_pair(it->second, id));
    m_deadlines.erase(it);
}

bool FrameClock::isPending(TimerId id) const
{
    return m_deadlines.count(id) != 0;
}

FrameClock::TickerId FrameClock::addTicker(QObject* context, std::function<void(qint64)> fn)
{
    const TickerId id = m_nextId++;
    m_tickers.emplace(id, Ticker{context, context != nullptr, std::move(fn)});
    reschedule();
    return id;
}

void FrameClock::removeTicker(TickerId id)
{
    m_tickers.erase(id);
}

void FrameClock::fireDue(qint64 upTo)
{
    // Timers scheduled while firing run too when they are already due.
    while (!m_timers.empty() && m_timers.begin()->first.first <= upTo) {
        // The entry leaves both maps before the call, so the callback can cancel or schedule
        // freely and its timer no longer counts as pending.
        auto node = m_timers.extract(m_timers.begin());
        m_deadlines.erase(node.key().second);
        Timer& t = node.mapped();
        if (m_manual)
            m_manualNow = std::max(m_manualNow, t.deadline);
        if (t.hasContext && !t.context)
            continue;
        t.fn();
        if (m_manual) {
            // A timer often starts an animation: give it a frame at its own instant.
            frame();
        }
    }
}

void FrameClock::frame()
{
    const qint64 t = now();
    m_lastFrame = t;
    // The ids are copied because callbacks may add or remove tickers; one added now waits for the
    // next frame.
    std::vector<TickerId> ids;
    ids.reserve(m_tickers.size());
    for (const auto& [id, ticker] : m_tickers)
        ids.push_back(id);
    for (TickerId id : ids) {
        auto it = m_tickers.find(id);
        if (it == m_tickers.end())
            continue; // removed by an earlier ticker of this frame
        if (it->second.hasContext && !it->second.context) {
            m_tickers.erase(it);
            continue;
        }
        auto fn = it->second.fn; // the ticker may remove itself
        fn(t);
    }
}

void FrameClock::wake()
{
    if (m_paused)
        return;
    const qint64 t = now();
    fireDue(t);
    // A wake one millisecond early still counts, so a frame can follow the last one after 15 ms.
    if (!m_tickers.empty() && t - m_lastFrame >= kFrameMs - 1)
        frame();
    reschedule();
}

void FrameClock::reschedule()
{
    if (m_manual || m_paused)
        return;
    qint64 wait = -1;
    const qint64 t = now();
    if (!m_tickers.empty())
        wait = std::max<qint64>(0, m_lastFrame + kFrameMs - t);
    if (!m_timers.empty()) {
        const qint64 untilTimer = std::max<qint64>(0, m_timers.begin()->first.first - t);
        wait = wait < 0 ? untilTimer : std::min(wait, untilTimer);
    }
    if (wait < 0) {
        m_wake.stop();
        return;
    }
    // An earlier wake that is already set stays: at worst it finds nothing due and reschedules, so
    // cancel() need not touch the QTimer.
    if (!m_wake.isActive() || m_wake.remainingTime() > wait)
        m_wake.start(int(wait));
}

void ClockTimer::start(qint64 ms, QObject* context, std::function<void()> fn)
{
    cancel();
    auto& clock = FrameClock::instance();
    // The id is read inside the callback, so clear it there to report inactive.
    m_id = clock.schedule(ms, context, [this, fn = std::move(fn)]() {
        // Cleared before the call, since `fn` may start this timer again or destroy the handle.
        m_id = 0;
        fn();
    });
}

void ClockTimer::cancel()
{
    if (m_id) {
        FrameClock::instance().cancel(m_id);
        m_id = 0;
    }
}

bool ClockTimer::isActive() const
{
    // A timer whose context died is dropped without its callback, which leaves m_id set, so the
    // clock has to be asked too.
    return m_id != 0 && FrameClock::instance().isPending(m_id);
}

} // namespace kelmoro
