/*
 * Applies font size, hinting, background and text colour to widgets through their font and
 * palette. keepTextSize registers with onTextScaleChange, which filters the host signal that
 * onWindowFacts connects to. The owner is the connection's context object, so its destruction ends
 * the updates and the captured widget pointer is not used afterwards.
 */
#include "runtime/widget_look.h"

#include "runtime/display.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kelmoro {

qreal systemTextSize(qreal designSize)
{
    return designSize * HostDisplay::textScale();
}

void onWindowFacts(QObject* owner, std::function<void()> apply)
{
    QObject::connect(HostDisplay::events(), &HostDisplayEvents::factsChanged, owner,
                     [apply = std::move(apply)] { apply(); });
}

void onTextScaleChange(QObject* owner, std::function<void()> apply)
{
    // The last scale lives in the closure, hence mutable. It starts at the scale of registration,
    // so `apply` first runs on a real change.
    onWindowFacts(owner, [apply = std::move(apply), last = HostDisplay::textScale()]() mutable {
        if (HostDisplay::textScale() == last)
            return; // a keyboard or an inset moved: the text stays as it is
        last = HostDisplay::textScale();
        apply();
    });
}

void keepTextSize(QWidget* widget, qreal designSize, std::function<void()> resized)
{
    const auto apply = [widget, designSize] {
        QFont f = widget->font();
        // setPixelSize needs a size above zero, hence the floor of 1. A design size of 14 at scale
        // 1.3 is 18.2, set as 18.
        f.setPixelSize(std::max(1, int(std::lround(systemTextSize(designSize)))));
        widget->setFont(unhinted(f));
    };
    apply();
    onTextScaleChange(widget, [apply, resized = std::move(resized)] {
        apply();
        if (resized)
            resized();
    });
}

QFont unhinted(QFont font)
{
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void fillBackground(QWidget* widget, const QColor& colour)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, colour);
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    pal.setColor(QPalette::ButtonText, colour);
    widget->setPalette(pal);
}

} // namespace kelmoro
