#pragma once

#include "features/prestige/service/prestige_entity.h"

#include <QAbstractScrollArea>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

namespace kelmoro {
class KineticScroller;
}

namespace kelmoro::ui {
class TextView;
}

namespace kelmoro::prestige {

class CategoryBlock;
class TagGrid;

// The content list of the page: its entries stacked at full width, scrolled
// by one finger, always draggable with the edge bounce even when shorter than
// the screen. Only what is near the shown part exists as widgets: a
// category's block is made when it comes near and dropped once it is far,
// and so are the tag cells within it, while every entry's place is known at
// once, so a reputation of any length costs no more to show than one screen
// of it and still scrolls to its true end.
class ReputationList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit ReputationList(QWidget* parent = nullptr);

    // Appends an entry: it spans the list's width less `margins`, and is as
    // tall as its height for that width (or its fixed height).
    void addEntry(QWidget* entry, const QMargins& margins = {});
    // Appends one entry per category, each spanning the full width; their
    // blocks are made from `categories` while they are near the shown part.
    void addCategories(std::shared_ptr<const std::vector<Reputations>> categories);

    // The widget that holds the entries, at the list's width and scrolled with it.
    QWidget* column() const { return m_column; }
    int entryCount() const { return int(m_entries.size()); }
    // The entry's widget, or null for a category whose block is not made now.
    QWidget* entry(int index) const { return m_entries.at(std::size_t(index)).widget; }
    KineticScroller* scroller() const { return m_scroller; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Entry {
        QWidget* widget; // null while a category's block is not made
        QMargins margins;
        int category = -1; // the category a block is made for; -1 for a widget added as it is
        qint64 y = 0;      // where the widget stands in the content, at the laid-out width
        int height = 0;
    };
    void relayout();
    void updateShown();
    CategoryBlock* makeBlock(int category);
    void placeEntry(const Entry& e);
    void placeColumn(qint64 top, qint64 bottom);
    QWidget* madeAfter(int index) const;

    QWidget* m_column;
    KineticScroller* m_scroller;
    std::vector<Entry> m_entries;
    std::vector<int> m_added; // the entries added as widgets, which always exist
    std::shared_ptr<const std::vector<Reputations>> m_categories;
    ui::TextView* m_nameMeasure = nullptr; // lays out the names too long for one line
    int m_laidOutWidth = -1;
    qint64 m_contentHeight = 0; // of all entries at the laid-out width, made or not
    qint64 m_origin = 0;        // the content's y at the column's top
    int m_madeFirst = 0;        // entries [m_madeFirst, m_madeLast) are near the shown part
    int m_madeLast = 0;
};

// One category: the band with its name and lit/total count, then the grid of
// its tags (objectName "category_block_<index>"). Its height is known at
// once, even without the block; the band and the grid are made the first
// time the block comes near the shown part of the list.
class CategoryBlock : public QWidget {
    Q_OBJECT
public:
    CategoryBlock(int index, std::shared_ptr<const Reputations> reputations,
                  QWidget* parent = nullptr);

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
    void makeRowsIn(int top, int bottom);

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
    ui::TextView* m_nameView = nullptr;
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
        QString badge; // lightBadge when lit, grayBadge otherwise
        QString text;  // "Lv<level> <name>" when lit, the name alone otherwise
    };

    TagGrid(int category, std::shared_ptr<const Reputations> reputations,
            QWidget* parent = nullptr);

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
    void makeRowsIn(int top, int bottom);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    static int heightFor(int tags, int width);

    // The look of a tag as the grid shows it.
    static Tag tagFor(const ExpertTags& tag);
    static bool isLit(const ExpertTags& tag);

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
