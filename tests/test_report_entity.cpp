// The report document: strict decoding, error paths, key orders, round trips.
// Runs without an application object on purpose: the data layer needs none.
#include "features/activity_report/service/activity_report_entity.h"

#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::report;

namespace {

// Adjacent one-line literals: the meta-object compiler misreads raw strings that span lines.
const char* const kFullDocument =
    R"({"error": 0, "message": "ok", "extra": null,)"
    R"( "data": {"survey_record_id": "279",)"
    R"(  "report": {"share": {"total_cost": 5678, "beat": 73, "rank": 1024},)"
    R"(   "cards": [)"
    R"(    {"id": 1, "name": "护肤", "guide": "看看同龄人怎么护肤", "protocol": "kelmoro://content?id=1",)"
    R"(     "drafts": [{"id": null, "content": "a", "image": "http://img.test/1.jpg"},)"
    R"(                {"id": null, "content": null, "image": "http://img.test/2.jpg"}]},)"
    R"(    {"id": 2, "name": "彩妆", "guide": "g2", "protocol": "p2", "drafts": []}]}}})";

// Turns a value into its exact text, so a comparison also catches a changed key order or a null
// written where the key should be absent, and a failing QCOMPARE can print both sides.
QByteArray dumped(const Value& v)
{
    return QByteArray::fromStdString(v.dump());
}

// Parses first and decodes second, as separate steps. A DecodeError passes straight through to the
// caller, so tests that expect a refusal can catch it.
ActivityReportEntity decodeText(const QByteArray& text)
{
    return ActivityReportEntity::fromJson(Value::parse(text.toStdString()));
}

} // namespace

// The tests share no state and need no init(): each builds its values from text. A function ending
// in _data supplies the rows for the test of the same name.
class ReportEntityTest : public QObject {
    Q_OBJECT
private slots:
    // Checks each field by hand because a round trip alone would miss two keys swapped in both
    // directions. The three share numbers differ, so reading beat into rank, for example, shows up
    // here.
    void decodesEveryField()
    {
        const ActivityReportEntity e = decodeText(kFullDocument);
        QCOMPARE(e.error, std::optional<std::int64_t>(0));
        QCOMPARE(e.message, std::optional<std::string>("ok"));
        // A key that is present but null leaves its field unset, just like the second picture's
        // content below.
        QVERIFY(!e.extra);
        QVERIFY(e.data);
        QCOMPARE(e.data->surveyRecordId, std::optional<std::string>("279"));
        const Report& r = *e.data->report;
        QCOMPARE(r.share->totalCost, std::optional<std::int64_t>(5678));
        QCOMPARE(r.share->beat, std::optional<std::int64_t>(73));
        QCOMPARE(r.share->rank, std::optional<std::int64_t>(1024));
        QCOMPARE(r.cards->size(), std::size_t(2));
        const Cards& first = r.cards->at(0);
        QCOMPARE(first.id, std::optional<std::int64_t>(1));
        QCOMPARE(first.name, std::optional<std::string>("护肤"));
        QCOMPARE(first.guide, std::optional<std::string>("看看同龄人怎么护肤"));
        QCOMPARE(first.protocol, std::optional<std::string>("kelmoro://content?id=1"));
        QCOMPARE(first.drafts->size(), std::size_t(2));
        QCOMPARE(first.drafts->at(0).content, std::optional<std::string>("a"));
        QCOMPARE(first.drafts->at(1).image, std::optional<std::string>("http://img.test/2.jpg"));
        QVERIFY(!first.drafts->at(1).content);
        // The second card has "drafts": [], so the list exists and is empty; a missing key would
        // leave it unset.
        QVERIFY(r.cards->at(1).drafts->empty());
    }

    // Accepted documents, shown through their encoding: it writes every scalar
    // (nothing as null), leaves out records and lists that hold nothing, and
    // follows the declared key order whatever order the input had.
    void acceptsAndEncodes_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("message without data")
            << QByteArray(R"({"error":0,"message":"服务繁忙"})")
            << QByteArray(R"({"error":0,"message":"服务繁忙","extra":null})");
        // An empty data object is still a record, so it is written, with its own scalar as null.
        // The unset report inside it is left out.
        QTest::newRow("no error key")
            << QByteArray(R"({"message":"m","data":{}})")
            << QByteArray(
                   R"({"error":null,"message":"m","extra":null,"data":{"survey_record_id":null}})");
        // The three scalars come back as null while data disappears: a null record counts as one
        // that was never given.
        QTest::newRow("every key null")
            << QByteArray(R"({"error":null,"message":null,"extra":null,"data":null})")
            << QByteArray(R"({"error":null,"message":null,"extra":null})");
        // Gives the same text as the row above, so after decoding a missing key and a null one can
        // no longer be told apart.
        QTest::newRow("empty object")
            << QByteArray("{}") << QByteArray(R"({"error":null,"message":null,"extra":null})");
        // The list survives as [] because it was given, even though it has no cards. The next two
        // rows, missing and null, both drop the key.
        QTest::newRow("cards empty array")
            << QByteArray(R"({"data":{"report":{"cards":[]}}})")
            << QByteArray(
                   R"({"error":null,"message":null,"extra":null,"data":{"survey_record_id":null,"report":{"cards":[]}}})");
        QTest::newRow("cards missing")
            << QByteArray(R"({"data":{"report":{}}})")
            << QByteArray(
                   R"({"error":null,"message":null,"extra":null,"data":{"survey_record_id":null,"report":{}}})");
        QTest::newRow("cards null")
            << QByteArray(R"({"data":{"report":{"cards":null,"share":null}}})")
            << QByteArray(
                   R"({"error":null,"message":null,"extra":null,"data":{"survey_record_id":null,"report":{}}})");
        // Two cards side by side: the first keeps its empty list, the second never had one and
        // gets no drafts key, while the four scalars are written as null for both.
        QTest::newRow("drafts empty and missing")
            << QByteArray(R"({"data":{"report":{"cards":[{"drafts":[]},{}]}}})")
            << QByteArray(
                   R"({"error":null,"message":null,"extra":null,"data":{"survey_record_id":null,"report":{"cards":[)"
                   R"({"id":null,"name":null,"guide":null,"protocol":null,"drafts":[]},)"
                   R"({"id":null,"name":null,"guide":null,"protocol":null}]}}})");
        QTest::newRow("survey record id as string")
            << QByteArray(R"({"data":{"survey_record_id":"279"}})")
            << QByteArray(
                   R"({"error":null,"message":null,"extra":null,"data":{"survey_record_id":"279"}})");
        QTest::newRow("total cost 12")
            << QByteArray(R"({"data":{"report":{"share":{"total_cost":12}}}})")
            << QByteArray(
                   R"({"error":null,"message":null,"extra":null,"data":{"survey_record_id":null,"report":{"share":{"total_cost":12,"beat":null,"rank":null}}}})");
        // The limits are -2^63 and 2^63 - 1. A double cannot hold the upper one exactly, so this
        // row fails if any step goes through floating point.
        QTest::newRow("signed 64-bit limits")
            << QByteArray(
                   R"({"error":-9223372036854775808,"data":{"report":{"share":{"total_cost":9223372036854775807}}}})")
            << QByteArray(
                   R"({"error":-9223372036854775808,"message":null,"extra":null,"data":{"survey_record_id":null,"report":{"share":{"total_cost":9223372036854775807,"beat":null,"rank":null}}}})");
        // The sign is lost and 0 is written. Reading -0 as a real number would instead run into
        // the integer check and refuse the document.
        QTest::newRow("negative zero is an integer")
            << QByteArray(R"({"error":-0})")
            << QByteArray(R"({"error":0,"message":null,"extra":null})");
        // The unknown keys user_type and more are skipped without an error and are not written
        // back. Input order rank, beat, total_cost comes out as total_cost, beat, rank, and error
        // moves ahead of data.
        QTest::newRow("key order and unknown keys")
            << QByteArray(
                   R"({"user_type":"x","data":{"report":{"share":{"rank":3,"beat":2,"total_cost":1,"more":true}}},"error":0})")
            << QByteArray(
                   R"({"error":0,"message":null,"extra":null,"data":{"survey_record_id":null,"report":{"share":{"total_cost":1,"beat":2,"rank":3}}}})");
        // Both pictures end up with an unset id, and each is written with all three keys,
        // whichever of them the input had.
        QTest::newRow("picture id null and missing")
            << QByteArray(
                   R"({"data":{"report":{"cards":[{"drafts":[{"id":null,"image":"u"},{"content":"c"}]}]}}})")
            << QByteArray(
                   R"({"error":null,"message":null,"extra":null,"data":{"survey_record_id":null,"report":{"cards":[)"
                   R"({"id":null,"name":null,"guide":null,"protocol":null,"drafts":[)"
                   R"({"id":null,"content":null,"image":"u"},{"id":null,"content":"c","image":null}]}]}}})");
    }
    void acceptsAndEncodes()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, encoded);
        QCOMPARE(dumped(decodeText(input).toJson()), encoded);
    }

    // The two documents differ in the drafts key alone, so the inequality below proves that
    // comparison tells an unset list from an empty one.
    void missingAndEmptyListsStayApart()
    {
        const auto missing = decodeText(R"({"data":{"report":{"cards":[{"id":7}]}}})");
        const auto empty = decodeText(R"({"data":{"report":{"cards":[{"id":7,"drafts":[]}]}}})");
        QVERIFY(!missing.data->report->cards->at(0).drafts.has_value());
        QVERIFY(empty.data->report->cards->at(0).drafts.has_value());
        QVERIFY(empty.data->report->cards->at(0).drafts->empty());
        QVERIFY(!(missing == empty));

        // The same distinction one level up, for the list of cards.
        QVERIFY(!decodeText(R"({"data":{"report":{}}})").data->report->cards.has_value());
        QVERIFY(decodeText(R"({"data":{"report":{"cards":[]}}})").data->report->cards->empty());
    }

    // Every type failure aborts the whole document and names the key path and
    // the expected type; the first failing key in declaration order wins.
    void rejects_data()
    {
        // path is what the error reports on its own; message is the whole text, which repeats that
        // path before the expected type.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // Keeps each case to plain literals. QVERIFY-style checks are not needed here, since the
        // lambda only appends a row to the table declared above.
        auto row = [](const char* name, const char* input, const char* path, const char* message) {
            QTest::newRow(name) << QByteArray(input) << QString::fromUtf8(path)
                                << QString::fromUtf8(message);
        };
        row("survey record id as number", R"({"data":{"survey_record_id":279}})",
            "data.survey_record_id", "data.survey_record_id: expected a string");
        row("total cost 12.5", R"({"data":{"report":{"share":{"total_cost":12.5}}}})",
            "data.report.share.total_cost", "data.report.share.total_cost: expected an integer");
        // Refused although its value is whole: the number's written form counts, not its value.
        // The next row refuses 1e3, which is 1000, for the same reason.
        row("total cost 12.0", R"({"data":{"report":{"share":{"total_cost":12.0}}}})",
            "data.report.share.total_cost", "data.report.share.total_cost: expected an integer");
        row("beat 1e3", R"({"data":{"report":{"share":{"beat":1e3}}}})", "data.report.share.beat",
            "data.report.share.beat: expected an integer");
        row("rank as string", R"({"data":{"report":{"share":{"rank":"5"}}}})",
            "data.report.share.rank", "data.report.share.rank: expected an integer");
        row("error as boolean", R"({"error":false})", "error", "error: expected an integer");
        // 9223372036854775808 is 2^63, one above the signed limit, and still fits an unsigned
        // 64-bit integer. It is therefore recognised as an integer and gets the message about the
        // range.
        row("error above int64", R"({"error":9223372036854775808})", "error",
            "error: expected an integer within the signed 64-bit range");
        // 18446744073709551616 is 2^64, too large even for an unsigned 64-bit integer, so it no
        // longer counts as an integer and gets the general message.
        row("error far above int64", R"({"error":18446744073709551616})", "error",
            "error: expected an integer");
        // One below -2^63. No 64-bit type holds it, signed or unsigned, so there is no separate
        // range message on the negative side.
        row("error below int64", R"({"error":-9223372036854775809})", "error",
            "error: expected an integer");
        row("message as number", R"({"message":1})", "message", "message: expected a string");
        // Only null passes for extra. This row and the next two show that an empty object, zero
        // and an empty string are not treated as nothing.
        row("extra empty object", R"({"extra":{}})", "extra", "extra: expected null");
        row("extra zero", R"({"extra":0})", "extra", "extra: expected null");
        row("extra empty string", R"({"extra":""})", "extra", "extra: expected null");
        row("data as array", R"({"data":[]})", "data", "data: expected an object");
        row("report as string", R"({"data":{"report":"r"}})", "data.report",
            "data.report: expected an object");
        row("share as number", R"({"data":{"report":{"share":3}}})", "data.report.share",
            "data.report.share: expected an object");
        row("cards as object", R"({"data":{"report":{"cards":{}}}})", "data.report.cards",
            "data.report.cards: expected an array");
        // The first card, {}, is accepted because every key may be missing, so the failure is
        // reported at index 1.
        row("card not an object", R"({"data":{"report":{"cards":[{},3]}}})", "data.report.cards[1]",
            "data.report.cards[1]: expected an object");
        row("card id real", R"({"data":{"report":{"cards":[{"id":1.5}]}}})",
            "data.report.cards[0].id", "data.report.cards[0].id: expected an integer");
        row("guide as array", R"({"data":{"report":{"cards":[{"guide":[]}]}}})",
            "data.report.cards[0].guide", "data.report.cards[0].guide: expected a string");
        row("drafts as string", R"({"data":{"report":{"cards":[{"drafts":"x"}]}}})",
            "data.report.cards[0].drafts", "data.report.cards[0].drafts: expected an array");
        // null is accepted as the value of a key but not as an element of a list, where an object
        // is required.
        row("draft not an object", R"({"data":{"report":{"cards":[{"drafts":[null]}]}}})",
            "data.report.cards[0].drafts[0]", "data.report.cards[0].drafts[0]: expected an object");
        // A picture's id may be missing or null and nothing else, unlike a card's id, which is an
        // integer.
        row("picture id number", R"({"data":{"report":{"cards":[{"drafts":[{"id":5}]}]}}})",
            "data.report.cards[0].drafts[0].id",
            "data.report.cards[0].drafts[0].id: expected null");
        // The path has to carry the right index through two lists. Card 0 passes with no pictures,
        // then picture 0 of card 1 fails; the valid picture after it does not change the result.
        row("picture image number deep in the tree",
            R"({"data":{"report":{"cards":[{"drafts":[]},{"drafts":[{"image":42},{"image":"ok"}]}]}}})",
            "data.report.cards[1].drafts[0].image",
            "data.report.cards[1].drafts[0].image: expected a string");
        // There is no key to name, so the path stays empty and the message says "top level" in its
        // place.
        row("top level array", "[]", "", "top level: expected an object");
        // null is refused for the document itself, although a null data or report inside it would
        // be accepted.
        row("top level null", "null", "", "top level: expected an object");
        // Both keys are wrong and data comes first in the text, yet error is reported because it
        // is declared first. Reordering the decoder's reads would change which failure callers
        // see.
        row("first failure in key order", R"({"data":{"survey_record_id":1},"error":"x"})", "error",
            "error: expected an integer");
    }
    void rejects()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, path);
        QFETCH(QString, message);
        // Parsed outside the try block, so the handler below deals with the decoder's refusals
        // alone.
        const Value json = Value::parse(input.toStdString());
        try {
            const ActivityReportEntity e = ActivityReportEntity::fromJson(json);
            // Reached only when a document that should be refused was accepted; the encoded text
            // shows what the decoder made of it.
            QFAIL(qPrintable("decoded: " + QString::fromStdString(e.toJson().dump())));
        } catch (const DecodeError& err) {
            QCOMPARE(QString::fromStdString(err.path()), path);
            QCOMPARE(QString::fromUtf8(err.what()), message);
        }
    }

    // Each record decodes on its own, with paths relative to its object.
    void recordsDecodeAlone()
    {
        // The keys left out stay unset instead of failing, the same rule as inside a full
        // document.
        const Share s = Share::fromJson(Value::parse(R"({"beat":100})"));
        QCOMPARE(s.beat, std::optional<std::int64_t>(100));
        QVERIFY(!s.totalCost && !s.rank);
        QCOMPARE(Drafts::fromJson(Value::parse(R"({"image":"u"})")).image,
                 std::optional<std::string>("u"));
        QVERIFY_THROWS_EXCEPTION(DecodeError, Share::fromJson(Value::parse(R"({"beat":1.5})")));
        try {
            // Decoding starts at the card, so the path begins at drafts. The same failure inside a
            // full document would begin with data.report.cards and an index.
            Cards::fromJson(Value::parse(R"({"drafts":[{"image":1}]})"));
            QFAIL("decoded");
        } catch (const DecodeError& err) {
            QCOMPARE(QString::fromUtf8(err.what()),
                     QStringLiteral("drafts[0].image: expected a string"));
            // expected() returns only the part after the colon, without the path.
            QCOMPARE(QString::fromStdString(err.expected()), QStringLiteral("a string"));
        }
    }

    // The records are encoded while the table is filled, so the columns hold finished text and the
    // record types need not be known to QtTest.
    void encodesEmptyRecords_data()
    {
        QTest::addColumn<QByteArray>("actual");
        QTest::addColumn<QByteArray>("expected");
        // Even a record holding nothing writes its scalars, each as null.
        QTest::newRow("share holding nothing")
            << dumped(Share{}.toJson())
            << QByteArray(R"({"total_cost":null,"beat":null,"rank":null})");
        // A report has no scalars of its own, only a record and a list, so nothing at all is left
        // to write.
        QTest::newRow("report without share and cards")
            << dumped(Report{}.toJson()) << QByteArray("{}");
        QTest::newRow("card without drafts")
            << dumped(Cards{}.toJson())
            << QByteArray(R"({"id":null,"name":null,"guide":null,"protocol":null})");
        // An id explicitly set to nullptr is written exactly like an unset one: null either way.
        // The next row shows the same for extra.
        QTest::newRow("picture with id set")
            << dumped(Drafts{nullptr, std::nullopt, "u"}.toJson())
            << QByteArray(R"({"id":null,"content":null,"image":"u"})");
        QTest::newRow("entity with extra set")
            << dumped(ActivityReportEntity{1, std::nullopt, nullptr, std::nullopt}.toJson())
            << QByteArray(R"({"error":1,"message":null,"extra":null})");
        // The list is given but has no cards, so it is written as [], while the unset share beside
        // it is dropped.
        QTest::newRow("report with empty cards")
            << dumped(Report{std::nullopt, std::vector<Cards>{}}.toJson())
            << QByteArray(R"({"cards":[]})");
    }
    void encodesEmptyRecords()
    {
        QFETCH(QByteArray, actual);
        QFETCH(QByteArray, expected);
        QCOMPARE(actual, expected);
    }

    // Documents already in the encoder's form come back byte for byte, and
    // decoding the encoding gives the same tree.
    void roundTrips_data()
    {
        QTest::addColumn<QByteArray>("document");
        // This text has spaces between its tokens, which is why the test compares two dumps and
        // not the raw input.
        QTest::newRow("full report") << QByteArray(kFullDocument);
        QTest::newRow("bare envelope")
            << QByteArray(R"({"error":null,"message":null,"extra":null})");
        // A non-zero error is ordinary data to the decoder: it is stored and written back, and no
        // exception is thrown.
        QTest::newRow("failed report")
            << QByteArray(R"({"error":40001,"message":"记录不存在","extra":null})");
        QTest::newRow("escapes and unicode")
            << QByteArray("{\"error\":0,\"message\":\"\\u4f60 \\\"q\\\" \\\\ \\n\",\"extra\":null,"
                          "\"data\":{\"survey_record_id\":\"\\ud83d\\ude00\",\"report\":{}}}");
        // Values that are easily mistaken for nothing must survive: an empty message, a beat of 0
        // and an empty list. The -1 shows that negative numbers are not filtered either.
        QTest::newRow("empty lists") << QByteArray(
            R"({"error":0,"message":"","extra":null,"data":{"survey_record_id":"1","report":{"share":{"total_cost":-1,"beat":0,"rank":null},"cards":[{"id":null,"name":null,"guide":null,"protocol":null,"drafts":[]}]}}})");
    }
    void roundTrips()
    {
        QFETCH(QByteArray, document);
        const Value json = Value::parse(document.toStdString());
        const ActivityReportEntity e = ActivityReportEntity::fromJson(json);
        // Both sides go through the same writer, so spacing and the choice of escapes cancel out,
        // while key order and missing keys still count.
        QCOMPARE(dumped(e.toJson()), dumped(json));
        // Equal text alone would not show that the encoding can be read back, so the encoded value
        // is decoded again and compared field by field as a tree.
        QVERIFY(ActivityReportEntity::fromJson(e.toJson()) == e);
    }
};

// Starts the tests without an application object, so a test added here must not rely on an event
// loop.
QTEST_APPLESS_MAIN(ReportEntityTest)
#include "test_report_entity.moc"
