#pragma once

#include <QString>
#include <functional>

namespace kelmoro {

// The one place every console line of the module goes through. Lines go to
// stdout unless a sink is installed (tests capture them, hosts forward them).
class Console {
public:
    using Sink = std::function<void(const QString& line)>;

    static void write(const QString& line);
    // Installs a sink and returns the previous one; an empty sink restores stdout.
    static Sink setSink(Sink sink);
};

} // namespace kelmoro
