/*
 * Keeps one process-wide record of what the host reported about its window and platform, and
 * answers the getters from it. Size and pixel ratio stay unset until a report and come from the
 * primary screen meanwhile, or from fixed defaults when there is none. Both setters of window data
 * end in setFacts, which compares, stores and then signals.
 */
#include "runtime/display.h"

#include <QGuiApplication>
#include <QScreen>
#include <optional>

namespace kelmoro {
namespace {
struct Facts {
    // Unset is distinct from any reported value, so the first report counts as a change even when
    // it matches the screen.
    std::optional<QSizeF> size;
    std::optional<double> dpr;
    bool android = false;
    QMarginsF safeArea;
    double keyboard = 0.0;
    double textScale = 1.0;
};
Facts& stored()
{
    static Facts f;
    return f;
}
} // namespace

QSizeF HostDisplay::windowSize()
{
    if (stored().size)
        return *stored().size;
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? QSizeF(s->geometry().size()) : QSizeF(375, 667);
}

double HostDisplay::devicePixelRatio()
{
    if (stored().dpr)
        return *stored().dpr;
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->devicePixelRatio() : 1.0;
}

bool HostDisplay::isAndroid()
{
    return stored().android;
}

void HostDisplay::setWindow(QSizeF logicalSize, double dpr)
{
    // Starting from the current facts keeps safe area, keyboard and text scale as they were.
    WindowFacts f = HostDisplay::facts();
    f.size = logicalSize;
    f.devicePixelRatio = dpr;
    setFacts(f);
}

QMarginsF HostDisplay::safeArea()
{
    return stored().safeArea;
}

double HostDisplay::keyboardHeight()
{
    return stored().keyboard;
}

double HostDisplay::textScale()
{
    return stored().textScale;
}

WindowFacts HostDisplay::facts()
{
    return WindowFacts{.size = windowSize(),
                       .devicePixelRatio = devicePixelRatio(),
                       .safeArea = safeArea(),
                       .keyboardHeight = keyboardHeight(),
                       .textScale = textScale()};
}

void HostDisplay::setFacts(const WindowFacts& f)
{
    Facts& now = stored();
    const double ratio = f.devicePixelRatio > 0 ? f.devicePixelRatio : 1.0;
    const double scale = f.textScale > 0 ? f.textScale : 1.0;
    const bool windowDiffers = now.size != f.size || now.dpr != ratio;
    const bool otherDiffers =
        now.safeArea != f.safeArea || now.keyboard != f.keyboardHeight || now.textScale != scale;
    // Stored field by field, which leaves `android` alone, and before the signals, so that
    // listeners asking the getters see the new values.
    now.size = f.size;
    now.dpr = ratio;
    now.safeArea = f.safeArea;
    now.keyboard = f.keyboardHeight;
    now.textScale = scale;
    if (windowDiffers)
        emit events()->windowChanged(f.size, ratio);
    if (windowDiffers || otherDiffers)
        emit events()->factsChanged();
}

void HostDisplay::setAndroid(bool android)
{
    stored().android = android;
}

void HostDisplay::reset()
{
    // No signal goes out; the next report then counts as a window change again.
    stored() = Facts{};
}

HostDisplayEvents* HostDisplay::events()
{
    static auto* events = new HostDisplayEvents; // lives as long as the process, like the facts
    return events;
}

} // namespace kelmoro
