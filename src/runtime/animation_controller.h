#pragma once

#include "runtime/frame_clock.h"

#include <QObject>
#include <functional>
#include <vector>

namespace kelmoro {

// A value that runs linearly from a lower to an upper bound over a duration,
// ticked by the frame clock. Listeners run on every tick of a run; the value
// is computed from the time since forward(), so steps of any size land exactly.
class AnimationController : public QObject {
    Q_OBJECT
public:
    enum class Status { Dismissed, Forward, Completed };

    AnimationController(double lowerBound, double upperBound, qint64 durationMs,
                        QObject* parent = nullptr);
    ~AnimationController() override;

    double lowerBound() const { return m_lower; }
    double upperBound() const { return m_upper; }
    qint64 duration() const { return m_duration; }
    double value() const { return m_value; }
    Status status() const { return m_status; }
    bool isAnimating() const { return m_ticker != 0; }
    bool isCompleted() const { return m_status == Status::Completed; }

    // Runs from the current value to the upper bound. Continues a running
    // animation unchanged; does nothing on a finished one or an empty span.
    void forward();
    void stop();
    // Stops ticking and drops every listener; the controller stays readable.
    void dispose();

    void addListener(std::function<void()> listener);
    void addStatusListener(std::function<void(Status)> listener);

private:
    void tick(qint64 now);
    void setStatus(Status s);

    double m_lower;
    double m_upper;
    qint64 m_duration;
    double m_value;
    double m_startValue = 0;
    qint64 m_startTime = 0;
    qint64 m_runDuration = 0;
    Status m_status = Status::Dismissed;
    FrameClock::TickerId m_ticker = 0;
    bool m_disposed = false;
    std::vector<std::function<void()>> m_listeners;
    std::vector<std::function<void(Status)>> m_statusListeners;
};

} // namespace kelmoro
