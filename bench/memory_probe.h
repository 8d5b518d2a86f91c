#pragma once

// Memory figures for the benchmarks: the peak resident growth while some
// work runs (the kernel's high-water mark, reset first) and the heap still
// held when it returns (what its result keeps).
#include <malloc.h>

#include <fstream>
#include <functional>
#include <string>

namespace kelmoro::bench {

inline long statusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

struct Memory {
    double peakMb = -1; // -1: /proc/self/clear_refs could not be written
    double heldMb = 0;
};

// `fn` runs the work and returns what releases its result.
inline Memory measure(const std::function<std::function<void()>()>& fn)
{
    malloc_trim(0);
    const long rss = statusKb("VmRSS");
    const auto heapBefore = mallinfo2().uordblks + mallinfo2().hblkhd;
    bool reset = false;
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        reset = bool(clear);
    }
    std::function<void()> release = fn();
    Memory m;
    if (reset)
        m.peakMb = double(statusKb("VmHWM") - rss) / 1024.0;
    m.heldMb = double(mallinfo2().uordblks + mallinfo2().hblkhd - heapBefore) / (1024.0 * 1024.0);
    release();
    return m;
}

} // namespace kelmoro::bench
