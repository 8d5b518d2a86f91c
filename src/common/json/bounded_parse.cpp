#include "common/json/bounded_parse.h"

#include <vector>

namespace kelmoro::json {

namespace {

constexpr int kNumberOverflowId = 406; // the JSON library's "number overflow" error

// Builds the value from the parser's events, as the library's own builder
// does, but stops at the first list or object nested too deep, before the
// value grows past what the rest of the module can walk.
class BoundedBuilder {
public:
    explicit BoundedBuilder(Value& root) : m_root(root) { m_stack.reserve(16); }

    bool null() { return place(Value(nullptr)); }
    bool boolean(bool v) { return place(Value(v)); }
    bool number_integer(Value::number_integer_t v) { return place(Value(v)); }
    bool number_unsigned(Value::number_unsigned_t v) { return place(Value(v)); }
    bool number_float(Value::number_float_t v, const Value::string_t&) { return place(Value(v)); }
    bool string(Value::string_t& v) { return place(Value(std::move(v))); }
    bool binary(Value::binary_t& v) { return place(Value(std::move(v))); }

    bool start_object(std::size_t) { return open(Value::value_t::object); }
    bool start_array(std::size_t) { return open(Value::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Value::string_t& k)
    {
        // A repeated key is refused: which of its values counts is read
        // differently by different readers ({"error":1,"error":0}).
        ++m_keys;
        auto placed = m_stack.back()->get_ref<Value::object_t&>().emplace(std::move(k), Value());
        if (!placed.second) {
            m_repeatedKey = m_keys;
            return false;
        }
        m_slot = &placed.first->second;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& e)
    {
        m_failed = true;
        m_errorByte = position;
        m_errorId = e.id;
        m_errorText = e.what();
        return false;
    }

    bool tooDeep() const { return m_tooDeep; }
    // The ordinal (from 1) of the key that repeated one before it in its object; 0: none.
    std::size_t repeatedKey() const { return m_repeatedKey; }
    bool failed() const { return m_failed; }
    std::size_t errorByte() const { return m_errorByte; }
    int errorId() const { return m_errorId; }
    const std::string& errorText() const { return m_errorText; }

private:
    Value* put(Value&& v)
    {
        if (m_stack.empty()) {
            m_root = std::move(v);
            return &m_root;
        }
        Value& top = *m_stack.back();
        if (top.is_array()) {
            auto& list = top.get_ref<Value::array_t&>();
            list.push_back(std::move(v));
            return &list.back();
        }
        *m_slot = std::move(v);
        return m_slot;
    }
    bool place(Value&& v)
    {
        put(std::move(v));
        return true;
    }
    bool open(Value::value_t type)
    {
        if (m_stack.size() >= std::size_t(kMaxDepth)) {
            m_tooDeep = true;
            return false;
        }
        m_stack.push_back(put(Value(type)));
        return true;
    }
    bool close()
    {
        m_stack.pop_back();
        return true;
    }

    Value& m_root;
    std::vector<Value*> m_stack; // the open lists and objects, innermost last
    Value* m_slot = nullptr;     // where the value after a key goes
    bool m_tooDeep = false;
    std::size_t m_keys = 0;
    std::size_t m_repeatedKey = 0;
    bool m_failed = false;
    std::size_t m_errorByte = 0;
    int m_errorId = 0;
    std::string m_errorText;
};

// The byte (from 1) of the bracket that opens one level too many. Only asked
// after the parser stopped there, so everything before it is valid JSON.
std::size_t tooDeepAt(std::string_view text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth)
                return i + 1;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size();
}

// The byte (from 1) of the opening quote of the `ordinal`-th object key.
// Only asked after the parser stopped at that key, so everything before it is
// valid JSON: a text after "{" or "," inside an object is a key.
std::size_t keyAt(std::string_view text, std::size_t ordinal)
{
    std::vector<bool> inObject; // for each open list or object: is it an object
    bool expectKey = false;
    std::size_t keys = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            if (expectKey && ++keys == ordinal)
                return i + 1;
            expectKey = false;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\')
                    ++i;
            }
        } else if (c == '{' || c == '[') {
            inObject.push_back(c == '{');
            expectKey = c == '{';
        } else if (c == '}' || c == ']') {
            if (!inObject.empty())
                inObject.pop_back();
            expectKey = false;
        } else if (c == ',') {
            expectKey = !inObject.empty() && inObject.back();
        }
    }
    return text.size();
}

} // namespace

ParseError::ParseError(Kind kind, std::size_t byte, const std::string& detail)
    : std::runtime_error(detail), m_kind(kind), m_byte(byte)
{
}

Value parseBounded(std::string_view text)
{
    Value root;
    BoundedBuilder builder(root);
    try {
        if (Value::sax_parse(text.begin(), text.end(), &builder))
            return root;
    } catch (const nlohmann::json::exception& e) {
        // The parser reports through the builder; this is only a safety net.
        throw ParseError(ParseError::Kind::syntax, 0, e.what());
    }
    if (builder.tooDeep()) {
        const std::size_t at = tooDeepAt(text);
        throw ParseError(ParseError::Kind::tooDeep, at,
                         "lists and objects nested deeper than " + std::to_string(kMaxDepth)
                             + " at byte " + std::to_string(at));
    }
    if (builder.repeatedKey() != 0) {
        const std::size_t at = keyAt(text, builder.repeatedKey());
        throw ParseError(ParseError::Kind::syntax, at,
                         "a key repeated in its object at byte " + std::to_string(at));
    }
    if (builder.errorId() == kNumberOverflowId) {
        throw ParseError(ParseError::Kind::outOfRange, builder.errorByte(),
                         "number beyond the range of a double at byte "
                             + std::to_string(builder.errorByte()));
    }
    throw ParseError(ParseError::Kind::syntax, builder.errorByte(), builder.errorText());
}

} // namespace kelmoro::json
