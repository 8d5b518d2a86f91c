#include "features/prestige/reputation_list.h"

#include "common/ui/page_kit.h"
#include "common/ui/phone_facts.h"
#include "features/prestige/prestige_style.h"
#include "features/prestige/prestige_text.h"
#include "runtime/accessibility.h"
#include "runtime/kinetic_scroll.h"
#include "runtime/network_image.h"

#include <QHash>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

namespace kelmoro::prestige {

namespace {

QString text(const std::optional<std::string>& s)
{
    // Empty texts show as nothing at all.
    return s ? QString::fromStdString(*s) : QString();
}

int entryHeight(QWidget* w, int width)
{
    if (w->hasHeightForWidth())
        return w->heightForWidth(width);
    if (w->minimumHeight() == w->maximumHeight())
        return w->minimumHeight();
    return w->sizeHint().height();
}

// The tallest the column may be; a longer content is shown through a window
// of this height that moves along it.
constexpr qint64 kColumnWindow = QWIDGETSIZE_MAX;

struct Counts {
    int lit = 0;
    int total = 0;
};

Counts countsOf(const Reputations& category)
{
    Counts c;
    if (category.expertTags) {
        for (const ExpertTags& t : *category.expertTags)
            c.lit += TagGrid::isLit(t) ? 1 : 0;
        c.total = int(category.expertTags->size());
    }
    return c;
}

QString countText(Counts c)
{
    return QStringLiteral("%1/%2").arg(c.lit).arg(c.total);
}

QFont bandFont(QFont f)
{
    // As the band's texts show: at the system's text size.
    f.setPixelSize(int(std::lround(ui::systemTextSize(PrestigeSizes::bandTextSize))));
    return f;
}

int advance(const QFontMetricsF& fm, const QString& s)
{
    return int(std::ceil(fm.horizontalAdvance(s)));
}

// How tall a band stands at `width`. Measured without laying the texts out: a
// name that fits one line (nearly all of them) needs only its advance. A name
// too long for one line, or broken into lines, keeps its two lines: the band
// grows to hold them rather than cutting the glyphs; `nameView` lays such a name out.
int bandHeight(const QFontMetricsF& fm, const QString& name, int countWidth, int width,
               const std::function<ui::TextView*()>& nameView)
{
    const int nameWidth =
        std::max(1, width - 2 * PrestigeSizes::bandSide - PrestigeSizes::bandGap - countWidth);
    // A large system text size makes the band taller.
    if (std::none_of(name.begin(), name.end(), ui::isLineBreak)
        && fm.horizontalAdvance(name) <= nameWidth)
        return std::max(PrestigeSizes::bandHeight, int(std::ceil(fm.lineSpacing())));
    return std::max(PrestigeSizes::bandHeight, nameView()->heightForWidth(nameWidth));
}

ui::TextView* bandText(const QString& text)
{
    return MyText(PrestigeSizes::bandTextSize, text, PrestigeColors::bandText().rgba());
}

// Measures the blocks of many categories without making them, as each block
// would measure itself: one font for all, each count text measured once, and
// a name too long for one line laid out by `nameView`.
class BlockMeasure {
public:
    BlockMeasure(const QFont& font, ui::TextView* nameView)
        : m_metrics(bandFont(font)), m_nameView(nameView)
    {
    }

    int height(const Reputations& category, int width)
    {
        const Counts counts = countsOf(category);
        const QString count = countText(counts);
        auto known = m_countWidths.constFind(count);
        if (known == m_countWidths.constEnd())
            known = m_countWidths.insert(count, advance(m_metrics, count));
        const QString name = text(category.category);
        const int band = bandHeight(m_metrics, name, *known, width, [&] {
            m_nameView->setText(name);
            return m_nameView;
        });
        return band + TagGrid::heightFor(counts.total, width);
    }

private:
    QFontMetricsF m_metrics;
    ui::TextView* m_nameView;
    QHash<QString, int> m_countWidths;
};

} // namespace

ReputationList::ReputationList(QWidget* parent) : QAbstractScrollArea(parent), m_column(new QWidget)
{
    setObjectName(QStringLiteral("reputation_list"));
    setFrameShape(QFrame::NoFrame);
    ui::fillBackground(this, PrestigeColors::background());
    // The viewport shows the list's own background, as past the edges.
    viewport()->setBackgroundRole(QPalette::NoRole);
    verticalScrollBar()->setSingleStep(20);
    m_column->setObjectName(QStringLiteral("reputation_column"));
    ui::fillBackground(m_column, PrestigeColors::background());
    m_column->setParent(viewport());
    // Lays out the names too long for one line as a band would, never shown.
    m_nameMeasure = bandText(QString());
    m_nameMeasure->setParent(m_column);
    m_nameMeasure->hide();
    m_column->show();
    m_scroller = setUpKineticScrolling(this, /*alwaysBounce*/ true);
    // The room below the last entry follows the home indicator.
    ui::onWindowFacts(this, [this] { relayout(); });
}

void ReputationList::addEntry(QWidget* entry, const QMargins& margins)
{
    entry->setParent(m_column);
    m_added.push_back(entryCount());
    m_entries.push_back(Entry{entry, margins});
    m_laidOutWidth = -1;
    if (isVisible())
        relayout();
}

void ReputationList::addCategories(std::shared_ptr<const std::vector<Reputations>> categories)
{
    m_categories = std::move(categories);
    m_entries.reserve(m_entries.size() + m_categories->size());
    for (int i = 0; i < int(m_categories->size()); ++i)
        m_entries.push_back(Entry{nullptr, QMargins(), i});
    m_laidOutWidth = -1;
    if (isVisible())
        relayout();
}

void ReputationList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayout();
}

void ReputationList::scrollContentsBy(int, int)
{
    updateShown();
}

void ReputationList::relayout()
{
    const int width = viewport()->width();
    if (width != m_laidOutWidth) {
        m_laidOutWidth = width;
        // Every entry's place, made or not: the content is as tall as all of them.
        BlockMeasure blocks(m_column->font(), m_nameMeasure);
        qint64 y = 0;
        for (Entry& e : m_entries) {
            const int w = std::max(0, width - e.margins.left() - e.margins.right());
            y += e.margins.top();
            e.y = y;
            e.height = e.category >= 0 ? blocks.height(m_categories->at(std::size_t(e.category)), w)
                                       : entryHeight(e.widget, w);
            if (e.widget)
                placeEntry(e);
            y += e.height + e.margins.bottom();
        }
        m_contentHeight = y;
        m_column->resize(width, int(std::min(y, kColumnWindow)));
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Moving the value within its new range shows the entries there. The last
    // entry can scroll clear of the home indicator.
    const qint64 scrolled = m_contentHeight + ui::bottomInsetPadding() - viewport()->height();
    bar->setRange(0, int(std::clamp<qint64>(scrolled, 0, INT_MAX)));
    updateShown();
}

void ReputationList::placeEntry(const Entry& e)
{
    const int w = std::max(0, m_laidOutWidth - e.margins.left() - e.margins.right());
    // Far from the column's window an entry stays out of sight.
    const qint64 y = std::clamp<qint64>(e.y - m_origin, -2 * kColumnWindow, 2 * kColumnWindow);
    e.widget->setGeometry(e.margins.left(), int(y), w, e.height);
    // Placed now rather than on a resize event, which a hidden block only
    // gets once shown.
    if (auto* block = qobject_cast<CategoryBlock*>(e.widget))
        block->place(w);
    else
        e.widget->show();
}

void ReputationList::updateShown()
{
    if (m_laidOutWidth < 0)
        return;
    // The shown part of the content, widened by the cache extent on both sides.
    const qint64 value = verticalScrollBar()->value();
    const qint64 top = value - PrestigeSizes::cacheExtent;
    const qint64 bottom = value + viewport()->height() + PrestigeSizes::cacheExtent;
    const auto firstIt = std::partition_point(
        m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.y + e.height <= top; });
    const auto lastIt = std::partition_point(firstIt, m_entries.end(),
                                             [&](const Entry& e) { return e.y < bottom; });
    const int first = int(firstIt - m_entries.begin());
    const int last = int(lastIt - m_entries.begin());
    // Blocks that left the band go, with all in them.
    for (int i = m_madeFirst; i < m_madeLast; ++i) {
        Entry& e = m_entries[std::size_t(i)];
        if ((i < first || i >= last) && e.category >= 0 && e.widget) {
            delete e.widget;
            e.widget = nullptr;
        }
    }
    m_madeFirst = first;
    m_madeLast = last;
    placeColumn(top, bottom);
    // From the last, so each new block goes in before the next one in the
    // column's children: the tree keeps the entries' order.
    for (int i = last - 1; i >= first; --i) {
        Entry& e = m_entries[std::size_t(i)];
        if (e.category >= 0 && !e.widget) {
            e.widget = makeBlock(e.category);
            if (QWidget* next = madeAfter(i))
                e.widget->stackUnder(next);
            placeEntry(e);
        }
    }
    for (int i = first; i < last; ++i) {
        const Entry& e = m_entries[std::size_t(i)];
        if (auto* block = qobject_cast<CategoryBlock*>(e.widget))
            block->makeRowsIn(int(top - e.y), int(bottom - e.y));
    }
}

void ReputationList::placeColumn(qint64 top, qint64 bottom)
{
    qint64 origin = 0;
    if (m_contentHeight > kColumnWindow) {
        // Moved only when the band leaves the window, then centred on it.
        origin = m_origin;
        if (top < origin || bottom > origin + kColumnWindow)
            origin = std::clamp<qint64>((top + bottom - kColumnWindow) / 2, 0,
                                        m_contentHeight - kColumnWindow);
    }
    if (origin != m_origin) {
        m_origin = origin;
        for (int i : m_added)
            placeEntry(m_entries[std::size_t(i)]);
        for (int i = m_madeFirst; i < m_madeLast; ++i) {
            if (m_entries[std::size_t(i)].widget)
                placeEntry(m_entries[std::size_t(i)]);
        }
    }
    m_column->move(0, int(m_origin - verticalScrollBar()->value()));
}

QWidget* ReputationList::madeAfter(int index) const
{
    // Beyond the made blocks only the entries added as widgets exist.
    for (int i = index + 1; i < m_madeLast; ++i) {
        if (QWidget* w = m_entries[std::size_t(i)].widget)
            return w;
    }
    const auto next =
        std::upper_bound(m_added.begin(), m_added.end(), std::max(index, m_madeLast - 1));
    return next != m_added.end() ? m_entries[std::size_t(*next)].widget : nullptr;
}

CategoryBlock* ReputationList::makeBlock(int category)
{
    // The block shares the list's copy of the categories.
    return new CategoryBlock(
        category,
        std::shared_ptr<const Reputations>(m_categories, &m_categories->at(std::size_t(category))),
        m_column);
}

CategoryBlock::CategoryBlock(int index, std::shared_ptr<const Reputations> reputations,
                             QWidget* parent)
    : QWidget(parent), m_index(index), m_reputations(std::move(reputations))
{
    setObjectName(QStringLiteral("category_block_%1").arg(index));
    const Counts counts = countsOf(*m_reputations);
    m_lit = counts.lit;
    m_total = counts.total;
    m_name = text(m_reputations->category);
    m_count = countText(counts);
}

int CategoryBlock::bandHeightFor(int width) const
{
    if (width == m_bandFor)
        return m_bandHeight;
    m_bandFor = width;
    const QFontMetricsF fm(bandFont(font()));
    m_bandHeight = bandHeight(fm, m_name, advance(fm, m_count), width, [this] {
        const_cast<CategoryBlock*>(this)->make();
        return m_nameView;
    });
    return m_bandHeight;
}

int CategoryBlock::heightForWidth(int width) const
{
    return bandHeightFor(width) + TagGrid::heightFor(m_total, width);
}

void CategoryBlock::make()
{
    if (m_band)
        return;
    m_band = new QWidget(this);
    m_band->setObjectName(QStringLiteral("category_band_%1").arg(m_index));
    ui::fillBackground(m_band, PrestigeColors::band());
    m_nameView = bandText(m_name);
    m_nameView->setObjectName(QStringLiteral("category_name_%1").arg(m_index));
    m_nameView->setParent(m_band);
    m_countView = bandText(m_count);
    m_countView->setObjectName(QStringLiteral("category_count_%1").arg(m_index));
    m_countView->setParent(m_band);
    m_grid = new TagGrid(m_index, m_reputations, this);
    m_grid->setObjectName(QStringLiteral("tag_grid_%1").arg(m_index));
    if (m_placedFor >= 0)
        place(m_placedFor);
    m_band->show();
    m_grid->show();
}

void CategoryBlock::place(int width)
{
    m_placedFor = width;
    if (!m_band)
        return;
    const int bandHeight = bandHeightFor(width);
    m_band->setGeometry(0, 0, width, bandHeight);
    // Both texts take the band's height and centre their lines in it.
    const int countWidth = m_countView->sizeHint().width();
    m_countView->setGeometry(width - PrestigeSizes::bandSide - countWidth, 0, countWidth,
                             bandHeight);
    const int nameWidth =
        std::max(1, m_countView->x() - PrestigeSizes::bandGap - PrestigeSizes::bandSide);
    m_nameView->setGeometry(PrestigeSizes::bandSide, 0, nameWidth, bandHeight);
    m_grid->setGeometry(0, bandHeight, width, m_grid->heightForWidth(width));
}

void CategoryBlock::makeRowsIn(int top, int bottom)
{
    if (bottom > 0 && top < height()) {
        make();
        show();
    }
    if (m_grid)
        m_grid->makeRowsIn(top - m_grid->y(), bottom - m_grid->y());
}

TagGrid::TagGrid(int category, std::shared_ptr<const Reputations> reputations, QWidget* parent)
    : QWidget(parent), m_category(category), m_reputations(std::move(reputations))
{
    m_cells.assign(std::size_t(tagCount()), nullptr);
}

int TagGrid::tagCount() const
{
    return m_reputations->expertTags ? int(m_reputations->expertTags->size()) : 0;
}

TagGrid::Tag TagGrid::tag(int index) const
{
    return tagFor(m_reputations->expertTags->at(std::size_t(index)));
}

bool TagGrid::isLit(const ExpertTags& tag)
{
    // A tag without a level has earned nothing: unlit.
    return tag.level.value_or(0) > 0;
}

TagGrid::Tag TagGrid::tagFor(const ExpertTags& tag)
{
    Tag t;
    t.lit = isLit(tag);
    const QString name = text(tag.tagName);
    if (t.lit) {
        t.badge = text(tag.lightBadge);
        t.text = QStringLiteral("Lv%1 %2").arg(*tag.level).arg(name);
    } else {
        t.badge = text(tag.grayBadge);
        t.text = name;
    }
    return t;
}

int TagGrid::rowsFor(int tags)
{
    return (tags + PrestigeSizes::columns - 1) / PrestigeSizes::columns;
}

int TagGrid::rowCount() const
{
    return rowsFor(tagCount());
}

double TagGrid::cellWidth(int width)
{
    return double(width) / PrestigeSizes::columns;
}

double TagGrid::cellHeight(int width)
{
    // A large system text size needs more than the cell's ratio gives: the row then grows to
    // hold the badge and at least one line of its caption.
    QFont f;
    f.setPixelSize(int(std::lround(ui::systemTextSize(PrestigeSizes::tagTextSize))));
    const double oneLine = PrestigeSizes::badgeTop + PrestigeSizes::badgeSide
                           + PrestigeSizes::tagTextGap + std::ceil(QFontMetricsF(f).lineSpacing());
    return std::max(cellWidth(width) / PrestigeSizes::cellAspect, oneLine);
}

int TagGrid::heightFor(int tags, int width)
{
    return int(std::lround(rowsFor(tags) * cellHeight(width)));
}

int TagGrid::heightForWidth(int width) const
{
    return heightFor(tagCount(), width);
}

QRect TagGrid::cellRectFor(int index, int width) const
{
    // Edges are rounded from the exact positions, so the cells tile the grid without gaps.
    const int row = index / PrestigeSizes::columns;
    const int column = index % PrestigeSizes::columns;
    const double w = cellWidth(width);
    const double h = cellHeight(width);
    const int left = int(std::lround(column * w));
    const int right = int(std::lround((column + 1) * w));
    const int top = int(std::lround(row * h));
    const int bottom = int(std::lround((row + 1) * h));
    return QRect(left, top, right - left, bottom - top);
}

QRect TagGrid::cellRect(int index) const
{
    return cellRectFor(index, width());
}

int TagGrid::madeCells() const
{
    return int(
        std::count_if(m_cells.begin(), m_cells.end(), [](QWidget* c) { return c != nullptr; }));
}

void TagGrid::makeRowsIn(int top, int bottom)
{
    // Cells are placed for one width; at another they are made anew.
    if (width() != m_madeForWidth) {
        dropRows(m_firstRow, m_lastRow);
        m_firstRow = m_lastRow = 0;
        m_madeForWidth = width();
    }
    int first = 0;
    int last = 0;
    const double h = cellHeight(width());
    if (h > 0 && bottom > 0 && top < height()) {
        first = std::clamp(int(std::floor(top / h)), 0, rowCount());
        last = std::clamp(int(std::ceil(bottom / h)), first, rowCount());
    }
    if (first == m_firstRow && last == m_lastRow)
        return;
    // Drop what left the band, then make what entered it.
    for (int row = m_firstRow; row < m_lastRow; ++row) {
        if (row < first || row >= last)
            dropRows(row, row + 1);
    }
    for (int row = first; row < last; ++row) {
        for (int c = 0; c < PrestigeSizes::columns; ++c) {
            const int index = row * PrestigeSizes::columns + c;
            if (index < tagCount() && !m_cells[std::size_t(index)])
                m_cells[std::size_t(index)] = makeCell(index);
        }
    }
    m_firstRow = first;
    m_lastRow = last;
}

void TagGrid::dropRows(int first, int last)
{
    for (int index = first * PrestigeSizes::columns;
         index < std::min(tagCount(), last * PrestigeSizes::columns); ++index) {
        delete m_cells[std::size_t(index)];
        m_cells[std::size_t(index)] = nullptr;
    }
}

QWidget* TagGrid::makeCell(int index)
{
    const Tag t = tag(index);
    const QString place = QStringLiteral("%1_%2").arg(m_category).arg(index);
    const QRect r = cellRect(index);

    auto* cell = new QWidget(this);
    cell->setObjectName(QStringLiteral("tag_cell_") + place);
    cell->setProperty("lit", t.lit);
    cell->setGeometry(r);

    // Top to bottom, centred: the gap, the badge, then the caption box 5 below it.
    auto* badge = new NetworkImage(cell);
    badge->setObjectName(QStringLiteral("badge_") + place);
    badge->setGeometry((r.width() - PrestigeSizes::badgeSide) / 2, PrestigeSizes::badgeTop,
                       PrestigeSizes::badgeSide, PrestigeSizes::badgeSide);
    badge->setSource(t.badge);
    // The badge stands for the tag: a screen reader hears it by its caption, said once.
    badge->setAccessibleName(t.text);
    accessibility::mark(badge, accessibility::Role::image);

    const QColor colour = t.lit ? PrestigeColors::litText() : PrestigeColors::unlitText();
    ui::TextView* caption = MyText(PrestigeSizes::tagTextSize, t.text, colour.rgba());
    caption->setObjectName(QStringLiteral("tag_text_") + place);
    const int captionTop =
        PrestigeSizes::badgeTop + PrestigeSizes::badgeSide + PrestigeSizes::tagTextGap;
    // Room for the most lines a caption shows, measured without laying the text out. On a
    // narrow phone the cell (which keeps its ratio) is shorter than badge and two lines:
    // the caption then shows the lines that fit, the last one ending in "…".
    QFont f = caption->font();
    f.setPixelSize(int(std::lround(ui::systemTextSize(PrestigeSizes::tagTextSize))));
    const qreal lineSpacing = QFontMetricsF(f).lineSpacing();
    const int lines = std::clamp(int(std::floor((r.height() - captionTop) / lineSpacing)), 1,
                                 PrestigeSizes::myTextLines);
    ui::TextStyle style = caption->style();
    style.alignment = Qt::AlignHCenter | Qt::AlignTop;
    style.maxLines = lines;
    caption->setStyle(style);
    caption->setParent(cell);
    accessibility::hide(caption);
    caption->setGeometry((r.width() - PrestigeSizes::tagTextWidth) / 2, captionTop,
                         PrestigeSizes::tagTextWidth, int(std::ceil(lines * lineSpacing)));
    cell->show();
    return cell;
}

} // namespace kelmoro::prestige
