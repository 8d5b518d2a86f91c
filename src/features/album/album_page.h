#pragma once

#include "common/ui/page_kit.h"
#include "common/ui/page_shell.h"
#include "features/album/album_model.h"
#include "runtime/page_container.h"

#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;

namespace kelmoro::ui {
class PageBar;
}

namespace kelmoro::album {

class AlbumGrid;
class AlbumState;
class ChooserLayer;
class IconView;

// The "album" page: a photo picker. Creates its view model from the page
// parameters and shows its state.
class AlbumPage : public ui::PageShell<AlbumModel, AlbumState>, public SystemBackHandler {
    Q_OBJECT
public:
    AlbumPage(std::optional<QString> provider, std::optional<bool> needCamera,
              std::optional<qint64> maxCount, std::optional<QStringList> selectedPath,
              QWidget* parent = nullptr);

    // The parameters as the host gave them (absent stays absent), as the model keeps them.
    const std::optional<QString>& provider() const { return model()->provider; }
    std::optional<bool> needCamera() const { return model()->givenNeedCamera(); }
    std::optional<qint64> maxCount() const { return model()->givenMaxCount(); }
    const std::optional<QStringList>& selectedPath() const { return model()->givenSelectedPath(); }

    // As "取消": the page closes with "".
    bool handleSystemBack() override;
};

// The page's screen: a bar with "取消", the directory title with its arrow
// and "下一步"; below it the photo area (spinner, empty text or grid) with the
// directory chooser above it. It only draws and forwards taps; every decision
// is the model's.
class AlbumState : public QWidget {
    Q_OBJECT
public:
    explicit AlbumState(AlbumModel* model, QWidget* parent = nullptr);
    ~AlbumState() override;

    // The photo area's switch: spinner, empty text or the grid.
    ui::BodySwitch* mainView() const { return m_mainView; }
    // The current view of the photo area: "loading_item", "empty_item" or the grid.
    QWidget* photoArea() const;
    AlbumGrid* grid() const { return m_grid; }
    ChooserLayer* popWindow() const { return m_pop; }
    ui::TextView* titleText() const { return m_titleText; }
    IconView* titleArrow() const { return m_arrow; }

private:
    friend class ui::PageShell<AlbumModel, AlbumState>;
    void initState();
    QWidget* buildBar();
    void showPhotos(const PhotoList& list);
    // Takes the grid out of the photo area before the area shows something else.
    void keepGrid();
    void showDirs(const DirList& dirs);
    void showTitle(const QString& title);

    AlbumModel* m_model;
    QWidget* m_body = nullptr;
    ui::BodySwitch* m_mainView = nullptr;
    AlbumGrid* m_grid = nullptr;
    bool m_gridShown = false;
    ChooserLayer* m_pop = nullptr;
    ui::TextView* m_titleText = nullptr;
    IconView* m_arrow = nullptr;
    QWidget* m_titleButton = nullptr; // the chooser's toggle: expanded while the chooser shows
};

} // namespace kelmoro::album
