#pragma once

#include <QObject>
#include <QPointer>

#include <type_traits>
#include <utility>

namespace kelmoro {

// Wraps a deferred callback (a tap, a reply, a timer) so that it does nothing
// once `owner` is gone. Every callback that may outlive its page goes through
// this, instead of hand-written QPointer checks at each call site.
template<class Owner, class Fn>
auto guard(Owner* owner, Fn fn)
{
    static_assert(std::is_base_of_v<QObject, Owner>, "guard needs a QObject owner");
    return [alive = QPointer<Owner>(owner), fn = std::move(fn)](auto&&... args) mutable {
        if (alive)
            fn(std::forward<decltype(args)>(args)...);
    };
}

} // namespace kelmoro
