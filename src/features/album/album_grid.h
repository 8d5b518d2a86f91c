#pragma once

#include "features/album/album_icons.h"
#include "features/album/album_model.h"
#include "runtime/press_tracker.h"

#include <QAbstractScrollArea>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QSet>

#include <atomic>
#include <memory>
#include <vector>

namespace kelmoro::album {

// The photo grid: three square cells to a row, the camera cell first when
// asked for. Only the rows on screen are painted and only their pictures
// (and a couple of rows around) are decoded, on the picture workers, at the
// size they show; decoded pictures live in a bounded cache. A cell whose
// picture is not ready shows a flat placeholder, so nothing moves when it
// arrives. For accessibility, tests and the host's dump, every cell on screen
// has an invisible stand-in child ("camera_cell" / "photo_cell") carrying its
// name, `source`, selection and veil; touches pass through it to the grid.
class AlbumGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit AlbumGrid(AlbumModel* model, QWidget* parent = nullptr);
    ~AlbumGrid() override;

    // Shows `list` (a directory's photos); a different list starts at the top.
    void setPhotos(PhotoList list);
    const PhotoList& photos() const { return m_list; }

    int cellCount() const;
    // The photo position of a cell, or -1 for the camera cell.
    int photoIndex(int cell) const { return m_model->showCamera ? cell - 1 : cell; }
    // Cell geometry in content coordinates (0 = top of the first row).
    QRect cellRect(int cell) const;
    int cellSide() const;
    int contentHeight() const;
    // The cell under a point of the viewport, or -1.
    int cellAt(QPoint viewportPos) const;
    // The cells intersecting the view, first to last (empty when none).
    std::pair<int, int> visibleCells() const;

    // Counters for tests and benchmarks.
    int decodesStarted() const { return m_decodesStarted; }
    int pendingDecodes() const { return int(m_pending.size()); }
    // Decodes handed to the workers whose answer has not come back, wanted or not.
    int decodesInFlight() const { return m_inFlight; }
    int cachedPictures() const { return m_cache.count(); }
    qint64 cachedBytes() const { return m_cache.totalCost() * 1024; }
    // Memory mappings made for pictures by every grid so far (the others were used again).
    static int pictureMappingsMade();
    // Bytes of picture mappings kept spare for pictures to come.
    static qint64 sparePictureBytes();
    // True when the cell's picture is decoded and ready to paint.
    bool hasPicture(int cell) const;

signals:
    void painted();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    struct Pending {
        std::shared_ptr<std::atomic_bool> wanted;
        int cell;
    };
    void updateRange();
    // Places the stand-ins of the cells on screen; `refresh` also rewrites those that kept their
    // cell (the list, the selection or the size changed).
    void updateStandIns(bool refresh = true);
    // Marks for repaint the cells on screen that show the picture `key`.
    void updateCellsOf(const QString& key);
    void describeStandIn(QWidget* w, int cell);
    // Asks for the pictures of the cells on screen and of the rows around them.
    void requestAround();
    // Asks for the pictures of cells firstCell..lastCell; those in `shown` (on screen) go first.
    void requestPictures(int firstCell, int lastCell, std::pair<int, int> shown);
    void pictureArrived(const QString& key, const QImage& image, bool skipped);
    QString pictureKey(const QString& path) const;
    QSize picturePixels() const;
    const QPixmap& iconPixmap(AlbumIcon icon, int size, const QColor& colour);
    void paintCamera(QPainter& p, const QRect& r);
    QFont cameraFont(const QString& text, QSize cell) const;
    void paintPhoto(QPainter& p, const QRect& r, int index);
    void tapCell(int cell);

    AlbumModel* m_model; // outlives the grid, which is part of its page
    PhotoList m_list;
    QCache<QString, QImage> m_cache; // cost in KiB
    QSet<QString> m_failed;          // pictures that could not be read
    QHash<QString, Pending> m_pending;
    QHash<QString, QPixmap> m_icons;
    std::vector<QWidget*> m_standIns; // cell c has m_standIns[c % size], so a scroll moves none
    std::vector<int> m_standInCell;   // the cell each stand-in shows, or -1
    PressTracker m_press;
    int m_pressedCell = -1;
    int m_decodesStarted = 0;
    int m_inFlight = 0;
    // Set once the grid scrolls on its list; read by the workers when a decode starts.
    std::shared_ptr<std::atomic_bool> m_scrolled = std::make_shared<std::atomic_bool>(false);
};

} // namespace kelmoro::album
