/*
 * Serves sample JSON, generated pictures and a feedback inbox over HTTP on the loopback address.
 * start() opens the request log, if one is configured, and the server; from then on each request
 * goes to handle(), which has answer() pick a fixture or, failing that, a sample, logs it, and
 * sends it at once or after the fixture's delay. Delayed answers wait in m_pending under a number
 * until their timer or the client's disconnect removes them. The sample documents link back to
 * this same server, so origin() is only useful once start() has set the port.
 */
#include "demo_api.h"

#include "sample_art.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

namespace kelmoro::host {

namespace {
// Upper bound for a fixture's "delayMs": 10 * 60 * 1000 = 600,000 ms, ten minutes. 600,000 is
// still accepted, 600,001 makes the fixture a 500.
constexpr qint64 kMaxDelayMs = 10 * 60 * 1000;
const QByteArray kJson = QByteArrayLiteral("application/json");
const QByteArray kText = QByteArrayLiteral("text/plain; charset=utf-8");

const QString kReportPath = QStringLiteral("/api/v1/survey_question/report");
const QString kReputationsPath = QStringLiteral("/api/v1/reputations");
const QString kSuggestionPath = QStringLiteral("/api/v1/suggestion");
// The picture and badge folders are spelled out again in the patterns of art() and in the links
// that sampleReport() and sampleReputations() build, so a change here must be made there too.
const QString kPicturesPrefix = QStringLiteral("/demo/pictures/");
const QString kBadgesPrefix = QStringLiteral("/demo/badges/");

QByteArray bytes(const Value& v)
{
    const std::string text = safeDump(v);
    return QByteArray(text.data(), qsizetype(text.size()));
}

// The shape of the samples and failures that are sent as JSON, with `data` null unless given.
// `error` is 0 for success; failure() puts the HTTP status there, while a refused suggestion has 1
// under HTTP status 200.
Value envelope(int error, const QString& message, Value data = nullptr)
{
    Value v = Value::object();
    v["error"] = error;
    v["message"] = stdText(message);
    v["data"] = std::move(data);
    v["extra"] = nullptr;
    return v;
}

DemoReply jsonReply(int status, const Value& body)
{
    // No delay and no fixture name: only readFixture() sets these two.
    return DemoReply{status, bytes(body), kJson, 0, {}};
}

// The API's own failure answer: the status and an envelope that says the same.
// Ids of the samples with other texts, for pictures of texts that do not fit
// (the tour): the report's survey record and the reputations' user.
const QString kLongTextsId = QStringLiteral("900001");       // 300 characters, an answer of 2,000
const QString kLineBrokenTextsId = QStringLiteral("900002"); // broken by "\n" and "\r\n"

// The sample `v` with every name, caption, question and answer made long or
// broken into lines, as `id` asks; as it is for other ids.
Value withTexts(Value v, const QString& id)
{
    // Only strings under these keys change, at any depth. Links, ids and the envelope's message
    // keep their values, so a changed sample still points to the same pictures and badges.
    static const QStringList keys = {"name",     "guide",    "content", "category",
                                     "tag_name", "question", "answer"};
    if (id != kLongTextsId && id != kLineBrokenTextsId)
        return v;
    if (v.is_array()) {
        for (Value& item : v)
            item = withTexts(std::move(item), id);
        return v;
    }
    if (!v.is_object())
        return v;
    for (auto& [key, value] : v.items()) {
        if (!value.is_string() || !keys.contains(qText(key))) {
            // Objects and arrays are searched further; numbers, nulls and strings under other keys
            // come back from the call unchanged.
            value = withTexts(std::move(value), id);
            continue;
        }
        const QString text = qText(value.get<std::string>());
        QString made;
        if (id == kLongTextsId) {
            const int length = key == "answer" ? 2000 : 300;
            // "护肤" plus the space is 3 characters, so 100 copies reach 300; truncate() cuts
            // whatever a longer text overshoots, which makes the length exact. The space also lets
            // an empty text grow, without which the loop would not end.
            while (made.size() < length)
                made += text + QLatin1Char(' ');
            made.truncate(length);
        } else {
            // Splits the text in three: with 7 characters `third` is 2 and the parts have 2, 2 and
            // 3. The lower bound of 1 keeps the first break inside a text of 2: "彩妆" becomes "彩",
            // "\n", "妆", "\r\n" and an empty rest.
            const qsizetype third = std::max<qsizetype>(1, text.size() / 3);
            made = text.left(third) + QLatin1Char('\n') + text.mid(third, third)
                   + QStringLiteral("\r\n") + text.mid(2 * third);
        }
        value = stdText(made);
    }
    return v;
}

DemoReply failure(int status, const QString& message)
{
    return jsonReply(status, envelope(status, message));
}

// Header names are compared without regard to case, as HTTP treats them. A Cookie header with an
// empty value counts as none.
bool hasCookie(const HttpRequest& request)
{
    for (const auto& [key, value] : request.headers) {
        if (key.compare("cookie", Qt::CaseInsensitive) == 0 && !value.isEmpty())
            return true;
    }
    return false;
}

// A body as the log shows it: its JSON when it is JSON, else its text.
Value bodyValue(const QByteArray& body)
{
    // With the last argument false, a parse error gives a discarded value instead of an exception.
    // An empty body does not parse either and is logged as an empty string.
    Value parsed = Value::parse(body.begin(), body.end(), nullptr, false);
    if (!parsed.is_discarded())
        return parsed;
    return stdText(QString::fromUtf8(body));
}

// The query parameters as an object of decoded strings. A repeated key turns into an array in
// order of appearance: a=1&a=2&a=3 goes from "1" to ["1","2"] to ["1","2","3"].
Value queryValue(const QUrl& url)
{
    Value q = Value::object();
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        const std::string k = stdText(key);
        if (!q.contains(k)) {
            q[k] = stdText(value);
        } else {
            if (!q[k].is_array())
                q[k] = Value::array({q[k]});
            q[k].push_back(stdText(value));
        }
    }
    return q;
}

// A content card of the sample report and the captions of its pictures.
struct SampleCard {
    int id;
    const char* name;
    const char* guide;
    QList<const char*> contents;
};

// A badge of the sample reputations and the level earned in it.
struct SampleTag {
    int id;
    const char* name;
    int level;
};

// An expert category of the sample reputations.
struct SampleCategory {
    const char* name;
    QList<SampleTag> tags;
};
} // namespace

DemoApi::DemoApi(DemoApiConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config))
{
}

DemoApi::~DemoApi()
{
    // Answers still waiting go unsent; their sockets close with the server.
    for (auto& [id, pending] : m_pending)
        testing::ModuleClock::cancel(pending.timer);
    m_pending.clear();
    // Reset here, while m_pending still exists. Members are destroyed in reverse order of
    // declaration, so m_pending would otherwise go before the server, and a socket closing then
    // could run the disconnect handler on a dead map.
    m_server.reset();
}

bool DemoApi::start(QString* error)
{
    // The log opens first, so a log file that cannot be opened stops the start before anything
    // listens.
    if (!m_config.logFile.isEmpty() && !m_log.open(m_config.logFile, true, error))
        return false;
    m_server = std::make_unique<HttpServer>();
    // One handler for every request, so fixtures can answer any path.
    m_server->setHandler([this](const HttpRequest& request, HttpResponder responder) {
        handle(request, std::move(responder));
    });
    // The returned value is the port really in use, which matters when the configured one is 0; a
    // return of 0 means failure.
    const quint16 port = m_server->listen(QHostAddress::LocalHost, m_config.port);
    if (port == 0) {
        if (error)
            *error = QStringLiteral("the demo API cannot listen on 127.0.0.1:%1 (is the port in "
                                    "use? try --api-port)")
                         .arg(m_config.port);
        // Back to null, so server() does not hand out a server that is not listening.
        m_server.reset();
        return false;
    }
    m_port = port;
    return true;
}

QString DemoApi::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString DemoApi::suggestionsFile() const
{
    return QDir(m_config.dataDir).filePath(QStringLiteral("suggestions.jsonl"));
}

// The answer is made and logged on arrival, before any delay. The log therefore follows the order
// of the requests and also holds answers that are never sent because the client left.
void DemoApi::handle(const HttpRequest& request, HttpResponder responder)
{
    const QString path = request.url.path(QUrl::FullyDecoded);
    const DemoReply reply = answer(request, path);
    log(request, path, reply);
    if (reply.delayMs <= 0) {
        send(responder, reply, path);
        return;
    }
    // The delay runs on the frame clock: real time in a window, stepped time
    // in a headless script or a test, never a blocked thread.
    const quint64 id = m_nextPending++;
    // Holds all that the late send needs, since `request` is only a reference and is not used once
    // handle() has returned.
    Pending pending;
    // The socket must be read before the next line moves the responder away.
    pending.socket = responder.socket();
    pending.responder = std::move(responder);
    pending.reply = reply;
    pending.path = path;
    // The callback holds the id, not an iterator: the timer and the disconnect each look the entry
    // up, and whichever comes second finds nothing and returns.
    pending.timer = testing::ModuleClock::schedule(reply.delayMs, this, [this, id] {
        auto it = m_pending.find(id);
        if (it == m_pending.end())
            return;
        // Moved out and erased before sending, so a disconnect raised during the write, or a slot
        // connected to replied, no longer sees this answer as pending.
        Pending p = std::move(it->second);
        m_pending.erase(it);
        // The QPointer is null once the socket has been deleted, so this covers both a deleted
        // socket and one that is closing.
        if (p.socket && p.socket->state() == QAbstractSocket::ConnectedState)
            send(p.responder, p.reply, p.path);
    });
    // A client that leaves takes its waiting answer with it.
    if (pending.socket) {
        // If one socket carries several delayed requests, each adds its own connection; those
        // whose answer has already gone out find no entry and do nothing.
        connect(pending.socket, &QTcpSocket::disconnected, this, [this, id] {
            auto it = m_pending.find(id);
            if (it == m_pending.end())
                return;
            testing::ModuleClock::cancel(it->second.timer);
            m_pending.erase(it);
        });
    }
    m_pending.emplace(id, std::move(pending));
}

// Fixtures come before samples on every path. A fixture for the suggestion path thus also keeps
// the feedback out of suggestions.jsonl, and a broken fixture answers 500 instead of falling back
// to the sample.
DemoReply DemoApi::answer(const HttpRequest& request, const QString& path)
{
    if (!m_config.fixturesDir.isEmpty()) {
        const FixtureLookup found = lookupFixture(m_config.fixturesDir, path);
        if (found.kind == FixtureLookup::Rejected)
            return failure(400, QStringLiteral("请求路径无效"));
        if (found.kind == FixtureLookup::Found)
            return readFixture(found.file, QDir(m_config.fixturesDir).relativeFilePath(found.file));
    }
    return sample(request, path);
}

// "/api/v1/suggestion" becomes the segments api, v1 and suggestion, and so the file
// api/v1/suggestion.json under the root; "/demo/pictures/1.jpg" looks for 1.jpg.json. Method and
// query play no part, so GET and POST of a path share one fixture.
FixtureLookup DemoApi::lookupFixture(const QString& fixturesDir, const QString& requestPath)
{
    if (!requestPath.startsWith(QLatin1Char('/')))
        return {FixtureLookup::Rejected, {}};
    const QStringList segments = requestPath.mid(1).split(QLatin1Char('/'));
    // The whole path is checked for forbidden parts before empty segments are looked at, so
    // "/a//.." is Rejected and not NoFixture.
    for (const QString& s : segments) {
        if (s == QLatin1String(".") || s == QLatin1String(".."))
            return {FixtureLookup::Rejected, {}};
        for (QChar c : s) {
            if (c.unicode() < 0x20 || c == QLatin1Char('\\'))
                return {FixtureLookup::Rejected, {}};
        }
    }
    // Empty segments come from "/" alone, a doubled slash or a trailing slash. Such a path names
    // no file and goes on to sample().
    for (const QString& s : segments) {
        if (s.isEmpty())
            return {FixtureLookup::NoFixture, {}};
    }
    // Resolved to its real path because the test below compares canonical paths. The result is
    // empty when the folder does not exist, which counts as having no fixture.
    const QString root = QFileInfo(fixturesDir).canonicalFilePath();
    if (root.isEmpty())
        return {FixtureLookup::NoFixture, {}};
    const QFileInfo file(
        QDir(root).filePath(segments.join(QLatin1Char('/')) + QStringLiteral(".json")));
    if (!file.exists())
        return {FixtureLookup::NoFixture, {}};
    // A link inside the folder must not lead out of it either.
    const QString real = file.canonicalFilePath();
    // The slash after the root matters: without it, a root of /fx would also accept a link into
    // /fx-old. A folder whose name ends in .json is rejected here too.
    if (!real.startsWith(root + QLatin1Char('/')) || !QFileInfo(real).isFile())
        return {FixtureLookup::Rejected, {}};
    return {FixtureLookup::Found, real};
}

// Checks the fields in turn and stops at the first one that is wrong. "contentType" and "delayMs"
// may be missing: the type then follows from the kind of body, and the delay is 0.
DemoReply DemoApi::readFixture(const QString& file, const QString& shownName)
{
    // The fixture's name goes on the 500 as well, so the request log tells which file is broken.
    auto broken = [&](const QString& why) {
        DemoReply r = failure(500, QStringLiteral("fixture %1: %2").arg(shownName, why));
        r.fixture = shownName;
        return r;
    };
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return broken(QStringLiteral("cannot be read"));
    const QByteArray text = f.readAll();
    const Value fx = Value::parse(text.begin(), text.end(), nullptr, false);
    if (fx.is_discarded() || !fx.is_object())
        return broken(QStringLiteral("is not a JSON object"));
    const auto status = fx.find("status");
    // Only a JSON integer passes: both "200" in quotes and 200.0 are refused.
    if (status == fx.end() || !status->is_number_integer() || status->get<qint64>() < 200
        || status->get<qint64>() > 599)
        return broken(QStringLiteral("\"status\" must be an integer from 200 to 599"));
    const bool hasBody = fx.contains("body");
    const bool hasText = fx.contains("bodyText");
    // Equal means that both keys or neither are there. Past this test exactly one exists, which
    // the lookups below rely on: operator[] on a const object must not be given a missing key.
    if (hasBody == hasText)
        return broken(QStringLiteral("needs exactly one of \"body\" and \"bodyText\""));
    DemoReply r;
    r.status = int(status->get<qint64>());
    r.fixture = shownName;
    if (hasBody) {
        r.body = bytes(fx["body"]);
        r.contentType = kJson;
    } else {
        if (!fx["bodyText"].is_string())
            return broken(QStringLiteral("\"bodyText\" must be a string"));
        // The string's own text is sent, without the quotes and escapes that bytes() would add.
        const std::string& raw = fx["bodyText"].get_ref<const std::string&>();
        r.body = QByteArray(raw.data(), qsizetype(raw.size()));
        r.contentType = kText;
    }
    // A fixture may name its own content type, e.g. to send broken JSON as JSON.
    if (fx.contains("contentType")) {
        if (!fx["contentType"].is_string())
            return broken(QStringLiteral("\"contentType\" must be a string"));
        r.contentType = QByteArray::fromStdString(fx["contentType"].get<std::string>());
    }
    if (fx.contains("delayMs")) {
        const Value& d = fx["delayMs"];
        if (!d.is_number_integer() || d.get<qint64>() < 0 || d.get<qint64>() > kMaxDelayMs)
            return broken(
                QStringLiteral("\"delayMs\" must be an integer from 0 to %1").arg(kMaxDelayMs));
        r.delayMs = d.get<qint64>();
    }
    return r;
}

// The path is matched first and the method second, so a known path with the wrong method gets 405,
// and a path that matches nothing falls through to the 404 at the end.
DemoReply DemoApi::sample(const HttpRequest& request, const QString& path)
{
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (path == kReportPath) {
        if (!get)
            return failure(405, QStringLiteral("请求方法不支持"));
        QString record = QUrlQuery(request.url).queryItemValue(QStringLiteral("survey_record_id"));
        static const QRegularExpression digits(QStringLiteral("^\\d{1,18}$"));
        // An id that is missing, is a word such as "abc" or has more than 18 digits is replaced,
        // so the report still comes with status 200 and then carries the id 279.
        if (!digits.match(record).hasMatch())
            record = QStringLiteral("279");
        // The same id goes into the report and chooses its texts: 900001 gives the long ones,
        // while survey_record_id stays "900001", as that key is not in the list of withTexts().
        return jsonReply(200, withTexts(sampleReport(origin(), record), record));
    }
    if (path == kReputationsPath) {
        if (!get)
            return failure(405, QStringLiteral("请求方法不支持"));
        const QString user = QUrlQuery(request.url).queryItemValue(QStringLiteral("user_id"));
        return jsonReply(200, withTexts(sampleReputations(origin()), user));
    }
    if (path == kSuggestionPath) {
        if (!post)
            return failure(405, QStringLiteral("请求方法不支持"));
        return suggestion(request);
    }
    if (path.startsWith(kPicturesPrefix) || path.startsWith(kBadgesPrefix)) {
        if (!get)
            return failure(405, QStringLiteral("请求方法不支持"));
        return art(path);
    }
    return failure(404, QStringLiteral("接口不存在"));
}

DemoReply DemoApi::suggestion(const HttpRequest& request)
{
    const QByteArray body = request.body;
    const Value parsed = Value::parse(body.begin(), body.end(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return failure(400, QStringLiteral("请求内容无法解析"));
    // A feedback without an opinion is refused as the API refuses one: an
    // answer with a code of its own and a message the form shows.
    const auto content = parsed.find("content");
    if (content == parsed.end() || !content->is_string()
        || qText(content->get_ref<const std::string&>()).trimmed().isEmpty())
        return jsonReply(200, envelope(1, QStringLiteral("请填写意见与建议")));
    Value line = Value::object();
    line["time"] = stdText(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    // Stored whole, including fields this code does not look at.
    line["suggestion"] = parsed;
    JsonLinesLog inbox;
    QString error;
    // The inbox is opened anew for each suggestion. If that fails the sender gets a 500 and not
    // the "ok" below.
    if (!inbox.open(suggestionsFile(), false, &error))
        return failure(500, QStringLiteral("保存失败"));
    inbox.write(line);
    return jsonReply(200, envelope(0, QStringLiteral("ok")));
}

DemoReply DemoApi::art(const QString& path)
{
    // Pictures run from 1 to 999 and badges from 1 to 9999. A leading zero does not match, so
    // "01.jpg" gets a 404.
    static const QRegularExpression picture(
        QStringLiteral("^/demo/pictures/([1-9]\\d{0,2})\\.jpg$"));
    static const QRegularExpression badge(
        QStringLiteral("^/demo/badges/([1-9]\\d{0,3})_(light|gray)\\.png$"));
    auto cached = m_artCache.constFind(path);
    const bool isPicture = path.startsWith(kPicturesPrefix);
    // Decided from the path, because the cache holds only the image bytes.
    const QByteArray type =
        isPicture ? QByteArrayLiteral("image/jpeg") : QByteArrayLiteral("image/png");
    // An image is drawn on its first request and then kept as long as this object lives; nothing
    // removes entries. Paths that match neither pattern return before the insert, so a 404 is not
    // cached.
    if (cached != m_artCache.constEnd())
        return DemoReply{200, *cached, type, 0, {}};
    QByteArray data;
    if (const auto m = picture.match(path); m.hasMatch()) {
        const int n = m.captured(1).toInt();
        data = sample_art::toJpeg(
            sample_art::picture(n, QSize(480, 320), QStringLiteral("样图 %1").arg(n)));
    } else if (const auto b = badge.match(path); b.hasMatch()) {
        // "/demo/badges/3_gray.png" captures "3" and "gray", which asks for badge 3 with the light
        // flag false.
        data = sample_art::toPng(
            sample_art::badge(b.captured(1).toInt(), b.captured(2) == QLatin1String("light"), 120));
    } else {
        return failure(404, QStringLiteral("图片不存在"));
    }
    m_artCache.insert(path, data);
    return DemoReply{200, data, type, 0, {}};
}

void DemoApi::send(HttpResponder& responder, const DemoReply& reply, const QString& path)
{
    // 204 and 304 carry no body, so no content type either.
    HttpResponder::Headers headers = {{"Cache-Control", "no-store"}};
    if (reply.status != 204 && reply.status != 304)
        headers.prepend({"Content-Type", reply.contentType});
    responder.write(reply.status, reply.body, headers);
    emit replied(path, reply.status);
}

void DemoApi::log(const HttpRequest& request, const QString& path, const DemoReply& reply)
{
    if (!m_log.isOpen())
        return;
    Value line = Value::object();
    line["method"] = stdText(QString::fromLatin1(request.method));
    line["path"] = stdText(path);
    line["query"] = queryValue(request.url);
    // The body is logged for POST only, whatever the path, and even when the answer is a failure.
    if (request.method == "POST")
        line["body"] = bodyValue(request.body);
    // Only whether a cookie came: its value is the user's credential.
    line["cookie"] = hasCookie(request);
    line["status"] = reply.status;
    if (!reply.fixture.isEmpty())
        line["fixture"] = stdText(reply.fixture);
    if (reply.delayMs > 0)
        line["delayMs"] = reply.delayMs;
    m_log.write(line);
}

// Built from its arguments alone, so it needs no running server; `origin` goes in front of every
// picture link.
Value DemoApi::sampleReport(const QString& origin, const QString& surveyRecordId)
{
    static const QList<SampleCard> cards = {
        {101,
         "护肤",
         "换季护肤指南：三步找回好气色",
         {"温和清洁是第一步", "补水精华怎么选", "防晒一年四季都要做"}},
        {102,
         "彩妆",
         "新手也能学会的日常通勤妆",
         {"五分钟快速底妆", "眉形决定气质", "一支口红的三种涂法"}},
        {103, "香氛", "今年最受欢迎的十款香水", {"清新柑橘调", "温柔木质调", "甜美花果调"}},
        {104,
         "美发",
         "打造蓬松发型的小技巧",
         {"吹风机的正确用法", "蓬松喷雾怎么用", "发尾护理不能少"}},
    };
    Value cardList = Value::array();
    // Counts on across the cards, so no two drafts share a picture: card 101 has 1 to 3, card 102
    // has 4 to 6, and the last draft has 12.
    int picture = 1;
    for (const SampleCard& c : cards) {
        Value drafts = Value::array();
        for (const char* content : c.contents) {
            Value d = Value::object();
            d["id"] = nullptr;
            d["content"] = content;
            d["image"] =
                stdText(QStringLiteral("%1/demo/pictures/%2.jpg").arg(origin).arg(picture++));
            drafts.push_back(std::move(d));
        }
        Value card = Value::object();
        card["id"] = c.id;
        card["name"] = c.name;
        card["guide"] = c.guide;
        card["protocol"] = stdText(QStringLiteral("kelmoro://pictorial?id=%1").arg(c.id));
        card["drafts"] = std::move(drafts);
        cardList.push_back(std::move(card));
    }
    Value share = Value::object();
    share["total_cost"] = 5678;
    share["beat"] = 73;
    share["rank"] = 1234;
    Value report = Value::object();
    report["share"] = std::move(share);
    report["cards"] = std::move(cardList);
    Value data = Value::object();
    data["survey_record_id"] = stdText(surveyRecordId);
    data["report"] = std::move(report);
    return envelope(0, QStringLiteral("success"), std::move(data));
}

Value DemoApi::sampleReputations(const QString& origin)
{
    static const QList<SampleCategory> categories = {
        {"护肤",
         {{1, "保湿达人", 3},
          {2, "控油能手", 1},
          {3, "抗老研究员", 0},
          {4, "敏感肌守护者", 2},
          {10, "防晒专家", 0}}},
        {"彩妆", {{5, "底妆专家", 2}, {6, "眼妆能手", 0}, {7, "唇妆达人", 1}}},
        {"美发",
         {{11, "护发达人", 1}, {12, "造型师", 0}, {13, "染发研究员", 0}, {14, "头皮护理师", 4}}},
        {"香氛", {{8, "香水鉴赏家", 0}, {9, "香氛收藏家", 0}}},
    };
    Value reputations = Value::array();
    for (const SampleCategory& c : categories) {
        Value tags = Value::array();
        for (const SampleTag& t : c.tags) {
            Value tag = Value::object();
            tag["tag_id"] = t.id;
            tag["tag_name"] = t.name;
            tag["gray_badge"] =
                stdText(QStringLiteral("%1/demo/badges/%2_gray.png").arg(origin).arg(t.id));
            tag["light_badge"] =
                stdText(QStringLiteral("%1/demo/badges/%2_light.png").arg(origin).arg(t.id));
            tag["level"] = t.level;
            tags.push_back(std::move(tag));
        }
        Value category = Value::object();
        category["category"] = c.name;
        category["expert_tags"] = std::move(tags);
        reputations.push_back(std::move(category));
    }
    Value introduce = Value::object();
    introduce["question"] = "什么是专家声望？";
    introduce["answer"] =
        "在社区分享优质内容、获得大家的认可，就能在对应分类中点亮专家徽章。等级越高，徽章越亮。";
    Value data = Value::object();
    data["introduce"] = Value::array({std::move(introduce)});
    data["reputations"] = std::move(reputations);
    return envelope(0, QStringLiteral("success"), std::move(data));
}

} // namespace kelmoro::host
