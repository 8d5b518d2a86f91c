#include "runtime/display.h"

#include <QGuiApplication>
#include <QScreen>
#include <optional>

namespace kelmoro {
namespace {
struct Facts {
    std::optional<QSizeF> size;
    std::optional<double> dpr;
    bool android = false;
};
Facts& facts()
{
    static Facts f;
    return f;
}
} // namespace

QSizeF HostDisplay::windowSize()
{
    if (facts().size)
        return *facts().size;
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? QSizeF(s->geometry().size()) : QSizeF(375, 667);
}

double HostDisplay::devicePixelRatio()
{
    if (facts().dpr)
        return *facts().dpr;
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->devicePixelRatio() : 1.0;
}

bool HostDisplay::isAndroid()
{
    return facts().android;
}

void HostDisplay::setWindow(QSizeF logicalSize, double dpr)
{
    const double ratio = dpr > 0 ? dpr : 1.0;
    const bool changed = facts().size != logicalSize || facts().dpr != ratio;
    facts().size = logicalSize;
    facts().dpr = ratio;
    if (changed)
        emit events()->windowChanged(logicalSize, ratio);
}

void HostDisplay::setAndroid(bool android)
{
    facts().android = android;
}

void HostDisplay::reset()
{
    facts() = Facts{};
}

HostDisplayEvents* HostDisplay::events()
{
    static auto* events = new HostDisplayEvents; // lives as long as the process, like the facts
    return events;
}

} // namespace kelmoro
