#pragma once

#include <kelmoro/kelmoro_host.h>

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace kelmoro::test {

// Points the platform's cache folder, where the module keeps pictures and
// thumbnails, at a folder of this test program's own, removed when it ends,
// so no run reads what another left or leaves anything in the user's home.
void useTemporaryCacheFolder();

// One call the module sent to the host, with the handle to answer it later.
struct RecordedCall {
    QString channel;
    QString method;
    Value arguments;
    HostReply reply;
};

// An in-process host for tests: takes over the module's channels and close
// requests while it lives, records every call in order, and answers each
// channel + method as the test says. Without a rule a call finds no handler.
class TestHost {
public:
    using Responder = std::function<void(const RecordedCall& call, HostReply& reply)>;

    TestHost();
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // Rules, by channel and method; an empty method is the rule for every
    // method of the channel that has no rule of its own. A later rule for
    // the same pair replaces the earlier one.
    void answer(const QString& channel, const QString& method, const Value& result);
    void fail(const QString& channel, const QString& method, const QString& code,
              const std::optional<QString>& message = std::nullopt, const Value& details = Value());
    // Leaves the calls unanswered; answer later through calls()[i].reply.
    void hold(const QString& channel, const QString& method = QString());
    void noHandler(const QString& channel, const QString& method = QString());
    void respond(const QString& channel, const QString& method, Responder responder);

    // Every call so far, in the order sent (references stay valid).
    const std::deque<RecordedCall>& calls() const { return m_calls; }
    std::vector<const RecordedCall*> callsTo(const QString& channel,
                                             const QString& method = QString()) const;
    int count(const QString& channel, const QString& method = QString()) const;
    // The latest call; throws std::logic_error when there is none.
    RecordedCall& last();
    void clearCalls() { m_calls.clear(); }

    // Close requests the module made, in order.
    const std::vector<CloseRequest>& closeRequests() const { return m_closeRequests; }

    // Event channels.
    PushStatus pushEvent(const QString& channel, const Value& event);
    PushStatus pushError(const QString& channel, const QString& code,
                         const std::optional<QString>& message = std::nullopt,
                         const Value& details = Value());
    PushStatus pushEnd(const QString& channel);

    // Runs every delivery queued on the event loop (answers, events, errors),
    // including those queued by the deliveries themselves.
    static void settle();

private:
    void receive(const HostCall& call, HostReply reply);
    const Responder* ruleFor(const QString& channel, const QString& method) const;

    std::map<std::pair<QString, QString>, Responder> m_rules;
    std::deque<RecordedCall> m_calls;
    std::vector<CloseRequest> m_closeRequests;
};

} // namespace kelmoro::test
