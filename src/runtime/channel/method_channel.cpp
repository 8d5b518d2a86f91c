#include "runtime/channel/method_channel.h"

#include "runtime/channel/method_codec.h"

namespace kelmoro {

MethodChannel::MethodChannel(QString name, BinaryMessenger* messenger)
    : m_name(std::move(name)), m_messenger(messenger ? messenger : &BinaryMessenger::instance())
{
}

Single<Value> MethodChannel::invokeMethod(const QString& method, const Value& arguments) const
{
    Promise<Value> promise;
    Single<Value> result = promise.single();
    QByteArray message;
    try {
        message = MethodCodec::encodeMethodCall(method, arguments);
    } catch (const CodecError& e) {
        promise.reject(ChannelError{ChannelError::badArgument, QString::fromUtf8(e.what()), Value()}.toError());
        return result;
    }
    const QString where = QStringLiteral("%1 on channel %2").arg(method, m_name);
    m_messenger->send(m_name, message, [promise, where](const HostAnswer& answer) mutable {
        switch (answer.kind) {
        case HostAnswer::Kind::NoHandler:
            promise.reject(ChannelError{ChannelError::noHandler, QStringLiteral("no handler for method ") + where, Value()}.toError());
            return true;
        case HostAnswer::Kind::Dropped:
            promise.reject(ChannelError{ChannelError::noReply, QStringLiteral("the host dropped method ") + where + QStringLiteral(" without answering"), Value()}.toError());
            return true;
        case HostAnswer::Kind::Reply:
            break;
        }
        HostEnvelope envelope;
        try {
            envelope = MethodCodec::decodeReply(answer.bytes);
        } catch (const CodecError& e) {
            promise.reject(ChannelError{ChannelError::badMessage,
                                        QStringLiteral("unreadable answer to ") + where + QStringLiteral(": ") + QString::fromUtf8(e.what()),
                                        Value()}.toError());
            return false;
        }
        if (envelope.kind == HostEnvelope::Kind::Error)
            promise.reject(envelope.error.toError());
        else
            promise.resolve(std::move(envelope.value));
        return true;
    });
    return result;
}

Value MethodChannel::readAnswer(const QByteArray& answer, const QString& method, const QString& channel)
{
    HostEnvelope envelope;
    try {
        envelope = MethodCodec::decodeReply(answer);
    } catch (const CodecError& e) {
        throw ErrorException(ChannelError{ChannelError::badMessage,
                                          QStringLiteral("unreadable answer to %1 on channel %2: ").arg(method, channel) + QString::fromUtf8(e.what()),
                                          Value()}.toError());
    }
    if (envelope.kind == HostEnvelope::Kind::Error)
        throw ErrorException(envelope.error.toError());
    return std::move(envelope.value);
}

Single<QByteArray> MethodChannel::invokeMethodEncoded(const QString& method, const Value& arguments) const
{
    Promise<QByteArray> promise;
    Single<QByteArray> result = promise.single();
    QByteArray message;
    try {
        message = MethodCodec::encodeMethodCall(method, arguments);
    } catch (const CodecError& e) {
        promise.reject(ChannelError{ChannelError::badArgument, QString::fromUtf8(e.what()), Value()}.toError());
        return result;
    }
    const QString where = QStringLiteral("%1 on channel %2").arg(method, m_name);
    m_messenger->send(m_name, message, [promise, where](const HostAnswer& answer) mutable {
        switch (answer.kind) {
        case HostAnswer::Kind::NoHandler:
            promise.reject(ChannelError{ChannelError::noHandler, QStringLiteral("no handler for method ") + where, Value()}.toError());
            break;
        case HostAnswer::Kind::Dropped:
            promise.reject(ChannelError{ChannelError::noReply, QStringLiteral("the host dropped method ") + where + QStringLiteral(" without answering"), Value()}.toError());
            break;
        case HostAnswer::Kind::Reply:
            promise.resolve(answer.bytes);
            break;
        }
        return true;
    });
    return result;
}

} // namespace kelmoro
