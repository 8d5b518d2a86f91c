/*
 * Moves a value linearly up to its upper bound on frame clock ticks and calls listeners along the
 * way. forward() records the start value and time and registers a ticker; tick() derives the value
 * from them, tells the value listeners, then reports completion. A nonzero m_ticker marks a run in
 * progress, and m_disposed ends notification for good.
 */
#include "runtime/animation_controller.h"

#include <algorithm>

namespace kelmoro {

AnimationController::AnimationController(double lowerBound, double upperBound, qint64 durationMs,
                                         QObject* parent)
    : QObject(parent), m_lower(lowerBound), m_upper(upperBound), m_duration(durationMs),
      m_value(lowerBound)
{
}

AnimationController::~AnimationController()
{
    stop();
}

void AnimationController::forward()
{
    if (m_disposed || m_ticker)
        return;
    if (m_value >= m_upper) {
        if (m_status != Status::Completed)
            setStatus(Status::Completed);
        return;
    }
    const double span = m_upper - m_lower;
    m_startValue = m_value;
    m_startTime = FrameClock::instance().now();
    // A run from partway takes a proportional share of the duration: from 0.5 in a 0 to 1 span of
    // 300 ms, 150 ms.
    m_runDuration = span > 0 ? qint64(double(m_duration) * (m_upper - m_value) / span) : 0;
    setStatus(Status::Forward);
    m_ticker = FrameClock::instance().addTicker(this, [this](qint64 now) { tick(now); });
}

void AnimationController::tick(qint64 now)
{
    const qint64 elapsed = std::max<qint64>(0, now - m_startTime);
    bool done = false;
    if (m_runDuration <= 0 || elapsed >= m_runDuration) {
        m_value = m_upper;
        done = true;
    } else {
        const double t = double(elapsed) / double(m_runDuration);
        m_value = m_startValue + (m_upper - m_startValue) * t;
    }
    // The ticker goes before the listeners run, so on the last tick they already see isAnimating()
    // false, while the status turns Completed only after them.
    if (done)
        stop();
    // Copy: a listener may add listeners or dispose the controller.
    const auto listeners = m_listeners;
    for (const auto& l : listeners) {
        if (m_disposed)
            break;
        l();
    }
    if (done && !m_disposed)
        setStatus(Status::Completed);
}

void AnimationController::stop()
{
    if (m_ticker) {
        FrameClock::instance().removeTicker(m_ticker);
        m_ticker = 0;
    }
}

void AnimationController::dispose()
{
    stop();
    m_disposed = true;
    m_listeners.clear();
    m_statusListeners.clear();
}

void AnimationController::addListener(std::function<void()> listener)
{
    if (!m_disposed)
        m_listeners.push_back(std::move(listener));
}

void AnimationController::addStatusListener(std::function<void(Status)> listener)
{
    if (!m_disposed)
        m_statusListeners.push_back(std::move(listener));
}

void AnimationController::setStatus(Status s)
{
    // stop() leaves the status at Forward, so resuming a stopped run does not report Forward
    // again.
    if (s == m_status)
        return;
    m_status = s;
    const auto listeners = m_statusListeners;
    for (const auto& l : listeners) {
        if (m_disposed)
            break;
        l(s);
    }
}

} // namespace kelmoro
