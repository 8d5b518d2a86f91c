/*
 * Follows a left-button press until release, cancel or too long a move ends it, and reports each
 * change of the pressed state.
 */
#include "runtime/press_tracker.h"

#include <QMouseEvent>

namespace kelmoro {

PressTracker::PressTracker(std::function<void(bool)> onPressedChanged)
    : m_onPressedChanged(std::move(onPressedChanged))
{
}

bool PressTracker::withinSlop(QPointF globalPos) const
{
    const QPointF d = globalPos - m_origin;
    // Squared lengths spare a root: a move of (5, 6) gives 61 against 64 and is still a tap, (6,
    // 6) gives 72 and is not.
    return QPointF::dotProduct(d, d) <= touchSlop * touchSlop;
}

void PressTracker::setPressed(bool pressed)
{
    if (m_pressed == pressed)
        return;
    // Stored first, so a callback that asks isPressed() sees the new state.
    m_pressed = pressed;
    if (m_onPressedChanged)
        m_onPressedChanged(pressed);
}

void PressTracker::press(const QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    m_origin = e->globalPosition();
    setPressed(true);
}

void PressTracker::move(const QMouseEvent* e)
{
    if (m_pressed && !withinSlop(e->globalPosition()))
        setPressed(false);
}

bool PressTracker::release(const QMouseEvent* e)
{
    if (!m_pressed || e->button() != Qt::LeftButton)
        return false;
    const bool tap = withinSlop(e->globalPosition());
    setPressed(false);
    return tap;
}

void PressTracker::cancel()
{
    setPressed(false);
}

} // namespace kelmoro
