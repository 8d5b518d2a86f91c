// Cold start to the first painted frame, each run a fresh process, offscreen:
// the substitute host until "/" has painted its report loaded from the demo
// API, against a bare Qt program that opens a window of the same size and
// paints one label. Goal: the host within 1.3 times the bare program.
//
// The time of a run is from starting the process to the line it prints on
// standard output right after that first frame ("first …"); tearing down afterwards is
// not counted. The bare program is this executable itself, started with
// --bare-window. The host is found beside the benchmarks in the build tree,
// or in $KELMORO_HOST. With --smoke: one run of each, no warm-up runs, and a
// failure when either does not paint its first frame and exit cleanly.
#include "bench_support.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
constexpr int kRuns = 15;
constexpr int kTimeoutMs = 60 * 1000;
constexpr int kWidth = 375;
constexpr int kHeight = 667;

// Quits the application once `target` has painted, after the frame is done.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QObject* target) : m_target(target) { target->installEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == m_target && e->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, qApp, [] {
                std::printf("first frame\n");
                std::fflush(stdout);
                QApplication::exit(0);
            });
        }
        return false;
    }

private:
    QObject* m_target;
    bool m_seen = false;
};

int bareWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The same kind of text as the report's heading, so both sides load the same fonts.
    QLabel label(QStringLiteral("你一年的颜值氪金约为：5678"));
    label.setAlignment(Qt::AlignCenter);
    label.setFixedSize(kWidth, kHeight);
    PaintWatch watch(&label);
    label.show();
    return app.exec();
}

QString g_self;
QString g_host;
QTemporaryDir* g_home = nullptr;
std::vector<double> g_bare;
std::vector<double> g_hostTimes;

QProcessEnvironment environment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", g_home->filePath("data"));
    env.insert("XDG_CACHE_HOME", g_home->filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", g_home->filePath("runtime"));
    return env;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Seconds from starting the process to its line "first … frame" on standard
// output; negative when it printed none or failed.
double runOnce(const QString& program, const QStringList& args, QString* failure)
{
    QProcess p;
    p.setProcessEnvironment(environment());
    QElapsedTimer timer;
    timer.start();
    p.start(program, args);
    double seconds = -1;
    if (p.waitForStarted()) {
        // Other lines (the module's console) may come first.
        while (seconds < 0 && timer.elapsed() < kTimeoutMs && p.waitForReadyRead(kTimeoutMs)) {
            while (seconds < 0 && p.canReadLine()) {
                if (p.readLine().startsWith("first "))
                    seconds = double(timer.nsecsElapsed()) / 1e9;
            }
        }
    }
    const bool exited = p.waitForFinished(kTimeoutMs) && p.exitStatus() == QProcess::NormalExit
                        && p.exitCode() == 0;
    if (seconds < 0 || !exited) {
        *failure = QStringLiteral("%1 failed: %2")
                       .arg(program, QString::fromUtf8(p.readAllStandardError()).right(500));
        if (p.state() != QProcess::NotRunning)
            p.kill();
        return -1;
    }
    return seconds;
}

// One run of each side per iteration, alternating, so load from elsewhere on
// the machine falls on both alike. The iteration time is the host's; the
// counters give both medians and their ratio.
void BM_HostColdStartOverBareWindow(benchmark::State& state)
{
    const QStringList bareArgs = {"--bare-window"};
    const QStringList hostArgs = {"--headless", "--exit-after-first-frame"};
    QString failure;
    // One run each first, so both sides start from the same warm file cache.
    if (!kelmoro::bench::smoke()
        && (runOnce(g_self, bareArgs, &failure) < 0 || runOnce(g_host, hostArgs, &failure) < 0)) {
        state.SkipWithError(qPrintable(failure));
        return;
    }
    std::vector<double> bare;
    std::vector<double> host;
    for (auto _ : state) {
        const double b = runOnce(g_self, bareArgs, &failure);
        const double h = b < 0 ? -1 : runOnce(g_host, hostArgs, &failure);
        if (h < 0) {
            state.SkipWithError(qPrintable(failure));
            return;
        }
        bare.push_back(b);
        host.push_back(h);
        state.SetIterationTime(h);
    }
    g_bare = bare;
    g_hostTimes = host;
    state.counters["bare_median_ms"] = median(bare) * 1000;
    state.counters["host_median_ms"] = median(host) * 1000;
    state.counters["ratio"] = median(host) / median(bare);
}
} // namespace

int main(int argc, char** argv)
{
    namespace bench = kelmoro::bench;
    bench::readSmoke(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--bare-window") == 0)
            return bareWindow(argc, argv);

    QCoreApplication app(argc, argv);
    g_self = QCoreApplication::applicationFilePath();
    g_host = qEnvironmentVariable(
        "KELMORO_HOST",
        QDir(QCoreApplication::applicationDirPath()).filePath("../host/kelmoro-host"));
    if (!QFileInfo(g_host).isExecutable()) {
        std::fprintf(stderr, "no host at %s; build it or set KELMORO_HOST\n", qPrintable(g_host));
        return 1;
    }
    QTemporaryDir home;
    g_home = &home;
    QDir().mkpath(home.filePath("runtime"));
    QFile::setPermissions(home.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    bench::add("BM_HostColdStartOverBareWindow", BM_HostColdStartOverBareWindow,
               [](auto* b) { b->Iterations(kRuns); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    bench::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    if (!g_bare.empty() && !g_hostTimes.empty()) {
        const double bare = median(g_bare);
        const double host = median(g_hostTimes);
        std::printf("median of %zu alternating runs each: bare Qt window %.1f ms, host \"/\" "
                    "loaded %.1f ms, "
                    "ratio %.2f (goal <= 1.3)\n",
                    g_hostTimes.size(), bare * 1000, host * 1000, host / bare);
    }
    return bench::exitStatus();
}
