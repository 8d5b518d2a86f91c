// The album page on a library of 100,000 real JPEG files in 200 directories
// (made once in the cache folder), offscreen at 375 × 667 and pixel ratio 3:
//   1. the scan reply → the first painted grid, and the longest the UI thread
//      was busy in one piece meanwhile (the reply is read on a worker);
//   2. switching to a directory of 5,000 photos → its first painted grid;
//   3. the cost of each frame of a fling while thumbnails stream in, split into the scroll,
//      the paint and the delivery of decoded pictures;
//   4. memory: the peak after scrolling the whole library, at 1,000 and at
//      100,000 photos side by side;
//   5. photos appear: on a library of 12 MP camera JPEGs (4000 × 3000, made
//      once in the cache folder), the time from the first painted grid to
//      every cell on screen painted with its picture, on a first open (empty
//      thumbnail cache: every picture decoded from its original) and on a
//      second open (filled from the disk cache).
// With --smoke: 400 photos in 4 directories and 24 photos of 800 × 600 (made
// in temporary folders), each step once, and a failure when a grid does not
// paint, no thumbnail is decoded or the screen is not filled.
#include "bench_support.h"
#include "features/album/album_grid.h"
#include "features/album/album_page.h"
#include "features/album/album_style.h"
#include "features/album/service/album_thumbnail_cache.h"
#include "plugin/kelmoro_flutter_plugin.h"
#include "runtime/channel/method_codec.h"
#include "runtime/display.h"
#include "runtime/image_decode.h"
#include "runtime/page_container.h"

#include <kelmoro/kelmoro_host.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace kelmoro;

namespace {

int g_photos = 100000;
int g_directories = 200;
int g_bigDirectory = 5000; // the first directory; the others share the rest
int g_smallLibrary = 1000; // the library whose memory is shown beside the whole one's
int g_runs = 5;
int g_flingFrames = 240;
int g_cameraPhotos = 60;           // enough for the first screen and the rows around it
QSize g_cameraSize(4000, 3000);    // a 12 MP camera photo
constexpr int kWaitMs = 60 * 1000; // the longest a step may take before the run counts as broken

// Runs the event loop until `done`; a step that never ends fails the run at once. Between
// events the UI thread sleeps, as an app's does: a loop that polled would take a core from the
// two picture workers.
template<class Done>
void waitFor(Done done, const char* what)
{
    QElapsedTimer t;
    t.start();
    QTimer wake; // wakes the wait now and then to look at the clock
    wake.start(100);
    while (!done()) {
        if (t.elapsed() > kWaitMs) {
            bench::fail(std::string(what) + " did not happen within a minute");
            std::_Exit(bench::exitStatus());
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

long statusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

int directoryOf(int photo)
{
    if (photo < g_bigDirectory)
        return 0;
    return 1 + (photo - g_bigDirectory) % (g_directories - 1);
}

QString photoPath(const QString& root, int photo)
{
    return QStringLiteral("%1/dir%2/IMG_%3.jpg")
        .arg(root)
        .arg(directoryOf(photo), 3, 10, QLatin1Char('0'))
        .arg(photo, 6, 10, QLatin1Char('0'));
}

// Makes the library in `root` once; a marker file says it is complete.
QString library(const QString& root)
{
    if (QFile::exists(root + "/complete"))
        return root;
    std::printf("making %d JPEG files in %s (once)...\n", g_photos, qPrintable(root));
    std::fflush(stdout);
    for (int d = 0; d < g_directories; ++d)
        QDir().mkpath(QStringLiteral("%1/dir%2").arg(root).arg(d, 3, 10, QLatin1Char('0')));
    QImage image(120, 90, QImage::Format_RGB32);
    for (int i = 0; i < g_photos; ++i) {
        image.fill(QColor::fromHsv((i * 37) % 360, 120 + i % 100, 140 + i % 110));
        image.save(photoPath(root, i), "JPEG", 80);
    }
    QFile marker(root + "/complete");
    marker.open(QIODevice::WriteOnly);
    return root;
}

// A camera-like photo: a sky-to-ground gradient, a disc, and fine noise, so
// the JPEG has the size and detail of a camera shot. Its hue follows `seed`.
void saveCameraPhoto(const QString& path, int seed)
{
    QImage image(g_cameraSize, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, g_cameraSize.height());
    sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 120, 210));
    sky.setColorAt(0.6, QColor(230, 200, 160));
    sky.setColorAt(1, QColor::fromHsv((seed * 53 + 90) % 360, 150, 90));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor::fromHsv((seed * 71) % 360, 180, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(g_cameraSize.width() * (3 + seed % 3) / 10, g_cameraSize.height() / 4,
                        g_cameraSize.height() / 2, g_cameraSize.height() / 2));
    p.end();
    QRandomGenerator rng(quint32(seed + 1));
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(rng.bounded(24)) - 12;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    writer.write(image);
}

// The camera library in `root`, made once; a marker file says it is complete.
QStringList cameraLibrary(const QString& root)
{
    QStringList paths;
    for (int i = 0; i < g_cameraPhotos; ++i)
        paths << QStringLiteral("%1/IMG_%2.jpg").arg(root).arg(i, 4, 10, QLatin1Char('0'));
    if (QFile::exists(root + "/complete"))
        return paths;
    std::printf("making %d camera JPEGs of %d x %d in %s (once)...\n", g_cameraPhotos,
                g_cameraSize.width(), g_cameraSize.height(), qPrintable(root));
    std::fflush(stdout);
    QDir().mkpath(root);
    for (int i = 0; i < g_cameraPhotos; ++i)
        saveCameraPhoto(paths[i], i);
    QFile marker(root + "/complete");
    marker.open(QIODevice::WriteOnly);
    return paths;
}

QByteArray scanReplyOf(const QStringList& paths)
{
    Value all = Value::array();
    for (const QString& path : paths)
        all.push_back({{"path", path.toStdString()}, {"realPath", path.toStdString()}});
    Value dirs = Value::object();
    dirs["IsKelmoroAlbumAllImages"] = std::move(all);
    return MethodCodec::encodeSuccess(dirs);
}

// The host's answer to "scan_image_picker" for the first `count` photos: all
// photos under "IsKelmoroAlbumAllImages", then each directory's list.
QByteArray scanReply(const QString& root, int count)
{
    Value dirs = Value::object();
    Value all = Value::array();
    std::vector<Value> perDir(g_directories, Value::array());
    for (int i = 0; i < count; ++i) {
        const std::string path = photoPath(root, i).toStdString();
        Value item = {{"path", path}, {"size", 20000 + i % 5000}, {"realPath", path}};
        perDir[std::size_t(directoryOf(i))].push_back(item);
        all.push_back(std::move(item));
    }
    dirs["IsKelmoroAlbumAllImages"] = std::move(all);
    for (int d = 0; d < g_directories; ++d)
        if (!perDir[std::size_t(d)].empty())
            dirs[QStringLiteral("dir%1").arg(d, 3, 10, QLatin1Char('0')).toStdString()] =
                std::move(perDir[std::size_t(d)]);
    return MethodCodec::encodeSuccess(dirs);
}

// CPU time of the calling thread, or of the whole process, in ms. The
// machine is shared: wall time mostly measures the other programs, CPU time
// what our code costs.
double cpuMs(clockid_t which = CLOCK_THREAD_CPUTIME_ID)
{
    timespec ts{};
    clock_gettime(which, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Measures the longest stretch in which the UI thread did not get back to
// its event loop: in wall time, and in the UI thread's own CPU time.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    void start()
    {
        m_longest = m_longestCpu = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = cpuMs();
        m_timer.start();
    }
    // {wall ms, UI-thread CPU ms}
    std::pair<double, double> stop()
    {
        m_timer.stop();
        tick();
        return {double(m_longest) / 1e6, m_longestCpu};
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        const double cpu = cpuMs();
        m_longest = std::max(m_longest, now - m_last);
        m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    double m_lastCpu = 0;
    double m_longestCpu = 0;
};

struct Page {
    PageContainer container;
    album::AlbumPage* page = nullptr;
    HostReply pending;

    Page()
    {
        HostBridge::instance().setChannelHandler(
            QString::fromLatin1(plugin::KelmoroFlutterPlugin::channelName),
            [this](const HostCall&, HostReply reply) { pending = reply; });
        container.resize(375, 667);
        page = new album::AlbumPage(QStringLiteral("bench"), true, 9, std::nullopt);
        container.push(page, QStringLiteral("album"), QStringLiteral("album_bench"),
                       Value::object());
        container.show();
        waitFor([this] { return pending.isValid(); }, "the album's scan call");
    }
    album::AlbumGrid* grid() const { return page->state()->grid(); }
    bool gridPainted = false;
    std::function<void()> onPaint; // called at every paint of the grid from its first on

    struct Answered {
        double wallMs, processCpuMs, stallMs, stallCpuMs;
    };
    // Watches the grid from its very first paint: the grid is made, shown and painted within
    // one turn of the event loop, which a check between turns would miss.
    class FirstPaint : public QObject {
    public:
        explicit FirstPaint(Page* page) : m_page(page) { qApp->installEventFilter(this); }
        ~FirstPaint() override { qApp->removeEventFilter(this); }

    protected:
        bool eventFilter(QObject* watched, QEvent* e) override
        {
            if (e->type() == QEvent::Paint && m_page->grid()
                && watched == m_page->grid()->viewport()) {
                qApp->removeEventFilter(this);
                Page* page = m_page;
                QObject::connect(page->grid(), &album::AlbumGrid::painted, page->grid(), [page] {
                    page->gridPainted = true;
                    if (page->onPaint)
                        page->onPaint();
                });
            }
            return false;
        }

    private:
        Page* m_page;
    };
    // Answers the scan; measures until the grid's first paint.
    Answered answer(const QByteArray& bytes)
    {
        StallMeter stalls;
        QElapsedTimer t;
        FirstPaint watch(this);
        stalls.start();
        const double cpu0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        t.start();
        pending.sendEncoded(bytes);
        waitFor([&] { return gridPainted; }, "the grid's first paint after the scan reply");
        const double ms = double(t.nsecsElapsed()) / 1e6;
        const double cpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        const auto [stall, stallCpu] = stalls.stop();
        return {ms, cpu, stall, stallCpu};
    }
    void settleDecodes(int maxMs = 3000)
    {
        QElapsedTimer t;
        t.start();
        while (grid()->pendingDecodes() > 0 && t.elapsed() < maxMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// Scrolls from top to bottom a screen per frame at 60 frames a second, so the decoders get the
// same time per screen whatever the library's length (unpaced, a short library would end with
// a cache less full than a long one); returns the most decodes in flight meanwhile.
int scrollWholeLibrary(Page& p)
{
    QScrollBar* bar = p.grid()->verticalScrollBar();
    const int step = p.grid()->viewport()->height();
    int inFlight = 0;
    QElapsedTimer pace;
    pace.start();
    qint64 frame = 0;
    for (int y = 0; y <= bar->maximum() + step; y += step) {
        bar->setValue(std::min(y, bar->maximum()));
        p.grid()->viewport()->repaint();
        QCoreApplication::processEvents();
        inFlight = std::max(inFlight, p.grid()->decodesInFlight());
        const qint64 next = ++frame * 16;
        while (pace.elapsed() < next)
            QCoreApplication::processEvents(QEventLoop::AllEvents, int(next - pace.elapsed()));
    }
    p.settleDecodes();
    return inFlight;
}

struct MemoryRun {
    double readPeakMb = 0; // peak resident growth while the reply was read and shown
    double loadedMb = 0;   // resident growth once the scan is shown
    double peakMb = 0;     // peak resident growth while scrolling it all
    double endMb = 0;      // resident growth at the end
    double cacheMb = 0;    // decoded pictures held at the end
    double spareMb = 0;    // picture mappings kept spare at the end
    int inFlight = 0;      // the most decodes handed to the workers at once while scrolling
    double heapUsedMb = 0; // the heap in use at the end
    double heapFreeMb = 0; // the heap free but still held at the end
};

MemoryRun memoryAt(const QString& root, int count)
{
    MemoryRun m;
    QByteArray bytes = scanReply(root, count);
    malloc_trim(0);
    const long base = statusKb("VmRSS");
    const bool peakKnown = resetPeak();
    {
        Page p;
        p.answer(bytes);
        bytes = QByteArray();
        p.settleDecodes();
        bench::check(p.grid()->cachedPictures() > 0, "no thumbnail was decoded for the grid shown");
        m.readPeakMb = peakKnown ? double(statusKb("VmHWM") - base) / 1024.0 : -1;
        malloc_trim(0);
        m.loadedMb = double(statusKb("VmRSS") - base) / 1024.0;
        resetPeak();
        m.inFlight = scrollWholeLibrary(p);
        m.peakMb = peakKnown ? double(statusKb("VmHWM") - base) / 1024.0 : -1;
        m.endMb = double(statusKb("VmRSS") - base) / 1024.0;
        m.cacheMb = double(p.grid()->cachedBytes()) / (1024.0 * 1024.0);
        m.spareMb = double(album::AlbumGrid::sparePictureBytes()) / (1024.0 * 1024.0);
        const struct mallinfo2 heap = mallinfo2();
        m.heapUsedMb = double(heap.uordblks + heap.hblkhd) / (1024.0 * 1024.0);
        m.heapFreeMb = double(heap.fordblks) / (1024.0 * 1024.0);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return m;
}

struct Filled {
    double wallMs = 0,
           cpuMs = 0; // first painted grid -> every cell on screen painted with its picture
    int cells = 0, decodes = 0;
};

// Opens the album on `reply` and waits for its screen to fill: from the grid's first paint to
// the first paint that shows every cell on screen with its picture.
Filled openAndFill(const QByteArray& reply)
{
    Filled out;
    Page p;
    QElapsedTimer t;
    double cpu0 = 0;
    bool first = true, filled = false;
    auto full = [&p] {
        const auto [first, last] = p.grid()->visibleCells();
        for (int cell = first; cell <= last; ++cell)
            if (p.grid()->photoIndex(cell) >= 0 && !p.grid()->hasPicture(cell))
                return false;
        return last >= first;
    };
    p.onPaint = [&] {
        if (std::exchange(first, false)) {
            t.start();
            cpu0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
        }
        if (!filled && full()) {
            filled = true;
            out.wallMs = double(t.nsecsElapsed()) / 1e6;
            out.cpuMs = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
        }
    };
    p.answer(reply); // returns at the grid's first paint
    waitFor([&] { return filled; }, "the paint of every cell on screen with its picture");
    p.onPaint = nullptr;
    const auto [firstCell, lastCell] = p.grid()->visibleCells();
    out.cells = lastCell - firstCell + 1;
    out.decodes = p.grid()->decodesStarted();
    p.settleDecodes();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    bench::readSmoke(argc, argv);
    // --part N (repeatable) runs only the parts named, e.g. to look at one of them again.
    std::vector<int> parts;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--part") == 0) {
            parts.push_back(std::atoi(argv[i + 1]));
            std::copy(argv + i + 2, argv + argc + 1, argv + i);
            argc -= 2;
            --i;
        }
    }
    auto want = [&parts](int part) {
        return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
    };
    if (bench::smoke()) {
        g_photos = 400;
        g_directories = 4;
        g_bigDirectory = 100;
        g_smallLibrary = 100;
        g_runs = 1;
        g_flingFrames = 30;
        g_cameraPhotos = 24;
        g_cameraSize = QSize(800, 600);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "3");
    QApplication app(argc, argv);
    HostDisplay::setWindow(QSizeF(375, 667), 3.0);
    HostDisplay::setAndroid(false);
    QTemporaryDir smokeLibrary, smokeCameraLibrary, thumbnails;
    // Every run starts with an empty thumbnail cache of its own: part 5's first open decodes.
    album::ThumbnailCache::setSharedDirectory(thumbnails.path());
    const QString root = library(
        bench::smoke() ? smokeLibrary.path()
                       : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                             + "/kelmoro-bench/album-100k");

    const QByteArray reply = scanReply(root, g_photos);
    std::printf("scan reply: %d photos in %d directories (+ the all-photos list), %.1f MB of CBOR; "
                "pixel ratio %.0f\n",
                g_photos, g_directories, double(reply.size()) / (1024.0 * 1024.0),
                qApp->devicePixelRatio());

    // 1 + 2: five runs each, medians.
    if (want(1) || want(2)) {
        std::vector<double> firstGrid, firstCpu, stall, stallCpu, switchMs, switchCpu, switchStall,
            switchStallCpu;
        for (int run = 0; run < g_runs; ++run) {
            Page p;
            const Page::Answered a = p.answer(reply);
            firstGrid.push_back(a.wallMs);
            firstCpu.push_back(a.processCpuMs);
            stall.push_back(a.stallMs);
            stallCpu.push_back(a.stallCpuMs);
            p.settleDecodes();
            int big = -1;
            for (int i = 0; i < int(p.page->model()->dirList.size()); ++i)
                if (p.page->model()->dirList[std::size_t(i)].picCount == g_bigDirectory)
                    big = i;
            if (!bench::check(big >= 0, "no directory of " + std::to_string(g_bigDirectory)
                                            + " photos in the album"))
                return bench::exitStatus();
            StallMeter meter;
            QElapsedTimer t;
            bool painted = false;
            auto c =
                QObject::connect(p.grid(), &album::AlbumGrid::painted, [&] { painted = true; });
            meter.start();
            const double c0 = cpuMs();
            t.start();
            p.page->model()->selectDir(big);
            waitFor([&] { return painted; },
                    "the grid's first paint after switching the directory");
            switchMs.push_back(double(t.nsecsElapsed()) / 1e6);
            switchCpu.push_back(cpuMs() - c0);
            const auto [w, cpu] = meter.stop();
            switchStall.push_back(w);
            switchStallCpu.push_back(cpu);
            QObject::disconnect(c);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::printf(
            "\n1. reply -> first painted grid (goal <= 100 ms): median %.1f ms wall, %.1f ms "
            "CPU of all threads (runs, wall: ",
            median(firstGrid), median(firstCpu));
        for (double v : firstGrid)
            std::printf("%.1f ", v);
        std::printf(
            ")\n   longest UI-thread stretch meanwhile (goal < 16 ms): median %.1f ms wall / "
            "%.1f ms CPU, worst %.1f wall / %.1f CPU\n",
            median(stall), median(stallCpu), *std::max_element(stall.begin(), stall.end()),
            *std::max_element(stallCpu.begin(), stallCpu.end()));
        std::printf(
            "2. switch to the directory of %d -> first painted grid: median %.2f ms wall, %.2f "
            "ms UI CPU; longest stretch %.2f ms wall / %.2f CPU\n",
            g_bigDirectory, median(switchMs), median(switchCpu),
            *std::max_element(switchStall.begin(), switchStall.end()),
            *std::max_element(switchStallCpu.begin(), switchStallCpu.end()));
    }

    // 3. A fling through fresh territory: 240 frames at 60 Hz pacing, 40 px a frame. A frame is
    // what the window system's frame does: the scroll moves the grid, the pending paint is
    // flushed (only what the grid marked dirty), then the pictures that arrived are taken in.
    if (want(3)) {
        Page p;
        p.answer(reply);
        p.settleDecodes();
        QScrollBar* bar = p.grid()->verticalScrollBar();
        QWidget* window = p.grid()->window();
        struct Phases {
            std::vector<double> wall, cpu;
            void add(double w, double c)
            {
                wall.push_back(w);
                cpu.push_back(c);
            }
        };
        Phases frames, scroll, paint, delivery;
        int paints = 0;
        auto counted =
            QObject::connect(p.grid(), &album::AlbumGrid::painted, [&paints] { ++paints; });
        QElapsedTimer pace;
        pace.start();
        const int decodesBefore = p.grid()->decodesStarted();
        for (int f = 0; f < g_flingFrames; ++f) {
            QElapsedTimer t;
            t.start();
            const double c0 = cpuMs();
            bar->setValue(bar->value() + 40);
            const double w1 = double(t.nsecsElapsed()) / 1e6, c1 = cpuMs();
            QCoreApplication::sendPostedEvents(window, QEvent::UpdateRequest);
            const double w2 = double(t.nsecsElapsed()) / 1e6, c2 = cpuMs();
            QCoreApplication::processEvents(); // pictures that arrived are taken in
            const double w3 = double(t.nsecsElapsed()) / 1e6, c3 = cpuMs();
            frames.add(w3, c3 - c0);
            scroll.add(w1, c1 - c0);
            paint.add(w2 - w1, c2 - c1);
            delivery.add(w3 - w2, c3 - c2);
            const qint64 next = qint64(f + 1) * 16;
            while (pace.elapsed() < next)
                QThread::usleep(200);
        }
        QObject::disconnect(counted);
        bench::check(paints >= g_flingFrames, "the fling did not paint every frame");
        bench::check(p.grid()->decodesStarted() > decodesBefore, "the fling decoded no thumbnail");
        auto line = [](const char* name, const Phases& ph) {
            std::printf("   %-9s wall median %6.2f  p95 %6.2f  max %6.2f ms | UI CPU median %6.2f  "
                        "p95 %6.2f  max %6.2f ms\n",
                        name, median(ph.wall), percentile(ph.wall, 0.95),
                        *std::max_element(ph.wall.begin(), ph.wall.end()), median(ph.cpu),
                        percentile(ph.cpu, 0.95), *std::max_element(ph.cpu.begin(), ph.cpu.end()));
        };
        std::printf("3. fling frames while thumbnails stream in (%d frames, 40 px each; goal: p95 "
                    "<= 8 ms, none over 16 ms):\n",
                    g_flingFrames);
        line("frame", frames);
        line("scroll", scroll);
        line("paint", paint);
        line("delivery", delivery);
        std::printf("   (scroll: the grid moves and places its cells; paint: what it marked dirty; "
                    "delivery: decoded pictures taken in, cache evictions)\n"
                    "   %d decodes started, %d pictures cached, %d paints\n",
                    p.grid()->decodesStarted() - decodesBefore, p.grid()->cachedPictures(), paints);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // 4. Memory, small library first.
    if (want(4)) {
        const MemoryRun small = memoryAt(root, g_smallLibrary);
        const MemoryRun large = memoryAt(root, g_photos);
        std::printf("4. memory (resident growth)      %7d photos  %7d photos\n", g_smallLibrary,
                    g_photos);
        std::printf("   peak while the reply is read    %8.1f MB    %8.1f MB\n", small.readPeakMb,
                    large.readPeakMb);
        std::printf("   scan shown (photo records)      %8.1f MB    %8.1f MB\n", small.loadedMb,
                    large.loadedMb);
        std::printf("   peak while scrolling it all     %8.1f MB    %8.1f MB\n", small.peakMb,
                    large.peakMb);
        std::printf("   after scrolling it all          %8.1f MB    %8.1f MB\n", small.endMb,
                    large.endMb);
        std::printf("   growth from scrolling           %8.1f MB    %8.1f MB\n",
                    small.peakMb - small.loadedMb, large.peakMb - large.loadedMb);
        std::printf(
            "   decoded pictures held at end    %8.1f MB    %8.1f MB (cache bound %.0f MB)\n",
            small.cacheMb, large.cacheMb,
            double(album::AlbumSizes::thumbnailCacheBytes) / (1024.0 * 1024.0));
        std::printf("   picture mappings kept spare     %8.1f MB    %8.1f MB\n", small.spareMb,
                    large.spareMb);
        std::printf("   most decodes in flight          %8d       %8d\n", small.inFlight,
                    large.inFlight);
        std::printf("   heap in use / free but held     %5.1f / %4.1f  %5.1f / %4.1f MB\n",
                    small.heapUsedMb, small.heapFreeMb, large.heapUsedMb, large.heapFreeMb);
    }

    // 5. Photos appear: a fresh thumbnail cache, then the same library opened twice.
    if (want(5)) {
        const QStringList camera = cameraLibrary(
            bench::smoke() ? smokeCameraLibrary.path()
                           : QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                                 + "/kelmoro-bench/album-12mp");
        const QByteArray cameraReply = scanReplyOf(camera);
        QTemporaryDir cold;
        album::ThumbnailCache::setSharedDirectory(cold.path());
        const Filled first = openAndFill(cameraReply);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The first open's cache entries are written once no picture waits; the second open
        // comes after they are on disk, as a later visit does.
        imagedecode::pool()->waitForDone();
        const Filled second = openAndFill(cameraReply);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bench::check(first.cells > 0 && second.cells > 0, "no cell on screen");
        std::printf(
            "5. %d x %d camera JPEGs, first painted grid -> all %d cells on screen painted "
            "(%d decode threads):\n"
            "   first open (nothing cached, goal <= 250 ms):  %7.1f ms wall, %7.1f ms CPU of "
            "all threads\n"
            "   second open (disk cache, goal <= 50 ms):      %7.1f ms wall, %7.1f ms CPU of "
            "all threads\n"
            "   thumbnail cache on disk: %.1f MB\n",
            g_cameraSize.width(), g_cameraSize.height(), first.cells,
            imagedecode::pool()->maxThreadCount(), first.wallMs, first.cpuMs, second.wallMs,
            second.cpuMs,
            double(album::ThumbnailCache::shared()->bytesOnDisk()) / (1024.0 * 1024.0));
        album::ThumbnailCache::setSharedDirectory(thumbnails.path());
    }
    return bench::exitStatus();
}
