/*
 * Reads optional members of a JSON object with strict types and throws DecodeError at the first
 * mismatch. Each reader looks its member up through present(), so a missing key and null both end
 * the read early, and extends the caller's Path by the key only to name a failure in fail().
 */
#include "common/json/json_reader.h"

#include <limits>

namespace kelmoro::json {

DecodeError::DecodeError(std::string path, std::string expected)
    : std::runtime_error((path.empty() ? std::string("top level") : path) + ": expected "
                         + expected),
      m_path(std::move(path)), m_expected(std::move(expected))
{
}

std::string Path::text() const
{
    if (isTop())
        return {};
    std::string head = parent->text();
    // An empty head means the parent is the top, so a first member reads "data" and not ".data".
    // Index 1 below "data.cards" takes the last line and gives "data.cards[1]".
    if (key)
        return head.empty() ? std::string(key) : head + '.' + key;
    return head + '[' + std::to_string(index) + ']';
}

void fail(const Path& at, const char* expected)
{
    throw DecodeError(at.text(), expected);
}

const Value* present(const Value& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<std::int64_t> readInteger(const Value& object, const char* key, const Path& here)
{
    const Value* v = present(object, key);
    if (!v)
        return std::nullopt;
    // The parser keeps 12 apart from 12.0 and 1e3 (those are reals); a plain
    // literal that is not negative arrives unsigned and may exceed int64.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        // 9223372036854775807 passes; 9223372036854775808 would turn negative in the cast below,
        // so it is refused.
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            fail(here.member(key), "an integer within the signed 64-bit range");
        return std::int64_t(u);
    }
    if (v->is_number_integer())
        return v->get<std::int64_t>();
    fail(here.member(key), "an integer");
}

std::optional<std::string> readText(const Value& object, const char* key, const Path& here)
{
    const Value* v = present(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        fail(here.member(key), "a string");
    return v->get_ref<const std::string&>();
}

std::optional<Nothing> readNothing(const Value& object, const char* key, const Path& here)
{
    // Any value other than null is a failure, so the result is always empty.
    if (present(object, key))
        fail(here.member(key), "null");
    return std::nullopt;
}

} // namespace kelmoro::json
