// The reputation document: strict decoding with the failing path named,
// missing and empty lists kept apart, key order of the encoding, a round trip.
// Runs without an application object on purpose: the data layer needs none.
#include "features/prestige/service/prestige_entity.h"

#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::prestige;

namespace {

// Adjacent one-line literals: the meta-object compiler misreads raw strings that span lines.
const char* const kComplete =
    R"({"error":0,"message":"success","extra":null,"data":{)"
    R"("introduce":[{"question":"什么是专家声望？","answer":"分享内容即可点亮徽章。"},{"question":"q2","answer":"a2"}],)"
    R"("reputations":[)"
    R"({"category":"护肤","expert_tags":[)"
    R"({"tag_id":1,"tag_name":"保湿达人","gray_badge":"http://b.test/1_gray.png","light_badge":"http://b.test/1_light.png","level":3},)"
    R"({"tag_id":2,"tag_name":"控油能手","gray_badge":"http://b.test/2_gray.png","light_badge":"http://b.test/2_light.png","level":0}]},)"
    R"({"category":"香氛","expert_tags":[]}]}})";

// Calling dump() without arguments writes the JSON with no spaces or line breaks, so the expected
// texts below must be just as compact. They are compared byte by byte, which makes key order count
// too.
QByteArray dumped(const Value& v)
{
    return QByteArray::fromStdString(v.dump());
}

// Works in two steps: the text is parsed into a Value, then fromJson checks the shape of that
// tree. The inputs in this class are all well-formed JSON, so the failures tested here come from
// the second step and not from the parser.
PrestigeEntity decodeText(const QByteArray& text)
{
    return PrestigeEntity::fromJson(Value::parse(text.toStdString()));
}

} // namespace

// Qt Test runs each private slot as a test, and a slot with a _data twin once per row of that
// table. The slots share no members, so they can run in any order or alone. decodesEveryField and
// roundTrip both read kComplete, so a change to that text has to suit the two of them.
class PrestigeEntityTest : public QObject {
    Q_OBJECT
private slots:
    void decodesEveryField()
    {
        const PrestigeEntity e = decodeText(kComplete);
        // The expected side is a filled optional, so a decoder that left the field unset would
        // fail here even though the number is 0.
        QCOMPARE(e.error, std::optional<std::int64_t>(0));
        QCOMPARE(e.message, std::optional<std::string>("success"));
        // The input does carry the key extra, with null as its value, and that reads as nothing
        // set.
        QVERIFY(!e.extra);
        QCOMPARE(e.data->introduce->size(), std::size_t(2));
        QCOMPARE(e.data->introduce->at(0).question, std::optional<std::string>("什么是专家声望？"));
        QCOMPARE(e.data->introduce->at(1).answer, std::optional<std::string>("a2"));
        const Reputations& skin = e.data->reputations->at(0);
        QCOMPARE(skin.category, std::optional<std::string>("护肤"));
        const ExpertTags& tag = skin.expertTags->at(0);
        QCOMPARE(tag.tagId, std::optional<std::int64_t>(1));
        QCOMPARE(tag.tagName, std::optional<std::string>("保湿达人"));
        QCOMPARE(tag.grayBadge, std::optional<std::string>("http://b.test/1_gray.png"));
        QCOMPARE(tag.lightBadge, std::optional<std::string>("http://b.test/1_light.png"));
        QCOMPARE(tag.level, std::optional<std::int64_t>(3));
        // Level 0 is a value of its own and must not turn into an unset level.
        QCOMPARE(skin.expertTags->at(1).level, std::optional<std::int64_t>(0));
        // The second category has "expert_tags":[], which gives a list that is set and holds
        // nothing.
        QVERIFY(e.data->reputations->at(1).expertTags->empty());
    }

    // Accepted documents, shown through their encoding: scalars always
    // written (nothing as null), lists only when set (empty as []), and the
    // declared key order whatever the input's order.
    void acceptsAndEncodes_data()
    {
        // Each row must stream its values in the order and with the types of these columns, and
        // QFETCH finds them again by the same names.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("encoded");
        // Both extra and data are missing from the input, yet only extra comes back, as null. An
        // unset data is left out like a list.
        QTest::newRow("error 0 without data")
            << QByteArray(R"({"error":0,"message":"没有数据"})")
            << QByteArray(R"({"error":0,"message":"没有数据","extra":null})");
        // A null data counts as a missing one, so the key does not return in the encoding.
        QTest::newRow("data null") << QByteArray(R"({"error":0,"data":null})")
                                   << QByteArray(R"({"error":0,"message":null,"extra":null})");
        QTest::newRow("introduce empty array")
            << QByteArray(R"({"data":{"introduce":[]}})")
            << QByteArray(R"({"error":null,"message":null,"extra":null,"data":{"introduce":[]}})");
        QTest::newRow("introduce absent")
            << QByteArray(R"({"data":{"reputations":[]}})")
            << QByteArray(
                   R"({"error":null,"message":null,"extra":null,"data":{"reputations":[]}})");
        // A null list reads as an absent list, but data itself was given and stays as an empty
        // object.
        QTest::newRow("introduce null")
            << QByteArray(R"({"data":{"introduce":null,"reputations":null}})")
            << QByteArray(R"({"error":null,"message":null,"extra":null,"data":{}})");
        QTest::newRow("category without expert_tags")
            << QByteArray(R"({"data":{"reputations":[{"category":"护肤"}]}})")
            << QByteArray(
                   R"({"error":null,"message":null,"extra":null,"data":{"reputations":[{"category":"护肤"}]}})");
        QTest::newRow("category without category")
            << QByteArray(R"({"data":{"reputations":[{"expert_tags":[]}]}})")
            << QByteArray(
                   R"({"error":null,"message":null,"extra":null,"data":{"reputations":[{"category":null,"expert_tags":[]}]}})");
        QTest::newRow("extra null") << QByteArray(R"({"extra":null})")
                                    << QByteArray(R"({"error":null,"message":null,"extra":null})");
        QTest::newRow("tag with nothing set")
            << QByteArray(R"({"data":{"reputations":[{"expert_tags":[{}]}]}})")
            << QByteArray(
                   R"({"error":null,"message":null,"extra":null,"data":{"reputations":[{"category":null,"expert_tags":[)"
                   R"({"tag_id":null,"tag_name":null,"gray_badge":null,"light_badge":null,"level":null}]}]}})");
        // Unknown keys (user_type, x) are accepted and dropped, so encoding does not reproduce
        // such an input. tag_id follows level in the input and comes out ahead of it, and level -1
        // passes through with no range check.
        QTest::newRow("negative level and unknown keys, any order")
            << QByteArray(
                   R"({"user_type":1,"data":{"reputations":[{"expert_tags":[{"level":-1,"x":[],"tag_id":9}],"category":"c"}]},"error":0})")
            << QByteArray(
                   R"({"error":0,"message":null,"extra":null,"data":{"reputations":[{"category":"c","expert_tags":[)"
                   R"({"tag_id":9,"tag_name":null,"gray_badge":null,"light_badge":null,"level":-1}]}]}})");
        QTest::newRow("introduce element with nothing set")
            << QByteArray(R"({"data":{"introduce":[{}]}})")
            << QByteArray(
                   R"({"error":null,"message":null,"extra":null,"data":{"introduce":[{"question":null,"answer":null}]}})");
    }
    void acceptsAndEncodes()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, encoded);
        // Comparing text rather than trees lets a row catch a wrong key order or a null written
        // where the key should be left out.
        QCOMPARE(dumped(decodeText(input).toJson()), encoded);
    }

    void missingAndEmptyListsStayApart()
    {
        const PrestigeEntity noData = decodeText(R"({"error":0})");
        QVERIFY(!noData.data);
        const PrestigeEntity empty = decodeText(R"({"data":{"introduce":[]}})");
        const PrestigeEntity absent = decodeText(R"({"data":{}})");
        // QVERIFY leaves the slot when it fails, so this check also guards the next line, which
        // reads through the optional.
        QVERIFY(empty.data->introduce.has_value());
        QVERIFY(empty.data->introduce->empty());
        QVERIFY(!absent.data->introduce.has_value());
        // Equality has to tell an unset list from an empty one; otherwise the tree comparison in
        // roundTrip could not notice that one had become the other.
        QVERIFY(!(empty == absent));
        const PrestigeEntity noTags = decodeText(R"({"data":{"reputations":[{"category":"c"}]}})");
        QVERIFY(!noTags.data->reputations->at(0).expertTags.has_value());
    }

    // Every failure aborts the whole document and names the key path and the
    // expected type; the first failing key in declaration order wins.
    void rejects_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // The path has its own column because it cannot always be read off the message: at the top
        // level the path is empty while the message starts with "top level".
        auto row = [](const char* name, const char* input, const char* path, const char* message) {
            QTest::newRow(name) << QByteArray(input) << QString::fromUtf8(path)
                                << QString::fromUtf8(message);
        };
        row("top level array", "[]", "", "top level: expected an object");
        row("error as text", R"({"error":"0"})", "error", "error: expected an integer");
        // The way the number is written decides, not its value: 0.0 parses as a floating-point
        // number and is refused although it equals 0.
        row("error 0.0", R"({"error":0.0})", "error", "error: expected an integer");
        row("message as number", R"({"message":7})", "message", "message: expected a string");
        row("extra as object", R"({"extra":{}})", "extra", "extra: expected null");
        row("extra as text", R"({"extra":"x"})", "extra", "extra: expected null");
        row("data as array", R"({"data":[]})", "data", "data: expected an object");
        row("introduce as object", R"({"data":{"introduce":{}}})", "data.introduce",
            "data.introduce: expected an array");
        row("introduce element a text", R"({"data":{"introduce":["q"]}})", "data.introduce[0]",
            "data.introduce[0]: expected an object");
        row("question as number", R"({"data":{"introduce":[{"question":1}]}})",
            "data.introduce[0].question", "data.introduce[0].question: expected a string");
        row("answer as list", R"({"data":{"introduce":[{"answer":[]}]}})",
            "data.introduce[0].answer", "data.introduce[0].answer: expected a string");
        row("reputations as text", R"({"data":{"reputations":"r"}})", "data.reputations",
            "data.reputations: expected an array");
        // Indexes count from 0, and the empty object at [0] is accepted, so the error names [1].
        // Null may stand for a whole list but not for an element of one.
        row("reputation element null", R"({"data":{"reputations":[{},null]}})",
            "data.reputations[1]", "data.reputations[1]: expected an object");
        row("category as number", R"({"data":{"reputations":[{"category":5}]}})",
            "data.reputations[0].category", "data.reputations[0].category: expected a string");
        row("expert_tags as object", R"({"data":{"reputations":[{"expert_tags":{}}]}})",
            "data.reputations[0].expert_tags",
            "data.reputations[0].expert_tags: expected an array");
        row("tag element a number", R"({"data":{"reputations":[{"expert_tags":[3]}]}})",
            "data.reputations[0].expert_tags[0]",
            "data.reputations[0].expert_tags[0]: expected an object");
        row("tag_id 2.0", R"({"data":{"reputations":[{"expert_tags":[{"tag_id":2.0}]}]}})",
            "data.reputations[0].expert_tags[0].tag_id",
            "data.reputations[0].expert_tags[0].tag_id: expected an integer");
        row("level 2.0", R"({"data":{"reputations":[{"expert_tags":[{"level":2.0}]}]}})",
            "data.reputations[0].expert_tags[0].level",
            "data.reputations[0].expert_tags[0].level: expected an integer");
        // Text is not converted to a number, even when it holds only digits.
        row("level as text", R"({"data":{"reputations":[{"expert_tags":[{"level":"1"}]}]}})",
            "data.reputations[0].expert_tags[0].level",
            "data.reputations[0].expert_tags[0].level: expected an integer");
        row("tag_name as number", R"({"data":{"reputations":[{"expert_tags":[{"tag_name":1}]}]}})",
            "data.reputations[0].expert_tags[0].tag_name",
            "data.reputations[0].expert_tags[0].tag_name: expected a string");
        row("gray_badge as boolean",
            R"({"data":{"reputations":[{"expert_tags":[{"gray_badge":true}]}]}})",
            "data.reputations[0].expert_tags[0].gray_badge",
            "data.reputations[0].expert_tags[0].gray_badge: expected a string");
        row("light_badge as object",
            R"({"data":{"reputations":[{"expert_tags":[{"light_badge":{}}]}]}})",
            "data.reputations[0].expert_tags[0].light_badge",
            "data.reputations[0].expert_tags[0].light_badge: expected a string");
        // Category 0 decodes, and so does the empty tag at [0] of category 1. The 1.5 in that
        // category's second tag fails, which gives reputations[1].expert_tags[1].level.
        row("deep in a later category",
            R"({"data":{"reputations":[{"expert_tags":[{"level":1}]},{"expert_tags":[{},{"level":1.5}]}]}})",
            "data.reputations[1].expert_tags[1].level",
            "data.reputations[1].expert_tags[1].level: expected an integer");
        // Both keys are wrong and data comes first in the text, but message is declared before
        // data and is therefore the one reported.
        row("first failure in key order", R"({"data":{"introduce":3},"message":false})", "message",
            "message: expected a string");
        // The same rule one level down: introduce is checked through to its elements before
        // reputations is looked at, so the error names introduce[0].
        row("introduce fails before reputations", R"({"data":{"reputations":1,"introduce":[1]}})",
            "data.introduce[0]", "data.introduce[0]: expected an object");
    }
    void rejects()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, path);
        QFETCH(QString, message);
        try {
            const PrestigeEntity e = decodeText(input);
            // Reached only when the bad input was accepted; the re-encoded document in the failure
            // text shows what the decoder made of it.
            QFAIL(qPrintable("decoded: " + QString::fromStdString(e.toJson().dump())));
        } catch (const DecodeError& err) {
            QCOMPARE(QString::fromStdString(err.path()), path);
            QCOMPARE(QString::fromUtf8(err.what()), message);
        }
    }

    // A complete document comes back byte for byte, in the declared key
    // order, and decoding the encoding gives the same tree.
    void roundTrip()
    {
        const PrestigeEntity e = decodeText(kComplete);
        // Holds only while kComplete is written without spaces, in the declared key order, with
        // its scalar keys present and no unknown ones.
        QCOMPARE(dumped(e.toJson()), QByteArray(kComplete));
        // This second decode starts from the Value that toJson built, with no text in between.
        QVERIFY(PrestigeEntity::fromJson(e.toJson()) == e);
    }

    // Each record decodes on its own, with paths relative to its object.
    void recordsDecodeAlone()
    {
        QCOMPARE(ExpertTags::fromJson(Value::parse(R"({"level":2})")).level,
                 std::optional<std::int64_t>(2));
        QCOMPARE(Introduce::fromJson(Value::parse(R"({"answer":"a"})")).answer,
                 std::optional<std::string>("a"));
        try {
            // The tag_id is text, so the decode must throw. Inside a whole document the same error
            // would carry the prefix data.reputations[0], as in the rows of rejects_data; here the
            // path starts at expert_tags.
            Reputations::fromJson(Value::parse(R"({"expert_tags":[{"tag_id":"1"}]})"));
            QFAIL("decoded");
        } catch (const DecodeError& err) {
            QCOMPARE(QString::fromUtf8(err.what()),
                     QStringLiteral("expert_tags[0].tag_id: expected an integer"));
        }
        // Data holds nothing but lists, so an empty one encodes to no keys at all, while
        // Reputations below still writes its scalar category as null.
        QCOMPARE(dumped(Data{}.toJson()), QByteArray("{}"));
        QCOMPARE(dumped(Reputations{}.toJson()), QByteArray(R"({"category":null})"));
    }
};

// With no application object, a test added to this class cannot use widgets or an event loop. The
// .moc include that follows is needed because a Q_OBJECT class is defined in a .cpp file.
QTEST_APPLESS_MAIN(PrestigeEntityTest)
#include "test_prestige_entity.moc"
