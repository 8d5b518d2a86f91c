// The photo plugin client: scan reply conversion, camera replies, and the
// album repository's calls through the recording host.
#include "features/album/service/album_repository.h"
#include "plugin/kelmoro_flutter_plugin.h"
#include "plugin/scan_image_plugn.h"
#include "plugin/scan_reply_reader.h"
#include "runtime/channel/cbor_codec.h"
#include "runtime/channel/channel_error.h"
#include "runtime/channel/method_codec.h"
#include "support/test_host.h"

#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::plugin;
using kelmoro::album::AlbumRepository;
using kelmoro::test::TestHost;

// Checks how scan and camera replies from the host become photos, texts or errors, from single
// values and raw bytes up to calls made through AlbumRepository. The earlier tests feed JSON or
// hand-built CBOR to ScanImagePlugn and readScanReplyDirect and compare the text that describe
// makes of the result, or the error's text. The later ones create a TestHost first, call the
// repository or the plugin, look at the recorded call, and then run settle so that the listener
// gets its outcome. Declaring Value as a metatype lets cameraReplies_data use it as a column type.
Q_DECLARE_METATYPE(kelmoro::Value)

namespace {

const QString kChannel = QString::fromLatin1(KelmoroFlutterPlugin::channelName);

// The scan result written back as JSON, with only the fields that are present.
QString describe(const ScanImageMap& map)
{
    // The rows about key order depend on Value keeping keys in the order they were inserted; a
    // sorting object type would make them fail.
    Value out = Value::object();
    for (const auto& [key, items] : map) {
        Value list = Value::array();
        for (const ScanImageItem& item : items) {
            Value v = Value::object();
            // Tests presence, not content: an empty path is written as "path":"" while an absent
            // one leaves no key. The fields come out as path, realPath, size whatever order the
            // reply had, so expected texts must use this order.
            if (item.path)
                v["path"] = item.path->toStdString();
            if (item.realPath)
                v["realPath"] = item.realPath->toStdString();
            if (item.size)
                v["size"] = *item.size;
            list.push_back(v);
        }
        out[key.toStdString()] = list;
    }
    return toQString(out.dump());
}

// Converts with every form: keeping and releasing the reply, and reading
// the host's answer bytes (straight into photos where the shape is plain);
// they must agree.
QString convert(const Value& reply)
{
    // Each form gets its own try block, so one that throws still leaves the others to run and be
    // compared.
    QString kept, released, answered;
    try {
        kept = describe(ScanImagePlugn::toScanImageMap(reply));
    } catch (const ErrorException& e) {
        kept = "error " + e.error.text();
    }
    try {
        // The copy is a temporary, so the converter may take it apart while reply itself stays
        // whole for the encoding below.
        released = describe(ScanImagePlugn::toScanImageMap(Value(reply)));
    } catch (const ErrorException& e) {
        released = "error " + e.error.text();
    }
    try {
        answered =
            describe(ScanImagePlugn::readScanAnswer(MethodCodec::encodeSuccess(reply), kChannel));
    } catch (const ErrorException& e) {
        answered = "error " + e.error.text();
    }
    // Error texts are compared as well as photos, so the forms must also fail with the same words.
    // On a mismatch the returned text equals no expected value, which fails the row and shows all
    // three results.
    if (kept != released || kept != answered)
        return "forms disagree: " + kept + " / " + released + " / " + answered;
    return kept;
}

QByteArray hexBytes(const char* hex)
{
    // fromHex skips characters that are not hex digits, so a typing slip in a literal gives other
    // bytes rather than an error.
    return QByteArray::fromHex(hex);
}

// A CBOR head: major type and count, in the shortest form.
QByteArray head(int major, std::uint64_t count)
{
    // The major type fills the top three bits and a count below 24 fits in the rest: head(5, 1) is
    // 5 << 5 = 0xA0, or 1, giving 0xA1. The count must fit in 32 bits, as the longest form written
    // here has four count bytes.
    QByteArray out;
    const char m = char(major << 5);
    if (count < 24) {
        out += char(m | char(count));
    } else if (count <= 0xFF) {
        out += char(m | 24);
        out += char(count);
    } else if (count <= 0xFFFF) {
        out += char(m | 25);
        // CBOR counts are big-endian, so the high byte goes first: 300 is 0x012C and is written as
        // 01 2C.
        for (int s = 8; s >= 0; s -= 8)
            out += char(count >> s);
    } else {
        out += char(m | 26);
        // The same order over four bytes: 100000 is 0x000186A0 and follows the head byte as 00 01
        // 86 A0.
        for (int s = 24; s >= 0; s -= 8)
            out += char(count >> s);
    }
    return out;
}

// {"result": {<dir>: ...}} up to the start of the first directory's value.
QByteArray answerStart(const char* dir)
{
    // The inner map claims exactly one directory, so a caller must append exactly one value to
    // complete the answer. An answer with two directories has to write its own head.
    return hexBytes("a166726573756c74") + head(5, 1) + CborCodec::encode(Value(dir));
}

// A list of `count` empty photo maps: one byte each on the wire.
QByteArray emptyPhotos(std::uint64_t count, bool definite)
{
    // A definite list states its count up front, while 0x9f opens a list whose length is unknown
    // until its end. The choice also picks the reader, since readScanReplyDirect declines lists of
    // indefinite length.
    QByteArray out = definite ? head(4, count) : QByteArray("\x9f", 1);
    out += QByteArray(qsizetype(count), '\xa0');
    // The break byte closes an indefinite list; after a definite one it would be a stray byte.
    if (!definite)
        out += '\xff';
    return out;
}

} // namespace

// QtTest runs the private slots as tests. A slot named with _data fills a table, and the slot of
// the same name without it then runs once per row, reading its columns with QFETCH, so column
// names and types must match in both.
class ScanImageTest : public QObject {
    Q_OBJECT
private slots:
    // The expected column holds either the JSON that describe writes or "error " followed by the
    // error's full text, because convert returns both kinds of outcome as one string.
    void converts_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty reply") << "{}"
                                     << "{}";
        QTest::newRow("empty directory stays") << R"({"A":[]})"
                                               << R"({"A":[]})";
        QTest::newRow("host key order kept")
            << R"({"IsKelmoroAlbumAllImages":[{"path":"/1"}],"Camera":[{"path":"/2"}],"A":[{"path":"/3"}]})"
            << R"({"IsKelmoroAlbumAllImages":[{"path":"/1"}],"Camera":[{"path":"/2"}],"A":[{"path":"/3"}]})";
        QTest::newRow("full item")
            << R"({"A":[{"path":"/t.jpg","size":2048,"realPath":"/r.jpg"}]})"
            << R"({"A":[{"path":"/t.jpg","realPath":"/r.jpg","size":2048}]})";
        QTest::newRow("only path") << R"({"A":[{"path":"/p"}]})"
                                   << R"({"A":[{"path":"/p"}]})";
        QTest::newRow("empty item map") << R"({"A":[{}]})"
                                        << R"({"A":[{}]})";
        // A null field counts as absent, so the item comes back as an empty map. The next row is
        // the counterpart: an empty text is a value and stays.
        QTest::newRow("null fields are absent")
            << R"({"A":[{"path":null,"size":null,"realPath":null}]})"
            << R"({"A":[{}]})";
        QTest::newRow("empty path kept") << R"({"A":[{"path":"","realPath":"/r"}]})"
                                         << R"({"A":[{"path":"","realPath":"/r"}]})";
        QTest::newRow("other keys ignored") << R"({"A":[{"path":"/p","width":3}]})"
                                            << R"({"A":[{"path":"/p"}]})";
        QTest::newRow("item order kept") << R"({"A":[{"size":3},{"size":1},{"size":2}]})"
                                         << R"({"A":[{"size":3},{"size":1},{"size":2}]})";
        // One wrong field fails the whole reply: directory "A" is well formed, yet none of its
        // photos are returned. The message names the directory and the item where reading stopped.
        QTest::newRow("size 1.5 fails the scan")
            << R"({"A":[{"path":"/ok"}],"B":[{"path":"/p","size":1.5}]})"
            << R"(error ChannelError(bad_reply, scan_image_picker: directory "B" item 0: "size" is a float, not an integer, null))";
        // The kind of number decides, not its value: 2.0 is whole but is parsed as a float, so it
        // is refused just like 1.5.
        QTest::newRow("size 2.0 fails the scan")
            << R"({"A":[{"size":2.0}]})"
            << R"(error ChannelError(bad_reply, scan_image_picker: directory "A" item 0: "size" is a float, not an integer, null))";
        QTest::newRow("size as text")
            << R"({"A":[{"size":"12"}]})"
            << R"(error ChannelError(bad_reply, scan_image_picker: directory "A" item 0: "size" is a text, not an integer, null))";
        // Item numbers in messages count from 0, so the second photo is reported as item 1.
        QTest::newRow("path not a text")
            << R"({"A":[{"path":"/a"},{"path":5}]})"
            << R"(error ChannelError(bad_reply, scan_image_picker: directory "A" item 1: "path" is an integer, not a text, null))";
        QTest::newRow("realPath not a text")
            << R"({"A":[{"realPath":true}]})"
            << R"(error ChannelError(bad_reply, scan_image_picker: directory "A" item 0: "realPath" is a truth value, not a text, null))";
        QTest::newRow("reply null") << "null"
                                    << "error ChannelError(bad_reply, scan_image_picker: the reply "
                                       "is null, not a map, null)";
        QTest::newRow("reply a list") << "[]"
                                      << "error ChannelError(bad_reply, scan_image_picker: the "
                                         "reply is a list, not a map, null)";
        QTest::newRow("reply a text") << R"("x")"
                                      << "error ChannelError(bad_reply, scan_image_picker: the "
                                         "reply is a text, not a map, null)";
        QTest::newRow("directory not a list")
            << R"({"A":{"path":"/p"}})"
            << R"(error ChannelError(bad_reply, scan_image_picker: directory "A" is a map, not a list, null))";
        QTest::newRow("directory null")
            << R"({"A":null})"
            << R"(error ChannelError(bad_reply, scan_image_picker: directory "A" is null, not a list, null))";
        QTest::newRow("item not a map")
            << R"({"A":[null]})"
            << R"(error ChannelError(bad_reply, scan_image_picker: directory "A" item 0 is null, not a map, null))";
        // Guards the way the message is put together: filling in the key and then substituting
        // further arguments into the same text would replace the %1 and %2 that belong to the key.
        QTest::newRow("placeholder in a key stays text")
            << R"({"%1 %2":[{"path":5}]})"
            << R"(error ChannelError(bad_reply, scan_image_picker: directory "%1 %2" item 0: "path" is an integer, not a text, null))";
    }
    void converts()
    {
        QFETCH(QString, reply);
        QFETCH(QString, expected);
        QCOMPARE(convert(Value::parse(reply.toStdString())), expected);
    }

    void firstKeyWinsOnTheWire()
    {
        // {"A": [{"path": "/1"}], "A": [], "B": []} as the host's bytes.
        Value first = Value::parse(R"([{"path":"/1"}])");
        // 0xA3 heads a map of three pairs. The bytes are joined by hand because a Value object
        // holds each key once and could not carry the second "A".
        QByteArray bytes("\xA3", 1);
        bytes += CborCodec::encode(Value("A")) + CborCodec::encode(first);
        bytes += CborCodec::encode(Value("A")) + CborCodec::encode(Value::array());
        bytes += CborCodec::encode(Value("B")) + CborCodec::encode(Value::array());
        const ScanImageMap map = ScanImagePlugn::toScanImageMap(CborCodec::decode(bytes));
        QCOMPARE(map.keys(), (QStringList{"A", "B"}));
        // The first "A" has one photo and the repeated one has none, so a size of 1 shows which
        // was kept; letting the last win would give 0.
        QCOMPARE(map.find("A")->size(), std::size_t(1));
    }

    // The direct reader takes the plain shape hosts send and hands anything
    // else to the general reader, whose answer then stands unchanged.
    void directReaderTakesOnlyPlainAnswers_data()
    {
        // The direct column says whether readScanReplyDirect must return a map. False does not
        // mean that the scan fails, only that the general reader has to decide: a repeated key,
        // for example, is declined here.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("direct");
        const auto plain = [](const char* json) {
            return MethodCodec::encodeSuccess(Value::parse(json));
        };
        // Plain covers photos that lack some fields, a negative size and an empty directory; none
        // of these forces the general reader.
        QTest::newRow("a library") << plain(
            R"({"IsKelmoroAlbumAllImages":[{"path":"/a","size":1,"realPath":"/a"},{"path":"/b","realPath":"/rb"}],"A":[{"path":"/a","size":-7}],"B":[]})")
                                   << true;
        // Unknown keys with simple values are skipped without giving up the direct path. A list
        // under an unknown key, in a row further down, does give it up.
        QTest::newRow("nulls, other keys, unicode") << plain(
            R"({"\u76f8\u518c":[{"path":null,"name":"x","w":3,"ok":true,"n":null,"realPath":"/\u7167\u7247/1.jpg"}]})")
                                                    << true;
        // These are the two ends of the signed 64-bit range. Comparing the written text shows a
        // size that passed through a double or a narrower integer, since its digits would change.
        QTest::newRow("the largest sizes")
            << plain(R"({"A":[{"size":9223372036854775807},{"size":-9223372036854775808}]})")
            << true;
        QTest::newRow("an error answer")
            << MethodCodec::encodeError(ChannelError{"denied", QString("no"), Value()}) << false;
        QTest::newRow("a float size") << plain(R"({"A":[{"size":1.5}]})") << false;
        QTest::newRow("a list under another key")
            << plain(R"({"A":[{"path":"/p","tags":["a"]}]})") << false;
        QTest::newRow("not a map") << plain("[]") << false;
        // {"result": {"A": [{"path": "/1", "path": "/2"}]}}
        QTest::newRow("a repeated key in a photo") << hexBytes("a166726573756c74a16141"
                                                               "81"
                                                               "a2"
                                                               "6470617468622f31"
                                                               "6470617468622f32")
                                                   << false;
        // {"result": {"A": [], "A": []}}
        QTest::newRow("a repeated directory")
            << hexBytes("a166726573756c74a2614180614180") << false;
        // {"result": {"A": [_ ]}}: a list of indefinite length
        QTest::newRow("an indefinite list") << hexBytes("a166726573756c74a161419fff") << false;
        // {"result": {"A": [{"path": <bytes ff fe>}]}}: not UTF-8
        QTest::newRow("a path that is not UTF-8") << hexBytes("a166726573756c74a1614181a1"
                                                              "6470617468"
                                                              "62fffe")
                                                  << false;
        QTest::newRow("trailing bytes") << plain(R"({"A":[]})") + QByteArray(1, '\0') << false;
        // The last two bytes are the text "/p" itself, so its head still promises two bytes while
        // none are left.
        QTest::newRow("truncated") << plain(R"({"A":[{"path":"/p"}]})").chopped(2) << false;
        // {"result": {"A": <a list claiming 65,536 photos>}}
        QTest::newRow("a count past the end")
            << hexBytes("a166726573756c74a161419a00010000") << false;
    }
    void directReaderTakesOnlyPlainAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, direct);
        const std::optional<ScanImageMap> read = readScanReplyDirect(answer);
        // The direct reader signals a shape it does not take by returning no value, so the call
        // stands outside any try block.
        QCOMPARE(read.has_value(), direct);
        QString general;
        try {
            // The reference result: the general path decodes the answer first and converts the
            // value afterwards.
            general = describe(ScanImagePlugn::toScanImageMap(
                MethodChannel::readAnswer(answer, "scan_image_picker", kChannel)));
        } catch (const ErrorException& e) {
            general = "error " + e.error.text();
        }
        QString whole;
        try {
            // The combined entry point may use either reader, so it has to match the reference on
            // each row, including the wording of errors.
            whole = describe(ScanImagePlugn::readScanAnswer(answer, kChannel));
        } catch (const ErrorException& e) {
            whole = "error " + e.error.text();
        }
        QCOMPARE(whole, general);
        // Only a direct row has a map to dereference here; for the others the check above has
        // established that read is empty.
        if (direct)
            QCOMPARE(describe(*read), general);
    }

    // An answer past the bounds fails the scan as a reply of the wrong shape,
    // whichever reader takes it, before a photo is built.
    void answersPastTheBoundsFailTheScan_data()
    {
        // Bounds and expected messages are both built from the maxScan constants, so changing a
        // bound moves the test data with it.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        const QString photos = QStringLiteral("ChannelError(bad_reply, scan_image_picker: the "
                                              "reply holds more than %1 photos, null)")
                                   .arg(maxScanPhotos);
        QTest::newRow("direct reader: one photo too many")
            << answerStart("A") + emptyPhotos(maxScanPhotos + 1, true) << photos;
        {
            // {"result": {"A": [half], "B": [half + 1]}}
            QByteArray two = hexBytes("a166726573756c74") + head(5, 2);
            // Neither directory is over the bound alone, so the count must run across the whole
            // reply. The sum is one too many only for an even bound: 10 gives 5 + 6 = 11, while 11
            // also gives 5 + 6 = 11, which is still allowed.
            two += CborCodec::encode(Value("A")) + emptyPhotos(maxScanPhotos / 2, true);
            two += CborCodec::encode(Value("B")) + emptyPhotos(maxScanPhotos / 2 + 1, true);
            QTest::newRow("direct reader: over two directories") << two << photos;
        }
        QTest::newRow("general reader: a list of indefinite length")
            << answerStart("A") + emptyPhotos(maxScanPhotos + 1, false) << photos;
        {
            // {"result": {"A": [{"x": [0, 0, ...]}]}}: one photo holding a long list.
            QByteArray values = answerStart("A") + head(4, 1) + head(5, 1)
                                + CborCodec::encode(Value("x")) + head(4, maxScanValues);
            // Each zero byte is the CBOR integer 0, so the list holds exactly maxScanValues
            // entries. The row expects the values around them to count too, which takes the total
            // over the bound, while the single photo stays far below the photo bound.
            values += QByteArray(qsizetype(maxScanValues), '\0');
            QTest::newRow("general reader: too many values")
                << values
                << QStringLiteral("ChannelError(bad_reply, scan_image_picker: the reply holds more "
                                  "than %1 values, null)")
                       .arg(maxScanValues);
        }
        {
            QByteArray big(maxScanAnswerBytes + 1,
                           Qt::Uninitialized); // refused on its size, never read
            const QByteArray start = answerStart("A") + QByteArray("\x9f", 1);
            // The bytes begin like a proper answer with an open list, so the size is the reason to
            // refuse them, not a bad first byte.
            std::copy(start.begin(), start.end(), big.begin());
            QTest::newRow("more bytes than the bound")
                << big
                << QStringLiteral("ChannelError(bad_reply, scan_image_picker: the answer is larger "
                                  "than %1 bytes, null)")
                       .arg(maxScanAnswerBytes);
        }
    }
    void answersPastTheBoundsFailTheScan()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        // A reply that is read after all leaves its JSON in got, which cannot equal an error text,
        // so a missing failure is caught by the same comparison.
        QString got;
        try {
            got = describe(ScanImagePlugn::readScanAnswer(answer, kChannel));
        } catch (const ErrorException& e) {
            got = e.error.text();
        }
        QCOMPARE(got, error);
    }

    void answersWithinTheBoundsAreRead()
    {
        // Many photos in all, each reader: one under the bound still reads.
        const std::uint64_t n = 100000;
        // The definite list is for the direct reader and the indefinite one for the general
        // reader.
        for (bool definite : {true, false}) {
            const ScanImageMap map = ScanImagePlugn::readScanAnswer(
                answerStart("A") + emptyPhotos(n, definite), kChannel);
            QCOMPARE(map.find("A")->size(), std::size_t(n));
        }
        // Asks the bounds check itself, in the form whose photos must be counted one by one
        // because no count is written ahead of them.
        QVERIFY(!scanAnswerExcess(answerStart("A") + emptyPhotos(n, false)));
    }

    // Photos read directly view the answer's bytes: they must stay readable
    // once the caller's answer is gone, also when the caller's bytes were
    // never owned by the answer (raw data that is freed right after).
    void directPhotosOutliveTheAnswer_data()
    {
        QTest::addColumn<bool>("rawData");
        QTest::newRow("owned bytes") << false;
        QTest::newRow("borrowed bytes") << true;
    }
    void directPhotosOutliveTheAnswer()
    {
        QFETCH(bool, rawData);
        // Declared outside the inner block so that the map outlives encoded, borrowed and answer,
        // which are all destroyed at its end.
        std::optional<ScanImageMap> read;
        {
            QByteArray encoded = MethodCodec::encodeSuccess(Value::parse(
                R"({"IsKelmoroAlbumAllImages":[{"path":"/\u7167\u7247/a.jpg","realPath":"/\u7167\u7247/a.jpg"},{"path":"","realPath":"/r/b.jpg"}]})"));
            std::vector<char> borrowed(encoded.begin(), encoded.end());
            // fromRawData does not copy: this answer points straight into the vector's storage. In
            // the other case it shares the buffer of encoded, which reference counting can keep
            // alive.
            const QByteArray answer =
                rawData ? QByteArray::fromRawData(borrowed.data(), qsizetype(borrowed.size()))
                        : encoded;
            read = readScanReplyDirect(answer);
            // Overwriting before the memory is freed makes a photo that still points there show
            // wrong text, instead of passing by chance because freed memory kept its content.
            std::fill(borrowed.begin(), borrowed.end(), '\0');
            encoded.fill('\0'); // detaches: the views keep the bytes they were read from
        }
        QVERIFY(read);
        const ScanImageMap::Items& photos = *read->find(ScanImageMap::allImagesKey);
        QCOMPARE(*photos[0].path, QString("/\u7167\u7247/a.jpg"));
        QCOMPARE(photos[0].path, photos[0].realPath);
        // The path must be present although it is empty. Qt treats a null and an empty QString as
        // equal, so this does not tell those two apart.
        QCOMPARE(photos[1].path, std::optional<QString>(QString()));
        QCOMPARE(*photos[1].realPath, QString("/r/b.jpg"));
        // The copy has to keep the bytes alive by itself once the map it came from is gone.
        const ScanImageMap copy = *read;
        read.reset();
        QCOMPARE(copy.find(ScanImageMap::allImagesKey)->at(1).realPath,
                 std::optional<QString>("/r/b.jpg"));
    }

    void mapInsertKeepsTheFirst()
    {
        ScanImageMap map;
        QVERIFY(map.insert("A", {ScanImageItem{QString("/1"), std::nullopt, std::nullopt}}));
        // A repeated key is refused with false, and the list already stored stays; the path check
        // below would fail had the empty list replaced it.
        QVERIFY(!map.insert("A", {}));
        QVERIFY(map.insert(ScanImageMap::allImagesKey, {}));
        QCOMPARE(map.keys(), (QStringList{"A", "IsKelmoroAlbumAllImages"}));
        QCOMPARE(*map.find("A")->front().path, QString("/1"));
        QVERIFY(!map.find("B"));
        // find gives access to the stored list, not to a copy, so the change is visible through
        // at(0) as well. An unknown key gives null and must be checked before use.
        map.find("A")->front().path = QString("/new");
        QCOMPARE(*map.at(0).second.front().path, QString("/new"));
    }

    void scanThroughTheHost_data()
    {
        // The mode picks what the host is told to answer. For failures the outcome holds only the
        // error's code, not its message.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("reply")
            << "answer"
            << R"({"IsKelmoroAlbumAllImages":[{"path":"/a","realPath":"/ra","size":1}],"B":[]})";
        // An empty map reaches the value handler like any other result; finding no photos is not
        // an error.
        QTest::newRow("empty reply is a value") << "empty"
                                                << "{}";
        QTest::newRow("wrong shape") << "shape"
                                     << "error bad_reply";
        QTest::newRow("host error") << "fail"
                                    << "error denied";
        QTest::newRow("no handler") << "none"
                                    << "error no_handler";
    }
    void scanThroughTheHost()
    {
        QFETCH(QString, mode);
        QFETCH(QString, outcome);
        TestHost host;
        // Mode "none" matches no branch, so nothing is registered and the call ends as no_handler.
        if (mode == "answer")
            host.answer(
                kChannel, "scan_image_picker",
                Value::parse(
                    R"({"IsKelmoroAlbumAllImages":[{"path":"/a","size":1,"realPath":"/ra"}],"B":[]})"));
        else if (mode == "empty")
            host.answer(kChannel, "scan_image_picker", Value::object());
        else if (mode == "shape")
            host.answer(kChannel, "scan_image_picker", Value::parse(R"({"A":[{"size":1.5}]})"));
        else if (mode == "fail")
            host.fail(kChannel, "scan_image_picker", "denied", QStringLiteral("没有相册权限"));
        QObject owner;
        QString got;
        AlbumRepository::getInstance().scanPhoneImg().listen(
            &owner, [&](ScanImageMap m) { got = describe(m); },
            [&](const Error& e) { got = "error " + e.as<ChannelError>()->code; });
        // Checked before settle: the call reaches the host at once and only the delivery waits. It
        // is recorded even when no handler exists, as the "none" row passes here too.
        QCOMPARE(host.count(kChannel, "scan_image_picker"), 1);
        QVERIFY(host.last().arguments.is_null());
        TestHost::settle();
        QCOMPARE(got, outcome);
    }

    void twoScansMakeTwoCalls()
    {
        TestHost host;
        int answers = 0;
        host.respond(kChannel, "scan_image_picker", [&](const auto&, HostReply& r) {
            // Numbering the answers makes the replies differ, so the first call gets dir1 and the
            // second dir2, and a reply shared between the scans would show.
            ++answers;
            Value reply = Value::object();
            reply["dir" + std::to_string(answers)] = Value::array();
            r.success(reply);
        });
        QObject owner;
        QStringList got;
        Single<ScanImageMap> first = AlbumRepository::getInstance().scanPhoneImg();
        Single<ScanImageMap> second = AlbumRepository::getInstance().scanPhoneImg();
        // Both calls have been made before anyone listens, so it is scanPhoneImg that calls the
        // host, not listen.
        QCOMPARE(host.count(kChannel, "scan_image_picker"), 2);
        // Listening in reverse order shows that each stream keeps the reply to its own call,
        // whichever is listened to first.
        second.listen(&owner, [&](ScanImageMap m) { got << "second " + m.keys().join(","); });
        first.listen(&owner, [&](ScanImageMap m) { got << "first " + m.keys().join(","); });
        TestHost::settle();
        // The order of delivery between two streams is not part of the test, so it is sorted away.
        got.sort();
        QCOMPARE(got, (QStringList{"first dir1", "second dir2"}));
    }

    void cameraReplies_data()
    {
        QTest::addColumn<Value>("reply");
        QTest::addColumn<QString>("outcome");
        // Null and empty text must stay distinct outcomes: the first gives an empty optional, the
        // second a present one, and the quotes in the expected text make it visible.
        QTest::newRow("null passes as nothing") << Value() << "nothing";
        QTest::newRow("empty text passes unchanged") << Value("") << "text ''";
        QTest::newRow("a path") << Value("/DCIM/1.jpg") << "text '/DCIM/1.jpg'";
        QTest::newRow("a number fails") << Value(5)
                                        << "error ChannelError(bad_reply, native_camera: the reply "
                                           "is an integer, not a text, null)";
        QTest::newRow("a map fails")
            << Value::object()
            << "error ChannelError(bad_reply, native_camera: the reply is a map, not a text, null)";
    }
    void cameraReplies()
    {
        QFETCH(Value, reply);
        QFETCH(QString, outcome);
        TestHost host;
        host.answer(kChannel, "native_camera", reply);
        QObject owner;
        QString got;
        AlbumRepository::getInstance().nativeCamera().listen(
            &owner,
            [&](std::optional<QString> path) {
            got = path ? "text '" + *path + "'" : QString("nothing");
            },
            [&](const Error& e) { got = "error " + e.text(); });
        QCOMPARE(host.last().method, QString("native_camera"));
        // The repository's call takes no authority from its caller and sends the key with an empty
        // text, rather than leaving it out.
        QCOMPARE(toQString(host.last().arguments.dump()), QString(R"({"authority":""})"));
        TestHost::settle();
        QCOMPARE(got, outcome);
    }

    void pluginCameraSendsTheAuthority()
    {
        TestHost host;
        // The returned stream is ignored on purpose, since what matters is that the given
        // authority reaches the host unchanged.
        KelmoroFlutterPlugin::nativeCamera("com.kelmoro.files");
        QCOMPARE(toQString(host.last().arguments.dump()),
                 QString(R"({"authority":"com.kelmoro.files"})"));
    }

    void imageEventsArriveOnTheEventChannel()
    {
        TestHost host;
        host.answer(QString::fromLatin1(KelmoroFlutterPlugin::eventChannelName), QString(),
                    Value());
        QObject owner;
        QString got;
        EventSubscription sub = KelmoroFlutterPlugin::eventChannel().listen(
            &owner, [&](const Value& v) { got = toQString(v.dump()); });
        // The name is spelled out instead of taken from the constant, so renaming the channel by
        // accident fails here.
        QCOMPARE(host.last().channel, QString("kelmoro_flutter_plugin_event"));
        // Events are passed on as raw values: the null item would fail a scan reply, but here it
        // must arrive unchanged.
        host.pushEvent("kelmoro_flutter_plugin_event",
                       Value::parse(R"({"A":[null,{"path":"/thumb.jpg"}]})"));
        TestHost::settle();
        QCOMPARE(got, QString(R"({"A":[null,{"path":"/thumb.jpg"}]})"));
    }
};

// Supplies main for this test program. The moc file is included below because the Q_OBJECT class
// is defined in a source file rather than a header.
QTEST_MAIN(ScanImageTest)
#include "test_scan_image.moc"
