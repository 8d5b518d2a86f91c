#pragma once

#include <QDateTime>

namespace kelmoro {

// The module's reading of the local clock, with a fixed time for tests.
class LocalTime {
public:
    // The current local date and time, or the test's fixed time.
    static QDateTime now();
    // The seconds field (0 to 59) of the current local time.
    static int currentSecond();

    // Fixes the clock at `time` until cleared; an invalid QDateTime clears it.
    static void setOverrideForTest(const QDateTime& time);
    static void clearOverrideForTest() { setOverrideForTest(QDateTime()); }
};

} // namespace kelmoro
