// The album's disk cache of decoded thumbnails: a second look at a photo is
// not decoded again, a photo changed on disk is, the folder keeps to its byte
// bound, and a damaged entry is only a miss.
#include "features/album/album_grid.h"
#include "features/album/album_page.h"
#include "features/album/service/album_thumbnail_cache.h"
#include "plugin/kelmoro_flutter_plugin.h"
#include "runtime/image_decode.h"
#include "support/page_fixture.h"
#include "support/test_host.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

using namespace kelmoro;
using kelmoro::album::ThumbnailCache;

namespace {

const QSize kPixels(90, 90);

QMutex g_decodedMutex;
QStringList g_decoded; // the originals the decoder opened, in order

void recordDecode(const QString& path)
{
    QMutexLocker lock(&g_decodedMutex);
    g_decoded << path;
}

int decodesOf(const QString& path)
{
    QMutexLocker lock(&g_decodedMutex);
    return int(g_decoded.count(path));
}

bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

bool writePhoto(const QString& path, QColor colour, QSize size = QSize(400, 300))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, "JPEG", 90);
}

bool setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
           && file.setFileTime(when, QFileDevice::FileModificationTime);
}

QDateTime modified(const QString& path)
{
    return QFileInfo(path).lastModified();
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

} // namespace

class ThumbnailCacheTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QMutexLocker lock(&g_decodedMutex);
        g_decoded.clear();
        imagedecode::setFileObserver(&recordDecode);
    }
    void cleanup() { imagedecode::setFileObserver(nullptr); }

    // The second look, also by a new cache on the same folder (the album
    // opened again), reads the entry: the original is decoded once.
    void secondLookIsNotDecodedAgain()
    {
        QTemporaryDir photos, cacheDir;
        const QString photo = photos.filePath("IMG_0001.jpg");
        QVERIFY(writePhoto(photo, QColor(200, 40, 40)));
        {
            ThumbnailCache cache(cacheDir.path());
            const QImage first = cache.cover(photo, kPixels, 3.0);
            QCOMPARE(first.size(), kPixels);
            QCOMPARE(decodesOf(photo), 1);
            const QImage again = cache.cover(photo, kPixels, 3.0);
            QCOMPARE(again.size(), kPixels);
            QCOMPARE(again.devicePixelRatio(), 3.0);
            QVERIFY(near(again.pixelColor(45, 45), QColor(200, 40, 40)));
        }
        ThumbnailCache reopened(cacheDir.path());
        QVERIFY(near(reopened.cover(photo, kPixels, 3.0).pixelColor(45, 45), QColor(200, 40, 40)));
        QCOMPARE(decodesOf(photo), 1);
        // The host's path does not become a file name.
        const QStringList names = entries(cacheDir.path());
        QCOMPARE(names.size(), 1);
        QVERIFY(!names.first().contains("IMG_0001"));
        // Another pixel size is another entry, decoded from the original.
        QCOMPARE(reopened.cover(photo, QSize(60, 60), 2.0).size(), QSize(60, 60));
        QCOMPARE(decodesOf(photo), 2);
    }

    void changedPhotoIsDecodedAgain_data()
    {
        QTest::addColumn<bool>("rewrite");
        QTest::addColumn<int>("extraBytes");
        QTest::addColumn<int>("laterSeconds");
        QTest::newRow("rewritten in another colour") << true << 0 << 60;
        QTest::newRow("same bytes, modified later") << false << 0 << 60;
        QTest::newRow("same time, another size") << false << 16 << 0;
    }
    void changedPhotoIsDecodedAgain()
    {
        QFETCH(bool, rewrite);
        QFETCH(int, extraBytes);
        QFETCH(int, laterSeconds);
        QTemporaryDir photos, cacheDir;
        const QString photo = photos.filePath("p.jpg");
        QVERIFY(writePhoto(photo, QColor(30, 160, 30)));
        const QDateTime was = modified(photo);
        ThumbnailCache cache(cacheDir.path());
        QVERIFY(!cache.cover(photo, kPixels, 1.0).isNull());
        QCOMPARE(decodesOf(photo), 1);

        const QColor now = rewrite ? QColor(30, 30, 200) : QColor(30, 160, 30);
        if (rewrite)
            QVERIFY(writePhoto(photo, now));
        if (extraBytes > 0) {
            QFile file(photo);
            QVERIFY(file.open(QIODevice::Append));
            file.write(
                QByteArray(extraBytes, '\0')); // after the picture's end: still the same picture
        }
        QVERIFY(setModified(photo, was.addSecs(laterSeconds)));

        const QImage shown = cache.cover(photo, kPixels, 1.0);
        QCOMPARE(decodesOf(photo), 2);
        QVERIFY(near(shown.pixelColor(45, 45), now));
        // And the new state is kept in turn.
        QVERIFY(!cache.cover(photo, kPixels, 1.0).isNull());
        QCOMPARE(decodesOf(photo), 2);
    }

    // Past the bound the oldest entries go; the folder stays within it and
    // the newest are still found.
    void byteBoundTrimsOldestFirst()
    {
        QTemporaryDir photos, cacheDir;
        QStringList paths;
        for (int i = 0; i < 12; ++i) {
            paths << photos.filePath(QStringLiteral("p%1.jpg").arg(i));
            QVERIFY(writePhoto(paths.last(), QColor::fromHsv(i * 30, 200, 200)));
        }
        // Measure one entry, then bound the folder at about four of them.
        qint64 entryBytes = 0;
        {
            QTemporaryDir probe;
            ThumbnailCache sizing(probe.path());
            sizing.cover(paths[0], kPixels, 1.0);
            entryBytes = sizing.bytesOnDisk();
        }
        QVERIFY(entryBytes > 0);
        const qint64 bound = entryBytes * 4 + entryBytes / 2;
        ThumbnailCache cache(cacheDir.path(), bound);
        // Each entry gets its own time, a minute apart, so "oldest" is clear.
        const QDateTime start = QDateTime::currentDateTime().addDays(-1);
        QStringList seen;
        for (int i = 0; i < paths.size(); ++i) {
            QVERIFY(!cache.cover(paths[i], kPixels, 1.0).isNull());
            for (const QString& name : entries(cacheDir.path())) {
                if (!seen.contains(name)) {
                    seen << name;
                    QVERIFY(setModified(cacheDir.filePath(name), start.addSecs(60 * i)));
                }
            }
            QVERIFY2(cache.bytesOnDisk() <= bound,
                     qPrintable(QString::number(cache.bytesOnDisk())));
        }
        QVERIFY(entries(cacheDir.path()).size() < paths.size());
        // The newest is still there; the oldest was trimmed and is decoded again.
        const int newest = decodesOf(paths.last());
        const int oldest = decodesOf(paths.first());
        cache.cover(paths.last(), kPixels, 1.0);
        QCOMPARE(decodesOf(paths.last()), newest);
        cache.cover(paths.first(), kPixels, 1.0);
        QCOMPARE(decodesOf(paths.first()), oldest + 1);
    }

    // Whatever happened to an entry on disk, the photo shows, decoded again.
    void damagedEntryIsAMiss_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut short") << "truncate";
        QTest::newRow("a byte of the picture changed") << "flip";
        QTest::newRow("empty") << "empty";
        QTest::newRow("not an entry") << "garbage";
        QTest::newRow("past the size limit") << "huge";
    }
    void damagedEntryIsAMiss()
    {
        QFETCH(QString, damage);
        QTemporaryDir photos, cacheDir;
        const QString photo = photos.filePath("p.jpg");
        QVERIFY(writePhoto(photo, QColor(220, 180, 20)));
        ThumbnailCache cache(cacheDir.path());
        QVERIFY(!cache.cover(photo, kPixels, 1.0).isNull());
        const QStringList names = entries(cacheDir.path());
        QCOMPARE(names.size(), 1);
        const QString entry = cacheDir.filePath(names.first());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        if (damage == "truncate")
            bytes.truncate(bytes.size() * 2 / 3);
        else if (damage == "flip")
            bytes[bytes.size() - 40] = char(bytes[bytes.size() - 40] ^ 0x5A);
        else if (damage == "empty")
            bytes.clear();
        else if (damage == "garbage")
            bytes = QByteArray(bytes.size(), 'x');
        else
            bytes += QByteArray(int(ThumbnailCache::kMaxEntryBytes), '\0');
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();

        const QImage shown = cache.cover(photo, kPixels, 1.0);
        QCOMPARE(shown.size(), kPixels);
        QVERIFY(near(shown.pixelColor(0, 0), QColor(220, 180, 20)));
        QVERIFY(near(shown.pixelColor(89, 89), QColor(220, 180, 20)));
        QCOMPARE(decodesOf(photo), 2);
        // The sound entry written in its place is found again.
        QVERIFY(!cache.cover(photo, kPixels, 1.0).isNull());
        QCOMPARE(decodesOf(photo), 2);
    }

    // The album opened a second time fills its first screen from the disk
    // cache: every cell on screen shows its picture and no original is decoded.
    void secondOpenOfTheAlbumIsFilledFromTheCache()
    {
        QTemporaryDir photos, cacheDir;
        ThumbnailCache::setSharedDirectory(cacheDir.path());
        Value list = Value::array();
        QStringList paths;
        for (int i = 0; i < 30; ++i) {
            paths << photos.filePath(QStringLiteral("IMG_%1.jpg").arg(i));
            QVERIFY(writePhoto(paths.last(), QColor::fromHsv(i * 12, 200, 200), QSize(320, 240)));
            list.push_back({{"path", paths.last().toStdString()}});
        }
        const Value reply = {{"IsKelmoroAlbumAllImages", list}};
        const QString channel = QString::fromLatin1(plugin::KelmoroFlutterPlugin::channelName);
        auto openAlbum = [&](auto check) {
            test::PageFixture f(QSize(375, 667), 2.0);
            f.host.answer(channel, "scan_image_picker", reply);
            auto* page = f.open(new album::AlbumPage(QStringLiteral("p"), false, 9, std::nullopt),
                                QStringLiteral("album"));
            test::TestHost::settle();
            QTRY_VERIFY(page->state()->grid());
            album::AlbumGrid* grid = page->state()->grid();
            grid->viewport()->repaint();
            const auto [first, last] = grid->visibleCells();
            QVERIFY(last >= first + 10);
            QTRY_VERIFY(grid->pendingDecodes() == 0);
            for (int cell = first; cell <= last; ++cell)
                QVERIFY2(grid->hasPicture(cell), qPrintable(QString::number(cell)));
            check(first, last);
        };
        openAlbum([&](int first, int last) {
            for (int cell = first; cell <= last; ++cell)
                QCOMPARE(decodesOf(paths[cell]), 1);
        });
        openAlbum([&](int first, int last) {
            for (int cell = first; cell <= last; ++cell)
                QCOMPARE(decodesOf(paths[cell]), 1); // still the first open's one
        });
        imagedecode::pool()->waitForDone(); // no write is left for the folder about to go
        ThumbnailCache::setSharedDirectory(QString());
    }

    // A write left to the workers: the picture comes at once, a look before the entry is on
    // disk finds it without a decode, and the entry that follows serves a new cache.
    void queuedWriteIsFoundBeforeAndAfterItLands()
    {
        QTemporaryDir photos, cacheDir;
        const QString photo = photos.filePath("IMG_0002.jpg");
        QVERIFY(writePhoto(photo, QColor(30, 160, 60)));
        auto cache = std::make_shared<ThumbnailCache>(cacheDir.path());
        const QImage first = cache->cover(photo, kPixels, 2.0, ThumbnailCache::Write::queued);
        QCOMPARE(first.size(), kPixels);
        const QImage again = cache->cover(photo, kPixels, 3.0, ThumbnailCache::Write::queued);
        QCOMPARE(again.size(), kPixels);
        QCOMPARE(again.devicePixelRatio(), 3.0);
        QVERIFY(near(again.pixelColor(45, 45), QColor(30, 160, 60)));
        QCOMPARE(decodesOf(photo), 1);
        QTRY_COMPARE(entries(cacheDir.path()).size(), 1);
        imagedecode::pool()->waitForDone();
        ThumbnailCache reopened(cacheDir.path());
        QVERIFY(near(reopened.cover(photo, kPixels, 1.0).pixelColor(45, 45), QColor(30, 160, 60)));
        QCOMPARE(decodesOf(photo), 1);
        // A cache no shared_ptr holds writes at once.
        QTemporaryDir otherDir;
        ThumbnailCache plain(otherDir.path());
        QVERIFY(!plain.cover(photo, kPixels, 1.0, ThumbnailCache::Write::queued).isNull());
        QCOMPARE(entries(otherDir.path()).size(), 1);
    }

    void unreadablePhotoIsNotKept()
    {
        QTemporaryDir photos, cacheDir;
        const QString photo = photos.filePath("broken.jpg");
        QFile file(photo);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture at all");
        file.close();
        ThumbnailCache cache(cacheDir.path());
        QVERIFY(cache.cover(photo, kPixels, 1.0).isNull());
        QVERIFY(cache.cover(photos.filePath("missing.jpg"), kPixels, 1.0).isNull());
        QVERIFY(entries(cacheDir.path()).isEmpty());
    }
};

QTEST_MAIN(ThumbnailCacheTest)
#include "test_thumbnail_cache.moc"
