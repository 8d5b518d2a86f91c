#include "common/ui/message_scroll.h"

#include "runtime/kinetic_scroll.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include <utility>

namespace kelmoro::ui {

namespace {

// Takes its column in once it has its real size: a scroll area lays its
// widget out at once at the width it has, and a server's long message is
// worth laying out only at the page's width.
class MessageScroll : public QScrollArea {
public:
    explicit MessageScroll(QWidget* column) : m_column(column)
    {
        m_column->setParent(this);
        m_column->hide();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QScrollArea::resizeEvent(e);
        if (m_column)
            setWidget(std::exchange(m_column, nullptr));
    }

private:
    QWidget* m_column;
};

} // namespace

QScrollArea* scrollingMessage(QWidget* message)
{
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* l = new QVBoxLayout(column);
    l->setContentsMargins(kMessageMargin, kMessageMargin, kMessageMargin, kMessageMargin);
    l->setSpacing(0);
    l->addStretch(1);
    l->addWidget(message);
    l->addStretch(1);
    auto* scroll = new MessageScroll(column);
    scroll->setObjectName(QStringLiteral("message_scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The column takes the view's width and, through the message's height
    // for that width, its own height: taller than the view, it scrolls.
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    setUpKineticScrolling(scroll);
    return scroll;
}

} // namespace kelmoro::ui
