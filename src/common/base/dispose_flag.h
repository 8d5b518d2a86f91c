#pragma once

#include <utility>

namespace kelmoro {

// Whether a view model has closed its values. Once it has, answers that come
// late publish and show nothing, and closing again does nothing.
class DisposeFlag {
public:
    // Marks the model disposed; true only the first time, when there is something to close.
    bool dispose() { return !std::exchange(m_disposed, true); }
    explicit operator bool() const { return m_disposed; }

private:
    bool m_disposed = false;
};

} // namespace kelmoro
