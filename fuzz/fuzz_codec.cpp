// Fuzzes the channel codec with arbitrary host bytes: decoding either refuses
// with CodecError or gives a value that encodes and decodes back to the same
// bytes; the envelope readers refuse or read, never crash.
#include "runtime/channel/cbor_codec.h"
#include "runtime/channel/method_codec.h"

#include <cstdlib>

using namespace kelmoro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        const Value v = CborCodec::decode(data, size);
        // Whatever the codec accepts it must be able to send back unchanged.
        const QByteArray once = CborCodec::encode(v);
        const QByteArray twice = CborCodec::encode(CborCodec::decode(once));
        if (once != twice)
            std::abort();
    } catch (const CodecError&) {
    }
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        MethodCodec::decodeReply(bytes);
    } catch (const CodecError&) {
    }
    try {
        MethodCodec::decodeEvent(bytes);
    } catch (const CodecError&) {
    }
    try {
        MethodCodec::decodeMethodCall(bytes);
    } catch (const CodecError&) {
    }
    return 0;
}
