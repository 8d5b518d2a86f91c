/*
 * Holds the state of the photo picker and publishes it through albumLive (photos shown), dirLive
 * (directory chooser) and titleData. initScanImages() starts the scan, and onScan() turns its
 * result into the photo map and the directory rows. On Android, events also deliver photo paths,
 * matched by directory key and position; those that come before the scan result are kept and
 * merged in by onScan(). Taps change selectedPaths, and the page's answer leaves through close(),
 * which stops asking once a request to close has been accepted.
 */
#include "features/album/album_model.h"

#include "common/toast/toast.h"
#include "features/album/service/album_repository.h"
#include "plugin/kelmoro_flutter_plugin.h"
#include "runtime/console.h"
#include "runtime/display.h"
#include "runtime/guard.h"
#include "runtime/page_container.h"

#include <algorithm>

namespace kelmoro::album {

using plugin::ScanImageItem;
using plugin::ScanImageMap;

namespace {

const QString& allImagesKey()
{
    static const QString key = QString::fromLatin1(ScanImageMap::allImagesKey);
    return key;
}

// Display text only; lookups and comparisons go by allImagesKey().
const QString& allImagesText()
{
    static const QString name = QString::fromUtf8(AlbumModel::allImagesName);
    return name;
}

} // namespace

// A missing or negative maxCount becomes noLimit, while 0 is kept as given. Inside the parentheses
// of the initialisers, the names mean the parameters, not the members they share a name with.
AlbumModel::AlbumModel(std::optional<QString> provider, std::optional<bool> needCamera,
                       std::optional<qint64> maxCount, std::optional<QStringList> selectedPath,
                       QObject* parent)
    : BaseModel(parent), imageMap(std::make_shared<ScanImageMap>()), nowDirKey(allImagesKey()),
      showCamera(needCamera.value_or(false)), provider(std::move(provider)),
      maxCount(maxCount && *maxCount >= 0 ? *maxCount : noLimit),
      isAndroid(HostDisplay::isAndroid()), m_needCamera(needCamera), m_maxCount(maxCount),
      m_selectedPath(std::move(selectedPath))
{
    if (m_selectedPath && !m_selectedPath->isEmpty())
        selectedPaths = *m_selectedPath;
}

AlbumModel::~AlbumModel()
{
    dispose();
}

QString AlbumModel::limitText(qint64 maxCount)
{
    return QStringLiteral("最多选择") + QString::number(maxCount) + QStringLiteral("张图片");
}

// On Android `path` may be filled in later by an event, so realPath identifies the photo there and
// a selection does not depend on that arrival. A photo without a key cannot be selected.
std::optional<QString> AlbumModel::keyOf(const ScanImageItem& item) const
{
    return isAndroid ? item.realPath : item.path;
}

// Null means there is nothing to show yet, whereas an empty list means the scan found no photos.
// The returned pointer keeps the whole map alive, so a list already handed out outlasts a
// replacement of imageMap.
PhotoList AlbumModel::currentList() const
{
    if (ScanImageMap::Items* items = imageMap->find(nowDirKey))
        return PhotoList(imageMap, items); // shares the map's ownership, points at the list
    if (m_scanArrived && nowDirKey == allImagesKey())
        return std::make_shared<ScanImageMap::Items>();
    return nullptr;
}

// Looks in the list last published through albumLive, so an index means what the views were given.
// The sign is tested before the cast, so the camera cell's -1 gives null.
const ScanImageItem* AlbumModel::photoAt(int index) const
{
    const auto& list = albumLive.value();
    if (!list || !*list || index < 0 || std::size_t(index) >= (*list)->size())
        return nullptr;
    return &(**list)[std::size_t(index)];
}

void AlbumModel::initScanImages(QWidget* context)
{
    // Listening starts before the scan is requested, so paths sent while it runs reach
    // keepEarly().
    if (isAndroid) {
        eventSubscription = plugin::KelmoroFlutterPlugin::eventChannel().listen(
            this, [this](const Value& event) { _onEvent(event); },
            [this](const Error& error) { _onError(error); });
    }
    AlbumRepository::getInstance().scanPhoneImg().listen(
        this, [this](ScanImageMap map) { onScan(std::move(map)); },
        [this, toast = guard(context, [context](const QString& text) {
                   Toast::show(context, text);
               })](const Error& error) mutable {
        m_early = {}; // no result will come to apply them to
        m_earlyCount = 0;
        toast(error.text());
        Console::write(error.text());
        });
}

void AlbumModel::onScan(ScanImageMap map)
{
    // A new map is made instead of overwriting the old one, because lists published earlier may
    // still point into the old one.
    imageMap = std::make_shared<ScanImageMap>(std::move(map));
    m_scanArrived = true;
    // Paths that came before the result apply first, as if they had come after it.
    for (auto it = m_early.begin(); it != m_early.end(); ++it) {
        ScanImageMap::Items* items = imageMap->find(it.key());
        if (!items)
            continue;
        std::vector<plugin::PhotoText>& paths = it.value();
        // Positions beyond the shorter side are ignored: 5 kept paths and 3 photos give 3 updates.
        // A path that the scan itself supplied is not replaced.
        const std::size_t n = std::min(paths.size(), items->size());
        for (std::size_t i = 0; i < n; ++i) {
            ScanImageItem& item = (*items)[i];
            if (paths[i] && item.path.isEmpty())
                item.path = std::move(paths[i]);
        }
    }
    m_early = {};
    m_earlyCount = 0;
    dirList.clear();
    bool allPublished = false;
    for (std::size_t i = 0; i < imageMap->size(); ++i) {
        const auto& [key, items] = imageMap->at(i);
        if (items.empty())
            continue;
        // The key doubles as the row's name, except for the all-images entry, which gets its
        // display text below.
        DirBean bean{key, items.front().path, qint64(items.size()), key};
        if (key == allImagesKey()) {
            albumLive.notifyView(PhotoList(imageMap, &imageMap->itemsAt(i)));
            titleData.notifyView(allImagesText());
            bean.dirName = allImagesText();
            allPublished = true;
        }
        dirList.push_back(std::move(bean));
    }
    // Also reached when the all-images entry exists but is empty, since the loop skips empty
    // entries. currentList() gives a non-null list here because m_scanArrived is already set.
    if (!allPublished && nowDirKey == allImagesKey()) {
        // No photos at all: an empty list shows the empty text, not a spinner forever.
        albumLive.notifyView(currentList());
        titleData.notifyView(allImagesText());
    }
}

// Stores paths by directory name and position until onScan() can match them to photos. The first
// non-empty path for a position wins, as in applyEvent().
void AlbumModel::keepEarly(const Value& event)
{
    if (!event.is_object())
        return;
    for (const auto& [name, updates] : event.get_ref<const Value::object_t&>()) {
        if (!updates.is_array())
            continue;
        std::vector<plugin::PhotoText>* paths = nullptr;
        const auto& list = updates.get_ref<const Value::array_t&>();
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Value& u = list[i];
            if (!u.is_object())
                continue;
            auto p = u.find("path");
            if (p == u.end() || !p->is_string())
                continue;
            // The entry is created at the first usable path, so a name without one takes no room.
            if (!paths)
                paths = &m_early[toQString(name)];
            if (i >= paths->size()) {
                // More positions than any scan can hold cannot matter: the rest is dropped.
                if (m_earlyCount + (i + 1 - paths->size()) > maxEarlyPositions)
                    break;
                // Skipped positions count too: with 3 slots and i = 5, the list grows by 3 and
                // slots 3 and 4 stay empty. The total runs across all directories.
                m_earlyCount += i + 1 - paths->size();
                paths->resize(i + 1);
            }
            if ((*paths)[i].isEmpty())
                (*paths)[i] = toQString(p->get_ref<const std::string&>());
        }
    }
}

// Fills in missing paths by position, so an unusable entry still holds its place in the list.
// Returns true only if some directory's photo 0 got a path, since covers are taken from that
// photo.
bool AlbumModel::applyEvent(const Value& event)
{
    if (!event.is_object())
        return false;
    bool firstChanged = false;
    for (std::size_t d = 0; d < imageMap->size(); ++d) {
        const std::string key = imageMap->at(d).first.toStdString();
        auto found = event.find(key);
        if (found == event.end() || !found->is_array())
            continue;
        const auto& updates = found->get_ref<const Value::array_t&>();
        ScanImageMap::Items& items = imageMap->itemsAt(d);
        const std::size_t n = std::min(updates.size(), items.size());
        for (std::size_t i = 0; i < n; ++i) {
            const Value& u = updates[i];
            if (!u.is_object())
                continue;
            auto p = u.find("path");
            if (p == u.end() || !p->is_string())
                continue;
            ScanImageItem& item = items[i];
            if (item.path && !item.path.isEmpty())
                continue;
            item.path = toQString(p->get_ref<const std::string&>());
            firstChanged = firstChanged || i == 0;
        }
    }
    return firstChanged;
}

bool AlbumModel::refreshCovers()
{
    bool changed = false;
    for (DirBean& bean : dirList) {
        // Rows are matched by key, not index, because directories without photos have no row.
        const ScanImageMap::Items* items = imageMap->find(bean.dirKey);
        if (!items || items->empty())
            continue;
        const std::optional<QString> cover = items->front().path;
        if (cover != bean.pic) {
            bean.pic = cover;
            changed = true;
        }
    }
    return changed;
}

void AlbumModel::_onEvent(const Value& event)
{
    if (!m_scanArrived) {
        keepEarly(event);
    } else if (applyEvent(event) && refreshCovers() && showPop) {
        dirLive.notifyView(dirList); // the open chooser shows the new covers
    }
    albumLive.notifyView(currentList());
}

void AlbumModel::_onError(const Error& error)
{
    Console::write(QStringLiteral("ERROR ") + error.text());
}

void AlbumModel::selectDir(int index)
{
    if (index < 0 || std::size_t(index) >= dirList.size())
        return;
    // A copy, so the row stays valid even if a listener changes dirList during the notifications.
    const DirBean d = dirList[std::size_t(index)];
    titleData.notifyView(d.dirName);
    // Must be set before currentList(), which looks up the list by this key.
    nowDirKey = d.dirKey;
    dirLive.notifyView(std::nullopt);
    showPop = false;
    albumLive.notifyView(currentList());
}

// Publishing a list opens the chooser and publishing nullopt closes it; showPop is kept in step
// for _onEvent().
void AlbumModel::changPopState()
{
    if (showPop) {
        showPop = false;
        dirLive.notifyView(std::nullopt);
    } else {
        showPop = true;
        dirLive.notifyView(dirList);
    }
    titleData.notifyView(nowDirName());
}

QString AlbumModel::nowDirName() const
{
    return nowDirKey == allImagesKey() ? allImagesText() : nowDirKey;
}

void AlbumModel::clickItem(QWidget* context, int index)
{
    const ScanImageItem* photo = photoAt(index);
    if (!photo)
        return;
    const std::optional<QString> key = keyOf(*photo);
    if (!key)
        return;
    // Removal is tried before the limit, so a full selection can still be reduced. With a limit of
    // 3 and 3 selected, tapping a selected photo leaves 2, while tapping another shows the
    // message.
    if (selectedPaths.contains(*key)) {
        selectedPaths.removeOne(*key);
    } else if (hasLimit() && selectedPaths.size() >= maxCount) {
        Toast::show(context, limitText(maxCount));
        return;
    } else {
        selectedPaths.append(*key);
    }
    // The list is unchanged and is published again so that views redraw the selection. The
    // dereference holds because photoAt() has already found a photo in it.
    albumLive.notifyView(*albumLive.value());
}

bool AlbumModel::isSelect(int index) const
{
    if (selectedPaths.isEmpty())
        return false;
    const ScanImageItem* photo = photoAt(index);
    if (!photo)
        return false;
    const std::optional<QString> key = keyOf(*photo);
    return key && selectedPaths.contains(*key);
}

// Tells the views which photos can no longer be added: at the limit, true for unselected photos
// and false for selected ones.
bool AlbumModel::isFullSelect(int index) const
{
    return hasLimit() && selectedPaths.size() == maxCount && !isSelect(index);
}

void AlbumModel::nativeCamera(QWidget* context)
{
    if (m_closeRequested)
        return;
    if (hasLimit() && selectedPaths.size() == maxCount) {
        Toast::show(context, limitText(maxCount));
        return;
    }
    AlbumRepository::getInstance().nativeCamera().listen(
        this,
        guard(
            context,
            [this, context](std::optional<QString> path) {
        // Checked again because several camera requests can be under way when the first reply
        // arrives.
        if (m_closeRequested)
            return; // an earlier reply closes the page already
        if (path && !path->isEmpty())
            close(context, Value(path->toStdString()));
        else
            Toast::show(context, QStringLiteral("没有拍摄照片"));
            }),
        [this, toast = guard(context, [context](const QString& text) {
                   Toast::show(context, text);
               })](const Error& error) mutable {
        if (m_closeRequested)
            return;
        toast(error.text());
        Console::write(error.text());
    });
}

void AlbumModel::onNext(QWidget* context)
{
    // An empty selection gives the same answer as onCancel(), an empty string.
    if (selectedPaths.isEmpty()) {
        close(context, Value(""));
        return;
    }
    Value list = Value::array();
    for (const QString& key : selectedPaths)
        list.push_back(key.toStdString());
    close(context, list);
}

void AlbumModel::onCancel(QWidget* context)
{
    close(context, Value(""));
}

void AlbumModel::close(QWidget* context, const Value& result)
{
    // The host closes the page in its own time; until then more taps must not ask again.
    if (m_closeRequested)
        return;
    // Takes the navigator's answer, so a refused request leaves later taps free to try again.
    m_closeRequested = Navigator::pop(context, result);
}

void AlbumModel::dispose()
{
    if (!m_disposed.dispose())
        return;
    // Events are cancelled first, so none can publish to the live values disposed of below.
    eventSubscription.cancel();
    albumLive.dispost();
    dirLive.dispost();
    titleData.dispost();
}

} // namespace kelmoro::album
