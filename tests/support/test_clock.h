#pragma once

#include "runtime/frame_clock.h"

namespace kelmoro::test {

// Puts the frame clock under the test's hand for the life of this object.
class ManualClock {
public:
    ManualClock()
    {
        FrameClock::instance().setManual(true);
        m_start = FrameClock::instance().now();
    }
    ~ManualClock() { FrameClock::instance().setManual(false); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    // Steps time by `ms` in frames of `frameMs`.
    void advance(qint64 ms, int frameMs = 16) { FrameClock::instance().advance(ms, frameMs); }
    // Steps to `ms` after this clock was taken.
    void advanceTo(qint64 ms, int frameMs = 16)
    {
        const qint64 target = m_start + ms;
        const qint64 now = FrameClock::instance().now();
        if (target > now)
            advance(target - now, frameMs);
    }
    qint64 elapsed() const { return FrameClock::instance().now() - m_start; }

private:
    qint64 m_start = 0;
};

} // namespace kelmoro::test
