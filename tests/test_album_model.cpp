// The album's view model against the recording host: the scan and its
// directories, the selection with its limit, image events, the camera, the
// results the page closes with, and the choices for values the host leaves out.
#include "features/album/album_model.h"
#include "plugin/kelmoro_flutter_plugin.h"
#include "plugin/scan_image_plugn.h"
#include "runtime/channel/method_codec.h"
#include "runtime/display.h"
#include "runtime/page_container.h"
#include "support/console_capture.h"
#include "support/test_host.h"

#include <QLabel>
#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::album;
using kelmoro::test::TestHost;

// The maxCount column of hostLeavesValuesOut travels through QVariant, so its type has to be
// declared to Qt's meta-type system. The macro specialises a Qt template and therefore has to stay
// outside any namespace.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

const QString kChannel = QString::fromLatin1(plugin::KelmoroFlutterPlugin::channelName);
const QString kEvents = QString::fromLatin1(plugin::KelmoroFlutterPlugin::eventChannelName);

// Photos p<from>..p<to> as the host reports them: "path" /p<i>, "realPath" /r<i>.
Value photos(int from, int to)
{
    // Both ends are included: photos(5, 6) gives two entries, and photos(7, 7) gives one. The size
    // is the photo's own number, so it stays an integer.
    Value list = Value::array();
    for (int i = from; i <= to; ++i)
        list.push_back({{"path", "/p" + std::to_string(i)},
                        {"size", i},
                        {"realPath", "/r" + std::to_string(i)}});
    return list;
}

// Photos as an Android host reports them before its thumbnails: "path" empty, "realPath" a long
// file path.
Value androidPhotos(int from, int to)
{
    // The paths start out empty so that image events have something to fill. The long realPath
    // makes the encoded reply grow quickly with the count, which
    // eventsBeforeTheScanResultAreApplied uses to get past the inline limit.
    Value list = Value::array();
    for (int i = from; i <= to; ++i)
        list.push_back({{"path", ""},
                        {"size", 3000000 + i},
                        {"realPath", "/storage/emulated/0/DCIM/Camera/IMG_20240501_"
                                         + std::to_string(100000 + i) + ".jpg"}});
    return list;
}

// Keeps every thread of a pool busy while it lives, so work queued meanwhile waits.
class PoolBlocker {
public:
    // Returns once the pool has no thread left: with maxThreadCount 4, four jobs start, each
    // releases m_started and then sleeps on m_release, and acquire(4) waits for all of them.
    // Anything started on the pool after that stays queued.
    explicit PoolBlocker(QThreadPool* pool) : m_pool(pool)
    {
        const int n = pool->maxThreadCount();
        for (int i = 0; i < n; ++i)
            pool->start([this] {
                m_started.release();
                m_release.acquire();
            });
        m_started.acquire(n);
    }
    // Wakes as many jobs as the constructor started, so the pool's maxThreadCount must not change
    // in between. waitForDone also runs the work queued meanwhile to its end, and it keeps the
    // semaphores alive until no job can touch them any more.
    ~PoolBlocker()
    {
        m_release.release(m_pool->maxThreadCount());
        m_pool->waitForDone();
    }

private:
    QThreadPool* m_pool;
    QSemaphore m_started;
    QSemaphore m_release;
};

// Photos 1 to 4 are in Camera and 5 to 6 in Screenshots, and all six are in the all-photos list,
// so one photo can be reached through two directories. Empty is there to be left out of the
// chooser.
Value library()
{
    return {{"IsKelmoroAlbumAllImages", photos(1, 6)},
            {"Camera", photos(1, 4)},
            {"Empty", Value::array()},
            {"Screenshots", photos(5, 6)}};
}

// A model on a page that is its container's only page, as when the host opens the album by name.
struct Fixture {
    // Members are destroyed in reverse order, so the host outlives the container and whatever the
    // container still holds when a test ends.
    TestHost host;
    PageContainer container;
    QWidget* page = nullptr;
    AlbumModel* model = nullptr;

    explicit Fixture(std::optional<qint64> maxCount = 9,
                     std::optional<QStringList> selected = std::nullopt, bool android = false,
                     std::optional<bool> needCamera = true)
    {
        // The platform choice is shared by the whole process. It is made before the page and the
        // model exist, and the destructor resets it so that an Android test does not leak into the
        // next one.
        HostDisplay::setAndroid(android);
        host.answer(kEvents, QString(), Value());
        container.resize(375, 667);
        page = new QWidget;
        container.push(page, QStringLiteral("album"), QStringLiteral("album_1"), Value::object());
        container.show();
        model = new AlbumModel(QStringLiteral("provider"), needCamera, maxCount, selected, page);
    }
    ~Fixture() { HostDisplay::reset(); }

    // Registers the reply before asking for it, then lets pending work run. This is enough for
    // small replies; a large one is read on a worker, so those tests call initScanImages
    // themselves and poll for the result.
    void scan(const Value& reply)
    {
        host.answer(kChannel, "scan_image_picker", reply);
        model->initScanImages(page);
        TestHost::settle();
    }
    // Finds toasts by object name anywhere below the container, so a test can check the text and
    // count of those present at that moment.
    QStringList toasts() const
    {
        QStringList out;
        for (QLabel* l : container.findChildren<QLabel*>(QStringLiteral("toast")))
            out << l->text();
        return out;
    }
    // Keeps four states apart: "(no list)" when nothing was published or the published pointer is
    // null, an empty result for a list without photos, "(none)" for a photo whose path is absent,
    // and "" for a path that is present but empty.
    QStringList shownPaths() const
    {
        QStringList out;
        const auto& list = model->albumLive.value();
        if (!list || !*list)
            return {QStringLiteral("(no list)")};
        for (const auto& item : **list)
            out << item.path.value_or(QStringLiteral("(none)"));
        return out;
    }
    // One flag for each photo in the directory on show. It dereferences the list without checking,
    // so call it only after a scan has delivered one.
    QList<bool> veils() const
    {
        QList<bool> out;
        for (int i = 0; i < int((*model->albumLive.value())->size()); ++i)
            out << model->isFullSelect(i);
        return out;
    }
    void tapAll(const QList<int>& indices)
    {
        for (int i : indices)
            model->clickItem(page, i);
    }
    std::vector<CloseRequest> closes() const { return host.closeRequests(); }
};

// Formats a row as name, count and cover, for example "Camera (4) /p1". A missing cover prints
// "-", while an empty one leaves a trailing space, as in "Camera (2) ".
QStringList dirNames(const std::vector<DirBean>& dirs)
{
    QStringList out;
    for (const DirBean& d : dirs)
        out << QStringLiteral("%1 (%2) %3").arg(d.dirName).arg(d.picCount).arg(d.pic.value_or("-"));
    return out;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies the rows for the slot
// of the same name, which then runs once per row and builds a new Fixture each time, so no
// selection or page carries over.
class AlbumModelTest : public QObject {
    Q_OBJECT
private slots:
    void startsEmpty()
    {
        // Passes an empty selection and leaves the limit and the camera flag out. No scan runs, so
        // the checks see what the constructor alone sets up.
        Fixture f(std::nullopt, QStringList{}, false, std::nullopt);
        QVERIFY(!f.model->albumLive.value());
        QVERIFY(!f.model->dirLive.value());
        QVERIFY(!f.model->titleData.value());
        QVERIFY(f.model->imageMap->empty());
        QVERIFY(f.model->selectedPaths.isEmpty());
        QCOMPARE(f.model->nowDirKey, QStringLiteral("IsKelmoroAlbumAllImages"));
        QCOMPARE(f.model->nowDirName(), QStringLiteral("全部相片"));
        QVERIFY(!f.model->showPop);
        QCOMPARE(f.model->provider, QStringLiteral("provider"));
    }

    void scanBuildsDirectoriesInTheHostsOrder()
    {
        Fixture f;
        f.scan(library());
        QCOMPARE(f.shownPaths(), (QStringList{"/p1", "/p2", "/p3", "/p4", "/p5", "/p6"}));
        QCOMPARE(*f.model->titleData.value(), QStringLiteral("全部相片"));
        // The library has four directories but three rows appear, because Empty has no photos. The
        // cover is the first photo of the directory, hence /p5 for Screenshots.
        QCOMPARE(dirNames(f.model->dirList),
                 (QStringList{"全部相片 (6) /p1", "Camera (4) /p1", "Screenshots (2) /p5"}));
        QVERIFY(!f.model->dirLive.value()); // shown only when the chooser opens
        // The grid's list is the scanned list itself, not a copy.
        QCOMPARE(f.model->albumLive.value()->get(),
                 f.model->imageMap->find("IsKelmoroAlbumAllImages"));
    }

    void limitSequence()
    {
        Fixture f(3);
        f.scan(library());
        f.tapAll({0, 1, 2});
        QCOMPARE(f.model->selectedPaths, (QStringList{"/p1", "/p2", "/p3"}));
        // Three of three are selected, so the photos that are not selected get the veil, while the
        // selected ones stay clear and can still be tapped off.
        QCOMPARE(f.veils(), (QList<bool>{false, false, false, true, true, true}));
        // Tapping a selected photo removes it. With two of three left there is room again and all
        // veils lift.
        f.tapAll({1});
        QCOMPARE(f.model->selectedPaths, (QStringList{"/p1", "/p3"}));
        QCOMPARE(f.veils(), (QList<bool>{false, false, false, false, false, false}));
        // The new photo goes to the end of the selection and does not take the place /p2 had.
        f.tapAll({3});
        QCOMPARE(f.model->selectedPaths, (QStringList{"/p1", "/p3", "/p4"}));
        QVERIFY(f.toasts().isEmpty());
        // The selection is full again, so this tap changes nothing and brings up the first toast
        // of the sequence.
        f.tapAll({4});
        QCOMPARE(f.model->selectedPaths, (QStringList{"/p1", "/p3", "/p4"}));
        QCOMPARE(f.toasts(), QStringList{"最多选择3张图片"});
        QVERIFY(f.model->isSelect(0) && !f.model->isSelect(1) && f.model->isSelect(3));
    }

    void preselection_data()
    {
        // X, Y and Z match no scanned photo, yet they count towards the limit. At exactly the
        // limit the veils show and the camera is refused. Above it, with three of two, neither
        // happens, but a tap on a photo is still refused.
        QTest::addColumn<QStringList>("preselected");
        QTest::addColumn<QList<bool>>("veils");
        QTest::addColumn<bool>("cameraOpens");
        QTest::newRow("two of max 2: all veiled, camera blocked")
            << QStringList{"X", "Y"} << QList<bool>{true, true, true, true, true, true} << false;
        QTest::newRow("three of max 2: nothing veiled, camera opens")
            << QStringList{"X", "Y", "Z"} << QList<bool>{false, false, false, false, false, false}
            << true;
    }
    void preselection()
    {
        QFETCH(QStringList, preselected);
        QFETCH(QList<bool>, veils);
        QFETCH(bool, cameraOpens);
        Fixture f(2, preselected);
        // The camera call is left unanswered, so it cannot close the page before onNext does.
        f.host.hold(kChannel, "native_camera");
        f.scan(library());
        QCOMPARE(f.veils(), veils);
        f.tapAll({0});
        QCOMPARE(f.toasts(), QStringList{"最多选择2张图片"});
        QCOMPARE(f.model->selectedPaths, preselected);
        f.model->nativeCamera(f.page);
        QCOMPARE(f.host.count(kChannel, "native_camera"), cameraOpens ? 1 : 0);
        // The refused photo tap has already left one toast. A blocked camera adds a second; a
        // camera that opens adds none.
        QCOMPARE(f.toasts().size(), cameraOpens ? 1 : 2);
        f.model->onNext(f.page);
        QCOMPARE(f.closes().size(), std::size_t(1));
        // The preselected keys come back unchanged and in order, although none of them is in the
        // scan and they exceed the limit in the second row.
        Value expected = Value::array();
        for (const QString& k : preselected)
            expected.push_back(k.toStdString());
        QCOMPARE(f.closes()[0].result, expected);
    }

    void nextWithNothingSelectedClosesWithEmptyText()
    {
        Fixture f;
        f.scan(library());
        // The second tap takes back the first, so the selection is empty after having been used.
        // The page then closes with an empty text, not with an empty array.
        f.tapAll({2, 2});
        f.model->onNext(f.page);
        QCOMPARE(f.closes().size(), std::size_t(1));
        QCOMPARE(f.closes()[0].pageName, QStringLiteral("album"));
        QCOMPARE(f.closes()[0].result, Value(""));
    }

    void nextClosesWithTheSelectionInOrder()
    {
        Fixture f;
        f.scan(library());
        // Indices 4, 0 and 2 are /p5, /p1 and /p3. The result follows the order of the taps, not
        // the order of the grid.
        f.tapAll({4, 0, 2});
        f.model->onNext(f.page);
        QCOMPARE(f.closes()[0].result, Value({"/p5", "/p1", "/p3"}));
    }

    void selectionKey_data()
    {
        QTest::addColumn<bool>("android");
        QTest::addColumn<QString>("key");
        QTest::newRow("android: realPath") << true << "/r2";
        QTest::newRow("elsewhere: path") << false << "/p2";
    }
    void selectionKey()
    {
        QFETCH(bool, android);
        QFETCH(QString, key);
        // The scanned photos carry both a path and a realPath, so the platform alone decides which
        // one becomes the key.
        Fixture f(9, std::nullopt, android);
        f.scan(library());
        f.tapAll({1});
        QCOMPARE(f.model->selectedPaths, QStringList{key});
        QVERIFY(f.model->isSelect(1));
        // The model listens for image events on Android only.
        QCOMPARE(f.host.count(kEvents, "listen"), android ? 1 : 0);
    }

    void photoWithoutKeyCannotBeSelected()
    {
        Fixture f(9, std::nullopt, true);
        // On Android the key is realPath, which this photo lacks. The tap leaves the selection
        // empty, and the photo's path is not used in its place.
        f.scan({{"IsKelmoroAlbumAllImages", Value::parse(R"([{"path":"/only-path"}])")}});
        f.tapAll({0});
        QVERIFY(f.model->selectedPaths.isEmpty());
        QVERIFY(!f.model->isSelect(0));
    }

    void imageEvents_data()
    {
        QTest::addColumn<QString>("scan");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QStringList>("shown");
        // The three photos cover the three cases for a path: already filled, present but empty,
        // and absent. Event elements are matched to photos by position, and a path that is already
        // filled is not replaced.
        const QString scan =
            R"({"IsKelmoroAlbumAllImages":[{"path":"/kept","realPath":"/r1"},{"path":"","realPath":"/r2"},{"realPath":"/r3"}]})";
        QTest::newRow("non-empty kept, empty and absent filled")
            << scan
            << R"({"IsKelmoroAlbumAllImages":[{"path":"/new1"},{"path":"/new2"},{"path":"/new3"}]})"
            << QStringList{"/kept", "/new2", "/new3"};
        // Position 0 is null and position 1 has no path, so the first two photos keep "/kept" and
        // "". Only position 2 brings a path, which fills the absent one.
        QTest::newRow("null elements and missing paths skipped")
            << scan << R"({"IsKelmoroAlbumAllImages":[null,{},{"path":"/new3"}]})"
            << QStringList{"/kept", "", "/new3"};
        QTest::newRow("shorter event: the rest untouched")
            << scan << R"({"IsKelmoroAlbumAllImages":[null,{"path":"/new2"}]})"
            << QStringList{"/kept", "/new2", "(none)"};
        QTest::newRow("positions past the end ignored")
            << scan << R"({"IsKelmoroAlbumAllImages":[null,null,null,{"path":"/extra"}]})"
            << QStringList{"/kept", "", "(none)"};
        QTest::newRow("unknown directory ignored")
            << scan << R"({"Other":[{"path":"/x"}]})" << QStringList{"/kept", "", "(none)"};
    }
    void imageEvents()
    {
        QFETCH(QString, scan);
        QFETCH(QString, event);
        QFETCH(QStringList, shown);
        Fixture f(9, std::nullopt, true);
        f.scan(Value::parse(scan.toStdString()));
        QCOMPARE(f.host.pushEvent(kEvents, Value::parse(event.toStdString())),
                 PushStatus::Delivered);
        TestHost::settle();
        QCOMPARE(f.shownPaths(), shown);
        // The directory entry in the scan result changed too: one set of objects.
        QCOMPARE(f.model->imageMap->find("IsKelmoroAlbumAllImages")->at(0).path,
                 std::optional<QString>("/kept"));
    }

    // An Android host sends its image events right after the scan answer;
    // a large answer is still being read on a worker when they arrive. They
    // are kept and applied once the result is in, merged in their order.
    void eventsBeforeTheScanResultAreApplied_data()
    {
        QTest::addColumn<int>("count");
        // Both rows deliver the events before the result, in two ways: with 6000 photos the answer
        // is given but its reading is held up in the pool, with 6 photos the answer itself comes
        // after the events.
        QTest::newRow("a large answer still being read") << 6000;
        QTest::newRow("a small answer not yet given") << 6;
    }
    void eventsBeforeTheScanResultAreApplied()
    {
        QFETCH(int, count);
        Fixture f(9, std::nullopt, true);
        const Value reply = {{"IsKelmoroAlbumAllImages", androidPhotos(0, count - 1)},
                             {"Camera", androidPhotos(0, 1)}};
        // Guards the setup: 6000 photos must encode to more than inlineReplyBytes and 6 must not.
        // If the limit or the photo data changes so that a row would take the other route, the
        // test stops here.
        QCOMPARE(MethodCodec::encodeSuccess(reply).size()
                     > plugin::ScanImagePlugn::inlineReplyBytes,
                 count > 6);
        // Holding the call keeps the scan pending, so the test decides when the reply comes
        // relative to the events.
        f.host.hold(kChannel, "scan_image_picker");
        f.model->initScanImages(f.page);
        TestHost::settle();
        {
            // The reading worker waits until the events are in.
            PoolBlocker busy(QThreadPool::globalInstance());
            if (count > 6)
                f.host.last().reply.success(reply);
            // Merged with the next event by position: 0 stays /t0 because the first path wins over
            // /late0, 1 was null and becomes /t1, 2 was empty and becomes /t2. Other is not in the
            // scan result and is dropped when the result arrives.
            f.host.pushEvent(
                kEvents,
                Value::parse(
                    R"({"IsKelmoroAlbumAllImages":[{"path":"/t0"},null,{"path":""}],"Camera":[null,{"path":"/c1"}],"Other":[{"path":"/x"}]})"));
            f.host.pushEvent(
                kEvents,
                Value::parse(
                    R"({"IsKelmoroAlbumAllImages":[{"path":"/late0"},{"path":"/t1"},{"path":"/t2"}]})"));
            TestHost::settle();
            QVERIFY(!f.model->scanArrived());
            QVERIFY(!*f.model->albumLive.value()); // nothing to show yet
        }
        // The small reply waits until both events are in, because it is read without the worker
        // and the blocker could not delay it.
        if (count <= 6)
            f.host.last().reply.success(reply);
        // Polls with the event loop running, since the large result comes back from another
        // thread. The long timeout leaves room for slow machines.
        QTRY_VERIFY_WITH_TIMEOUT(f.model->scanArrived(), 60000);
        QCOMPARE(f.shownPaths().mid(0, 4), (QStringList{"/t0", "/t1", "/t2", ""}));
        QCOMPARE(f.shownPaths().size(), count);
        QCOMPARE(f.model->imageMap->find("Camera")->at(1).path, std::optional<QString>("/c1"));
        QCOMPARE(f.model->dirList.front().pic, std::optional<QString>("/t0")); // the cover too
        // Nothing is held back once the result is in, not even the positions of the unknown
        // directory.
        QCOMPARE(f.model->earlyPositions(), std::size_t(0));
        // Later events go on as before.
        f.host.pushEvent(
            kEvents,
            Value::parse(R"({"IsKelmoroAlbumAllImages":[null,null,null,{"path":"/t3"}]})"));
        TestHost::settle();
        QCOMPARE(f.shownPaths().mid(0, 4), (QStringList{"/t0", "/t1", "/t2", "/t3"}));
    }

    void earlyEventsKeepAtMostWhatAScanCanHold()
    {
        Fixture f(9, std::nullopt, true);
        f.host.hold(kChannel, "scan_image_picker");
        f.model->initScanImages(f.page);
        TestHost::settle();
        // Nulls up to the bound, then one path past it.
        Value beyond = Value::array();
        // The array has maxEarlyPositions + 1 elements, so its last index equals the bound and is
        // the first position no longer kept. The new elements are null, which carries no path.
        beyond.get_ref<Value::array_t&>().resize(AlbumModel::maxEarlyPositions + 1);
        beyond.back() = {{"path", "/beyond"}};
        Value event = Value::object();
        event["IsKelmoroAlbumAllImages"] = std::move(beyond);
        f.model->_onEvent(event); // as delivered, without the trip through the codec
        f.host.pushEvent(kEvents,
                         Value::parse(R"({"IsKelmoroAlbumAllImages":[null,{"path":"/t1"}]})"));
        TestHost::settle();
        // Two positions are held, matching the null and /t1 of the second event. The oversized
        // event has left nothing behind, and it does not stop later events from being kept.
        QCOMPARE(f.model->earlyPositions(), std::size_t(2));
        f.host.last().reply.success({{"IsKelmoroAlbumAllImages", androidPhotos(0, 2)}});
        TestHost::settle();
        QCOMPARE(f.shownPaths(), (QStringList{"", "/t1", ""}));
    }

    // A host fills paths later on Android: the chooser's cover of a
    // directory follows its first photo, also while the chooser is open.
    void coverFollowsTheFirstPhoto()
    {
        Fixture f(9, std::nullopt, true);
        f.scan({{"IsKelmoroAlbumAllImages", androidPhotos(0, 2)}, {"Camera", androidPhotos(1, 2)}});
        // The trailing space is an empty cover: the first photo has a path, but it is still "".
        QCOMPARE(dirNames(f.model->dirList), (QStringList{"全部相片 (3) ", "Camera (2) "}));
        // Opens the chooser before the events, so that dirLive holds a list that has to follow the
        // new covers.
        f.model->changPopState();
        // The all-photos event fills only the second photo, so that cover stays empty. Camera's
        // first photo gets /c1, and its cover changes with it.
        f.host.pushEvent(
            kEvents,
            Value::parse(
                R"({"IsKelmoroAlbumAllImages":[null,{"path":"/a1"}],"Camera":[{"path":"/c1"}]})"));
        TestHost::settle();
        QCOMPARE(dirNames(f.model->dirList), (QStringList{"全部相片 (3) ", "Camera (2) /c1"}));
        QCOMPARE(dirNames(**f.model->dirLive.value()), dirNames(f.model->dirList));
        f.host.pushEvent(
            kEvents,
            Value::parse(
                R"({"IsKelmoroAlbumAllImages":[{"path":"/a0"}],"Camera":[{"path":"/other"}]})"));
        TestHost::settle();
        // The all-photos cover is filled now. Camera keeps /c1, because /other arrives for a path
        // that is already filled.
        QCOMPARE(dirNames(**f.model->dirLive.value()),
                 (QStringList{"全部相片 (3) /a0", "Camera (2) /c1"}));
    }

    void eventErrorIsWrittenToTheConsole()
    {
        // Declared before the fixture, so it captures from before the model is built until after
        // it is gone. The check for exactly one line therefore covers the scan as well.
        test::ConsoleCapture console;
        Fixture f(9, std::nullopt, true);
        f.scan(library());
        f.host.pushError(kEvents, "broken", QStringLiteral("thumbnails failed"));
        TestHost::settle();
        QVERIFY2(console.lines().size() == 1 && console.lines()[0].startsWith("ERROR "),
                 qPrintable(console.all()));
        QVERIFY(console.contains("thumbnails failed"));
        QVERIFY(f.toasts().isEmpty());
    }

    void directorySwitchingKeepsTheSelection()
    {
        Fixture f;
        f.scan(library());
        // Index 4 of all photos is /p5, which is index 0 in Screenshots. The selection is kept by
        // key and not by position, so the photo still shows as selected after the switch.
        f.tapAll({4});
        f.model->changPopState();
        QVERIFY(f.model->showPop);
        QCOMPARE(f.model->dirLive.value()->value().size(), std::size_t(3));
        // The index counts chooser rows, not host directories: Empty has no row, so 2 is
        // Screenshots.
        f.model->selectDir(2);
        QVERIFY(!f.model->showPop);
        // A closed chooser publishes a null list. This differs from startsEmpty, where dirLive has
        // no value yet.
        QVERIFY(!*f.model->dirLive.value());
        QCOMPARE(*f.model->titleData.value(), QStringLiteral("Screenshots"));
        QCOMPARE(f.model->nowDirKey, QStringLiteral("Screenshots"));
        QCOMPARE(f.shownPaths(), (QStringList{"/p5", "/p6"}));
        QVERIFY(f.model->isSelect(0) && !f.model->isSelect(1));
        f.tapAll({1});
        f.model->selectDir(0);
        QCOMPARE(f.model->nowDirKey, QStringLiteral("IsKelmoroAlbumAllImages"));
        QCOMPARE(*f.model->titleData.value(), QStringLiteral("全部相片"));
        QCOMPARE(f.model->selectedPaths, (QStringList{"/p5", "/p6"}));
    }

    void titleTapTogglesTheChooser()
    {
        Fixture f;
        f.scan(library());
        f.model->changPopState();
        QVERIFY(f.model->showPop);
        QCOMPARE(dirNames(**f.model->dirLive.value()), dirNames(f.model->dirList));
        f.model->changPopState();
        QVERIFY(!f.model->showPop);
        QVERIFY(!*f.model->dirLive.value());
        QCOMPARE(*f.model->titleData.value(), QStringLiteral("全部相片"));
    }

    // Rows carry their directory's key: a host folder named like the
    // all-photos row shows its own photos under the same title.
    void hostDirectoryNamedLikeTheAllPhotos()
    {
        Fixture f;
        f.scan({{"IsKelmoroAlbumAllImages", photos(1, 3)}, {"全部相片", photos(7, 7)}});
        QCOMPARE(dirNames(f.model->dirList), (QStringList{"全部相片 (3) /p1", "全部相片 (1) /p7"}));
        // Both rows have the same title, so only the key and the photos can tell which directory
        // was opened.
        f.model->selectDir(1);
        QCOMPARE(f.model->nowDirKey, QStringLiteral("全部相片"));
        QCOMPARE(*f.model->titleData.value(), QStringLiteral("全部相片"));
        QCOMPARE(f.shownPaths(), QStringList{"/p7"});
        f.model->selectDir(0);
        QCOMPARE(f.model->nowDirKey, QStringLiteral("IsKelmoroAlbumAllImages"));
        QCOMPARE(f.shownPaths(), (QStringList{"/p1", "/p2", "/p3"}));
    }

    void noPhotosShowsTheEmptyList_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("dirs");
        // Without photos the all-photos directory gets no row, while other directories keep
        // theirs. The title still names all photos, and the grid gets an empty list.
        QTest::newRow("empty all-photos list")
            << R"({"IsKelmoroAlbumAllImages":[],"Camera":[{"path":"/c"}]})"
            << QStringList{"Camera (1) /c"};
        QTest::newRow("missing all-photos list")
            << R"({"Camera":[{"path":"/c"}]})" << QStringList{"Camera (1) /c"};
        QTest::newRow("empty reply") << "{}" << QStringList{};
    }
    void noPhotosShowsTheEmptyList()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, dirs);
        Fixture f(9, std::nullopt, true);
        f.scan(Value::parse(reply.toStdString()));
        QCOMPARE(f.shownPaths(), QStringList{}); // an empty list, not "no list": the screen says so
        QCOMPARE(*f.model->titleData.value(), QStringLiteral("全部相片"));
        QCOMPARE(dirNames(f.model->dirList), dirs);
        // An image event keeps the empty text rather than bringing the spinner back.
        f.host.pushEvent(kEvents, Value::object());
        TestHost::settle();
        QCOMPARE(f.shownPaths(), QStringList{});
    }

    void scanFailureToastsAndWrites()
    {
        test::ConsoleCapture console;
        Fixture f;
        // Calls initScanImages directly, because the fixture's scan() would register a successful
        // answer for the same method.
        f.host.fail(kChannel, "scan_image_picker", "denied", QStringLiteral("没有相册权限"));
        f.model->initScanImages(f.page);
        TestHost::settle();
        QCOMPARE(f.toasts().size(), 1);
        QVERIFY(f.toasts()[0].contains("没有相册权限"));
        QCOMPARE(console.lines(), QStringList{f.toasts()[0]});
        QVERIFY(!f.model->albumLive.value());
    }

    void hostLeavesValuesOut_data()
    {
        QTest::addColumn<std::optional<qint64>>("maxCount");
        QTest::addColumn<int>("selectable");
        QTest::addColumn<QStringList>("toasts");
        // An absent and a negative maxCount both mean no limit, so all six photos can be selected.
        // Zero is a real limit: none selected already equals it, so every photo is veiled and the
        // first tap is refused.
        QTest::newRow("no maxCount: no limit") << std::optional<qint64>() << 6 << QStringList{};
        QTest::newRow("negative maxCount: no limit")
            << std::optional<qint64>(-1) << 6 << QStringList{};
        QTest::newRow("maxCount 0: nothing")
            << std::optional<qint64>(0) << 0 << QStringList{"最多选择0张图片"};
    }
    void hostLeavesValuesOut()
    {
        QFETCH(std::optional<qint64>, maxCount);
        QFETCH(int, selectable);
        QFETCH(QStringList, toasts);
        Fixture f(maxCount, std::nullopt, false, std::nullopt);
        QVERIFY(!f.model->showCamera);
        f.scan(library());
        for (int i = 0; i < 6; ++i)
            f.model->clickItem(f.page, i);
        QCOMPARE(f.model->selectedPaths.size(), selectable);
        QCOMPARE(f.veils().contains(true), selectable == 0);
        // With a limit of 0 six taps are refused, so only the first toast is compared. Without a
        // limit there is none, and mid gives an empty list.
        QCOMPARE(f.toasts().mid(0, 1), toasts);
    }

    void camera_data()
    {
        QTest::addColumn<QString>("reply"); // JSON, or "fail"
        QTest::addColumn<QString>("closedWith");
        QTest::addColumn<QString>("toast");
        QTest::newRow("a photo closes with its path") << R"("/cam/1.jpg")"
                                                      << R"("/cam/1.jpg")"
                                                      << "";
        // The reply column holds JSON, so this is a reply with an empty text. An empty closedWith
        // means that the page must stay open.
        QTest::newRow("empty text: no photo") << R"("")"
                                              << ""
                                              << "没有拍摄照片";
        QTest::newRow("null: no photo") << "null"
                                        << ""
                                        << "没有拍摄照片";
        QTest::newRow("failure toasts") << "fail"
                                        << ""
                                        << "no camera";
    }
    void camera()
    {
        QFETCH(QString, reply);
        QFETCH(QString, closedWith);
        QFETCH(QString, toast);
        test::ConsoleCapture console;
        Fixture f;
        if (reply == "fail")
            f.host.fail(kChannel, "native_camera", "busy", QStringLiteral("no camera"));
        else
            f.host.answer(kChannel, "native_camera", Value::parse(reply.toStdString()));
        f.scan(library());
        // One photo is selected first, so the result can show that a camera photo closes the page
        // with its own path and leaves the selection out.
        f.tapAll({0});
        f.model->nativeCamera(f.page);
        TestHost::settle();
        QCOMPARE(f.host.last().arguments, Value({{"authority", ""}}));
        if (closedWith.isEmpty()) {
            QVERIFY(f.closes().empty());
            QCOMPARE(f.toasts().size(), 1);
            QVERIFY2(f.toasts()[0].contains(toast), qPrintable(f.toasts()[0]));
        } else {
            QCOMPARE(f.closes().size(), std::size_t(1));
            QCOMPARE(f.closes()[0].result,
                     Value::parse(closedWith.toStdString())); // one text, not the selection
            QVERIFY(f.toasts().isEmpty());
        }
        // Only a failed call is written to the console. Coming back without a photo shows a toast
        // and nothing more.
        QCOMPARE(console.lines().size(), reply == "fail" ? 1 : 0);
    }

    // The host closes the page in its own time: until then further closing
    // taps, and camera replies, ask for nothing more.
    void asksToCloseOnce_data()
    {
        QTest::addColumn<QStringList>("taps");
        QTest::addColumn<QString>("result"); // JSON
        QTest::newRow("下一步 twice") << QStringList{"next", "next"} << R"(["/p1"])";
        QTest::newRow("取消 then 下一步") << QStringList{"cancel", "next"} << R"("")";
        QTest::newRow("下一步 then the camera") << QStringList{"next", "camera"} << R"(["/p1"])";
        QTest::newRow("two camera taps, two photos")
            << QStringList{"camera", "camera"} << R"("/cam/1.jpg")";
    }
    void asksToCloseOnce()
    {
        QFETCH(QStringList, taps);
        QFETCH(QString, result);
        Fixture f;
        // Replies are copied out of the handler, so the test can answer them after all taps are
        // done. With two camera taps both calls are open: /cam/1.jpg closes the page, and
        // /cam/2.jpg arrives after the close request and is ignored.
        std::vector<HostReply> camera;
        f.host.respond(kChannel, "native_camera",
                       [&camera](const test::RecordedCall&, HostReply& reply) {
            camera.push_back(reply);
        });
        f.scan(library());
        f.tapAll({0});
        for (const QString& tap : taps) {
            if (tap == "next")
                f.model->onNext(f.page);
            else if (tap == "cancel")
                f.model->onCancel(f.page);
            else
                f.model->nativeCamera(f.page);
        }
        // The camera answers each call it got, in order, with a photo of its own.
        for (std::size_t i = 0; i < camera.size(); ++i)
            camera[i].success("/cam/" + std::to_string(i + 1) + ".jpg");
        TestHost::settle();
        QCOMPARE(f.closes().size(), std::size_t(1));
        QCOMPARE(f.closes()[0].result, Value::parse(result.toStdString()));
        QVERIFY(f.model->closeRequested());
        QVERIFY(f.toasts().isEmpty());
    }

    void disposeCancelsEventsThenClosesValues()
    {
        Fixture f(9, std::nullopt, true);
        f.scan(library());
        QVERIFY(f.model->eventSubscription.isActive());
        f.model->dispose();
        QCOMPARE(f.host.count(kEvents, "cancel"), 1);
        QVERIFY(f.model->albumLive.isClosed() && f.model->dirLive.isClosed()
                && f.model->titleData.isClosed());
        // After dispose the host finds no listener for a late image event, so the event cannot
        // reach the closed values.
        QCOMPARE(f.host.pushEvent(kEvents, Value::object()), PushStatus::NotListening);
    }

    void largeLibraryArrivesFromTheWorker()
    {
        Fixture f;
        const int n = 4000; // well above the size read on the UI thread
        f.host.answer(kChannel, "scan_image_picker",
                      {{"IsKelmoroAlbumAllImages", photos(1, n)}, {"B", photos(1, 2)}});
        f.model->initScanImages(f.page);
        // One pass of settle would not be sure to see the worker's result, so this polls. The list
        // can be dereferenced only after the value is there.
        QTRY_VERIFY(f.model->albumLive.value().has_value());
        QCOMPARE(int((*f.model->albumLive.value())->size()), n);
        QCOMPARE(dirNames(f.model->dirList).last(), QStringLiteral("B (2) /p1"));
    }

    void largeBrokenReplyFailsTheScan()
    {
        Fixture f;
        Value bad = {{"IsKelmoroAlbumAllImages", photos(1, 4000)}};
        // Only the last of 4000 entries is wrong, with a size that is not an integer. The whole
        // scan fails all the same: one toast, and no list with the entries before it.
        bad["IsKelmoroAlbumAllImages"][3999]["size"] = 1.5;
        f.host.answer(kChannel, "scan_image_picker", bad);
        f.model->initScanImages(f.page);
        QTRY_COMPARE(f.toasts().size(), 1);
        QVERIFY(!f.model->albumLive.value());
    }
};

// The test class with Q_OBJECT is defined in this source file, so its moc output has to be
// included after it, or the meta-object code would be missing at link time.
QTEST_MAIN(AlbumModelTest)
#include "test_album_model.moc"
