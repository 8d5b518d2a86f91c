// The report under a finger at 375 × 667 (and turned sideways), through the window: swipes move
// the content without tapping what they start on, a tap still jumps, a fling
// rests at the content's end, and a new window size relays the page.
#include "features/activity_report/activity_report_model.h"
#include "features/activity_report/activity_report_page.h"
#include "features/activity_report/top_card.h"
#include "runtime/kinetic_scroll.h"
#include "runtime/network_image.h"
#include "runtime/screen_adapter.h"
#include "support/page_fixture.h"
#include "support/sample_report.h"

#include <QScrollArea>
#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::report;

namespace {

const char* kBury = "flutter_bury_channel";

// Two cards of four pictures (two rows each): the second card's caption
// starts below the fold at 375 × 667.
Value reportJson()
{
    return test::reportEnvelope(test::sampleCards(2, 4));
}

// The report page in the page fixture, its report published straight into its model.
struct ReportOnScreen {
    test::PageFixture f;
    ActivityReportPage* page;

    explicit ReportOnScreen(QSize window = QSize(375, 667)) : f(window)
    {
        f.api.setReply("/api/v1/survey_question/report",
                       {204, {}, {}, {}}); // nothing: the test publishes
        page = f.open(new ActivityReportPage(279, 1, QStringLiteral("home")),
                      QStringLiteral("activity_report"), Value{{"fromPage", "home"}});
        test::TestHost::settle();
        page->model()->liveData.notifyView(ActivityReportEntity::fromJson(reportJson()));
        test::TestHost::settle();
        f.clock.advance(32);
        f.host.clearCalls();
    }

    QScrollArea* content() { return f.find<QScrollArea>("report_content"); }
    KineticScroller* scroller() { return KineticScroller::of(content()); }
    int jumps() { return f.host.count(kBury, "FLUTTER_TO_PICTORIAL"); }
    int clicks() { return f.host.count(kBury, "CLICK_EVENT"); }
};

} // namespace

class ReportScrollTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_cache;
private slots:
    void initTestCase() { NetworkImage::setCacheDirectory(m_cache.path()); }

    // Every gesture starts on the first card's caption (page y 604 to 657).
    void gestures_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<int>("ms");
        QTest::addColumn<bool>("atEnd"); // the content rests at its end
        QTest::addColumn<int>("jumps");  // content jumps (and as many clicks)
        // 400 px in 300 ms: the content moves, glides on and stops at its end.
        QTest::newRow("swipe 400 up") << QPoint(187, 630) << QPoint(187, 230) << 300 << true << 0;
        // A short quick flick: the glide carries it to the end, not past it.
        QTest::newRow("fling") << QPoint(187, 640) << QPoint(187, 540) << 64 << true << 0;
        // Moves no further than a steady finger wobbles: still a tap.
        QTest::newRow("tap") << QPoint(187, 630) << QPoint(189, 632) << 32 << false << 1;
        // Down from the top: the content gives way and springs back; nothing fires.
        QTest::newRow("pull at the top")
            << QPoint(187, 610) << QPoint(187, 660) << 160 << false << 0;
    }
    void gestures()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(int, ms);
        QFETCH(bool, atEnd);
        QFETCH(int, jumps);
        ReportOnScreen r;
        KineticScroller* s = r.scroller();
        QVERIFY(s);
        auto* secondCaption = r.f.find<QWidget>("card_caption_1");
        QVERIFY(!r.f.isShown(secondCaption)); // below the fold before
        QVERIFY(s->maxOffset() > 0);

        r.f.swipe(from, to, ms);
        r.f.clock.advance(3000);
        QCOMPARE(s->state(), KineticScroller::State::idle);
        QCOMPARE(s->overshoot(), 0.0);
        QCOMPARE(r.content()->viewport()->y(), 0); // nothing shifted past an edge
        QCOMPARE(r.jumps(), jumps);
        QCOMPARE(r.clicks(), jumps);
        if (atEnd) {
            QCOMPARE(s->offset(), s->maxOffset());
            QVERIFY(r.f.isShown(secondCaption));
            // The last pixel of the content meets the bottom of the view.
            const QWidget* column = r.content()->widget();
            QCOMPARE(column->mapTo(r.content()->viewport(), QPoint(0, column->height())).y(),
                     r.content()->viewport()->height());
        } else {
            QCOMPARE(s->offset(), 0.0);
        }
    }

    // A drag that starts on a picture fires no click and no jump, and a tap
    // on the caption after scrolling still jumps to that card.
    void dragFromPictureThenTap()
    {
        ReportOnScreen r;
        QWidget* picture = r.f.find<QWidget>("card_grid_0")->findChild<QWidget*>("draft_image_tap");
        const QPoint on = r.f.geometryOf(picture).center();
        r.f.swipe(on, on - QPoint(0, 200), 400);
        r.f.clock.advance(3000);
        QCOMPARE(r.jumps(), 0);
        QCOMPARE(r.clicks(), 0);
        QVERIFY(r.scroller()->offset() > 0);
        QVERIFY(r.f.tap(r.f.find<QWidget>("card_caption_1")));
        QCOMPARE(r.jumps(), 1);
        QCOMPARE(r.f.host.last().arguments,
                 Value({{"url", "kelmoro://content?id=1&survey_record_id=279"}}));
    }

    // The window turns from 375 × 667 to 414 × 896: the page lays out again
    // at the new scale, the top card included.
    void newWindowSizeRelaysTheTopCard()
    {
        ReportOnScreen r;
        QCOMPARE(r.f.find<TopCard>("TopCard")->size(), QSize(343, 277));
        r.f.resize(QSize(414, 896));
        r.f.clock.advance(32);
        QCOMPARE(ScreenAdapter::instance().metrics().screenSize, QSizeF(414, 896));
        auto* card = r.f.find<TopCard>("TopCard");
        QCOMPARE(card->size(), QSize(qRound(343.0 * 414 / 375), qRound(277.0 * 896 / 667)));
        QCOMPARE(r.f.geometryOf(card).x(), qRound(16.0 * 414 / 375));
        QCOMPARE(r.f.find<QWidget>("card_caption_0")->size(),
                 QSize(qRound(343.0 * 414 / 375), qRound(53.0 * 896 / 667)));
        QCOMPARE(r.page->width(), 414);
        // Still scrolls by finger.
        QVERIFY(r.scroller());
    }

    // Turned sideways, the report's column scrolls as usual, under a finger
    // on the column or beside it.
    void sidewaysColumnScrolls_data()
    {
        QTest::addColumn<int>("x");
        QTest::newRow("on the column") << 333;
        QTest::newRow("beside the column") << 40;
    }
    void sidewaysColumnScrolls()
    {
        QFETCH(int, x);
        ReportOnScreen r(QSize(667, 375));
        KineticScroller* s = r.scroller();
        QVERIFY(s);
        QVERIFY(s->maxOffset() > 0);
        r.f.swipe(QPoint(x, 300), QPoint(x, 100), 300);
        r.f.clock.advance(3000);
        QCOMPARE(s->state(), KineticScroller::State::idle);
        QVERIFY(s->offset() > 0);
        QCOMPARE(r.jumps(), 0);
        QCOMPARE(r.clicks(), 0);
    }

    // The same size again changes no scale and keeps the content as it was.
    void sameSizeKeepsTheContent()
    {
        ReportOnScreen r;
        QPointer<TopCard> card = r.f.find<TopCard>("TopCard");
        r.f.resize(QSize(375, 667));
        r.f.clock.advance(32);
        QVERIFY(card);
    }
};

QTEST_MAIN(ReportScrollTest)
#include "test_report_scroll.moc"
