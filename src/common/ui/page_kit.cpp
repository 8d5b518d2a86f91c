#include "common/ui/page_kit.h"

#include "runtime/display.h"

#include <QEvent>

namespace kelmoro::ui {

namespace {

// Watches a view's size and the host's window metrics and coalesces their
// changes into one relayout on the next turn of the event loop.
class RelayoutWatch : public QObject {
public:
    RelayoutWatch(QWidget* view, std::function<void()> relayout)
        : QObject(view), m_relayout(std::move(relayout))
    {
        view->installEventFilter(this);
        // Any of the facts: the system's text size changes scaled lengths too.
        connect(HostDisplay::events(), &HostDisplayEvents::factsChanged, this,
                [this] { request(); });
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            request();
        return false;
    }

private:
    void request()
    {
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
            m_pending = false;
            m_relayout();
            },
            Qt::QueuedConnection);
    }

    std::function<void()> m_relayout;
    bool m_pending = false;
};

} // namespace

void relayoutOnWindowChange(QWidget* view, std::function<void()> relayout)
{
    new RelayoutWatch(view, std::move(relayout));
}

} // namespace kelmoro::ui
