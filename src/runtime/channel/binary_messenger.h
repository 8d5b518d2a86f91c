#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace kelmoro {

// How the host dealt with one message of the module.
struct HostAnswer {
    enum class Kind {
        Reply,     // `bytes` hold the host's encoded answer
        NoHandler, // nothing on the host side handles the channel or the method
        Dropped,   // the host let go of the call without answering
    };
    Kind kind = Kind::NoHandler;
    QByteArray bytes;
};

// The host's handle on one pending answer. Copies share it; the first answer
// counts and later ones are ignored. When the last copy goes away unanswered,
// the call ends as Dropped, so no caller waits forever.
class ReplyHandle {
public:
    enum class Outcome {
        Taken,      // the answer reached the caller
        Unreadable, // the answer reached the caller as a "bad_message" failure
        TooLate,    // the call was answered before; nothing changed
    };

    ReplyHandle() = default;

    // An empty answer counts as noHandler().
    Outcome reply(const QByteArray& encodedAnswer);
    Outcome noHandler();
    bool isAnswered() const;
    bool isValid() const { return bool(d); }

private:
    friend class BinaryMessenger;
    struct State;
    explicit ReplyHandle(std::shared_ptr<State> state) : d(std::move(state)) {}
    std::shared_ptr<State> d;
};

// The module's one link to its host: outgoing messages with their answers,
// and incoming messages for the channels the module listens on. UI thread only.
class BinaryMessenger {
public:
    // Returns false when the answer's bytes could not be read.
    using AnswerCallback = std::function<bool(const HostAnswer&)>;
    // Receives every outgoing message on the host side.
    using HostReceiver =
        std::function<void(const QString& channel, const QByteArray& message, ReplyHandle reply)>;
    // Takes one incoming message; false when the bytes were not a message it could read.
    using MessageHandler = std::function<bool(const QByteArray& message)>;

    enum class Delivery { Delivered, NotListening, Malformed };

    static BinaryMessenger& instance();

    // Module → host. `onAnswer` runs at most once, possibly inside this call
    // when the host answers at once. Without a receiver the answer is NoHandler.
    void send(const QString& channel, const QByteArray& message, AnswerCallback onAnswer);

    void setHostReceiver(HostReceiver receiver) { m_receiver = std::move(receiver); }
    bool hasHostReceiver() const { return bool(m_receiver); }

    // Module side: the handler of the host's messages on `channel`. Returns a
    // token; removeMessageHandler only removes the handler of that token, so a
    // newer handler on the same channel stays.
    quint64 setMessageHandler(const QString& channel, MessageHandler handler);
    void removeMessageHandler(const QString& channel, quint64 token);
    bool hasMessageHandler(const QString& channel) const { return m_handlers.count(channel) > 0; }

    // Host → module.
    Delivery deliver(const QString& channel, const QByteArray& message);

private:
    BinaryMessenger() = default;

    struct Handler {
        quint64 token;
        MessageHandler fn;
    };
    HostReceiver m_receiver;
    std::map<QString, Handler> m_handlers;
    quint64 m_nextToken = 0;
};

} // namespace kelmoro
