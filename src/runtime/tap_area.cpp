#include "runtime/tap_area.h"

#include <QMouseEvent>

namespace kelmoro {

TapArea::TapArea(std::function<void()> onTap, QWidget* parent) : QWidget(parent), m_onTap(std::move(onTap)) {}

TapArea::TapArea(std::function<void()> onTap, const QString& accessibleName, QWidget* parent)
    : TapArea(std::move(onTap), parent)
{
    setAccessibleName(accessibleName);
}

void TapArea::mousePressEvent(QMouseEvent* e)
{
    m_pressed = e->button() == Qt::LeftButton;
}

void TapArea::mouseReleaseEvent(QMouseEvent* e)
{
    const bool tap = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    m_pressed = false;
    if (tap && m_onTap) {
        auto action = m_onTap; // the action may close the page and this area with it
        action();
    }
}

} // namespace kelmoro
