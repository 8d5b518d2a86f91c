#pragma once

#include "features/album/album_model.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace kelmoro::album {

// A small picture from a local file, scaled to cover its square and cropped,
// decoded on the picture workers; a flat placeholder until then, the plain
// photo icon when the file cannot be read.
class CoverView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString source READ source)
public:
    CoverView(std::optional<QString> path, int side, QWidget* parent = nullptr);

    QString source() const { return m_path.value_or(QString()); }
    bool isLoaded() const { return !m_picture.isNull(); }
    bool hasFailed() const { return m_failed; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    std::optional<QString> m_path;
    QImage m_picture;
    bool m_requested = false;
    bool m_failed = false;
};

// The directory chooser: a dark veil over the whole body (no action of its
// own; it keeps touches from the grid) and at its top the white panel with a
// scrolling list of the directories. A tap on a row selects it.
class ChooserLayer : public QWidget {
    Q_OBJECT
public:
    ChooserLayer(AlbumModel* model, const std::vector<DirBean>& dirs, QWidget* parent = nullptr);

    QWidget* panel() const { return m_panel; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QWidget* row(int index, const DirBean& dir);

    QPointer<AlbumModel> m_model;
    QWidget* m_panel;
};

} // namespace kelmoro::album
