#include "features/album/service/album_thumbnail_cache.h"

#include "runtime/image_decode.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QMutexLocker>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThreadPool>

#include <algorithm>

#include <cstring>
#include <new>
#include <vector>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelmoro::album {

namespace {

// An entry: this header, then the picture as JPEG (PNG when it has alpha).
// The checksum covers the picture, so a torn or altered file is a miss.
constexpr char kMagic[4] = {'K', 'T', 'H', 'B'};
constexpr quint32 kVersion = 1;
constexpr int kHeaderBytes = 4 + 4 * 4 + 16;
constexpr int kJpegQuality = 90;
const char* const kSuffix = ".thumb";
// An entry's file name (a SHA-256 in hex and the suffix) fits in this with room to spare.
constexpr std::size_t kNameBytes = 96;

#ifdef Q_OS_UNIX
// Memory for a trim's listing, straight from the system. A folder of small thumbnails holds
// tens of thousands of entries, and their list is megabytes for the length of a trim; from the
// heap, it left the worker's heap that much larger for good.
template<class T>
struct MappedAllocator {
    using value_type = T;
    MappedAllocator() = default;
    template<class U>
    MappedAllocator(const MappedAllocator<U>&)
    {
    }
    T* allocate(std::size_t n)
    {
        void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) { munmap(p, n * sizeof(T)); }
    friend bool operator==(const MappedAllocator&, const MappedAllocator&) { return true; }
};
#endif

QString defaultDirectory()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        base = QDir::tempPath() + QStringLiteral("/kelmoro");
    return base + QStringLiteral("/album_thumbnails");
}

struct SharedSlot {
    QMutex mutex;
    std::shared_ptr<ThumbnailCache> cache;
};

SharedSlot& slot()
{
    static SharedSlot s;
    return s;
}

QByteArray checksum(QByteArrayView payload)
{
    return QCryptographicHash::hash(payload, QCryptographicHash::Md5);
}

} // namespace

ThumbnailCache::ThumbnailCache(QString directory, qint64 maxBytes)
    : m_directory(std::move(directory)), m_maxBytes(std::max<qint64>(0, maxBytes))
{
}

std::shared_ptr<ThumbnailCache> ThumbnailCache::shared()
{
    SharedSlot& s = slot();
    QMutexLocker lock(&s.mutex);
    if (!s.cache)
        s.cache = std::make_shared<ThumbnailCache>(defaultDirectory());
    return s.cache;
}

void ThumbnailCache::setSharedDirectory(const QString& path, qint64 maxBytes)
{
    SharedSlot& s = slot();
    QMutexLocker lock(&s.mutex);
    s.cache =
        std::make_shared<ThumbnailCache>(path.isEmpty() ? defaultDirectory() : path, maxBytes);
}

std::optional<ThumbnailCache::Key> ThumbnailCache::keyFor(const QString& path, QSize pixels) const
{
    qint64 size = 0;
    qint64 modifiedNs = 0;
#ifdef Q_OS_UNIX
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    size = qint64(info.st_size);
    modifiedNs = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + qint64(info.st_mtim.tv_nsec);
#else
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    size = info.size();
    modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1'000'000;
#endif
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray key = path.toUtf8();
    key += '\0';
    key += QByteArray::number(size) + ' ' + QByteArray::number(modifiedNs) + ' '
           + QByteArray::number(pixels.width()) + 'x' + QByteArray::number(pixels.height()) + ' '
           + QByteArray::number(kVersion);
    hash.addData(key);
    return Key{QString::fromLatin1(hash.result().toHex()) + QLatin1String(kSuffix)};
}

QImage ThumbnailCache::load(const Key& key, QSize pixels, qreal ratio) const
{
    QFile file(m_directory + QLatin1Char('/') + key.fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    if (size < kHeaderBytes || size > kMaxEntryBytes)
        return {};
    const QByteArray bytes = file.read(size);
    file.close();
    bool good = bytes.size() == size && bytes.startsWith(QByteArrayView(kMagic, 4));
    if (good) {
        QDataStream in(bytes);
        in.skipRawData(4);
        quint32 version = 0, width = 0, height = 0, length = 0;
        in >> version >> width >> height >> length;
        const QByteArrayView sum(bytes.constData() + 20, 16);
        const QByteArrayView payload(bytes.constData() + kHeaderBytes, bytes.size() - kHeaderBytes);
        good = version == kVersion && int(width) == pixels.width() && int(height) == pixels.height()
               && qint64(length) == payload.size() && checksum(payload) == sum;
        if (good) {
            QImage image = imagedecode::decodeCoverBytes(payload.toByteArray(), pixels, ratio);
            if (image.size() == pixels)
                return image;
        }
    }
    // A damaged entry: gone, so the decode that follows writes a sound one.
    QFile::remove(file.fileName());
    return {};
}

void ThumbnailCache::store(const Key& key, const QImage& image)
{
    QByteArray payload;
    {
        QBuffer buffer(&payload);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, image.hasAlphaChannel() ? "png" : "jpeg");
        writer.setQuality(kJpegQuality);
        if (!writer.write(image))
            return;
    }
    QByteArray entry;
    entry.reserve(kHeaderBytes + payload.size());
    {
        QDataStream out(&entry, QIODevice::WriteOnly);
        out.writeRawData(kMagic, 4);
        out << kVersion << quint32(image.width()) << quint32(image.height())
            << quint32(payload.size());
    }
    entry += checksum(payload);
    entry += payload;

    QMutexLocker lock(&m_mutex);
    if (!m_ready)
        m_ready = QDir().mkpath(m_directory);
    if (!m_ready)
        return;
    // Written beside its place and renamed into it: a reader never sees half an entry.
    QSaveFile file(m_directory + QLatin1Char('/') + key.fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit())
        return;
    if (m_bytes < 0)
        m_bytes = bytesOnDisk();
    else
        m_bytes += entry.size();
    if (m_bytes > m_maxBytes)
        trimLocked();
}

void ThumbnailCache::trimLocked()
{
    // Down to three quarters of the bound, so that trimming is not paid on every store.
    const qint64 goal = m_maxBytes / 4 * 3;
#ifdef Q_OS_UNIX
    // The folder holds thousands of entries once the bound is reached, and a
    // long scroll trims it again and again. The entries are listed into one
    // flat array: a file-info object and a path string per entry, made and
    // freed on every trim, left the workers' memory in holes that grew with
    // the number of photos scrolled past.
    struct Entry {
        qint64 modified;
        qint64 size;
        char name[kNameBytes];
    };
    std::vector<Entry, MappedAllocator<Entry>> entries;
    qint64 total = 0;
    DIR* dir = ::opendir(QFile::encodeName(m_directory).constData());
    if (!dir)
        return;
    const auto closeDir = qScopeGuard([dir] { ::closedir(dir); });
    const int folder = ::dirfd(dir);
    const std::size_t suffix = std::strlen(kSuffix);
    while (const dirent* e = ::readdir(dir)) {
        const std::size_t length = std::strlen(e->d_name);
        struct stat info;
        if (length <= suffix || length >= kNameBytes
            || std::strcmp(e->d_name + length - suffix, kSuffix) != 0
            || ::fstatat(folder, e->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISREG(info.st_mode))
            continue;
        Entry entry{qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
                    qint64(info.st_size),
                    {}};
        std::memcpy(entry.name, e->d_name, length + 1);
        try {
            entries.push_back(entry);
        } catch (const std::bad_alloc&) {
            return; // no memory for the list: the next store tries again
        }
        total += entry.size;
    }
    // Oldest first.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    for (const Entry& e : entries) {
        if (total <= goal)
            break;
        if (::unlinkat(folder, e.name, 0) == 0)
            total -= e.size;
    }
#else
    QFileInfoList entries =
        QDir(m_directory)
            .entryInfoList({QLatin1String("*") + QLatin1String(kSuffix)}, QDir::Files, QDir::Time);
    qint64 total = 0;
    for (const QFileInfo& e : entries)
        total += e.size();
    while (total > goal && !entries.isEmpty()) {
        const QFileInfo oldest = entries.takeLast(); // sorted newest first
        if (QFile::remove(oldest.filePath()))
            total -= oldest.size();
    }
#endif
    m_bytes = total;
}

qint64 ThumbnailCache::bytesOnDisk() const
{
    qint64 total = 0;
    const QFileInfoList entries =
        QDir(m_directory).entryInfoList({QLatin1String("*") + QLatin1String(kSuffix)}, QDir::Files);
    for (const QFileInfo& e : entries)
        total += e.size();
    return total;
}

QImage ThumbnailCache::cover(const QString& path, QSize pixels, qreal ratio, Write write)
{
    if (pixels.isEmpty())
        return {};
    const std::optional<Key> key = keyFor(path, pixels);
    if (key) {
        QImage waiting = queued(*key, ratio);
        if (!waiting.isNull())
            return waiting;
        QImage cached = load(*key, pixels, ratio);
        if (!cached.isNull())
            return cached;
    }
    QImage image = imagedecode::decodeCoverFile(path, pixels, ratio);
    if (key && !image.isNull() && !(write == Write::queued && queue(*key, image)))
        store(*key, image);
    return image;
}

QImage ThumbnailCache::queued(const Key& key, qreal ratio) const
{
    QMutexLocker lock(&m_queueMutex);
    for (const Waiting& w : m_queue) {
        if (w.fileName == key.fileName) {
            QImage image = w.image;
            if (image.devicePixelRatio() != ratio)
                image.setDevicePixelRatio(ratio);
            return image;
        }
    }
    return {};
}

bool ThumbnailCache::queue(const Key& key, const QImage& image)
{
    const std::shared_ptr<ThumbnailCache> self = weak_from_this().lock();
    if (!self)
        return false;
    {
        QMutexLocker lock(&m_queueMutex);
        if (m_queuedBytes + image.sizeInBytes() > kMaxQueuedBytes)
            return false;
        m_queue.push_back(Waiting{key.fileName, image});
        m_queuedBytes += image.sizeInBytes();
    }
    // Below every decode in the workers' queue: the pictures asked for reach the screen
    // first, and the encoding and the disk's write follow when no picture waits.
    imagedecode::pool()->start([self] { self->writeQueued(); }, imagedecode::priority::write);
    return true;
}

void ThumbnailCache::writeQueued()
{
    Waiting* next = nullptr;
    {
        QMutexLocker lock(&m_queueMutex);
        for (Waiting& w : m_queue) {
            if (!w.writing) {
                w.writing = true;
                next = &w;
                break;
            }
        }
    }
    if (!next)
        return;
    // The entry stays in the queue while its file is written, so a look meanwhile finds it.
    store(Key{next->fileName}, next->image);
    QMutexLocker lock(&m_queueMutex);
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (&*it == next) {
            m_queuedBytes -= it->image.sizeInBytes();
            m_queue.erase(it);
            break;
        }
    }
}

} // namespace kelmoro::album
