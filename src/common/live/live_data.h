#pragma once

#include "runtime/stream.h"

#include <optional>

namespace kelmoro {

// An observable value: the value most recently published plus a
// single-listener stream of every value published until dispost().
template<class T>
class LiveData {
public:
    LiveData() = default;
    LiveData(const LiveData&) = delete;
    LiveData& operator=(const LiveData&) = delete;

    const std::optional<T>& value() const { return m_value; }

    // Stores the value and publishes it, even when it equals the previous one:
    // view models re-publish after changing the value in place.
    void notifyView(const T& value)
    {
        m_value = value;
        m_channel.add(value);
    }

    // The same stream on every read; it admits one listener for its whole life.
    Stream<T> stream() const { return m_channel.stream(); }

    // Ends the stream; later notifyView calls store without publishing.
    void dispost() { m_channel.close(); }
    bool isClosed() const { return m_channel.isClosed(); }

private:
    std::optional<T> m_value;
    StreamController<T> m_channel;
};

} // namespace kelmoro
