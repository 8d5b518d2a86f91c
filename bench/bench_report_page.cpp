// The report page's two speed goals, each against its baseline in the same run:
// from a received 200 response (4 cards × 6 pictures) to the first painted
// content frame at device pixel ratio 3, against a bare window's first frame;
// and one animation frame of the top card (tick plus repaint).
// With --smoke each runs once and fails when the report's cards do not show
// or the counts do not run.
#include "app/threaded_work.h"
#include "bench_support.h"
#include "common/net/dio_util.h"
#include "common/net/http_response.h"
#include "features/activity_report/activity_report_model.h"
#include "features/activity_report/activity_report_page.h"
#include "features/activity_report/pictorial_card.h"
#include "features/activity_report/service/activity_report_api.h"
#include "features/activity_report/top_card.h"
#include "runtime/console.h"
#include "runtime/display.h"
#include "runtime/frame_clock.h"
#include "runtime/network_image.h"
#include "support/sample_report.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

using namespace kelmoro;
using namespace kelmoro::report;

namespace {

constexpr qreal kDpr = 3.0;

QByteArray reportBody()
{
    Value cards = Value::array();
    for (int c = 0; c < 4; ++c) {
        Value drafts = Value::array();
        for (int d = 0; d < 6; ++d)
            drafts.push_back(
                {{"id", nullptr},
                 {"content", "c"},
                 {"image", "http://127.0.0.1:9/pictures/" + std::to_string(c * 6 + d) + ".jpg"}});
        cards.push_back({{"id", c},
                         {"name", "n"},
                         {"guide", "看看同龄人怎么变美"},
                         {"protocol", "kelmoro://content?card=" + std::to_string(c)},
                         {"drafts", drafts}});
    }
    return QByteArray::fromStdString(test::reportEnvelope(cards).dump());
}

// Paints a widget tree into a 3× image, as the first frame on such a screen.
void paintFrame(QWidget& w)
{
    QImage frame(w.size() * kDpr, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(kDpr);
    frame.fill(Qt::transparent);
    w.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
}

// The measured parts stand in functions of their own, so that a profiler can
// be pointed at them (e.g. callgrind's --toggle-collect=*FirstFrame*).
[[gnu::noinline]] void bareWindowFirstFrame()
{
    QWidget window;
    window.resize(375, 667);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("你一年的颜值氪金约为：")));
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    paintFrame(window);
}

// The report read from the response, delivered to the page, laid out and painted.
[[gnu::noinline]] bool firstContentFrame(ActivityReportPage& page, const net::Response& response)
{
    const std::optional<ActivityReportEntity> entity = ActivityReportApiImpl::entityFrom(response);
    if (!entity)
        return false;
    page.model()->liveData.notifyView(*entity);
    QCoreApplication::sendPostedEvents(); // the screen's delivery and its layout pass
    paintFrame(page);
    return true;
}

void BM_BareWindowFirstFrame(benchmark::State& state)
{
    for (auto _ : state)
        bareWindowFirstFrame();
}

void BM_ReportResponseToFirstContentFrame(benchmark::State& state)
{
    net::Response response;
    response.statusCode = 200;
    response.body = reportBody();
    for (auto _ : state) {
        state.PauseTiming();
        auto* page = new ActivityReportPage(279, 1, QStringLiteral("bench"));
        page->resize(375, 667);
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->show();
        QCoreApplication::processEvents(); // the set-up: tracking call and the page's own request
                                           // go out
        state.ResumeTiming();

        if (!firstContentFrame(*page, response)) {
            state.SkipWithError("the report was not read");
            delete page;
            break;
        }

        state.PauseTiming();
        // The blocks below the first screen are built once the first frame is
        // out. Only that call runs here: anything else the page queued would
        // land in the next measured round.
        if (auto* card = page->findChild<PictorialCard*>())
            QCoreApplication::sendPostedEvents(card, QEvent::MetaCall);
        bool shown = page->findChild<TopCard*>() != nullptr;
        for (int card = 0; card < 4; ++card)
            shown = shown && page->findChild<QWidget*>(QStringLiteral("card_block_%1").arg(card));
        delete page;
        if (!shown) {
            state.SkipWithError("the report's cards did not show");
            break;
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// One display frame of the running counts on a shown 3× window: the clock
// step ticks the controllers, the rows change in place, and the window's
// backing store repaints what changed.
void BM_TopCardAnimationFrame(benchmark::State& state)
{
    const Share share{5678, 73, 1234};
    std::unique_ptr<TopCard> card;
    auto restart = [&] {
        card = std::make_unique<TopCard>(share);
        card->show();
        QCoreApplication::processEvents();
        FrameClock::instance().advance(1000); // past the start delay
    };
    restart();
    int animated = 0;
    for (auto _ : state) {
        if (!card->percentage()->controller()->isAnimating()) {
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
        animated += card->percentage()->controller()->isAnimating() ? 1 : 0;
        FrameClock::instance().advance(16, 16); // ticks, in-place row updates, then the repaint
    }
    if (animated == 0) {
        state.SkipWithError("the counts did not run");
        return;
    }
    state.counters["dpr"] = card->devicePixelRatioF();
}

} // namespace

int main(int argc, char** argv)
{
    bench::readSmoke(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "3"); // shown windows paint at the phone's pixel ratio
    QApplication app(argc, argv);
    QTemporaryDir cache;
    NetworkImage::setCacheDirectory(cache.path());
    HostDisplay::setWindow(QSizeF(375, 667), kDpr);
    Console::setSink([](const QString&) {}); // the pages' load attempts are not the subject here
    FrameClock::instance().setManual(true);
    // The page's own request goes nowhere: a port nothing listens on.
    net::HttpConfig config;
    config.options.baseUrl = QStringLiteral("http://127.0.0.1:9/");
    net::DioUtil::instance().setConfig(config);
    bench::add("BM_BareWindowFirstFrame", BM_BareWindowFirstFrame)->Unit(benchmark::kMillisecond);
    bench::add("BM_ReportResponseToFirstContentFrame", BM_ReportResponseToFirstContentFrame)
        ->Unit(benchmark::kMillisecond);
    bench::add("BM_TopCardAnimationFrame", BM_TopCardAnimationFrame, [](auto* b) {
        b->Repetitions(5)->ReportAggregatesOnly(true);
    })->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    bench::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The pages' own requests ran on the module's network thread.
    app::endThreadedWork();
    return bench::exitStatus();
}
