// Taps against drags on every kind of tap target, through the window as a
// finger: a press that moves farther than the touch slop in any direction is
// no tap, wherever it is lifted; a few pixels of wobble still are. Also the
// pressed look of the feedback form's button.
#include "features/album/album_chooser.h"
#include "features/album/album_grid.h"
#include "features/album/album_page.h"
#include "features/feedback/bordered_button.h"
#include "features/feedback/feedback_style.h"
#include "plugin/kelmoro_flutter_plugin.h"
#include "runtime/tap_area.h"
#include "support/page_fixture.h"
#include "support/sample_photos.h"
#include "support/test_host.h"

#include <QVBoxLayout>
#include <QtTest>

using namespace kelmoro;
using kelmoro::test::TestHost;

using Path = QList<QPoint>;
// Lets a Path be stored in the data tables, whose cells QTest keeps by metatype; addColumn and
// QFETCH below rely on it.
Q_DECLARE_METATYPE(Path)

namespace {

using test::photos;

// A finger comes down at the first point, passes the others and lifts at the last.
void drag(test::PageFixture& f, QPoint start, const Path& path)
{
    // Events go to the native window, not to the target widget, so the press has to find its
    // target by position as a finger would.
    QWindow* window = f.container.windowHandle();
    // Each offset counts from the press point, not from the point before it, and start is in page
    // coordinates.
    const auto at = [&](QPoint offset) {
        return f.page()->mapTo(f.page()->window(), start + offset);
    };
    QTest::mousePress(window, Qt::LeftButton, {}, at(QPoint()));
    for (const QPoint& p : path) {
        // Time passes before each move, so the points of a drag don't share one instant.
        f.clock.advance(16);
        QTest::mouseMove(window, at(p));
    }
    // The finger lifts where the path ended; an empty path lifts at the press point, which is a
    // plain tap.
    QTest::mouseRelease(window, Qt::LeftButton, {}, at(path.isEmpty() ? QPoint() : path.last()));
    TestHost::settle();
}

} // namespace

// Each data row builds its own PageFixture, so no selection, open popup or pressed state carries
// over to the next row. Data functions describe only the finger's path and the expected result;
// the test functions choose where the press lands.
class TapsTest : public QObject {
    Q_OBJECT

private slots:
    void dragsAreNoTaps_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<Path>("path");
        QTest::addColumn<bool>("tapped");
        // Distance is measured from the press point. In "7 px jitter" the farthest point is (-5,
        // -5), √50 ≈ 7.1 px away, and that still taps; 9 px does not, even when the path returns
        // to (0, 0) before the lift.
        const QList<std::tuple<const char*, Path, bool>> drags{
            {"still", {}, true},
            {"sideways", {{30, 0}, {60, 0}, {100, 0}}, false},
            {"sideways back and forth", {{60, 0}, {0, 0}}, false},
            {"vertical", {{0, 15}, {0, 30}}, false},
            {"diagonal", {{12, 12}, {25, 25}}, false},
            {"7 px jitter", {{7, 0}, {0, 7}, {-5, -5}, {0, -7}, {3, -3}}, true},
            {"9 px out and back", {{9, 0}, {0, 0}}, false},
            {"9 px diagonal", {{7, 6}}, false}, // √85 ≈ 9.2
            {"lifted 9 px away without a move", {{0, 9}}, false},
        };
        // Crosses 3 targets with 9 paths into 27 rows, named like "grid_cell: vertical".
        for (const char* target : {"tap_area", "grid_cell", "chooser_row"}) {
            for (const auto& [name, path, tapped] : drags)
                QTest::addRow("%s: %s", target, name)
                    << QString::fromLatin1(target) << path << tapped;
        }
    }
    void dragsAreNoTaps()
    {
        QFETCH(QString, target);
        QFETCH(Path, path);
        QFETCH(bool, tapped);
        test::PageFixture f;
        if (target == "tap_area") {
            int taps = 0;
            auto* page = new QWidget;
            auto* area = new TapArea([&taps] { ++taps; }, QStringLiteral("area"));
            area->setObjectName(QStringLiteral("area"));
            // Large enough that the longest drag ends inside: pressed at x = 20 and moved by 100,
            // the finger is at 120 of 300. The tap must therefore be refused for its distance, not
            // for leaving the area.
            area->setFixedSize(300, 200);
            auto* l = new QVBoxLayout(page);
            l->addWidget(area, 0, Qt::AlignTop | Qt::AlignLeft);
            f.open(page, QStringLiteral("taps"));
            drag(f, f.geometryOf(area).topLeft() + QPoint(20, 20), path);
            QCOMPARE(taps, tapped ? 1 : 0);
            QVERIFY(!area->isPressed());
            return;
        }
        const QString channel = QString::fromLatin1(plugin::KelmoroFlutterPlugin::channelName);
        // Registered before the page opens, so the answer is ready whenever the page asks for its
        // folders.
        f.host.answer(
            channel, "scan_image_picker",
            {{"IsKelmoroAlbumAllImages", photos(1, 3, "/a")}, {"Camera", photos(2, 3, "/a")}});
        auto* page = f.open(new album::AlbumPage(QStringLiteral("p"), false, 9, std::nullopt),
                            QStringLiteral("album"));
        TestHost::settle();
        if (target == "grid_cell") {
            album::AlbumGrid* grid = page->state()->grid();
            QVERIFY(grid);
            // The cell's rectangle is relative to the grid's viewport, while drag() expects page
            // coordinates.
            const QRect cell =
                grid->cellRect(1).translated(grid->viewport()->mapTo(page, QPoint()));
            drag(f, cell.topLeft() + QPoint(10, 10), path);
            // Compares the whole selection: a tap picks this one photo, a drag must leave the list
            // empty.
            QCOMPARE(page->model()->selectedPaths,
                     tapped ? QStringList{"/a/p2.jpg"} : QStringList{});
            return;
        }
        // The rows exist only while the chooser is open, so a real tap on the title opens it
        // first.
        QVERIFY(f.tap(f.find("title_button")));
        TestHost::settle();
        QVERIFY(page->state()->popWindow());
        QWidget* row = page->state()->popWindow()->rowWidget(1);
        QVERIFY(row);
        drag(f, f.geometryOf(row).topLeft() + QPoint(20, 10), path);
        // A tap on row 1 closes the chooser and puts that folder's name in the title. A drag must
        // change neither, so both are checked.
        QCOMPARE(page->state()->popWindow() == nullptr, tapped);
        QCOMPARE(page->state()->titleText()->text(),
                 tapped ? QStringLiteral("Camera") : QStringLiteral("全部相片"));
    }

    // The button fills darker while a finger holds it, and no longer once the
    // finger drags off or lifts.
    void buttonLooksPressedWhileHeld_data()
    {
        QTest::addColumn<Path>("path");
        QTest::newRow("lifted") << Path{};
        QTest::newRow("dragged away") << Path{{0, 20}};
    }
    void buttonLooksPressedWhileHeld()
    {
        QFETCH(Path, path);
        test::PageFixture f;
        int taps = 0;
        auto* page = new QWidget;
        auto* button = new feedback::BorderedButton(QStringLiteral("提交"), [&taps] { ++taps; });
        auto* l = new QVBoxLayout(page);
        l->addWidget(button, 0, Qt::AlignTop);
        f.open(page, QStringLiteral("button"));
        const QPoint inside(20, button->height() / 2); // inside the border, clear of the word
        // Grabs the button anew on each call, so each comparison sees its current look.
        const auto fill = [&] { return button->grab().toImage().pixelColor(inside); };
        const QColor idle = fill();
        QWindow* window = f.container.windowHandle();
        const QPoint origin = button->mapTo(button->window(), inside);
        QTest::mousePress(window, Qt::LeftButton, {}, origin);
        QVERIFY(button->isPressed());
        QCOMPARE(fill(), feedback::FeedbackColors::pressed());
        // Guards the later checks: if the idle and pressed colours were equal, a return to idle
        // would prove nothing.
        QVERIFY(fill() != idle);
        for (const QPoint& p : path)
            QTest::mouseMove(window, origin + p);
        // Checked before the release, so the drag alone must have ended the pressed look. The
        // "lifted" row has no move and is checked only after the release.
        if (!path.isEmpty())
            QCOMPARE(fill(), idle);
        QTest::mouseRelease(window, Qt::LeftButton, {},
                            origin + (path.isEmpty() ? QPoint() : path.last()));
        QVERIFY(!button->isPressed());
        QCOMPARE(fill(), idle);
        QCOMPARE(taps, path.isEmpty() ? 1 : 0);
    }
};

QTEST_MAIN(TapsTest)
#include "test_taps.moc"
