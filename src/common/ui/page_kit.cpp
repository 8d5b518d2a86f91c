#include "common/ui/page_kit.h"

#include "runtime/asset_image.h"
#include "runtime/circular_progress.h"
#include "runtime/display.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelmoro::ui {

namespace {

QFont fontFor(const TextStyle& style, const QFont& base)
{
    QFont f = base;
    f.setPixelSize(std::max(1, int(std::lround(style.size))));
    f.setWeight(style.weight);
    return f;
}

const QString kEllipsis = QStringLiteral("…");

} // namespace

TextView::TextView(const QString& text, const TextStyle& style, QWidget* parent)
    : QWidget(parent), m_text(text), m_style(style)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(m_style.wrap);
    setSizePolicy(policy);
    setAccessibleName(text);
}

void TextView::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void TextView::setStyle(const TextStyle& style)
{
    m_style = style;
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(m_style.wrap);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

QFont TextView::textFont() const
{
    return fontFor(m_style, font());
}

TextLines TextView::linesAt(int width) const
{
    // Without wrapping a line break still starts a line: a one-line view of
    // "a\nb" shows "a…", saying more follows.
    return m_lines.lines(m_text, textFont(), LineRules{width, m_style.maxLines, m_style.wrap});
}

QStringList TextView::shownLines() const
{
    return linesAt(width()).lines;
}

int TextView::heightForWidth(int width) const
{
    const QFontMetricsF fm(textFont());
    return int(std::ceil(linesAt(width).lines.size() * fm.lineSpacing()));
}

QSize TextView::sizeHint() const
{
    const QFontMetricsF fm(textFont());
    const TextLines natural = linesAt(0);
    const int w = int(std::ceil(natural.widest));
    if (m_style.wrap && w > 0)
        return QSize(w, heightForWidth(w));
    return QSize(w, int(std::ceil(natural.lines.size() * fm.lineSpacing())));
}

QSize TextView::minimumSizeHint() const
{
    const QFontMetricsF fm(textFont());
    if (m_style.wrap)
        return QSize(int(std::ceil(fm.horizontalAdvance(QStringLiteral("M")))), int(std::ceil(fm.lineSpacing())));
    // A line that does not fit elides, so the view may narrow down to the ellipsis.
    const QSize natural = sizeHint();
    return QSize(std::min(natural.width(), int(std::ceil(fm.horizontalAdvance(kEllipsis)))), natural.height());
}

void TextView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QFont f = textFont();
    p.setFont(f);
    p.setPen(m_style.colour);
    const QFontMetricsF fm(f);
    const QStringList lines = linesAt(width()).lines;
    const qreal lineHeight = fm.lineSpacing();
    const qreal total = lines.size() * lineHeight;
    qreal top = 0;
    if (m_style.alignment & Qt::AlignVCenter)
        top = (height() - total) / 2;
    else if (m_style.alignment & Qt::AlignBottom)
        top = height() - total;
    const Qt::Alignment horizontal = m_style.alignment & Qt::AlignHorizontal_Mask;
    // Only the lines in the area to paint: a long text in a scrolled list shows a few of its lines.
    const QRect area = event->rect();
    const auto lineAt = [&](qreal y) {
        return std::clamp<qsizetype>(qsizetype(std::floor((y - top) / lineHeight)), 0, lines.size());
    };
    const qsizetype first = lineAt(area.top());
    const qsizetype last = std::min<qsizetype>(lineAt(area.bottom() + 1) + 1, lines.size());
    for (qsizetype i = first; i < last; ++i)
        p.drawText(QRectF(0, top + i * lineHeight, width(), lineHeight), int(horizontal | Qt::AlignVCenter),
                   lines.at(i));
}

void TextView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(fontFor(style, label->font()));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, style.colour);
    label->setPalette(pal);
    label->setAlignment(style.alignment);
    label->setWordWrap(style.wrap);
    return label;
}

TapArea* tapTarget(QWidget* content, std::function<void()> onTap, const QString& accessibleName, const QMargins& padding)
{
    auto* area = new TapArea(std::move(onTap), accessibleName);
    auto* l = new QHBoxLayout(area);
    l->setContentsMargins(padding);
    l->setSpacing(0);
    l->addWidget(content, 0, Qt::AlignCenter);
    return area;
}

PageBar::PageBar(const BarStyle& style, QWidget* parent) : QWidget(parent), m_style(style)
{
    setObjectName(QStringLiteral("top_bar"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, m_style.background);
    setPalette(pal);
    setFixedHeight(m_style.height);
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(m_style.sideMargin, 0, m_style.sideMargin, 0);
    m_grid->setSpacing(0);
    // The title takes the middle column; place() keeps both side columns as
    // wide as the wider side, so the title stays centred and clear of them.
    m_grid->setColumnStretch(1, 1);
}

void PageBar::place(QWidget*& slot, QWidget* widget, int column, Qt::Alignment alignment)
{
    delete slot;
    slot = widget;
    m_grid->addWidget(widget, 0, column, alignment);
    const auto sideWidth = [](const QWidget* side) {
        return side ? std::max(side->sizeHint().width(), side->minimumWidth()) : 0;
    };
    const int side = std::max(sideWidth(m_leading), sideWidth(m_trailing));
    m_grid->setColumnMinimumWidth(0, side);
    m_grid->setColumnMinimumWidth(2, side);
}

TapArea* PageBar::setBack(std::function<void()> onTap, std::optional<QColor> tint)
{
    auto* image = new AssetImage(QStringLiteral("images/nav_back.png"));
    image->setObjectName(QStringLiteral("nav_back"));
    image->setFixedSize(image->naturalSize());
    image->setTint(tint);
    TapArea* area = tapTarget(image, std::move(onTap), QStringLiteral("返回"));
    area->setObjectName(QStringLiteral("nav_back_button"));
    area->setFixedSize(m_style.leadingSlot, m_style.height);
    place(m_leading, area, 0, Qt::AlignLeft | Qt::AlignVCenter);
    return area;
}

TapArea* PageBar::setLeading(QWidget* content, std::function<void()> onTap, const QString& accessibleName,
                             const QMargins& padding)
{
    TapArea* area = tapTarget(content, std::move(onTap), accessibleName, padding);
    area->setMinimumHeight(m_style.height);
    place(m_leading, area, 0, Qt::AlignLeft | Qt::AlignVCenter);
    return area;
}

TextView* PageBar::setTitle(const QString& text, const TextStyle& style)
{
    TextStyle s = style;
    s.alignment = Qt::AlignCenter;
    s.wrap = false;
    auto* title = new TextView(text, s);
    title->setObjectName(QStringLiteral("title"));
    place(m_title, title, 1, Qt::AlignCenter);
    return title;
}

void PageBar::setTitleWidget(QWidget* title)
{
    place(m_title, title, 1, Qt::AlignCenter);
}

TapArea* PageBar::setTrailing(QWidget* content, std::function<void()> onTap, const QString& accessibleName,
                              const QMargins& padding)
{
    TapArea* area = tapTarget(content, std::move(onTap), accessibleName, padding);
    area->setMinimumHeight(m_style.height);
    place(m_trailing, area, 2, Qt::AlignRight | Qt::AlignVCenter);
    return area;
}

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
    TextStyle s = style;
    s.alignment = Qt::AlignCenter;
    // A text view, not a label: the message may be a server's, of any length,
    // and is laid out once, in time that grows with its length.
    auto* text = new TextView(message, s);
    text->setObjectName(QStringLiteral("error_text"));
    l->addWidget(text, 0, Qt::AlignVCenter);
    return holder;
}

BodySwitch::BodySwitch(qreal spinnerStroke, QWidget* parent) : QWidget(parent), m_stroke(spinnerStroke)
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

namespace {

// Watches a view's size and the host's window metrics and coalesces their
// changes into one relayout on the next turn of the event loop.
class RelayoutWatch : public QObject {
public:
    RelayoutWatch(QWidget* view, std::function<void()> relayout) : QObject(view), m_relayout(std::move(relayout))
    {
        view->installEventFilter(this);
        connect(HostDisplay::events(), &HostDisplayEvents::windowChanged, this, [this] { request(); });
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
