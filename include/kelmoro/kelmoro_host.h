#pragma once
// Embedding interface of the Kelmoro screen module for a native C++ host.
//
// Threading: the module lives on the thread that runs the Qt application
// (the UI thread). Call everything declared here on that thread only. Every
// callback (channel calls, close requests) is made on that thread too. An
// answer may be given later, from any later turn of the same event loop.
//
// Order of a typical start: create the QApplication, report the platform
// facts (setAndroid, setWindow), install the channel and close handlers,
// start(), then open pages by name and embed the widgets openPage returns.
// The wire format of every message is in docs/host-bridge.md.

#include <kelmoro/kelmoro_export.h>
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QMarginsF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace kelmoro {

// The module's dynamic value: keeps map order, tells integers from floats.
using Value = nlohmann::ordered_json;

// The host's handle on one pending call of the module. Copies share it; the
// first answer counts, later ones return false and change nothing. When the
// last copy goes away unanswered, the module's call fails with "no_reply".
class KELMORO_EXPORT HostReply {
public:
    HostReply();

    // Answers with a result. A result the codec cannot carry (a text that is
    // not UTF-8, an integer beyond 64-bit signed, bytes) answers the call
    // with the error "bad_reply" instead and returns false.
    bool success(const Value& result = Value());
    bool error(const QString& code, const std::optional<QString>& message = std::nullopt,
               const Value& details = Value());
    // Nothing on the host side handles this method: the call fails with "no_handler".
    bool notImplemented();
    // A whole answer envelope, encoded by the host itself; the module checks
    // it and fails the call with "bad_message" when it cannot read it (and
    // this returns false). An empty array counts as notImplemented().
    bool sendEncoded(const QByteArray& answer);

    bool isAnswered() const;
    bool isValid() const;

private:
    friend class HostBridge;
    struct Impl;
    std::shared_ptr<Impl> d;
};

// One outgoing call of the module.
struct HostCall {
    QString channel;
    QString method;
    Value arguments;
    QByteArray message; // the call envelope as it travelled
};

// The module asks the host to close one of the pages the host opened.
struct CloseRequest {
    QString pageName;
    QString uniqueId;
    Value params; // the parameters the page was opened with
    // What the page closed itself with: "" (cancelled, or the report), the
    // album's picked photos as a list of texts in the order picked, or a
    // camera photo's path. Null when it closed without one (the feedback and
    // reputation pages ask the host to close them).
    Value result;
};

// What became of a message the host pushed on an event channel.
enum class PushStatus {
    Delivered,    // queued for the listener
    NotListening, // nobody in the module listens on that channel
    Malformed,    // the listener got an error event instead ("bad_message")
};

// Everything the host knows about its window, in one consistent update (a
// rotation, the keyboard coming up or going, a new text size). Lengths are
// logical pixels; the bounds are those of kelmoro_window_facts in
// <kelmoro/kelmoro.h>.
struct HostWindowFacts {
    QSizeF size;
    double devicePixelRatio = 1.0;
    QMarginsF safeArea;          // status bar, notch, home indicator: 0 or more, leaving an area
    double keyboardHeight = 0.0; // over the bottom edge, 0 while hidden; at most the height
    double textScale = 1.0;      // the system text size
};

// The module as its native host sees it. One per process.
class KELMORO_EXPORT HostBridge {
public:
    static HostBridge& instance();

    // --- platform facts (report before start) ---
    void setAndroid(bool android);
    // False, changing nothing, for sizes or ratios that are not finite, not
    // positive or past the bounds of <kelmoro/kelmoro.h>
    // (KELMORO_MAX_WINDOW_SIDE, KELMORO_MAX_PIXEL_RATIO).
    // Keeps the safe area, keyboard and text scale last set.
    bool setWindow(QSizeF logicalSize, double devicePixelRatio);
    static bool isValidWindow(QSizeF logicalSize, double devicePixelRatio);
    // All window facts at once; false, changing nothing, when a value is not
    // finite or out of its bounds (see HostWindowFacts).
    bool setWindowFacts(const HostWindowFacts& facts);
    static bool isValidWindowFacts(const HostWindowFacts& facts);
    HostWindowFacts windowFacts() const;

    // --- the app's life ---
    // The system's back control: the module page on top (the one opened or
    // shown last of those still open) handles it as its own back control
    // would. False when the host should act itself: on the module's route
    // "/", on a page without a back control, before start.
    bool systemBack();
    // In the background (false) the module's clock stands still: no frames,
    // no kinetic scrolling, no timers; back in the foreground it carries on
    // from where it stood. Page tracking is not touched.
    void setAppActive(bool active);
    bool isAppActive() const;

    // --- the module's outgoing calls ---
    using CallHandler = std::function<void(const HostCall& call, HostReply reply)>;
    // The handler of one channel; an empty handler removes it.
    void setChannelHandler(const QString& channel, CallHandler handler);
    // The handler of every channel without one of its own; empty removes it.
    // A call that finds no handler fails in the module with "no_handler".
    void setDefaultHandler(CallHandler handler);
    void clearHandlers();

    // --- close requests ---
    using CloseHandler = std::function<void(const CloseRequest& request)>;
    // The module never closes a host page by itself; the host decides and
    // then calls closePage. An empty handler drops the requests.
    void setCloseHandler(CloseHandler handler);

    // --- start and pages ---
    // Runs the module's entry once: registers its pages, shows `startPage`
    // (when given) and builds the module's own route "/". False when the
    // module was already running or has been shut down.
    bool start(const QString& startPage = QString(), const Value& startParams = Value::object());
    bool isStarted() const;
    // Ends the module before the application goes: deletes every page (the
    // start page and "/" included), drops the handlers, ends the module's
    // threads (its network managers' threads, picture decodes, scan
    // readings), and from then on refuses start() and openPage(). Call it
    // from the event loop, not from inside a handler or a page's own code,
    // and before the application object is destroyed.
    void shutdown();
    bool isShutDown() const;
    // The unique id of the start page, empty when none was shown.
    QString startPageId() const;
    // The page of the module's own route "/", or null.
    QWidget* rootPage() const;

    // Opens a page by name. Returns the widget to embed (the host owns its
    // placement; the module keeps ownership until closePage), or null when no
    // page of that name is registered or the module has been shut down. `uniqueId` receives the
    // page's id.
    QWidget* openPage(const QString& pageName, const Value& params, QString* uniqueId = nullptr);
    QWidget* page(const QString& uniqueId) const;
    QStringList openPageIds() const;
    // Closes a page the host opened (or the start page); its widget is
    // deleted once control returns to the event loop. False for an unknown id.
    bool closePage(const QString& uniqueId);

    // --- event channels ---
    PushStatus pushEvent(const QString& channel, const Value& event);
    PushStatus pushError(const QString& channel, const QString& code,
                         const std::optional<QString>& message = std::nullopt,
                         const Value& details = Value());
    // Ends the stream; the listener gets its end and the channel stops listening.
    PushStatus pushEnd(const QString& channel);
    // A whole event envelope, encoded by the host itself.
    PushStatus pushEncoded(const QString& channel, const QByteArray& message);

    // --- the value codec, for hosts that work with bytes ---
    // Throws std::runtime_error for a value the codec cannot carry.
    static QByteArray encode(const Value& value);
    // Nothing, and the reason in `error`, for bytes that are not one value.
    static std::optional<Value> decode(const QByteArray& bytes, QString* error = nullptr);

    HostBridge(const HostBridge&) = delete;
    HostBridge& operator=(const HostBridge&) = delete;

private:
    HostBridge();
    ~HostBridge();
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace kelmoro
