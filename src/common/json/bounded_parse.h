#pragma once

#include "runtime/value.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

// The one way the module turns text from outside (response bodies, fixture
// files) into a JSON value. It refuses what the JSON library would accept but
// the rest of the module cannot safely hold: nesting so deep that copying or
// writing the value back overflows the stack, and numbers beyond the range of
// a double.
namespace kelmoro::json {

// Lists and objects nested deeper than this are refused, as the channel codec does.
inline constexpr int kMaxDepth = 128;

// Why a text was refused. Every refusal carries the byte where reading stopped
// (counted from 1, as the JSON library counts), so callers report all of them
// as they report plain syntax errors.
class ParseError : public std::runtime_error {
public:
    enum class Kind {
        syntax,     // not JSON text (also: empty text, trailing data, bad UTF-8, a repeated key)
        tooDeep,    // lists and objects nested deeper than kMaxDepth
        outOfRange, // a number beyond the range of a double, such as 1e999
    };

    ParseError(Kind kind, std::size_t byte, const std::string& detail);

    Kind kind() const { return m_kind; }
    std::size_t byte() const { return m_byte; }

private:
    Kind m_kind;
    std::size_t m_byte;
};

// Parses one JSON text. Throws ParseError and nothing else from the JSON
// library; keeps key order and tells integers from reals, as Value::parse
// does. An object with a key twice is refused as a syntax error, as the
// channel codec refuses a map with a key twice.
Value parseBounded(std::string_view text);

} // namespace kelmoro::json
