// The substitute host: for now it shows the module runtime at work, a page
// whose button raises a toast, in a window or rendered offscreen to PNG files.
#include "common/toast/toast.h"
#include "runtime/frame_clock.h"
#include "runtime/page_container.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

using namespace kelmoro;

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
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"headless", "Render offscreen and write screenshots."});
    parser.addOption({"tour", "Run the bundled tour."});
    parser.addOption({"out", "Folder for screenshots.", "dir", "out"});
    parser.process(app);

    ContainerManager::instance().registerPageBuilders(
        {{"runtime_demo", [](const QString&, const Value&, const QString&) { return demoPage(); }}});
    PageContainer* container = ContainerManager::instance().open("runtime_demo", Value::object());
    container->resize(375, 667);
    container->setWindowTitle(QStringLiteral("Kelmoro host"));
    container->show();

    if (!parser.isSet("headless"))
        return app.exec();

    FrameClock::instance().setManual(true);
    QDir().mkpath(parser.value("out"));
    auto* button = container->findChild<QPushButton*>("toast_button");
    button->click();
    const QList<QPair<int, QString>> shots = {{175, "runtime-toast-rising.png"}, {1000, "runtime-toast-shown.png"}};
    qint64 at = 0;
    for (const auto& [ms, name] : shots) {
        FrameClock::instance().advance(ms - at);
        at = ms;
        const QString path = QDir(parser.value("out")).filePath(name);
        container->grab().save(path);
        std::printf("%s\n", qPrintable(path));
    }
    delete container;
    return 0;
}
