#pragma once

#include "features/prestige/service/prestige_entity.h"

#include <QMargins>
#include <QScrollArea>
#include <QString>
#include <QWidget>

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
// its tags (objectName "category_block_<index>").
class CategoryBlock : public QWidget {
    Q_OBJECT
public:
    CategoryBlock(int index, const Reputations& reputations, QWidget* parent = nullptr);

    TagGrid* grid() const { return m_grid; }
    int bandHeightFor(int width) const;

    // Places the band, its texts and the grid for `width`.
    void place(int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

private:
    QWidget* m_band;
    QWidget* m_name;
    QWidget* m_count;
    TagGrid* m_grid;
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

    TagGrid(int category, std::vector<Tag> tags, QWidget* parent = nullptr);

    int category() const { return m_category; }
    int tagCount() const { return int(m_tags.size()); }
    const Tag& tag(int index) const { return m_tags.at(std::size_t(index)); }
    int rowCount() const;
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

    // The look of a tag as the grid shows it.
    static Tag tagFor(const ExpertTags& tag);

private:
    double cellWidth(int width) const;
    double cellHeight(int width) const;
    QRect cellRectFor(int index, int width) const;
    QWidget* makeCell(int index);
    void dropRows(int first, int last);

    int m_category;
    std::vector<Tag> m_tags;
    std::vector<QWidget*> m_cells;
    int m_firstRow = 0; // made rows: [m_firstRow, m_lastRow)
    int m_lastRow = 0;
    int m_madeForWidth = -1;
};

} // namespace kelmoro::prestige
