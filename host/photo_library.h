#pragma once

#include "value_text.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kelmoro::host {

// The photo library the host's image plugin reads: a folder of pictures,
// scanned into the reply of "scan_image_picker".
class PhotoLibrary {
public:
    // The key of the list that holds every picture.
    static const char* const allImagesKey;

    // The folder of the generated sample library under the host's data folder.
    static QString defaultSampleDir(const QString& dataDir);
    // Creates the sample library in `dir` unless it holds pictures already.
    static bool ensureSampleLibrary(const QString& dir, QString* error = nullptr);

    // Scans `root` and its subfolders. The reply starts with every picture
    // under "IsKelmoroAlbumAllImages", then one entry per folder that holds
    // pictures; items are {"path", "size", "realPath"}. `android` leaves
    // "path" empty, to be filled later by thumbnail events. A picture whose
    // path is not UTF-8 (which no text of the channels can carry) is listed
    // through a link to it in `linkDir`, named by a hash of its path; when no
    // link can be made it is skipped with a line on stderr.
    static Value scan(const QString& root, bool android = false,
                      const QString& linkDir = defaultLinkDir());
    // Where scans put their links: "photo-links" in the host's data folder.
    static QString defaultLinkDir();
    static bool isPicture(const QString& fileName);
};

// Makes thumbnails of a scan's pictures in the background, as an Android host
// does, and reports them as image events: maps keyed like the scan reply whose
// lists run parallel to its lists, null where nothing new is known and
// {"path": thumbnail} where a thumbnail is ready.
class ThumbnailMaker : public QObject {
    Q_OBJECT
public:
    using EventSink = std::function<void(const Value& event)>;

    ThumbnailMaker(QString cacheDir, EventSink sink, QObject* parent = nullptr);
    ~ThumbnailMaker() override;

    // Starts on the pictures of `scanReply` (realPath of each item), the
    // all-pictures order first. A new start replaces an unfinished one.
    void start(const Value& scanReply);
    bool isRunning() const { return m_remaining > 0; }
    // Blocks until the background work is done; for shutdown and tests.
    void waitForDone();

    static constexpr int kSide = 240; // longest side of a thumbnail
    static constexpr int kBatch = 24; // thumbnails per event at most

    // The cache file for a picture; it changes when the picture does.
    QString thumbnailFile(const QString& realPath) const;

signals:
    void finished();

private:
    void done(quint64 generation, int jobIndex, const QString& thumbnail);
    void flush();

    QString m_cacheDir;
    EventSink m_sink;
    QThreadPool m_pool;
    std::shared_ptr<std::atomic_bool> m_cancel;
    quint64 m_generation = 0;
    std::vector<std::string> m_keys; // the scan reply's keys, in its order
    std::vector<std::vector<std::pair<std::string, size_t>>> m_positions; // per job
    std::vector<std::pair<int, QString>> m_ready;                         // job, thumbnail
    int m_remaining = 0;
};

} // namespace kelmoro::host
