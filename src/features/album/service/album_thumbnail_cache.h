#pragma once

#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>

#include <list>
#include <memory>
#include <optional>

namespace kelmoro::album {

// Decoded thumbnails kept on disk, so that opening the album again fills its
// screen without decoding the originals. An entry holds one photo covered
// into one pixel size and is found by the photo's path, its size and
// modification time and that pixel size: a photo changed on disk is decoded
// again. File names are hashes of that key, never the host's paths. Entries
// are written whole or not at all (a temporary file renamed into place) and
// read with limits and a checksum: a damaged entry is a miss. The folder is
// bounded in bytes; past the bound the oldest entries go first. Every
// function is safe on the decoding threads.
class ThumbnailCache : public std::enable_shared_from_this<ThumbnailCache> {
public:
    static constexpr qint64 kDefaultMaxBytes = 64LL * 1024 * 1024;
    // An entry file larger than this is not read (a thumbnail is a few tens of KB).
    static constexpr qint64 kMaxEntryBytes = 8LL * 1024 * 1024;
    // The most bytes of decoded pictures that wait for their queued write: a first screen of
    // cells at pixel ratio 3. A long fling keeps the workers busy and the queue full; its
    // pictures are then written at once, as before.
    static constexpr qint64 kMaxQueuedBytes = 8LL * 1024 * 1024;

    // When cover() writes the entry of a photo it decoded.
    enum class Write {
        now,    // before it returns
        queued, // on a decode worker once no picture waits, so the screen fills first; until
                // then cover() answers from the queue. At kMaxQueuedBytes, or for an instance
                // not held by a shared_ptr, at once again.
    };

    explicit ThumbnailCache(QString directory, qint64 maxBytes = kDefaultMaxBytes);

    // The cache the album uses: "album_thumbnails" under the platform's cache
    // location, unless setSharedDirectory says otherwise (tests and
    // benchmarks point it at a temporary folder). Holders keep the instance
    // they got alive; a change of folder only affects later calls.
    static std::shared_ptr<ThumbnailCache> shared();
    // An empty path restores the default place.
    static void setSharedDirectory(const QString& path, qint64 maxBytes = kDefaultMaxBytes);

    // The photo at `path` scaled to cover `pixels` and cropped at the centre,
    // with `ratio` as its pixel ratio: from the cache when it holds the file
    // as it is now, else decoded and then kept. Null when the photo cannot be read.
    QImage cover(const QString& path, QSize pixels, qreal ratio, Write write = Write::now);

    QString directory() const { return m_directory; }
    qint64 maxBytes() const { return m_maxBytes; }
    // Bytes of the entries on disk now (reads the folder).
    qint64 bytesOnDisk() const;

private:
    struct Key {
        QString fileName; // the entry's file name in the folder
    };
    std::optional<Key> keyFor(const QString& path, QSize pixels) const;
    QImage load(const Key& key, QSize pixels, qreal ratio) const;
    void store(const Key& key, const QImage& image);
    void trimLocked();
    // The picture waiting for its write under `key`, or null.
    QImage queued(const Key& key, qreal ratio) const;
    // Queues the write of `image`; false when it is to be written at once.
    bool queue(const Key& key, const QImage& image);
    // Writes the oldest queued picture that no other worker is writing.
    void writeQueued();

    struct Waiting {
        QString fileName;
        QImage image;
        bool writing = false;
    };

    const QString m_directory;
    const qint64 m_maxBytes;
    QMutex m_mutex; // guards what follows
    qint64 m_bytes =
        -1; // entries' bytes as last counted plus what was stored since; -1: not counted
    bool m_ready = false;        // the folder exists
    mutable QMutex m_queueMutex; // guards what follows
    std::list<Waiting> m_queue;  // oldest first; a worker keeps a pointer to the one it writes
    qint64 m_queuedBytes = 0;
};

} // namespace kelmoro::album
