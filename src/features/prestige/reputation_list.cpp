#include "features/prestige/reputation_list.h"

#include "common/ui/page_kit.h"
#include "features/prestige/prestige_style.h"
#include "features/prestige/reputations_page.h"
#include "runtime/kinetic_scroll.h"
#include "runtime/network_image.h"

#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace kelmoro::prestige {

namespace {

QString text(const std::optional<std::string>& s)
{
    // Empty texts show as nothing at all.
    return s ? QString::fromStdString(*s) : QString();
}

void fill(QWidget* w, const QColor& colour)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, colour);
    w->setPalette(pal);
}

int entryHeight(QWidget* w, int width)
{
    if (w->hasHeightForWidth())
        return w->heightForWidth(width);
    if (w->minimumHeight() == w->maximumHeight())
        return w->minimumHeight();
    return w->sizeHint().height();
}

} // namespace

ReputationList::ReputationList(QWidget* parent) : QScrollArea(parent), m_column(new QWidget)
{
    setObjectName(QStringLiteral("reputation_list"));
    setFrameShape(QFrame::NoFrame);
    // Entries are placed by hand at the viewport's width; the column is as tall as they are.
    setWidgetResizable(false);
    fill(this, PrestigeColors::background());
    m_column->setObjectName(QStringLiteral("reputation_column"));
    fill(m_column, PrestigeColors::background());
    setWidget(m_column);
    m_scroller = setUpKineticScrolling(this, /*alwaysBounce*/ true);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateShownRows(); });
}

void ReputationList::addEntry(QWidget* entry, const QMargins& margins)
{
    entry->setParent(m_column);
    m_entries.push_back(Entry{entry, margins});
    m_laidOutWidth = -1;
    if (isVisible())
        relayout();
}

void ReputationList::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    relayout();
}

void ReputationList::relayout()
{
    const int width = viewport()->width();
    if (width != m_laidOutWidth) {
        m_laidOutWidth = width;
        int y = 0;
        for (const Entry& e : m_entries) {
            const int w = std::max(0, width - e.margins.left() - e.margins.right());
            y += e.margins.top();
            const int h = entryHeight(e.widget, w);
            e.widget->setGeometry(e.margins.left(), y, w, h);
            // Placed now rather than on a resize event, which a hidden block
            // only gets once shown; blocks show once they come near.
            if (auto* block = qobject_cast<CategoryBlock*>(e.widget))
                block->place(w);
            else
                e.widget->show();
            y += h + e.margins.bottom();
        }
        m_column->resize(width, y);
    }
    updateShownRows();
}

void ReputationList::updateShownRows()
{
    // The shown part of the column, widened by the cache extent on both sides.
    const int top = verticalScrollBar()->value() - PrestigeSizes::cacheExtent;
    const int bottom = verticalScrollBar()->value() + viewport()->height() + PrestigeSizes::cacheExtent;
    for (const Entry& e : m_entries) {
        if (auto* block = qobject_cast<CategoryBlock*>(e.widget))
            block->showBand(top - block->y(), bottom - block->y());
    }
}

CategoryBlock::CategoryBlock(int index, std::shared_ptr<const Reputations> reputations, QWidget* parent)
    : QWidget(parent), m_index(index), m_reputations(std::move(reputations))
{
    setObjectName(QStringLiteral("category_block_%1").arg(index));
    if (m_reputations->expertTags) {
        for (const ExpertTags& t : *m_reputations->expertTags)
            m_lit += TagGrid::tagFor(t).lit ? 1 : 0;
        m_total = int(m_reputations->expertTags->size());
    }
    m_name = text(m_reputations->category);
    m_count = QStringLiteral("%1/%2").arg(m_lit).arg(m_total);
}

int CategoryBlock::bandHeightFor(int width) const
{
    if (width == m_bandFor)
        return m_bandHeight;
    m_bandFor = width;
    m_bandHeight = PrestigeSizes::bandHeight;
    // Measured without making the texts: a name that fits one line (nearly
    // all of them) needs no text layout at all.
    QFont f = font();
    f.setPixelSize(int(std::lround(PrestigeSizes::bandTextSize)));
    const QFontMetricsF fm(f);
    const int countWidth = int(std::ceil(fm.horizontalAdvance(m_count)));
    const int nameWidth = std::max(1, width - 2 * PrestigeSizes::bandSide - PrestigeSizes::bandGap - countWidth);
    if (fm.horizontalAdvance(m_name) > nameWidth) {
        // A name too long for one line keeps its two lines: the band grows
        // to hold them rather than cutting the glyphs.
        const_cast<CategoryBlock*>(this)->make();
        m_bandHeight = std::max(PrestigeSizes::bandHeight, m_nameView->heightForWidth(nameWidth));
    }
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
    fill(m_band, PrestigeColors::band());
    const quint32 white = PrestigeColors::bandText().rgba();
    m_nameView = ReputationsState::MyText(PrestigeSizes::bandTextSize, m_name, white);
    m_nameView->setObjectName(QStringLiteral("category_name_%1").arg(m_index));
    m_nameView->setParent(m_band);
    m_countView = ReputationsState::MyText(PrestigeSizes::bandTextSize, m_count, white);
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
    m_countView->setGeometry(width - PrestigeSizes::bandSide - countWidth, 0, countWidth, bandHeight);
    const int nameWidth = std::max(1, m_countView->x() - PrestigeSizes::bandGap - PrestigeSizes::bandSide);
    m_nameView->setGeometry(PrestigeSizes::bandSide, 0, nameWidth, bandHeight);
    m_grid->setGeometry(0, bandHeight, width, m_grid->heightForWidth(width));
}

void CategoryBlock::showBand(int top, int bottom)
{
    if (bottom > 0 && top < height()) {
        make();
        show();
    }
    if (m_grid)
        m_grid->showBand(top - m_grid->y(), bottom - m_grid->y());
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

TagGrid::Tag TagGrid::tagFor(const ExpertTags& tag)
{
    // A tag without a level has earned nothing: unlit.
    Tag t;
    t.lit = tag.level.value_or(0) > 0;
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
    return cellWidth(width) / PrestigeSizes::cellAspect;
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
    return int(std::count_if(m_cells.begin(), m_cells.end(), [](QWidget* c) { return c != nullptr; }));
}

void TagGrid::showBand(int top, int bottom)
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
    for (int index = first * PrestigeSizes::columns; index < std::min(tagCount(), last * PrestigeSizes::columns); ++index) {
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
    badge->setGeometry((r.width() - PrestigeSizes::badgeSide) / 2, PrestigeSizes::badgeTop, PrestigeSizes::badgeSide,
                       PrestigeSizes::badgeSide);
    badge->setSource(t.badge);

    const QColor colour = t.lit ? PrestigeColors::litText() : PrestigeColors::unlitText();
    ui::TextView* caption = ReputationsState::MyText(PrestigeSizes::tagTextSize, t.text, colour.rgba());
    caption->setObjectName(QStringLiteral("tag_text_") + place);
    ui::TextStyle style = caption->style();
    style.alignment = Qt::AlignHCenter | Qt::AlignTop;
    caption->setStyle(style);
    caption->setParent(cell);
    const int captionTop = PrestigeSizes::badgeTop + PrestigeSizes::badgeSide + PrestigeSizes::tagTextGap;
    // Room for the most lines a caption shows, measured without laying the text out.
    QFont f = caption->font();
    f.setPixelSize(int(std::lround(PrestigeSizes::tagTextSize)));
    const int captionHeight = int(std::ceil(PrestigeSizes::myTextLines * QFontMetricsF(f).lineSpacing()));
    caption->setGeometry((r.width() - PrestigeSizes::tagTextWidth) / 2, captionTop, PrestigeSizes::tagTextWidth,
                         captionHeight);
    cell->show();
    return cell;
}

} // namespace kelmoro::prestige
