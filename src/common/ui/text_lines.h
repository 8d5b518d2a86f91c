#pragma once

#include <QFont>
#include <QStringList>

#include <vector>

// Cuts a plain text into the lines it shows as, at a cost that follows the
// lines shown rather than the length of the text: a server may send
// megabytes where a view shows two lines.
namespace kelmoro::ui {

// How a text is to be cut into lines.
struct LineRules {
    int width = 0;    // <= 0: no width; each line is as long as the text makes it
    int maxLines = 0; // 0: no limit
    bool wrap = true; // false: one line per paragraph, elided when wider than `width`
};

// The lines a text shows as.
struct TextLines {
    QStringList lines; // never empty: an empty text shows one empty line
    qreal widest = 0;  // the widest line's advance
    bool cut = false;  // some of the text does not show; the last line ends in "…"
};

// "\n", "\r" (and so "\r\n"), U+2028 and U+2029 end a line whatever the width.
bool isLineBreak(QChar c);

// The text in lines under the rules:
// - every line break starts a new line; one at the very end of the text ends
//   the last line and starts no empty one after it;
// - with wrapping and a width, lines break at word boundaries, and anywhere
//   (never inside a character or a cluster) in a word wider than a line;
//   without wrapping, a line wider than the width ends in "…";
// - past the line limit, the last line shown takes what follows it in its
//   paragraph, cut to end in "…" within the width.
TextLines layOutLines(const QString& text, const QFont& font, const LineRules& rules);

// Characters laid out and measured by layOutLines() so far in this process:
// the work text layout has done, for tests and benchmarks to compare.
qint64 laidOutCharacters();

// The lines of one text at the last few widths asked for, so size queries and
// paints do not lay the text out again. A change of text, font or rules
// starts afresh.
class LineCache {
public:
    TextLines lines(const QString& text, const QFont& font, const LineRules& rules);
    void clear();

private:
    static constexpr std::size_t kWidths = 4; // a layout pass asks a handful of widths
    QString m_text;
    QFont m_font;
    int m_maxLines = 0;
    bool m_wrap = true;
    std::vector<std::pair<int, TextLines>> m_byWidth;
};

} // namespace kelmoro::ui
