#include "plugin/scan_reply_reader.h"

#include "runtime/channel/cbor_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace kelmoro::plugin {

namespace {

enum Major : std::uint8_t { Unsigned = 0, Negative = 1, Text = 3, List = 4, Map = 5 };
constexpr std::uint8_t kNull = 0xF6, kFalse = 0xF4, kTrue = 0xF5;
constexpr std::uint64_t kInt64Max = std::uint64_t(std::numeric_limits<std::int64_t>::max());
// A declared count reserves at most this many photos ahead (80 MB of
// address space, touched only as photos arrive): a few bytes could
// otherwise claim a gigabyte. Real libraries fit, so their lists are
// allocated once instead of grown and copied.
constexpr std::uint64_t kMaxReserve = 1 << 20;

// Thrown inside this file only: the answer is not of the plain shape, and
// the general reader takes over.
struct NotPlain {};

class Cursor {
public:
    explicit Cursor(const QByteArray& bytes)
        : m_start(bytes.constData()), m_p(reinterpret_cast<const std::uint8_t*>(bytes.constData())),
          m_end(m_p + bytes.size())
    {
    }

    const char* start() const { return m_start; }

    bool atEnd() const { return m_p == m_end; }
    std::uint8_t peek() const
    {
        if (m_p == m_end)
            throw NotPlain{};
        return *m_p;
    }
    void skipByte() { ++m_p; }

    // The count of a definite list or map head of the given major type.
    std::uint64_t head(std::uint8_t major)
    {
        const std::uint8_t b = peek();
        if ((b >> 5) != major)
            throw NotPlain{};
        ++m_p;
        const std::uint64_t n = argument(b & 0x1F);
        // Every entry takes at least a byte: a bigger count is a lie.
        if (n > std::uint64_t(m_end - m_p))
            throw NotPlain{};
        return n;
    }

    // A definite text, checked as the general reader checks it; a view into the answer.
    std::pair<const char*, std::size_t> text()
    {
        const std::uint64_t n = head(Text);
        const char* s = reinterpret_cast<const char*>(m_p);
        if (!CborCodec::isValidUtf8(s, std::size_t(n)))
            throw NotPlain{};
        m_p += n;
        return {s, std::size_t(n)};
    }

    std::int64_t integer()
    {
        const std::uint8_t major = peek() >> 5;
        if (major != Unsigned && major != Negative)
            throw NotPlain{};
        const std::uint64_t n = argument(*m_p++ & 0x1F);
        if (n > kInt64Max)
            throw NotPlain{};
        return major == Unsigned ? std::int64_t(n) : -1 - std::int64_t(n);
    }

    // Steps over a plain value (a text, an integer, null, true or false).
    void skipPlain()
    {
        const std::uint8_t b = peek();
        if (b == kNull || b == kTrue || b == kFalse) {
            ++m_p;
            return;
        }
        if ((b >> 5) == Text) {
            text();
            return;
        }
        integer();
    }

private:
    std::uint64_t argument(std::uint8_t info)
    {
        if (info < 24)
            return info;
        int bytes = 0;
        switch (info) {
        case 24: bytes = 1; break;
        case 25: bytes = 2; break;
        case 26: bytes = 4; break;
        case 27: bytes = 8; break;
        default: throw NotPlain{}; // indefinite lengths and reserved values
        }
        if (m_end - m_p < bytes)
            throw NotPlain{};
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | m_p[i];
        m_p += bytes;
        return v;
    }

    const char* m_start;
    const std::uint8_t* m_p;
    const std::uint8_t* m_end;
};

bool is(std::pair<const char*, std::size_t> key, const char* name, std::size_t length)
{
    return key.second == length && std::memcmp(key.first, name, length) == 0;
}

// A text as a view into the answer (`base` holds the answer's bytes).
// "path" and "realPath" are usually the same file: the second then views
// the very same bytes.
PhotoText textOrNull(Cursor& in, const PhotoText& base, const PhotoText& same,
                     std::pair<const char*, std::size_t>& sameBytes)
{
    if (in.peek() == kNull) {
        in.skipByte();
        return std::nullopt;
    }
    const auto t = in.text();
    if (same && sameBytes.second == t.second
        && std::memcmp(sameBytes.first, t.first, t.second) == 0)
        return same;
    sameBytes = t;
    return PhotoText::viewLike(base, std::size_t(t.first - in.start()), t.second);
}

ScanImageItem photo(Cursor& in, const PhotoText& base)
{
    ScanImageItem item;
    bool seenPath = false, seenReal = false, seenSize = false;
    std::pair<const char*, std::size_t> lastText{nullptr, 0};
    const std::uint64_t keys = in.head(Map);
    for (std::uint64_t k = 0; k < keys; ++k) {
        const auto key = in.text();
        if (is(key, "path", 4)) {
            if (std::exchange(seenPath, true))
                throw NotPlain{};
            item.path = textOrNull(in, base, item.realPath, lastText);
        } else if (is(key, "realPath", 8)) {
            if (std::exchange(seenReal, true))
                throw NotPlain{};
            item.realPath = textOrNull(in, base, item.path, lastText);
        } else if (is(key, "size", 4)) {
            if (std::exchange(seenSize, true))
                throw NotPlain{};
            if (in.peek() == kNull)
                in.skipByte();
            else
                item.size = in.integer();
        } else {
            in.skipPlain(); // other keys are ignored
        }
    }
    return item;
}

} // namespace

std::optional<ScanImageMap> readScanReplyDirect(const QByteArray& answer)
{
    // Views hold 32-bit offsets; a larger answer is no plain one.
    if (std::uint64_t(answer.size()) > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    try {
        Cursor in(answer);
        const PhotoText base = PhotoText::view(answer, 0, 0);
        if (in.head(Map) != 1 || !is(in.text(), "result", 6))
            return std::nullopt;
        ScanImageMap map;
        std::uint64_t photos = 0;
        const std::uint64_t directories = in.head(Map);
        for (std::uint64_t d = 0; d < directories; ++d) {
            const auto key = in.text();
            const std::uint64_t count = in.head(List);
            photos += count;
            if (photos > maxScanPhotos)
                return std::nullopt; // the general way refuses it, before building anything
            ScanImageMap::Items items;
            items.reserve(std::size_t(std::min(count, kMaxReserve)));
            for (std::uint64_t i = 0; i < count; ++i)
                items.push_back(photo(in, base));
            if (!map.insert(QString::fromUtf8(key.first, qsizetype(key.second)), std::move(items)))
                return std::nullopt; // a repeated directory: the general reader keeps the first
        }
        if (!in.atEnd())
            return std::nullopt;
        return map;
    } catch (const NotPlain&) {
        return std::nullopt;
    }
}

namespace {

// Walks an answer as the codec would read it, counting instead of building.
class Counter {
public:
    enum class Role { Envelope, Result, Directory, Other };
    struct Malformed {};
    struct Over {
        QString what;
    };

    explicit Counter(const QByteArray& bytes)
        : m_p(reinterpret_cast<const std::uint8_t*>(bytes.constData())), m_end(m_p + bytes.size())
    {
    }

    void value(Role role, int depth)
    {
        if (depth > CborCodec::maxDepth)
            throw Malformed{};
        if (++m_values > maxScanValues)
            throw Over{QStringLiteral("more than %1 values").arg(maxScanValues)};
        const std::uint8_t b = byte();
        const std::uint8_t major = b >> 5, info = b & 0x1F;
        switch (major) {
        case 0:
        case 1: argument(info); return;
        case 2:
        case 3:
            if (info == 31) {
                while (peek() != 0xFF)
                    chunk(major);
                ++m_p;
            } else {
                skip(argument(info));
            }
            return;
        case 4: list(role == Role::Directory, info, depth); return;
        case 5: map(role, info, depth); return;
        case 7:
            if (info <= 24) {
                skip(info == 24 ? 1 : 0);
                return;
            }
            if (info >= 25 && info <= 27) {
                skip(std::uint64_t(1) << (info - 24));
                return;
            }
            throw Malformed{};
        default: throw Malformed{}; // tags: the codec refuses them anyway
        }
    }

    bool atEnd() const { return m_p == m_end; }

private:
    std::uint8_t peek() const
    {
        if (m_p == m_end)
            throw Malformed{};
        return *m_p;
    }
    std::uint8_t byte()
    {
        const std::uint8_t b = peek();
        ++m_p;
        return b;
    }
    void skip(std::uint64_t n)
    {
        if (n > std::uint64_t(m_end - m_p))
            throw Malformed{};
        m_p += n;
    }
    std::uint64_t argument(std::uint8_t info)
    {
        if (info < 24)
            return info;
        if (info > 27)
            throw Malformed{};
        const int bytes = 1 << (info - 24);
        if (m_end - m_p < bytes)
            throw Malformed{};
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | m_p[i];
        m_p += bytes;
        return v;
    }
    void chunk(std::uint8_t major)
    {
        const std::uint8_t b = byte();
        if ((b >> 5) != major || (b & 0x1F) == 31)
            throw Malformed{};
        skip(argument(b & 0x1F));
    }
    void photo()
    {
        if (++m_photos > maxScanPhotos)
            throw Over{QStringLiteral("more than %1 photos").arg(maxScanPhotos)};
    }
    void list(bool photos, std::uint8_t info, int depth)
    {
        if (info == 31) {
            while (peek() != 0xFF) {
                if (photos)
                    photo();
                value(Role::Other, depth + 1);
            }
            ++m_p;
            return;
        }
        const std::uint64_t n = argument(info);
        for (std::uint64_t i = 0; i < n; ++i) {
            if (photos)
                photo();
            value(Role::Other, depth + 1);
        }
    }
    void map(Role role, std::uint8_t info, int depth)
    {
        const bool indefinite = info == 31;
        const std::uint64_t n = indefinite ? 0 : argument(info);
        for (std::uint64_t i = 0; indefinite ? peek() != 0xFF : i < n; ++i) {
            const Role inner = role == Role::Result                      ? Role::Directory
                               : role == Role::Envelope && isResultKey() ? Role::Result
                                                                         : Role::Other;
            value(Role::Other, depth + 1); // the key
            value(inner, depth + 1);
        }
        if (indefinite)
            ++m_p;
    }
    bool isResultKey() const
    {
        static const char key[] = "\x66"
                                  "result"; // the text "result"
        return m_end - m_p >= 7 && std::memcmp(m_p, key, 7) == 0;
    }

    const std::uint8_t* m_p;
    const std::uint8_t* m_end;
    std::uint64_t m_values = 0;
    std::uint64_t m_photos = 0;
};

} // namespace

std::optional<QString> scanAnswerExcess(const QByteArray& answer)
{
    try {
        Counter counter(answer);
        counter.value(Counter::Role::Envelope, 0);
    } catch (const Counter::Over& over) {
        return over.what;
    } catch (const Counter::Malformed&) {
    }
    return std::nullopt;
}

} // namespace kelmoro::plugin
