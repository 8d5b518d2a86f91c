/*
 * Packs calls, answers and events into CBOR messages of one map each and unpacks them again. The
 * plain encoders build a Value and leave the bytes to CborCodec; the Raw ones write the map header
 * themselves and append ready-made CBOR. The decoders parse the whole message first, then move the
 * parts they need out of the parsed tree. For answers and events, the presence of "error" decides
 * the branch before the other keys are looked at.
 */
#include "runtime/channel/method_codec.h"

namespace kelmoro {

namespace {

const std::string kMethod = "method";
const std::string kArguments = "arguments";
const std::string kResult = "result";
const std::string kError = "error";
const std::string kMessage = "message";
const std::string kDetails = "details";
const std::string kEvent = "event";
const std::string kEnd = "end";

// The result points into `v`, which must stay alive while the map is used. It is mutable so that
// callers can move values out instead of copying them.
Value::object_t& envelopeMap(Value& v, const char* what)
{
    if (!v.is_object())
        throw CodecError(std::string(what) + " is not a map");
    return v.get_ref<Value::object_t&>();
}

// The error envelope's fields; `map` has "error" among its keys.
ChannelError readError(Value::object_t& map)
{
    ChannelError e;
    for (auto& [key, value] : map) {
        if (key == kError) {
            if (!value.is_string())
                throw CodecError("\"error\" of an error answer is not a text");
            e.code = toQString(value.get_ref<const std::string&>());
        } else if (key == kMessage) {
            if (value.is_string())
                e.message = toQString(value.get_ref<const std::string&>());
            else if (!value.is_null())
                throw CodecError("\"message\" of an error answer is neither a text nor null");
        } else if (key == kDetails) {
            e.details = std::move(value);
        } else {
            throw CodecError("unknown key \"" + key + "\" in an error answer");
        }
    }
    return e;
}

// The single entry of a one-entry envelope.
std::pair<const std::string, Value>& onlyEntry(Value::object_t& map, const char* what)
{
    // This refuses surplus keys and also keeps front() from being called on an empty map.
    if (map.size() != 1)
        throw CodecError(std::string(what) + " must have exactly one entry");
    return map.front();
}

// Going through the codec gives the right length header for a text of any size; "result" becomes
// 0x66 and its six letters.
QByteArray textCbor(const QString& s)
{
    return CborCodec::encode(Value(s.toStdString()));
}

} // namespace

QByteArray MethodCodec::encodeMethodCall(const QString& method, const Value& arguments)
{
    Value call = Value::object();
    call[kMethod] = method.toStdString();
    call[kArguments] = arguments;
    return CborCodec::encode(call);
}

MethodCall MethodCodec::decodeMethodCall(const QByteArray& bytes)
{
    Value v = CborCodec::decode(bytes);
    auto& map = envelopeMap(v, "a method call");
    MethodCall call;
    // Null is a valid value for the arguments, so only flags can tell a key that is present from
    // one that is missing.
    bool haveMethod = false, haveArguments = false;
    for (auto& [key, value] : map) {
        if (key == kMethod) {
            if (!value.is_string())
                throw CodecError("\"method\" of a call is not a text");
            call.method = toQString(value.get_ref<const std::string&>());
            haveMethod = true;
        } else if (key == kArguments) {
            call.arguments = std::move(value);
            haveArguments = true;
        } else {
            throw CodecError("unknown key \"" + key + "\" in a method call");
        }
    }
    if (!haveMethod || !haveArguments)
        throw CodecError("a method call needs \"method\" and \"arguments\"");
    return call;
}

QByteArray MethodCodec::encodeSuccess(const Value& result)
{
    Value v = Value::object();
    v[kResult] = result;
    return CborCodec::encode(v);
}

QByteArray MethodCodec::encodeError(const ChannelError& error)
{
    Value v = Value::object();
    v[kError] = error.code.toStdString();
    v[kMessage] = error.message ? Value(error.message->toStdString()) : Value();
    v[kDetails] = error.details;
    return CborCodec::encode(v);
}

QByteArray MethodCodec::encodeEvent(const Value& event)
{
    Value v = Value::object();
    v[kEvent] = event;
    return CborCodec::encode(v);
}

QByteArray MethodCodec::encodeEnd()
{
    Value v = Value::object();
    v[kEnd] = nullptr;
    return CborCodec::encode(v);
}

// A raw result of the single byte 0x05 gives 0xA1 (a map of one pair), seven bytes for "result"
// and then 0x05, nine in all. `resultCbor` has to hold exactly one CBOR item, because the header
// promises one pair and nothing is checked here.
QByteArray MethodCodec::encodeSuccessRaw(const QByteArray& resultCbor)
{
    QByteArray out("\xA1", 1);
    out += textCbor(QString::fromStdString(kResult));
    // 0xF6 is CBOR's null; appending nothing would leave the key without a value.
    out += resultCbor.isEmpty() ? QByteArray("\xF6", 1) : resultCbor;
    return out;
}

QByteArray MethodCodec::encodeEventRaw(const QByteArray& eventCbor)
{
    QByteArray out("\xA1", 1);
    out += textCbor(QString::fromStdString(kEvent));
    out += eventCbor.isEmpty() ? QByteArray("\xF6", 1) : eventCbor;
    return out;
}

QByteArray MethodCodec::encodeErrorRaw(const QString& code, const std::optional<QString>& message,
                                       const QByteArray& detailsCbor)
{
    // 0xA3 announces three pairs, so exactly three keys with their values must follow; a further
    // field needs a different header byte.
    QByteArray out("\xA3", 1);
    out += textCbor(QString::fromStdString(kError));
    out += textCbor(code);
    out += textCbor(QString::fromStdString(kMessage));
    out += message ? textCbor(*message) : QByteArray("\xF6", 1);
    out += textCbor(QString::fromStdString(kDetails));
    out += detailsCbor.isEmpty() ? QByteArray("\xF6", 1) : detailsCbor;
    return out;
}

HostEnvelope MethodCodec::decodeReply(const QByteArray& bytes)
{
    Value v = CborCodec::decode(bytes);
    auto& map = envelopeMap(v, "an answer");
    HostEnvelope out;
    // Error answers are picked out first because they may have up to three entries and would then
    // fail the one-entry check below. A map with both "error" and "result" also comes here and is
    // refused by readError for the unknown key.
    if (map.find(kError) != map.end()) {
        out.kind = HostEnvelope::Kind::Error;
        out.error = readError(map);
        return out;
    }
    auto& [key, value] = onlyEntry(map, "a success answer");
    if (key != kResult)
        throw CodecError("unknown key \"" + key + "\" in an answer");
    out.kind = HostEnvelope::Kind::Result;
    out.value = std::move(value);
    return out;
}

HostEnvelope MethodCodec::decodeEvent(const QByteArray& bytes)
{
    Value v = CborCodec::decode(bytes);
    auto& map = envelopeMap(v, "an event message");
    HostEnvelope out;
    if (map.find(kError) != map.end()) {
        out.kind = HostEnvelope::Kind::Error;
        out.error = readError(map);
        return out;
    }
    auto& [key, value] = onlyEntry(map, "an event message");
    if (key == kEvent) {
        out.kind = HostEnvelope::Kind::Event;
        out.value = std::move(value);
    } else if (key == kEnd) {
        // A value here is refused rather than dropped, so data sent along with an end does not
        // vanish unnoticed.
        if (!value.is_null())
            throw CodecError("\"end\" of an event message is not null");
        out.kind = HostEnvelope::Kind::End;
    } else {
        throw CodecError("unknown key \"" + key + "\" in an event message");
    }
    return out;
}

} // namespace kelmoro
