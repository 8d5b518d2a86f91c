#pragma once

#include "features/album/album_model.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

template<class T>
class QFutureWatcher;
class QScrollArea;

class QVBoxLayout;

namespace kelmoro::album {

// Counts of cover decodes, shared with the workers (which may outlive the chooser).
struct CoverDecodes {
    std::atomic<int> queued{0};  // asked of the picture workers
    std::atomic<int> started{0}; // actually decoded (not dropped before a worker took them)
};

// A small picture from a local file, scaled to cover its square and cropped,
// decoded on the picture workers once it is painted (so only covers on
// screen are asked for); a flat placeholder until then, the plain photo icon
// when the file cannot be read. A decode asked for and not yet started is
// dropped when the cover goes, scrolls away or changes its file.
class CoverView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString source READ source)
public:
    CoverView(std::optional<QString> path, int side, std::shared_ptr<CoverDecodes> counts,
              QWidget* parent = nullptr);
    ~CoverView() override;

    QString source() const { return m_path.value_or(QString()); }
    bool isLoaded() const { return !m_picture.isNull(); }
    bool hasFailed() const { return m_failed; }
    bool isPending() const { return m_watcher != nullptr; }
    const QImage& picture() const { return m_picture; }

    // Shows another file (an image event filled the directory's first photo).
    void setPath(const std::optional<QString>& path);
    // Drops a decode not yet started; it is asked for again when next painted.
    void cancel();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void request();

    std::optional<QString> m_path;
    std::shared_ptr<CoverDecodes> m_counts;
    std::shared_ptr<std::atomic_bool> m_wanted;
    QFutureWatcher<QImage>* m_watcher = nullptr;
    QImage m_picture;
    bool m_requested = false;
    bool m_failed = false;
};

// The directory chooser: a dark veil over the whole body (no action of its
// own; it keeps touches from the grid) and at its top the white panel with a
// scrolling list of the directories. A tap on a row selects it. Row widgets
// exist only for the rows in view and a view's height around them, so a
// library of thousands of folders opens as fast as one of ten.
class ChooserLayer : public QWidget {
    Q_OBJECT
public:
    ChooserLayer(AlbumModel* model, const std::vector<DirBean>& dirs, QWidget* parent = nullptr);

    QWidget* panel() const { return m_panel; }
    QScrollArea* list() const { return m_scroll; }
    std::size_t rowCount() const { return m_dirs.size(); }
    // The row's widget and its cover; null while the row is far from the view.
    QWidget* rowWidget(std::size_t row) const { return m_rows.at(row); }
    CoverView* cover(std::size_t row) const { return m_covers.at(row); }
    // Follows new covers of the same rows.
    void updateCovers(const std::vector<DirBean>& dirs);

    // Cover decodes asked for and actually started, for tests; they outlive the chooser.
    std::shared_ptr<const CoverDecodes> decodeCounts() const { return m_counts; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QWidget* row(int index, const DirBean& dir);
    // Makes the rows around the view and drops the others.
    void placeRows();
    // Drops the decodes of covers that scrolled out of the list's view.
    void dropHiddenCovers();
    // Sizes the panel to the layer; where it reaches the home indicator, its
    // list ends above it so the last row can be scrolled clear of it.
    void placePanel();

    AlbumModel* m_model; // outlives the chooser, which is part of its page
    QWidget* m_panel;
    QVBoxLayout* m_panelLayout = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    std::vector<DirBean> m_dirs;
    std::vector<QWidget*> m_rows;     // by row; null where not made
    std::vector<CoverView*> m_covers; // by row; null where not made
    std::shared_ptr<CoverDecodes> m_counts = std::make_shared<CoverDecodes>();
};

} // namespace kelmoro::album
