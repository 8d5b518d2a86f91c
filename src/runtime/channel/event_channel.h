#pragma once

#include "runtime/channel/binary_messenger.h"
#include "runtime/channel/channel_error.h"
#include "runtime/error.h"
#include "runtime/value.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kelmoro {

namespace detail {
struct EventState;
}

// A live subscription to an event channel. Cancelling it, destroying it or
// losing its owner ends it on both sides: the host gets "cancel" and nothing
// more is delivered, not even what was already queued.
class EventSubscription {
public:
    EventSubscription() = default;
    EventSubscription(EventSubscription&&) noexcept = default;
    EventSubscription& operator=(EventSubscription&& other) noexcept;
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;
    ~EventSubscription();

    void cancel();
    // True from listen until cancel, the end of the stream or a refused listen.
    bool isActive() const;

private:
    friend class EventChannel;
    explicit EventSubscription(std::shared_ptr<detail::EventState> s) : d(std::move(s)) {}
    std::shared_ptr<detail::EventState> d;
};

// A named stream of events from the host. Listening sends "listen" to the
// host and cancelling sends "cancel" (both with null arguments); the host
// then pushes events, errors and the end. Every delivery goes through the
// event loop, after the code that caused it has returned, and is dropped
// once the owner is gone. Failures reach onError as an Error whose detail is
// a ChannelError: an error pushed by the host (the stream goes on), a
// message the codec cannot read (the stream goes on), or a refused "listen"
// (the stream is over, onDone is not called). One subscription per channel:
// a new listen cancels the one before.
class EventChannel {
public:
    using EventHandler = std::function<void(const Value& event)>;
    using ErrorHandler = std::function<void(const Error& error)>;
    using DoneHandler = std::function<void()>;

    explicit EventChannel(QString name, BinaryMessenger* messenger = nullptr);

    const QString& name() const { return m_name; }

    EventSubscription listen(QObject* owner, EventHandler onEvent, ErrorHandler onError = {},
                             DoneHandler onDone = {}) const;

private:
    QString m_name;
    BinaryMessenger* m_messenger;
};

} // namespace kelmoro
