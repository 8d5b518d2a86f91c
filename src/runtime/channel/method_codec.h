#pragma once

#include "runtime/channel/cbor_codec.h"
#include "runtime/channel/channel_error.h"
#include "runtime/value.h"

#include <QByteArray>
#include <QString>

namespace kelmoro {

// A method call as it travels on a channel.
struct MethodCall {
    QString method;
    Value arguments;
};

// One message from the host: the answer to a call (Result or Error) or a
// message of an event channel (Event, Error or End).
struct HostEnvelope {
    enum class Kind { Result, Event, Error, End };
    Kind kind = Kind::Result;
    Value value;        // Result and Event
    ChannelError error; // Error
};

// The envelopes of the channels, each one CBOR map:
//   call    {"method": text, "arguments": value}
//   success {"result": value}
//   error   {"error": code text, "message": text or null, "details": value}
//           ("message" and "details" may be left out and then count as null)
//   event   {"event": value}
//   end     {"end": null}
// Decoding accepts the keys of a map in any order and refuses any other key,
// a missing one, or a value of the wrong type, with CodecError.
class MethodCodec {
public:
    static QByteArray encodeMethodCall(const QString& method, const Value& arguments);
    static MethodCall decodeMethodCall(const QByteArray& bytes);

    static QByteArray encodeSuccess(const Value& result);
    static QByteArray encodeError(const ChannelError& error);
    static QByteArray encodeEvent(const Value& event);
    static QByteArray encodeEnd();

    // The same envelopes around a value that is already CBOR; the bytes are
    // spliced in as they are and checked when the module decodes the message.
    // An empty value stands for null.
    static QByteArray encodeSuccessRaw(const QByteArray& resultCbor);
    static QByteArray encodeEventRaw(const QByteArray& eventCbor);
    static QByteArray encodeErrorRaw(const QString& code, const std::optional<QString>& message,
                                     const QByteArray& detailsCbor);

    static HostEnvelope decodeReply(const QByteArray& bytes); // Result or Error
    static HostEnvelope decodeEvent(const QByteArray& bytes); // Event, Error or End
};

} // namespace kelmoro
