/*
 * Answers the window width in physical pixels from a value computed on first use; later window
 * changes leave it as it was.
 */
#include "common/ui/al_device.h"

#include "runtime/display.h"

#include <optional>

namespace kelmoro {
namespace {
std::optional<double>& kept()
{
    static std::optional<double> w;
    return w;
}
} // namespace

double ALDevice::width()
{
    if (!kept())
        kept() = HostDisplay::windowSize().width() * HostDisplay::devicePixelRatio();
    return *kept();
}

void ALDevice::resetForTest()
{
    kept().reset();
}

} // namespace kelmoro
