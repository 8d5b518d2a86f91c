// The photo library: scan shape and order, the sample library, and the
// Android variant's background thumbnails reported as image events.
#include "photo_library.h"
#include "runtime/value.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <set>

#include <fcntl.h>
#include <unistd.h>

using namespace kelmoro;
using namespace kelmoro::host;

namespace {
// Background thumbnail work completes in real time; this bounds the wait.
constexpr int kWorkTimeoutMs = 30000;
// A fixed moment from which picture ages are counted back, so the expected order does not depend
// on when the tests run.
const QDateTime kNow(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC);

// Writes a plain picture and dates it hoursAgo hours before kNow. A smaller number means a newer
// picture, which is what the expected orders below are built on.
void writePicture(const QString& path, QSize size, const char* format, int hoursAgo)
{
    // Neither saving an image nor opening a file creates missing folders, so the parents are made
    // first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    // Gives neighbouring ages different hues: 3 hours gives 120, and 9 hours wraps round to 0.
    image.fill(QColor::fromHsv((hoursAgo * 40) % 360, 200, 220));
    QVERIFY(image.save(path, format));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // Has to follow the save, because writing the file stamps it with the current time. With
    // hoursAgo 2 the file is dated 07:00 UTC.
    QVERIFY(f.setFileTime(kNow.addSecs(-3600 * hoursAgo), QFileDevice::FileModificationTime));
}

// Leaves the file with the current time, unlike writePicture. A test that cares about the file's
// place in the order must date it afterwards.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Returns the keys in the order the value yields them. The tests compare whole lists, so that
// order is part of what they check.
QStringList keys(const Value& reply)
{
    QStringList out;
    for (const auto& [key, value] : reply.items())
        out << toQString(key);
    return out;
}

// Takes one folder's list from a scan and keeps its order, so a comparison checks sorting as well
// as content.
QStringList realPaths(const Value& list)
{
    QStringList out;
    for (const Value& item : list)
        out << toQString(item["realPath"].get<std::string>());
    return out;
}
} // namespace

// Builds small picture folders in a temporary place and scans them.
class PhotosTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // The library is a subfolder, so the link and thumbnail folders that tests place beside it
    // stay out of the scan. Its name, "lib", is also the key for pictures lying directly in the
    // root.
    QString root() const { return m_dir->filePath("lib"); }
    QString at(const QString& rel) const { return QDir(root()).filePath(rel); }

    // lib/top.jpg (newest), lib/a/new.png, lib/b/c/deep.jpeg, lib/a/old.jpg (oldest),
    // plus things a scan must pass over.
    void makeLibrary()
    {
        writePicture(at("top.jpg"), {40, 30}, "JPG", 0);
        writePicture(at("a/new.png"), {30, 40}, "PNG", 1);
        writePicture(at("b/c/deep.jpeg"), {20, 20}, "JPG", 2);
        writePicture(at("a/old.jpg"), {50, 50}, "JPG", 3);
        // Dated like the newest picture, so it would show up near the front of the full list if
        // hidden folders were scanned.
        writePicture(at(".hidden/secret.jpg"), {10, 10}, "JPG", 0);
        writeFile(at("a/notes.txt"), "not a picture");
        // This link leads back to the root. A scan that followed it would meet the same pictures
        // again under b/loop, and could go round without end.
        QVERIFY(QFile::link(root(), at("b/loop")));
    }

private slots:
    // Runs before each test. Replacing the old QTemporaryDir deletes it with its content, so no
    // pictures carry over from one test to the next.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void scanListsAllPicturesFirstThenEachFolder()
    {
        makeLibrary();
        const Value reply = PhotoLibrary::scan(root());
        // After the full list, folders come in the order of their newest picture: lib at 0 hours,
        // a at 1, b/c at 2. Deeper folders are keyed by their path below the root.
        QCOMPARE(keys(reply), (QStringList{"IsKelmoroAlbumAllImages", "lib", "a", "b/c"}));
        QCOMPARE(
            realPaths(reply["IsKelmoroAlbumAllImages"]),
            (QStringList{at("top.jpg"), at("a/new.png"), at("b/c/deep.jpeg"), at("a/old.jpg")}));
        QCOMPARE(realPaths(reply["lib"]), QStringList{at("top.jpg")});
        QCOMPARE(realPaths(reply["a"]), (QStringList{at("a/new.png"), at("a/old.jpg")}));
        QCOMPARE(realPaths(reply["b/c"]), QStringList{at("b/c/deep.jpeg")});
        // Index 1 is the older of the two pictures in a, old.jpg, whose size is checked below.
        const Value& first = reply["a"][1];
        QCOMPARE(keys(first), (QStringList{"path", "size", "realPath"}));
        QCOMPARE(first["path"], first["realPath"]);
        QCOMPARE(first["size"].get<qint64>(), QFileInfo(at("a/old.jpg")).size());
    }

    void androidScanLeavesPathsEmpty()
    {
        makeLibrary();
        const Value reply = PhotoLibrary::scan(root(), true);
        for (const auto& [key, list] : reply.items()) {
            for (const Value& item : list) {
                // With the second argument true, path is present but empty, and realPath still
                // leads to the file. The thumbnail events supply the missing paths later.
                QCOMPARE(item["path"], Value(""));
                QVERIFY(QFileInfo(toQString(item["realPath"].get<std::string>())).isFile());
            }
        }
        QCOMPARE(reply["IsKelmoroAlbumAllImages"].size(), size_t(4));
    }

    // A file name that is not UTF-8 cannot travel in the channels' texts (and
    // Qt's own listing passes over it): the picture is listed through a link
    // of a UTF-8 name in the link folder, so it shows and can be picked.
    void namesThatAreNotUtf8AreListedThroughALink()
    {
        writePicture(at("a/good.jpg"), {40, 30}, "JPG", 2);
        // Invalid in two places: e9 starts a three-byte sequence but a space follows it, and ff
        // occurs nowhere in UTF-8.
        const QByteArray bad = QFile::encodeName(at("a")) + QByteArray("/caf\xe9 \xff.jpg");
        QByteArray jpeg;
        {
            // The picture is encoded in memory because the file must be created under raw bytes,
            // through the system calls below, rather than under a QString path.
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImage image(30, 20, QImage::Format_RGB32);
            image.fill(Qt::blue);
            QVERIFY(image.save(&buffer, "JPG"));
        }
        {
            // O_EXCL makes the open fail if the file already exists, so the test cannot write over
            // another one.
            const int fd = ::open(bad.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, jpeg.constData(), size_t(jpeg.size())), ssize_t(jpeg.size()));
            ::close(fd);
        }
        // Qt cannot spell the name to remove it with the temporary folder.
        const auto removeBad = qScopeGuard([&bad] { ::unlink(bad.constData()); });
        const QString links = m_dir->filePath("links");
        const Value reply = PhotoLibrary::scan(root(), false, links);
        // The link folder adds no key of its own: the linked picture is listed under a, the folder
        // that really holds it.
        QCOMPARE(keys(reply), (QStringList{"IsKelmoroAlbumAllImages", "a"}));
        QCOMPARE(reply["IsKelmoroAlbumAllImages"].size(), size_t(2));
        const QStringList paths = realPaths(reply["a"]);
        QCOMPARE(paths.size(), 2);
        // The order of the two pictures is left open, since the raw file carries the current time.
        // Index 0 gives 1 and 1 gives 0, so this picks the other entry; if good.jpg is absent, the
        // empty text fails the next check.
        const QString link = paths.contains(at("a/good.jpg"))
                                 ? paths[1 - paths.indexOf(at("a/good.jpg"))]
                                 : QString();
        QVERIFY2(link.startsWith(links + "/") && link.endsWith(".jpg"), qPrintable(link));
        // It leads to the very file, and reads as a picture.
        char target[4096];
        const ssize_t length =
            ::readlink(QFile::encodeName(link).constData(), target, sizeof target);
        // readlink adds no terminating zero, so its returned length sets the size. On failure it
        // returns -1, which is raised to 0 and gives an empty array that cannot match.
        QCOMPARE(QByteArray(target, qsizetype(std::max<ssize_t>(0, length))), bad);
        QCOMPARE(QImageReader(link).read().size(), QSize(30, 20));
        // The size reported must be that of the picture behind the link, not of the link itself.
        for (const Value& item : reply["a"])
            if (item["realPath"] == stdText(link))
                QCOMPARE(item["size"].get<qint64>(), qint64(jpeg.size()));
        // A later scan finds the same link.
        QCOMPARE(realPaths(PhotoLibrary::scan(root(), false, links)["a"]), paths);
    }

    // The full list is there even with no pictures, while a folder without any gets no key.
    void emptyFolderGivesAnEmptyAllList()
    {
        QDir().mkpath(at("empty"));
        QCOMPARE(PhotoLibrary::scan(root()), (Value{{"IsKelmoroAlbumAllImages", Value::array()}}));
    }

    // Two clashes are set up: a folder named like the key of the full list, and a folder lib
    // inside the root, which is itself called lib.
    void folderKeysStayUnique()
    {
        writePicture(at("IsKelmoroAlbumAllImages/x.jpg"), {10, 10}, "JPG", 1);
        writePicture(at("lib/y.jpg"), {10, 10}, "JPG", 2);
        writePicture(at("z.jpg"), {10, 10}, "JPG", 3);
        const Value reply = PhotoLibrary::scan(root());
        // Names are handed out in list order. The full list takes its key first, so the folder of
        // that name gets "(2)"; the inner lib, at 2 hours, comes before the root's own picture at
        // 3, so the root gets "lib (2)".
        QCOMPARE(keys(reply), (QStringList{"IsKelmoroAlbumAllImages", "IsKelmoroAlbumAllImages (2)",
                                           "lib", "lib (2)"}));
        QCOMPARE(realPaths(reply["IsKelmoroAlbumAllImages (2)"]),
                 QStringList{at("IsKelmoroAlbumAllImages/x.jpg")});
        QCOMPARE(realPaths(reply["lib"]), QStringList{at("lib/y.jpg")});
        QCOMPARE(realPaths(reply["lib (2)"]), QStringList{at("z.jpg")});
    }

    void sampleLibraryIsMadeOnce()
    {
        const QString dir = PhotoLibrary::defaultSampleDir(m_dir->path());
        QString error;
        QVERIFY2(PhotoLibrary::ensureSampleLibrary(dir, &error), qPrintable(error));
        const Value reply = PhotoLibrary::scan(dir);
        QVERIFY(reply.size() >= 4); // all pictures and at least three folders
        const Value& all = reply["IsKelmoroAlbumAllImages"];
        size_t inFolders = 0;
        for (const auto& [key, list] : reply.items()) {
            if (key != "IsKelmoroAlbumAllImages")
                inFolders += list.size();
        }
        // Each picture belongs to one folder only, so the folder lists together are as long as the
        // full list.
        QCOMPARE(inFolders, all.size());
        for (const Value& item : all) {
            QImageReader reader(toQString(item["realPath"].get<std::string>()));
            QCOMPARE(reader.format(), QByteArray("jpeg"));
            QVERIFY(!reader.read().isNull());
        }
        // A second start leaves the library as the user left it.
        const QString removed = toQString(all[0]["realPath"].get<std::string>());
        // Deleting a picture shows whether the second call fills gaps: the folder exists, so the
        // picture must stay gone.
        QVERIFY(QFile::remove(removed));
        QVERIFY(PhotoLibrary::ensureSampleLibrary(dir, &error));
        QVERIFY(!QFile::exists(removed));
        // The list in all belongs to the earlier scan and still counts the removed picture, hence
        // one less now.
        QCOMPARE(PhotoLibrary::scan(dir)["IsKelmoroAlbumAllImages"].size(), all.size() - 1);
    }

    void thumbnailsArriveAsImageEvents()
    {
        writePicture(at("wide/big.jpg"), {1000, 500}, "JPG", 1);
        writePicture(at("wide/small.png"), {100, 80}, "PNG", 2);
        writeFile(at("broken/bad.jpg"), "this is no picture");
        {
            QFile bad(at("broken/bad.jpg"));
            QVERIFY(bad.open(QIODevice::ReadWrite));
            // Without this date the file would carry the current time, and broken would come ahead
            // of wide in the scan.
            QVERIFY(bad.setFileTime(kNow.addSecs(-3 * 3600), QFileDevice::FileModificationTime));
        }
        const Value reply = PhotoLibrary::scan(root(), true);
        QCOMPARE(keys(reply), (QStringList{"IsKelmoroAlbumAllImages", "wide", "broken"}));

        Value events = Value::array();
        const QString cache = m_dir->filePath("thumbs");
        // The handler refers to events, which is declared before the maker and therefore outlives
        // it.
        ThumbnailMaker maker(cache, [&events](const Value& e) { events.push_back(e); });
        // Set up before start(), because finished can be emitted within that call, as
        // picturesWithAPathNeedNoThumbnail shows.
        QSignalSpy finished(&maker, &ThumbnailMaker::finished);
        maker.start(reply);
        // Waiting runs the event loop, so events queued for this thread can arrive. It returns
        // false when the time runs out.
        QVERIFY(finished.wait(kWorkTimeoutMs));
        QVERIFY(!maker.isRunning());
        QVERIFY(!events.empty());

        // Merge the events as the album does: lists parallel to the scan's lists.
        std::map<std::string, std::map<size_t, QString>> got;
        for (const Value& event : events) {
            QVERIFY(event.is_object());
            QStringList eventKeys = keys(event);
            QStringList inReplyOrder = keys(reply);
            // Cuts the reply's keys down to those the event has. An event may leave out folders,
            // but the ones it names must keep the reply's order.
            inReplyOrder.erase(
                std::remove_if(inReplyOrder.begin(), inReplyOrder.end(),
                               [&](const QString& k) { return !eventKeys.contains(k); }),
                inReplyOrder.end());
            QCOMPARE(eventKeys, inReplyOrder);
            for (const auto& [key, list] : event.items()) {
                // A list in an event may be shorter than the scan's list but not longer, since its
                // indexes point into that list.
                QVERIFY(list.size() <= reply[key].size());
                for (size_t i = 0; i < list.size(); ++i) {
                    // A null only holds the place of a picture this event says nothing about, so
                    // later indexes still match the scan.
                    if (list[i].is_null())
                        continue;
                    QCOMPARE(keys(list[i]), QStringList{"path"});
                    // A position may be filled by one event at most, so merging never has to
                    // choose between two paths.
                    QVERIFY2(!got[key].count(i), "a position was reported twice");
                    got[key][i] = toQString(list[i]["path"].get<std::string>());
                }
            }
        }
        auto thumbOf = [&](const char* key, size_t index) {
            return got[key].count(index) ? got[key][index] : QString();
        };
        // all = [big, small, bad]; wide = [big, small]; broken = [bad]
        QCOMPARE(thumbOf("IsKelmoroAlbumAllImages", 0), thumbOf("wide", 0));
        QCOMPARE(thumbOf("IsKelmoroAlbumAllImages", 1), thumbOf("wide", 1));
        QVERIFY(
            thumbOf("IsKelmoroAlbumAllImages", 2).isEmpty()); // unreadable: stays without a path
        // Looking up a missing key yields an empty map, so this holds whether broken was left out
        // of the events or sent with nulls alone.
        QVERIFY(got["broken"].empty());
        const QString big = thumbOf("wide", 0);
        const QString small = thumbOf("wide", 1);
        QVERIFY(big.startsWith(cache + "/") && small.startsWith(cache + "/"));
        // The longer side is brought down to kSide and the shape kept: 1000x500 is two to one, so
        // the height is half of kSide.
        QCOMPARE(QImage(big).size(), QSize(ThumbnailMaker::kSide, ThumbnailMaker::kSide / 2));
        QCOMPARE(QImage(small).size(), QSize(100, 80)); // never enlarged
        // The file can also be asked for by the picture's path, and must be the one the event
        // reported.
        QCOMPARE(big, maker.thumbnailFile(at("wide/big.jpg")));
    }

    void thumbnailsFollowTheirPicture()
    {
        writePicture(at("p.jpg"), {300, 300}, "JPG", 1);
        const QString cache = m_dir->filePath("thumbs");
        // No handler is needed, as this test does not start any work and only asks for file names.
        ThumbnailMaker maker(cache, nullptr);
        const QString before = maker.thumbnailFile(at("p.jpg"));
        QCOMPARE(maker.thumbnailFile(at("p.jpg")), before);
        // The picture is replaced under the same path with another size and a newer date. Its
        // thumbnail must get a new name, or the old image would go on being shown.
        writePicture(at("p.jpg"), {320, 300}, "JPG", 0);
        QVERIFY(maker.thumbnailFile(at("p.jpg")) != before);
    }

    void manyPicturesComeInBatches()
    {
        // Six more than one batch holds, so at least two events are needed.
        const int count = ThumbnailMaker::kBatch + 6;
        for (int i = 0; i < count; ++i)
            writePicture(at(QStringLiteral("many/%1.png").arg(i, 2, 10, QLatin1Char('0'))), {8, 8},
                         "PNG", i);
        const Value reply = PhotoLibrary::scan(root(), true);
        std::vector<int> filledPerEvent;
        ThumbnailMaker maker(m_dir->filePath("thumbs"), [&](const Value& e) {
            int filled = 0;
            // Counts only the full list, because each picture appears again under its folder and
            // would be counted twice.
            for (const Value& v : e["IsKelmoroAlbumAllImages"])
                filled += v.is_null() ? 0 : 1;
            filledPerEvent.push_back(filled);
        });
        QSignalSpy finished(&maker, &ThumbnailMaker::finished);
        maker.start(reply);
        QVERIFY(finished.wait(kWorkTimeoutMs));
        QVERIFY(filledPerEvent.size() >= 2);
        int total = 0;
        for (int n : filledPerEvent) {
            QVERIFY(n <= ThumbnailMaker::kBatch);
            total += n;
        }
        // Together with the limit per event, this shows that splitting the work neither drops a
        // picture nor counts one twice.
        QCOMPARE(total, count);
    }

    void picturesWithAPathNeedNoThumbnail()
    {
        writePicture(at("a/1.jpg"), {50, 50}, "JPG", 1);
        int events = 0;
        ThumbnailMaker maker(m_dir->filePath("thumbs"), [&](const Value&) { ++events; });
        QSignalSpy finished(&maker, &ThumbnailMaker::finished);
        maker.start(PhotoLibrary::scan(root(), false));
        // Checked straight after start() without running the event loop: when no picture lacks a
        // path, finished must be emitted within the call itself.
        QCOMPARE(finished.count(), 1);
        QVERIFY(!maker.isRunning());
        QCOMPARE(events, 0);
    }

    void makerGoingAwayMidWorkIsSafe()
    {
        for (int i = 0; i < 40; ++i)
            writePicture(at(QStringLiteral("m/%1.jpg").arg(i)), {400, 300}, "JPG", i);
        const Value reply = PhotoLibrary::scan(root(), true);
        // The handler shares ownership of this flag, so it can still be read if a handler call
        // comes after the maker is gone. It turns false only once the destructor has returned.
        auto alive = std::make_shared<bool>(true);
        int eventsAfter = 0;
        {
            ThumbnailMaker maker(m_dir->filePath("thumbs"), [alive, &eventsAfter](const Value&) {
                if (!*alive)
                    ++eventsAfter;
            });
            maker.start(reply);
        }
        *alive = false;
        // Delivers whatever the worker may still have queued. Without this, a late event would
        // stay unseen and the count would be 0 for the wrong reason.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(eventsAfter, 0);
    }

    void aNewStartReplacesTheOldOne()
    {
        for (int i = 0; i < 10; ++i)
            writePicture(at(QStringLiteral("first/%1.jpg").arg(i)), {300, 300}, "JPG", i);
        const Value firstReply = PhotoLibrary::scan(root(), true);
        QTemporaryDir other;
        writePicture(QDir(other.path()).filePath("x/only.png"), {20, 20}, "PNG", 1);
        const Value secondReply = PhotoLibrary::scan(other.path(), true);
        std::set<QString> reported;
        ThumbnailMaker maker(m_dir->filePath("thumbs"), [&](const Value& e) {
            for (const auto& [key, list] : e.items())
                for (const Value& v : list)
                    if (!v.is_null())
                        reported.insert(toQString(v["path"].get<std::string>()));
        });
        QSignalSpy finished(&maker, &ThumbnailMaker::finished);
        // The second start follows at once, with no event loop run in between, so the first job is
        // replaced while its ten pictures may still be in progress.
        maker.start(firstReply);
        maker.start(secondReply);
        QVERIFY(finished.wait(kWorkTimeoutMs));
        // Waits for the workers and then delivers what they queued, so a late result of the first
        // job would land in the set and fail the comparison.
        maker.waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(reported, (std::set<QString>{
                               maker.thumbnailFile(QDir(other.path()).filePath("x/only.png"))}));
    }
};

// As the test class is defined in this source file, the moc output included below must come after
// it.
QTEST_MAIN(PhotosTest)
#include "test_host_photos.moc"
