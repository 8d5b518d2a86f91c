#include "runtime/channel/binary_messenger.h"

namespace kelmoro {

struct ReplyHandle::State {
    BinaryMessenger::AnswerCallback onAnswer;
    bool answered = false;

    ReplyHandle::Outcome answer(HostAnswer a)
    {
        if (answered)
            return Outcome::TooLate;
        answered = true;
        auto callback = std::move(onAnswer);
        onAnswer = nullptr;
        if (callback && !callback(a))
            return Outcome::Unreadable;
        return Outcome::Taken;
    }

    ~State()
    {
        if (answered)
            return;
        try {
            answer(HostAnswer{HostAnswer::Kind::Dropped, {}});
        } catch (...) {
            // An answer handler that throws while the handle dies has nowhere to report to.
        }
    }
};

ReplyHandle::Outcome ReplyHandle::reply(const QByteArray& encodedAnswer)
{
    // An empty answer is how a byte-level host says that nothing handles the call.
    if (encodedAnswer.isEmpty())
        return noHandler();
    return d ? d->answer(HostAnswer{HostAnswer::Kind::Reply, encodedAnswer}) : Outcome::TooLate;
}

ReplyHandle::Outcome ReplyHandle::noHandler()
{
    return d ? d->answer(HostAnswer{HostAnswer::Kind::NoHandler, {}}) : Outcome::TooLate;
}

bool ReplyHandle::isAnswered() const
{
    return d && d->answered;
}

BinaryMessenger& BinaryMessenger::instance()
{
    static BinaryMessenger* messenger = new BinaryMessenger; // lives as long as the process
    return *messenger;
}

void BinaryMessenger::send(const QString& channel, const QByteArray& message,
                           AnswerCallback onAnswer)
{
    auto state = std::make_shared<ReplyHandle::State>();
    state->onAnswer = std::move(onAnswer);
    if (!m_receiver) {
        state->answer(HostAnswer{HostAnswer::Kind::NoHandler, {}});
        return;
    }
    // A copy, so a receiver that replaces itself while it runs stays alive.
    HostReceiver receiver = m_receiver;
    receiver(channel, message, ReplyHandle(std::move(state)));
}

quint64 BinaryMessenger::setMessageHandler(const QString& channel, MessageHandler handler)
{
    const quint64 token = ++m_nextToken;
    m_handlers[channel] = Handler{token, std::move(handler)};
    return token;
}

void BinaryMessenger::removeMessageHandler(const QString& channel, quint64 token)
{
    auto it = m_handlers.find(channel);
    if (it != m_handlers.end() && it->second.token == token)
        m_handlers.erase(it);
}

BinaryMessenger::Delivery BinaryMessenger::deliver(const QString& channel,
                                                   const QByteArray& message)
{
    auto it = m_handlers.find(channel);
    if (it == m_handlers.end())
        return Delivery::NotListening;
    MessageHandler handler = it->second.fn; // the handler may remove itself while it runs
    return handler(message) ? Delivery::Delivered : Delivery::Malformed;
}

} // namespace kelmoro
