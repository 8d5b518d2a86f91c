#pragma once
// Hooks for hosts that run the module under test or render it for demos: the
// module's clock for animation frames and one-shot timers. In normal use it
// follows the monotonic clock. Switched to manual, time moves only when the
// host advances it, so animations, timers and anything the host schedules on
// the same clock land on exact, repeatable times.
//
// Threading: the UI thread only, as for the rest of the embedding interface.

#include <kelmoro/kelmoro_export.h>

#include <QtGlobal>

#include <functional>

class QObject;

namespace kelmoro::testing {

class KELMORO_EXPORT ModuleClock {
public:
    // Milliseconds on the module's clock (its origin is arbitrary).
    static qint64 now();

    // Manual mode: time moves only through advance(). Switching keeps the
    // current reading, so nothing jumps.
    static void setManual(bool manual);
    static bool isManual();
    // Moves manual time forward by `ms`, producing an animation frame every
    // `frameMs`, firing each due timer at its own deadline and running what
    // that posts. Does nothing outside manual mode.
    static void advance(qint64 ms, int frameMs = 16);

    using TimerId = quint64;
    // Runs `fn` once, `ms` from now on this clock, unless cancelled or
    // `context` is destroyed first (a null context never is).
    static TimerId schedule(qint64 ms, QObject* context, std::function<void()> fn);
    static void cancel(TimerId id);
    static bool isPending(TimerId id);

    ModuleClock() = delete;
};

} // namespace kelmoro::testing
