/*
 * Plays the host behind the process-wide HostBridge while a TestHost lives. Each call the bridge
 * passes on lands in receive, which records it and then runs the rule found for its channel and
 * method; answer, fail, hold and noHandler only build such rules and store them through respond.
 * Rules reply through the recorded call's handle, so a held call can be ended later from the same
 * record. As the bridge is shared, two hosts alive at once would take its handlers from each
 * other.
 */
#include "support/test_host.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <stdexcept>

namespace kelmoro::test {

void useTemporaryCacheFolder()
{
    // One folder for the whole process, made on the first call, so later hosts in the same program
    // share its contents.
    static QTemporaryDir folder;
    if (folder.isValid())
        qputenv("XDG_CACHE_HOME", folder.path().toLocal8Bit());
}

TestHost::TestHost()
{
    useTemporaryCacheFolder();
    HostBridge& bridge = HostBridge::instance();
    bridge.clearHandlers();
    bridge.setDefaultHandler(
        [this](const HostCall& call, HostReply reply) { receive(call, std::move(reply)); });
    bridge.setCloseHandler(
        [this](const CloseRequest& request) { m_closeRequests.push_back(request); });
}

TestHost::~TestHost()
{
    // The handlers capture this, so they are taken out before the members they write to are gone.
    HostBridge& bridge = HostBridge::instance();
    bridge.clearHandlers();
    bridge.setCloseHandler({});
    m_rules.clear();
    // Held calls end now, as "no_reply"; their listeners hear it on the next turn of the loop.
    m_calls.clear();
}

void TestHost::answer(const QString& channel, const QString& method, const Value& result)
{
    respond(channel, method,
            [result](const RecordedCall&, HostReply& reply) { reply.success(result); });
}

void TestHost::fail(const QString& channel, const QString& method, const QString& code,
                    const std::optional<QString>& message, const Value& details)
{
    respond(channel, method,
            [=](const RecordedCall&, HostReply& reply) { reply.error(code, message, details); });
}

void TestHost::hold(const QString& channel, const QString& method)
{
    // An empty rule is not the same as no rule: it keeps receive from replying notImplemented, and
    // the recorded handle keeps the call open.
    respond(channel, method, [](const RecordedCall&, HostReply&) {});
}

void TestHost::noHandler(const QString& channel, const QString& method)
{
    respond(channel, method, [](const RecordedCall&, HostReply& reply) { reply.notImplemented(); });
}

void TestHost::respond(const QString& channel, const QString& method, Responder responder)
{
    m_rules[{channel, method}] = std::move(responder);
}

const TestHost::Responder* TestHost::ruleFor(const QString& channel, const QString& method) const
{
    // The exact pair wins over the channel's catch-all: with rules for ("c", "m") and ("c", ""), a
    // call of m takes the first and a call of n the second.
    if (auto it = m_rules.find({channel, method}); it != m_rules.end())
        return &it->second;
    if (auto it = m_rules.find({channel, QString()}); it != m_rules.end())
        return &it->second;
    return nullptr;
}

void TestHost::receive(const HostCall& call, HostReply reply)
{
    // Recorded before the rule is looked up, so calls that find no handler are counted too.
    m_calls.push_back(RecordedCall{call.channel, call.method, call.arguments, reply});
    const Responder* rule = ruleFor(call.channel, call.method);
    if (!rule) {
        reply.notImplemented();
        return;
    }
    // A copy: the rule may install other rules while it runs.
    Responder responder = *rule;
    // A responder may make the module send another call, which appends to m_calls while this one
    // runs; a deque keeps references to its elements valid then, though clearCalls would not.
    responder(m_calls.back(), m_calls.back().reply);
}

std::vector<const RecordedCall*> TestHost::callsTo(const QString& channel,
                                                   const QString& method) const
{
    // The pointers lead into m_calls and end with clearCalls or the host.
    std::vector<const RecordedCall*> out;
    for (const auto& c : m_calls)
        if (c.channel == channel && (method.isEmpty() || c.method == method))
            out.push_back(&c);
    return out;
}

int TestHost::count(const QString& channel, const QString& method) const
{
    return int(callsTo(channel, method).size());
}

RecordedCall& TestHost::last()
{
    if (m_calls.empty())
        throw std::logic_error("TestHost::last: no call was recorded");
    return m_calls.back();
}

PushStatus TestHost::pushEvent(const QString& channel, const Value& event)
{
    return HostBridge::instance().pushEvent(channel, event);
}

PushStatus TestHost::pushError(const QString& channel, const QString& code,
                               const std::optional<QString>& message, const Value& details)
{
    return HostBridge::instance().pushError(channel, code, message, details);
}

PushStatus TestHost::pushEnd(const QString& channel)
{
    return HostBridge::instance().pushEnd(channel);
}

void TestHost::settle()
{
    // Deliveries may queue further deliveries; a few rounds reach the end of any chain the module
    // builds.
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents();
}

} // namespace kelmoro::test
