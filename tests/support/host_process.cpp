/*
 * Runs a host binary to its end under a private environment and searches the UI dumps it produces.
 * runHost blocks the caller and reports a failed set-up through `err`, with `ended` left false,
 * while dumpNode searches the flat list that dumpNodes builds by recursion.
 */
#include "support/host_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QtTest>

namespace kelmoro::test {

bool waitForFreePort(quint16 port, int waitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (true) {
        // Listening is the test itself: it fails while another socket holds the port. The probe
        // dies at the end of each round, which frees the port for the host.
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return true;
        if (waited.elapsed() > waitMs)
            return false;
        QTest::qWait(250);
    }
}

HostRun runHost(const QString& binary, const QStringList& args, const QString& home,
                const QString& workDir, int timeoutMs)
{
    HostRun r;
    // Qt wants the runtime folder to exist and be the user's alone, or it warns and picks another.
    const QString runtime = QDir(home).filePath("runtime");
    if (!QDir().mkpath(runtime)) {
        r.err = QStringLiteral("could not make the runtime folder %1").arg(runtime);
        return r;
    }
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", QDir(home).filePath("data"));
    env.insert("XDG_CACHE_HOME", QDir(home).filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", runtime);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workDir);
    p.start(binary, args);
    if (!p.waitForStarted()) {
        r.err = QStringLiteral("could not start %1").arg(binary);
        return r;
    }
    r.ended = p.waitForFinished(timeoutMs);
    if (!r.ended)
        p.kill();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    // A crash within the limit leaves `ended` true but the code at -1.
    r.exitCode = r.ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

QString describe(const HostRun& run)
{
    // Both outputs go in with one two-argument call, so a "%3" printed by the host is not taken
    // for a place marker.
    return QStringLiteral("exit %1\n--- stdout\n%2\n--- stderr\n%3")
        .arg(run.exitCode)
        .arg(run.out.right(3000), run.err.right(3000));
}

namespace {

// Adds the node before its children. A value that is not an object is skipped together with what
// it holds.
void collect(const Value& node, std::vector<const Value*>& out)
{
    if (!node.is_object())
        return;
    out.push_back(&node);
    if (node.contains("children"))
        for (const Value& child : node["children"])
            collect(child, out);
}

} // namespace

// The pointers lead into `dump`, which must outlive them and stay unchanged.
std::vector<const Value*> dumpNodes(const Value& dump)
{
    std::vector<const Value*> out;
    collect(dump, out);
    return out;
}

const Value* dumpNode(const Value& dump, const std::string& name)
{
    for (const Value* n : dumpNodes(dump))
        if ((*n)["objectName"] == name)
            return n;
    return nullptr;
}

} // namespace kelmoro::test
