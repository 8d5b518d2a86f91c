#pragma once

#include "common/ui/text_lines.h"
#include "runtime/tap_area.h"
#include "runtime/widget_look.h"

#include <QColor>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QStackedLayout;

// The pieces every page is built from: the top bar with its back control,
// title and actions; the loading, error and content switch of a page body;
// and text views with a size, colour, weight and line limit. Text shown
// through these is always plain text, never markup.
namespace kelmoro::ui {

// How a piece of text looks.
struct TextStyle {
    qreal size = 16; // logical pixels
    QColor colour = QColor(0xFF888888u);
    QFont::Weight weight = QFont::Normal;
    int maxLines = 0; // 0: no limit; otherwise cut with an ellipsis
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool wrap = true;        // false: one line per paragraph, elided when wider than the view
    qreal letterSpacing = 0; // logical pixels added after every character
    // false: `size` is already what shows (the report sizes its text against
    // the system text size by its own rule), so the system setting leaves it alone.
    bool followsTextScale = true;
};

// A label for text that comes from a server or the host: plain text; line
// breaks start lines; it wraps, and a text that does not fit (past the line
// limit, or wider than the view without wrapping) ends in an ellipsis. Its
// `text` property is the whole text, also when it shows cut. The lines are
// laid out once per text, style and width, and only as far as they show. A
// screen reader reads it as text, the whole of it.
class TextView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    // For layout checks (the host's UI dump): where the shown lines lie in the view, and whether
    // they leave some of the text out, so a text cut by its box tells apart from an elided one.
    Q_PROPERTY(QRectF textRect READ textRect)
    Q_PROPERTY(bool elided READ isElided)
public:
    explicit TextView(const QString& text = QString(), const TextStyle& style = {},
                      QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    const TextStyle& style() const { return m_style; }
    void setStyle(const TextStyle& style);
    // The lines as they show at the current width, the last one cut when over the limit.
    QStringList shownLines() const;
    // The rectangle the shown lines take at the current size, placed as they are painted; it
    // lies outside the view where the view is too small for them.
    QRectF textRect() const;
    // True when the shown lines leave some of the text out (the last one ends in "…").
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_style.wrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TextLines linesAt(int width) const;
    QFont textFont() const;
    // Where the first of lines `total` high starts, by the vertical alignment.
    qreal linesTop(qreal total) const;

    QString m_text;
    TextStyle m_style;
    mutable LineCache m_lines;
};

// A plain-text label in a style, for short texts whose box the page sizes
// itself (figures, captions, actions); it has no line limit of its own.
QLabel* label(const QString& text, const TextStyle& style, QWidget* parent = nullptr);
// The same for a label of a kind of its own, which it returns.
QLabel* label(QLabel* view, const QString& text, const TextStyle& style);

// The font of a text style at the system's text size (unless the style opts
// out), on `base`'s family.
QFont fontFor(const TextStyle& style, const QFont& base);

// Gives a widget that shows words of its own (an input, a painted button) a
// text style's font and colour; the font follows the system's text size, and
// `resized` runs after it changed, for what the widget sizes by its font.
void applyTextStyle(QWidget* widget, const TextStyle& style, std::function<void()> resized = {});

using kelmoro::fillBackground;

// The look of a top bar.
struct BarStyle {
    int height = 56;
    QColor background = Qt::white;
    int leadingSlot = 56; // square tap target of the back control
    int sideMargin = 0;   // space before the leading and after the trailing piece
};

// A page's top bar: a leading control, a centred title that stays centred
// whatever the sides hold, and a trailing action. It stands below the top
// inset (status bar, notch) and paints that inset in its background. A title wider than the
// room between the sides narrows to it (a text title then ends in "…").
class PageBar : public QWidget {
    Q_OBJECT
public:
    explicit PageBar(const BarStyle& style = {}, QWidget* parent = nullptr);

    // The back control: "images/nav_back.png" (tinted when asked) centred in
    // a square slot, objectName "nav_back_button", accessible name "返回" (the
    // picture itself is not for a screen reader).
    TapArea* setBack(std::function<void()> onTap, std::optional<QColor> tint = std::nullopt);
    // Any leading piece (e.g. a text action) as a tap target; `padding` is
    // room around the content that still takes the finger.
    TapArea* setLeading(QWidget* content, std::function<void()> onTap,
                        const QString& accessibleName, const QMargins& padding = {});
    // A plain-text title in a style, a header to a screen reader; replaces any title widget.
    TextView* setTitle(const QString& text, const TextStyle& style);
    // A title made of other widgets (e.g. a text and an arrow); the bar owns it.
    void setTitleWidget(QWidget* title);
    // The trailing action as a tap target; `padding` as for setLeading().
    TapArea* setTrailing(QWidget* content, std::function<void()> onTap,
                         const QString& accessibleName, const QMargins& padding = {});

    QWidget* titleWidget() const { return m_title; }
    const BarStyle& barStyle() const { return m_style; }

private:
    void place(QWidget*& slot, QWidget* widget, int column, Qt::Alignment alignment);
    void placeBelowTopInset();

    BarStyle m_style;
    QGridLayout* m_grid;
    QWidget* m_leading = nullptr;
    QWidget* m_title = nullptr;
    QWidget* m_trailing = nullptr;
};

// A tap target around `content` with an accessible name. The content fills
// the target less the padding, laid out as it would be without the target. A
// text in it that says the target's name is left to the target, so a screen
// reader says it once.
TapArea* tapTarget(QWidget* content, std::function<void()> onTap, const QString& accessibleName,
                   const QMargins& padding = {});

// Leaves out of the screen reader's tree the texts in `within` (itself
// included) that say `label`, which something around them says already.
void hideRepeatedText(QWidget* within, const QString& label);

// The loading view: a spinner with the given stroke, centred (objectName "loading_item").
QWidget* loadingView(qreal strokeWidth = 4);
// The error view: the message as plain text, centred and wrapping (objectName
// "error_item", the text "error_text").
QWidget* errorView(const QString& message, const TextStyle& style = {});

// A page body that shows one of loading, content or error; switching drops
// the view it showed before. Starts in loading.
class BodySwitch : public QWidget {
    Q_OBJECT
public:
    enum class Shown { loading, content, error };

    explicit BodySwitch(qreal spinnerStroke = 4, QWidget* parent = nullptr);

    void showLoading();
    void showError(const QString& message, const TextStyle& style = {});
    // Takes the content view; it replaces whatever showed.
    void showContent(QWidget* content);

    Shown shown() const { return m_shown; }
    QWidget* current() const { return m_current; }

private:
    void replace(QWidget* next, Shown shown);

    qreal m_stroke;
    QStackedLayout* m_stack;
    QWidget* m_current = nullptr;
    Shown m_shown = Shown::loading;
};

// Runs `relayout` when the host reports new window facts (a rotation, a
// resize of its window, a new text size) or `view` changes size. Changes within one turn of
// the event loop run it once, after all of them, so the metrics and the new
// size are both in place. Nothing runs once `view` is gone.
void relayoutOnWindowChange(QWidget* view, std::function<void()> relayout);

} // namespace kelmoro::ui
