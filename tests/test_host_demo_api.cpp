// The demo API on a real socket: samples, pictures, feedback inbox, fixtures
// (statuses, raw bodies, delays on the stepped clock), path escapes, request log.
#include "demo_api.h"
#include "runtime/value.h"
#include "support/test_clock.h"

#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <set>

using namespace kelmoro;
using namespace kelmoro::host;

namespace {
// I/O arrives in real time; this bounds each wait for it.
constexpr int kIoTimeoutMs = 10000;

// What a client got back from the server.
struct Response {
    // Stays false when the wait ran out, which tells "no complete answer" from an answer that was
    // empty. A status of 0 likewise means that no HTTP status arrived.
    bool finished = false;
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    // Parses with exceptions turned off: a body that is not JSON gives a discarded value instead
    // of throwing out of the test.
    Value json() const { return Value::parse(body.begin(), body.end(), nullptr, false); }
};

// Reads a file with one JSON document per line. A file that cannot be opened gives an empty array,
// the same as an empty file, so tests that must tell the two apart ask QFile::exists() as well.
Value readJsonLines(const QString& path)
{
    QFile f(path);
    Value lines = Value::array();
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The split leaves an empty piece after the last line break, which is no document.
        if (!line.isEmpty())
            lines.push_back(Value::parse(line.begin(), line.end(), nullptr, false));
    }
    return lines;
}

// Creates the folders on the way and replaces a file that is already there. The file is closed on
// return, so the server can read the whole content afterwards. A failed QVERIFY leaves just this
// helper, but the test is still marked as failed.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// Sends a request line as written, without a client that might tidy the
// path; the event loop runs while it waits, so the server can answer.
Response rawGet(quint16 port, const QByteArray& target)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    Response r;
    // If the connection never comes about, the response goes back with finished still false, and
    // the caller's check fails there.
    if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; },
                         kIoTimeoutMs))
        return r;
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                 + "\r\n\r\n");
    QByteArray data;
    (void)QTest::qWaitFor(
        [&] {
        // The answer may arrive in several pieces, so the data is collected over the calls, and
        // each call looks at it again from the start.
        data += socket.readAll();
        const int end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        // Header names may be written in any case, so the search runs on a lower-case copy. The
        // body is cut from the untouched data further down.
        const QByteArray head = data.left(end).toLower();
        const int at = head.indexOf("content-length:");
        const int eol = head.indexOf("\r\n", at);
        // "content-length:" has 15 characters, and the value runs from there to the end of the
        // line. The head was cut before the blank line, so a header in last place has no line end
        // and reaches to the end of the head. Without the header the body counts as empty.
        const int length =
            at < 0 ? 0
                   : head.mid(at + 15, (eol < 0 ? head.size() : eol) - at - 15).trimmed().toInt();
        // The 4 is the blank line's "\r\n\r\n". With a head of 100 bytes and a length of 27, the
        // answer is complete at 131 bytes.
        if (data.size() < end + 4 + length)
            return false;
        r.finished = true;
        // A status line starts like "HTTP/1.1 400": 9 characters stand before the three digits of
        // the status.
        r.status = data.mid(9, 3).toInt();
        r.body = data.mid(end + 4, length);
        return true;
        },
        kIoTimeoutMs);
    return r;
}
} // namespace

// Runs the demo API on a free port and talks to it as a client.
class DemoApiTest : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir and so destroyed before it, the same order that cleanup() keeps: the
    // server goes first, then the folder it works in.
    std::unique_ptr<DemoApi> m_api;
    // Shared by the tests of the class, while each test starts a server of its own.
    QNetworkAccessManager m_nam;

    // The data and fixture folders lie side by side in the temporary folder. The path escape test
    // puts its file next to them, right outside the fixture folder.
    QString dataDir() const { return m_dir->filePath("data"); }
    QString fixtureDir() const { return m_dir->filePath("fixtures"); }

    // Port 0 lets the system pick a free one, so the tests do not collide with other programs;
    // m_api->port() gives the real number after the start. Without fixtures the folder is passed
    // as an empty string.
    void startApi(bool withFixtures, const QString& log = QString())
    {
        m_api = std::make_unique<DemoApi>(
            DemoApiConfig{0, dataDir(), withFixtures ? fixtureDir() : QString(), log});
        QString error;
        QVERIFY2(m_api->start(&error), qPrintable(error));
        QVERIFY(m_api->port() != 0);
    }

    // Sends without waiting, so a test can step the clock while the answer is due. The reply has
    // to go to finish(), which also disposes of it.
    QNetworkReply* send(const QByteArray& method, const QString& pathAndQuery,
                        const QByteArray& body = QByteArray(),
                        const QByteArray& cookie = QByteArray())
    {
        QNetworkRequest request(QUrl(m_api->origin() + pathAndQuery));
        if (!cookie.isEmpty())
            request.setRawHeader("Cookie", cookie);
        // The body is declared as JSON even when a test sends something else on purpose, so a
        // refusal comes from the content and not from a missing type.
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // sendCustomRequest() takes the method as text, so GET and POST, with or without a body,
        // go the same way.
        return m_nam.sendCustomRequest(request, method, body);
    }

    // Waits for the reply if needed, copies what the tests look at and hands the reply over for
    // deletion. The pointer must not be used afterwards.
    static Response finish(QNetworkReply* reply)
    {
        Response r;
        // The signal of a reply that is already finished will not come again, and a spy set up now
        // would wait for the whole time limit.
        if (!reply->isFinished()) {
            QSignalSpy spy(reply, &QNetworkReply::finished);
            spy.wait(kIoTimeoutMs);
        }
        r.finished = reply->isFinished();
        // When the connection broke before an answer, the attribute is not set and the status
        // becomes 0. The test with the server going away relies on that.
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.body = reply->readAll();
        r.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        reply->deleteLater();
        return r;
    }

    // Returns when the answer is there or the time limit is over. It does not suit an answer held
    // back on the stepped clock, since nobody could step the clock while it waits; use send() and
    // finish() for that.
    Response request(const QByteArray& method, const QString& pathAndQuery,
                     const QByteArray& body = QByteArray(), const QByteArray& cookie = QByteArray())
    {
        return finish(send(method, pathAndQuery, body, cookie));
    }

    // A raw GET of the reputations whose answer a fixture's delay holds back;
    // true once the server has it waiting.
    bool sendHeldRequest(QTcpSocket& client)
    {
        // A plain socket is used so that the caller can drop the connection or keep writing to it,
        // which QNetworkAccessManager would not allow.
        client.connectToHost(QHostAddress::LocalHost, m_api->port());
        if (!client.waitForConnected(kIoTimeoutMs))
            return false;
        client.write("GET /api/v1/reputations HTTP/1.1\r\nHost: 127.0.0.1:"
                     + QByteArray::number(m_api->port()) + "\r\n\r\n");
        // waitForConnected() does not run the event loop, but this wait does, and so the server
        // gets to read the request. The count of 1 assumes that no other answer is being held.
        return QTest::qWaitFor([&] { return m_api->pendingReplies() == 1; }, kIoTimeoutMs);
    }

private slots:
    void init()
    {
        // A fresh folder for each test and data row, so suggestions, logs and fixtures of one
        // never show up in another. The server itself is started by the test, after it has written
        // its fixtures.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QDir().mkpath(fixtureDir());
    }
    void cleanup()
    {
        // The server is stopped first, so it no longer uses the folder when QTemporaryDir removes
        // it.
        m_api.reset();
        m_dir.reset();
    }

    void sampleReportLinksPicturesThisServerServes()
    {
        startApi(false);
        const Response r =
            request("GET", "/api/v1/survey_question/report?survey_record_id=12&template_id=3");
        QVERIFY(r.finished);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.contentType, QByteArray("application/json"));
        const Value doc = r.json();
        QCOMPARE(doc["error"], Value(0));
        QVERIFY(doc["message"].is_string());
        QVERIFY(doc["extra"].is_null());
        // The id from the query is echoed as text, "12", not as a number.
        QCOMPARE(doc["data"]["survey_record_id"], Value("12"));
        const Value& share = doc["data"]["report"]["share"];
        // The extra parentheses are needed because the preprocessor would split the macro's
        // arguments at the commas inside the braces.
        QCOMPARE(share, (Value{{"total_cost", 5678}, {"beat", 73}, {"rank", 1234}}));
        const Value& cards = doc["data"]["report"]["cards"];
        QCOMPARE(cards.size(), size_t(4));
        QStringList images;
        for (const Value& card : cards) {
            QVERIFY(card["id"].is_number_integer());
            QVERIFY(card["guide"].is_string());
            QVERIFY(toQString(card["protocol"].get<std::string>()).contains("?"));
            QVERIFY(card["drafts"].size() >= 2);
            for (const Value& draft : card["drafts"]) {
                QVERIFY(draft["id"].is_null());
                images << toQString(draft["image"].get<std::string>());
            }
        }
        // The links are absolute and contain the port, which differs from run to run, so the
        // prefix is built from the running server's origin.
        const QString prefix = m_api->origin() + "/demo/pictures/";
        for (const QString& image : images) {
            QVERIFY2(image.startsWith(prefix) && image.endsWith(".jpg"), qPrintable(image));
            // Cuts the origin off the link, because request() puts it in front again.
            const Response picture = request("GET", image.mid(m_api->origin().size()));
            QCOMPARE(picture.status, 200);
            QCOMPARE(picture.contentType, QByteArray("image/jpeg"));
            QImage decoded;
            // The type header alone would not prove a picture, so the bytes are decoded as well.
            QVERIFY(decoded.loadFromData(picture.body, "JPG"));
            QVERIFY(decoded.width() > 0);
        }
        // The same picture twice is the same bytes (served from memory).
        const QString first = images.first().mid(m_api->origin().size());
        QCOMPARE(request("GET", first).body, request("GET", first).body);
    }

    // A missing record id and one that is not a number, such as "x1", both fall back to "279";
    // neither is an error.
    void reportWithoutRecordIdUsesTheDefaultOne()
    {
        startApi(false);
        QCOMPARE(
            request("GET", "/api/v1/survey_question/report").json()["data"]["survey_record_id"],
            Value("279"));
        QCOMPARE(request("GET", "/api/v1/survey_question/report?survey_record_id=x1")
                     .json()["data"]["survey_record_id"],
                 Value("279"));
    }

    void sampleReputationsWithBadges()
    {
        startApi(false);
        const Response r = request("GET", "/api/v1/reputations?userId=7&fromPage=home");
        QCOMPARE(r.status, 200);
        const Value doc = r.json();
        QCOMPARE(doc["error"], Value(0));
        QVERIFY(doc["data"]["introduce"][0]["question"].is_string());
        QVERIFY(doc["data"]["introduce"][0]["answer"].is_string());
        const Value& reputations = doc["data"]["reputations"];
        QVERIFY(reputations.size() >= 3);
        bool lit = false, unlit = false;
        std::set<std::size_t>
            sizes; // categories of different sizes, so the grid shows partial rows
        for (const Value& category : reputations) {
            sizes.insert(category["expert_tags"].size());
            QVERIFY(category["category"].is_string());
            for (const Value& tag : category["expert_tags"]) {
                QVERIFY(tag["tag_id"].is_number_integer());
                QVERIFY(tag["tag_name"].is_string());
                QVERIFY(tag["level"].is_number_integer());
                (tag["level"].get<int>() >= 1 ? lit : unlit) = true;
                for (const char* key : {"gray_badge", "light_badge"}) {
                    const QString url = toQString(tag[key].get<std::string>());
                    QVERIFY(url.startsWith(m_api->origin() + "/demo/badges/"));
                }
            }
        }
        QVERIFY(lit && unlit);
        QVERIFY(sizes.size() >= 3);
        // The grey and the light badge of one and the same tag are fetched, so a difference
        // between them comes from the kind and not from the tag.
        const Value& tag = reputations[0]["expert_tags"][0];
        const Response gray = request(
            "GET", toQString(tag["gray_badge"].get<std::string>()).mid(m_api->origin().size()));
        const Response light = request(
            "GET", toQString(tag["light_badge"].get<std::string>()).mid(m_api->origin().size()));
        QCOMPARE(gray.contentType, QByteArray("image/png"));
        QImage g, l;
        QVERIFY(g.loadFromData(gray.body, "PNG"));
        QVERIFY(l.loadFromData(light.body, "PNG"));
        // QImage compares the pictures themselves, so the two kinds have to differ visibly and not
        // just in their links.
        QVERIFY(g != l);
    }

    // The samples with other texts, for pictures of texts that do not fit: the
    // same documents, their names, captions, questions and answers made long
    // or broken into lines.
    void samplesWithOtherTexts_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("path"); // keys and list positions to one text
        QTest::addColumn<int>("length");       // 0: broken into lines
        // The ending of the id chooses the variant: the rows with 900001 expect long texts, those
        // with 900002 texts broken into lines.
        const QString report = QStringLiteral("/api/v1/survey_question/report?survey_record_id=");
        const QString reputations = QStringLiteral("/api/v1/reputations?user_id=");
        const QStringList guide = {"data", "report", "cards", "0", "guide"};
        const QStringList answer = {"data", "introduce", "0", "answer"};
        const QStringList tagName = {"data", "reputations", "1", "expert_tags", "0", "tag_name"};
        QTest::newRow("long guide") << report + "900001" << guide << 300;
        QTest::newRow("long answer") << reputations + "900001" << answer << 2000;
        QTest::newRow("long tag name") << reputations + "900001" << tagName << 300;
        QTest::newRow("guide in lines") << report + "900002" << guide << 0;
        QTest::newRow("tag name in lines") << reputations + "900002" << tagName << 0;
    }
    void samplesWithOtherTexts()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, path);
        QFETCH(int, length);
        startApi(false);
        // Everything before the "?" is the same path without an id, which gives the ordinary
        // sample to compare with.
        const Value plain = request("GET", target.section('?', 0, 0)).json();
        const Value other = request("GET", target).json();
        // The steps are joined to a JSON pointer, for example /data/report/cards/0/guide. A step
        // such as "0" counts as a position where the value is a list, so keys and positions can
        // share one list of strings.
        Value::json_pointer at;
        for (const QString& step : path)
            at /= step.toStdString();
        const QString sample = toQString(plain[at].get<std::string>());
        const QString text = toQString(other[at].get<std::string>());
        if (length > 0) {
            // The length counts QChar units, not bytes. The long text has to begin with the
            // sample's own text, so it is that text extended and not another one.
            QCOMPARE(text.size(), length);
            QVERIFY(text.startsWith(sample));
        } else {
            QVERIFY2(text.contains('\n') && text.contains("\r\n"), qPrintable(text));
            // Taking the line breaks out must give back the sample exactly: breaks may be put in,
            // but no character may be lost or replaced.
            QCOMPARE(QString(text).remove(u'\r').remove(u'\n'), sample);
        }
        // What is not text is the sample's.
        const Value& data = plain["data"];
        // The target is either the report or the reputations, and the key that is present tells
        // which. For the report the figures must be equal, for the reputations the number of
        // categories.
        if (data.contains("report"))
            QCOMPARE(other["data"]["report"]["share"], data["report"]["share"]);
        else
            QCOMPARE(other["data"]["reputations"].size(), data["reputations"].size());
    }

    void suggestionIsAnsweredAndKept()
    {
        startApi(false);
        const Response r = request("POST", "/api/v1/suggestion",
                                   R"({"content":"  希望加入夜间模式 ","phone":""})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json()["error"], Value(0));
        QCOMPARE(
            request("POST", "/api/v1/suggestion", R"({"content":"第二条","phone":"13800000000"})")
                .status,
            200);
        // One line per suggestion, in the order they were sent.
        const Value kept = readJsonLines(m_api->suggestionsFile());
        QCOMPARE(kept.size(), size_t(2));
        // The blanks around the text are kept as typed. An opinion made of blanks alone is
        // refused, but a good one is not trimmed.
        QCOMPARE(kept[0]["suggestion"], (Value{{"content", "  希望加入夜间模式 "}, {"phone", ""}}));
        QCOMPARE(kept[1]["suggestion"]["phone"], Value("13800000000"));
        QVERIFY(kept[0]["time"].is_string());
    }

    // Four ways of having no usable opinion: empty, blanks and line breaks only, the key missing,
    // and a value that is not a string. They must lead to the same answer.
    void suggestionWithoutOpinionIsRefusedAndNotKept_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty opinion") << QByteArray(R"({"content":"","phone":"138"})");
        QTest::newRow("only blanks") << QByteArray(R"({"content":" \n ","phone":""})");
        QTest::newRow("no opinion") << QByteArray(R"({"phone":"138"})");
        QTest::newRow("opinion not text") << QByteArray(R"({"content":7,"phone":""})");
    }
    void suggestionWithoutOpinionIsRefusedAndNotKept()
    {
        QFETCH(QByteArray, body);
        startApi(false);
        const Response r = request("POST", "/api/v1/suggestion", body);
        // The request could be read, so the HTTP status stays 200 and the refusal stands in the
        // "error" field. An unreadable body, in the next test, gets a 400 instead.
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json()["error"], Value(1));
        QCOMPARE(r.json()["message"], Value("请填写意见与建议"));
        // The file is not even created, so a check made before writing is what refuses the
        // suggestion.
        QVERIFY(!QFile::exists(m_api->suggestionsFile()));
    }

    void unreadableSuggestionIsRefusedAndNotKept()
    {
        startApi(false);
        // This is form text and not JSON, although send() declares it as JSON.
        const Response r = request("POST", "/api/v1/suggestion", "content=hello");
        QCOMPARE(r.status, 400);
        QCOMPARE(r.json()["error"], Value(400));
        QVERIFY(!QFile::exists(m_api->suggestionsFile()));
    }

    // A path that exists but does not take the method gives 405; a path that leads to nothing
    // gives 404. Picture and badge names outside the known ones count as unknown paths.
    void unknownPathsAndMethods_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown path") << QByteArray("GET") << "/api/v1/nothing" << 404;
        QTest::newRow("post to the report")
            << QByteArray("POST") << "/api/v1/survey_question/report" << 405;
        QTest::newRow("get the suggestion inbox")
            << QByteArray("GET") << "/api/v1/suggestion" << 405;
        QTest::newRow("picture out of range") << QByteArray("GET") << "/demo/pictures/0.jpg" << 404;
        QTest::newRow("badge of no kind") << QByteArray("GET") << "/demo/badges/1_blue.png" << 404;
    }
    void unknownPathsAndMethods()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        startApi(false);
        // A POST gets an empty JSON object as its body, so the method is what is refused and not a
        // missing body.
        const Response r =
            request(method, path, method == "POST" ? QByteArray("{}") : QByteArray());
        QCOMPARE(r.status, status);
        // The JSON answer repeats the HTTP status in its "error" field.
        QCOMPARE(r.json()["error"], Value(status));
    }

    // The fixture's file is the request path with ".json" appended, so "/demo/pictures/1.jpg" is
    // answered by "demo/pictures/1.jpg.json". The query has no part in the name.
    void fixtures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("fixture");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        // A "body" is parsed and written out again, so the blanks of the fixture file are gone in
        // the expected bytes.
        QTest::newRow("json body")
            << "api/v1/reputations.json"
            << QByteArray(R"({"status": 200, "body": {"error": 7, "message": "维护中"}})")
            << "/api/v1/reputations" << 200 << QByteArray(R"({"error":7,"message":"维护中"})")
            << QByteArray("application/json");
        // A "bodyText" goes out as it stands, and without a "contentType" it is sent as plain text
        // in UTF-8.
        QTest::newRow("raw text with an error status")
            << "api/v1/survey_question/report.json"
            << QByteArray(R"({"status": 503, "bodyText": "<h1>busy</h1>"})")
            << "/api/v1/survey_question/report?survey_record_id=1" << 503
            << QByteArray("<h1>busy</h1>") << QByteArray("text/plain; charset=utf-8");
        // Since "bodyText" is not parsed, a fixture can send a cut-off document under the JSON
        // type and so test how a client copes with it.
        QTest::newRow("broken json declared as json")
            << "api/v1/reputations.json"
            << QByteArray("{\"status\": 200, \"bodyText\": \"{\\\"error\\\": 0,\", "
                          "\"contentType\": \"application/json\"}")
            << "/api/v1/reputations" << 200 << QByteArray(R"({"error": 0,)")
            << QByteArray("application/json");
        // With status 204 the client gets neither a body nor a content type.
        QTest::newRow("no content")
            << "api/v1/suggestion.json" << QByteArray(R"({"status": 204, "bodyText": ""})")
            << "/api/v1/suggestion" << 204 << QByteArray() << QByteArray();
        // A "body" of null is a body that is present: the four letters null are sent, which
        // differs from leaving the key out.
        QTest::newRow("a picture too")
            << "demo/pictures/1.jpg.json" << QByteArray(R"({"status": 404, "body": null})")
            << "/demo/pictures/1.jpg" << 404 << QByteArray("null")
            << QByteArray("application/json");
        // A string in "body" is still JSON and keeps its quotes on the wire.
        QTest::newRow("json string body")
            << "api/v1/reputations.json" << QByteArray(R"({"status": 201, "body": "ok"})")
            << "/api/v1/reputations" << 201 << QByteArray("\"ok\"")
            << QByteArray("application/json");
    }
    void fixtures()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, fixture);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        writeFile(QDir(fixtureDir()).filePath(file), fixture);
        startApi(true);
        // The suggestion path takes POST and the other paths here take GET, so the method follows
        // from the path.
        const Response r = request(path.contains("suggestion") ? "POST" : "GET", path,
                                   path.contains("suggestion") ? QByteArray("{}") : QByteArray());
        QVERIFY(r.finished);
        QCOMPARE(r.status, status);
        QCOMPARE(r.body, body);
        QCOMPARE(r.contentType, contentType);
        // The fixture answered: a suggestion it answers is not kept as feedback.
        QVERIFY(!QFile::exists(m_api->suggestionsFile()));
    }

    // A fixture replaces its own path alone. The fixed 500 on one path and the sample's 73 on the
    // other come from the same running server.
    void pathsWithoutFixtureKeepTheirSample()
    {
        writeFile(QDir(fixtureDir()).filePath("api/v1/reputations.json"),
                  R"({"status": 500, "body": {}})");
        startApi(true);
        QCOMPARE(request("GET", "/api/v1/reputations").status, 500);
        QCOMPARE(request("GET", "/api/v1/survey_question/report")
                     .json()["data"]["report"]["share"]["beat"],
                 Value(73));
    }

    void fixturesAreReadAtEachRequest()
    {
        const QString file = QDir(fixtureDir()).filePath("api/v1/reputations.json");
        writeFile(file, R"({"status": 200, "body": 1})");
        startApi(true);
        QCOMPARE(request("GET", "/api/v1/reputations").body, QByteArray("1"));
        // Rewritten while the server runs. If fixtures were read once at the start or kept in
        // memory, the second request would still bring 1.
        writeFile(file, R"({"status": 200, "body": 2})");
        QCOMPARE(request("GET", "/api/v1/reputations").body, QByteArray("2"));
    }

    void brokenFixtureSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("fixture");
        QTest::addColumn<QString>("why");
        // The second column is a piece of the message that names the cause, mostly the faulty key
        // in its quotes.
        QTest::newRow("not json") << QByteArray("{status: 200") << "is not a JSON object";
        QTest::newRow("status as text")
            << QByteArray(R"({"status": "200", "body": 1})") << "\"status\"";
        QTest::newRow("status out of range")
            << QByteArray(R"({"status": 99, "body": 1})") << "\"status\"";
        // "body" and "bodyText" exclude each other and one of them is required, so none and both
        // are refused with the same words.
        QTest::newRow("no body") << QByteArray(R"({"status": 200})") << "exactly one";
        QTest::newRow("both bodies")
            << QByteArray(R"({"status": 200, "body": 1, "bodyText": "1"})") << "exactly one";
        QTest::newRow("negative delay")
            << QByteArray(R"({"status": 200, "body": 1, "delayMs": -5})") << "\"delayMs\"";
        QTest::newRow("bodyText not text")
            << QByteArray(R"({"status": 200, "bodyText": 5})") << "\"bodyText\"";
    }
    void brokenFixtureSaysWhy()
    {
        QFETCH(QByteArray, fixture);
        QFETCH(QString, why);
        writeFile(QDir(fixtureDir()).filePath("api/v1/reputations.json"), fixture);
        startApi(true);
        const Response r = request("GET", "/api/v1/reputations");
        // A broken fixture is not skipped in favour of the sample. The client gets a 500 whose
        // message names the file, relative to the fixture folder, and the reason.
        QCOMPARE(r.status, 500);
        const QString message = toQString(r.json()["message"].get<std::string>());
        QVERIFY2(message.contains("api/v1/reputations.json") && message.contains(why),
                 qPrintable(message));
    }

    // The delay of 3000 ms runs on the stepped clock, so the test takes no such time, and the
    // exact millisecond of the answer can be checked.
    void delayedFixtureAnswersOnTheSteppedClock()
    {
        test::ManualClock clock;
        writeFile(QDir(fixtureDir()).filePath("api/v1/reputations.json"),
                  R"({"status": 200, "body": {"error": 0}, "delayMs": 3000})");
        startApi(true);
        QNetworkReply* reply = send("GET", "/api/v1/reputations");
        // The request travels in real time. The clock may be stepped only once the server holds
        // the answer, or the delay would begin after the step and end too late.
        QTRY_COMPARE_WITH_TIMEOUT(m_api->pendingReplies(), 1, kIoTimeoutMs);
        // 2999 of 3000 ms: the answer must still be held. The single millisecond that follows
        // releases it.
        clock.advance(2999);
        QCOMPARE(m_api->pendingReplies(), 1);
        QVERIFY(!reply->isFinished());
        clock.advance(1);
        QCOMPARE(m_api->pendingReplies(), 0);
        // The answer has left the server's waiting list, but its bytes still need the event loop
        // to reach the client.
        const Response r = finish(reply);
        QVERIFY(r.finished);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray(R"({"error":0})"));
    }

    void delayedAnswerToAClientThatLeftIsDropped()
    {
        test::ManualClock clock;
        writeFile(QDir(fixtureDir()).filePath("api/v1/reputations.json"),
                  R"({"status": 200, "body": 1, "delayMs": 500})");
        startApi(true);
        // Set up before the request, so an answer sent at any moment of the test would be counted.
        QSignalSpy replied(m_api.get(), &DemoApi::replied);
        {
            QTcpSocket client;
            QVERIFY(sendHeldRequest(client));
            // Drops the connection at once, without waiting for anything that is still to be sent
            // or received.
            client.abort();
        }
        // The server drops the waiting answer as soon as it sees the client go.
        QTRY_COMPARE_WITH_TIMEOUT(m_api->pendingReplies(), 0, kIoTimeoutMs);
        // Steps to the moment when the dropped answer would have been due. The count is read
        // before the next request, which gets an answer of its own.
        clock.advance(500);
        QCOMPARE(replied.count(), 0);
        QCOMPARE(request("GET", "/api/v1/survey_question/report").status, 200);
    }

    // While a fixture's delay holds the answer back, the server reads no
    // further: what the client keeps sending stays with the client (TCP holds
    // it back) instead of piling up in the host's memory.
    void heldAnswerBoundsWhatIsReadAhead()
    {
        test::ManualClock clock;
        writeFile(QDir(fixtureDir()).filePath("api/v1/reputations.json"),
                  R"({"status": 200, "body": 1, "delayMs": 1000})");
        startApi(true);
        // The limit is taken from the running server, so the test holds for whatever value is set
        // there.
        const qint64 readAhead = m_api->server()->limits().readAheadBytes;
        QTcpSocket client;
        QVERIFY(sendHeldRequest(client));
        // Far more than the loopback's socket buffers take.
        const QByteArray flood(64 * 1024 * 1024, 'x');
        client.write(flood);
        // No real count is negative, so the first round can never look stuck.
        qint64 lastLeft = -1;
        // Until the client can push nothing more.
        QVERIFY(QTest::qWaitFor(
            [&] {
            // Stuck means the same count as in the round before and again after another 100 ms.
            // qWait() runs the event loop, so both ends get the chance to move data in the
            // meantime.
            const bool stuck = client.bytesToWrite() == lastLeft;
            lastLeft = client.bytesToWrite();
            QTest::qWait(100);
            return stuck && client.bytesToWrite() == lastLeft;
            },
            4 * kIoTimeoutMs));
        // Something must be left with the client, or the flood was too small to show that the
        // server stopped reading.
        QVERIFY2(client.bytesToWrite() > 0, "the server took the whole flood");
        QVERIFY2(m_api->server()->bufferedBytes() <= readAhead,
                 qPrintable(QString::number(m_api->server()->bufferedBytes())));
        // The held answer still goes out on time; the flood, no request, is
        // then refused and the connection closed. (What the client reads of it
        // is up to the reset of a socket closed with unread bytes.)
        QSignalSpy replied(m_api.get(), &DemoApi::replied);
        clock.advance(1000);
        QCOMPARE(replied.count(), 1);
        // The second argument of the signal is the status that was sent.
        QCOMPARE(replied[0][1].toInt(), 200);
        QTRY_COMPARE_WITH_TIMEOUT(m_api->server()->connectionCount(), 0, kIoTimeoutMs);
        // The server's count of buffered bytes has to fall back to 0 with the connection;
        // otherwise it would grow with each client that leaves like this one.
        QCOMPARE(m_api->server()->bufferedBytes(), 0);
    }

    void serverGoingAwayWithAnswersDueIsSafe()
    {
        test::ManualClock clock;
        writeFile(QDir(fixtureDir()).filePath("api/v1/reputations.json"),
                  R"({"status": 200, "body": 1, "delayMs": 500})");
        startApi(true);
        QNetworkReply* reply = send("GET", "/api/v1/reputations");
        QTRY_COMPARE_WITH_TIMEOUT(m_api->pendingReplies(), 1, kIoTimeoutMs);
        // Destroys the server while it still owes an answer. The step of 600 ms then passes the
        // due time of 500 ms, and a callback left on the clock would reach a destroyed object.
        m_api.reset();
        clock.advance(600);
        const Response r = finish(reply);
        QVERIFY(r.finished);
        // The reply finishes because the connection is closed, not because an answer came, so
        // there is no status.
        QCOMPARE(r.status, 0);
    }

    void pathsLeavingTheFixtureFolderAreRefused_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("dot dot") << QByteArray("/../outside");
        QTest::newRow("encoded dots") << QByteArray("/%2e%2e/outside");
        // Decoded this is /api/../../outside: one step up leaves "api", the second leaves the
        // fixture folder. The check therefore has to look at the decoded path.
        QTest::newRow("encoded slashes") << QByteArray("/api/..%2F..%2Foutside");
        QTest::newRow("deeper") << QByteArray("/api/v1/../../../outside");
        QTest::newRow("backslash") << QByteArray("/..%5Coutside");
        // This path has no dots at all. It can be refused only by looking at where the file really
        // lies.
        QTest::newRow("link inside pointing out") << QByteArray("/api/link");
    }
    void pathsLeavingTheFixtureFolderAreRefused()
    {
        QFETCH(QByteArray, target);
        // A valid fixture right outside the folder, and a link to it inside.
        const QByteArray secret = R"({"status": 200, "body": "SECRET-OUTSIDE"})";
        writeFile(m_dir->filePath("outside.json"), secret);
        QDir().mkpath(QDir(fixtureDir()).filePath("api"));
        // The link is called link.json because the lookup appends ".json" to the path /api/link.
        QVERIFY(QFile::link(m_dir->filePath("outside.json"),
                            QDir(fixtureDir()).filePath("api/link.json")));
        startApi(true);
        const Response r = rawGet(m_api->port(), target);
        QVERIFY(r.finished);
        // The answer is 400 and not 404, so the path itself is refused and not merely found to
        // have no file.
        QCOMPARE(r.status, 400);
        QVERIFY(!r.body.contains("SECRET-OUTSIDE"));
    }

    // The kind is kept as an int, which a test table can hold without the enum being registered as
    // a type.
    void fixtureLookup_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::newRow("present") << "/api/v1/reputations" << int(FixtureLookup::Found);
        QTest::newRow("absent") << "/api/v1/other" << int(FixtureLookup::NoFixture);
        QTest::newRow("trailing slash") << "/api/v1/" << int(FixtureLookup::NoFixture);
        // This path would lead back to a fixture that exists and is still rejected: a dot segment
        // is refused for its form, wherever it leads.
        QTest::newRow("parent") << "/api/../api/v1/reputations" << int(FixtureLookup::Rejected);
        QTest::newRow("current") << "/./api/v1/reputations" << int(FixtureLookup::Rejected);
        QTest::newRow("control character")
            << QString("/api/v1/a\nb") << int(FixtureLookup::Rejected);
        QTest::newRow("relative") << "api/v1/reputations" << int(FixtureLookup::Rejected);
    }
    void fixtureLookup()
    {
        QFETCH(QString, path);
        QFETCH(int, kind);
        writeFile(QDir(fixtureDir()).filePath("api/v1/reputations.json"),
                  R"({"status": 200, "body": 1})");
        // lookupFixture() is static and is given the folder, so no server is needed here.
        QCOMPARE(int(DemoApi::lookupFixture(fixtureDir(), path).kind), kind);
    }

    void requestLogHasNoCookieValue()
    {
        // The folder "logs" does not exist yet, and the test does not create it.
        const QString log = m_dir->filePath("logs/api.jsonl");
        startApi(false, log);
        request("GET", "/api/v1/survey_question/report?survey_record_id=12&template_id=3", {},
                "sid=TOPSECRET-1");
        request("POST", "/api/v1/suggestion", R"({"content":"好","phone":"138"})",
                "sid=TOPSECRET-2");
        request("GET", "/api/v1/reputations?userId=5");
        // The server is still running, so a request's line must be in the file by the time its
        // answer has arrived.
        const Value lines = readJsonLines(log);
        QCOMPARE(lines.size(), size_t(3));
        QCOMPARE(lines[0]["method"], Value("GET"));
        QCOMPARE(lines[0]["path"], Value("/api/v1/survey_question/report"));
        QCOMPARE(lines[0]["query"], (Value{{"survey_record_id", "12"}, {"template_id", "3"}}));
        // Whether a cookie was sent is logged as true or false; the value itself is left out.
        QCOMPARE(lines[0]["cookie"], Value(true));
        // A request without a body has no "body" key at all, rather than an empty one.
        QVERIFY(!lines[0].contains("body"));
        QCOMPARE(lines[0]["status"], Value(200));
        QCOMPARE(lines[1]["method"], Value("POST"));
        QCOMPARE(lines[1]["body"], (Value{{"content", "好"}, {"phone", "138"}}));
        QCOMPARE(lines[1]["cookie"], Value(true));
        QCOMPARE(lines[2]["query"], (Value{{"userId", "5"}}));
        QCOMPARE(lines[2]["cookie"], Value(false));
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are searched as well, since the checks above would miss a cookie value
        // written under some other key.
        QVERIFY(!file.readAll().contains("TOPSECRET"));
    }

    void requestLogNamesTheFixture()
    {
        const QString log = m_dir->filePath("api.jsonl");
        writeFile(QDir(fixtureDir()).filePath("api/v1/reputations.json"),
                  R"({"status": 502, "bodyText": "x"})");
        startApi(true, log);
        request("GET", "/api/v1/reputations");
        const Value lines = readJsonLines(log);
        QCOMPARE(lines.size(), size_t(1));
        QCOMPARE(lines[0]["status"], Value(502));
        // The name is given relative to the fixture folder and with forward slashes, so it does
        // not depend on where the folder lies.
        QCOMPARE(lines[0]["fixture"], Value("api/v1/reputations.json"));
    }

    void busyPortIsReported()
    {
        startApi(false);
        // Asks for the very port that the first server is listening on. The start has to fail with
        // a message naming that port, so the user sees which one is taken.
        DemoApi second(DemoApiConfig{m_api->port(), dataDir(), {}, {}});
        QString error;
        QVERIFY(!second.start(&error));
        QVERIFY2(error.contains(QString::number(m_api->port())), qPrintable(error));
    }
};

// Supplies main() with an application object, which the sockets and the network manager need for
// their events. The moc include after it belongs to the Q_OBJECT class of this .cpp file.
QTEST_MAIN(DemoApiTest)
#include "test_host_demo_api.moc"
