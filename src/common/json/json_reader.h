#pragma once

#include "runtime/value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Strict typed reading of decoded JSON documents for the entity records:
// nothing is converted, a missing key and JSON null both give nothing, and a
// failure names the key path where reading stopped. No Qt objects, so entity
// decoding runs without an application (benchmarks, fuzzing).
namespace kelmoro::json {

// A field that admits only JSON null: it holds nothing, and null is written back.
using Nothing = std::nullptr_t;

// Why a document could not be decoded: where (a key path such as
// "data.report.cards[1].drafts[0].image") and which JSON type was expected.
class DecodeError : public std::runtime_error {
public:
    DecodeError(std::string path, std::string expected);

    // Dotted key path with list indices; empty when the top-level value itself was wrong.
    const std::string& path() const { return m_path; }
    // What the value there should have been, e.g. "a string".
    const std::string& expected() const { return m_expected; }

private:
    std::string m_path;
    std::string m_expected;
};

// Where the decoder stands, as a chain of nodes on the stack; the dotted text
// is only built when a failure has to name it.
struct Path {
    const Path* parent = nullptr;
    const char* key = nullptr; // member name; null for a list element or the top level
    std::size_t index = 0;

    Path member(const char* name) const { return Path{this, name, 0}; }
    Path element(std::size_t i) const { return Path{this, nullptr, i}; }
    bool isTop() const { return parent == nullptr; }
    std::string text() const;
};

[[noreturn]] void fail(const Path& at, const char* expected);

// The member's value, or null when the key is missing or holds JSON null.
const Value* present(const Value& object, const char* key);

std::optional<std::int64_t> readInteger(const Value& object, const char* key, const Path& here);
std::optional<std::string> readText(const Value& object, const char* key, const Path& here);
// Accepts only a missing key or null.
std::optional<Nothing> readNothing(const Value& object, const char* key, const Path& here);

// A nested record: `decode(object, path)` builds it from an object value.
template<class Record, class Decode>
std::optional<Record> readRecord(const Value& object, const char* key, const Path& here,
                                 Decode decode)
{
    const Value* v = present(object, key);
    if (!v)
        return std::nullopt;
    const Path at = here.member(key);
    if (!v->is_object())
        fail(at, "an object");
    return decode(*v, at);
}

// A list of records; a missing list and an empty one stay apart.
template<class Record, class Decode>
std::optional<std::vector<Record>> readList(const Value& object, const char* key, const Path& here,
                                            Decode decode)
{
    const Value* v = present(object, key);
    if (!v)
        return std::nullopt;
    const Path at = here.member(key);
    if (!v->is_array())
        fail(at, "an array");
    std::vector<Record> list;
    list.reserve(v->size());
    std::size_t i = 0;
    for (const Value& element : *v) {
        const Path elementAt = at.element(i++);
        if (!element.is_object())
            fail(elementAt, "an object");
        list.push_back(decode(element, elementAt));
    }
    return list;
}

// The top record of a document, which must be an object.
template<class Record, class Decode>
Record decodeTop(const Value& json, Decode decode)
{
    const Path top;
    if (!json.is_object())
        fail(top, "an object");
    return decode(json, top);
}

// Writing back: scalars as their value or null, lists of records as arrays.
template<class T>
Value scalar(const std::optional<T>& field)
{
    return field ? Value(*field) : Value(nullptr);
}

template<class Record>
Value list(const std::vector<Record>& records)
{
    Value out = Value::array();
    for (const Record& r : records)
        out.push_back(r.toJson());
    return out;
}

} // namespace kelmoro::json
