#include "common/ui/page_kit.h"

#include "common/ui/message_scroll.h"

#include "runtime/circular_progress.h"

#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace kelmoro::ui {

QWidget* loadingView(qreal strokeWidth)
{
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("loading_item"));
    auto* l = new QVBoxLayout(holder);
    l->addWidget(new CircularProgress(strokeWidth), 0, Qt::AlignCenter);
    return holder;
}

QWidget* errorView(const QString& message, const TextStyle& style)
{
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("error_item"));
    auto* l = new QVBoxLayout(holder);
    l->setContentsMargins(0, 0, 0, 0);
    TextStyle s = style;
    s.alignment = Qt::AlignCenter;
    // A text view, not a label: the message may be a server's, of any length,
    // and is laid out once, in time that grows with its length.
    auto* text = new TextView(message, s);
    text->setObjectName(QStringLiteral("error_text"));
    l->addWidget(scrollingMessage(text));
    return holder;
}

BodySwitch::BodySwitch(qreal spinnerStroke, QWidget* parent)
    : QWidget(parent), m_stroke(spinnerStroke)
{
    setObjectName(QStringLiteral("body"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    showLoading();
}

void BodySwitch::replace(QWidget* next, Shown shown)
{
    // Switches come from streams, never from inside the old view's own event
    // handlers, so the old view can go at once.
    delete m_current;
    m_current = next;
    m_shown = shown;
    m_stack->addWidget(next);
    m_stack->setCurrentWidget(next);
    next->show(); // at once, not on the layout's next pass: no frame without a body
}

void BodySwitch::showLoading()
{
    replace(loadingView(m_stroke), Shown::loading);
}

void BodySwitch::showError(const QString& message, const TextStyle& style)
{
    replace(errorView(message, style), Shown::error);
}

void BodySwitch::showContent(QWidget* content)
{
    replace(content, Shown::content);
}

} // namespace kelmoro::ui
