#pragma once

#include "runtime/channel/binary_messenger.h"
#include "runtime/channel/channel_error.h"
#include "runtime/single.h"
#include "runtime/value.h"

#include <QString>

namespace kelmoro {

// A named channel of method calls to the host. Each call goes out at once and
// its answer arrives as a one-shot stream: the host's result, or an Error
// whose detail is a ChannelError (the host's error answer, no handler on the
// host side, an answer the codec cannot read). A second answer to the same
// call is ignored. The channel object may go away before the answer comes.
class MethodChannel {
public:
    explicit MethodChannel(QString name, BinaryMessenger* messenger = nullptr);

    const QString& name() const { return m_name; }

    Single<Value> invokeMethod(const QString& method, const Value& arguments = Value()) const;
    // The same call, its answer handed over as the envelope's bytes, not yet
    // decoded (MethodCodec::decodeReply reads them), for answers big enough
    // to be read away from the UI thread. No handler and a dropped call fail
    // as with invokeMethod. An answer of at most `checkUpTo` bytes is checked
    // as it arrives, so a host that sends bytes of no envelope hears so (the
    // call then fails with "bad_message"); a larger one counts as taken
    // whatever its bytes, since reading it is what the caller moves off the
    // UI thread.
    Single<QByteArray> invokeMethodEncoded(const QString& method, const Value& arguments = Value(),
                                           qsizetype checkUpTo = 0) const;
    // Reads such an answer: the host's result, or ErrorException with the
    // error invokeMethod would have given (the host's error answer, or
    // "bad_message" for bytes that are no answer). Safe on any thread.
    static Value readAnswer(const QByteArray& answer, const QString& method,
                            const QString& channel);

private:
    QString m_name;
    BinaryMessenger* m_messenger;
};

} // namespace kelmoro
