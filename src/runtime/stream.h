#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>

namespace kelmoro {

namespace detail {

template<class T>
struct StreamState {
    std::deque<T> pending;
    bool closed = false;     // no more values may be added
    bool endPending = false; // the end still has to reach the listener
    bool listened = false;
    bool drainScheduled = false;
    QPointer<QObject> owner;
    bool hasOwner = false;
    std::function<void(const T&)> onData;
    std::function<void()> onDone;

    void schedule(const std::shared_ptr<StreamState>& self)
    {
        if (!listened || drainScheduled)
            return;
        QObject* ctx = hasOwner ? owner.data() : QCoreApplication::instance();
        if (!ctx)
            return;
        drainScheduled = true;
        std::weak_ptr<StreamState> weak = self;
        QMetaObject::invokeMethod(
            ctx,
            [weak]() {
            if (auto s = weak.lock())
                s->drain();
            },
            Qt::QueuedConnection);
    }

    void drain()
    {
        drainScheduled = false;
        while (!pending.empty()) {
            if (hasOwner && !owner)
                return;
            T value = std::move(pending.front());
            pending.pop_front();
            if (onData)
                onData(value);
        }
        if (endPending && !(hasOwner && !owner)) {
            endPending = false;
            if (auto done = std::move(onDone))
                done();
        }
    }
};

} // namespace detail

// The listening end of a single-subscription stream of many values.
template<class T>
class Stream {
public:
    explicit Stream(std::shared_ptr<detail::StreamState<T>> s) : m_state(std::move(s)) {}

    // Attaches the one listener; values published before are delivered to it
    // in order, all through the event loop. Delivery stops when `owner` dies.
    // Throws std::logic_error on a second listener.
    void listen(QObject* owner, std::function<void(const T&)> onData,
                std::function<void()> onDone = {})
    {
        auto& s = *m_state;
        if (s.listened)
            throw std::logic_error("Stream has already been listened to.");
        s.listened = true;
        s.owner = owner;
        s.hasOwner = owner != nullptr;
        s.onData = std::move(onData);
        s.onDone = std::move(onDone);
        if (!s.pending.empty() || s.endPending)
            s.schedule(m_state);
    }

    bool isListened() const { return m_state->listened; }

private:
    std::shared_ptr<detail::StreamState<T>> m_state;
};

// The writing end: add values, then close once.
template<class T>
class StreamController {
public:
    StreamController() : m_state(std::make_shared<detail::StreamState<T>>()) {}

    Stream<T> stream() const { return Stream<T>(m_state); }
    bool isClosed() const { return m_state->closed; }

    void add(const T& value)
    {
        if (m_state->closed)
            return;
        m_state->pending.push_back(value);
        m_state->schedule(m_state);
    }
    void close()
    {
        if (m_state->closed)
            return;
        m_state->closed = true;
        m_state->endPending = true;
        m_state->schedule(m_state);
    }

private:
    std::shared_ptr<detail::StreamState<T>> m_state;
};

} // namespace kelmoro
