/*
 * Watches the whole application's paint events and calls back once, when a visible widget with the
 * given object name inside the page is being painted.
 */
#include "first_frame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace kelmoro::host {

FirstFrameWatch::FirstFrameWatch(QWidget* page, QString objectName, std::function<void()> onFrame,
                                 QObject* parent)
    : QObject(parent), m_page(page), m_name(std::move(objectName)), m_onFrame(std::move(onFrame))
{
    QCoreApplication::instance()->installEventFilter(this);
}

FirstFrameWatch::~FirstFrameWatch()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool FirstFrameWatch::eventFilter(QObject* watched, QEvent* event)
{
    if (m_seen || event->type() != QEvent::Paint || watched->objectName() != m_name || !m_page)
        return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !w->isVisible() || !m_page->isAncestorOf(w))
        return false;
    m_seen = true;
    // The filter sees the event before the widget does, so returning false lets the painting go
    // ahead. One match is enough: m_seen stays true and later events are no longer inspected.
    QCoreApplication::instance()->removeEventFilter(this);
    // The rest of the frame paints before the event loop gets back to this.
    QTimer::singleShot(0, this, [this] {
        if (m_onFrame)
            m_onFrame();
    });
    return false;
}

} // namespace kelmoro::host
