#pragma once

#include "runtime/error.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace kelmoro {

template<class T>
class Single;

namespace detail {

template<class T>
struct SingleState {
    using Outcome = std::variant<T, Error>;
    std::optional<Outcome> outcome; // held until a consumer takes it
    bool done = false;
    bool listened = false;
    // A chained step (map) runs synchronously when the outcome arrives; only the
    // final listener is reached through the event loop.
    std::function<void(Outcome&&)> consumer;

    void complete(Outcome&& o)
    {
        if (done)
            return; // first outcome wins
        done = true;
        if (consumer) {
            auto c = std::move(consumer);
            consumer = nullptr;
            c(std::move(o));
            return;
        }
        outcome.emplace(std::move(o));
    }
};

} // namespace detail

// The writing end of a one-shot stream. The first resolve or reject wins;
// later ones are ignored and return false.
template<class T>
class Promise {
public:
    Promise() : m_state(std::make_shared<detail::SingleState<T>>()) {}

    Single<T> single() const { return Single<T>(m_state); }
    bool isDone() const { return m_state->done; }

    bool resolve(T value)
    {
        if (isDone())
            return false;
        m_state->complete(
            typename detail::SingleState<T>::Outcome(std::in_place_index<0>, std::move(value)));
        return true;
    }
    bool reject(Error error)
    {
        if (isDone())
            return false;
        m_state->complete(
            typename detail::SingleState<T>::Outcome(std::in_place_index<1>, std::move(error)));
        return true;
    }

private:
    std::shared_ptr<detail::SingleState<T>> m_state;
};

// A stream that carries exactly one value or exactly one error, for one
// listener. The outcome is held until the listener attaches and is then
// delivered through the event loop, never inside the call that produced it.
// Delivery is dropped when the listener's owner object is gone.
template<class T>
class Single {
public:
    using ValueType = T;
    using ValueHandler = std::function<void(T)>;
    using ErrorHandler = std::function<void(const Error&)>;

    Single() : m_state(std::make_shared<detail::SingleState<T>>()) {}
    explicit Single(std::shared_ptr<detail::SingleState<T>> s) : m_state(std::move(s)) {}

    static Single value(T v)
    {
        Promise<T> p;
        p.resolve(std::move(v));
        return p.single();
    }
    static Single error(Error e)
    {
        Promise<T> p;
        p.reject(std::move(e));
        return p.single();
    }

    bool isListened() const { return m_state->listened; }

    // Attaches the one listener. `owner` bounds the delivery: when it is
    // destroyed first, nothing runs. A null owner ties delivery to the
    // application object. Throws std::logic_error on a second listener.
    void listen(QObject* owner, ValueHandler onValue, ErrorHandler onError = {})
    {
        claim();
        QPointer<QObject> guard(owner ? owner : QCoreApplication::instance());
        const bool hasOwner = owner != nullptr;
        auto deliver =
            [guard, hasOwner, onValue = std::move(onValue),
             onError = std::move(onError)](typename detail::SingleState<T>::Outcome&& o) mutable {
            QObject* ctx = guard.data();
            if (!ctx)
                return;
            auto boxed = std::make_shared<typename detail::SingleState<T>::Outcome>(std::move(o));
            QMetaObject::invokeMethod(
                ctx,
                [guard, hasOwner, boxed, onValue, onError]() {
                if (hasOwner && !guard)
                    return;
                if (boxed->index() == 0) {
                    if (onValue)
                        onValue(std::move(std::get<0>(*boxed)));
                } else if (onError) {
                    onError(std::get<1>(*boxed));
                }
                },
                Qt::QueuedConnection);
        };
        attach(std::move(deliver));
    }

    // A new one-shot stream with the value passed through `f`. When `f` throws
    // ErrorException the result carries that error; any other std::exception
    // becomes an error with its message, so a failing step never escapes into
    // the event loop. Errors pass through.
    template<class F>
    auto map(F f) -> Single<std::invoke_result_t<F, T>>
    {
        using U = std::invoke_result_t<F, T>;
        claim();
        Promise<U> next;
        attach([next, f = std::move(f)](typename detail::SingleState<T>::Outcome&& o) mutable {
            if (o.index() == 1) {
                next.reject(std::get<1>(o));
                return;
            }
            try {
                next.resolve(f(std::move(std::get<0>(o))));
            } catch (const ErrorException& e) {
                next.reject(e.error);
            } catch (const std::exception& e) {
                next.reject(Error(QString::fromUtf8(e.what())));
            }
        });
        return next.single();
    }

    // A new one-shot stream whose error is replaced by `f(error)`.
    Single mapError(std::function<Error(const Error&)> f)
    {
        claim();
        Promise<T> next;
        attach([next, f = std::move(f)](typename detail::SingleState<T>::Outcome&& o) mutable {
            if (o.index() == 0)
                next.resolve(std::move(std::get<0>(o)));
            else
                next.reject(f(std::get<1>(o)));
        });
        return next.single();
    }

private:
    void claim()
    {
        if (m_state->listened)
            throw std::logic_error("Stream has already been listened to.");
        m_state->listened = true;
    }
    void attach(std::function<void(typename detail::SingleState<T>::Outcome&&)> consumer)
    {
        if (m_state->outcome) {
            auto o = std::move(*m_state->outcome);
            m_state->outcome.reset();
            consumer(std::move(o));
            return;
        }
        m_state->consumer = std::move(consumer);
    }

    std::shared_ptr<detail::SingleState<T>> m_state;
};

} // namespace kelmoro
