/*
 * Turns a method call into a codec message, hands it to the messenger and settles a one-shot
 * result when the host answers. Both ways of calling go through sendCall, which deals with calls
 * that cannot be encoded, have no handler or are dropped; they differ in the callback that treats
 * the reply bytes. invokeMethod decodes them at once, while invokeMethodEncoded passes them on for
 * a later readAnswer, which throws what invokeMethod would have reported as a rejection.
 */
#include "runtime/channel/method_channel.h"

#include "runtime/channel/method_codec.h"

namespace kelmoro {

// A null messenger selects the shared instance. The pointer is not owned, so a messenger passed in
// has to outlive the calls made through this channel.
MethodChannel::MethodChannel(QString name, BinaryMessenger* messenger)
    : m_name(std::move(name)), m_messenger(messenger ? messenger : &BinaryMessenger::instance())
{
}

namespace {

// Encodes the call and sends it. A call the module cannot encode, a host
// without a handler and a call the host dropped reject `promise`; a reply
// goes to `onReply`, whose result tells the messenger whether the bytes were
// a message of the codec.
template<class T, class OnReply>
Single<T> sendCall(BinaryMessenger* messenger, const QString& channel, const QString& method,
                   const Value& arguments, OnReply onReply)
{
    Promise<T> promise;
    Single<T> result = promise.single();
    QByteArray message;
    // Nothing has been sent yet when encoding fails, so the failure goes into the result the
    // caller gets back and is handled like a failure from the host.
    try {
        message = MethodCodec::encodeMethodCall(method, arguments);
    } catch (const CodecError& e) {
        promise.reject(ChannelError{ChannelError::badArgument, QString::fromUtf8(e.what()), Value()}
                           .toError());
        return result;
    }
    const QString where = QStringLiteral("%1 on channel %2").arg(method, channel);
    // The handler holds copies of the promise and the text and nothing of the channel object,
    // which may be gone when the answer comes.
    messenger->send(
        channel, message,
        [promise, where, onReply = std::move(onReply)](const HostAnswer& answer) mutable {
        switch (answer.kind) {
        case HostAnswer::Kind::NoHandler:
            promise.reject(ChannelError{ChannelError::noHandler,
                                        QStringLiteral("no handler for method ") + where, Value()}
                               .toError());
            return true;
        case HostAnswer::Kind::Dropped:
            promise.reject(ChannelError{ChannelError::noReply,
                                        QStringLiteral("the host dropped method ") + where
                                            + QStringLiteral(" without answering"),
                                        Value()}
                               .toError());
            return true;
        case HostAnswer::Kind::Reply: break;
        }
        return onReply(promise, answer.bytes, where);
        });
    return result;
}

} // namespace

Single<Value> MethodChannel::invokeMethod(const QString& method, const Value& arguments) const
{
    return sendCall<Value>(
        m_messenger, m_name, method, arguments,
        [](Promise<Value>& promise, const QByteArray& bytes, const QString& where) {
        HostEnvelope envelope;
        try {
            envelope = MethodCodec::decodeReply(bytes);
        } catch (const CodecError& e) {
            promise.reject(ChannelError{ChannelError::badMessage,
                                        QStringLiteral("unreadable answer to ") + where
                                            + QStringLiteral(": ") + QString::fromUtf8(e.what()),
                                        Value()}
                               .toError());
            // The promise tells the caller and this false tells the messenger. A well-formed error
            // answer from the host gives true below, since its bytes did decode.
            return false;
        }
        if (envelope.kind == HostEnvelope::Kind::Error)
            promise.reject(envelope.error.toError());
        else
            promise.resolve(std::move(envelope.value));
        return true;
        });
}

Value MethodChannel::readAnswer(const QByteArray& answer, const QString& method,
                                const QString& channel)
{
    HostEnvelope envelope;
    try {
        envelope = MethodCodec::decodeReply(answer);
    } catch (const CodecError& e) {
        throw ErrorException(ChannelError{
            ChannelError::badMessage,
            QStringLiteral("unreadable answer to %1 on channel %2: ").arg(method, channel)
                + QString::fromUtf8(e.what()),
            Value()}
                                 .toError());
    }
    if (envelope.kind == HostEnvelope::Kind::Error)
        throw ErrorException(envelope.error.toError());
    // A member of a local is not moved implicitly on return, so without the move the whole value
    // would be copied.
    return std::move(envelope.value);
}

Single<QByteArray> MethodChannel::invokeMethodEncoded(const QString& method, const Value& arguments,
                                                      qsizetype checkUpTo) const
{
    // The caller reads the answer itself (readAnswer), off the UI thread when it is large.
    return sendCall<QByteArray>(
        m_messenger, m_name, method, arguments,
        [checkUpTo](Promise<QByteArray>& promise, const QByteArray& bytes, const QString& where) {
        // With `checkUpTo` at 4096, an answer of 4096 bytes is decoded here and one of 4097 is
        // passed on unexamined. At the default of 0 only an empty answer is checked.
        if (bytes.size() <= checkUpTo) {
            try {
                (void)MethodCodec::decodeReply(bytes);
            } catch (const CodecError& e) {
                promise.reject(ChannelError{ChannelError::badMessage,
                                            QStringLiteral("unreadable answer to ") + where
                                                + QStringLiteral(": ")
                                                + QString::fromUtf8(e.what()),
                                            Value()}
                                   .toError());
                return false;
            }
        }
        // An error answer from the host resolves as well; it turns into a failure only when
        // readAnswer decodes it.
        promise.resolve(bytes);
        return true;
        });
}

} // namespace kelmoro
