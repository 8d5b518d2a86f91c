// The module's frame clock as hosts reach it through the public testing hooks.
#include <kelmoro/kelmoro_testing.h>

#include "runtime/frame_clock.h"

namespace kelmoro::testing {

qint64 ModuleClock::now()
{
    return FrameClock::instance().now();
}

void ModuleClock::setManual(bool manual)
{
    FrameClock::instance().setManual(manual);
}

bool ModuleClock::isManual()
{
    return FrameClock::instance().isManual();
}

void ModuleClock::advance(qint64 ms, int frameMs)
{
    // Real time cannot be pushed; a host that asks outside manual mode gets nothing.
    if (!FrameClock::instance().isManual() || ms < 0)
        return;
    FrameClock::instance().advance(ms, frameMs);
}

ModuleClock::TimerId ModuleClock::schedule(qint64 ms, QObject* context, std::function<void()> fn)
{
    return FrameClock::instance().schedule(ms, context, std::move(fn));
}

void ModuleClock::cancel(TimerId id)
{
    FrameClock::instance().cancel(id);
}

bool ModuleClock::isPending(TimerId id)
{
    return FrameClock::instance().isPending(id);
}

} // namespace kelmoro::testing
