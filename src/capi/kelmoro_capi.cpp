// The C interface over the C++ embedding interface: byte buffers in, byte
// buffers out, reply handles as plain ids so a second answer is a refused
// call rather than a dangling pointer.
#include <kelmoro/kelmoro.h>
#include <kelmoro/kelmoro_host.h>

#include "app/page_builders.h"
#include "capi/capi_common.h"
#include "platform/host_drawn.h"
#include "runtime/channel/cbor_codec.h"
#include "runtime/channel/method_codec.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLibraryInfo>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using kelmoro::HostBridge;
using kelmoro::HostReply;
using kelmoro::MethodCodec;
using kelmoro::PushStatus;
using kelmoro::Value;

namespace {

// Process-wide state of the C interface: the application if kelmoro_init made it, the argument
// storage it points into, the host's callbacks and the calls waiting for an answer.
struct CState {
    // Empty when the application existed before kelmoro_init; kelmoro_shutdown then leaves that
    // application alive.
    std::unique_ptr<QApplication> ownApp;
    // QApplication keeps a reference to argc and the argv pointer for its whole life, so these and
    // the drawn arguments are members here and not locals of kelmoro_init.
    int fallbackArgc = 1;
    // Seven letters and the terminator.
    char fallbackName[8] = "kelmoro";
    char* fallbackArgv[2] = {fallbackName, nullptr};
    // The arguments the application gets in host-drawn mode: the host's and the platform's.
    std::vector<char*> drawnArgv;
    int drawnArgc = 0;
    // Held as byte arrays because argv needs writable char pointers that stay valid.
    QByteArray platformFlag = "-platform";
    QByteArray platformName;
    kelmoro_call_callback callCallback = nullptr;
    void* callUser = nullptr;
    kelmoro_close_callback closeCallback = nullptr;
    void* closeUser = nullptr;
    kelmoro_close_result_callback closeResultCallback = nullptr;
    void* closeResultUser = nullptr;
    // Calls handed to the host and not yet answered. takeReply() is the way out for an answer, so
    // each id works once.
    std::unordered_map<kelmoro_reply_id, HostReply> replies;
    // Raised before use, so the first id is 1.
    kelmoro_reply_id lastReply = 0;
    int callbackDepth = 0; // > 0 while one of the host's callbacks runs
    // Not set back once kelmoro_shutdown has set it: checkThread() and kelmoro_init refuse from
    // then on, so the module runs once per process.
    bool shutDown = false;
};

CState& state()
{
    static CState s;
    return s;
}

using kelmoro::capi::checkThread;
using kelmoro::capi::InCallback;
using kelmoro::capi::namedPage;

// Makes a deep copy, so nothing built from it depends on the caller's buffer after the call. Null
// data or a size of 0 gives an empty array.
QByteArray bytes(const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Page parameters: a CBOR map, or nothing for the empty map.
kelmoro_status readParams(const uint8_t* data, size_t size, Value& out)
{
    // The size decides: 0 means the empty map even with a null pointer, while a null pointer with
    // a size is an error.
    if (size == 0) {
        out = Value::object();
        return KELMORO_OK;
    }
    if (!data)
        return KELMORO_INVALID_ARGUMENT;
    auto decoded = HostBridge::decode(bytes(data, size));
    if (!decoded)
        return KELMORO_MALFORMED;
    // Bytes that do not decode are malformed; a well-formed value that is no map, such as a list,
    // is an invalid argument. In both cases out keeps its value.
    if (!decoded->is_object())
        return KELMORO_INVALID_ARGUMENT;
    out = std::move(*decoded);
    return KELMORO_OK;
}

// A page name the module builds: one of its own, or one a host registered.
bool knowsPage(const QString& name)
{
    // kelmoro_start asks this before it starts anything; kelmoro_open_page learns the same from
    // openPage() returning null.
    if (kelmoro::ContainerManager::instance().hasBuilder(name))
        return true;
    const auto builders = kelmoro::app::pageBuilders();
    return std::any_of(builders.begin(), builders.end(),
                       [&](const auto& b) { return b.first == name; });
}

// Writes the whole text with its terminator or nothing at all. The capacity is in bytes of UTF-8
// and includes the terminator, so an id of 6 bytes needs 7.
kelmoro_status copyText(const QString& text, char* out, size_t capacity)
{
    if (!out)
        return KELMORO_INVALID_ARGUMENT;
    const QByteArray utf8 = text.toUtf8();
    if (size_t(utf8.size()) + 1 > capacity)
        return KELMORO_BUFFER_TOO_SMALL;
    std::memcpy(out, utf8.constData(), size_t(utf8.size()));
    out[utf8.size()] = '\0';
    return KELMORO_OK;
}

// Malformed leaves the switch for the shared return, which also catches a value outside the enum.
kelmoro_status statusOf(PushStatus s)
{
    switch (s) {
    case PushStatus::Delivered: return KELMORO_OK;
    case PushStatus::NotListening: return KELMORO_NOT_LISTENING;
    case PushStatus::Malformed: break;
    }
    return KELMORO_MALFORMED;
}

// Takes the pending reply out of the table; false when the id is unknown.
bool takeReply(kelmoro_reply_id id, HostReply& out)
{
    auto it = state().replies.find(id);
    if (it == state().replies.end())
        return false;
    // Moved out and erased before anything is sent, so a second answer, even one made while the
    // first is being sent, finds no entry and gets KELMORO_UNKNOWN_REPLY.
    out = std::move(it->second);
    state().replies.erase(it);
    return true;
}

// Installed as the bridge's default handler by kelmoro_set_call_callback. It files the reply under
// a new id, lends the call to the host and returns; the answer comes through one of the
// kelmoro_reply functions, during the callback or later.
void forwardCall(const kelmoro::HostCall& call, HostReply reply)
{
    CState& s = state();
    // Still needed while the handler is installed: kelmoro_shutdown clears only the callback, and
    // a call made during the teardown is answered here.
    if (!s.callCallback) {
        reply.notImplemented();
        return;
    }
    const kelmoro_reply_id id = ++s.lastReply;
    // Stored before the host is called, because the host may answer this id from inside the
    // callback.
    s.replies.emplace(id, std::move(reply));
    // The strings and the encoded arguments are locals the struct points into. A host that answers
    // later must copy what it needs and keep the id.
    const std::string channel = call.channel.toStdString();
    const std::string method = call.method.toStdString();
    // The module's own arguments always encode: the call was encoded already.
    const QByteArray arguments = kelmoro::CborCodec::encode(call.arguments);
    // Carries the call twice: split into channel, method and encoded arguments, and as the whole
    // message for a host that decodes it itself.
    const kelmoro_call c{channel.c_str(),
                         method.c_str(),
                         reinterpret_cast<const uint8_t*>(arguments.constData()),
                         size_t(arguments.size()),
                         reinterpret_cast<const uint8_t*>(call.message.constData()),
                         size_t(call.message.size())};
    InCallback inCallback;
    s.callCallback(s.callUser, &c, id);
}

void forwardClose(const kelmoro::CloseRequest& request)
{
    CState& s = state();
    // Also reached during kelmoro_shutdown, which clears both callbacks but leaves the handler in
    // the bridge.
    if (!s.closeCallback && !s.closeResultCallback)
        return;
    const std::string name = request.pageName.toStdString();
    const std::string id = request.uniqueId.toStdString();
    QByteArray params;
    try {
        params = kelmoro::CborCodec::encode(request.params);
    } catch (const kelmoro::CodecError&) {
        // A C++ host may open a page with values the codec cannot carry; C hosts never can.
        params = kelmoro::CborCodec::encode(Value::object());
    }
    InCallback inCallback;
    // With both callbacks set only the one that takes a result is called, so a host is not told
    // twice of one close.
    if (!s.closeResultCallback) {
        s.closeCallback(s.closeUser, name.c_str(), id.c_str(),
                        reinterpret_cast<const uint8_t*>(params.constData()),
                        size_t(params.size()));
        return;
    }
    // The host must go by the size of 0: constData() of an empty array is not a null pointer.
    QByteArray result; // empty: null, no result
    if (!request.result.is_null()) {
        try {
            result = kelmoro::CborCodec::encode(request.result);
        } catch (const kelmoro::CodecError&) {
            result.clear(); // results are texts and lists of texts, which always encode
        }
    }
    s.closeResultCallback(
        s.closeResultUser, name.c_str(), id.c_str(),
        reinterpret_cast<const uint8_t*>(params.constData()), size_t(params.size()),
        reinterpret_cast<const uint8_t*>(result.constData()), size_t(result.size()));
}

// Both close setters end here, as one bridge handler serves both callbacks. It is removed only
// when neither is left, so clearing one does not silence the other.
void installCloseHandler()
{
    CState& s = state();
    const bool any = s.closeCallback || s.closeResultCallback;
    HostBridge::instance().setCloseHandler(any ? HostBridge::CloseHandler(forwardClose)
                                               : HostBridge::CloseHandler());
}

// Turns each failure into null: no id, wrong thread, no application, shut down or no such page.
// That suits kelmoro_page_widget and kelmoro_page_window_id, which have no status to return.
QWidget* pageOf(const char* uniqueId)
{
    if (!uniqueId || checkThread() != KELMORO_OK)
        return nullptr;
    return HostBridge::instance().page(QString::fromUtf8(uniqueId));
}

// Whether a window system is there to reach: Qt ends the whole process when
// its platform cannot start, so the plain cases are caught before it tries.
bool windowSystemReachable(int argc, char** argv)
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // Starts past the program name and stops where a flag would have no value. The command line
    // overrides the environment, and the last -platform wins: QT_QPA_PLATFORM=offscreen with
    // "-platform xcb" checks xcb.
    for (int i = 1; argv && i + 1 < argc; ++i) {
        if (argv[i] && argv[i + 1] && qstrcmp(argv[i], "-platform") == 0)
            platform = argv[i + 1];
    }
    // "name:options", or a list of names to try in turn: the first decides.
    platform = platform.split(';').value(0).split(':').value(0).trimmed();
    if (platform.isEmpty())
        platform = "xcb"; // Qt's default on this kind of system
    // Checks only that the variable is set and not empty, not that a server answers at that
    // address.
    if (platform == "xcb")
        return !qgetenv("DISPLAY").isEmpty();
    // Matches by prefix, so variants such as "wayland-egl" are covered too.
    if (platform.startsWith("wayland"))
        return !qgetenv("WAYLAND_DISPLAY").isEmpty() || !qgetenv("WAYLAND_SOCKET").isEmpty();
    // Any other platform needs its plugin on the plugin path.
    QStringList folders = QString::fromLocal8Bit(qgetenv("QT_PLUGIN_PATH"))
                              .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // Qt's own plugin folder is searched after those from the environment.
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath);
    // For "offscreen" this looks for platforms/libqoffscreen.so in each folder.
    const QString file = QStringLiteral("platforms/libq%1.so").arg(QString::fromLatin1(platform));
    return std::any_of(folders.begin(), folders.end(),
                       [&](const QString& f) { return QFileInfo::exists(QDir(f).filePath(file)); });
}

} // namespace

namespace kelmoro::capi {

// Each entry point that needs the UI thread rests on this check. The shutdown test comes first,
// because afterwards the application may be gone and the host would be told that none exists.
kelmoro_status checkThread()
{
    if (state().shutDown)
        return KELMORO_SHUT_DOWN;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return KELMORO_NO_APPLICATION;
    // The UI thread is the one the application object lives in, which need not be the process's
    // first thread.
    if (QThread::currentThread() != app->thread())
        return KELMORO_WRONG_THREAD;
    return KELMORO_OK;
}

// Counts the time spent in host code by scope: declared right before a callback, it lasts to the
// end of the enclosing function. A count and not a flag, because a host callback may call in and
// set off another one.
InCallback::InCallback()
{
    ++state().callbackDepth;
}

InCallback::~InCallback()
{
    // Runs however the scope is left, so the depth cannot stay raised.
    --state().callbackDepth;
}

bool inCallback()
{
    return state().callbackDepth > 0;
}

// Goes through pageOf(), where a failed thread check also ends as null and would read as an
// unknown page. Callers therefore check the thread first. On an unknown page the caller's pointer
// is set to null.
kelmoro_status namedPage(const char* uniqueId, QWidget** page)
{
    if (!uniqueId)
        return KELMORO_INVALID_ARGUMENT;
    *page = pageOf(uniqueId);
    return *page ? KELMORO_OK : KELMORO_UNKNOWN_PAGE;
}

// The bridge is asked for pages by id, so the reverse goes through the open ones. An empty string
// means the widget is no open page.
QString pageIdOf(const QWidget* page)
{
    HostBridge& bridge = HostBridge::instance();
    for (const QString& id : bridge.openPageIds()) {
        if (bridge.page(id) == page)
            return id;
    }
    return QString();
}

} // namespace kelmoro::capi

extern "C" {

// Returns literals, which the host must not free. A number outside the enum passes the switch and
// gets the last text.
const char* kelmoro_status_text(kelmoro_status status)
{
    switch (status) {
    case KELMORO_OK: return "ok";
    case KELMORO_INVALID_ARGUMENT: return "invalid argument";
    case KELMORO_MALFORMED: return "malformed CBOR";
    case KELMORO_UNKNOWN_PAGE: return "unknown page";
    case KELMORO_UNKNOWN_REPLY: return "unknown or already answered reply";
    case KELMORO_NOT_LISTENING: return "nobody listens on the channel";
    case KELMORO_NOT_STARTED: return "module not started";
    case KELMORO_ALREADY_STARTED: return "module already started";
    case KELMORO_NO_APPLICATION: return "no Qt application";
    case KELMORO_WRONG_THREAD: return "not on the UI thread";
    case KELMORO_BUFFER_TOO_SMALL: return "buffer too small";
    case KELMORO_IN_CALLBACK: return "not allowed inside a module callback";
    case KELMORO_SHUT_DOWN: return "module shut down";
    case KELMORO_NO_DISPLAY: return "no window system to show pages on";
    case KELMORO_HOST_DRAWN: return "pages are drawn into the host's surface";
    case KELMORO_UNKNOWN_NODE: return "unknown semantics node";
    case KELMORO_INTERNAL_ERROR: return "internal error";
    }
    return "unknown status";
}

// Works in three ways: it adopts an application that already exists, makes one on the host-drawn
// platform if a frame callback was set before, or makes one for windows after checking that a
// display can be reached.
kelmoro_status kelmoro_init(int* argc, char** argv)
{
    if (state().shutDown)
        return KELMORO_SHUT_DOWN;
    if (QCoreApplication::instance()) {
        // A platform cannot be changed once the application runs, so a host that chose to draw the
        // pages is refused if the application was made for windows.
        if (kelmoro::capi::hostDrawnChosen() && !kelmoro::platform::isHostDrawn())
            return KELMORO_ALREADY_STARTED; // the application was made for windows
        const kelmoro_status st = checkThread();
        // Safe to repeat on a later kelmoro_init, as startHostDrawn() does its wiring once.
        if (st == KELMORO_OK && kelmoro::capi::hostDrawnChosen())
            kelmoro::capi::startHostDrawn();
        return st;
    }
    CState& s = state();
    // Both or neither: if one of the two is null, the fallback pair replaces both, so that count
    // and array agree.
    int* useArgc = argc && argv ? argc : &s.fallbackArgc;
    char** useArgv = argc && argv ? argv : s.fallbackArgv;
    if (kelmoro::capi::hostDrawnChosen()) {
        // The host's own arguments, then the platform that draws into its surface;
        // no display is needed, whatever the environment says.
        s.platformName = kelmoro::platform::hostDrawnPlatformName().toUtf8();
        // Copies the pointers, not the texts, so the host's strings must outlive the application.
        // The host's own array and count are left unchanged in this mode.
        s.drawnArgv.assign(useArgv, useArgv + *useArgc);
        s.drawnArgv.push_back(s.platformFlag.data());
        s.drawnArgv.push_back(s.platformName.data());
        // Counted before the closing null is added: two arguments from the host give a count of 4
        // and an array of 5 entries.
        s.drawnArgc = int(s.drawnArgv.size());
        s.drawnArgv.push_back(nullptr);
        s.ownApp = std::make_unique<QApplication>(s.drawnArgc, s.drawnArgv.data());
        kelmoro::capi::startHostDrawn();
        return KELMORO_OK;
    }
    // Nothing has been created at this point, so the host can mend its environment and call again.
    if (!windowSystemReachable(*useArgc, useArgv))
        return KELMORO_NO_DISPLAY;
    // Qt removes the options it recognises from the count and array it is given, so the host's own
    // are edited here.
    s.ownApp = std::make_unique<QApplication>(*useArgc, useArgv);
    return KELMORO_OK;
}

// Blocks until the loop ends and returns the code given to kelmoro_quit; -1 also stands for a loop
// that was never entered.
int kelmoro_exec(void)
{
    if (checkThread() != KELMORO_OK)
        return -1;
    return QCoreApplication::exec();
}

// Has no status to return, so a call from the wrong thread or without an application does nothing.
void kelmoro_quit(int exit_code)
{
    if (checkThread() == KELMORO_OK)
        QCoreApplication::exit(exit_code);
}

kelmoro_status kelmoro_process_events(void)
{
    KELMORO_ON_UI_THREAD();
    // From inside a callback this would run the module's own queued work,
    // and delete closed pages, in the middle of the code that called out.
    if (state().callbackDepth > 0)
        return KELMORO_IN_CALLBACK;
    QCoreApplication::processEvents();
    // Outside a running loop nothing else would ever delete closed pages.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Comes after the deletions, so an input that went with its page is seen as gone and the
    // keyboard is taken down in the same turn.
    kelmoro::capi::afterTurn();
    return KELMORO_OK;
}

// The order matters: the host's callbacks go first, then the pages, the pending replies and the
// deferred deletions, and the application last, since the steps before it still need it.
kelmoro_status kelmoro_shutdown(void)
{
    KELMORO_ON_UI_THREAD();
    CState& s = state();
    // Inside a callback the module's own code is still on the stack and would return into deleted
    // pages.
    if (s.callbackDepth > 0)
        return KELMORO_IN_CALLBACK;
    HostBridge& bridge = HostBridge::instance();
    // Cleared before the pages close, so the host hears nothing of the closes it caused by
    // shutting down.
    s.callCallback = nullptr;
    s.closeCallback = nullptr;
    s.closeResultCallback = nullptr;
    kelmoro::capi::dropHostCallbacks();
    // Every page goes now, "/" too: none may outlive the application.
    bridge.shutdown();
    s.replies.clear(); // pending calls fail with "no_reply"
    // Widgets queued for deletion must go while the application exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Does nothing when the host made the application.
    s.ownApp.reset();
    s.shutDown = true;
    return KELMORO_OK;
}

kelmoro_status kelmoro_set_android(int is_android)
{
    KELMORO_ON_UI_THREAD();
    HostBridge::instance().setAndroid(is_android != 0);
    return KELMORO_OK;
}

// The bridge judges the values; a refusal comes back as an invalid argument.
kelmoro_status kelmoro_set_window(double width, double height, double device_pixel_ratio)
{
    KELMORO_ON_UI_THREAD();
    return HostBridge::instance().setWindow(QSizeF(width, height), device_pixel_ratio)
               ? KELMORO_OK
               : KELMORO_INVALID_ARGUMENT;
}

kelmoro_status kelmoro_set_window_facts(const kelmoro_window_facts* facts)
{
    KELMORO_ON_UI_THREAD();
    // struct_size is filled in by the host. Below the first version's size required fields would
    // be missing, and the upper limit catches a field that was never set.
    if (!facts || facts->struct_size < KELMORO_WINDOW_FACTS_SIZE_V1
        || facts->struct_size > KELMORO_WINDOW_FACTS_MAX_SIZE)
        return KELMORO_INVALID_ARGUMENT;
    // A host built against an older, smaller struct leaves the later fields
    // at their defaults; a newer, larger one has its extra fields ignored.
    kelmoro_window_facts f{};
    // The struct starts zeroed, and a text scale of 0 would be wrong for a host that does not know
    // the field.
    f.text_scale = 1.0;
    // The smaller size bounds both sides: a host struct of 72 bytes is not read past its end, and
    // one larger than f does not write past f.
    std::memcpy(&f, facts, std::min(facts->struct_size, sizeof f));
    kelmoro::HostWindowFacts hf;
    hf.size = QSizeF(f.width, f.height);
    hf.devicePixelRatio = f.device_pixel_ratio;
    // QMarginsF takes left, top, right, bottom.
    hf.safeArea = QMarginsF(f.inset_left, f.inset_top, f.inset_right, f.inset_bottom);
    hf.keyboardHeight = f.keyboard_height;
    hf.textScale = f.text_scale;
    return HostBridge::instance().setWindowFacts(hf) ? KELMORO_OK : KELMORO_INVALID_ARGUMENT;
}

// The status tells whether the question could be asked, and taken whether the module used the
// gesture. With 0 the host handles back itself. taken is set to 0 before the start check, so it is
// defined on KELMORO_NOT_STARTED too.
kelmoro_status kelmoro_system_back(int* taken)
{
    KELMORO_ON_UI_THREAD();
    if (!taken)
        return KELMORO_INVALID_ARGUMENT;
    *taken = 0;
    if (!HostBridge::instance().isStarted())
        return KELMORO_NOT_STARTED;
    *taken = HostBridge::instance().systemBack() ? 1 : 0;
    return KELMORO_OK;
}

kelmoro_status kelmoro_set_app_active(int active)
{
    KELMORO_ON_UI_THREAD();
    // Comes before the flush, so the held frames are released once the module counts as active
    // again.
    HostBridge::instance().setAppActive(active != 0);
    if (active)
        kelmoro::platform::flushHeldFrames(); // what the pages painted while away
    return KELMORO_OK;
}

// Null removes the handler from the bridge. Calls already handed out keep their ids and can still
// be answered after the callback has changed.
kelmoro_status kelmoro_set_call_callback(kelmoro_call_callback callback, void* user_data)
{
    KELMORO_ON_UI_THREAD();
    CState& s = state();
    s.callCallback = callback;
    s.callUser = user_data;
    HostBridge::instance().setDefaultHandler(callback ? HostBridge::CallHandler(forwardCall)
                                                      : HostBridge::CallHandler());
    return KELMORO_OK;
}

kelmoro_status kelmoro_set_close_callback(kelmoro_close_callback callback, void* user_data)
{
    KELMORO_ON_UI_THREAD();
    CState& s = state();
    s.closeCallback = callback;
    s.closeUser = user_data;
    installCloseHandler();
    return KELMORO_OK;
}

kelmoro_status kelmoro_set_close_result_callback(kelmoro_close_result_callback callback,
                                                 void* user_data)
{
    KELMORO_ON_UI_THREAD();
    CState& s = state();
    s.closeResultCallback = callback;
    s.closeResultUser = user_data;
    installCloseHandler();
    return KELMORO_OK;
}

// Everything that can be refused is checked before the bridge starts. The parameters are read
// first, so bad ones are reported even when the module already runs.
kelmoro_status kelmoro_start(const char* start_page, const uint8_t* params, size_t params_size)
{
    KELMORO_ON_UI_THREAD();
    Value p;
    if (const kelmoro_status st = readParams(params, params_size, p); st != KELMORO_OK)
        return st;
    // A null name becomes an empty one, which skips the name check and goes to the bridge as it
    // is.
    const QString startPage = start_page ? QString::fromUtf8(start_page) : QString();
    if (HostBridge::instance().isStarted())
        return KELMORO_ALREADY_STARTED;
    // A start page the module cannot build starts nothing, so the host can
    // correct the name and start again.
    if (!startPage.isEmpty() && !knowsPage(startPage))
        return KELMORO_UNKNOWN_PAGE;
    if (!HostBridge::instance().start(startPage, p))
        return KELMORO_ALREADY_STARTED;
    // In host-drawn mode kelmoro_show_page refuses, so the start page is sized and shown here.
    // With windows, showing is left to the host.
    if (kelmoro::platform::isHostDrawn()) {
        if (QWidget* page = HostBridge::instance().page(HostBridge::instance().startPageId()))
            kelmoro::capi::showDrawnPage(page);
    }
    return KELMORO_OK;
}

kelmoro_status kelmoro_open_page(const char* page_name, const uint8_t* params, size_t params_size,
                                 char* unique_id, size_t unique_id_capacity)
{
    KELMORO_ON_UI_THREAD();
    if (!page_name || !unique_id)
        return KELMORO_INVALID_ARGUMENT;
    if (!HostBridge::instance().isStarted())
        return KELMORO_NOT_STARTED;
    Value p;
    if (const kelmoro_status st = readParams(params, params_size, p); st != KELMORO_OK)
        return st;
    QString id;
    QWidget* page = HostBridge::instance().openPage(QString::fromUtf8(page_name), p, &id);
    if (!page)
        return KELMORO_UNKNOWN_PAGE;
    // The id is known only once the page is open, so a buffer that is too small is found late and
    // the page is closed again.
    if (const kelmoro_status st = copyText(id, unique_id, unique_id_capacity); st != KELMORO_OK) {
        HostBridge::instance().closePage(id); // the host could never name it
        return st;
    }
    if (kelmoro::platform::isHostDrawn())
        kelmoro::capi::showDrawnPage(page);
    return KELMORO_OK;
}

kelmoro_status kelmoro_start_page_id(char* unique_id, size_t unique_id_capacity)
{
    KELMORO_ON_UI_THREAD();
    return copyText(HostBridge::instance().startPageId(), unique_id, unique_id_capacity);
}

// The pointer is a QWidget's and must be cast back to exactly that type. Null stands for each
// failure pageOf() can meet.
void* kelmoro_page_widget(const char* unique_id)
{
    return pageOf(unique_id);
}

uintptr_t kelmoro_page_window_id(const char* unique_id)
{
    QWidget* w = pageOf(unique_id);
    // winId() creates the native window if the page has none yet, so asking can have that effect.
    // 0 means no such page.
    return w ? uintptr_t(w->winId()) : 0;
}

kelmoro_status kelmoro_show_page(const char* unique_id, int width, int height)
{
    KELMORO_ON_UI_THREAD();
    QWidget* w = pageOf(unique_id);
    if (!w)
        return KELMORO_UNKNOWN_PAGE;
    // Checked before the mode, so a bad size is reported as such even when the pages are
    // host-drawn.
    if (width <= 0 || height <= 0 || width > KELMORO_MAX_WINDOW_SIDE
        || height > KELMORO_MAX_WINDOW_SIDE)
        return KELMORO_INVALID_ARGUMENT;
    if (kelmoro::platform::isHostDrawn())
        return KELMORO_HOST_DRAWN; // shown at the window facts' size since it opened
    w->resize(width, height);
    w->show();
    return KELMORO_OK;
}

// The point is relative to the page, in logical pixels. The page must be visible in a visible
// window, whatever the phase.
kelmoro_status kelmoro_page_touch(const char* unique_id, kelmoro_touch_phase phase, double x,
                                  double y)
{
    KELMORO_ON_UI_THREAD();
    QWidget* page = nullptr;
    if (const kelmoro_status named = namedPage(unique_id, &page); named != KELMORO_OK)
        return named;
    // A C caller can pass any number, and the mapping below would turn an unknown one into a move.
    if (phase != KELMORO_TOUCH_DOWN && phase != KELMORO_TOUCH_MOVE && phase != KELMORO_TOUCH_UP)
        return KELMORO_INVALID_ARGUMENT;
    QWindow* window = page->window()->windowHandle();
    if (!page->isVisible() || !window || !window->isVisible())
        return KELMORO_INVALID_ARGUMENT;
    const QPointF point(x, y);
    // Refuses infinities and NaN, then points outside the page; points on the edge count as
    // inside. The same bounds hold for down, move and up.
    if (!std::isfinite(x) || !std::isfinite(y)
        || !QRectF(QPointF(0, 0), QSizeF(page->size())).contains(point))
        return KELMORO_INVALID_ARGUMENT;
    using kelmoro::platform::Press;
    const Press press = phase == KELMORO_TOUCH_DOWN ? Press::down
                        : phase == KELMORO_TOUCH_UP ? Press::up
                                                    : Press::move;
    // A finger on a view gives its window the keyboard, as on a phone.
    if (press == Press::down)
        kelmoro::platform::activate(window);
    // The window system's path, so the window hit-tests the point itself and
    // covers and pass-through layers behave as they do for a finger.
    const QPointF local = QPointF(page->mapTo(page->window(), QPoint(0, 0))) + point;
    kelmoro::platform::deliverPointer(window, local, press);
    return KELMORO_OK;
}

kelmoro_status kelmoro_page_text(const char* unique_id, const char* committed, const char* preedit)
{
    KELMORO_ON_UI_THREAD();
    QWidget* page = nullptr;
    if (const kelmoro_status named = namedPage(unique_id, &page); named != KELMORO_OK)
        return named;
    // The input a tap gave the focus to, even while the page's window is not
    // the active one (a host that draws the page itself never activates it).
    QWidget* focus = page->window()->focusWidget();
    if (!focus || (focus != page && !page->isAncestorOf(focus))
        || !focus->inputMethodQuery(Qt::ImEnabled).toBool())
        return KELMORO_INVALID_ARGUMENT;
    // Null and empty mean the same here: no composition. Passing null for both texts thus clears
    // one that is under way.
    const QString composing = preedit ? QString::fromUtf8(preedit) : QString();
    QList<QInputMethodEvent::Attribute> attributes;
    // Puts the cursor at the end of the composed text, counted in UTF-16 units, so at 2 for "ab".
    // The length of 1 makes it visible; 0 would hide it.
    attributes << QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, int(composing.size()), 1,
                                               QVariant());
    QInputMethodEvent event(composing, attributes);
    // Without a committed text the event changes only the composition. With both, the input
    // inserts the committed text and shows the new composition after it.
    if (committed)
        event.setCommitString(QString::fromUtf8(committed));
    QCoreApplication::sendEvent(focus, &event);
    return KELMORO_OK;
}

kelmoro_status kelmoro_close_page(const char* unique_id)
{
    KELMORO_ON_UI_THREAD();
    if (!unique_id)
        return KELMORO_INVALID_ARGUMENT;
    return HostBridge::instance().closePage(QString::fromUtf8(unique_id)) ? KELMORO_OK
                                                                          : KELMORO_UNKNOWN_PAGE;
}

kelmoro_status kelmoro_reply_success(kelmoro_reply_id reply, const uint8_t* result,
                                     size_t result_size)
{
    KELMORO_ON_UI_THREAD();
    // Checked before takeReply(), so a bad call leaves the reply pending and the host can try
    // again.
    if (result_size && !result)
        return KELMORO_INVALID_ARGUMENT;
    HostReply r;
    if (!takeReply(reply, r))
        return KELMORO_UNKNOWN_REPLY;
    // The id is spent by now, even when the answer turns out to be malformed.
    return r.sendEncoded(MethodCodec::encodeSuccessRaw(bytes(result, result_size)))
               ? KELMORO_OK
               : KELMORO_MALFORMED;
}

kelmoro_status kelmoro_reply_error(kelmoro_reply_id reply, const char* code, const char* message,
                                   const uint8_t* details, size_t details_size)
{
    KELMORO_ON_UI_THREAD();
    if (!code || (details_size && !details))
        return KELMORO_INVALID_ARGUMENT;
    HostReply r;
    if (!takeReply(reply, r))
        return KELMORO_UNKNOWN_REPLY;
    // Keeps a missing message apart from an empty one, so the receiver can tell null from "".
    const std::optional<QString> text =
        message ? std::optional<QString>(QString::fromUtf8(message)) : std::nullopt;
    return r.sendEncoded(MethodCodec::encodeErrorRaw(QString::fromUtf8(code), text,
                                                     bytes(details, details_size)))
               ? KELMORO_OK
               : KELMORO_MALFORMED;
}

kelmoro_status kelmoro_reply_not_implemented(kelmoro_reply_id reply)
{
    KELMORO_ON_UI_THREAD();
    HostReply r;
    if (!takeReply(reply, r))
        return KELMORO_UNKNOWN_REPLY;
    r.notImplemented();
    return KELMORO_OK;
}

// Takes a complete encoded answer and adds no envelope, unlike the success and error forms. An
// empty answer is the method-channel convention for "not implemented".
kelmoro_status kelmoro_reply_encoded(kelmoro_reply_id reply, const uint8_t* answer,
                                     size_t answer_size)
{
    KELMORO_ON_UI_THREAD();
    if (answer_size && !answer)
        return KELMORO_INVALID_ARGUMENT;
    HostReply r;
    if (!takeReply(reply, r))
        return KELMORO_UNKNOWN_REPLY;
    if (answer_size == 0) {
        r.notImplemented();
        return KELMORO_OK;
    }
    return r.sendEncoded(bytes(answer, answer_size)) ? KELMORO_OK : KELMORO_MALFORMED;
}

// Gives a call up without answering: the reply is taken out and destroyed on return, as the
// pending ones are when kelmoro_shutdown clears the table.
kelmoro_status kelmoro_reply_release(kelmoro_reply_id reply)
{
    KELMORO_ON_UI_THREAD();
    HostReply r;
    return takeReply(reply, r) ? KELMORO_OK : KELMORO_UNKNOWN_REPLY;
}

// Wraps the event in a success envelope for the listeners of a channel. A size of 0 is allowed and
// sends an event without a value.
kelmoro_status kelmoro_push_event(const char* channel, const uint8_t* event, size_t event_size)
{
    KELMORO_ON_UI_THREAD();
    if (!channel || (event_size && !event))
        return KELMORO_INVALID_ARGUMENT;
    return statusOf(HostBridge::instance().pushEncoded(
        QString::fromUtf8(channel), MethodCodec::encodeEventRaw(bytes(event, event_size))));
}

// Sends an error envelope to the channel's listeners, with the same rule for a null message as
// kelmoro_reply_error.
kelmoro_status kelmoro_push_error(const char* channel, const char* code, const char* message,
                                  const uint8_t* details, size_t details_size)
{
    KELMORO_ON_UI_THREAD();
    if (!channel || !code || (details_size && !details))
        return KELMORO_INVALID_ARGUMENT;
    const std::optional<QString> text =
        message ? std::optional<QString>(QString::fromUtf8(message)) : std::nullopt;
    return statusOf(HostBridge::instance().pushEncoded(
        QString::fromUtf8(channel),
        MethodCodec::encodeErrorRaw(QString::fromUtf8(code), text, bytes(details, details_size))));
}

kelmoro_status kelmoro_push_end(const char* channel)
{
    KELMORO_ON_UI_THREAD();
    if (!channel)
        return KELMORO_INVALID_ARGUMENT;
    return statusOf(HostBridge::instance().pushEnd(QString::fromUtf8(channel)));
}

// For a message the host has encoded whole: it goes on as it is, without the envelope
// kelmoro_push_event adds.
kelmoro_status kelmoro_push_encoded(const char* channel, const uint8_t* message,
                                    size_t message_size)
{
    KELMORO_ON_UI_THREAD();
    if (!channel || (message_size && !message))
        return KELMORO_INVALID_ARGUMENT;
    return statusOf(HostBridge::instance().pushEncoded(QString::fromUtf8(channel),
                                                       bytes(message, message_size)));
}

} // extern "C"
