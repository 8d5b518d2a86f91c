#pragma once

#include "features/prestige/service/prestige_entity.h"

#include <QMargins>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

namespace kelmoro {
class KineticScroller;
}

namespace kelmoro::prestige {

class TagGrid;

// The content list of the page: its entries stacked at full width, scrolled
// by one finger, always draggable with the edge bounce even when shorter than
// the screen. Tag cells are made only for the rows near the shown part and
// dropped once they are far from it, so a long reputation costs no more to
// show than one screen of it.
class ReputationList : public QScrollArea {
    Q_OBJECT
public:
    explicit ReputationList(QWidget* parent = nullptr);

    // Appends an entry: it spans the list's width less `margins`, and is as
    // tall as its height for that width (or its fixed height).
    void addEntry(QWidget* entry, const QMargins& margins = {});

    QWidget* column() const { return m_column; }
    int entryCount() const { return int(m_entries.size()); }
    QWidget* entry(int index) const { return m_entries.at(std::size_t(index)).widget; }
    KineticScroller* scroller() const { return m_scroller; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry {
        QWidget* widget;
        QMargins margins;
    };
    void relayout();
    void updateShownRows();

    QWidget* m_column;
    KineticScroller* m_scroller;
    std::vector<Entry> m_entries;
    int m_laidOutWidth = -1;
};

// One category: the band with its name and lit/total count, then the grid of
// its tags (objectName "category_block_<index>"). Its height is known at
// once; the band and the grid are made the first time the block comes near
// the shown part of the list.
class CategoryBlock : public QWidget {
    Q_OBJECT
public:
    CategoryBlock(int index, std::shared_ptr<const Reputations> reputations, QWidget* parent = nullptr);

    int index() const { return m_index; }
    int litCount() const { return m_lit; }
    int totalCount() const { return m_total; }
    // The band ("category_band_<index>") and the grid ("tag_grid_<index>"); null until made.
    QWidget* band() const { return m_band; }
    TagGrid* grid() const { return m_grid; }
    int bandHeightFor(int width) const;

    // Places the band, its texts and the grid for `width`.
    void place(int width);
    // Makes the band and grid when [top, bottom) (block coordinates) meets
    // the block, and hands the range on to the grid's rows.
    void showBand(int top, int bottom);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    void make();
    int gridHeightFor(int width) const;

    int m_index;
    std::shared_ptr<const Reputations> m_reputations;
    QString m_name;
    QString m_count;
    int m_lit = 0;
    int m_total = 0;
    QWidget* m_band = nullptr;
    QWidget* m_nameView = nullptr;
    QWidget* m_countView = nullptr;
    TagGrid* m_grid = nullptr;
    int m_placedFor = -1;
    mutable int m_bandFor = -1; // the width m_bandHeight was measured for
    mutable int m_bandHeight = 0;
};

// The tags of one category in 3 columns without spacing, each cell 125 : 164.
// It is as tall as its rows and scrolls with the page. Cells (objectName
// "tag_cell_<category>_<tag>", with "badge_…" and "tag_text_…") exist only
// for the rows the list asks for; every cell's look can be read without them.
class TagGrid : public QWidget {
    Q_OBJECT
public:
    // What one cell shows.
    struct Tag {
        bool lit = false;
        QString badge;   // lightBadge when lit, grayBadge otherwise
        QString text;    // "Lv<level> <name>" when lit, the name alone otherwise
    };

    TagGrid(int category, std::shared_ptr<const Reputations> reputations, QWidget* parent = nullptr);

    int category() const { return m_category; }
    int tagCount() const;
    Tag tag(int index) const;
    int rowCount() const;
    static int rowsFor(int tags);
    // Where cell `index` stands in the grid at the current width.
    QRect cellRect(int index) const;
    // The cell widget, or null while its row is not made.
    QWidget* cell(int index) const { return m_cells.at(std::size_t(index)); }
    int madeCells() const;

    // Makes the cells of the rows that meet [top, bottom) (grid coordinates)
    // and drops the others.
    void showBand(int top, int bottom);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    static int heightFor(int tags, int width);

    // The look of a tag as the grid shows it.
    static Tag tagFor(const ExpertTags& tag);

private:
    static double cellWidth(int width);
    static double cellHeight(int width);
    QRect cellRectFor(int index, int width) const;
    QWidget* makeCell(int index);
    void dropRows(int first, int last);

    int m_category;
    std::shared_ptr<const Reputations> m_reputations;
    std::vector<QWidget*> m_cells;
    int m_firstRow = 0; // made rows: [m_firstRow, m_lastRow)
    int m_lastRow = 0;
    int m_madeForWidth = -1;
};

} // namespace kelmoro::prestige
