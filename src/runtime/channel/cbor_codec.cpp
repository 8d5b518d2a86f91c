/*
 * Turns values into CBOR bytes and back. Decoding walks a byte range with a single read position:
 * the first byte of an item picks the branch, lists and maps recurse through item(), and a refusal
 * throws CodecError with the offset reached. Encoding mirrors this with free functions that append
 * to one string and recurse under the same depth limit. Both directions pass texts through
 * isValidUtf8 and hold integers to the signed 64-bit range, so encoded values stay within what the
 * decoder reads.
 */
#include "runtime/channel/cbor_codec.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace kelmoro {

namespace {

constexpr std::uint64_t kInt64Max = std::uint64_t(std::numeric_limits<std::int64_t>::max());
// Maps below this size look for duplicate keys by scanning; larger ones index their keys.
constexpr std::size_t kLinearKeyScan = 16;
// Declared counts reserve at most this many slots ahead; the rest grows as items arrive.
constexpr std::uint64_t kMaxReserve = 1 << 14;

// The top three bits of an item's first byte; the low five are its additional information. 0x83
// splits into 4 and 3: a list of three items.
enum Major : std::uint8_t {
    Unsigned = 0,
    Negative = 1,
    Bytes = 2,
    Text = 3,
    List = 4,
    Map = 5,
    Tag = 6,
    Simple = 7
};
// All five low bits set. With major type 7 the same bits form kBreak, (7 << 5) | 31 = 0xFF, which
// closes whatever kIndefinite opened.
constexpr std::uint8_t kIndefinite = 31;
constexpr std::uint8_t kBreak = 0xFF;

// ---- decoding ----

class Reader {
public:
    // The bytes are borrowed, not copied, so the buffer must outlive the Reader. The read methods
    // keep m_p between m_begin and m_end, which lets remaining() cast the difference to an
    // unsigned size.
    Reader(const std::uint8_t* data, std::size_t size)
        : m_begin(data), m_p(data), m_end(data + size)
    {
    }

    // A message is exactly one value. The bytes 01 02 decode the 1 and then fail at byte 1 because
    // something is left over.
    Value document()
    {
        if (m_p == m_end)
            fail("empty message");
        Value v;
        item(v, 0);
        if (m_p != m_end)
            fail("trailing bytes after the value");
        return v;
    }

private:
    // Does not return, so callers need no return after it and a switch case ending in it cannot
    // fall through. The offset is where m_p stands now: a refused first byte was already consumed
    // by next(), so it is reported as byte 1.
    [[noreturn]] void fail(const std::string& what) const
    {
        throw CodecError("malformed message at byte " + std::to_string(m_p - m_begin) + ": "
                         + what);
    }

    std::size_t remaining() const { return std::size_t(m_end - m_p); }

    std::uint8_t next(const char* what)
    {
        if (m_p == m_end)
            fail(std::string("truncated ") + what);
        return *m_p++;
    }

    // The length is checked before anything is read and m_p moves only at the end, so a truncated
    // number is reported at its start. The bytes 01 F4 give (1 << 8) | 0xF4 = 500.
    std::uint64_t bigEndian(int bytes, const char* what)
    {
        if (remaining() < std::size_t(bytes))
            fail(std::string("truncated ") + what);
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | m_p[i];
        m_p += bytes;
        return v;
    }

    // The argument of a head whose additional information is `info` (not 31).
    std::uint64_t argument(std::uint8_t info, const char* what)
    {
        // Arguments below 24 sit in the head itself; 24 to 27 announce 1, 2, 4 or 8 bytes that
        // follow. Longer forms than necessary are accepted: 18 05 reads as 5, just like 05.
        if (info < 24)
            return info;
        switch (info) {
        case 24: return bigEndian(1, what);
        case 25: return bigEndian(2, what);
        case 26: return bigEndian(4, what);
        case 27: return bigEndian(8, what);
        default: fail("reserved additional information " + std::to_string(info));
        }
    }

    void checkUtf8(const std::uint8_t* p, std::size_t n)
    {
        if (!CborCodec::isValidUtf8(reinterpret_cast<const char*>(p), n))
            fail("text is not valid UTF-8");
    }

    // A definite text of `len` bytes at the read position, appended to `out`.
    void appendText(std::uint64_t len, std::string& out)
    {
        // Compared at full 64-bit width before the cast and the pointer step, so a huge declared
        // length cannot carry m_p past m_end.
        if (len > remaining())
            fail("text of " + std::to_string(len) + " bytes declared, "
                 + std::to_string(remaining()) + " left");
        checkUtf8(m_p, std::size_t(len));
        out.append(reinterpret_cast<const char*>(m_p), std::size_t(len));
        m_p += len;
    }

    // The text whose initial byte was just read (major type 3).
    void text(std::uint8_t info, std::string& out)
    {
        if (info != kIndefinite) {
            appendText(argument(info, "text length"), out);
            return;
        }
        // Chunks are joined until the break byte. Each passes through appendText and is checked
        // alone, so a character whose bytes are split over two chunks is refused even when the
        // joined text would be valid.
        for (;;) {
            const std::uint8_t b = next("text");
            if (b == kBreak)
                return;
            if ((b >> 5) != Text || (b & 0x1F) == kIndefinite)
                fail("a chunk of an indefinite text must be a definite text");
            appendText(argument(b & 0x1F, "text length"), out);
        }
    }

    // Small maps are scanned. Once 16 entries are present, the next lookup fills `index` with
    // hash-to-position pairs and later lookups use it. Positions are stored rather than pointers
    // because the entries move when their storage grows; they stay right because entries are only
    // appended.
    static bool hasKey(const Value::object_t& map, const std::string& key,
                       std::unordered_multimap<std::size_t, std::size_t>& index)
    {
        if (map.size() < kLinearKeyScan) {
            for (const auto& entry : map)
                if (entry.first == key)
                    return true;
            return false;
        }
        // An empty index means it was not built yet. From here on mapEntry must add each new key
        // to it, or a later duplicate would go unnoticed.
        if (index.empty()) {
            for (std::size_t i = 0; i < map.size(); ++i)
                index.emplace(std::hash<std::string>{}(map.begin()[std::ptrdiff_t(i)].first), i);
        }
        // Different keys can share a hash, so a hit counts only when the texts are equal too.
        auto [first, last] = index.equal_range(std::hash<std::string>{}(key));
        for (auto it = first; it != last; ++it)
            if (map.begin()[std::ptrdiff_t(it->second)].first == key)
                return true;
        return false;
    }

    void list(std::uint8_t info, Value& out, int depth)
    {
        out = Value::array();
        auto& items = out.get_ref<Value::array_t&>();
        if (info == kIndefinite) {
            for (;;) {
                if (m_p == m_end)
                    fail("truncated list");
                // The break is looked for before item() is called, since item() would read 0xFF as
                // a value and refuse it.
                if (*m_p == kBreak) {
                    ++m_p;
                    return;
                }
                // The slot is created first and decoded in place. The recursion fills only that
                // new element and never grows `items`, so the reference to it stays valid.
                items.emplace_back();
                item(items.back(), depth + 1);
            }
        }
        const std::uint64_t count = argument(info, "list length");
        // Checked before reserving: a head that declares a million items with ten bytes behind it
        // fails here without allocating for them.
        if (count > remaining()) // every item takes at least one byte
            fail("list of " + std::to_string(count) + " items declared, "
                 + std::to_string(remaining()) + " bytes left");
        items.reserve(std::size_t(std::min(count, kMaxReserve)));
        for (std::uint64_t i = 0; i < count; ++i) {
            items.emplace_back();
            item(items.back(), depth + 1);
        }
    }

    // Later entries under a key already present are read and dropped: the
    // first one wins, as it does everywhere the module reads host maps.
    void mapEntry(Value::object_t& entries,
                  std::unordered_multimap<std::size_t, std::size_t>& index, int depth)
    {
        const std::uint8_t b = next("map key");
        if ((b >> 5) != Text)
            fail("map key is not a text");
        std::string key;
        text(b & 0x1F, key);
        // The value of a repeated key still has to be decoded, because that is the only way to
        // move m_p to the next entry. A malformed value therefore fails the message even under a
        // key that is dropped.
        if (hasKey(entries, key, index)) {
            Value dropped;
            item(dropped, depth + 1);
            return;
        }
        // Appends without a key lookup of its own, so it relies on the hasKey() check just made.
        // Entries keep the order in which they arrived.
        entries.Container::emplace_back(std::move(key), Value());
        if (!index.empty())
            index.emplace(std::hash<std::string>{}(entries.back().first), entries.size() - 1);
        item(entries.back().second, depth + 1);
    }

    void map(std::uint8_t info, Value& out, int depth)
    {
        out = Value::object();
        auto& entries = out.get_ref<Value::object_t&>();
        // Local to this map: nested maps get their own index, so equal keys at different levels do
        // not clash.
        std::unordered_multimap<std::size_t, std::size_t> index;
        if (info == kIndefinite) {
            for (;;) {
                if (m_p == m_end)
                    fail("truncated map");
                if (*m_p == kBreak) {
                    ++m_p;
                    return;
                }
                mapEntry(entries, index, depth);
            }
        }
        const std::uint64_t count = argument(info, "map length");
        // A key and a value need one byte each at least. With 5 bytes left, 5 / 2 = 2 entries are
        // the most that can be declared.
        if (count > remaining() / 2) // every entry takes at least two bytes
            fail("map of " + std::to_string(count) + " entries declared, "
                 + std::to_string(remaining()) + " bytes left");
        entries.reserve(std::size_t(std::min(count, kMaxReserve)));
        for (std::uint64_t i = 0; i < count; ++i)
            mapEntry(entries, index, depth);
    }

    // One sign bit, five exponent bits, ten mantissa bits. 0x3C00 has exponent 15 and mantissa 0,
    // giving 1024 * 2^(15 - 25) = 1. Exponent 0 drops the implicit 1024, which covers zero and the
    // subnormals; exponent 31 is infinity or NaN.
    double halfFloat(std::uint16_t half)
    {
        const int exp = (half >> 10) & 0x1F;
        const int mant = half & 0x3FF;
        double v;
        if (exp == 0)
            v = std::ldexp(mant, -24);
        else if (exp != 31)
            v = std::ldexp(mant + 1024, exp - 25);
        else
            v = mant == 0 ? std::numeric_limits<double>::infinity()
                          : std::numeric_limits<double>::quiet_NaN();
        return (half & 0x8000) ? -v : v;
    }

    void simple(std::uint8_t info, Value& out)
    {
        switch (info) {
        case 20: out = false; return;
        case 21: out = true; return;
        case 22: out = nullptr; return;
        case 23: fail("undefined is not a supported value");
        case 25: out = halfFloat(std::uint16_t(bigEndian(2, "float"))); return;
        case 26: {
            const auto bits = std::uint32_t(bigEndian(4, "float"));
            float f;
            // Copies the bit pattern; a pointer cast would break the aliasing rules. Widening to
            // double afterwards is exact.
            std::memcpy(&f, &bits, sizeof f);
            out = double(f);
            return;
        }
        case 27: {
            const std::uint64_t bits = bigEndian(8, "float");
            double d;
            std::memcpy(&d, &bits, sizeof d);
            out = d;
            return;
        }
        // Lists, maps and texts consume their own break, so one that gets here stands where a
        // value was due, such as after a map key.
        case kIndefinite: fail("break outside an indefinite list, map or text");
        default: fail("simple value " + std::to_string(info) + " is not supported");
        }
    }

    void item(Value& out, int depth)
    {
        const std::uint8_t initial = next("value");
        const std::uint8_t major = initial >> 5;
        const std::uint8_t info = initial & 0x1F;
        switch (major) {
        case Unsigned: {
            if (info == kIndefinite)
                fail("integer with indefinite length");
            const std::uint64_t n = argument(info, "integer");
            // Checked while still unsigned, because the cast below would turn larger numbers
            // negative.
            if (n > kInt64Max)
                fail("integer beyond the 64-bit signed range");
            out = std::int64_t(n);
            return;
        }
        case Negative: {
            if (info == kIndefinite)
                fail("integer with indefinite length");
            const std::uint64_t n = argument(info, "integer");
            if (n > kInt64Max)
                fail("integer beyond the 64-bit signed range");
            // CBOR stores a negative number as -1 - n, so n = 499 means -500. The largest n
            // accepted gives exactly the smallest 64-bit integer, without overflow.
            out = -1 - std::int64_t(n);
            return;
        }
        case Bytes: fail("byte strings are not supported");
        case Text: {
            std::string s;
            text(info, s);
            out = std::move(s);
            return;
        }
        case List:
        case Map:
            // The outermost list or map has depth 0, so 128 levels are accepted and the 129th is
            // refused. This bounds the recursion, and with it the stack a message can use.
            if (depth >= CborCodec::maxDepth)
                fail("lists and maps nested deeper than " + std::to_string(CborCodec::maxDepth));
            if (major == List)
                list(info, out, depth);
            else
                map(info, out, depth);
            return;
        case Tag: fail("tags are not supported");
        default: simple(info, out); return;
        }
    }

    const std::uint8_t* m_begin;
    const std::uint8_t* m_p;
    const std::uint8_t* m_end;
};

// ---- encoding ----

void head(std::string& out, std::uint8_t major, std::uint64_t arg)
{
    // Writes the shortest form that holds the argument. A list of 5 is the single byte 85; the
    // unsigned integer 500 becomes 19 01 F4, where 19 is major type 0 with additional information
    // 25.
    const auto m = char(major << 5);
    if (arg < 24) {
        out.push_back(char(m | char(arg)));
        return;
    }
    int bytes;
    if (arg <= 0xFF) {
        out.push_back(char(m | 24));
        bytes = 1;
    } else if (arg <= 0xFFFF) {
        out.push_back(char(m | 25));
        bytes = 2;
    } else if (arg <= 0xFFFFFFFFull) {
        out.push_back(char(m | 26));
        bytes = 4;
    } else {
        out.push_back(char(m | 27));
        bytes = 8;
    }
    // Most significant byte first, the order bigEndian() reads.
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(char((arg >> (8 * i)) & 0xFF));
}

void textOut(std::string& out, const std::string& s)
{
    if (!CborCodec::isValidUtf8(s.data(), s.size()))
        throw CodecError("cannot encode a text that is not valid UTF-8");
    head(out, Text, s.size());
    out.append(s);
}

void floatOut(std::string& out, double d)
{
    if (std::isnan(d)) {
        // The length is passed explicitly because the last byte is zero and would otherwise end
        // the literal early. Every NaN is written as this one pattern, so its sign and payload are
        // lost.
        out.append("\xF9\x7E\x00", 3);
    } else if (std::isinf(d)) {
        // The range test comes first because converting a double beyond float's range is
        // undefined. A value goes out in four bytes only if it survives the round trip: 0.5 does,
        // 0.1 needs eight.
        out.append(d > 0 ? std::string("\xF9\x7C\x00", 3) : std::string("\xF9\xFC\x00", 3));
    } else if (std::fabs(d) <= FLT_MAX && double(float(d)) == d) {
        const float f = float(d);
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        out.push_back(char(0xFA));
        for (int i = 3; i >= 0; --i)
            out.push_back(char((bits >> (8 * i)) & 0xFF));
    } else {
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        out.push_back(char(0xFB));
        for (int i = 7; i >= 0; --i)
            out.push_back(char((bits >> (8 * i)) & 0xFF));
    }
}

void valueOut(std::string& out, const Value& v, int depth)
{
    switch (v.type()) {
    case Value::value_t::null: out.push_back(char(0xF6)); return;
    case Value::value_t::boolean: out.push_back(v.get<bool>() ? char(0xF5) : char(0xF4)); return;
    case Value::value_t::number_integer: {
        const auto i = v.get<std::int64_t>();
        // Adding 1 before negating keeps the smallest 64-bit integer from overflowing. For -500
        // the argument is -(-499) = 499.
        if (i >= 0)
            head(out, Unsigned, std::uint64_t(i));
        else
            head(out, Negative, std::uint64_t(-(i + 1)));
        return;
    }
    case Value::value_t::number_unsigned: {
        const auto u = v.get<std::uint64_t>();
        // Refused rather than written, since item() would reject it on reading.
        if (u > kInt64Max)
            throw CodecError("cannot encode an integer beyond the 64-bit signed range");
        head(out, Unsigned, u);
        return;
    }
    case Value::value_t::number_float: floatOut(out, v.get<double>()); return;
    case Value::value_t::string: textOut(out, v.get_ref<const std::string&>()); return;
    case Value::value_t::array:
        if (depth >= CborCodec::maxDepth)
            throw CodecError("cannot encode lists and maps nested deeper than "
                             + std::to_string(CborCodec::maxDepth));
        head(out, List, v.size());
        for (const auto& item : v)
            valueOut(out, item, depth + 1);
        return;
    case Value::value_t::object:
        if (depth >= CborCodec::maxDepth)
            throw CodecError("cannot encode lists and maps nested deeper than "
                             + std::to_string(CborCodec::maxDepth));
        // The count goes out before the entries, so the loop must write exactly one key and one
        // value for each.
        head(out, Map, v.size());
        for (const auto& [key, item] : v.items()) {
            textOut(out, key);
            valueOut(out, item, depth + 1);
        }
        return;
    case Value::value_t::binary: throw CodecError("cannot encode byte strings");
    case Value::value_t::discarded: break;
    }
    throw CodecError("cannot encode a discarded value");
}

} // namespace

Value CborCodec::decode(const std::uint8_t* data, std::size_t size)
{
    return Reader(data, size).document();
}

// Appends to whatever `out` holds. If a nested value is refused, the bytes written before it
// remain in `out`; encode() avoids this by using a string of its own that is discarded with the
// exception.
void CborCodec::encodeTo(const Value& value, std::string& out)
{
    valueOut(out, value, 0);
}

QByteArray CborCodec::encode(const Value& value)
{
    std::string out;
    encodeTo(value, out);
    return QByteArray(out.data(), qsizetype(out.size()));
}

bool CborCodec::isValidUtf8(const char* text, std::size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + size;
    while (p < end) {
        // Eight ASCII bytes at a time while they last.
        while (end - p >= 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, p, 8);
            // A set top bit in any of the eight bytes means non-ASCII. The code below then takes
            // one character, and the outer loop tries the fast path again.
            if (chunk & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        std::uint32_t cp;
        // Lead bytes C0 and C1 could only start overlong forms, and those above F4 only code
        // points past 10FFFF, so both groups are refused along with stray continuation bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The lead byte and its `extra` followers must all fit; a text that ends in mid-character
        // is invalid.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            const unsigned char cc = p[i];
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // E2 82 AC gives 2, then 0x82, then 0x20AC, which passes. Three bytes for less than 0x800
        // or four for less than 0x10000 are overlong, and D800 to DFFF are surrogates.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
            || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        p += extra + 1;
    }
    return true;
}

} // namespace kelmoro
