/*
 * Passes mouse events to a press tracker and runs the action when a press it still accepts is
 * released inside the area.
 */
#include "runtime/tap_area.h"

#include <QMouseEvent>

namespace kelmoro {

TapArea::TapArea(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_onTap(std::move(onTap)),
      m_press([this](bool pressed) { pressedChanged(pressed); })
{
}

TapArea::TapArea(std::function<void()> onTap, const QString& accessibleName, QWidget* parent)
    : TapArea(std::move(onTap), parent)
{
    setAccessibleName(accessibleName);
}

void TapArea::pressedChanged(bool) {}

void TapArea::mousePressEvent(QMouseEvent* e)
{
    m_press.press(e);
}

void TapArea::mouseMoveEvent(QMouseEvent* e)
{
    m_press.move(e);
}

void TapArea::mouseReleaseEvent(QMouseEvent* e)
{
    // The tracker is asked first, so it hears of a release outside the area too.
    if (m_press.release(e) && rect().contains(e->position().toPoint()))
        tap();
}

void TapArea::tap()
{
    if (!m_onTap || !isVisible() || !isEnabled())
        return;
    auto action = m_onTap; // the action may close the page and this area with it
    action();
}

void TapArea::hideEvent(QHideEvent* e)
{
    // Ends a press held while hiding, so its later release does not tap.
    m_press.cancel();
    QWidget::hideEvent(e);
}

} // namespace kelmoro
