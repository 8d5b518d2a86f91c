#pragma once

#include "channel_log.h"
#include "home_screen.h"
#include "host_channels.h"
#include "script_runner.h"

#include <kelmoro/kelmoro_host.h>

#include <QMarginsF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace kelmoro::host {

class KeyboardPanel;
class PhoneChrome;

// The phone: the host's home screen at the bottom and, over it, the pages the
// module builds and the host's own screens, newest on top. Pages are opened
// and closed through the module's embedding interface only.
class HostWindow : public QWidget, public PageOpener {
    Q_OBJECT
public:
    // `platform` names the platform fact reported to the module, for the home screen;
    // `insets` are the frame's safe area, where the phone draws its status bar and home
    // indicator.
    HostWindow(QSize size, const QMarginsF& insets, double textScale, const QString& apiOrigin,
               const QString& platform, ChannelLog& log, QWidget* parent = nullptr);
    ~HostWindow() override;

    // The home screen, built on first use: a run that goes straight to a
    // module page does not pay for it before that page's first frame.
    HomeScreen* home();
    // Keeps the module's route "/" in the window, hidden until it is opened.
    void adoptRootPage(QWidget* root);

    bool open(const QString& page, const Value& params, QString* error) override;
    bool back(QString* error) override;
    // The top page, or the home screen when nothing is open over it.
    QWidget* topPage() const override;
    bool setKeyboard(double height, QString* error) override;
    bool setTextScale(double scale, QString* error) override;
    // Asks the module only when one of its pages is on top; the host's own screens are its own.
    bool systemBack(bool* taken, QString* error) override;
    bool setAppActive(bool active, QString* error) override;
    bool setFrame(QSize size, const QMarginsF& insets, QString* error) override;

    // Tells the module the window's facts (size, ratio, insets, keyboard,
    // text scale) and writes a line with what it took to `say`.
    void reportFacts();
    void setSay(std::function<void(const QString&)> say) { m_say = std::move(say); }

    // The module asks to close one of the pages the host opened.
    void closeRequested(const CloseRequest& request);
    void showNativeScreen(JumpKind kind, const QString& url);
    // Asks for a picture with a file dialog, for the camera.
    void pickPhoto(std::function<void(const QString& path)> done);

    // The names of what is stacked over home, bottom to top.
    QStringList stackNames() const;

private:
    // One thing stacked over the home screen.
    struct Entry {
        enum Kind { Module, Root, Native } kind;
        QPointer<QWidget> widget;
        QString pageName;
        QString uniqueId;
    };

    void push(Entry entry);
    // Lays every layer out over the frame, the phone's own on top.
    void layoutLayers();
    void remove(size_t index);
    void prune();
    void noteClose(const QString& pageName, const QString& uniqueId, const QString& how,
                   const Value& result = Value());

    ChannelLog& m_log;
    QString m_apiOrigin;
    QString m_platform;
    HomeScreen* m_home = nullptr;
    QPointer<QWidget> m_root;
    QString m_rootId;
    std::vector<Entry> m_stack;
    QMarginsF m_insets;
    double m_textScale = 1.0;
    double m_keyboard = 0.0;
    PhoneChrome* m_chrome = nullptr;
    KeyboardPanel* m_keyboardPanel = nullptr;
    std::function<void(const QString&)> m_say;
};

} // namespace kelmoro::host
