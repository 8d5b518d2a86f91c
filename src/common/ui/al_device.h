#pragma once

namespace kelmoro {

// The device window's width in physical pixels, read once and kept.
class ALDevice {
public:
    static double width();
    // Drops the kept reading so the next call reads again (tests only).
    static void resetForTest();
};

} // namespace kelmoro
