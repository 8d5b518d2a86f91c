#pragma once

#include "runtime/value.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

// Running the built substitute host as a user would, and reading the UI dumps
// it writes: what the end-to-end tests and the layout sweep share.
namespace kelmoro::test {

// What one run of the host left behind.
struct HostRun {
    bool ended = false; // false: it did not start, or it was killed after the time limit
    int exitCode = -1;  // -1 unless it ended normally
    QString out;
    QString err;
};

// Waits until nothing listens on `port` of the loopback address (another run
// of the host may still hold it), at most `waitMs`.
bool waitForFreePort(quint16 port, int waitMs);

// Runs `binary` with `args` offscreen in `workDir`, its data, cache and
// runtime folders below `home` (the runtime folder made first, the user's
// alone), and waits at most `timeoutMs` for its end.
HostRun runHost(const QString& binary, const QStringList& args, const QString& home,
                const QString& workDir, int timeoutMs);

// The exit status and the ends of both outputs, for a failure message.
QString describe(const HostRun& run);

// Every node of a UI dump, parents before children.
std::vector<const Value*> dumpNodes(const Value& dump);

// The first node named `name`, or null.
const Value* dumpNode(const Value& dump, const std::string& name);

} // namespace kelmoro::test
