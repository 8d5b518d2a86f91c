// Pages drawn for a host that owns the screen, against pages in windows, each
// in a process of its own (the platform is chosen once per process):
//   1. an album fling at pixel ratio 3 (375 × 667): the paint of each frame
//      plus its hand-over, i.e. the host copying the damaged rectangles into
//      its surface (host-drawn), or the window system's flush (windows);
//   2. host-drawn only: the damage of a blinking caret and of the report's
//      counting number, in device pixels, against the whole page;
//   3. a still page for 10 s of real time: frames, wake-ups and the process's
//      CPU time against the wall time, with the loop sleeping between turns as
//      a host's does (host-drawn: until the module's next deadline; windows:
//      in Qt's own loop);
//   4. host-drawn only: one call of kelmoro_page_semantics on the album's
//      first screen and on the report.
// With --smoke: fewer photos and frames, 1 s of stillness, and a failure
// when a step did not do its work.
#include "bench_support.h"
#include "common/net/dio_util.h"
#include "features/album/album_grid.h"
#include "runtime/channel/method_codec.h"
#include "support/sample_report.h"

#include <kelmoro/kelmoro.h>
#include <kelmoro/kelmoro_host.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace kelmoro;

namespace {

bool g_drawn = false;
int g_frames = 0;
std::vector<QRect> g_lastDamage;
double g_handOverMs = 0;        // the copies of the frames since the last look
std::vector<uint8_t> g_surface; // the host's own surface
std::atomic<int> g_wakeups{0};
std::atomic<qint64> g_deadline{-1}; // ms on the monotonic clock, -1: none

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double cpuMs(clockid_t which = CLOCK_PROCESS_CPUTIME_ID)
{
    timespec ts;
    clock_gettime(which, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// The host's side of a frame: the damaged rectangles copied into its surface.
void onFrame(void*, const kelmoro_frame* f)
{
    const double t0 = nowMs();
    const size_t rowBytes = size_t(f->width) * 4;
    if (g_surface.size() != rowBytes * size_t(f->height))
        g_surface.assign(rowBytes * size_t(f->height), 0);
    g_lastDamage.clear();
    for (size_t i = 0; i < f->damage_count; ++i) {
        const kelmoro_rect& r = f->damage[i];
        g_lastDamage.emplace_back(r.x, r.y, r.width, r.height);
        for (int y = r.y; y < r.y + r.height; ++y)
            std::memcpy(&g_surface[size_t(y) * rowBytes + size_t(r.x) * 4],
                        f->pixels + size_t(y) * f->stride + size_t(r.x) * 4, size_t(r.width) * 4);
    }
    ++g_frames;
    g_handOverMs += nowMs() - t0;
}

std::mutex g_wakeLock;
std::condition_variable g_woken;

void onWakeup(void*, int64_t delay)
{
    ++g_wakeups;
    {
        std::lock_guard lock(g_wakeLock);
        g_deadline = delay < 0 ? -1 : qint64(nowMs()) + delay;
    }
    g_woken.notify_one();
}

std::vector<kelmoro_reply_id> g_scanCalls;
void onCall(void*, const kelmoro_call* call, kelmoro_reply_id reply)
{
    if (std::strcmp(call->method, "scan_image_picker") == 0) {
        g_scanCalls.push_back(reply);
        return;
    }
    static const uint8_t cborNull = 0xF6;
    kelmoro_reply_success(reply, &cborNull, 1);
}

// Answers every request on 127.0.0.1 with one JSON body, once the request's head is in.
class FixedServer : public QTcpServer {
public:
    explicit FixedServer(QByteArray body) : m_body(std::move(body))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    m_heads[s] += s->readAll();
                    if (!m_heads[s].contains("\r\n\r\n"))
                        return;
                    m_heads.remove(s);
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                             + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n"
                             + m_body);
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }

private:
    QByteArray m_body;
    QHash<QTcpSocket*, QByteArray> m_heads;
};

// Runs the loop for `ms` of real time, sleeping between turns as a host would.
void runFor(double ms)
{
    const double end = nowMs() + ms;
    while (nowMs() < end) {
        if (g_drawn) {
            kelmoro_process_events();
            // A host's loop asleep until the module's next deadline or a wake-up.
            std::unique_lock lock(g_wakeLock);
            const qint64 deadline = g_deadline;
            const double wake = deadline < 0 ? end : std::min(end, double(deadline));
            g_woken.wait_for(lock, std::chrono::microseconds(qint64((wake - nowMs()) * 1000)),
                             [&] { return g_deadline != deadline || nowMs() >= wake; });
        } else {
            // Qt's own loop, asleep between events, as a window system's app runs it.
            QEventLoop loop;
            QTimer::singleShot(int(end - nowMs()) + 1, &loop, &QEventLoop::quit);
            loop.exec();
        }
    }
}

QWidget* pageWidget(const char* id)
{
    return static_cast<QWidget*>(kelmoro_page_widget(id));
}

void open(const char* name, const QByteArray& params, char* id)
{
    if (kelmoro_open_page(name, reinterpret_cast<const uint8_t*>(params.constData()),
                          size_t(params.size()), id, 128)
        != KELMORO_OK) {
        bench::fail(std::string("could not open ") + name);
        std::_Exit(bench::exitStatus());
    }
    if (!g_drawn)
        kelmoro_show_page(id, 375, 667);
    runFor(300);
}

struct Semantics {
    int nodes = 0;
    int cells = 0;
};
void countNode(void* user, const kelmoro_semantics_node* n)
{
    auto* s = static_cast<Semantics*>(user);
    ++s->nodes;
    if (std::strcmp(n->role, "cell") == 0)
        ++s->cells;
}

// The median of one semantics call on the page, with what it gave.
double semanticsMs(const char* id, Semantics* got)
{
    std::vector<double> runs;
    for (int i = 0; i < (bench::smoke() ? 3 : 51); ++i) {
        Semantics s;
        const double t0 = nowMs();
        kelmoro_page_semantics(id, countNode, &s);
        runs.push_back(nowMs() - t0);
        *got = s;
    }
    return percentile(runs, 0.5);
}

int child(bool drawn, int argc, char** argv)
{
    g_drawn = drawn;
    if (drawn) {
        kelmoro_set_frame_callback(onFrame, nullptr);
        kelmoro_set_wakeup_callback(onWakeup, nullptr);
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The offscreen screen's own ratio is 1: the windows paint at 3 as a phone's would.
        qputenv("QT_SCALE_FACTOR", "3");
    }
    if (kelmoro_init(&argc, argv) != KELMORO_OK)
        return 2;
    const bool smoke = bench::smoke();
    kelmoro_set_window(375, 667, 3);
    kelmoro_set_call_callback(onCall, nullptr);
    kelmoro_start(nullptr, nullptr, 0);
    kelmoro_set_app_active(1);
    const char* mode = drawn ? "host-drawn" : "windows   ";

    // 1. The album fling.
    QTemporaryDir photos;
    const int count = smoke ? 120 : 3000;
    QStringList paths;
    QImage image(120, 90, QImage::Format_RGB32);
    for (int i = 0; i < count; ++i) {
        image.fill(QColor::fromHsv((i * 37) % 360, 160, 200));
        paths << photos.filePath(QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        image.save(paths.last(), "JPEG", 80);
    }
    char album[128];
    open("album", HostBridge::encode(Value{{"maxCount", 9}}), album);
    bench::check(!g_scanCalls.empty(), "the album asked for no scan");
    Value all = Value::array();
    for (const QString& p : paths)
        all.push_back({{"path", p.toStdString()}, {"realPath", p.toStdString()}});
    const QByteArray reply =
        MethodCodec::encodeSuccess(Value{{"IsKelmoroAlbumAllImages", std::move(all)}});
    if (!g_scanCalls.empty())
        kelmoro_reply_encoded(g_scanCalls.back(), reinterpret_cast<const uint8_t*>(reply.data()),
                              size_t(reply.size()));
    runFor(smoke ? 500 : 1500); // the first screen's thumbnails arrive
    auto* grid = pageWidget(album)->findChild<album::AlbumGrid*>();
    if (!bench::check(grid, "the album shows no grid"))
        return bench::exitStatus();
    Semantics albumSemantics;
    const double albumSemanticsMs = drawn ? semanticsMs(album, &albumSemantics) : 0;

    QScrollBar* bar = grid->verticalScrollBar();
    QWidget* window = grid->window();
    std::vector<double> frameMs, handOverMs;
    const int frames = smoke ? 20 : 240;
    const int framesBefore = g_frames;
    for (int f = 0; f < frames; ++f) {
        const double start = nowMs();
        bar->setValue(bar->value() + 40);
        g_handOverMs = 0;
        const double t0 = nowMs();
        QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest); // paint and flush
        frameMs.push_back(nowMs() - t0);
        handOverMs.push_back(g_handOverMs);
        QCoreApplication::processEvents(); // pictures that arrived are taken in
        while (nowMs() - start < 16.7)
            QThread::usleep(200);
    }
    // Paints closer than a display frame are merged, so a loaded machine gives fewer.
    if (drawn)
        bench::check(g_frames - framesBefore >= frames / 2, "the fling gave too few frames");
    std::printf("RESULT %s fling paint+hand-over per frame: median %.2f ms, p95 %.2f ms, max %.2f "
                "ms (%d frames at ratio 3); of it the host's copy of the damage: median %.2f ms\n",
                mode, percentile(frameMs, 0.5), percentile(frameMs, 0.95),
                *std::max_element(frameMs.begin(), frameMs.end()), frames,
                percentile(handOverMs, 0.5));
    kelmoro_close_page(album);
    runFor(100);

    // 2. The damage of a blinking caret and of a counting number.
    if (drawn) {
        char form[128];
        open("comment_suggest", HostBridge::encode(Value::object()), form);
        const auto input =
            pageWidget(form)->findChildren<QWidget*>(QStringLiteral("contact_input"));
        if (bench::check(!input.isEmpty(), "the form has no contact input")) {
            input.first()->setFocus();
            runFor(100);
            const int before = g_frames;
            runFor(1200); // a blink or two
            QRect damage;
            for (const QRect& r : g_lastDamage)
                damage |= r;
            bench::check(g_frames > before, "the caret did not blink");
            std::printf("RESULT caret blink damage: %d x %d = %d px of %d px of the page (%d "
                        "frames in 1.2 s)\n",
                        damage.width(), damage.height(), damage.width() * damage.height(),
                        1125 * 2001, g_frames - before);
        }
        kelmoro_close_page(form);
        runFor(100);

        FixedServer api(
            QByteArray::fromStdString(test::reportEnvelope(test::sampleCards(3, 0)).dump()));
        bench::check(api.listen(QHostAddress::LocalHost), "no port for the report's API");
        net::HttpConfig config;
        config.options.baseUrl = QStringLiteral("http://127.0.0.1:%1/").arg(api.serverPort());
        net::DioUtil::instance().setConfig(config);
        char report[128];
        open("activity_report",
             HostBridge::encode(Value{{"fromPage", "bench"}, {"survey_record_id", "279"}}), report);
        runFor(1300); // the counts start a second after the data
        const int before = g_frames;
        QRect largest;
        for (int i = 0; i < 30; ++i) {
            runFor(17);
            QRect damage;
            for (const QRect& r : g_lastDamage)
                damage |= r;
            if (damage.width() * damage.height() > largest.width() * largest.height())
                largest = damage;
        }
        bench::check(g_frames > before, "the counting number gave no frames");
        std::printf("RESULT counting number damage: largest %d x %d = %d px of %d px of the page\n",
                    largest.width(), largest.height(), largest.width() * largest.height(),
                    1125 * 2001);
        runFor(smoke ? 500 : 3000); // the animations end
        Semantics reportSemantics;
        const double reportMs = semanticsMs(report, &reportSemantics);
        bench::check(albumSemantics.cells > 0, "the album's semantics have no cells");
        std::printf("RESULT semantics: album first screen %.3f ms (%d nodes, %d cells), report "
                    "%.3f ms (%d nodes)\n",
                    albumSemanticsMs, albumSemantics.nodes, albumSemantics.cells, reportMs,
                    reportSemantics.nodes);
        kelmoro_close_page(report);
        runFor(100);
    }

    // 3. A still page.
    char still[128];
    open("message_home", HostBridge::encode(Value::object()), still);
    runFor(1000);
    const int framesBeforeStill = g_frames;
    const int wakeupsBefore = g_wakeups;
    const double wall0 = nowMs(), cpu0 = cpuMs();
    runFor(smoke ? 1000 : 10000);
    const double wall = nowMs() - wall0, cpu = cpuMs() - cpu0;
    if (drawn)
        bench::check(g_frames == framesBeforeStill, "a still page gave frames");
    std::printf("RESULT %s still page for %.0f s: %d frames, %d wake-ups, CPU %.1f ms = %.2f %% of "
                "the wall time\n",
                mode, wall / 1000, g_frames - framesBeforeStill, g_wakeups - wakeupsBefore, cpu,
                100 * cpu / wall);
    kelmoro_close_page(still);
    kelmoro_shutdown();
    return bench::exitStatus();
}

} // namespace

int main(int argc, char** argv)
{
    bench::readSmoke(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0)
        return child(std::strcmp(argv[2], "drawn") == 0, argc, argv);
    // The parent runs one process per mode and passes their lines on.
    int status = 0;
    for (const char* mode : {"window", "drawn"}) {
        const std::string command =
            std::string("'") + argv[0] + "' --child " + mode + (bench::smoke() ? " --smoke" : "");
        std::fflush(stdout);
        const int rc = std::system(command.c_str());
        if (rc != 0) {
            bench::fail(std::string("the ") + mode + " run failed");
            status = 1;
        }
    }
    return status ? status : bench::exitStatus();
}
