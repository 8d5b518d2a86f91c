// The substitute host: a phone-sized window that opens pages, serves the demo
// API on 127.0.0.1 and runs scripts headless. Until the module's pages are
// wired in, the one page it opens is the runtime demo: a button that raises
// a toast.
#include "common/toast/toast.h"
#include "demo_api.h"
#include "host_options.h"
#include "photo_library.h"
#include "runtime/display.h"
#include "runtime/frame_clock.h"
#include "runtime/page_container.h"
#include "script_runner.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <cstdio>
#include <vector>

using namespace kelmoro;
using namespace kelmoro::host;

namespace {
QWidget* demoPage()
{
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    page->setPalette(pal);
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(QStringLiteral("Kelmoro 运行时演示"));
    title->setAlignment(Qt::AlignCenter);
    auto* button = new QPushButton(QStringLiteral("显示提示"));
    button->setObjectName(QStringLiteral("toast_button"));
    QObject::connect(button, &QPushButton::clicked, button, [button] {
        Toast::show(button, QStringLiteral("这是一条提示：3.5 秒后自动消失"));
    });
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(button);
    layout->addStretch();
    return page;
}

// The phone frame: host pages (page containers) stacked in one window, the
// newest on top. Opens pages through the shared page container for now.
class HostWindow : public QWidget, public PageOpener, public ContainerHost {
public:
    explicit HostWindow(QSize size)
    {
        setObjectName(QStringLiteral("host_window"));
        setWindowTitle(QStringLiteral("Kelmoro host"));
        setFixedSize(size);
    }

    bool open(const QString& page, const Value& params, QString* error) override
    {
        if (!ContainerManager::instance().hasBuilder(page)) {
            *error = QStringLiteral("no page named \"%1\" in this build (available: %2)")
                         .arg(page, ContainerManager::instance().pageNames().join(QStringLiteral(", ")));
            return false;
        }
        PageContainer* container = ContainerManager::instance().open(page, params);
        if (!container) {
            *error = QStringLiteral("the page \"%1\" could not be built").arg(page);
            return false;
        }
        container->setParent(this);
        container->setGeometry(rect());
        container->show();
        container->raise();
        m_containers.push_back(container);
        return true;
    }

    bool back(QString* error) override
    {
        prune();
        if (m_containers.empty()) {
            *error = QStringLiteral("no page is open");
            return false;
        }
        PageContainer* top = m_containers.back();
        if (top->depth() > 1)
            top->pop(Value());
        else
            close(top);
        return true;
    }

    QWidget* topPage() const override
    {
        for (auto it = m_containers.rbegin(); it != m_containers.rend(); ++it) {
            if (*it && (*it)->top())
                return (*it)->top();
        }
        return nullptr;
    }

    void closePageRequested(const QString&, const QString& uniqueId, const Value&) override
    {
        prune();
        for (PageContainer* c : m_containers) {
            if (c->first() && c->first()->uniqueId() == uniqueId) {
                close(c);
                return;
            }
        }
    }

private:
    void close(PageContainer* container)
    {
        container->hide();
        container->deleteLater();
        m_containers.erase(std::remove(m_containers.begin(), m_containers.end(), container), m_containers.end());
    }
    void prune()
    {
        m_containers.erase(std::remove(m_containers.begin(), m_containers.end(), nullptr), m_containers.end());
    }

    std::vector<QPointer<PageContainer>> m_containers;
};

Value bundledTour()
{
    QFile file(QStringLiteral(":/host/tour/tour.json"));
    file.open(QIODevice::ReadOnly);
    const QByteArray text = file.readAll();
    return Value::parse(text.begin(), text.end(), nullptr, false);
}
} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const HostOptionsParse parsed = parseHostOptions(arguments);
    if (parsed.helpRequested) {
        std::printf("%s", qPrintable(parsed.helpText));
        return 0;
    }
    if (!parsed.ok()) {
        std::fprintf(stderr, "kelmoro-host: %s\nRun kelmoro-host --help for the options.\n", qPrintable(parsed.error));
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
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelmoro-host"));
    const QString dataDir =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("kelmoro-host"));

    DemoApi api(DemoApiConfig{options.apiPort.value_or(debugBasePort()), dataDir, options.apiFixturesDir, options.apiLog});
    QString error;
    if (!api.start(&error)) {
        std::fprintf(stderr, "kelmoro-host: %s\n", qPrintable(error));
        return 1;
    }

    // The photo plugin's library: the user's folder, or samples made on first run.
    if (options.photosDir.isEmpty()
        && !PhotoLibrary::ensureSampleLibrary(PhotoLibrary::defaultSampleDir(dataDir), &error))
        std::fprintf(stderr, "kelmoro-host: the sample photo library is incomplete: %s\n", qPrintable(error));

    ContainerManager::instance().registerPageBuilders(
        {{"runtime_demo", [](const QString&, const Value&, const QString&) { return demoPage(); }}});
    HostWindow window(options.size);
    ContainerManager::instance().setHost(&window);
    window.show();
    window.activateWindow();
    HostDisplay::setWindow(QSizeF(options.size), window.devicePixelRatioF());
    HostDisplay::setAndroid(options.platform == HostPlatform::Android);

    if (!options.tour && options.scriptFile.isEmpty()) {
        if (!window.open(QStringLiteral("runtime_demo"), Value::object(), &error)) {
            std::fprintf(stderr, "kelmoro-host: %s\n", qPrintable(error));
            return 1;
        }
        return app.exec();
    }

    // Offscreen, time is stepped by the script's waits so every run is the same.
    if (options.headless)
        FrameClock::instance().setManual(true);
    ScriptRunner runner(window, ScriptRunner::Options{options.outDir, 16, [](const QString& file) {
                                                          std::printf("%s\n", qPrintable(file));
                                                          std::fflush(stdout);
                                                      }});
    const ScriptResult result = options.tour ? runner.run(bundledTour()) : runner.runFile(options.scriptFile);
    if (!result.ok) {
        std::fprintf(stderr, "kelmoro-host: %s\n", qPrintable(result.message));
        return 1;
    }
    return 0;
}
