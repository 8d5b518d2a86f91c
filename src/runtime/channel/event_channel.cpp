/*
 * Carries a host's event stream to the handlers of one subscription. listen() ends the previous
 * subscription on the channel, registers a message handler and then sends "listen"; incoming bytes
 * are decoded in receive() and queued to the event loop. EventSubscription owns the shared state,
 * queued calls hold it briefly, and the messenger, the owner's signal and the table of live
 * subscriptions refer to it weakly. Two flags steer the end: `listening` covers the host's side,
 * `cancelled` silences the handlers.
 */
#include "runtime/channel/event_channel.h"

#include "runtime/channel/method_channel.h"
#include "runtime/channel/method_codec.h"

#include <QCoreApplication>
#include <QPointer>

#include <map>

namespace kelmoro {

namespace detail {

struct EventState : std::enable_shared_from_this<EventState> {
    QString channel;
    BinaryMessenger* messenger = nullptr;
    quint64 token = 0;
    bool listening = false; // the host may still send
    bool cancelled = false; // nothing more reaches the handlers
    QPointer<QObject> owner;
    // Tells a subscription made without an owner from one whose owner has died; `owner` is null in
    // both cases.
    bool hasOwner = false;
    QMetaObject::Connection ownerGone;
    EventChannel::EventHandler onEvent;
    EventChannel::ErrorHandler onError;
    EventChannel::DoneHandler onDone;

    void post(std::function<void(EventState&)> fn)
    {
        // Calls run in the owner's thread, or the application object's when there is no owner. If
        // that object is gone, the call is dropped.
        QObject* ctx = hasOwner ? owner.data() : QCoreApplication::instance();
        if (!ctx)
            return;
        QMetaObject::invokeMethod(
            ctx,
            [self = shared_from_this(), fn = std::move(fn)]() {
            // Tested when the call runs, not when it is queued, so a cancel in between also
            // silences events already waiting.
            if (self->cancelled || (self->hasOwner && !self->owner))
                return;
            fn(*self);
            },
            Qt::QueuedConnection);
    }

    void postError(Error e)
    {
        post([e = std::move(e)](EventState& s) {
            if (s.onError)
                s.onError(e);
        });
    }

    // The host will send nothing more on this subscription.
    void stopListening()
    {
        if (!listening)
            return;
        // Cleared first, so a second call does nothing. The token keeps a newer handler on the
        // same channel in place.
        listening = false;
        messenger->removeMessageHandler(channel, token);
        QObject::disconnect(ownerGone);
    }

    void cancel()
    {
        if (cancelled)
            return;
        // Set even when the host has already ended the stream: a queued onDone is then suppressed,
        // but no "cancel" is sent. The handler is removed before "cancel" goes out, so nothing the
        // host pushes during that call gets in.
        cancelled = true;
        if (!listening)
            return;
        stopListening();
        // The answer to "cancel" changes nothing here.
        MethodChannel(channel, messenger).invokeMethod(QStringLiteral("cancel"));
    }

    // Returns false only for bytes that cannot be decoded; that also queues an error, and the
    // subscription stays open.
    bool receive(const QByteArray& message)
    {
        HostEnvelope envelope;
        try {
            envelope = MethodCodec::decodeEvent(message);
        } catch (const CodecError& e) {
            postError(ChannelError{ChannelError::badMessage,
                                   QStringLiteral("unreadable event on channel %1: %2")
                                       .arg(channel, QString::fromUtf8(e.what())),
                                   Value()}
                          .toError());
            return false;
        }
        switch (envelope.kind) {
        case HostEnvelope::Kind::Event:
            post([v = std::move(envelope.value)](EventState& s) {
                if (s.onEvent)
                    s.onEvent(v);
            });
            break;
        case HostEnvelope::Kind::Error: postError(envelope.error.toError()); break;
        case HostEnvelope::Kind::End:
            // isActive() turns false at once, while onDone waits behind the events queued earlier,
            // which are still delivered because `cancelled` is not set.
            stopListening();
            post([](EventState& s) {
                if (s.onDone)
                    s.onDone();
            });
            break;
        // Readable but not part of a stream, so it is accepted without effect.
        case HostEnvelope::Kind::Result: break;
        }
        return true;
    }
};

} // namespace detail

namespace {
// The live subscription of each channel, so a new listen can end the one before.
std::map<std::pair<BinaryMessenger*, QString>, std::weak_ptr<detail::EventState>>&
liveSubscriptions()
{
    // Weak entries, so the table does not keep a finished subscription alive; lock() simply yields
    // null for it.
    static std::map<std::pair<BinaryMessenger*, QString>, std::weak_ptr<detail::EventState>> live;
    return live;
}
} // namespace

EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept
{
    if (this != &other) {
        // The subscription held so far must end before its state is replaced, or the host would
        // never get its "cancel". The source is left empty, so its destructor does nothing.
        cancel();
        d = std::move(other.d);
    }
    return *this;
}

EventSubscription::~EventSubscription()
{
    cancel();
}

void EventSubscription::cancel()
{
    if (d)
        d->cancel();
}

bool EventSubscription::isActive() const
{
    return d && d->listening && !d->cancelled;
}

EventChannel::EventChannel(QString name, BinaryMessenger* messenger)
    : m_name(std::move(name)), m_messenger(messenger ? messenger : &BinaryMessenger::instance())
{
}

EventSubscription EventChannel::listen(QObject* owner, EventHandler onEvent, ErrorHandler onError,
                                       DoneHandler onDone) const
{
    // A reference into a std::map stays valid when other channels are added, so it can still be
    // assigned after previous->cancel() has run.
    auto& live = liveSubscriptions()[{m_messenger, m_name}];
    if (auto previous = live.lock())
        previous->cancel();

    auto state = std::make_shared<detail::EventState>();
    live = state;
    state->channel = m_name;
    state->messenger = m_messenger;
    state->owner = owner;
    state->hasOwner = owner != nullptr;
    state->onEvent = std::move(onEvent);
    state->onError = std::move(onError);
    state->onDone = std::move(onDone);
    // Set together with the handler before "listen" is sent, so events the host pushes during that
    // call are already received.
    state->listening = true;
    std::weak_ptr<detail::EventState> weak = state;
    state->token = m_messenger->setMessageHandler(m_name, [weak](const QByteArray& message) {
        auto s = weak.lock();
        return s ? s->receive(message) : false;
    });
    if (owner) {
        // Tells the host as soon as the owner dies, rather than when the subscription object is
        // destroyed.
        state->ownerGone = QObject::connect(owner, &QObject::destroyed, [weak]() {
            if (auto s = weak.lock())
                s->cancel();
        });
    }

    MethodChannel(m_name, m_messenger)
        .invokeMethod(QStringLiteral("listen"))
        .listen(nullptr, {}, [weak](const Error& e) {
            auto s = weak.lock();
            if (!s || s->cancelled)
                return;
            // After a refusal `listening` is false, so a later cancel() sends nothing to the host.
            // onError is called directly here, without going through post().
            s->stopListening();
            if (s->onError)
                s->onError(e);
        });
    return EventSubscription(std::move(state));
}

} // namespace kelmoro
