#pragma once

#include "runtime/value.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kelmoro {

// Raised when bytes are not a message of the channel codec, or a value cannot
// be written as one. The text says what was wrong and, when decoding, where.
class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value codec of every channel message: CBOR (RFC 8949) restricted to the
// values the module exchanges with its host: null, booleans, 64-bit signed
// integers, floats, UTF-8 texts, lists and text-keyed maps in their order.
// Decoding takes untrusted bytes: anything outside that set, truncated,
// trailing, tagged or nested too deeply is refused with CodecError, and no
// allocation is made from a declared length before the bytes are there.
class CborCodec {
public:
    // Lists and maps nested deeper than this are refused.
    static constexpr int maxDepth = 128;

    static QByteArray encode(const Value& value);
    static void encodeTo(const Value& value, std::string& out);

    static Value decode(const std::uint8_t* data, std::size_t size);
    static Value decode(const QByteArray& bytes)
    {
        return decode(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                      std::size_t(bytes.size()));
    }

    // True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
    static bool isValidUtf8(const char* text, std::size_t size);
};

} // namespace kelmoro
