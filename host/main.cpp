// The substitute host: a phone-sized window around the module. It serves the
// demo API on 127.0.0.1, answers the module's channels, opens the module's
// pages by name through the embedding interface, and runs scripts headless.
#include "channel_log.h"
#include "demo_api.h"
#include "first_frame.h"
#include "host_channels.h"
#include "host_options.h"
#include "host_window.h"
#include "photo_library.h"
#include "script_runner.h"

#include <kelmoro/kelmoro_host.h>
#include <kelmoro/kelmoro_testing.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

using namespace kelmoro;
using namespace kelmoro::host;

namespace {
// Long enough for a slow machine, short enough that a broken API ends the run.
constexpr int kFirstFrameTimeoutMs = 60 * 1000;

Value bundledTour()
{
    QFile file(QStringLiteral(":/host/tour/tour.json"));
    file.open(QIODevice::ReadOnly);
    const QByteArray text = file.readAll();
    return Value::parse(text.begin(), text.end(), nullptr, false);
}

void printLine(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Leaves the module's handlers pointing at nothing of this run when main ends.
struct BridgeReset {
    ~BridgeReset()
    {
        HostBridge::instance().setCloseHandler({});
        HostBridge::instance().clearHandlers();
    }
};
} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const HostOptionsParse parsed = parseHostOptions(arguments);
    if (parsed.helpRequested) {
        std::printf("%s", qPrintable(parsed.helpText));
        return 0;
    }
    if (!parsed.ok()) {
        std::fprintf(stderr, "kelmoro-host: %s\nRun kelmoro-host --help for the options.\n",
                     qPrintable(parsed.error));
        return 2;
    }
    const HostOptions& options = parsed.options;

    // Both must be set before the application object picks its platform.
    if (options.headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (options.dpr) {
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        qputenv("QT_SCALE_FACTOR", QByteArray::number(*options.dpr));
    }
    // The application object reads options of its own from the command line
    // ("-platform", "-style", …), and would take our --platform ios|android as
    // the name of a platform plugin. Every argument is the host's and has been
    // read above, so Qt sees only the program name.
    static int qtArgc = 1;
    static char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("kelmoro-host"));
    const QString dataDir =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
            .filePath(QStringLiteral("kelmoro-host"));

    ChannelLog channelLog;
    QString error;
    QString channelLogFile = options.channelLog;
    if (channelLogFile.isEmpty() && options.tour)
        channelLogFile = QDir(options.outDir).filePath(QStringLiteral("channel-log.jsonl"));
    if (!channelLogFile.isEmpty() && !channelLog.open(channelLogFile, &error)) {
        std::fprintf(stderr, "kelmoro-host: %s\n", qPrintable(error));
        return 1;
    }
    channelLog.setKeepLines(options.tour);

    const quint16 debugPort = debugBasePort();
    DemoApi api(DemoApiConfig{options.apiPort.value_or(debugPort), dataDir, options.apiFixturesDir,
                              options.apiLog});
    if (!api.start(&error)) {
        std::fprintf(stderr, "kelmoro-host: %s\n", qPrintable(error));
        return 1;
    }
    if (api.port() != debugPort)
        std::fprintf(stderr,
                     "kelmoro-host: note: the demo API listens on port %d, but pages opened with "
                     "\"buildConfig\": "
                     "\"debug\" (and \"/\") send their requests to port %d, the debug address the "
                     "module was built "
                     "with.\n",
                     int(api.port()), int(debugPort));

    HostWindow window(options.size, options.insets.value_or(phoneInsets(options.size)),
                      options.textScale, api.origin(),
                      options.platform == HostPlatform::Android ? QStringLiteral("Android")
                                                                : QStringLiteral("iOS"),
                      channelLog);
    window.setSay(printLine);
    HostBridge& bridge = HostBridge::instance();
    BridgeReset bridgeReset;
    // The platform facts go to the module before it starts.
    bridge.setAndroid(options.platform == HostPlatform::Android);
    window.reportFacts();

    HostChannels channels(
        HostChannelsConfig{options.bury, options.platform == HostPlatform::Android,
                           options.photosDir, PhotoLibrary::defaultSampleDir(dataDir),
                           QDir(dataDir).filePath(QStringLiteral("thumbnails")), options.camera},
        channelLog);
    channels.install();
    if (!options.headless)
        channels.setPhotoPicker([&window](std::function<void(const QString&)> done) {
            window.pickPhoto(std::move(done));
        });
    QObject::connect(&channels, &HostChannels::jumpRequested, &window,
                     &HostWindow::showNativeScreen);
    bridge.setCloseHandler(
        [&window](const CloseRequest& request) { window.closeRequested(request); });

    bridge.start();
    window.adoptRootPage(bridge.rootPage());
    // Straight to "/" the host skips its home screen, as an app opened on a module page would.
    if (!options.exitAfterFirstFrame)
        window.home();
    window.show();
    window.activateWindow();

    int exitCode = 0;
    if (options.exitAfterFirstFrame) {
        if (!window.open(QStringLiteral("/"), Value::object(), &error)) {
            std::fprintf(stderr, "kelmoro-host: %s\n", qPrintable(error));
            return 1;
        }
        FirstFrameWatch watch(window.topPage(), QStringLiteral("TopCard"), [&] {
            printLine(QStringLiteral("first loaded frame of \"/\" after %1 ms")
                          .arg(sinceStart.elapsed()));
            QApplication::exit(0);
        });
        QTimer::singleShot(kFirstFrameTimeoutMs, &app, [] {
            std::fprintf(stderr, "kelmoro-host: \"/\" showed no loaded report within %d s\n",
                         kFirstFrameTimeoutMs / 1000);
            QApplication::exit(1);
        });
        exitCode = app.exec();
    } else if (!options.tour && options.scriptFile.isEmpty()) {
        exitCode = app.exec();
    } else {
        // Offscreen, time is stepped by the script's waits so every run is the same.
        if (options.headless)
            testing::ModuleClock::setManual(true);
        ScriptRunner runner(window,
                            ScriptRunner::Options{options.outDir, 16, printLine, printLine});
        const ScriptResult result =
            options.tour ? runner.run(bundledTour()) : runner.runFile(options.scriptFile);
        if (options.tour) {
            printLine(QStringLiteral("channel log (%1):").arg(channelLog.path()));
            for (const std::string& line : channelLog.lines())
                printLine(QString::fromStdString(line));
        }
        if (!result.ok) {
            std::fprintf(stderr, "kelmoro-host: %s\n", qPrintable(result.message));
            exitCode = 1;
        }
    }
    channels.waitForThumbnails();
    // The module goes before the application object: its pages, and the
    // transfers they still have under way, end while Qt can still wind
    // them down.
    bridge.shutdown();
    return exitCode;
}
