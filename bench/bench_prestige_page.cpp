// The reputation page's two speed goals, each against its baseline in the
// same run. A reputation of 20 categories × 30 tags:
// - from the received 200 response to the first painted frame at device
//   pixel ratio 3, against a bare window's first frame (goal: at most 4 ms
//   more);
// - one display frame of a fling through the list with the badges cached
//   (goal: median under 4 ms), reported as the median, 90th percentile and
//   worst frame.
// With --smoke: 3 categories × 9 tags, each benchmark once, and a failure when
// the page does not show its list or the badges in view do not load.
#include "app/threaded_work.h"
#include "bench_support.h"
#include "common/net/dio_util.h"
#include "common/net/http_response.h"
#include "features/prestige/reputation_list.h"
#include "features/prestige/reputations_model.h"
#include "features/prestige/reputations_page.h"
#include "features/prestige/service/prestige_api.h"
#include "runtime/console.h"
#include "runtime/display.h"
#include "runtime/frame_clock.h"
#include "runtime/kinetic_scroll.h"
#include "runtime/network_image.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace kelmoro;
using namespace kelmoro::prestige;

namespace {

constexpr qreal kDpr = 3.0;
int g_categories = 20;
int g_tags = 30;

QString g_badgeOrigin = QStringLiteral("http://127.0.0.1:9");

QByteArray reputationBody()
{
    Value reputations = Value::array();
    for (int c = 0; c < g_categories; ++c) {
        Value tags = Value::array();
        for (int t = 0; t < g_tags; ++t) {
            const std::string id = std::to_string(c * g_tags + t + 1);
            const std::string base = g_badgeOrigin.toStdString() + "/badges/" + id;
            tags.push_back({{"tag_id", c * g_tags + t + 1},
                            {"tag_name", "标签" + id},
                            {"gray_badge", base + "_gray.png"},
                            {"light_badge", base + "_light.png"},
                            {"level", t % 3}});
        }
        reputations.push_back({{"category", "分类" + std::to_string(c)}, {"expert_tags", tags}});
    }
    const Value doc = {
        {"error", 0},
        {"message", "success"},
        {"extra", nullptr},
        {"data",
         {{"introduce",
           Value::array({{{"question", "什么是专家声望？"},
                          {"answer", "在社区分享优质内容、获得大家的认可，就能点亮专家徽章。"}}})},
          {"reputations", reputations}}}};
    return QByteArray::fromStdString(doc.dump());
}

std::optional<PrestigeEntity> entity()
{
    net::Response response;
    response.statusCode = 200;
    response.body = reputationBody();
    return PrestigeApiImpl::entityFrom(response);
}

// The tag cells the page has made now, in all its categories.
int madeCells(QWidget& page)
{
    int n = 0;
    for (auto* g : page.findChildren<TagGrid*>())
        n += g->madeCells();
    return n;
}

// Paints a widget tree into a 3× image, as the first frame on such a screen.
// The image stands for the window's backing store, which exists before any
// page: it is made once, so fresh pages of memory do not weigh on either side.
void paintFrame(QWidget& w)
{
    static QImage frame;
    if (frame.size() != w.size() * kDpr) {
        frame = QImage(w.size() * kDpr, QImage::Format_ARGB32_Premultiplied);
        frame.setDevicePixelRatio(kDpr);
    }
    frame.fill(Qt::transparent);
    w.render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
}

void BM_BareWindowFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        QWidget window;
        window.resize(375, 667);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel(QStringLiteral("我的专家声望")));
        window.setAttribute(Qt::WA_DontShowOnScreen);
        window.show();
        paintFrame(window);
    }
}

void BM_PrestigeResponseToFirstFrame(benchmark::State& state)
{
    net::Response response;
    response.statusCode = 200;
    response.body = reputationBody();
    // Where the time goes: decoding, building and laying out, painting.
    qint64 decodeNs = 0, buildNs = 0, paintNs = 0;
    QElapsedTimer phase;
    for (auto _ : state) {
        state.PauseTiming();
        auto* page = new ReputationsPage(1001, QStringLiteral("小美"), QStringLiteral("bench"));
        page->resize(375, 667);
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->show();
        QCoreApplication::processEvents(); // the set-up: tracking call and the page's own request
                                           // go out
        state.ResumeTiming();

        phase.start();
        const std::optional<PrestigeEntity> decoded = PrestigeApiImpl::entityFrom(response);
        decodeNs += phase.nsecsElapsed();
        if (!decoded) {
            state.SkipWithError("the reputation was not read");
            delete page;
            break;
        }
        phase.start();
        page->model()->prestigeLive.notifyView(*decoded);
        QCoreApplication::sendPostedEvents(); // the screen's delivery and its layout pass
        buildNs += phase.nsecsElapsed();
        phase.start();
        paintFrame(*page);
        paintNs += phase.nsecsElapsed();

        state.PauseTiming();
        if (madeCells(*page) == 0) {
            state.SkipWithError("the page showed no tags");
            delete page;
            break;
        }
        delete page;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    const double n = double(std::max<qint64>(1, state.iterations())) * 1e6;
    state.counters["decode_ms"] = decodeNs / n;
    state.counters["build_ms"] = buildNs / n;
    state.counters["paint_ms"] = paintNs / n;
}

// A finger flicks the list by `dy` (negative: towards the bottom) over 80 ms.
void flick(QWidget& window, int dy)
{
    QWindow* handle = window.windowHandle();
    const QPoint from(187, dy < 0 ? 560 : 160);
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    for (int i = 1; i <= 5; ++i) {
        FrameClock::instance().advance(16, 16);
        QTest::mouseMove(handle, from + QPoint(0, dy * i / 5));
    }
    QTest::mouseRelease(handle, Qt::LeftButton, {}, from + QPoint(0, dy));
}

struct Badges {
    int inView = 0;
    int loaded = 0; // of those in view
};

// The badges on screen now. Cells are also made a little beyond the screen,
// but a picture's transfer starts only once its view has painted: those load
// when they come into view.
Badges badgesInView(ReputationList* list)
{
    Badges b;
    const QRect shown = list->viewport()->rect();
    for (NetworkImage* image : list->column()->findChildren<NetworkImage*>()) {
        const QRect at(image->mapTo(list->viewport(), QPoint(0, 0)), image->size());
        if (!image->isVisibleTo(list->viewport()) || !at.intersects(shown))
            continue;
        ++b.inView;
        b.loaded += image->isLoaded() ? 1 : 0;
    }
    return b;
}

// One display frame of a fling on a shown 3× window whose badges are all in
// the caches: the clock step moves the list, cells come and go, the window repaints.
void BM_PrestigeFlingFrame(benchmark::State& state)
{
    const std::optional<PrestigeEntity> reputation = entity();
    if (!reputation) {
        state.SkipWithError("the reputation was not read");
        return;
    }
    auto page =
        std::make_unique<ReputationsPage>(1001, QStringLiteral("小美"), QStringLiteral("bench"));
    page->resize(375, 667);
    page->show();
    QCoreApplication::processEvents();
    page->model()->prestigeLive.notifyView(*reputation);
    QCoreApplication::processEvents();
    auto* list = page->findChild<ReputationList*>(QStringLiteral("reputation_list"));
    if (!list) {
        state.SkipWithError("the page showed no list");
        return;
    }
    KineticScroller* scroller = list->scroller();

    // Warm-up: walk the whole list a screen at most at a time, so every badge
    // comes into view, is transferred and decoded.
    const int end = list->verticalScrollBar()->maximum();
    for (int y = 0; y <= end + 300; y += 300) {
        scroller->jumpTo(y);
        QCoreApplication::processEvents();
        const bool loaded = QTest::qWaitFor(
            [&] {
            const Badges b = badgesInView(list);
            return b.inView > 0 && b.loaded == b.inView;
            },
            5000);
        if (!loaded) {
            const Badges b = badgesInView(list);
            const std::string what =
                "badges did not load at " + std::to_string(list->verticalScrollBar()->value())
                + ": " + std::to_string(b.loaded) + " of " + std::to_string(b.inView) + " in view";
            state.SkipWithError(what.c_str());
            return;
        }
    }
    scroller->jumpTo(0);
    QCoreApplication::processEvents();

    std::vector<double> frames;
    int direction = -1;
    int moved = 0;
    // Turn at the ends so every fling glides through the list.
    const int turn = std::min(2500, end / 4);
    for (auto _ : state) {
        if (!scroller->isMoving()) {
            state.PauseTiming();
            const int value = list->verticalScrollBar()->value();
            if (value > end - turn)
                direction = 1;
            else if (value < turn)
                direction = -1;
            flick(*page, direction * 300);
            state.ResumeTiming();
        }
        const int before = list->verticalScrollBar()->value();
        QElapsedTimer timer;
        timer.start();
        FrameClock::instance().advance(16, 16); // the tick, cells in and out, then the repaint
        frames.push_back(timer.nsecsElapsed() / 1e6);
        moved += list->verticalScrollBar()->value() != before ? 1 : 0;
    }
    if (moved == 0) {
        state.SkipWithError("the fling did not move the list");
        return;
    }
    std::sort(frames.begin(), frames.end());
    if (!frames.empty()) {
        state.counters["median_ms"] = frames[frames.size() / 2];
        state.counters["p90_ms"] = frames[frames.size() * 9 / 10];
        state.counters["max_ms"] = frames.back();
    }
    state.counters["dpr"] = page->devicePixelRatioF();
    state.counters["cells"] = madeCells(*page);
}

} // namespace

int main(int argc, char** argv)
{
    bench::readSmoke(argc, argv);
    if (bench::smoke()) {
        g_categories = 3;
        g_tags = 9;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "3"); // shown windows paint at the phone's pixel ratio
    QApplication app(argc, argv);
    QTemporaryDir cache;
    NetworkImage::setCacheDirectory(cache.path());
    HostDisplay::setWindow(QSizeF(375, 667), kDpr);
    Console::setSink(
        [](const QString&) {}); // the pages' own load attempts are not the subject here
    FrameClock::instance().setManual(true);

    // The badges: one drawn PNG for every badge URL, from a loopback server.
    QImage art(120, 120, QImage::Format_ARGB32_Premultiplied);
    art.fill(Qt::transparent);
    {
        QPainter p(&art);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0xF2, 0xC1, 0x4E));
        p.setPen(Qt::NoPen);
        p.drawEllipse(art.rect().adjusted(6, 6, -6, -6));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    art.save(&buffer, "PNG");
    QHttpServer server;
    server.route("/badges/<arg>",
                 [png](const QString&) { return QHttpServerResponse("image/png", png); });
    QTcpServer tcp;
    if (!tcp.listen(QHostAddress::LocalHost, 0))
        qFatal("no local port");
    server.bind(&tcp);
    g_badgeOrigin = QStringLiteral("http://127.0.0.1:%1").arg(tcp.serverPort());
    // The page's own request goes nowhere: a port nothing listens on.
    net::HttpConfig config;
    config.options.baseUrl = QStringLiteral("http://127.0.0.1:9/");
    net::DioUtil::instance().setConfig(config);

    bench::add("BM_BareWindowFirstFrame", BM_BareWindowFirstFrame)->Unit(benchmark::kMillisecond);
    bench::add("BM_PrestigeResponseToFirstFrame", BM_PrestigeResponseToFirstFrame)
        ->Unit(benchmark::kMillisecond);
    // A smoke run still flings: a flick and some frames of its glide.
    bench::add("BM_PrestigeFlingFrame", BM_PrestigeFlingFrame)
        ->Iterations(bench::smoke() ? 30 : 600)
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    bench::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The pages' requests and the badge transfers ran on the module's threads.
    app::endThreadedWork();
    return bench::exitStatus();
}
