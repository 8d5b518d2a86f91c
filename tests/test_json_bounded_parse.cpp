// The bounded JSON parse every body goes through: what it refuses (a repeated
// key too), where it says reading stopped, and that what it accepts is the library's own value.
#include "common/json/bounded_parse.h"

#include <QtTest>

using namespace kelmoro;
using kelmoro::json::ParseError;

// The macro has to stand at global scope and come before the test class, because addColumn and
// QFETCH below carry the kind through QVariant.
Q_DECLARE_METATYPE(kelmoro::json::ParseError::Kind)

namespace {
// The depth counts the lists alone: nested(2) gives [[1]], and depth 0 gives just the inner text.
std::string nested(int depth, const std::string& inner = "1")
{
    return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}
} // namespace

class JsonBoundedParseTest : public QObject {
    Q_OBJECT
private slots:
    void refuses_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<ParseError::Kind>("kind");
        // Counted from 1. A bad number is reported at its last character, a repeated key at its
        // opening quote, and empty text at byte 1.
        QTest::addColumn<int>("byte");
        using K = ParseError::Kind;
        QTest::newRow("number beyond a double")
            << QByteArray(R"({"error":0,"data":1e999})") << K::outOfRange << 23;
        QTest::newRow("negative number beyond a double")
            << QByteArray("-1e400") << K::outOfRange << 6;
        QTest::newRow("129 nested lists")
            << QByteArray::fromStdString(nested(129)) << K::tooDeep << 129;
        // The same byte as for 129 lists: reading stops at the first bracket past the limit,
        // however many follow.
        QTest::newRow("50000 nested lists")
            << QByteArray::fromStdString(nested(50000)) << K::tooDeep << 129;
        // The outer list opens at byte 1, and its string and comma end at byte 11. The 128 inner
        // lists take bytes 12 to 139, so the last of them is the 129th level.
        QTest::newRow("brackets inside strings do not count")
            << QByteArray::fromStdString("[\"[[[{{\\\"\"," + nested(128) + "]") << K::tooDeep
            << 139;
        QTest::newRow("markup") << QByteArray("<b>") << K::syntax << 1;
        QTest::newRow("empty") << QByteArray() << K::syntax << 1;
        QTest::newRow("trailing data") << QByteArray("{} x") << K::syntax << 4;
        QTest::newRow("malformed utf-8") << QByteArray("\"\xff\"") << K::syntax << 2;
        QTest::newRow("repeated key: an error read as success")
            << QByteArray(R"({"error":1,"error":0})") << K::syntax << 12;
        QTest::newRow("repeated key, nested, after keys in strings and lists")
            << QByteArray("{\"a\":[\"{\\\"a\\\":1,\",{\"b\":1}],\"c\":{\"d\":1,\"e\":[],\"d\":2}}")
            << K::syntax << 46;
        // The raw string hands the escape to the parser unread, so the keys match only once
        // decoded.
        QTest::newRow("repeated key spelled with an escape")
            << QByteArray(R"({"a":1,"\u0061":2})") << K::syntax << 8;
    }
    void refuses()
    {
        QFETCH(QByteArray, text);
        QFETCH(ParseError::Kind, kind);
        QFETCH(int, byte);
        try {
            json::parseBounded(std::string_view(text.constData(), size_t(text.size())));
            // QFAIL returns from the test, so accepted text never reaches the checks in the
            // handler.
            QFAIL("accepted");
        } catch (const ParseError& e) {
            QCOMPARE(e.kind(), kind);
            QCOMPARE(e.byte(), size_t(byte));
        }
    }

    void accepts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("128 nested lists") << QByteArray::fromStdString(nested(128));
        // 127 lists and one object make 128 levels: both kinds count towards the one limit.
        QTest::newRow("128 nested objects") << QByteArray::fromStdString(
            std::string(127, '[') + R"({"k":1})" + std::string(127, ']'));
        QTest::newRow("integers and reals kept apart")
            << QByteArray(R"([12,12.0,1e3,-7,18446744073709551615])");
        // Underflow is accepted, unlike the overflow that refuses 1e999.
        QTest::newRow("tiny number rounds to zero") << QByteArray("1e-999");
        // A key may come again in a nested or sibling object; only a repeat within one object is
        // refused.
        QTest::newRow("same key in different objects")
            << QByteArray(R"({"a":{"a":1},"b":[{"a":2},{"a":3}]})");
        QTest::newRow("key order kept") << QByteArray(R"({"z":1,"a":{"y":[true,null,"s"]}})");
        QTest::newRow("top-level scalar") << QByteArray(R"("颜值")");
    }
    void accepts()
    {
        QFETCH(QByteArray, text);
        const Value got =
            json::parseBounded(std::string_view(text.constData(), size_t(text.size())));
        const Value library = Value::parse(text.cbegin(), text.cend());
        QCOMPARE(got, library);
        QCOMPARE(got.dump(), library.dump()); // same order, same number kinds
    }
};

QTEST_MAIN(JsonBoundedParseTest)
#include "test_json_bounded_parse.moc"
