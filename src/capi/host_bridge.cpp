/*
 * Joins the host program to the module: channel calls go out to host handlers, pushes and window
 * facts come in, and pages are opened, tracked and closed. The constructor registers a receiver
 * with BinaryMessenger; receive() decodes each message and passes it to a handler together with a
 * HostReply that carries the answer back. Open containers are listed in Impl::pages, while
 * TopWatch ranks them by a rising stamp from which systemBack() finds its target. start() succeeds
 * at most once, and shutdown() is final for the process.
 */
#include <kelmoro/kelmoro.h>
#include <kelmoro/kelmoro_host.h>

#include "app/my_app.h"
#include "app/threaded_work.h"
#include "runtime/channel/binary_messenger.h"
#include "runtime/channel/method_codec.h"
#include "runtime/display.h"
#include "runtime/frame_clock.h"
#include "runtime/page_container.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace kelmoro {

// HostReply holds this through a shared pointer, so a copy of a reply would answer the same call
// and share its answered state.
struct KELMORO_NO_EXPORT HostReply::Impl {
    ReplyHandle handle;
};

HostReply::HostReply() = default;

bool HostReply::success(const Value& result)
{
    // A default-made reply has no d and so can answer nothing; one that was already answered is
    // refused before any encoding work.
    if (!d || d->handle.isAnswered())
        return false;
    QByteArray answer;
    try {
        answer = MethodCodec::encodeSuccess(result);
    } catch (const CodecError& e) {
        // The caller in the module still gets an answer, a badReply error in place of the result.
        // False tells the host that its own result did not go through, even though the call is now
        // used up.
        d->handle.reply(MethodCodec::encodeError(
            ChannelError{ChannelError::badReply,
                         QStringLiteral("the host's result could not be encoded: ")
                             + QString::fromUtf8(e.what()),
                         Value()}));
        return false;
    }
    return d->handle.reply(answer) == ReplyHandle::Outcome::Taken;
}

bool HostReply::error(const QString& code, const std::optional<QString>& message,
                      const Value& details)
{
    if (!d || d->handle.isAnswered())
        return false;
    QByteArray answer;
    try {
        answer = MethodCodec::encodeError(ChannelError{code, message, details});
    } catch (const CodecError& e) {
        // The replacement carries an empty Value as details, since the host's own code, message or
        // details are what failed to encode.
        d->handle.reply(MethodCodec::encodeError(ChannelError{
            ChannelError::badReply,
            QStringLiteral("the host's error could not be encoded: ") + QString::fromUtf8(e.what()),
            Value()}));
        return false;
    }
    return d->handle.reply(answer) == ReplyHandle::Outcome::Taken;
}

bool HostReply::notImplemented()
{
    return d && d->handle.noHandler() == ReplyHandle::Outcome::Taken;
}

bool HostReply::sendEncoded(const QByteArray& answer)
{
    // The bytes go out as they are: unlike success() and error(), nothing here checks or replaces
    // them.
    return d && d->handle.reply(answer) == ReplyHandle::Outcome::Taken;
}

bool HostReply::isAnswered() const
{
    return d && d->handle.isAnswered();
}

bool HostReply::isValid() const
{
    return d && d->handle.isValid();
}

namespace {
// Follows which page container the host showed last: a container that is
// shown comes to the top, one the host hides goes below every other.
class TopWatch : public QObject {
public:
    quint64 stampOf(const QObject* container) const
    {
        // Zero stands both for a container never watched and for one that is hidden; callers treat
        // the two alike.
        auto it = m_stamps.find(container);
        return it == m_stamps.end() ? 0 : it->second;
    }
    // Follows `container` from now on; `onTop` puts it above every other at once.
    void watch(QWidget* container, bool onTop)
    {
        // The filter and the connection are added once per container, however often it is watched.
        // The stamp is erased on destruction because a later widget could be given the same
        // address and would inherit the old rank.
        if (m_stamps.count(container) == 0) {
            m_stamps[container] = 0;
            container->installEventFilter(this);
            connect(container, &QObject::destroyed, this,
                    [this](QObject* gone) { m_stamps.erase(gone); });
        }
        if (onTop)
            raise(container);
    }
    // Stamps only rise, so the latest one ranks highest. With A at 1 and B at 2, showing A gives
    // it 3 and puts it over B; hiding A sets it to 0 and leaves B on top.
    void raise(const QObject* container) { m_stamps[container] = ++m_counter; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            raise(watched);
        else if (event->type() == QEvent::Hide)
            m_stamps[watched] = 0;
        // False lets the event go on to the container; the filter only watches.
        return false;
    }

private:
    std::map<const QObject*, quint64> m_stamps;
    quint64 m_counter = 0;
};
} // namespace

struct KELMORO_NO_EXPORT HostBridge::Impl : ContainerHost {
    bool shutDown = false;
    std::map<QString, CallHandler> channelHandlers;
    CallHandler defaultHandler;
    CloseHandler closeHandler;
    // Kept in opening order. A QPointer turns null when its container is deleted elsewhere, and
    // prune() then drops the entry.
    std::vector<std::pair<QString, QPointer<QWidget>>> pages;
    TopWatch topWatch;

    void closePageRequested(const QString& pageName, const QString& uniqueId,
                            const Value& params) override
    {
        closePageRequestedWithResult(pageName, uniqueId, params, Value());
    }

    void closePageRequestedWithResult(const QString& pageName, const QString& uniqueId,
                                      const Value& params, const Value& result) override
    {
        if (CloseHandler handler = closeHandler) // a copy: the handler may replace itself
            handler(CloseRequest{pageName, uniqueId, params, result});
    }

    void receive(const QString& channel, const QByteArray& message, ReplyHandle handle)
    {
        // The reply is set up before decoding, so that a message that is no method call can still
        // be answered.
        HostReply reply;
        reply.d = std::make_shared<HostReply::Impl>();
        reply.d->handle = std::move(handle);

        HostCall call;
        try {
            MethodCall decoded = MethodCodec::decodeMethodCall(message);
            call.method = std::move(decoded.method);
            call.arguments = std::move(decoded.arguments);
        } catch (const CodecError&) {
            reply.notImplemented(); // only calls travel this way; anything else has no handler
            return;
        }
        call.channel = channel;
        call.message = message;

        // A copy, so a handler may replace or remove its own registration while it runs. A
        // channel's own handler takes precedence, and the default one is asked only when the
        // channel has none.
        CallHandler handler;
        if (auto it = channelHandlers.find(channel); it != channelHandlers.end())
            handler = it->second;
        else
            handler = defaultHandler;
        if (!handler) {
            reply.notImplemented();
            return;
        }
        handler(call, std::move(reply));
    }

    // The manager is given a plain pointer to this object, which stays valid because the bridge
    // from instance() is never deleted.
    void installAsContainerHost() { ContainerManager::instance().setHost(this); }

    void track(QWidget* container, const QString& uniqueId)
    {
        prune();
        pages.emplace_back(uniqueId, container);
        topWatch.watch(container, true);
    }

    // The container the host shows on top: of the pages still open, the one
    // opened or shown last; "/" when it was shown after them, or when none is.
    PageContainer* topContainer()
    {
        prune();
        QWidget* top = nullptr;
        quint64 stamp = 0;
        for (const auto& [id, widget] : pages) {
            // Hidden pages, at 0, are passed over. With stamps 4, 0 and 6 the third page is
            // chosen; a root container at 7 would then win below, one at 5 would not.
            if (topWatch.stampOf(widget) >= stamp && topWatch.stampOf(widget) > 0) {
                top = widget;
                stamp = topWatch.stampOf(widget);
            }
        }
        PageContainer* root = app::MyApp::rootContainer();
        if (root && topWatch.stampOf(root) > stamp)
            return root;
        // With no page shown, top is still null and the cast gives null, so the answer falls back
        // to the root container, which may be null itself before the start.
        if (auto* c = qobject_cast<PageContainer*>(top))
            return c;
        return root;
    }

    void prune()
    {
        std::erase_if(pages, [](const auto& p) { return p.second.isNull(); });
    }
};

HostBridge& HostBridge::instance()
{
    static HostBridge* bridge = new HostBridge; // lives as long as the process
    return *bridge;
}

HostBridge::HostBridge() : d(std::make_unique<Impl>())
{
    BinaryMessenger::instance().setHostReceiver(
        [this](const QString& channel, const QByteArray& message, ReplyHandle reply) {
        d->receive(channel, message, std::move(reply));
    });
}

HostBridge::~HostBridge() = default;

void HostBridge::setAndroid(bool android)
{
    HostDisplay::setAndroid(android);
}

bool HostBridge::isValidWindow(QSizeF logicalSize, double devicePixelRatio)
{
    // Beyond these a typo or a unit mix-up (device pixels for logical ones)
    // would have every page lay out, and paint, a giant surface.
    auto within = [](double v, double max) { return std::isfinite(v) && v > 0 && v <= max; };
    // NaN and infinity fail isfinite, and zero or negative values fail the second test; the upper
    // limits themselves are allowed.
    return within(logicalSize.width(), KELMORO_MAX_WINDOW_SIDE)
           && within(logicalSize.height(), KELMORO_MAX_WINDOW_SIDE)
           && within(devicePixelRatio, KELMORO_MAX_PIXEL_RATIO);
}

bool HostBridge::setWindow(QSizeF logicalSize, double devicePixelRatio)
{
    if (!isValidWindow(logicalSize, devicePixelRatio))
        return false;
    HostDisplay::setWindow(logicalSize, devicePixelRatio);
    return true;
}

bool HostBridge::isValidWindowFacts(const HostWindowFacts& f)
{
    if (!isValidWindow(f.size, f.devicePixelRatio))
        return false;
    // Each inset may be zero but not negative. In a window 400 wide, left and right insets of 200
    // each are refused, as their sum leaves no width, while 200 and 199 pass.
    const QMarginsF& m = f.safeArea;
    for (double inset : {m.top(), m.left(), m.bottom(), m.right()}) {
        if (!std::isfinite(inset) || inset < 0)
            return false;
    }
    // The insets must leave the pages somewhere to draw.
    if (m.left() + m.right() >= f.size.width() || m.top() + m.bottom() >= f.size.height())
        return false;
    // The keyboard may cover the full height but no more; it is not weighed against the safe area.
    if (!std::isfinite(f.keyboardHeight) || f.keyboardHeight < 0
        || f.keyboardHeight > f.size.height())
        return false;
    return std::isfinite(f.textScale) && f.textScale >= KELMORO_MIN_TEXT_SCALE
           && f.textScale <= KELMORO_MAX_TEXT_SCALE;
}

bool HostBridge::setWindowFacts(const HostWindowFacts& f)
{
    // Facts are taken as a whole or not at all: one bad value leaves the earlier ones in force.
    if (!isValidWindowFacts(f))
        return false;
    // The facts are copied field by field, so a new field has to be added here, in windowFacts()
    // and in the check above.
    HostDisplay::setFacts(WindowFacts{.size = f.size,
                                      .devicePixelRatio = f.devicePixelRatio,
                                      .safeArea = f.safeArea,
                                      .keyboardHeight = f.keyboardHeight,
                                      .textScale = f.textScale});
    return true;
}

HostWindowFacts HostBridge::windowFacts() const
{
    const WindowFacts f = HostDisplay::facts();
    return HostWindowFacts{f.size, f.devicePixelRatio, f.safeArea, f.keyboardHeight, f.textScale};
}

bool HostBridge::systemBack()
{
    if (!isStarted())
        return false;
    PageContainer* top = d->topContainer();
    // The module's own route alone is the app's first screen: back leaves it.
    if (!top || (top == app::MyApp::rootContainer() && top->depth() <= 1))
        return false;
    // Only the root container is turned away at depth 1; a page the host opened gets the back
    // request even when its first page stands alone.
    return top->systemBack();
}

void HostBridge::setAppActive(bool active)
{
    FrameClock::instance().setPaused(!active);
}

bool HostBridge::isAppActive() const
{
    return !FrameClock::instance().isPaused();
}

void HostBridge::setChannelHandler(const QString& channel, CallHandler handler)
{
    // An empty handler removes the entry instead of storing it. A stored empty one would be found
    // first in receive() and keep the channel's calls from reaching the default handler.
    if (handler)
        d->channelHandlers[channel] = std::move(handler);
    else
        d->channelHandlers.erase(channel);
}

void HostBridge::setDefaultHandler(CallHandler handler)
{
    d->defaultHandler = std::move(handler);
}

void HostBridge::clearHandlers()
{
    d->channelHandlers.clear();
    d->defaultHandler = nullptr;
}

void HostBridge::setCloseHandler(CloseHandler handler)
{
    d->closeHandler = std::move(handler);
    // Done here as well as in start(), so close requests reach the handler whichever of the two is
    // called first.
    d->installAsContainerHost();
}

bool HostBridge::start(const QString& startPage, const Value& startParams)
{
    // MyApp stays marked as running after its shutdown and shutDown is never reset here, so
    // neither a second start nor a restart gets past this line.
    if (d->shutDown || app::MyApp::isRunning())
        return false;
    // Must come before run(), which already opens the start page through ContainerManager.
    d->installAsContainerHost();
    app::endThreadedWorkWithTheApplication();
    app::MyApp::run(startPage, startParams);
    // "/" stays below every page the host opens, until the host shows it.
    if (PageContainer* root = app::MyApp::rootContainer())
        d->topWatch.watch(root, false);
    // MyApp opens the start page itself, not through openPage(), so it is added to the list here.
    // Tracking it also stamps it above the root container, which has just been watched with stamp
    // 0.
    if (PageContainer* c = app::MyApp::startContainer(); c && c->first())
        d->track(c, c->first()->uniqueId());
    return true;
}

bool HostBridge::isStarted() const
{
    return !d->shutDown && app::MyApp::isRunning();
}

void HostBridge::shutdown()
{
    if (d->shutDown)
        return;
    // Set before anything is deleted, so that start(), openPage() and systemBack() refuse calls
    // made while the pages are being torn down.
    d->shutDown = true;
    d->closeHandler = nullptr;
    clearHandlers();
    d->prune();
    // Direct deletes: the caller is the host's loop, not a page's own code,
    // and the application may go right after this returns.
    std::vector<QPointer<QWidget>> pages;
    // Deleting one page may take another with it or change d->pages, so the loop below runs over
    // its own list. A QPointer that has turned null by then makes its delete do nothing.
    for (const auto& p : d->pages)
        pages.push_back(p.second);
    d->pages.clear();
    for (const QPointer<QWidget>& page : pages)
        delete page.data();
    // The start container was tracked and is gone by now; MyApp holds it through a QPointer, so
    // its own delete finds null. What is left for it is the root container.
    app::MyApp::shutdown();
    // Comes after the pages because endThreadedWork() counts on the views that wait for decodes
    // being gone.
    app::endThreadedWork();
}

bool HostBridge::isShutDown() const
{
    return d->shutDown;
}

QString HostBridge::startPageId() const
{
    PageContainer* c = app::MyApp::startContainer();
    return c && c->first() ? c->first()->uniqueId() : QString();
}

QWidget* HostBridge::rootPage() const
{
    return app::MyApp::rootContainer();
}

QWidget* HostBridge::openPage(const QString& pageName, const Value& params, QString* uniqueId)
{
    if (d->shutDown)
        return nullptr;
    PageContainer* c = ContainerManager::instance().open(pageName, params);
    // A container without a first page counts as a failure and is deleted here; deleting a null c
    // does nothing.
    if (!c || !c->first()) {
        delete c;
        return nullptr;
    }
    const QString id = c->first()->uniqueId();
    d->track(c, id);
    if (uniqueId)
        *uniqueId = id;
    return c;
}

QWidget* HostBridge::page(const QString& uniqueId) const
{
    // No prune is needed: an entry whose widget is gone yields null, the same answer as for an
    // unknown id.
    for (const auto& [id, widget] : d->pages)
        if (id == uniqueId)
            return widget.data();
    return nullptr;
}

QStringList HostBridge::openPageIds() const
{
    d->prune();
    QStringList ids;
    for (const auto& p : d->pages)
        ids << p.first;
    return ids;
}

bool HostBridge::closePage(const QString& uniqueId)
{
    // Pruning first means that an entry found below still has a living widget, which the later
    // calls on it rely on.
    d->prune();
    auto it = std::find_if(d->pages.begin(), d->pages.end(),
                           [&](const auto& p) { return p.first == uniqueId; });
    if (it == d->pages.end())
        return false;
    QPointer<QWidget> widget = it->second;
    // The id is forgotten at once, while the widget itself lives on until the event loop carries
    // out deleteLater(). A second closePage() with the same id therefore returns false.
    d->pages.erase(it);
    // What the page showed last (a toast) stays its time over what the window shows next.
    if (auto* container = qobject_cast<PageContainer*>(widget.data()))
        container->handOverLastingEntries();
    // The request may come from inside the page's own code; let that finish first.
    widget->hide();
    widget->deleteLater();
    return true;
}

static PushStatus statusOf(BinaryMessenger::Delivery delivery)
{
    // There is no default branch, so a compiler can warn when Delivery gains a value; Malformed
    // leaves the switch for the return below.
    switch (delivery) {
    case BinaryMessenger::Delivery::Delivered: return PushStatus::Delivered;
    case BinaryMessenger::Delivery::NotListening: return PushStatus::NotListening;
    case BinaryMessenger::Delivery::Malformed: break;
    }
    return PushStatus::Malformed;
}

PushStatus HostBridge::pushEncoded(const QString& channel, const QByteArray& message)
{
    return statusOf(BinaryMessenger::instance().deliver(channel, message));
}

PushStatus HostBridge::pushEvent(const QString& channel, const Value& event)
{
    QByteArray message;
    try {
        message = MethodCodec::encodeEvent(event);
    } catch (const CodecError& e) {
        // Listeners get a badMessage error in place of the event, so they learn that something was
        // lost.
        message = MethodCodec::encodeError(ChannelError{
            ChannelError::badMessage,
            QStringLiteral("the host's event could not be encoded: ") + QString::fromUtf8(e.what()),
            Value()});
        const PushStatus s = pushEncoded(channel, message);
        // Delivered would here speak of the replacement error, not of the event, so it becomes
        // Malformed. NotListening is passed through, since then nobody received either.
        return s == PushStatus::Delivered ? PushStatus::Malformed : s;
    }
    return pushEncoded(channel, message);
}

PushStatus HostBridge::pushError(const QString& channel, const QString& code,
                                 const std::optional<QString>& message, const Value& details)
{
    QByteArray bytes;
    try {
        bytes = MethodCodec::encodeError(ChannelError{code, message, details});
    } catch (const CodecError& e) {
        // Same fallback as in pushEvent(): the replacement has empty details, and its delivery is
        // reported as Malformed because the host's own error did not arrive.
        bytes = MethodCodec::encodeError(ChannelError{
            ChannelError::badMessage,
            QStringLiteral("the host's error could not be encoded: ") + QString::fromUtf8(e.what()),
            Value()});
        const PushStatus s = pushEncoded(channel, bytes);
        return s == PushStatus::Delivered ? PushStatus::Malformed : s;
    }
    return pushEncoded(channel, bytes);
}

PushStatus HostBridge::pushEnd(const QString& channel)
{
    return pushEncoded(channel, MethodCodec::encodeEnd());
}

QByteArray HostBridge::encode(const Value& value)
{
    // A CodecError is not caught here, unlike in decode(), so the caller has to handle it.
    return CborCodec::encode(value);
}

std::optional<Value> HostBridge::decode(const QByteArray& bytes, QString* error)
{
    try {
        return CborCodec::decode(bytes);
    } catch (const CodecError& e) {
        // The text is written only on failure and only if the caller passed a place for it; on
        // success *error keeps its old content, so the returned optional is what to test.
        if (error)
            *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

} // namespace kelmoro
