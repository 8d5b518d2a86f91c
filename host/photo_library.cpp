#include "photo_library.h"

#include "sample_art.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <climits>
#include <cstdio>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelmoro::host {

const char* const PhotoLibrary::allImagesKey = "IsKelmoroAlbumAllImages";

namespace {
const QString kSampleMarker = QStringLiteral(".kelmoro-sample-library");

// A folder of the sample library: its name, how many pictures, their shape.
struct SampleFolder {
    const char* name;
    int count;
    bool landscape;
};

// The sample library: a few folders of different sizes, like a phone's.
const QList<SampleFolder>& sampleFolders()
{
    static const QList<SampleFolder> folders = {
        {"相机", 9, false},
        {"截图", 4, false},
        {"旅行", 7, true},
        {"美食", 5, true},
    };
    return folders;
}

// One picture file found by a scan.
struct Picture {
    QString path;
    qint64 size = 0;
    qint64 modified = 0;
    QString folder; // relative to the root; empty for the root itself
};

// Newest first, as a phone's gallery shows them; the path breaks ties.
bool newerFirst(const Picture& a, const Picture& b)
{
    if (a.modified != b.modified)
        return a.modified > b.modified;
    return a.path < b.path;
}

Value item(const Picture& p, bool android)
{
    Value v = Value::object();
    v["path"] = android ? std::string() : stdText(p.path);
    v["size"] = p.size;
    v["realPath"] = stdText(p.path);
    return v;
}

QString thumbnailPath(const QString& cacheDir, const QString& realPath)
{
    const QFileInfo info(realPath);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(info.absoluteFilePath().toUtf8());
    hash.addData(QByteArray::number(info.size()));
    hash.addData(QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
    return QDir(cacheDir).filePath(QString::fromLatin1(hash.result().toHex())
                                   + QStringLiteral(".jpg"));
}

// Runs on a worker thread: returns the thumbnail file, or empty when the
// picture cannot be read.
QString makeThumbnail(const QString& cacheDir, const QString& realPath, int side)
{
    const QString target = thumbnailPath(cacheDir, realPath);
    if (QFileInfo::exists(target))
        return target;
    QImageReader reader(realPath);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > side || size.height() > side))
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.width() > side || image.height() > side)
        image = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Written whole or not at all, so a reader never sees half a thumbnail.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&file, "JPG");
    writer.setQuality(80);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32)) || !file.commit())
        return {};
    return target;
}

// Whether Qt can spell a file path and reach the same file again: not so when
// it is not UTF-8 (Qt would read another name, and its own listing skips it).
bool spellable(const QByteArray& native)
{
    return QFile::encodeName(QFile::decodeName(native)) == native;
}

// A path of a UTF-8 name in `linkDir` that leads to `native`, made once and
// reused; empty when it cannot be made.
QString linkTo(const QByteArray& native, const QString& linkDir)
{
    if (linkDir.isEmpty() || !QDir().mkpath(linkDir))
        return {};
    const QString suffix = QFileInfo(QFile::decodeName(native)).suffix().toLower();
    const QString link = QDir(linkDir).filePath(
        QString::fromLatin1(QCryptographicHash::hash(native, QCryptographicHash::Sha1).toHex())
        + QLatin1Char('.') + suffix);
    const QByteArray linkNative = QFile::encodeName(link);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(linkNative.constData(), target, sizeof target);
    if (length >= 0 && QByteArray(target, qsizetype(length)) == native)
        return link;
    ::unlink(linkNative.constData());
    return ::symlink(native.constData(), linkNative.constData()) == 0 ? link : QString();
}

// Collects the pictures under `dir` (native bytes; `folder` relative to the
// root). Hidden entries are skipped and links to folders are not followed, so
// a link cycle cannot trap the scan; links to files count as files.
void walk(const QByteArray& dir, const QByteArray& folder, const QString& linkDir,
          std::vector<Picture>& out)
{
    DIR* listing = ::opendir(dir.isEmpty() ? "/" : dir.constData());
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        const QByteArray native = dir + '/' + name;
        struct stat info;
        if (::lstat(native.constData(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            walk(native, folder.isEmpty() ? name : folder + '/' + name, linkDir, out);
            continue;
        }
        if (S_ISLNK(info.st_mode) && ::stat(native.constData(), &info) != 0)
            continue;
        if (!S_ISREG(info.st_mode) || !PhotoLibrary::isPicture(QFile::decodeName(name)))
            continue;
        Picture p;
        if (spellable(native)) {
            p.path = QFile::decodeName(native);
        } else {
            // Listed through a link of a UTF-8 name, so the picture still shows and can be picked.
            p.path = linkTo(native, linkDir);
            if (p.path.isEmpty()) {
                std::fprintf(stderr,
                             "kelmoro-host: skipped %s: its name is not UTF-8 and no link to it "
                             "could be made in %s\n",
                             qPrintable(QFile::decodeName(native)), qPrintable(linkDir));
                continue;
            }
        }
        p.size = qint64(info.st_size);
        p.modified = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        p.folder = QFile::decodeName(folder);
        out.push_back(std::move(p));
    }
    ::closedir(listing);
}
} // namespace

QString PhotoLibrary::defaultSampleDir(const QString& dataDir)
{
    return QDir(dataDir).filePath(QStringLiteral("photos"));
}

bool PhotoLibrary::ensureSampleLibrary(const QString& dir, QString* error)
{
    const QDir root(dir);
    if (QFileInfo::exists(root.filePath(kSampleMarker)))
        return true;
    // Fixed times keep the gallery order the same on every machine.
    const QDateTime newest(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    int number = 0;
    for (const SampleFolder& folder : sampleFolders()) {
        const QString name = QString::fromUtf8(folder.name);
        if (!root.mkpath(name)) {
            if (error)
                *error = QStringLiteral("cannot create %1").arg(root.filePath(name));
            return false;
        }
        for (int i = 1; i <= folder.count; ++i) {
            ++number;
            const QSize size = folder.landscape ? QSize(960, 720) : QSize(720, 960);
            const QImage image =
                sample_art::picture(number, size, QStringLiteral("%1 %2").arg(name).arg(i));
            const QString path = root.filePath(
                QStringLiteral("%1/IMG_%2.jpg").arg(name).arg(number, 4, 10, QLatin1Char('0')));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(sample_art::toJpeg(image)) < 0) {
                if (error)
                    *error = QStringLiteral("cannot write %1").arg(path);
                return false;
            }
            file.setFileTime(newest.addSecs(-3600 * number), QFileDevice::FileModificationTime);
        }
    }
    QFile marker(root.filePath(kSampleMarker));
    if (!marker.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(marker.fileName());
        return false;
    }
    return true;
}

bool PhotoLibrary::isPicture(const QString& fileName)
{
    static const QStringList suffixes = {"jpg",  "jpeg", "png",  "gif",
                                         "webp", "bmp",  "heic", "heif"};
    return suffixes.contains(QFileInfo(fileName).suffix().toLower());
}

QString PhotoLibrary::defaultLinkDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("kelmoro-host/photo-links"));
}

Value PhotoLibrary::scan(const QString& root, bool android, const QString& linkDir)
{
    const QString rootPath = QFileInfo(root).absoluteFilePath();
    std::vector<Picture> pictures;
    const QByteArray rootNative = QFile::encodeName(rootPath);
    walk(rootNative == "/" ? QByteArray() : rootNative, QByteArray(), linkDir, pictures);
    std::sort(pictures.begin(), pictures.end(), newerFirst);

    // Folders in the order of their newest picture, as a gallery lists albums.
    std::vector<QString> folderOrder;
    std::map<QString, std::vector<const Picture*>> byFolder;
    for (const Picture& p : pictures) {
        auto [slot, added] = byFolder.try_emplace(p.folder);
        if (added)
            folderOrder.push_back(p.folder);
        slot->second.push_back(&p);
    }

    Value reply = Value::object();
    Value all = Value::array();
    for (const Picture& p : pictures)
        all.push_back(item(p, android));
    reply[allImagesKey] = std::move(all);
    for (const QString& folder : folderOrder) {
        // Pictures in the root itself are listed under the root's own name.
        QString key = folder.isEmpty() ? QFileInfo(rootPath).fileName() : folder;
        if (key.isEmpty())
            key = QStringLiteral("/");
        // Keys must stay unique, or the module would drop a folder.
        const QString base = key;
        for (int n = 2; reply.contains(stdText(key)); ++n)
            key = QStringLiteral("%1 (%2)").arg(base).arg(n);
        Value list = Value::array();
        for (const Picture* p : byFolder[folder])
            list.push_back(item(*p, android));
        reply[stdText(key)] = std::move(list);
    }
    return reply;
}

ThumbnailMaker::ThumbnailMaker(QString cacheDir, EventSink sink, QObject* parent)
    : QObject(parent), m_cacheDir(std::move(cacheDir)), m_sink(std::move(sink)),
      m_cancel(std::make_shared<std::atomic_bool>(false))
{
    // Two workers leave the UI thread a core of its own on small machines.
    m_pool.setMaxThreadCount(std::max(1, std::min(2, QThread::idealThreadCount())));
}

ThumbnailMaker::~ThumbnailMaker()
{
    m_cancel->store(true);
    m_pool.clear();
    m_pool.waitForDone();
}

void ThumbnailMaker::waitForDone()
{
    m_pool.waitForDone();
}

QString ThumbnailMaker::thumbnailFile(const QString& realPath) const
{
    return thumbnailPath(m_cacheDir, realPath);
}

void ThumbnailMaker::start(const Value& scanReply)
{
    m_cancel->store(true);
    m_pool.clear();
    m_cancel = std::make_shared<std::atomic_bool>(false);
    ++m_generation;
    m_ready.clear();
    m_positions.clear();
    m_keys.clear();
    QDir().mkpath(m_cacheDir);

    // One job per picture that still lacks a displayable path; a picture
    // listed under several keys is made once and reported at each place.
    std::map<std::string, size_t> jobOf;
    std::vector<QString> jobs;
    if (scanReply.is_object()) {
        for (const auto& [key, list] : scanReply.items()) {
            if (!list.is_array())
                continue;
            m_keys.push_back(key);
            for (size_t i = 0; i < list.size(); ++i) {
                const Value& it = list[i];
                if (!it.is_object())
                    continue;
                const auto path = textAt(it, "path");
                const auto real = textAt(it, "realPath");
                if ((path && !path->isEmpty()) || !real || real->isEmpty())
                    continue;
                const std::string id = stdText(*real);
                auto [slot, added] = jobOf.try_emplace(id, jobs.size());
                if (added) {
                    jobs.push_back(*real);
                    m_positions.emplace_back();
                }
                m_positions[slot->second].emplace_back(key, i);
            }
        }
    }
    m_remaining = int(jobs.size());
    if (jobs.empty()) {
        emit finished();
        return;
    }

    const quint64 generation = m_generation;
    const auto cancel = m_cancel;
    const QString cacheDir = m_cacheDir;
    QPointer<ThumbnailMaker> self(this);
    for (int index = 0; index < int(jobs.size()); ++index) {
        m_pool.start([self, generation, cancel, cacheDir, index, real = jobs[size_t(index)]] {
            if (cancel->load())
                return;
            const QString thumb = makeThumbnail(cacheDir, real, kSide);
            if (cancel->load())
                return;
            // Back to the UI thread; dropped if the maker is gone by then.
            QMetaObject::invokeMethod(
                self.data(),
                [self, generation, index, thumb] {
                if (self)
                    self->done(generation, index, thumb);
                },
                Qt::QueuedConnection);
        });
    }
}

void ThumbnailMaker::done(quint64 generation, int jobIndex, const QString& thumbnail)
{
    if (generation != m_generation)
        return;
    if (!thumbnail.isEmpty())
        m_ready.emplace_back(jobIndex, thumbnail);
    --m_remaining;
    // Large libraries get fewer, larger events: each event repeats the lists
    // up to its last position, so many small ones would cost a lot.
    const size_t batch = std::max<size_t>(kBatch, m_positions.size() / 64);
    if (m_ready.size() >= batch || m_remaining == 0)
        flush();
    if (m_remaining == 0)
        emit finished();
}

void ThumbnailMaker::flush()
{
    if (m_ready.empty())
        return;
    std::map<std::string, std::map<size_t, std::string>> filled;
    for (const auto& [job, thumb] : m_ready) {
        for (const auto& [key, index] : m_positions[size_t(job)])
            filled[key][index] = stdText(thumb);
    }
    m_ready.clear();
    Value event = Value::object();
    for (const std::string& key : m_keys) {
        auto found = filled.find(key);
        if (found == filled.end())
            continue;
        // The list runs parallel to the scan's list up to its last new path.
        Value list = Value::array();
        const size_t last = found->second.rbegin()->first;
        for (size_t i = 0; i <= last; ++i) {
            auto entry = found->second.find(i);
            if (entry == found->second.end()) {
                list.push_back(nullptr);
            } else {
                Value p = Value::object();
                p["path"] = entry->second;
                list.push_back(std::move(p));
            }
        }
        event[key] = std::move(list);
    }
    if (m_sink)
        m_sink(event);
}

} // namespace kelmoro::host
