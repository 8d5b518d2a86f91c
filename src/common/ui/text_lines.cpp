#include "common/ui/text_lines.h"

#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <limits>

namespace kelmoro::ui {

namespace {

const QString kEllipsis = QStringLiteral("…");

// The most characters one QTextLayout is given. Qt's line breaking slows with
// the length of an unbroken run it is handed (each line looks to the run's
// end), so a paragraph is laid out a window of a few lines at a time. It is
// also the most a line holds: only zero-width text gets that far.
constexpr qsizetype kMaxWindow = 2048;
constexpr qsizetype kMinWindow = 128;
// How far past the last shown line its ellipsis looks for more to fill the line with.
constexpr qsizetype kElisionLookahead = 64;

qint64 g_laidOut = 0;

qreal advance(const QFontMetricsF& fm, const QString& s)
{
    g_laidOut += s.size();
    return fm.horizontalAdvance(s);
}

// The first line break in [from, limit), or limit.
qsizetype breakIn(const QString& text, qsizetype from, qsizetype limit)
{
    const QChar* d = text.constData();
    for (qsizetype i = from; i < limit; ++i) {
        if (isLineBreak(d[i]))
            return i;
    }
    return limit;
}

// Past the line break at `at`; "\r\n" is one break.
qsizetype pastBreak(const QString& text, qsizetype at)
{
    if (text.at(at) == u'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n')
        return at + 2;
    return at + 1;
}

// `at`, or the next cluster boundary after it when it falls inside a cluster
// (a surrogate pair, a character and its marks, an emoji sequence). Reads a
// few characters around `at` only, never the whole text.
qsizetype clusterEnd(const QString& text, qsizetype at, qsizetype end)
{
    if (at <= 0 || at >= end)
        return at;
    const qsizetype from = std::max<qsizetype>(0, at - 16);
    const qsizetype to = std::min(end, at + 16);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + from, to - from);
    finder.setPosition(at - from);
    if (finder.isAtBoundary())
        return at;
    const qsizetype next = finder.toNextBoundary();
    return next < 0 ? to : from + next;
}

QString chopSpaces(QString s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    s.truncate(n);
    return s;
}

// The longest start of `s` that fits `width` with "…" after it, cut between
// clusters; spaces before the "…" go. With no width, all of `s` and "…".
QString withEllipsis(const QString& s, const QFontMetricsF& fm, const QFont& font, int width)
{
    if (width <= 0)
        return chopSpaces(s) + kEllipsis;
    const qreal room = width - advance(fm, kEllipsis);
    if (room <= 0 || s.isEmpty())
        return kEllipsis;
    // One line that may break anywhere between clusters holds the longest start that fits, in one
    // pass.
    g_laidOut += s.size();
    QTextLayout layout(s, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(room);
    layout.endLayout();
    // A line holds one cluster even when it is wider than the room.
    if (line.naturalTextWidth() > room)
        return kEllipsis;
    return chopSpaces(s.left(line.textLength())) + kEllipsis;
}

// Makes the lines of one text, paragraph by paragraph, until the text or the line limit ends.
class Builder {
public:
    Builder(const QString& text, const QFont& font, const LineRules& rules)
        : m_text(text), m_font(font), m_fm(font), m_rules(rules)
    {
        // A window of about the lines still wanted, from a generous guess of the characters a line
        // holds.
        const qreal perChar = std::max<qreal>(1, m_fm.averageCharWidth() / 2);
        const qsizetype lines = m_rules.maxLines > 0 ? m_rules.maxLines + 1 : 8;
        m_window = std::clamp<qsizetype>(qsizetype(m_rules.width / perChar + 1) * lines, kMinWindow,
                                         kMaxWindow);
    }

    TextLines run()
    {
        const qsizetype n = m_text.size();
        qsizetype pos = 0;
        for (;;) {
            const qsizetype stop =
                m_rules.wrap && m_rules.width > 0 ? wrapParagraph(pos) : singleLine(pos);
            if (stop >= n)
                break;
            if (!isLineBreak(m_text.at(stop))) { // stopped inside a paragraph at the line limit
                cutLast();
                break;
            }
            pos = pastBreak(m_text, stop);
            if (pos >= n)
                break; // a break at the very end closes the last line and opens no new one
            if (full()) {
                cutLast();
                break;
            }
        }
        if (m_out.lines.isEmpty()) {
            m_out.lines << QString();
            m_widths.push_back(0);
        }
        m_out.widest = *std::max_element(m_widths.begin(), m_widths.end());
        return m_out;
    }

private:
    bool full() const { return m_rules.maxLines > 0 && m_out.lines.size() >= m_rules.maxLines; }

    void add(const QString& shown, qreal width, qsizetype start, qsizetype length, bool elided)
    {
        m_out.lines << shown;
        m_widths.push_back(width);
        m_lastStart = start;
        m_lastLength = length;
        m_lastElided = elided;
        if (elided)
            m_out.cut = true;
    }

    // Wrapped lines of the paragraph at `start`. Returns its end (a break or
    // the text's end), or where its unshown part begins when the limit is reached.
    qsizetype wrapParagraph(qsizetype start)
    {
        const qsizetype n = m_text.size();
        qsizetype lineStart = start;
        for (;;) {
            qsizetype end = breakIn(m_text, lineStart, std::min(n, lineStart + m_window));
            if (end == lineStart + m_window)
                end = clusterEnd(m_text, end, n);
            const bool whole =
                end == n || isLineBreak(m_text.at(end)); // the window reaches the paragraph's end
            if (end == lineStart) {
                add(QString(), 0, lineStart, 0, false); // an empty paragraph is an empty line
                return end;
            }
            const QString chunk = m_text.mid(lineStart, end - lineStart);
            g_laidOut += chunk.size();
            QTextLayout layout(chunk, m_font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            // The lines the limit still takes, and one more to see whether any follow.
            const qsizetype room = m_rules.maxLines > 0 ? m_rules.maxLines - m_out.lines.size()
                                                        : std::numeric_limits<qsizetype>::max();
            struct Piece {
                int start;
                int length;
                qreal width;
            };
            std::vector<Piece> pieces;
            layout.beginLayout();
            while (qsizetype(pieces.size()) <= room) {
                QTextLine line = layout.createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(m_rules.width);
                pieces.push_back({line.textStart(), line.textLength(), line.naturalTextWidth()});
            }
            layout.endLayout();
            if (pieces.empty())
                return end;
            // The window's last line may go on past the window: it is laid out again at the start
            // of the next.
            std::size_t take = pieces.size();
            if (!whole) {
                if (take > 1) {
                    --take;
                } else if (m_window < kMaxWindow) {
                    m_window =
                        std::min(kMaxWindow, m_window * 2); // the window held less than a line
                    continue;
                }
                // Otherwise a line of kMaxWindow characters fits the width: it ends there.
            }
            take = std::min<std::size_t>(take, std::size_t(room));
            for (std::size_t i = 0; i < take; ++i) {
                const Piece& p = pieces[i];
                add(chopSpaces(chunk.mid(p.start, p.length)), p.width, lineStart + p.start,
                    p.length, false);
            }
            qsizetype next = lineStart + pieces[take - 1].start + pieces[take - 1].length;
            if (next <= lineStart)
                next =
                    clusterEnd(m_text, lineStart + 1, end); // always move on, by a cluster at least
            if (whole && next >= end)
                return end;
            if (full())
                return next;
            lineStart = next;
        }
    }

    // The paragraph at `start` as one line, elided when wider than the width.
    // Returns its end, or where its unshown part begins when the limit is reached.
    qsizetype singleLine(qsizetype start)
    {
        const qsizetype n = m_text.size();
        qsizetype end = breakIn(m_text, start, std::min(n, start + kMaxWindow));
        if (end == start + kMaxWindow)
            end = clusterEnd(m_text, end, n);
        const bool more = end < n && !isLineBreak(m_text.at(end)); // longer than any line shows
        QString line = m_text.mid(start, end - start);
        qreal width = advance(m_fm, line);
        const bool elide = more || (m_rules.width > 0 && width > m_rules.width);
        if (elide) {
            line = withEllipsis(line, m_fm, m_font, m_rules.width);
            width = advance(m_fm, line);
        }
        add(line, width, start, end - start, elide);
        if (!more || full())
            return end;
        return breakIn(m_text, end, n); // the rest of an over-long line does not show
    }

    // The last line shown ends in "…": it takes what follows it in its paragraph, cut to fit.
    void cutLast()
    {
        m_out.cut = true;
        if (m_lastElided)
            return;
        const qsizetype n = m_text.size();
        const qsizetype limit = std::min(n, m_lastStart + m_lastLength + kElisionLookahead);
        qsizetype end = breakIn(m_text, m_lastStart, limit);
        if (end == limit)
            end = clusterEnd(m_text, end, n);
        const QString candidate = m_text.mid(m_lastStart, end - m_lastStart);
        m_out.lines.last() = withEllipsis(candidate, m_fm, m_font, m_rules.width);
        m_widths.back() = advance(m_fm, m_out.lines.last());
        m_lastElided = true;
    }

    const QString& m_text;
    const QFont m_font;
    const QFontMetricsF m_fm;
    const LineRules m_rules;
    qsizetype m_window;
    TextLines m_out;
    std::vector<qreal> m_widths;
    qsizetype m_lastStart = 0;
    qsizetype m_lastLength = 0;
    bool m_lastElided = false;
};

} // namespace

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

TextLines layOutLines(const QString& text, const QFont& font, const LineRules& rules)
{
    return Builder(text, font, rules).run();
}

qint64 laidOutCharacters()
{
    return g_laidOut;
}

TextLines LineCache::lines(const QString& text, const QFont& font, const LineRules& rules)
{
    // The same buffer is the same text (it is shared with ours, so nobody writes to it); else
    // compare.
    const bool sameText =
        text.size() == m_text.size() && (text.constData() == m_text.constData() || text == m_text);
    if (!sameText || font != m_font || rules.maxLines != m_maxLines || rules.wrap != m_wrap) {
        clear();
        m_text = text;
        m_font = font;
        m_maxLines = rules.maxLines;
        m_wrap = rules.wrap;
    }
    const int width = std::max(0, rules.width);
    for (const auto& [w, lines] : m_byWidth) {
        if (w == width)
            return lines;
    }
    if (m_byWidth.size() >= kWidths)
        m_byWidth.erase(m_byWidth.begin());
    LineRules r = rules;
    r.width = width;
    m_byWidth.emplace_back(width, layOutLines(text, font, r));
    return m_byWidth.back().second;
}

void LineCache::clear()
{
    m_byWidth.clear();
}

} // namespace kelmoro::ui
