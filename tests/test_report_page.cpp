// The report page on a stepped clock at 375 × 667 (and turned, and on a
// tablet, in its upright column): body states, geometry in
// design units, the counting and walking figures, the content cards, and the
// exact channel sequences of every tap.
#include "app/threaded_work.h"
#include "common/ui/page_kit.h"
#include "features/activity_report/activity_report_model.h"
#include "features/activity_report/activity_report_page.h"
#include "features/activity_report/animated_figures.h"
#include "features/activity_report/pictorial_card.h"
#include "features/activity_report/report_style.h"
#include "features/activity_report/top_card.h"
#include "runtime/asset_image.h"
#include "runtime/local_time.h"
#include "runtime/network_image.h"
#include "runtime/page_container.h"
#include "support/console_capture.h"
#include "support/page_fixture.h"
#include "support/sample_report.h"
#include "support/test_clock.h"
#include "support/test_host.h"

#include <QLabel>
#include <QScrollArea>
#include <QtTest>

#include <limits>

using namespace kelmoro;
using namespace kelmoro::report;

namespace {

const char* kBury = "flutter_bury_channel";

Value reportJson(qint64 beat = 73, int cards = 2, int drafts = 7)
{
    return test::reportEnvelope(test::sampleCards(cards, drafts), 1234, beat);
}

// The report page in the shared page fixture (375 × 667 unless told), with
// the report endpoint answering 204 (nothing to show), so that each test
// publishes the report it wants.
struct Fixture : test::PageFixture {
    ActivityReportPage* report = nullptr;

    explicit Fixture(std::optional<qint64> record = 279, int status = 204,
                     QSize window = QSize(375, 667))
        : test::PageFixture(window)
    {
        api.setReply(QStringLiteral("/api/v1/survey_question/report"),
                     {status, {}, "application/x-empty", {}});
        report = open(new ActivityReportPage(record, 1, QStringLiteral("home")),
                      QStringLiteral("activity_report"), {{"fromPage", "home"}});
    }

    void publish(const Value& json)
    {
        report->model()->liveData.notifyView(ActivityReportEntity::fromJson(json));
        test::TestHost::settle();
    }
    QStringList figureSources()
    {
        QStringList s;
        for (int i = 0; i < 11; ++i)
            s << find<AssetImage>(QStringLiteral("figure_%1").arg(i))
                     ->source()
                     .section('/', -1)
                     .remove("_person.png");
        return s;
    }
    QStringList buryMethods()
    {
        QStringList m;
        for (const auto* c : host.callsTo(kBury))
            m << c->method
                     + (c->arguments.is_object() && c->arguments.contains("button_name")
                            ? ":" + toQString(c->arguments["button_name"].get<std::string>())
                            : QString());
        return m;
    }
    // A finger on `target`, scrolled into view first as a reader would.
    bool tapInView(QWidget* target)
    {
        for (QWidget* w = target->parentWidget(); w; w = w->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(w))
                scroll->ensureWidgetVisible(target, 0, 0);
        }
        return tap(target);
    }
};

// The report content in `window` as it would be in the window turned
// upright: a centred column of the shorter side's width, and in it the top
// card at the upright scale with its texts and boxes whole and apart.
void checkUprightColumn(Fixture& f, QSize window)
{
    const int longSide = std::max(window.width(), window.height());
    double upright = std::min(window.width(), window.height());
    // A tablet's column keeps a phone's proportions.
    if (upright > longSide * 375.0 / 667.0 * 1.1)
        upright = longSide * 375.0 / 667.0;
    const double w = upright / 375.0;
    const double h = longSide / 667.0;
    const QRect page(QPoint(0, 0), f.page()->size());

    const QRect column = f.geometryOf(f.find<QWidget>("report_column"));
    // Rounded scaled sizes may take one pixel more, as they do upright.
    QVERIFY2(column.width() >= qFloor(upright) && column.width() <= qCeil(upright) + 1,
             qPrintable(QStringLiteral("the column is %1 px wide").arg(column.width())));
    QVERIFY2(column.left() >= 0 && column.right() <= page.right(), "the column leaves the window");
    QVERIFY2(qAbs(column.left() - (page.right() - column.right())) <= 1,
             "the column is off centre");

    auto* card = f.find<TopCard>("TopCard");
    const QRect cardRect = f.geometryOf(card);
    QCOMPARE(card->size(), QSize(qRound(343 * w), qRound(277 * h)));
    QCOMPARE(cardRect.left() - column.left(), qRound(16 * w));
    QVERIFY(column.contains(cardRect));
    auto* amount = f.find<QLabel>("money_number");
    QCOMPARE(amount->text(), QStringLiteral("5678"));
    QCOMPARE(amount->font().pixelSize(), qRound(45 * w));

    // Each piece whole inside its row or the card, and no two on each other.
    // The amount's line stands centred in its label; its ink must lie inside the label.
    const QRect amountRect = f.geometryOf(amount);
    const QFontMetrics fm = amount->fontMetrics();
    const QRect ink = fm.tightBoundingRect(amount->text());
    const int baseline = (amountRect.height() - fm.height()) / 2 + fm.ascent();
    QVERIFY2(baseline + ink.top() >= -1 && baseline + ink.bottom() <= amountRect.height()
                 && ink.width() <= amountRect.width(),
             qPrintable(QStringLiteral("the amount is cut: ink %1 px high, its box %2 px")
                            .arg(ink.height())
                            .arg(amountRect.height())));
    QVERIFY2(f.geometryOf(f.find<QWidget>("money_row")).contains(amountRect),
             "the amount sticks out of its row");
    const QStringList pieces = {"top_heading", "money_number", "figures", "beat_box", "rank_box"};
    for (int i = 0; i < pieces.size(); ++i) {
        const QRect a = f.geometryOf(f.find<QWidget>(pieces[i]));
        QVERIFY2(cardRect.contains(a), qPrintable(pieces[i] + " leaves the card"));
        for (int j = i + 1; j < pieces.size(); ++j)
            QVERIFY2(!a.intersects(f.geometryOf(f.find<QWidget>(pieces[j]))),
                     qPrintable(pieces[i] + " overlaps " + pieces[j]));
    }

    // Beside the column, left and right, the page's background.
    if (column.left() > 0) {
        const QImage shot = f.page()->grab().toImage();
        const int y = cardRect.center().y();
        for (int x : {column.left() / 2, (column.right() + page.right()) / 2})
            QCOMPARE(QColor(shot.pixel(x, y)), ReportColors::background());
    }
}

} // namespace

class ReportPageTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_cache;
private slots:
    void initTestCase() { NetworkImage::setCacheDirectory(m_cache.path()); }
    // The cards' pictures may still be on their way (to a port that refuses
    // them): the picture manager and its network thread end here, while the
    // application stands, as the host's shutdown ends them, rather than in
    // the application's destructor, after which the leak checker once found
    // the manager's objects left over.
    void cleanupTestCase() { app::endThreadedWork(); }

    void bodyStates()
    {
        Fixture f;
        QVERIFY(f.find<QWidget>("loading")); // spinner until a report arrives
        QVERIFY(!f.find<QWidget>("TopCard"));

        f.publish(Value::parse(R"({"error":1,"message":"报告生成中"})"));
        QCOMPARE(f.find<ui::TextView>("error_text")->text(), QStringLiteral("报告生成中"));
        QVERIFY(f.find<QWidget>("test_again")); // the bar stays

        Value noError = reportJson();
        noError.erase("error");
        f.publish(noError);
        QCOMPARE(f.find<ui::TextView>("error_text")->text(), QStringLiteral("ok"));

        f.publish(Value::parse(R"({"error":0})"));
        QCOMPARE(f.find<ui::TextView>("error_text")->text(),
                 QStringLiteral("null")); // no data, no message

        f.publish(reportJson());
        QVERIFY(f.find<QWidget>("report_content"));
        QVERIFY(f.find<TopCard>("TopCard")->isVisible());
        QVERIFY(!f.find<ui::TextView>("error_text")
                || !f.find<ui::TextView>("error_text")->isVisible());
    }

    void contentWithoutReportShowsOnlyGaps()
    {
        Fixture f;
        f.publish(Value::parse(R"({"error":0,"data":{"survey_record_id":"1"}})"));
        QVERIFY(f.find<QWidget>("report_content"));
        QCOMPARE(f.find<TopCard>("TopCard")->size(), QSize(0, 0));
        QCOMPARE(f.find<PictorialCard>("PictorialCard")->size(), QSize(0, 0));
    }

    void topCardGeometry()
    {
        Fixture f;
        f.publish(reportJson());
        f.clock.advance(50);
        auto* card = f.find<TopCard>("TopCard");
        QCOMPARE(card->size(), QSize(343, 277));
        QCOMPARE(f.geometryOf(card).x(), 16); // 16 w side space
        for (const char* name : {"beat_box", "rank_box"})
            QCOMPARE(f.find<QWidget>(name)->size(), QSize(140, 55));
        QCOMPARE(f.geometryOf(f.find<QWidget>("rank_box")).right(), f.geometryOf(card).right() - 2);
        QCOMPARE(f.find<QWidget>("money_row")->height(), 62);
        QCOMPARE(f.find<QLabel>("top_heading")->text(), QStringLiteral("你一年的颜值氪金约为："));
        QCOMPARE(f.find<QWidget>("figure_0")->size(), QSize(14, 36));
        QCOMPARE(f.find<QWidget>("you_marker")->size(), QSize(32, 19));
        // The first and last figures stand at the ends of the row.
        auto* row = f.find<AnimationCharacter>("figures");
        QCOMPARE(f.find<QWidget>("figure_0")->x(), 0);
        QCOMPARE(f.find<QWidget>("figure_10")->geometry().right(), row->width() - 1);
    }

    // Any window lays the report out for itself turned upright: the shorter
    // side is the width of a centred column, the longer one the height the
    // scale follows, and the page's background fills the window beside it.
    void uprightColumn_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::newRow("phone portrait") << QSize(375, 667);
        QTest::newRow("phone landscape") << QSize(667, 375);
        QTest::newRow("tall phone landscape") << QSize(896, 414);
        QTest::newRow("tablet portrait") << QSize(768, 1024);
        QTest::newRow("tablet landscape") << QSize(1024, 768);
    }
    void uprightColumn()
    {
        QFETCH(QSize, window);
        Fixture f(279, 204, window);
        f.publish(reportJson());
        f.clock.advance(3000); // every count at its end, the widest figures shown
        checkUprightColumn(f, window);
    }

    // The window turns: the page lays itself out again for the new orientation.
    void rotationRelaysTheColumn_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("phone to landscape") << QSize(375, 667) << QSize(667, 375);
        QTest::newRow("phone back upright") << QSize(667, 375) << QSize(375, 667);
        QTest::newRow("tablet to landscape") << QSize(768, 1024) << QSize(1024, 768);
        QTest::newRow("to another phone's landscape") << QSize(375, 667) << QSize(896, 414);
    }
    void rotationRelaysTheColumn()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        Fixture f(279, 204, from);
        f.publish(reportJson());
        f.clock.advance(3000);
        f.resize(to);
        f.clock.advance(3000); // a new scale builds the content anew: its counts run again
        QCOMPARE(f.page()->size(), to);
        checkUprightColumn(f, to);
    }

    void countsStartAfterOneSecond()
    {
        Fixture f;
        f.publish(reportJson());
        auto* money = f.find<QLabel>("money_number");
        f.clock.advanceTo(999);
        QCOMPARE(money->text(), QStringLiteral("0"));
        QCOMPARE(f.find<QLabel>("percentage_number")->text(), QStringLiteral("0%"));
        f.clock.advanceTo(1200, 10);
        const qint64 mid = money->text().toLongLong();
        QVERIFY2(mid > 0 && mid < 5678, qPrintable(money->text()));
        f.clock.advanceTo(1400, 10);
        QCOMPARE(money->text(), QStringLiteral("5678"));
        f.clock.advanceTo(2000);
        QCOMPARE(f.find<QLabel>("percentage_number")->text(), QStringLiteral("73%"));
        QCOMPARE(f.find<QLabel>("ranking_number")->text(), QStringLiteral("1234"));
        f.clock.advanceTo(5000); // finished: rebuilds change nothing
        QCOMPARE(money->text(), QStringLiteral("5678"));
    }

    void plainDecimalNumbers()
    {
        Fixture f;
        Value json = reportJson();
        json["data"]["report"]["share"] = {{"total_cost", 0}, {"beat", 100}, {"rank", 1000000}};
        f.publish(json);
        f.clock.advanceTo(2500);
        QCOMPARE(f.find<AnimationNumber>("amount")->controller()->status(),
                 AnimationController::Status::Dismissed);
        QCOMPARE(f.find<QLabel>("money_number")->text(), QStringLiteral("0"));
        QCOMPARE(f.find<QLabel>("ranking_number")->text(), QStringLiteral("1000000"));
        QCOMPARE(f.find<QLabel>("percentage_number")->text(), QStringLiteral("100%"));
    }

    void missingAndNegativeFigures()
    {
        Fixture f;
        Value json = reportJson();
        json["data"]["report"]["share"] = {{"total_cost", -120}};
        f.publish(json);
        f.clock.advanceTo(3000);
        QCOMPARE(f.find<QLabel>("money_number")->text(), QStringLiteral("-120"));
        QCOMPARE(f.find<QLabel>("percentage_number")->text(),
                 QStringLiteral("0%")); // missing: 0, still
        QCOMPARE(f.find<QLabel>("ranking_number")->text(), QStringLiteral("0"));
        QCOMPARE(f.figureSources(),
                 QStringList(11, "light_grey")); // no beat: the row stays at rest
        QCOMPARE(f.find<QWidget>("you_marker")->x(), 0);
    }

    // Figures at the 64-bit limits count without overflow and end on exactly
    // what the server sent.
    void extremeFiguresShowWhatWasSent_data()
    {
        QTest::addColumn<qint64>("value"); // total, beat and rank alike
        QTest::addColumn<QString>("figuresAtEnd");
        QTest::addColumn<int>("marker");
        const qint64 max = std::numeric_limits<qint64>::max();
        const qint64 min = std::numeric_limits<qint64>::min();
        const QString walkedToTheEnd = QStringList(10, "dark_grey").join(',') + ",golden";
        QTest::newRow("largest") << max << walkedToTheEnd << 296;
        QTest::newRow("largest but one") << max - 1 << walkedToTheEnd << 296;
        QTest::newRow("smallest") << min << QStringList(11, "black").join(',') << 0;
        QTest::newRow("smallest but one") << min + 1 << QStringList(11, "black").join(',') << 0;
        QTest::newRow("beyond a double's precision")
            << qint64(9007199254740993) << walkedToTheEnd << 296;
    }
    void extremeFiguresShowWhatWasSent()
    {
        QFETCH(qint64, value);
        QFETCH(QString, figuresAtEnd);
        QFETCH(int, marker);
        Fixture f;
        Value json = reportJson();
        json["data"]["report"]["share"] = {{"total_cost", value}, {"beat", value}, {"rank", value}};
        f.publish(json);
        f.clock.advanceTo(1500); // counting: every frame on the way stays in range
        f.clock.advanceTo(2500);
        const QString sent = QString::number(value);
        QCOMPARE(f.find<QLabel>("money_number")->text(), sent);
        QCOMPARE(f.find<QLabel>("percentage_number")->text(), sent + '%');
        QCOMPARE(f.find<QLabel>("ranking_number")->text(), sent);
        QCOMPARE(f.figureSources().join(','), figuresAtEnd);
        QCOMPARE(f.find<QWidget>("you_marker")->x(), marker);
    }

    void figures_data()
    {
        QTest::addColumn<qint64>("beat");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("marker");
        QTest::newRow("73") << qint64(73)
                            << "dark_grey,dark_grey,dark_grey,dark_grey,dark_grey,dark_grey,dark_"
                               "grey,dark_grey,golden,black,black"
                            << 238;
        QTest::newRow("100") << qint64(100)
                             << "dark_grey,dark_grey,dark_grey,dark_grey,dark_grey,dark_grey,dark_"
                                "grey,dark_grey,dark_grey,dark_grey,golden"
                             << 296;
        QTest::newRow("5") << qint64(
            5) << "dark_grey,golden,black,black,black,black,black,black,black,black,black"
                           << 35;
        QTest::newRow("0") << qint64(
            0) << "light_grey,black,black,black,black,black,black,black,black,black,black"
                           << 0;
        QTest::newRow("above 100") << qint64(130)
                                   << "dark_grey,dark_grey,dark_grey,dark_grey,dark_grey,dark_grey,"
                                      "dark_grey,dark_grey,dark_grey,dark_grey,golden"
                                   << 296;
    }
    void figures()
    {
        QFETCH(qint64, beat);
        QFETCH(QString, end);
        QFETCH(int, marker);
        Fixture f;
        Value json = reportJson(beat);
        f.publish(json);
        QCOMPARE(f.figureSources(), QStringList(11, "light_grey"));
        f.clock.advanceTo(1500);
        f.clock.advanceTo(2100);
        QCOMPARE(f.figureSources().join(','), end);
        QCOMPARE(f.find<QWidget>("you_marker")->x(), marker);
    }

    void droppedFramesStillEndAtTheUsersPlace()
    {
        Fixture f;
        f.publish(reportJson(73));
        f.clock.advanceTo(1000, 1000); // the start: progress 0
        f.clock.advance(1100, 175); // progress 0.7 then straight to 0.875: the walk skips place 8
        QCOMPARE(f.figureSources().join(','),
                 QStringLiteral("dark_grey,dark_grey,dark_grey,dark_grey,dark_grey,dark_grey,dark_"
                                "grey,dark_grey,golden,black,black"));
        QCOMPARE(f.find<QWidget>("you_marker")->x(), 238);
    }

    void figureWalkStartsAtZero()
    {
        Fixture f;
        f.publish(reportJson(5));
        auto* row = f.find<AnimationCharacter>("figures");
        f.clock.advanceTo(1000, 10); // the start timer fires and the first tick reports 0
        QCOMPARE(row->people()[0].url, QStringLiteral("images/golden_person.png"));
        f.clock.advanceTo(1010, 10);
        QCOMPARE(row->people()[0].url, QStringLiteral("images/dark_grey_person.png"));
        QCOMPARE(row->people()[1].url, QStringLiteral("images/golden_person.png"));
    }

    void picturesFlowInRowsOfThree()
    {
        Fixture f;
        f.publish(reportJson(73, 2, 7));
        f.clock.advance(20);
        QList<QWidget*> cells =
            f.find<QWidget>("card_grid_0")
                ->findChildren<QWidget*>("draft_image_tap", Qt::FindDirectChildrenOnly);
        QCOMPARE(cells.size(), 7);
        QList<int> rows;
        for (QWidget* c : cells) {
            QCOMPARE(c->size(), QSize(110, 110));
            rows << c->y();
        }
        QCOMPARE(rows, (QList<int>{0, 0, 0, 110, 110, 110, 220}));
        QCOMPARE(cells[1]->x() - cells[0]->geometry().right() - 1, 6); // the unscaled gap
        auto* caption = f.find<QWidget>("card_caption_0");
        QCOMPARE(caption->size(), QSize(343, 53));
        QCOMPARE(f.find<ui::TextView>("card_guide_0")->text(),
                 QStringLiteral("看看同龄人怎么变美"));
        QCOMPARE(f.find<QWidget>("card_arrow_0")->size(), QSize(10, 20));
        QCOMPARE(f.find<QWidget>("card_arrow_0")->property("source").toString(),
                 QStringLiteral("images/right_icon.png"));
        QCOMPARE(cells[0]->findChild<NetworkImage*>()->source(),
                 QStringLiteral("http://127.0.0.1:9/none.jpg"));
        // Blocks stand 32 h apart; the second block's grid starts 32 below the first caption.
        QCOMPARE(f.geometryOf(f.find<QWidget>("card_grid_1")).y() - f.geometryOf(caption).bottom()
                     - 1,
                 32);
    }

    // Text from the server is shown as written: markup is not interpreted.
    void serverTextShowsLiterally_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("markup");
        for (const char* where : {"error_text", "card_guide_0"}) {
            QTest::addRow("%s, bold", where) << where << QStringLiteral("<b>x</b>");
            QTest::addRow("%s, image", where)
                << where << QStringLiteral("<img src=\"/etc/hosts\">y");
        }
    }
    void serverTextShowsLiterally()
    {
        QFETCH(QString, where);
        QFETCH(QString, markup);
        Fixture f;
        Value json = reportJson(73, 1, 1);
        if (where == "error_text") {
            json["error"] = 1;
            json["message"] = markup.toStdString();
        } else {
            json["data"]["report"]["cards"][0]["guide"] = markup.toStdString();
        }
        f.publish(json);
        if (auto* view = f.find<ui::TextView>(where)) {
            // Text views lay out plain text only: what shows is the characters written.
            QCOMPARE(view->text(), markup);
            QCOMPARE(view->shownLines(), QStringList{markup});
            return;
        }
        auto* label = f.find<QLabel>(where);
        QVERIFY(label);
        QCOMPARE(label->text(), markup);
        QCOMPARE(label->textFormat(), Qt::PlainText);
        // Laid out as the characters written, not as the rendered markup.
        QLabel written;
        written.setTextFormat(Qt::PlainText);
        written.setText(markup);
        written.setFont(label->font());
        written.setWordWrap(label->wordWrap());
        QCOMPARE(label->sizeHint(), written.sizeHint());
    }

    // A guide too long for the caption bar, or of several lines, shows on one
    // line ending in "…", its box and the arrow inside the bar.
    void guideFitsTheCaptionBar_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("guide");
        const QString longGuide = QString(QStringLiteral("看看同龄人都在用什么 ")).repeated(30);
        const QString lines = QStringLiteral("第一段\r\n第二段\n第三段");
        for (const QSize window : {QSize(320, 568), QSize(375, 667), QSize(768, 1024)}) {
            QTest::addRow("long, %dx%d", window.width(), window.height()) << window << longGuide;
            QTest::addRow("lines, %dx%d", window.width(), window.height()) << window << lines;
        }
    }
    void guideFitsTheCaptionBar()
    {
        QFETCH(QSize, window);
        QFETCH(QString, guide);
        Fixture f(279, 204, window);
        Value json = reportJson(73, 1, 1);
        json["data"]["report"]["cards"][0]["guide"] = guide.toStdString();
        f.publish(json);
        const QRect bar = f.geometryOf(f.find<QWidget>("card_caption_0"));
        for (const char* part : {"card_guide_box_0", "card_guide_0"})
            QVERIFY2(bar.contains(f.geometryOf(f.find<QWidget>(part))), part);
        auto* view = f.find<ui::TextView>("card_guide_0");
        QVERIFY(view);
        QCOMPARE(view->text(), guide);
        QCOMPARE(view->shownLines().size(), 1);
        QVERIFY2(view->shownLines().first().endsWith(QStringLiteral("…")),
                 qPrintable(view->shownLines().first()));
        QVERIFY(view->textRect().width() <= view->width());
    }

    // How many cells share a line follows from the scaled sizes as they are,
    // not from each rounded on its own (which fits only two at 360 and 370).
    void picturesPerLineByScreenWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("perLine");
        QTest::newRow("320") << 320 << 2;
        QTest::newRow("346") << 346 << 2;
        QTest::newRow("347") << 347 << 3;
        QTest::newRow("360") << 360 << 3;
        QTest::newRow("370") << 370 << 3;
        QTest::newRow("375") << 375 << 3;
        QTest::newRow("414") << 414 << 3;
    }
    void picturesPerLineByScreenWidth()
    {
        QFETCH(int, width);
        QFETCH(int, perLine);
        Fixture f(279, 204, QSize(width, 896));
        f.publish(reportJson(73, 1, 7));
        QWidget* grid = f.find<QWidget>("card_grid_0");
        const QList<QWidget*> cells =
            grid->findChildren<QWidget*>("draft_image_tap", Qt::FindDirectChildrenOnly);
        QCOMPARE(cells.size(), 7);
        int onFirstLine = 0;
        for (QWidget* c : cells) {
            onFirstLine += c->y() == 0 ? 1 : 0;
            QVERIFY2(c->geometry().right() < grid->width(),
                     "a cell sticks out of the picture area");
            QCOMPARE(c->width(), qRound(width * 110.0 / 375.0));
        }
        QCOMPARE(onFirstLine, perLine);
        QVERIFY(cells[1]->x() - cells[0]->geometry().right() - 1 >= 5); // the gap survives rounding
    }

    // The blocks after the first stand in as empty boxes until the first frame
    // is out; each box has the size of the block that takes its place, so the
    // content's height and everything below stay put.
    void laterBlocksStandInAtTheirSize_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("drafts");
        QTest::addColumn<bool>("painted");
        for (int width : {320, 375, 414})
            for (int drafts : {0, 1, 3, 4, 7})
                QTest::addRow("%d wide, %d pictures", width, drafts) << width << drafts << true;
        // Out of sight nothing paints it: the blocks come a frame later.
        QTest::newRow("hidden page") << 375 << 7 << false;
    }
    void laterBlocksStandInAtTheirSize()
    {
        QFETCH(int, width);
        QFETCH(int, drafts);
        QFETCH(bool, painted);
        Fixture f(279, 204, QSize(width, width * 667 / 375));
        if (!painted)
            f.page()->hide();
        f.report->model()->liveData.notifyView(
            ActivityReportEntity::fromJson(reportJson(73, 4, drafts)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall); // the delivery only
        QVERIFY(f.find<QWidget>("card_caption_0"));
        QList<QRect> standIns;
        for (int i = 1; i < 4; ++i) {
            QVERIFY2(!f.find<QWidget>(QStringLiteral("card_block_%1").arg(i)),
                     "a block below the first screen is built before the first frame");
            auto* box = f.find<QWidget>(QStringLiteral("card_block_%1_pending").arg(i));
            QVERIFY(box);
            QVERIFY(box->children().isEmpty());
            standIns << box->geometry();
        }
        const int columnHeight = f.find<QWidget>("report_column")->sizeHint().height();

        if (painted) {
            f.page()->grab(); // the first frame
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        } else {
            f.clock.advance(16);
        }
        f.page()->show();
        test::TestHost::settle();
        for (int i = 1; i < 4; ++i) {
            QVERIFY(!f.find<QWidget>(QStringLiteral("card_block_%1_pending").arg(i)));
            auto* block = f.find<QWidget>(QStringLiteral("card_block_%1").arg(i));
            QVERIFY(block);
            QVERIFY(block->isVisible());
            // A hidden page has laid nothing out yet: there only the sizes are known.
            if (painted)
                QCOMPARE(block->geometry(), standIns[i - 1]);
            else
                QCOMPARE(block->size(), standIns[i - 1].size());
            QVERIFY(block->findChild<QWidget*>(QStringLiteral("card_caption_%1").arg(i)));
            QCOMPARE(block->findChild<QWidget*>(QStringLiteral("card_grid_%1").arg(i))
                         ->findChildren<QWidget*>("draft_image_tap", Qt::FindDirectChildrenOnly)
                         .size(),
                     drafts);
        }
        QCOMPARE(f.find<QWidget>("report_column")->sizeHint().height(), columnHeight);
    }

    void cardWithoutPicturesShowsCaptionOnly()
    {
        Fixture f;
        Value json = reportJson(73, 1, 0);
        json["data"]["report"]["cards"][0].erase("drafts");
        json["data"]["report"]["cards"][0].erase("guide");
        f.publish(json);
        QCOMPARE(f.find<QWidget>("card_grid_0")->height(), 0);
        QCOMPARE(f.find<ui::TextView>("card_guide_0")->text(), QStringLiteral("null"));
    }

    void cardTapSequence()
    {
        Fixture f(279);
        f.publish(reportJson(73, 3, 1));
        test::TestHost::settle();
        f.host.clearCalls();
        QVERIFY(f.tapInView(f.find<QWidget>("card_caption_1")));
        QCOMPARE(f.buryMethods(),
                 (QStringList{"CLICK_EVENT:recommand_2", "PAGE_END", "FLUTTER_TO_PICTORIAL"}));
        QCOMPARE(f.host.last().arguments,
                 Value({{"url", "kelmoro://content?id=1&survey_record_id=279"}}));
        QVERIFY(
            f.tapInView(f.find<QWidget>("card_block_1")->findChild<QWidget*>("draft_image_tap")));
        QCOMPARE(f.host.count(kBury, "FLUTTER_TO_PICTORIAL"), 2);
        QCOMPARE(f.host.count(kBury, "PAGE_END"), 2);
        QVERIFY(f.host.closeRequests().empty()); // the page stays open
    }

    void cardTapWithMissingValues()
    {
        Fixture f(std::nullopt);
        Value json = reportJson(73, 1, 1);
        json["data"]["report"]["cards"][0].erase("protocol");
        f.publish(json);
        f.host.clearCalls();
        QVERIFY(f.tapInView(f.find<QWidget>("card_caption_0")));
        QCOMPARE(f.host.last().arguments, Value({{"url", "null&survey_record_id=null"}}));
    }

    void barActions_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("jump");
        QTest::newRow("back") << "nav_back_button"
                              << "return"
                              << "FLUTTER_TO_SEARCH";
        QTest::newRow("test again") << "test_again_button"
                                    << "test_again"
                                    << "FLUTTER_TO_H5";
    }
    void barActions()
    {
        QFETCH(QString, control);
        QFETCH(QString, button);
        QFETCH(QString, jump);
        Fixture f;
        ContainerManager::instance().setHost(nullptr);
        test::TestHost::settle();
        f.host.clearCalls();
        // The close request reaches the host between the page end and the jump.
        QStringList order;
        struct Recorder : ContainerHost {
            test::TestHost* host;
            QStringList* order;
            void closePageRequested(const QString& n, const QString&, const Value&) override
            {
                *order << QString("close:%1 after %2 calls").arg(n).arg(host->calls().size());
            }
        } recorder;
        recorder.host = &f.host;
        recorder.order = &order;
        ContainerManager::instance().setHost(&recorder);
        QVERIFY(f.tapInView(f.find<QWidget>(control)));
        ContainerManager::instance().setHost(nullptr);
        QCOMPARE(f.buryMethods(), (QStringList{"CLICK_EVENT:" + button, "PAGE_END", jump}));
        QCOMPARE(order, QStringList{"close:activity_report after 2 calls"});
        QCOMPARE(f.host.calls().back().arguments, Value()); // the jump carries no arguments
        QCOMPARE(f.host.calls()[0].arguments,
                 Value({{"page_name", "brand_report"}, {"button_name", button.toStdString()}}));
    }

    void popOverAnotherPageHandsEmptyResult()
    {
        Fixture f;
        PageContainer container;
        auto* below = new QLabel("below");
        Value result = 1;
        container.push(below, "below", "below_1", Value::object());
        auto* page = new ActivityReportPage(1, 1, "x");
        // The page beneath pushed the report and waits for its result.
        container.push(page, "activity_report", "activity_report_9", Value::object())
            .listen(below, [&](Value v) { result = v; });
        QCoreApplication::processEvents();
        page->state()->back();
        test::TestHost::settle();
        QCOMPARE(result, Value(""));
        QCOMPARE(container.depth(), 1);
    }

    void startReportsSecondOfMinute()
    {
        LocalTime::setOverrideForTest(QDateTime(QDate(2026, 12, 15), QTime(10, 15, 42)));
        test::ConsoleCapture console;
        Fixture f;
        test::TestHost::settle();
        const auto starts = f.host.callsTo(kBury, "PAGE_START");
        QCOMPARE(starts.size(), size_t(1));
        QCOMPARE(starts[0]->arguments,
                 Value({{"page_name", "brand_report"}, {"referrer", "home"}, {"in", 42}}));
        QVERIFY(console.lines().contains("埋点 pageStart 成功？:true"));
        f.report->model()->end();
        test::TestHost::settle();
        QCOMPARE(f.host.last().arguments,
                 Value({{"page_name", "brand_report"}, {"referrer", "home"}, {"out", 42}}));
        QVERIFY(console.lines().contains("埋点 pageEnd 成功？:true"));
        LocalTime::clearOverrideForTest();
    }

    // The host may answer a page end after the page has gone (back,
    // "再测一次", or a card tap followed by the host closing the page): the
    // answer's console line is still written, and nothing else happens.
    void pageEndAnsweredAfterThePageIsGone_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("answer");
        QTest::newRow("back") << "nav_back_button" << true;
        QTest::newRow("test again") << "test_again_button" << true;
        QTest::newRow("card tap, answered false") << "card_caption_0" << false;
    }
    void pageEndAnsweredAfterThePageIsGone()
    {
        QFETCH(QString, control);
        QFETCH(bool, answer);
        test::ConsoleCapture console;
        Fixture f;
        f.publish(reportJson(73, 1, 1));
        f.host.hold(kBury, "PAGE_END");
        QVERIFY(f.tapInView(f.find<QWidget>(control)));
        QPointer<ActivityReportPage> page(f.report);
        delete f.report; // the host closes the page before it answers
        QVERIFY(!page);
        const auto ends = f.host.callsTo(kBury, "PAGE_END");
        QCOMPARE(ends.size(), size_t(1));
        HostReply reply = ends[0]->reply; // a handle on the same pending call
        QVERIFY(reply.success(Value(answer)));
        test::TestHost::settle();
        QCOMPARE(console.lines().filter(QStringLiteral("埋点 pageEnd")),
                 QStringList{QStringLiteral("埋点 pageEnd 成功？:") + (answer ? "true" : "false")});
        QVERIFY(!f.container.findChild<QLabel*>("toast"));
    }

    void trackingWithoutHandlerWritesErrors()
    {
        Fixture f;
        test::TestHost::settle();
        f.host.noHandler(kBury);
        test::ConsoleCapture console;
        f.report->model()->start();
        f.report->model()->end();
        test::TestHost::settle();
        const QStringList errors =
            console.lines().filter(QStringLiteral("ChannelError(no_handler"));
        QCOMPARE(errors.size(), 2); // one line each for the start and the end, no answer lines
        QVERIFY(console.lines().filter(QStringLiteral("埋点")).isEmpty());
        // Clicks and jumps fail silently and the page works on.
        f.publish(reportJson(73, 1, 1));
        QVERIFY(f.tapInView(f.find<QWidget>("card_caption_0")));
        test::TestHost::settle();
        QCOMPARE(console.lines().filter(QStringLiteral("ChannelError")).size(),
                 3); // the card's page end only
        QVERIFY(f.find<QWidget>("TopCard")->isVisible());
    }

    void loadErrorShowsTheErrorTextAsToast()
    {
        test::ConsoleCapture console;
        Fixture f(279, 404);
        QTRY_VERIFY(f.container.findChild<QLabel*>("toast"));
        const QString expected = QStringLiteral("HttpException: 出现异常 Http status error [404]");
        QCOMPARE(f.container.findChild<QLabel*>("toast")->text(), expected);
        QVERIFY(console.lines().contains(expected));
        QVERIFY(f.find<QWidget>("loading")); // the spinner stays
    }

    void leavingDuringTheWaitStartsNothing()
    {
        Fixture f;
        f.publish(reportJson());
        f.clock.advanceTo(500);
        delete f.report; // the page goes, as with its container
        f.clock.advanceTo(3000);
        QCOMPARE(FrameClock::instance().tickerCount(), 0);
        QCOMPARE(FrameClock::instance().pendingTimerCount(), 0);
    }

    void lateReportAfterDisposeIsNotShown()
    {
        auto* model = new ActivityReportModel(1, 1, "x");
        bool delivered = false;
        QObject screen;
        model->liveData.stream().listen(&screen,
                                        [&](const ActivityReportEntity&) { delivered = true; });
        model->dispose();
        model->liveData.notifyView(ActivityReportEntity::fromJson(reportJson()));
        QCoreApplication::processEvents();
        QVERIFY(!delivered);
        delete model;
    }
};

QTEST_MAIN(ReportPageTest)
#include "test_report_page.moc"
