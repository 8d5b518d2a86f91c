// The channel value codec: exact round trips, agreement with a second CBOR
// implementation, and refusal of every malformed input without a crash.
#include "runtime/channel/cbor_codec.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace kelmoro;

// Checks CborCodec from three sides: values encoded and decoded again, fixed byte strings compared
// with encoder output, and bad input that has to end in a CodecError. Most tests are tables in
// which a _data slot fills rows and the slot of the same name runs once per row. Decoded results
// are mostly judged by sameTyped(), because plain equality of JSON values treats an integer and a
// float of the same size as equal. The tests share no state, so their order does not matter.
Q_DECLARE_METATYPE(kelmoro::Value)

namespace {

// Turns spaced hex text into bytes. The spaces only mark where heads, lengths and payloads begin,
// so "18 18" and "1818" give the same two bytes.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Wraps the number 1 in depth one-element lists: depth 2 gives [[1]]. The explicit Value::array()
// matters, since a bare braced single value may be taken as a copy instead of a list, and the
// nesting would then not grow.
Value deepList(int depth)
{
    Value v = 1;
    for (int i = 0; i < depth; ++i)
        v = Value::array({v});
    return v;
}

// Equal value and equal kinds all the way down: 12 stays apart from 12.0.
bool sameTyped(const Value& a, const Value& b)
{
    // The library's == finds 12 and 12.0 equal, so the kinds are compared first. Signed and
    // unsigned storage both count as integer here, which lets a parsed 5 match a decoded 5.
    if (a.is_number_integer() != b.is_number_integer()
        || a.is_number_float() != b.is_number_float())
        return false;
    if (a.is_array()) {
        if (!b.is_array() || a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameTyped(a[i], b[i]))
                return false;
        return true;
    }
    if (a.is_object()) {
        if (!b.is_object() || a.size() != b.size())
            return false;
        // Both maps are walked in step, so order counts: {"a":1,"b":2} differs from {"b":2,"a":1}.
        // The size check above keeps ib from running past the end.
        auto ib = b.items().begin();
        for (const auto& [k, v] : a.items()) {
            if (k != ib.key() || !sameTyped(v, ib.value()))
                return false;
            ++ib;
        }
        return true;
    }
    // Only null, booleans, numbers, texts and other scalars of a get here. If b is a list or a
    // map, the differing types make == false.
    return a == b;
}

} // namespace

class CborCodecTest : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<Value>("value");
        QTest::newRow("null") << Value();
        QTest::newRow("true") << Value(true);
        QTest::newRow("false") << Value(false);
        QTest::newRow("zero") << Value(0);
        // 23 is the largest integer that fits in the low five bits of the head byte; from 24 on,
        // the number follows in 1, 2, 4 or 8 extra bytes.
        QTest::newRow("23 in the head") << Value(23);
        QTest::newRow("24 one byte") << Value(24);
        QTest::newRow("65536 four bytes") << Value(65536);
        QTest::newRow("2^32 eight bytes") << Value(std::int64_t(1) << 32);
        QTest::newRow("int64 max") << Value(std::numeric_limits<std::int64_t>::max());
        QTest::newRow("minus one") << Value(-1);
        // CBOR stores a negative number v as -1 - v, so -25 is stored as 24, the first negative
        // that needs an extra byte.
        QTest::newRow("minus 25") << Value(-25);
        QTest::newRow("int64 min") << Value(std::numeric_limits<std::int64_t>::min());
        QTest::newRow("float 1.5") << Value(1.5);
        QTest::newRow("float 12.0 stays float") << Value(12.0);
        // 0.1 changes when narrowed to single precision, so an encoder that always shortened
        // floats would fail here, as it would on 1e300, which lies outside the single range.
        QTest::newRow("float 0.1 needs double") << Value(0.1);
        QTest::newRow("float 1e300") << Value(1e300);
        QTest::newRow("float lowest") << Value(std::numeric_limits<double>::lowest());
        QTest::newRow("float denormal") << Value(std::numeric_limits<double>::denorm_min());
        QTest::newRow("infinity") << Value(std::numeric_limits<double>::infinity());
        QTest::newRow("minus infinity") << Value(-std::numeric_limits<double>::infinity());
        QTest::newRow("empty text") << Value("");
        QTest::newRow("ascii text") << Value("scan_image_picker");
        QTest::newRow("chinese text") << Value("全部相片");
        QTest::newRow("four-byte utf8") << Value("\xF0\x9F\x93\xB7 camera");
        // 70000 is above 65535, so the length itself needs four bytes.
        QTest::newRow("long text") << Value(std::string(70000, 'x'));
        QTest::newRow("empty list") << Value::array();
        QTest::newRow("empty map") << Value::object();
        QTest::newRow("mixed list") << Value::parse(R"([null, true, 1, -2, 2.5, "a", [], {}])");
        QTest::newRow("map order kept")
            << Value::parse(R"({"z": 1, "a": 2, "m": {"y": [], "b": {}}})");
        QTest::newRow("nested lists and maps") << Value::parse(
            R"({"IsKelmoroAlbumAllImages": [{"path": "/a.jpg", "size": 12, "realPath": "/r/a.jpg"}], "B": []})");
        // Exactly maxDepth lists must pass both ways; the tables of refused input take one more.
        QTest::newRow("nesting at the limit") << deepList(CborCodec::maxDepth);
    }
    void roundTrip()
    {
        QFETCH(Value, value);
        const QByteArray bytes = CborCodec::encode(value);
        const Value back = CborCodec::decode(bytes);
        // The dump shown on failure is cut to 200 characters because one row holds a text of
        // 70000.
        QVERIFY2(sameTyped(back, value), back.dump().substr(0, 200).c_str());
        // A second implementation reads our bytes the same, and we read its bytes the same.
        const auto* raw = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        QVERIFY(sameTyped(nlohmann::ordered_json::from_cbor(raw, raw + bytes.size()), value));
        const std::vector<std::uint8_t> theirs = nlohmann::ordered_json::to_cbor(value);
        QVERIFY(sameTyped(CborCodec::decode(theirs.data(), theirs.size()), value));
    }

    void notANumberRoundTrips()
    {
        // NaN is unequal even to itself, so it cannot be a row of roundTrip(), where sameTyped()
        // ends in ==.
        const Value back = CborCodec::decode(CborCodec::encode(Value(std::nan(""))));
        QVERIFY(back.is_number_float());
        QVERIFY(std::isnan(back.get<double>()));
    }

    void negativeZeroKeepsItsSign()
    {
        // -0.0 == 0.0 is true, so only the sign bit can show that the sign was lost.
        const Value back = CborCodec::decode(CborCodec::encode(Value(-0.0)));
        QVERIFY(back.is_number_float());
        QVERIFY(std::signbit(back.get<double>()));
    }

    void encodesExactBytes_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("0") << Value(0) << hex("00");
        QTest::newRow("24") << Value(24) << hex("18 18");
        QTest::newRow("-1") << Value(-1) << hex("20");
        // The stored number is -1 - v, here 2^63 - 1, which is why the payload is 7F followed by
        // FF bytes and not 80 followed by zeros.
        QTest::newRow("int64 min")
            << Value(std::numeric_limits<std::int64_t>::min()) << hex("3B 7FFFFFFFFFFFFFFF");
        // 1.5 is exact in single precision and takes four payload bytes; 0.1 is not and keeps all
        // eight.
        QTest::newRow("1.5 as single") << Value(1.5) << hex("FA 3FC00000");
        QTest::newRow("0.1 as double") << Value(0.1) << hex("FB 3FB999999999999A");
        // The first 61 is the head of a one-byte text, the second is the letter a itself.
        QTest::newRow("text") << Value("a") << hex("61 61");
        // "b" stays ahead of "a": entries are written in insertion order, not sorted.
        QTest::newRow("map in order")
            << Value::parse(R"({"b": 1, "a": null})") << hex("A2 6162 01 6161 F6");
        QTest::newRow("list") << Value::parse("[true, false]") << hex("82 F5 F4");
    }
    void encodesExactBytes()
    {
        QFETCH(Value, value);
        QFETCH(QByteArray, bytes);
        QCOMPARE(CborCodec::encode(value).toHex(' '), bytes.toHex(' '));
    }

    void decodesOtherValidForms_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Value>("value");
        // The encoder writes 1.5 as a single, but a half must be read too: in 3E00 the exponent
        // bits 01111 mean 2^0 and the top fraction bit adds 0.5.
        QTest::newRow("half float 1.5") << hex("F9 3E00") << Value(1.5);
        QTest::newRow("integer in a longer head than needed")
            << hex("1B 0000000000000005") << Value(5);
        QTest::newRow("indefinite list") << hex("9F 01 02 FF") << Value::parse("[1, 2]");
        QTest::newRow("indefinite map") << hex("BF 6161 01 FF") << Value::parse(R"({"a": 1})");
        // The chunks 61 61 ("a") and 62 62 63 ("bc") are joined until the break byte FF.
        QTest::newRow("indefinite text in chunks") << hex("7F 6161 62 6263 FF") << Value("abc");
        QTest::newRow("empty indefinite text") << hex("7F FF") << Value("");
        QTest::newRow("first of equal keys wins")
            << hex("A2 6161 01 6161 02") << Value::parse(R"({"a": 1})");
    }
    void decodesOtherValidForms()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Value, value);
        QVERIFY(sameTyped(CborCodec::decode(bytes), value));
    }

    void firstOfEqualKeysWinsInLargeMaps()
    {
        // Past the size where duplicates are found through an index rather than a scan.
        QByteArray bytes = hex("B8 19"); // 25 entries
        // Stopping at 24 keeps every value in a single byte, since char(i) is a complete CBOR
        // integer only up to 23. Each key is k plus two digits, matching the three-byte text head
        // 63.
        for (int i = 0; i < 24; ++i) {
            const QByteArray key = QByteArray("k") + QByteArray::number(i).rightJustified(2, '0');
            bytes += char(0x63) + key + char(i);
        }
        bytes += hex("63 6B3033 18 63"); // "k03" again, with 99
        const Value v = CborCodec::decode(bytes);
        // 25 entries are declared but one repeats a key, so 24 remain, and k03 keeps its first
        // value 3.
        QCOMPARE(v.size(), std::size_t(24));
        QCOMPARE(v["k03"].get<int>(), 3);
        QCOMPARE(v.begin().key(), std::string("k00"));
    }

    void refusesMalformed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << "empty message";
        QTest::newRow("truncated integer") << hex("19 01") << "truncated integer";
        QTest::newRow("truncated text") << hex("63 6162") << "text of 3 bytes declared, 2 left";
        // Every item takes at least one byte, so 2 items cannot fit in the 1 byte left, and the
        // count is refused as such. The next row has 2 bytes left, passes that check and fails
        // inside the first item.
        QTest::newRow("list shorter than declared")
            << hex("82 01") << "list of 2 items declared, 1 bytes left";
        QTest::newRow("truncated item of a list") << hex("82 19 01") << "truncated integer";
        QTest::newRow("truncated map value") << hex("A1 6161") << "truncated value";
        // An entry needs at least two bytes, one for the key and one for the value, so 2 entries
        // cannot fit in the 3 bytes left.
        QTest::newRow("map shorter than declared")
            << hex("A2 6161 01") << "map of 2 entries declared";
        QTest::newRow("truncated map key") << hex("A2 6161 63616263") << "truncated map key";
        QTest::newRow("truncated float") << hex("FB 0000") << "truncated float";
        QTest::newRow("indefinite list never ends") << hex("9F 01") << "truncated list";
        QTest::newRow("indefinite map never ends") << hex("BF 6161 01") << "truncated map";
        // The declared lengths in these rows must be weighed against the bytes left, not used to
        // reserve memory.
        QTest::newRow("huge text length") << hex("7B FFFFFFFFFFFFFFFF 61") << "declared";
        QTest::newRow("huge list length") << hex("9B 0000000100000000 01") << "declared";
        QTest::newRow("huge map length") << hex("BB 7FFFFFFFFFFFFFFF 6161 01") << "declared";
        QTest::newRow("list longer than the bytes") << hex("98 FF 01 02") << "declared";
        QTest::newRow("tag") << hex("C1 1A 00000000") << "tags are not supported";
        QTest::newRow("self-describe tag") << hex("D9 D9F7 01") << "tags are not supported";
        QTest::newRow("byte string") << hex("43 010203") << "byte strings are not supported";
        QTest::newRow("integer map key") << hex("A1 01 02") << "map key is not a text";
        QTest::newRow("list map key") << hex("A1 80 01") << "map key is not a text";
        QTest::newRow("trailing bytes") << hex("01 02") << "trailing bytes";
        // 1B 80... is 2^63, one above the int64 maximum; 3B 80... is -1 - 2^63, one below the
        // minimum.
        QTest::newRow("integer above int64")
            << hex("1B 8000000000000000") << "beyond the 64-bit signed range";
        QTest::newRow("integer below int64")
            << hex("3B 8000000000000000") << "beyond the 64-bit signed range";
        QTest::newRow("undefined") << hex("F7") << "undefined";
        QTest::newRow("simple value") << hex("F0") << "simple value";
        QTest::newRow("one-byte simple value") << hex("F8 20") << "simple value";
        QTest::newRow("lone break") << hex("FF") << "break outside";
        QTest::newRow("reserved length") << hex("1C") << "reserved additional information";
        QTest::newRow("indefinite integer") << hex("1F") << "indefinite length";
        // C3 announces a two-byte character but 28 is no continuation byte. The rows after it are
        // an overlong slash, the surrogate D800 and the code point 110000, just above the Unicode
        // limit.
        QTest::newRow("bad utf8") << hex("62 C328") << "UTF-8";
        QTest::newRow("overlong utf8") << hex("62 C0AF") << "UTF-8";
        QTest::newRow("surrogate in utf8") << hex("63 EDA080") << "UTF-8";
        QTest::newRow("code point above unicode") << hex("64 F4908080") << "UTF-8";
        QTest::newRow("bad utf8 in a key") << hex("A1 61FF 01") << "UTF-8";
        // Chunks of an indefinite text must be texts of definite length, so neither a nested 7F
        // nor a byte string is accepted.
        QTest::newRow("nested indefinite text") << hex("7F 7F 6161 FF FF") << "chunk";
        QTest::newRow("byte chunk in a text") << hex("7F 4161 FF") << "chunk";
        QTest::newRow("nesting one past the limit")
            << QByteArray(CborCodec::maxDepth + 1, char(0x81)) + hex("01") << "nested deeper than";
        // A million lists are opened and none closed. The depth limit has to stop this before
        // recursion uses up the stack, so the expected reason is depth, not truncation.
        QTest::newRow("nesting bomb") << QByteArray(1 << 20, char(0x9F)) << "nested deeper than";
        // Each pair of A1 bytes becomes A1 61 61, a one-entry map whose key is "a" and whose value
        // is the next map, giving 32768 levels.
        QTest::newRow("map nesting bomb")
            << QByteArray(1 << 16, char(0xA1)).replace(QByteArray(2, char(0xA1)), hex("A1 6161"))
            << "nested deeper than";
    }
    void refusesMalformed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        // Only CodecError is caught, so an exception of another type escapes instead of passing as
        // a refusal. The reason is matched as a substring, which leaves the rest of the message
        // free to change.
        try {
            CborCodec::decode(bytes);
            QFAIL("decoded");
        } catch (const CodecError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        }
    }

    void refusesToEncode_data()
    {
        QTest::addColumn<Value>("value");
        QTest::addColumn<QString>("reason");
        // 2^63 fits the unsigned storage of a Value but is one more than int64 can hold.
        QTest::newRow("unsigned above int64")
            << Value(std::uint64_t(1) << 63) << "64-bit signed range";
        QTest::newRow("bytes") << Value::binary({1, 2, 3}) << "byte strings";
        QTest::newRow("bad utf8 text") << Value("\xC3\x28") << "UTF-8";
        QTest::newRow("bad utf8 key") << Value::object({{"\xFF", 1}}) << "UTF-8";
        QTest::newRow("too deep") << deepList(CborCodec::maxDepth + 1) << "nested deeper than";
    }
    void refusesToEncode()
    {
        QFETCH(Value, value);
        QFETCH(QString, reason);
        try {
            CborCodec::encode(value);
            QFAIL("encoded");
        } catch (const CodecError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        }
    }

    void unsignedWithinRangeEncodesAsInteger()
    {
        // The library stores this 42 as unsigned, a separate case from the signed integers above.
        const Value back = CborCodec::decode(CborCodec::encode(Value(std::uint64_t(42))));
        QVERIFY(back.is_number_integer());
        QCOMPARE(back.get<std::int64_t>(), 42);
    }
};

QTEST_GUILESS_MAIN(CborCodecTest)
#include "test_cbor_codec.moc"
