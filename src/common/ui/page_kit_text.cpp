/*
 * Turns a text and its style into sized, aligned and painted lines, and gives plain labels the
 * same look. A text view stores no ready font: fontFor() builds one from the style and the
 * widget's font when it is needed. The preferred size, the reported rectangle and painting all
 * count lines from linesAt() and use the same line spacing, so they agree. A new text scale
 * therefore needs only new geometry and a repaint.
 */
#include "common/ui/page_kit.h"

#include "common/ui/phone_facts.h"
#include "runtime/accessibility.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kelmoro::ui {

QFont fontFor(const TextStyle& style, const QFont& base)
{
    QFont f = base;
    // Pixel sizes are whole and must be above zero: 15.6 becomes 16, and 0.3 would round to 0 but
    // becomes 1.
    f.setPixelSize(std::max(
        1, int(std::lround(style.followsTextScale ? systemTextSize(style.size) : style.size))));
    f.setWeight(style.weight);
    if (style.letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    return unhinted(f);
}

void applyTextStyle(QWidget* widget, const TextStyle& style, std::function<void()> resized)
{
    widget->setFont(fontFor(style, widget->font()));
    setTextColour(widget, style.colour);
    if (!style.followsTextScale)
        return;
    onTextScaleChange(widget, [widget, style, resized = std::move(resized)] {
        // Built on the widget's current font, so its family stays; the new font is in place before
        // `resized` measures with it.
        widget->setFont(fontFor(style, widget->font()));
        if (resized)
            resized();
    });
}

namespace {

const QString kEllipsis = QStringLiteral("…");

} // namespace

TextView::TextView(const QString& text, const TextStyle& style, QWidget* parent)
    : QWidget(parent), m_text(text), m_style(style)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(m_style.wrap);
    setSizePolicy(policy);
    // Words to a screen reader, not a nameless filler; marked before anything asks about it.
    accessibility::mark(this, accessibility::Role::text);
    setAccessibleName(text);
    onTextScaleChange(this, [this] {
        updateGeometry();
        update();
    });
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
    // The new style may switch wrapping, and the policy has to agree with hasHeightForWidth().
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

QRectF TextView::textRect() const
{
    const TextLines shown = linesAt(width());
    const qreal total = shown.lines.size() * QFontMetricsF(textFont()).lineSpacing();
    const Qt::Alignment horizontal = m_style.alignment & Qt::AlignHorizontal_Mask;
    // In a view 200 wide with a widest line of 120, centring gives 40 and right alignment 80.
    qreal left = 0;
    if (horizontal & Qt::AlignHCenter)
        left = (width() - shown.widest) / 2;
    else if (horizontal & Qt::AlignRight)
        left = width() - shown.widest;
    return QRectF(left, linesTop(total), shown.widest, total);
}

bool TextView::isElided() const
{
    return linesAt(width()).cut;
}

qreal TextView::linesTop(qreal total) const
{
    if (m_style.alignment & Qt::AlignVCenter)
        return (height() - total) / 2;
    if (m_style.alignment & Qt::AlignBottom)
        return height() - total;
    return 0;
}

int TextView::heightForWidth(int width) const
{
    const QFontMetricsF fm(textFont());
    // Rounded up so the last line keeps its full height: three lines of 18.4 make 55.2, so 56.
    return int(std::ceil(linesAt(width).lines.size() * fm.lineSpacing()));
}

QSize TextView::sizeHint() const
{
    const QFontMetricsF fm(textFont());
    const TextLines natural = linesAt(0);
    const int w = int(std::ceil(natural.widest));
    // The height is taken at the rounded-up width, so the hint matches what heightForWidth()
    // answers for it.
    if (m_style.wrap && w > 0)
        return QSize(w, heightForWidth(w));
    return QSize(w, int(std::ceil(natural.lines.size() * fm.lineSpacing())));
}

QSize TextView::minimumSizeHint() const
{
    const QFontMetricsF fm(textFont());
    if (m_style.wrap)
        return QSize(int(std::ceil(fm.horizontalAdvance(QStringLiteral("M")))),
                     int(std::ceil(fm.lineSpacing())));
    // A line that does not fit elides, so the view may narrow down to the ellipsis.
    const QSize natural = sizeHint();
    return QSize(std::min(natural.width(), int(std::ceil(fm.horizontalAdvance(kEllipsis)))),
                 natural.height());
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
    const qreal top = linesTop(lines.size() * lineHeight);
    const Qt::Alignment horizontal = m_style.alignment & Qt::AlignHorizontal_Mask;
    // Only the lines in the area to paint: a long text in a scrolled list shows a few of its lines.
    const QRect area = event->rect();
    const auto lineAt = [&](qreal y) {
        // The clamp keeps an area above or below the text from giving an index outside the list.
        return std::clamp<qsizetype>(qsizetype(std::floor((y - top) / lineHeight)), 0,
                                     lines.size());
    };
    const qsizetype first = lineAt(area.top());
    const qsizetype last = std::min<qsizetype>(lineAt(area.bottom() + 1) + 1, lines.size());
    for (qsizetype i = first; i < last; ++i)
        p.drawText(QRectF(0, top + i * lineHeight, width(), lineHeight),
                   int(horizontal | Qt::AlignVCenter), lines.at(i));
}

void TextView::changeEvent(QEvent* event)
{
    // textFont() builds on the widget's font, so a new family can change the measured size.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

QLabel* label(const QString& text, const TextStyle& style, QWidget* parent)
{
    return label(new QLabel(parent), text, style);
}

QLabel* label(QLabel* view, const QString& text, const TextStyle& style)
{
    // The format goes first, so the text is not taken for markup.
    view->setTextFormat(Qt::PlainText);
    view->setText(text);
    applyTextStyle(view, style);
    view->setAlignment(style.alignment);
    view->setWordWrap(style.wrap);
    return view;
}

} // namespace kelmoro::ui
