// The album screen at phone sizes, driven by taps through the window: the
// photo area's states, the camera cell, the marks and veils, the chooser and
// its arrow, the bar's results, pictures decoded from real files, and a
// library far larger than the screen.
#include "common/ui/page_kit.h"
#include "features/album/album_chooser.h"
#include "features/album/album_grid.h"
#include "features/album/album_icons.h"
#include "features/album/album_page.h"
#include "features/album/album_style.h"
#include "features/album/service/album_thumbnail_cache.h"
#include "plugin/kelmoro_flutter_plugin.h"
#include "runtime/display.h"
#include "runtime/image_decode.h"
#include "runtime/kinetic_scroll.h"
#include "runtime/page_container.h"
#include "support/page_fixture.h"
#include "support/sample_photos.h"
#include "support/test_host.h"

#include <QLabel>
#include <QMutex>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <numeric>

using namespace kelmoro;
using namespace kelmoro::album;
using kelmoro::test::TestHost;

Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

const QString kChannel = QString::fromLatin1(plugin::KelmoroFlutterPlugin::channelName);

using test::photos;

// The album page in the shared page fixture; the scan is answered (or held)
// before the page opens, as its set-up asks for it at once.
struct Fixture {
    test::PageFixture pf;
    TestHost& host;
    PageContainer& container;
    AlbumPage* page = nullptr;
    std::optional<bool> camera;
    std::optional<qint64> maxCount;

    explicit Fixture(std::optional<bool> camera = true, std::optional<qint64> maxCount = 9,
                     QSize size = QSize(375, 667))
        : pf(size), host(pf.host), container(pf.container), camera(camera), maxCount(maxCount)
    {
    }

    void open()
    {
        page = pf.open(new AlbumPage(QStringLiteral("p"), camera, maxCount, std::nullopt),
                       QStringLiteral("album"));
        TestHost::settle();
    }
    // Answers the scan and opens the page.
    void scan(const Value& reply)
    {
        host.answer(kChannel, "scan_image_picker", reply);
        open();
    }
    AlbumState* state() const { return page->state(); }
    AlbumGrid* grid() const { return state()->grid(); }
    QList<QWidget*> cells() const
    {
        QList<QWidget*> out;
        if (!grid())
            return out;
        for (QWidget* w :
             grid()->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisible()
                && (w->objectName() == "photo_cell" || w->objectName() == "camera_cell"))
                out << w;
        std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) {
            return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
        });
        return out;
    }
    QWidget* cellFor(const QString& source) const
    {
        for (QWidget* w : cells())
            if (w->property("source").toString() == source)
                return w;
        return nullptr;
    }
    QStringList toasts() const
    {
        QStringList out;
        for (QLabel* l : container.findChildren<QLabel*>(QStringLiteral("toast")))
            out << l->text();
        return out;
    }
    void tap(QWidget* target)
    {
        QVERIFY(target);
        QVERIFY(pf.tap(target));
        TestHost::settle();
    }
    void tapNamed(const QString& name, int index = 0)
    {
        QList<QWidget*> found;
        for (QWidget* w : page->findChildren<QWidget*>(name))
            if (w->isVisible())
                found << w;
        QVERIFY2(found.size() > index, qPrintable(name));
        tap(found[index]);
    }
    QList<bool> marks(const char* which) const
    {
        QList<bool> out;
        for (QWidget* w : cells())
            if (w->objectName() == "photo_cell")
                out << w->property(which).toBool();
        return out;
    }
    QColor pixelAtCentre(QWidget* cell) const
    {
        const QImage shot = grid()->viewport()->grab().toImage();
        return shot.pixelColor(cell->geometry().center());
    }
};

// Small JPEGs of one colour each, on disk.
QString writeJpeg(const QString& dir, const QString& name, QColor colour,
                  QSize size = QSize(64, 48))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir + "/" + name;
    image.save(path, "JPEG", 95);
    return path;
}

// Keeps every thread of a pool busy while it lives, so work queued meanwhile
// waits; releaseOne() frees one thread, which then takes the queue in order.
class PoolBlocker {
public:
    explicit PoolBlocker(QThreadPool* pool) : m_pool(pool), m_threads(pool->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i)
            pool->start([this] {
                m_started.release();
                m_release.acquire();
            });
        m_started.acquire(m_threads);
    }
    ~PoolBlocker()
    {
        m_release.release(m_threads - m_released);
        m_pool->waitForDone();
    }
    void releaseOne()
    {
        ++m_released;
        m_release.release();
    }

private:
    QThreadPool* m_pool;
    int m_threads;
    int m_released = 0;
    QSemaphore m_started;
    QSemaphore m_release;
};

// The files the picture workers open, in order.
struct DecodedFiles {
    static QMutex mutex;
    static QStringList paths;
    static void record(const QString& path)
    {
        QMutexLocker lock(&mutex);
        paths << path;
    }
    static QStringList taken()
    {
        QMutexLocker lock(&mutex);
        return paths;
    }
    DecodedFiles() { imagedecode::setFileObserver(&record); }
    ~DecodedFiles()
    {
        imagedecode::setFileObserver(nullptr);
        paths.clear();
    }
};
QMutex DecodedFiles::mutex;
QStringList DecodedFiles::paths;

// How many entries the disk cache's folder held as each photo was opened for decoding.
struct EntriesAtDecode {
    static QMutex mutex;
    static QString folder;
    static QList<int> counts;
    static void record(const QString&)
    {
        const int n = int(QDir(folder).entryList(QDir::Files).size());
        QMutexLocker lock(&mutex);
        counts << n;
    }
    static QList<int> seen()
    {
        QMutexLocker lock(&mutex);
        return std::exchange(counts, {});
    }
};
QMutex EntriesAtDecode::mutex;
QString EntriesAtDecode::folder;
QList<int> EntriesAtDecode::counts;

// Records the regions a widget paints.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* target) : m_target(target) { target->installEventFilter(this); }
    ~PaintRecorder() override { m_target->removeEventFilter(this); }
    QRegion painted() const { return m_painted; }
    int paints() const { return m_paints; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_target && e->type() == QEvent::Paint) {
            m_painted += static_cast<QPaintEvent*>(e)->region();
            ++m_paints;
        }
        return false;
    }

private:
    QWidget* m_target;
    QRegion m_painted;
    int m_paints = 0;
};

bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

class AlbumPageTest : public QObject {
    Q_OBJECT
private slots:
    void photoAreaFollowsTheList()
    {
        Fixture f;
        f.host.hold(kChannel, "scan_image_picker");
        f.open();
        QCOMPARE(f.state()->photoArea()->objectName(), QStringLiteral("loading_item"));
        QCOMPARE(f.state()->titleText()->text(), QStringLiteral("全部相片"));
        f.host.last().reply.success(
            {{"IsKelmoroAlbumAllImages", Value::array()}, {"Camera", photos(1, 2)}});
        TestHost::settle();
        QCOMPARE(f.state()->photoArea()->objectName(), QStringLiteral("empty_item"));
        QCOMPARE(f.page->findChild<QLabel*>("empty_text")->text(),
                 QStringLiteral("没有发现照片哦"));
        QVERIFY(f.cells().isEmpty()); // the camera cell needs a grid, and there is none
        // The chooser still offers the other directory.
        f.tapNamed("title_button");
        QCOMPARE(f.page->findChildren<QWidget*>("dir_row").size(), 1);
        f.tapNamed("dir_row");
        QCOMPARE(f.state()->photoArea(), f.grid());
        QCOMPARE(f.cells().size(), 3);
    }

    void cameraCellFirstOrAbsent_data()
    {
        QTest::addColumn<std::optional<bool>>("needCamera");
        QTest::addColumn<QStringList>("firstCells");
        QTest::newRow("camera") << std::optional<bool>(true)
                                << QStringList{"camera_cell 本地相机", "photo_cell /none/p1.jpg"};
        QTest::newRow("no camera")
            << std::optional<bool>(false)
            << QStringList{"photo_cell /none/p1.jpg", "photo_cell /none/p2.jpg"};
        QTest::newRow("not given")
            << std::optional<bool>()
            << QStringList{"photo_cell /none/p1.jpg", "photo_cell /none/p2.jpg"};
    }
    void cameraCellFirstOrAbsent()
    {
        QFETCH(std::optional<bool>, needCamera);
        QFETCH(QStringList, firstCells);
        Fixture f(needCamera);
        f.scan({{"IsKelmoroAlbumAllImages", photos(1, 4)}});
        QStringList got;
        for (QWidget* w : f.cells().mid(0, 2))
            got << w->objectName() + " "
                       + (w->objectName() == "camera_cell" ? w->accessibleName()
                                                           : w->property("source").toString());
        QCOMPARE(got, firstCells);
        QCOMPARE(f.grid()->cellCount(), needCamera.value_or(false) ? 5 : 4);
    }

    void gridGeometry_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<int>("side");
        QTest::newRow("375 x 667") << QSize(375, 667) << 121; // (375 - 2 × 5) / 3
        QTest::newRow("414 x 896") << QSize(414, 896) << 134;
    }
    void gridGeometry()
    {
        QFETCH(QSize, window);
        QFETCH(int, side);
        Fixture f(true, 9, window);
        f.scan({{"IsKelmoroAlbumAllImages", photos(1, 40)}});
        const QList<QWidget*> cells = f.cells();
        const int spare =
            (window.width() - 3 * side - 10) / 2; // whole pixels leave one or two over
        QCOMPARE(cells[0]->geometry(), QRect(spare, 0, side, side));
        QCOMPARE(cells[1]->geometry(), QRect(spare + side + 5, 0, side, side));
        QVERIFY(window.width() - 1 - cells[2]->geometry().right() <= 2); // the row spans the width
        QCOMPARE(cells[3]->geometry().topLeft(), QPoint(spare, side + 5));
        QCOMPARE(f.grid()->mapTo(f.page, QPoint(0, 0)).y(), AlbumSizes::barHeight);
        // Only the rows on screen have stand-ins.
        const int rows = (window.height() - AlbumSizes::barHeight + 5 + side + 4) / (side + 5);
        QVERIFY2(cells.size() <= rows * 3, qPrintable(QString::number(cells.size())));
    }

    void veilsAtTheLimitAndAllGoOnOneDeselect()
    {
        Fixture f(false, 2);
        f.scan({{"IsKelmoroAlbumAllImages", photos(1, 5)}});
        QTRY_COMPARE(f.grid()->pendingDecodes(), 0); // the missing files have settled on their icon
        QWidget* third = f.cellFor("/none/p3.jpg");
        const QColor before = f.pixelAtCentre(third);
        f.tap(f.cellFor("/none/p1.jpg"));
        f.tap(f.cellFor("/none/p2.jpg"));
        QCOMPARE(f.page->model()->selectedPaths, (QStringList{"/none/p1.jpg", "/none/p2.jpg"}));
        QCOMPARE(f.marks("selected"), (QList<bool>{true, true, false, false, false}));
        QCOMPARE(f.marks("veiled"), (QList<bool>{false, false, true, true, true}));
        QCOMPARE(f.cellFor("/none/p3.jpg")->accessibleDescription(), QStringLiteral("不可选择"));
        QCOMPARE(f.cellFor("/none/p1.jpg")->accessibleDescription(), QStringLiteral("已选择"));
        QCOMPARE(f.cellFor("/none/p1.jpg")->accessibleName(), QStringLiteral("p1.jpg"));
        QVERIFY(f.pixelAtCentre(third).lightness()
                > before.lightness());    // the white veil is painted
        f.tap(f.cellFor("/none/p4.jpg")); // a veiled cell still takes the tap: the limit toast
        QCOMPARE(f.toasts(), QStringList{"最多选择2张图片"});
        f.tap(f.cellFor("/none/p1.jpg"));
        QCOMPARE(f.marks("veiled"), (QList<bool>{false, false, false, false, false}));
        QCOMPARE(f.pixelAtCentre(third), before);
    }

    void checkMarksArePainted()
    {
        Fixture f(false, 9);
        f.scan({{"IsKelmoroAlbumAllImages", photos(1, 3)}});
        QWidget* cell = f.cellFor("/none/p1.jpg");
        const QPoint checkCentre =
            cell->geometry().topRight() + QPoint(-AlbumSizes::check / 2 + 1, AlbumSizes::check / 2);
        // The filled circle's ring sits left of the centre tick; sample the ring.
        const QPoint ring = checkCentre + QPoint(-8, 0);
        auto sample = [&] { return f.grid()->viewport()->grab().toImage().pixelColor(ring); };
        QVERIFY(!near(sample(), AlbumColors::checkOn()));
        f.tap(cell);
        QVERIFY2(near(sample(), AlbumColors::checkOn(), 40), qPrintable(sample().name()));
    }

    void chooserOpensAndClosesWithTheArrow()
    {
        Fixture f;
        f.scan({{"IsKelmoroAlbumAllImages", photos(1, 9)},
                {"Camera", photos(1, 7)},
                {"Empty", Value::array()}});
        IconView* arrow = f.state()->titleArrow();
        QCOMPARE(arrow->rotation(), AlbumSizes::chevronClosed);
        QVERIFY(!f.state()->popWindow());
        f.tapNamed("title_button");
        QVERIFY(f.state()->popWindow() && f.state()->popWindow()->isVisible());
        QCOMPARE(arrow->rotation(), AlbumSizes::chevronOpen);
        QStringList rows;
        for (auto* row : f.page->findChildren<QWidget*>("dir_row"))
            rows << row->accessibleName();
        QCOMPARE(rows, (QStringList{"全部相片 (9)", "Camera (7)"}));
        QCOMPARE(f.state()->popWindow()->panel()->height(), AlbumSizes::panelHeight);
        QCOMPARE(f.state()->popWindow()->panel()->width(), 375);
        // The veil has no action: a tap on it changes nothing and reaches no cell.
        f.pf.tap(f.state()->popWindow()->mapTo(f.page, QPoint(200, 400)));
        TestHost::settle();
        QVERIFY(f.state()->popWindow());
        QVERIFY(f.page->model()->selectedPaths.isEmpty());
        f.tapNamed("title_button");
        QVERIFY(!f.state()->popWindow());
        QCOMPARE(arrow->rotation(), AlbumSizes::chevronClosed);
    }

    // On Android the first photo of a folder gets its path from an image
    // event: the open chooser's row takes it as cover where it stands.
    void openChooserFollowsNewCovers()
    {
        Fixture f(false);
        HostDisplay::setAndroid(true);
        const QString events = QString::fromLatin1(plugin::KelmoroFlutterPlugin::eventChannelName);
        f.host.answer(events, QString(), Value());
        f.scan(Value::parse(
            R"({"IsKelmoroAlbumAllImages":[{"path":"","realPath":"/r1"},{"path":"","realPath":"/r2"}],"Camera":[{"path":"","realPath":"/r2"}]})"));
        f.tapNamed("title_button");
        ChooserLayer* chooser = f.state()->popWindow();
        QCOMPARE(chooser->cover(1)->source(), QString());
        f.host.pushEvent(
            events,
            Value::parse(
                R"({"IsKelmoroAlbumAllImages":[null,{"path":"/t2"}],"Camera":[{"path":"/t2"}]})"));
        TestHost::settle();
        QCOMPARE(f.state()->popWindow(), chooser); // not built anew
        QCOMPARE(chooser->cover(1)->source(), QStringLiteral("/t2"));
        QCOMPARE(chooser->cover(0)->source(), QString());
    }

    void choosingARowShowsThatDirectoryWithMarksKept()
    {
        Fixture f(false);
        f.scan({{"IsKelmoroAlbumAllImages", photos(1, 9)}, {"Camera", photos(2, 3)}});
        f.tap(f.cellFor("/none/p3.jpg"));
        f.tapNamed("title_button");
        f.tapNamed("dir_row", 1);
        QVERIFY(!f.state()->popWindow());
        QCOMPARE(f.state()->titleText()->text(), QStringLiteral("Camera"));
        QCOMPARE(f.state()->titleArrow()->rotation(), AlbumSizes::chevronClosed);
        QCOMPARE(f.cells().size(), 2);
        QCOMPARE(f.marks("selected"), (QList<bool>{false, true}));
    }

    void cancelClosesWithEmptyTextEvenWithASelection()
    {
        Fixture f;
        f.scan({{"IsKelmoroAlbumAllImages", photos(1, 3)}});
        f.tap(f.cellFor("/none/p2.jpg"));
        f.tapNamed("cancel_button");
        QCOMPARE(f.host.closeRequests().size(), std::size_t(1));
        QCOMPARE(f.host.closeRequests()[0].result, Value(""));
    }

    // The host closes the page in its own time: a second tap on the bar before
    // then asks for nothing more.
    void barAsksToCloseOnce_data()
    {
        QTest::addColumn<QStringList>("taps");
        QTest::addColumn<QString>("result"); // JSON
        QTest::newRow("取消 twice") << QStringList{"cancel_button", "cancel_button"} << R"("")";
        QTest::newRow("下一步 twice")
            << QStringList{"next_button", "next_button"} << R"(["/none/p2.jpg"])";
        QTest::newRow("下一步 then 取消")
            << QStringList{"next_button", "cancel_button"} << R"(["/none/p2.jpg"])";
    }
    void barAsksToCloseOnce()
    {
        QFETCH(QStringList, taps);
        QFETCH(QString, result);
        Fixture f;
        f.scan({{"IsKelmoroAlbumAllImages", photos(1, 3)}});
        f.tap(f.cellFor("/none/p2.jpg"));
        for (const QString& name : taps)
            f.tapNamed(name);
        QCOMPARE(f.host.closeRequests().size(), std::size_t(1));
        QCOMPARE(f.host.closeRequests()[0].result, Value::parse(result.toStdString()));
    }

    void nextClosesWithTheSelectionInOrder()
    {
        Fixture f;
        f.scan({{"IsKelmoroAlbumAllImages", photos(1, 3)}});
        f.tap(f.cellFor("/none/p3.jpg"));
        f.tap(f.cellFor("/none/p1.jpg"));
        f.tapNamed("next_button");
        QCOMPARE(f.host.closeRequests().size(), std::size_t(1));
        QCOMPARE(f.host.closeRequests()[0].result, Value({"/none/p3.jpg", "/none/p1.jpg"}));
    }

    void cameraEmptyReplyToastsAndStays()
    {
        Fixture f;
        f.host.answer(kChannel, "native_camera", Value(""));
        f.scan({{"IsKelmoroAlbumAllImages", photos(1, 3)}});
        f.tapNamed("camera_cell");
        TestHost::settle();
        QCOMPARE(f.host.count(kChannel, "native_camera"), 1);
        QCOMPARE(f.toasts(), QStringList{"没有拍摄照片"});
        QVERIFY(f.host.closeRequests().empty());
        QVERIFY(f.page->isVisible());
    }

    void photoWithoutPathIsAPlainIconWithoutAction()
    {
        Fixture f(false);
        f.scan(
            {{"IsKelmoroAlbumAllImages", Value::parse(R"([{"realPath":"/r1"},{"path":"/p2"}])")}});
        QWidget* first = f.cells().first();
        QVERIFY(!first->property("source").isValid());
        f.tap(first);
        QVERIFY(f.page->model()->selectedPaths.isEmpty());
        // The icon is drawn in the middle of the cell, in the icon grey, on the grid's background.
        const QImage shot = f.grid()->viewport()->grab().toImage();
        QVERIFY(near(shot.pixelColor(first->geometry().topLeft() + QPoint(5, 5)),
                     AlbumColors::background()));
        bool iconInk = false;
        for (int dx = -10; dx <= 10 && !iconInk; ++dx)
            iconInk = near(shot.pixelColor(first->geometry().center() + QPoint(dx, 0)),
                           AlbumColors::icon(), 30);
        QVERIFY(iconInk);
    }

    void picturesComeFromTheFilesAndFailuresShowTheIcon()
    {
        QTemporaryDir dir;
        const QString red = writeJpeg(dir.path(), "red.jpg", Qt::red);
        const QString wide = writeJpeg(dir.path(), "blue.jpg", Qt::blue, QSize(400, 40));
        QFile junk(dir.path() + "/junk.jpg");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a picture at all");
        junk.close();
        Fixture f(false);
        Value list = Value::array();
        for (const QString& p : {red, wide, dir.path() + "/junk.jpg", dir.path() + "/missing.jpg"})
            list.push_back({{"path", p.toStdString()}});
        f.scan({{"IsKelmoroAlbumAllImages", list}});
        const QList<QWidget*> cells = f.cells();
        // Before the workers answer, cells show the flat placeholder at their final place.
        const QRect redCell = cells[0]->geometry();
        QTRY_VERIFY(f.grid()->hasPicture(0) && f.grid()->hasPicture(1)
                    && f.grid()->pendingDecodes() == 0);
        QCOMPARE(f.cells()[0]->geometry(), redCell);
        QVERIFY(near(f.pixelAtCentre(cells[0]), Qt::red, 40));
        QVERIFY(
            near(f.pixelAtCentre(cells[1]), Qt::blue, 40)); // the wide picture is cropped to cover
        QVERIFY(!f.grid()->hasPicture(2) && !f.grid()->hasPicture(3));
        const QImage shot = f.grid()->viewport()->grab().toImage();
        // The corner is rounded off: the margin and the corner show the background, not red.
        QVERIFY(!near(shot.pixelColor(redCell.topLeft() + QPoint(2, 2)), Qt::red, 60));
        QVERIFY(near(shot.pixelColor(redCell.topLeft() + QPoint(10, 60)), Qt::red, 40));
        f.tap(cells[2]); // an unreadable picture is still a photo that can be picked
        QCOMPARE(f.page->model()->selectedPaths, QStringList{dir.path() + "/junk.jpg"});
    }

    void hugeLibraryKeepsToTheScreen()
    {
        Fixture f(true);
        const int n = 30000; // far beyond a screen; the benchmark takes the full 100,000
        Value list = Value::array();
        for (int i = 0; i < n; ++i)
            list.push_back({{"path", "/none/" + std::to_string(i) + ".jpg"}});
        f.host.answer(kChannel, "scan_image_picker",
                      {{"IsKelmoroAlbumAllImages", std::move(list)}});
        f.open();
        QTRY_VERIFY_WITH_TIMEOUT(f.grid(), 120000); // read on a worker; slow under the sanitizers
        QCOMPARE(f.grid()->cellCount(), n + 1);
        f.grid()->viewport()->repaint();
        const int onScreen = f.cells().size();
        QVERIFY2(onScreen <= 21, qPrintable(QString::number(onScreen)));
        QVERIFY(f.grid()->decodesStarted() <= onScreen + 2 * AlbumSizes::prefetchRows * 3);
        // Jump to the middle: the stand-ins follow, and only pictures there are asked for.
        f.grid()->verticalScrollBar()->setValue(f.grid()->verticalScrollBar()->maximum() / 2);
        f.grid()->viewport()->repaint();
        const int firstIndex = f.cells().first()->property("index").toInt();
        QVERIFY2(firstIndex > n / 2 - 100 && firstIndex < n / 2 + 100,
                 qPrintable(QString::number(firstIndex)));
        QVERIFY(f.cells().size() <= 21);
        QVERIFY(f.grid()->pendingDecodes() <= 21 + 2 * 2 * AlbumSizes::prefetchRows * 3);
        QVERIFY(f.page->findChildren<QWidget*>("photo_cell").size() <= 24);
    }

    // A picture that arrives paints its own cell again, not the grid: while a screen fills,
    // the other cells and the gaps stay as they are.
    void arrivingPicturesPaintOnlyTheirCells()
    {
        QTemporaryDir dir;
        Value list = Value::array();
        const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
        for (int i = 0; i < colours.size(); ++i)
            list.push_back(
                {{"path", writeJpeg(dir.path(), QStringLiteral("p%1.jpg").arg(i), colours[i])
                              .toStdString()}});
        Fixture f(false);
        auto busy = std::make_unique<PoolBlocker>(imagedecode::pool()); // decodes wait
        f.scan({{"IsKelmoroAlbumAllImages", list}});
        QTRY_VERIFY(f.grid());
        f.grid()->viewport()->repaint(); // the placeholders; the pictures are asked for
        QCOMPARE(f.grid()->pendingDecodes(), int(colours.size()));
        PaintRecorder recorder(f.grid()->viewport());
        busy.reset();
        QRegion cells;
        for (int cell = 0; cell < colours.size(); ++cell)
            cells += f.grid()->cellRect(cell); // the first row starts at the top of the view
        QTRY_VERIFY(f.grid()->pendingDecodes() == 0 && recorder.painted() == cells);
        for (int cell = 0; cell < colours.size(); ++cell)
            QVERIFY(f.grid()->hasPicture(cell));
        QVERIFY(near(f.pixelAtCentre(f.cells()[3]), Qt::yellow, 40));
    }

    // On the first screen the disk cache's entries are written once no picture waits: every
    // photo asked for is decoded before the first entry is encoded and written. Once the grid
    // has scrolled, each entry is written with its decode, so a long fling does not keep a
    // queue of pictures waiting for their writes.
    void picturesGoBeforeTheirCacheEntries_data()
    {
        QTest::addColumn<bool>("scrolled");
        QTest::newRow("first screen") << false;
        QTest::newRow("after a scroll") << true;
    }
    void picturesGoBeforeTheirCacheEntries()
    {
        QFETCH(bool, scrolled);
        QTemporaryDir dir, cacheDir;
        ThumbnailCache::setSharedDirectory(cacheDir.path());
        Value list = Value::array();
        for (int i = 0; i < 40; ++i) // more rows than the screen holds
            list.push_back(
                {{"path", writeJpeg(dir.path(), QStringLiteral("p%1.jpg").arg(i), Qt::blue)
                              .toStdString()}});
        EntriesAtDecode::folder = cacheDir.path();
        imagedecode::setFileObserver(&EntriesAtDecode::record);
        int decodes = 0;
        {
            Fixture f(false);
            auto busy = std::make_unique<PoolBlocker>(imagedecode::pool()); // decodes wait
            f.scan({{"IsKelmoroAlbumAllImages", list}});
            QTRY_VERIFY(f.grid());
            f.grid()->viewport()->repaint();
            decodes = f.grid()->pendingDecodes();
            QVERIFY(decodes >= 12);
            if (scrolled)
                f.grid()->verticalScrollBar()->setValue(1); // still the same cells in reach
            QCOMPARE(f.grid()->pendingDecodes(), decodes);
            busy->releaseOne(); // one worker: it takes the queue in its order
            QTRY_VERIFY(f.grid()->cachedPictures() == decodes);
            QTRY_COMPARE(QDir(cacheDir.path()).entryList(QDir::Files).size(), decodes);
            busy.reset();
        }
        imagedecode::setFileObserver(nullptr);
        ThumbnailCache::setSharedDirectory(QString());
        QList<int> expected(decodes, 0); // no entry on disk while pictures wait
        if (scrolled)
            std::iota(expected.begin(), expected.end(), 0); // each decode finds the ones before
        QCOMPARE(EntriesAtDecode::seen(), expected);
    }

    // The album opened again on the same photos shows them in the memory the first grid let
    // go: a fresh mapping per picture costs more than reading its thumbnail from the disk cache.
    void reopenedAlbumTakesThePicturesMemoryBack()
    {
        QTemporaryDir dir;
        Value list = Value::array();
        for (int i = 0; i < 12; ++i)
            list.push_back(
                {{"path",
                  writeJpeg(dir.path(), QStringLiteral("p%1.jpg").arg(i), Qt::red).toStdString()}});
        const Value reply = {{"IsKelmoroAlbumAllImages", list}};
        auto openAndFill = [&reply] {
            auto f = std::make_unique<Fixture>(false);
            f->scan(reply);
            QTRY_VERIFY_WITH_TIMEOUT(f->grid() && f->grid()->cachedPictures() == 12, 20000);
            QVERIFY(near(f->pixelAtCentre(f->cells()[11]), Qt::red, 40));
            f.reset();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        openAndFill();
        const int made = AlbumGrid::pictureMappingsMade();
        openAndFill();
        QCOMPARE(AlbumGrid::pictureMappingsMade(), made);
    }

    // A scroll moves what is painted with the view; only the strip that comes into view is
    // painted.
    void scrollPaintsOnlyTheStripThatComesIntoView_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("by");
        QTest::newRow("down") << 0 << 10;
        QTest::newRow("up") << 300 << -10;
        QTest::newRow("down within a row") << 260 << 30;
    }
    void scrollPaintsOnlyTheStripThatComesIntoView()
    {
        QFETCH(int, from);
        QFETCH(int, by);
        Fixture f(true);
        f.scan({{"IsKelmoroAlbumAllImages", photos(1, 90)}}); // missing files: the photo icon
        QTRY_VERIFY(f.grid());
        QScrollBar* bar = f.grid()->verticalScrollBar();
        bar->setValue(from);
        QTRY_VERIFY(f.grid()->pendingDecodes() == 0);
        TestHost::settle();
        QWidget* view = f.grid()->viewport();
        // The page's overlay holds no toast, so it is not shown over the view: a widget shown
        // above the view would make Qt paint the whole view on a scroll.
        QVERIFY(!Overlay::of(f.grid())->isVisible());
        PaintRecorder recorder(view);
        bar->setValue(from + by);
        QTRY_VERIFY(recorder.paints() > 0);
        TestHost::settle();
        const QRect strip = by > 0 ? QRect(0, view->height() - by, view->width(), by)
                                   : QRect(0, 0, view->width(), -by);
        QVERIFY(!recorder.painted().isEmpty());
        QVERIFY2(recorder.painted().subtracted(strip).isEmpty(),
                 qPrintable(QStringLiteral("painted %1 rectangles, bounds %2,%3 %4x%5")
                                .arg(recorder.painted().rectCount())
                                .arg(recorder.painted().boundingRect().x())
                                .arg(recorder.painted().boundingRect().y())
                                .arg(recorder.painted().boundingRect().width())
                                .arg(recorder.painted().boundingRect().height())));
    }

    // Small scroll steps across many rows: each cell on screen keeps a stand-in in its place
    // that names its photo.
    void standInsFollowTheCellsWhileScrolling()
    {
        Fixture f(true);
        f.scan({{"IsKelmoroAlbumAllImages", photos(1, 200)}});
        QTRY_VERIFY(f.grid());
        QScrollBar* bar = f.grid()->verticalScrollBar();
        for (int step = 0; step < 40; ++step) {
            bar->setValue(bar->value() + (step % 10 == 9 ? -53 : 37));
            TestHost::settle();
            const auto [first, last] = f.grid()->visibleCells();
            const QList<QWidget*> cells = f.cells();
            QCOMPARE(cells.size(), last - first + 1);
            for (int cell = first; cell <= last; ++cell) {
                QWidget* w = cells[cell - first];
                QCOMPARE(w->geometry(), f.grid()->cellRect(cell).translated(0, -bar->value()));
                if (cell == 0) {
                    QCOMPARE(w->objectName(), QStringLiteral("camera_cell"));
                } else {
                    QCOMPARE(w->property("index").toInt(), cell - 1);
                    QCOMPARE(w->property("source").toString(),
                             QStringLiteral("/none/p%1.jpg").arg(cell));
                }
            }
        }
        QVERIFY(bar->value() > 700);
    }

    // A fling over thousands of screens while the workers are busy: the decodes handed to them
    // stay within a couple of screens' worth, whatever the length of the fling, and once the
    // workers are free the screen where it stopped fills.
    void flingKeepsTheDecodesInFlightToTheScreen()
    {
        QTemporaryDir dir;
        const int n = 20000;
        const int real = 60; // the last photos are real pictures
        Value list = Value::array();
        for (int i = 0; i < n - real; ++i)
            list.push_back({{"path", "/none/" + std::to_string(i) + ".jpg"}});
        for (int i = 0; i < real; ++i)
            list.push_back(
                {{"path",
                  writeJpeg(dir.path(), QStringLiteral("p%1.jpg").arg(i), Qt::red).toStdString()}});
        Fixture f(false);
        f.scan({{"IsKelmoroAlbumAllImages", std::move(list)}});
        QTRY_VERIFY_WITH_TIMEOUT(f.grid(), 60000);
        QTRY_VERIFY(f.grid()->pendingDecodes() == 0);
        QScrollBar* bar = f.grid()->verticalScrollBar();
        const int window = (f.grid()->viewport()->height() / f.grid()->cellSide() + 2
                            + 2 * AlbumSizes::prefetchRows)
                           * AlbumSizes::columns;
        {
            PoolBlocker busy(imagedecode::pool());
            for (int y = 0; y < bar->maximum(); y += f.grid()->viewport()->height() * 4) {
                bar->setValue(y);
                f.grid()->viewport()->repaint();
            }
            bar->setValue(bar->maximum());
            f.grid()->viewport()->repaint();
            TestHost::settle(); // no paint is left to come: what follows is the workers' doing
            QVERIFY2(f.grid()->decodesInFlight() <= 2 * window,
                     qPrintable(QString::number(f.grid()->decodesInFlight())));
        }
        const auto [first, last] = f.grid()->visibleCells();
        QVERIFY(f.grid()->photoIndex(first) >= n - real);
        QTRY_VERIFY([&] {
            for (int cell = first; cell <= last; ++cell)
                if (!f.grid()->hasPicture(cell))
                    return false;
            return true;
        }());
        QTRY_COMPARE(f.grid()->decodesInFlight(), 0);
    }

    // With thousands of folders the chooser asks only for the covers of the
    // rows on screen, at their size, and drops what has not started when it
    // closes: the picture workers stay free for the grid.
    void chooserDecodesOnlyTheRowsOnScreen()
    {
        QTemporaryDir dir;
        const std::string cover =
            writeJpeg(dir.path(), "cover.jpg", Qt::green, QSize(400, 300)).toStdString();
        const int folders = 5000;
        Value reply = Value::object();
        reply["IsKelmoroAlbumAllImages"] = Value::array();
        for (int i = 0; i < folders; ++i) {
            reply["IsKelmoroAlbumAllImages"].push_back({{"path", cover}});
            reply["folder " + std::to_string(i)] = Value::array({{{"path", cover}}});
        }
        Fixture f(false);
        f.scan(reply);
        QTRY_VERIFY_WITH_TIMEOUT(f.grid() && f.grid()->pendingDecodes() == 0, 60000);
        std::shared_ptr<const CoverDecodes> counts;
        {
            PoolBlocker busy(imagedecode::pool());
            f.tapNamed("title_button");
            ChooserLayer* chooser = f.state()->popWindow();
            QCOMPARE(chooser->rowCount(), std::size_t(folders + 1));
            counts = chooser->decodeCounts();
            QTRY_VERIFY(counts->queued > 0); // the first rows are painted
            TestHost::settle();
            int onScreen = 0, made = 0;
            const QRect view = chooser->list()->viewport()->rect();
            for (std::size_t row = 0; row < chooser->rowCount(); ++row) {
                const CoverView* c = chooser->cover(row);
                made += c ? 1 : 0;
                onScreen +=
                    c
                            && view.intersects(QRect(
                                c->mapTo(chooser->list()->viewport(), QPoint(0, 0)), c->size()))
                        ? 1
                        : 0;
            }
            QVERIFY2(onScreen >= 4 && onScreen <= 6, qPrintable(QString::number(onScreen)));
            QVERIFY2(made <= 3 * onScreen,
                     qPrintable(QString::number(made))); // the view and a view's height below
            QCOMPARE(counts->queued.load(), onScreen);
            QCOMPARE(counts->started.load(), 0);
            f.tapNamed("title_button"); // closes it before a worker is free
            QVERIFY(!f.state()->popWindow());
        }
        QCOMPARE(counts->started.load(), 0); // every queued cover was dropped

        // Open again with the workers free: the covers on screen come, at 50 × 50.
        f.tapNamed("title_button");
        ChooserLayer* chooser = f.state()->popWindow();
        QTRY_VERIFY(chooser->cover(0)->isLoaded() && chooser->cover(3)->isLoaded());
        const qreal ratio = chooser->cover(0)->devicePixelRatioF();
        QCOMPARE(chooser->cover(0)->picture().size(),
                 QSize(AlbumSizes::cover, AlbumSizes::cover) * ratio);
        QVERIFY(near(chooser->cover(0)->picture().pixelColor(25, 25), Qt::green, 40));
        QVERIFY(!chooser->rowWidget(folders));
        QVERIFY(chooser->decodeCounts()->queued <= 6);
        // Scrolled to the end, the last rows are made and their covers asked for.
        chooser->list()->verticalScrollBar()->setValue(
            chooser->list()->verticalScrollBar()->maximum());
        QTRY_VERIFY(chooser->cover(folders) && chooser->cover(folders)->isLoaded());
        QVERIFY(!chooser->rowWidget(0));
        QCOMPARE(chooser->cover(folders)->source(), QString::fromStdString(cover));
    }

    // The grid's cells on screen are decoded before the chooser's covers,
    // even when the covers were asked for first.
    void gridCellsOnScreenGoBeforeCovers()
    {
        QTemporaryDir dir;
        Value all = Value::array();
        for (int i = 0; i < 60; ++i)
            all.push_back(
                {{"path",
                  writeJpeg(dir.path(), QStringLiteral("p%1.jpg").arg(i), Qt::red).toStdString()}});
        Value reply = {{"IsKelmoroAlbumAllImages", all}};
        for (int i = 0; i < 8; ++i)
            reply["folder " + std::to_string(i)] = Value::array(
                {{{"path", writeJpeg(dir.path(), QStringLiteral("cover%1.jpg").arg(i), Qt::blue)
                               .toStdString()}}});
        Fixture f(false);
        f.scan(reply);
        QTRY_VERIFY(f.grid() && f.grid()->pendingDecodes() == 0);
        DecodedFiles decoded;
        PoolBlocker busy(imagedecode::pool());
        f.tapNamed("title_button");
        QTRY_VERIFY(f.state()->popWindow()->decodeCounts()->queued > 0);
        const int covers = f.state()->popWindow()->decodeCounts()->queued;
        // Then the grid (beneath the chooser) shows its last rows.
        f.grid()->verticalScrollBar()->setValue(f.grid()->verticalScrollBar()->maximum());
        f.grid()->viewport()->repaint();
        const auto [first, last] = f.grid()->visibleCells();
        QVERIFY(last - first >= 8);
        busy.releaseOne(); // one worker: it takes the queue in its order
        QTRY_VERIFY(decoded.taken().size() >= last - first + 1 + covers);
        const QStringList order = decoded.taken();
        QStringList shownFirst;
        for (const QString& path : order.mid(0, last - first + 1))
            shownFirst << QFileInfo(path).fileName();
        QStringList expected;
        for (int cell = first; cell <= last; ++cell)
            expected << QStringLiteral("p%1.jpg").arg(cell);
        std::sort(shownFirst.begin(), shownFirst.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(shownFirst, expected);
    }

    void oneFingerScrollsWithoutPicking()
    {
        Fixture f(false);
        f.scan({{"IsKelmoroAlbumAllImages", photos(1, 60)}});
        const QPoint start = f.pf.geometryOf(f.cellFor("/none/p10.jpg")).center();
        f.pf.swipe(start, start - QPoint(0, 200), 160);
        f.pf.clock.advance(1000); // the glide ends
        TestHost::settle();
        QVERIFY(f.grid()->verticalScrollBar()->value() > 100);
        QVERIFY(f.page->model()->selectedPaths.isEmpty());
        QVERIFY(KineticScroller::of(f.grid()));
    }

    // A row keeps its own layout inside its tap target: cover at the panel's
    // left margin, name after it, chevron at the right margin.
    void chooserRowsStartAtTheLeft_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("320") << 320;
        QTest::newRow("375") << 375;
        QTest::newRow("414") << 414;
    }
    void chooserRowsStartAtTheLeft()
    {
        QFETCH(int, width);
        Fixture f(false, 9, QSize(width, 667));
        f.scan({{"IsKelmoroAlbumAllImages", photos(1, 9)}, {"Camera", photos(1, 7)}});
        f.tapNamed("title_button");
        ChooserLayer* chooser = f.state()->popWindow();
        QVERIFY(chooser);
        for (std::size_t i = 0; i < chooser->rowCount(); ++i) {
            QWidget* row = chooser->rowWidget(i);
            QVERIFY(row);
            QCOMPARE(f.pf.geometryOf(chooser->cover(i)).left(), AlbumSizes::panelSide);
            const QRect name = f.pf.geometryOf(row->findChild<QWidget*>("dir_name"));
            QCOMPARE(name.left(),
                     AlbumSizes::panelSide + AlbumSizes::cover + AlbumSizes::coverTextGap);
            auto* chevron = row->findChild<IconView*>();
            QVERIFY(chevron);
            QCOMPARE(f.pf.geometryOf(chevron).right() + 1, width - AlbumSizes::panelSide);
            QVERIFY(name.right() < f.pf.geometryOf(chevron).left());
        }
    }

    // A folder name far wider than the phone ends in "…" in its row and, once
    // chosen, in the title, which keeps clear of "取消" and "下一步".
    void longFolderNameElides()
    {
        Fixture f(false, 9, QSize(320, 568));
        const QString longName =
            QString(80, QLatin1Char('x')).replace(10, 5, QStringLiteral("文件夹名字"));
        f.scan({{"IsKelmoroAlbumAllImages", photos(1, 9)},
                {longName.toStdString(), photos(1, 3)},
                {"Camera", photos(1, 2)}});
        f.tapNamed("title_button");
        ChooserLayer* chooser = f.state()->popWindow();
        QVERIFY(chooser);
        QCOMPARE(chooser->list()->viewport()->width(), 320 - 2 * AlbumSizes::panelSide);
        for (std::size_t i = 0; i < chooser->rowCount(); ++i) {
            QWidget* row = chooser->rowWidget(i);
            const QRect rowRect = f.pf.geometryOf(row);
            QCOMPARE(rowRect.left(), AlbumSizes::panelSide);
            QCOMPARE(rowRect.right() + 1, 320 - AlbumSizes::panelSide);
            QCOMPARE(f.pf.geometryOf(chooser->cover(i)).left(), AlbumSizes::panelSide);
            auto* name = row->findChild<ui::TextView*>("dir_name");
            QVERIFY(rowRect.contains(f.pf.geometryOf(name)));
            QVERIFY(f.pf.geometryOf(name).right()
                    < f.pf.geometryOf(row->findChild<IconView*>()).left());
            QCOMPARE(name->shownLines().size(), 1);
            QCOMPARE(name->shownLines()[0].endsWith(QStringLiteral("…")), i == 1);
        }
        f.tapNamed("dir_row", 1);
        QVERIFY(!f.state()->popWindow());
        ui::TextView* title = f.state()->titleText();
        QCOMPARE(title->text(), longName);
        QCOMPARE(title->shownLines().size(), 1);
        QVERIFY(title->shownLines()[0].endsWith(QStringLiteral("…")));
        const QRect titleRect = f.pf.geometryOf(title);
        const QRect arrow = f.pf.geometryOf(f.state()->titleArrow());
        QVERIFY2(titleRect.right() < arrow.left(),
                 qPrintable(QStringLiteral("%1 %2").arg(titleRect.right()).arg(arrow.left())));
        for (const char* side : {"cancel_text", "next_text"}) {
            const QRect control = f.pf.geometryOf(f.page->findChild<QWidget*>(side));
            QVERIFY2(!titleRect.intersects(control) && !arrow.intersects(control), side);
        }
        QVERIFY(titleRect.top() >= 0 && titleRect.bottom() < AlbumSizes::barHeight);
        QVERIFY(QRect(0, 0, 320, AlbumSizes::barHeight).contains(arrow));
    }

    // A screen reader hears the photo's own file name (not an Android
    // thumbnail's hashed one), or its place when it has none, and the
    // cell's state in the page's language.
    void cellsAreNamedByThePhotoInChinese()
    {
        Fixture f(false, 1);
        HostDisplay::setAndroid(true);
        f.scan(Value::parse(R"({"IsKelmoroAlbumAllImages":[
            {"path":"/data/thumbs/3f9a2c71e0.jpg","realPath":"/DCIM/Camera/IMG_0001.jpg"},
            {"path":"/data/thumbs/77b1d0.jpg","realPath":"/DCIM/Camera/IMG_0002.jpg"},
            {"path":"/DCIM/Screenshots/shot.png"},
            {"size":3}]})"));
        QList<QWidget*> cells = f.cells();
        QCOMPARE(cells.size(), 4);
        QStringList names;
        for (QWidget* c : cells)
            names << c->accessibleName();
        QCOMPARE(names, (QStringList{"IMG_0001.jpg", "IMG_0002.jpg", "shot.png", "照片 4"}));
        f.tap(cells[0]);
        QStringList states;
        for (QWidget* c : f.cells())
            states << c->accessibleDescription();
        QCOMPARE(states, (QStringList{"已选择", "不可选择", "不可选择", "不可选择"}));
        f.tap(f.cells()[0]);
        QCOMPARE(f.cells()[1]->accessibleDescription(), QStringLiteral("未选择"));
    }
};

QTEST_MAIN(AlbumPageTest)
#include "test_album_page.moc"
