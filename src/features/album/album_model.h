#pragma once

#include "common/base/dispose_flag.h"
#include "common/live/base_model.h"
#include "common/live/live_data.h"
#include "plugin/scan_image_item.h"
#include "runtime/channel/event_channel.h"
#include "runtime/error.h"
#include "runtime/value.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace kelmoro::album {

// One directory of the chooser: its display name, the file of its first
// photo as cover, and how many photos it holds. `dirKey` is the directory's
// key in the scan result, so a row finds its own list even when a host folder
// is named like the all-photos row.
struct DirBean {
    QString dirName;
    std::optional<QString> pic;
    qint64 picCount = 0;
    QString dirKey;

    bool operator==(const DirBean&) const = default;
};

// The photos of one directory as the grid shows them. It shares the scanned
// items (no copy per publication): image events change the very objects the
// grid reads. Null stands for "no list yet".
using PhotoList = std::shared_ptr<plugin::ScanImageMap::Items>;
// The chooser's rows while it is open; nothing while it is closed.
using DirList = std::optional<std::vector<DirBean>>;

// The "album" page's view model: the scanned photos by directory, the current
// directory, the chooser's state and the selection with its limit. It
// publishes what the screen draws, shows limits and failures as toasts, asks
// the host for the camera and closes the page with the result.
//
// Choices of this module where the host leaves values out:
// - No "maxCount", or a negative one: there is no limit. Every photo can be
//   selected, nothing is ever veiled, the camera is never blocked.
//   A "maxCount" of 0 is a limit of 0: nothing can be added.
// - No "needCamera": no camera cell.
// - A photo without a selection key (no "realPath" on Android, no "path"
//   elsewhere) cannot be selected: a tap on it does nothing.
// - A scan whose all-photos list is empty or missing shows the empty text
//   ("没有发现照片哦") rather than a spinner that never ends; the other
//   directories are still offered in the chooser.
// - Image events that come before the scan result (an Android host may send
//   them right after a large answer, which is still being read) are kept and
//   applied when the result is in. They are merged as they come, by directory
//   and position, so many events cost no more than one; at most
//   maxEarlyPositions positions are kept, as many as a scan can hold.
// - An image event that fills the first photo of a directory gives its
//   chooser row that photo as cover.
// - Once the page has asked to close ("取消", "下一步" or a camera photo), it
//   asks no more: further closing taps and camera replies are ignored.
class AlbumModel : public BaseModel {
    Q_OBJECT
public:
    static constexpr qint64 noLimit = std::numeric_limits<qint64>::max();
    static constexpr const char* allImagesName = "全部相片";

    AlbumModel(std::optional<QString> provider, std::optional<bool> needCamera,
               std::optional<qint64> maxCount, std::optional<QStringList> selectedPath,
               QObject* parent = nullptr);
    ~AlbumModel() override;

    LiveData<PhotoList> albumLive;
    LiveData<DirList> dirLive;
    LiveData<QString> titleData;

    // The scan result as received; the lists of albumLive point into it.
    std::shared_ptr<plugin::ScanImageMap> imageMap;
    QStringList selectedPaths;
    QString nowDirKey;
    EventSubscription eventSubscription;
    bool showCamera = false;
    std::optional<QString> provider;
    qint64 maxCount = noLimit;
    bool showPop = false;
    bool isAndroid = false;
    std::vector<DirBean> dirList;

    // The parameters as the host gave them (absent stays absent; `provider`
    // is one of them): the fields above hold what the page makes of them.
    std::optional<bool> givenNeedCamera() const { return m_needCamera; }
    std::optional<qint64> givenMaxCount() const { return m_maxCount; }
    const std::optional<QStringList>& givenSelectedPath() const { return m_selectedPath; }

    void initScanImages(QWidget* context);
    void _onEvent(const Value& event);
    void _onError(const Error& error);
    void selectDir(int index);
    void changPopState();
    QString nowDirName() const;
    void clickItem(QWidget* context, int index);
    bool isSelect(int index) const;
    bool isFullSelect(int index) const;
    void nativeCamera(QWidget* context);
    void onNext(QWidget* context);
    // "取消": closes the page with "".
    void onCancel(QWidget* context);
    void dispose();

    // The selection key of a photo: realPath on Android hosts, else path.
    std::optional<QString> keyOf(const plugin::ScanImageItem& item) const;
    // The photo at `index` of the current list, or null.
    const plugin::ScanImageItem* photoAt(int index) const;
    bool hasLimit() const { return maxCount != noLimit; }
    bool scanArrived() const { return m_scanArrived; }
    // True once the page has asked its container to close.
    bool closeRequested() const { return m_closeRequested; }
    // Positions of image events kept while the scan result is not in yet.
    std::size_t earlyPositions() const { return m_earlyCount; }
    static constexpr std::size_t maxEarlyPositions = plugin::maxScanPhotos;

    static QString limitText(qint64 maxCount);

private:
    void onScan(plugin::ScanImageMap map);
    // Applies an image event to imageMap; true when a directory's first photo changed.
    bool applyEvent(const Value& event);
    // Merges an image event that came before the scan result into m_early.
    void keepEarly(const Value& event);
    // Points each chooser row's cover at its directory's first photo; true when one changed.
    bool refreshCovers();
    // The current directory's list; an empty one once the scan has come
    // without it, nothing before the scan.
    PhotoList currentList() const;
    void close(QWidget* context, const Value& result);

    std::optional<bool> m_needCamera;
    std::optional<qint64> m_maxCount;
    std::optional<QStringList> m_selectedPath;
    bool m_scanArrived = false;
    DisposeFlag m_disposed;
    bool m_closeRequested = false;
    // Early image events merged: directory key → per position the path that
    // applying them in order would leave (the first non-empty one, else ""),
    // absent where none came.
    QHash<QString, std::vector<plugin::PhotoText>> m_early;
    std::size_t m_earlyCount = 0;
};

} // namespace kelmoro::album
