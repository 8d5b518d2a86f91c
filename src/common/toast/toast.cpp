#include "common/toast/toast.h"

#include "common/toast/toast_style.h"
#include "common/ui/phone_facts.h"
#include "runtime/accessibility.h"
#include "runtime/display.h"
#include "runtime/guard.h"
#include "runtime/page_container.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kelmoro {

using ui::LineRules;
using ui::TextLines;

void Toast::show(QWidget* context, const QString& message)
{
    Overlay* overlay = Overlay::of(context);
    if (!overlay)
        return; // no page to show it on: the message is dropped
    // Owned by the overlay, or by what the entry moves to when the page leaves, until it removes
    // itself.
    auto* view = new ToastView(overlay, message);
    view->_show();
}

QWidget* Toast::buildToastLayout(const QString& message)
{
    return new ToastBox(message);
}

ToastBox::ToastBox(const QString& message, QWidget* parent) : QLabel(message, parent)
{
    setObjectName(QStringLiteral("toast"));
    // Messages come from servers and error texts: shown as they are, never as markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    QFont f = font();
    f.setPixelSize(qRound(ui::systemTextSize(ToastStyle::textSize)));
    setFont(f);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    accessibility::mark(this, accessibility::Role::alert);
}

TextLines ToastBox::lines() const
{
    const int width =
        m_textWidth > 0 ? m_textWidth : std::max(1, this->width() - 2 * ToastStyle::padding);
    const int maxLines = m_maxLines > 0 ? m_maxLines : ToastStyle::maxLines;
    return m_lines.lines(text(), font(), LineRules{width, maxLines, true});
}

QStringList ToastBox::shownLines() const
{
    return lines().lines;
}

QRect ToastBox::restingGeometry(QSize page) const
{
    const int side = qRound(page.width() * ToastStyle::sideMargin);
    const int maxBox = std::max(0, page.width() - 2 * side);
    // The message wraps at the widest the box may be; the box then shrinks to its widest line.
    m_textWidth = std::max(1, maxBox - 2 * ToastStyle::padding);
    const int lineHeight = std::max(1, QFontMetrics(font()).lineSpacing());
    const int bottom = page.height() - qRound(page.height() * ToastStyle::bottomMargin);
    // On a short page (a phone on its side, a large text size) the message keeps to the lines
    // that fit between the status bar and the bottom margin; the last one ends in "…".
    const int top = side + qRound(HostDisplay::safeArea().top());
    m_maxLines =
        std::clamp((bottom - top - 2 * ToastStyle::padding) / lineHeight, 1, ToastStyle::maxLines);
    const TextLines shown = lines();
    const int w = std::min(maxBox, int(std::ceil(shown.widest)) + 2 * ToastStyle::padding);
    const int h = int(shown.lines.size()) * lineHeight + 2 * ToastStyle::padding;
    const int x = side + qRound((maxBox - w) / 2.0);
    return QRect(x, bottom - h, w, h);
}

void ToastBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), ToastStyle::radius, ToastStyle::radius);
    p.fillPath(path, ToastStyle::background());
    p.setPen(ToastStyle::text());
    p.setFont(font());
    const QRect inner = rect().adjusted(ToastStyle::padding, ToastStyle::padding,
                                        -ToastStyle::padding, -ToastStyle::padding);
    const QStringList shown = shownLines();
    const int lineHeight =
        QFontMetrics(font()).lineSpacing(); // whole pixels, as the box's height counts them
    qreal y = textRect().top();
    for (const QString& line : shown) {
        p.drawText(QRectF(inner.left(), y, inner.width(), lineHeight),
                   Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

QRectF ToastBox::textRect() const
{
    const QRect inner = rect().adjusted(ToastStyle::padding, ToastStyle::padding,
                                        -ToastStyle::padding, -ToastStyle::padding);
    const ui::TextLines shown = lines();
    const qreal total = qreal(shown.lines.size()) * QFontMetrics(font()).lineSpacing();
    return QRectF(inner.left() + (inner.width() - shown.widest) / 2,
                  inner.top() + (inner.height() - total) / 2.0, shown.widest, total);
}

ToastWidget::ToastWidget(std::function<double()> opacityAnim1, std::function<double()> opacityAnim2,
                         std::function<double()> offsetAnim, QWidget* child, QWidget* parent)
    : QWidget(parent), m_opacityAnim1(std::move(opacityAnim1)),
      m_opacityAnim2(std::move(opacityAnim2)), m_offsetAnim(std::move(offsetAnim)), m_child(child)
{
    setObjectName(QStringLiteral("toast_entry"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    m_child->setParent(this);
    m_effect = new QGraphicsOpacityEffect(m_child);
    m_child->setGraphicsEffect(m_effect);
    refresh();
    // A keyboard coming up or a rotation moves the box with the room left above them.
    ui::onWindowFacts(this, [this] { refresh(); });
}

double ToastWidget::opacity() const
{
    return m_opacityAnim1() * m_opacityAnim2();
}

double ToastWidget::offset() const
{
    return m_offsetAnim();
}

void ToastWidget::refresh()
{
    m_effect->setOpacity(opacity());
    QRect r = m_child->geometry();
    if (auto* box = qobject_cast<ToastBox*>(m_child)) {
        // The page the toast may use ends where the keyboard or the home indicator begins.
        r = box->restingGeometry(QSize(width(), height() - ui::coveredAtBottom(this, true)));
    }
    m_child->setGeometry(r.translated(0, qRound(offset())));
}

void ToastWidget::resizeEvent(QResizeEvent*)
{
    refresh();
}

ToastView::ToastView(Overlay* overlay, const QString& message)
    : QObject(overlay), m_overlay(overlay),
      m_fadeIn(new AnimationController(0, 1, ToastStyle::fadeInMs, this)),
      m_rise(new AnimationController(0, 1, ToastStyle::riseMs, this)),
      m_fadeOut(new AnimationController(0, 1, ToastStyle::fadeOutMs, this))
{
    auto fadeIn = [c = m_fadeIn] { return c->value(); };
    auto fadeOut = [c = m_fadeOut] { return 1.0 - c->value(); };
    auto offset = [c = m_rise] {
        return ToastStyle::riseFrom * (1.0 - _BounceOutCurve::transform(c->value()));
    };
    m_entry = new ToastWidget(fadeIn, fadeOut, offset, Toast::buildToastLayout(message));
    for (AnimationController* c : {m_fadeIn, m_rise, m_fadeOut}) {
        c->addListener(guard(m_entry.data(), [entry = m_entry.data()] { entry->refresh(); }));
    }
    m_entry->installEventFilter(this);
}

bool ToastView::eventFilter(QObject* watched, QEvent* event)
{
    // Only the entry is watched; it is compared as a plain object, as it may be on its way out.
    if (event->type() == QEvent::ParentChange) {
        if (QWidget* parent = static_cast<QWidget*>(watched)->parentWidget())
            setParent(parent);
    }
    return QObject::eventFilter(watched, event);
}

ToastView::~ToastView()
{
    m_holdTimer.cancel();
    m_removeTimer.cancel();
    delete m_entry.data();
}

Single<bool> ToastView::_show()
{
    if (m_overlay && m_entry) {
        m_overlay->insert(m_entry, Overlay::Lasting::beyondPage);
        // A screen reader says the message at once, whatever the user is on.
        QAccessibleEvent alert(m_entry->child(), QAccessible::Alert);
        accessibility::notify(&alert);
    }
    m_fadeIn->forward();
    m_rise->forward();
    m_holdTimer.start(ToastStyle::holdMs, this, [this] { dismiss(); });
    return m_shown.single();
}

void ToastView::dismiss()
{
    if (m_dismissed)
        return;
    m_dismissed = true;
    m_holdTimer.cancel();
    m_fadeOut->forward();
    m_shown.resolve(true);
    m_removeTimer.start(ToastStyle::fadeOutMs, this, [this] {
        if (m_entry) { // off the page, or the window it moved to when its page left
            m_entry->hide();
            m_entry->setParent(nullptr);
        }
        deleteLater();
    });
}

} // namespace kelmoro
