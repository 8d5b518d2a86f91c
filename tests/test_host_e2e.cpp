// The built host run as a child process, headless, the way a developer or CI
// runs it: scripts against fixture answers of the demo API, then the dumps,
// the channel log, the API log and the exit status checked from outside.
#include "host_options.h"
#include "runtime/value.h"
#include "support/host_process.h"
#include "support/json_lines.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <vector>

using kelmoro::Value;
using kelmoro::test::describe;
using kelmoro::test::HostRun;
using kelmoro::test::runHost;
using namespace kelmoro::host;

namespace {
// Under the sanitizers a headless run takes a few seconds; this bounds a hang.
constexpr int kRunTimeoutMs = 180 * 1000;
// Another run of the host may hold the debug port for a while; wait that long for it.
constexpr int kPortWaitMs = 60 * 1000;
const char* const kCookie = "e2e-cookie-5b1f9";

Value readJson(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Value();
    const QByteArray text = f.readAll();
    return Value::parse(text.begin(), text.end(), nullptr, false);
}

std::vector<Value> readLines(const QString& path)
{
    return kelmoro::test::readJsonLines(path);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

std::vector<const Value*> nodes(const Value& dump)
{
    return kelmoro::test::dumpNodes(dump);
}

const Value* byName(const Value& dump, const std::string& name)
{
    return kelmoro::test::dumpNode(dump, name);
}

bool showsText(const Value& dump, const std::string& text)
{
    for (const Value* n : nodes(dump))
        if (n->contains("text") && (*n)["text"] == text)
            return true;
    return false;
}

std::string textOf(const Value& dump, const std::string& name)
{
    const Value* n = byName(dump, name);
    return n && n->contains("text") ? (*n)["text"].get<std::string>() : std::string("<none>");
}

// The fixture report: one share and one content card with two pictures.
Value reportBody(quint16 port)
{
    const std::string origin = "http://127.0.0.1:" + std::to_string(port);
    Value drafts = Value::array();
    for (int i = 1; i <= 2; ++i)
        drafts.push_back({{"id", nullptr},
                          {"content", "图 " + std::to_string(i)},
                          {"image", origin + "/demo/pictures/" + std::to_string(i) + ".jpg"}});
    Value card = {{"id", 7},
                  {"name", "护肤"},
                  {"guide", "看看同龄人都在用什么"},
                  {"protocol", "kelmoro://pictorial?id=7"},
                  {"drafts", drafts}};
    return {{"error", 0},
            {"message", "success"},
            {"data",
             {{"survey_record_id", "279"},
              {"report",
               {{"share", {{"total_cost", 5678}, {"beat", 64}, {"rank", 321}}},
                {"cards", Value::array({card})}}}}},
            {"extra", nullptr}};
}

// A longer report: three cards of three pictures, 330 px more than the
// 375 × 667 window shows below its bar.
Value longReportBody(quint16 port)
{
    Value body = reportBody(port);
    Value cards = Value::array();
    for (int c = 0; c < 3; ++c) {
        Value card = body["data"]["report"]["cards"][0];
        card["guide"] = "第 " + std::to_string(c + 1) + " 组";
        card["drafts"].push_back(card["drafts"][0]);
        cards.push_back(card);
    }
    body["data"]["report"]["cards"] = cards;
    return body;
}

Value openReport(const std::string& fromPage)
{
    return {{"open",
             {{"page", "activity_report"},
              {"params",
               {{"fromPage", fromPage},
                {"survey_record_id", "279"},
                {"template_id", "1"},
                {"buildConfig", "debug"},
                {"cookie", kCookie}}}}}};
}

// The channel log's calls on the tracking channel, in order, as "METHOD" or "METHOD arg".
QStringList buryCalls(const std::vector<Value>& log)
{
    QStringList calls;
    for (const Value& l : log) {
        if (l["kind"] == "call" && l["channel"] == "flutter_bury_channel")
            calls << QString::fromStdString(l["method"].get<std::string>());
        if (l["kind"] == "close_request")
            calls << QStringLiteral("close_request ")
                         + QString::fromStdString(l["page"].get<std::string>());
    }
    return calls;
}
} // namespace

class HostE2eTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_home; // the host's data, cache and runtime folders
    quint16 m_port = 0;

    // A folder of its own for one run: fixtures, script, logs, dumps.
    std::unique_ptr<QTemporaryDir> m_run;

    QString runPath(const QString& name) const { return m_run->filePath(name); }

    void writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = runPath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    void writeFixture(const std::string& requestPath, const Value& fixture)
    {
        writeFile(QStringLiteral("fixtures/%1.json").arg(QString::fromStdString(requestPath)),
                  QByteArray::fromStdString(fixture.dump()));
    }

    void writeScript(const Value& steps)
    {
        writeFile(QStringLiteral("script.json"),
                  QByteArray::fromStdString(Value{{"steps", steps}}.dump()));
    }

    // The debug address is where the module sends "debug" requests, so the
    // host's demo API must be the one listening there for this run.
    bool waitForFreePort() { return kelmoro::test::waitForFreePort(m_port, kPortWaitMs); }

    HostRun run(QStringList extra)
    {
        HostRun r;
        if (!waitForFreePort()) {
            r.err = QStringLiteral("port %1 stayed in use by another program").arg(m_port);
            return r;
        }
        QStringList args = {"--headless",
                            "--out",
                            runPath("out"),
                            "--channel-log",
                            runPath("channels.jsonl"),
                            "--api-log",
                            runPath("api.jsonl")};
        if (!extra.contains("--api-port"))
            args << "--api-port" << QString::number(m_port);
        if (QFileInfo(runPath("fixtures")).isDir())
            args << "--api-fixtures" << runPath("fixtures");
        if (QFileInfo::exists(runPath("script.json")))
            args << "--script" << runPath("script.json");
        args << extra;
        return runHost(QStringLiteral(KELMORO_HOST_BINARY), args, m_home.path(), m_run->path(),
                       kRunTimeoutMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        m_port = debugBasePort();
        QVERIFY(QFileInfo(QStringLiteral(KELMORO_HOST_BINARY)).isExecutable());
    }

    void init()
    {
        m_run = std::make_unique<QTemporaryDir>();
        QVERIFY(m_run->isValid());
    }

    // The loaded report at two window sizes: its texts once the counts have
    // finished, the top card scaled from the 375 × 667 design.
    void loadedReport_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QSize>("topCard");
        QTest::newRow("design size") << "375x667" << QSize(343, 277);
        QTest::newRow("twice the design") << "750x1334" << QSize(686, 554);
    }
    void loadedReport()
    {
        QFETCH(QString, size);
        QFETCH(QSize, topCard);
        writeFixture("api/v1/survey_question/report",
                     {{"status", 200}, {"body", reportBody(m_port)}});
        writeScript(
            Value::array({openReport("e2e_home"), {{"wait", 2500}}, {{"dump", "report.json"}}}));

        const HostRun r = run({"--size", size});
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY2(r.out.contains(runPath("out/report.json")), qPrintable(r.out));

        const Value dump = readJson(runPath("out/report.json"));
        QVERIFY(showsText(dump, "你一年的颜值氪金约为："));
        QCOMPARE(textOf(dump, "money_number"), std::string("5678"));
        QCOMPARE(textOf(dump, "percentage_number"), std::string("64%"));
        QCOMPARE(textOf(dump, "ranking_number"), std::string("321"));
        QVERIFY(showsText(dump, "看看同龄人都在用什么"));
        const Value* card = byName(dump, "TopCard");
        QVERIFY(card);
        QCOMPARE(QSize((*card)["geometry"][2].get<int>(), (*card)["geometry"][3].get<int>()),
                 topCard);
        // The page fills the window.
        QCOMPARE(dump["geometry"][2].get<int>(), size.section('x', 0, 0).toInt());
        QCOMPARE(dump["geometry"][3].get<int>(), size.section('x', 1, 1).toInt());
    }

    // "prestige" against the demo API's own sample: the loaded list with its
    // badges from the demo server, then the back control as the host sees
    // it: the close request, and the page end once the page is gone.
    void prestigeLoadsAndCloses()
    {
        writeScript(Value::array({{{"open",
                                    {{"page", "prestige"},
                                     {"params",
                                      {{"fromPage", "e2e_home"},
                                       {"userId", "1001"},
                                       {"userName", "小美"},
                                       {"buildConfig", "debug"},
                                       {"cookie", kCookie}}}}}},
                                  {{"wait", 1500}},
                                  {{"dump", "prestige.json"}},
                                  {{"tap", "nav_back_button"}},
                                  {{"wait", 100}},
                                  {{"dump", "home.json"}}}));
        const HostRun r = run({});
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));

        const Value dump = readJson(runPath("out/prestige.json"));
        QCOMPARE(textOf(dump, "title"), std::string("小美的专家声望"));
        QCOMPARE(textOf(dump, "intro_question"), std::string("什么是专家声望？"));
        QCOMPARE(textOf(dump, "category_name_0"), std::string("护肤"));
        QCOMPARE(textOf(dump, "category_count_0"), std::string("3/5"));
        QCOMPARE(textOf(dump, "tag_text_0_0"), std::string("Lv3 保湿达人"));
        QCOMPARE(textOf(dump, "tag_text_0_2"), std::string("抗老研究员"));
        const std::string origin = "http://127.0.0.1:" + std::to_string(m_port);
        QCOMPARE((*byName(dump, "badge_0_0"))["source"],
                 Value(origin + "/demo/badges/1_light.png"));
        QCOMPARE((*byName(dump, "badge_0_2"))["source"], Value(origin + "/demo/badges/3_gray.png"));
        QCOMPARE((*byName(dump, "badge_0_0"))["geometry"][2], Value(80));
        QVERIFY(!byName(readJson(runPath("out/home.json")), "reputation_list"));

        const std::vector<Value> log = readLines(runPath("channels.jsonl"));
        auto start = std::find_if(log.begin(), log.end(), [](const Value& l) {
            return l["kind"] == "call" && l["method"] == "PAGE_START"
                   && l["arguments"]["page_name"] == "my_expert_reputation";
        });
        QVERIFY(start != log.end());
        QCOMPARE((*start)["arguments"]["referrer"], Value("e2e_home"));
        const std::vector<Value> after(start, log.end());
        QCOMPARE(buryCalls(after),
                 (QStringList{"PAGE_START", "close_request prestige", "PAGE_END"}));

        bool fetched = false;
        for (const Value& l : readLines(runPath("api.jsonl")))
            fetched = fetched
                      || (l["path"] == "/api/v1/reputations"
                          && l["query"] == Value{{"user_id", "1001"}} && l["cookie"] == true);
        QVERIFY(fetched);
    }

    // A card tap and the back control as the host sees them: the tracking
    // calls in order, the jumps opening the host's own screens, and the close
    // request honoured.
    void cardTapAndBack()
    {
        writeFixture("api/v1/survey_question/report",
                     {{"status", 200}, {"body", reportBody(m_port)}});
        writeScript(Value::array({openReport("e2e_home"),
                                  {{"wait", 2500}},
                                  {{"tap", "card_caption_0"}},
                                  {{"wait", 100}},
                                  {{"dump", "content.json"}},
                                  {{"back", Value::object()}},
                                  {{"tap", "nav_back_button"}},
                                  {{"wait", 100}},
                                  {{"dump", "search.json"}},
                                  {{"back", Value::object()}},
                                  {{"dump", "home.json"}}}));
        const HostRun r = run({});
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));

        const std::vector<Value> log = readLines(runPath("channels.jsonl"));
        QVERIFY(!log.empty());
        // The host-opened page's start, apart from the start of "/" that the module makes at
        // start-up.
        auto start = std::find_if(log.begin(), log.end(), [](const Value& l) {
            return l["kind"] == "call" && l["method"] == "PAGE_START"
                   && l["arguments"]["page_name"] == "brand_report"
                   && l["arguments"]["referrer"] == "e2e_home";
        });
        QVERIFY(start != log.end());
        QVERIFY((*start)["arguments"]["in"].is_number_integer());
        const std::vector<Value> after(start, log.end());
        QCOMPARE(buryCalls(after),
                 (QStringList{"PAGE_START", "CLICK_EVENT", "PAGE_END", "FLUTTER_TO_PICTORIAL",
                              "CLICK_EVENT", "PAGE_END", "close_request activity_report",
                              "FLUTTER_TO_SEARCH"}));
        std::vector<Value> calls;
        for (const Value& l : after)
            if (l["kind"] == "call")
                calls.push_back(l["arguments"]);
        QCOMPARE(calls[1], (Value{{"page_name", "brand_report"}, {"button_name", "recommand_1"}}));
        QCOMPARE(calls[2]["referrer"], Value("e2e_home"));
        QCOMPARE(calls[3], (Value{{"url", "kelmoro://pictorial?id=7&survey_record_id=279"}}));
        QCOMPARE(calls[4], (Value{{"page_name", "brand_report"}, {"button_name", "return"}}));
        QVERIFY(calls[6].is_null()); // the search request carries no arguments
        // Every tracking call was answered true.
        for (const Value& l : after)
            if (l["kind"] == "answer" && l["channel"] == "flutter_bury_channel")
                QCOMPARE(l["result"], Value(true));
        // The host closed the page the module asked it to close.
        auto closed = std::find_if(after.begin(), after.end(),
                                   [](const Value& l) { return l["kind"] == "close_result"; });
        QVERIFY(closed != after.end());
        QCOMPARE((*closed)["page"], Value("activity_report"));
        QCOMPARE((*closed)["by"], Value("module"));

        const Value content = readJson(runPath("out/content.json"));
        QCOMPARE(textOf(content, "native_title"), std::string("内容"));
        QCOMPARE(textOf(content, "native_link"),
                 std::string("kelmoro://pictorial?id=7&survey_record_id=279"));
        QCOMPARE(textOf(readJson(runPath("out/search.json")), "native_title"), std::string("搜索"));
        const std::string lastClose = textOf(readJson(runPath("out/home.json")), "last_close");
        QVERIFY2(QString::fromStdString(lastClose).contains("activity_report"), lastClose.c_str());
        QVERIFY2(QString::fromStdString(lastClose).contains("at the module's request"),
                 lastClose.c_str());

        // The cookie went to the API and nowhere else.
        const std::vector<Value> api = readLines(runPath("api.jsonl"));
        // "/" asks with the module's own debug cookie (none here), the page with the host's.
        auto report = std::find_if(api.begin(), api.end(), [](const Value& l) {
            return l["path"] == "/api/v1/survey_question/report" && l["cookie"] == Value(true);
        });
        QVERIFY(report != api.end());
        QCOMPARE((*report)["fixture"], Value("api/v1/survey_question/report.json"));
        for (const char* file : {"channels.jsonl", "api.jsonl", "out/content.json",
                                 "out/search.json", "out/home.json"})
            QVERIFY2(!readAll(runPath(QString::fromLatin1(file))).contains(kCookie), file);
        QVERIFY(!r.out.contains(kCookie));
        QVERIFY(!r.err.contains(kCookie));
    }

    // A finger swipe up that starts on a card's caption scrolls the report
    // to its end and fires nothing; the dump names every tap target.
    void swipeScrollsWithoutTapping()
    {
        writeFixture("api/v1/survey_question/report",
                     {{"status", 200}, {"body", longReportBody(m_port)}});
        // card_caption_0 spans page y 514 to 566 before the swipe (the bar stands below the
        // phone frame's 20 px status bar).
        writeScript(Value::array({openReport("e2e_home"),
                                  {{"wait", 2500}},
                                  {{"dump", "before.json"}},
                                  {{"swipe", {{"from", {187, 520}}, {"to", {187, 220}}}}},
                                  {{"wait", 2000}},
                                  {{"dump", "after.json"}}}));
        const HostRun r = run({});
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));

        const Value before = readJson(runPath("out/before.json"));
        const Value after = readJson(runPath("out/after.json"));
        const Value* captionBefore = byName(before, "card_caption_0");
        const Value* cardBefore = byName(before, "TopCard");
        const Value* cardAfter = byName(after, "TopCard");
        QVERIFY(captionBefore && cardBefore && cardAfter);
        QCOMPARE((*captionBefore)["geometry"][1].get<int>(), 514);
        QCOMPARE((*cardBefore)["geometry"][1].get<int>(), 76);
        // At rest at the content's end: 941 of content in a 591 high view.
        QCOMPARE((*cardAfter)["geometry"][1].get<int>(), 76 - 350);
        QCOMPARE((*byName(after, "card_caption_2"))["geometry"][1].get<int>() + 53 + 38, 667);

        // No click and no jump after the page's start.
        const std::vector<Value> log = readLines(runPath("channels.jsonl"));
        auto start = std::find_if(log.begin(), log.end(), [](const Value& l) {
            return l["kind"] == "call" && l["method"] == "PAGE_START"
                   && l["arguments"]["referrer"] == "e2e_home";
        });
        QVERIFY(start != log.end());
        QCOMPARE(buryCalls(std::vector<Value>(start, log.end())), QStringList{"PAGE_START"});

        // Every tap target says what it is.
        QCOMPARE((*byName(after, "nav_back_button"))["accessibleName"], Value("返回"));
        QCOMPARE((*byName(after, "test_again_button"))["accessibleName"], Value("再测一次"));
        QCOMPARE((*byName(after, "card_caption_1"))["accessibleName"], Value("第 2 组"));
    }

    // What the page shows for fixture answers that are not a good report.
    void fixtureAnswers_data()
    {
        QTest::addColumn<QByteArray>("fixture");
        QTest::addColumn<QString>("shown");
        QTest::newRow("status 500")
            << QByteArray(R"({"status": 500, "body": {"error": 500, "message": "boom"}})")
            << "HttpException: 出现异常 Http status error [500]";
        QTest::newRow("status 404 with a raw body")
            << QByteArray(R"({"status": 404, "bodyText": "gone"})")
            << "HttpException: 出现异常 Http status error [404]";
        QTest::newRow("error 1 envelope") << QByteArray(
            R"({"status": 200, "body": {"error": 1, "message": "报告尚未生成", "data": null}})")
                                          << "报告尚未生成";
        QTest::newRow("raw text that is not JSON")
            << QByteArray(R"({"status": 200, "bodyText": "not json"})")
            << "报告数据无法解析：invalid JSON at byte 2";
        QTest::newRow("raw text sent as JSON")
            << QByteArray(
                   R"({"status": 200, "bodyText": "not json", "contentType": "application/json"})")
            << "HttpException: 未知错误 Response body is not valid JSON (byte 2)";
        QTest::newRow("a list instead of the envelope")
            << QByteArray(R"({"status": 200, "body": [1, 2]})")
            << "报告数据无法解析：top level: expected an object";
    }
    void fixtureAnswers()
    {
        QFETCH(QByteArray, fixture);
        QFETCH(QString, shown);
        writeFile("fixtures/api/v1/survey_question/report.json", fixture);
        writeScript(
            Value::array({openReport("e2e_home"), {{"wait", 600}}, {{"dump", "page.json"}}}));
        const HostRun r = run({});
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
        const Value dump = readJson(runPath("out/page.json"));
        QVERIFY2(showsText(dump, shown.toStdString()), dump.dump(1).c_str());
        QVERIFY(!byName(dump, "TopCard"));
        const std::vector<Value> api = readLines(runPath("api.jsonl"));
        QVERIFY(std::any_of(api.begin(), api.end(), [&](const Value& l) {
            return l["path"] == "/api/v1/survey_question/report"
                   && l["status"] == Value::parse(fixture.begin(), fixture.end())["status"];
        }));
    }

    // A delayed answer keeps the spinner up for the delay, in stepped time.
    void delayedAnswer()
    {
        writeFixture("api/v1/survey_question/report",
                     {{"status", 200}, {"delayMs", 1500}, {"body", reportBody(m_port)}});
        writeScript(Value::array({openReport("e2e_home"),
                                  {{"wait", 1200}},
                                  {{"dump", "waiting.json"}},
                                  {{"wait", 2800}},
                                  {{"dump", "loaded.json"}}}));
        const HostRun r = run({});
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
        const Value waiting = readJson(runPath("out/waiting.json"));
        QVERIFY(byName(waiting, "loading_item"));
        QVERIFY(!byName(waiting, "TopCard"));
        const Value loaded = readJson(runPath("out/loaded.json"));
        QVERIFY(!byName(loaded, "loading_item"));
        QCOMPARE(textOf(loaded, "money_number"), std::string("5678"));
        const std::vector<Value> api = readLines(runPath("api.jsonl"));
        QVERIFY(std::any_of(api.begin(), api.end(),
                            [](const Value& l) { return l["delayMs"] == 1500; }));
    }

    // How the tracking channel answers under --bury, and that the page works on.
    void buryModes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("console");
        QTest::addColumn<QString>("answer");
        QTest::newRow("answer") << "answer"
                                << "埋点 pageStart 成功？:true"
                                << "result";
        QTest::newRow("fail")
            << "fail"
            << "ChannelError(host_failure, the host could not handle PAGE_START, null)"
            << "error";
        QTest::newRow("none") << "none"
                              << "ChannelError(no_handler"
                              << "handled";
    }
    void buryModes()
    {
        QFETCH(QString, mode);
        QFETCH(QString, console);
        QFETCH(QString, answer);
        writeFixture("api/v1/survey_question/report",
                     {{"status", 200}, {"body", reportBody(m_port)}});
        writeScript(
            Value::array({openReport("e2e_bury"), {{"wait", 2500}}, {{"dump", "report.json"}}}));
        const HostRun r = run({"--bury", mode});
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY2(r.out.contains(console), qPrintable(r.out));
        QCOMPARE(textOf(readJson(runPath("out/report.json")), "money_number"), std::string("5678"));
        const std::vector<Value> log = readLines(runPath("channels.jsonl"));
        auto answered = std::find_if(log.begin(), log.end(), [](const Value& l) {
            return l["kind"] == "answer" && l["method"] == "PAGE_START";
        });
        QVERIFY(answered != log.end());
        QVERIFY2(answered->contains(answer.toStdString()), answered->dump().c_str());
    }

    // The album through the real host on a real folder: what the user ends
    // with reaches the host in its close request, in the order picked.
    void albumResultReachesTheHost_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("result"); // JSON; DIR stands for the photo folder
        QTest::newRow("pick two, next") << "pick"
                                        << R"(["DIR/b.jpg","DIR/a.jpg"])";
        QTest::newRow("camera") << "camera"
                                << R"("CAMERA")";
        QTest::newRow("cancel after picking") << "cancel"
                                              << R"("")";
        // An Android host lists no path until its thumbnails come in; the
        // photos' own files (realPath) are what the user picked.
        QTest::newRow("pick two on an Android host") << "android"
                                                     << R"(["DIR/b.jpg","DIR/a.jpg"])";
    }
    void albumResultReachesTheHost()
    {
        QFETCH(QString, action);
        QFETCH(QString, result);
        const QString dir = runPath("photos");
        QVERIFY(QDir().mkpath(dir));
        const QStringList names = {"a.jpg", "b.jpg", "c.jpg"};
        const QDateTime taken = QDateTime::currentDateTime().addDays(-1);
        for (int i = 0; i < names.size(); ++i) {
            QImage image(80, 60, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 100, 200, 220));
            QVERIFY(image.save(dir + "/" + names[i], "JPEG"));
            // Newest first: the grid shows a, b, c.
            QFile file(dir + "/" + names[i]);
            QVERIFY(file.open(QIODevice::ReadWrite)
                    && file.setFileTime(taken.addSecs(-60 * i), QFileDevice::FileModificationTime));
        }
        Value steps = Value::array({
            {{"open", {{"page", "album"}, {"params", {{"needCamera", true}, {"maxCount", 2}}}}}},
            {{"wait", 800}},
        });
        if (action == "camera") {
            steps.push_back({{"tap", "camera_cell"}});
        } else if (action == "android") {
            // b, then a: the second and first photo cells, after the camera cell.
            steps.push_back({{"tap", {{"at", {313, 116}}}}});
            steps.push_back({{"tap", {{"at", {187, 116}}}}});
            steps.push_back({{"wait", 100}});
            steps.push_back({{"dump", "picked.json"}});
            steps.push_back({{"tap", "next_button"}});
        } else {
            steps.push_back({{"tap", {{"source", "b.jpg"}}}});
            steps.push_back({{"tap", {{"source", "a.jpg"}}}});
            steps.push_back({{"wait", 100}});
            steps.push_back({{"dump", "picked.json"}});
            steps.push_back({{"tap", action == "pick" ? "next_button" : "cancel_button"}});
        }
        steps.push_back({{"wait", 100}});
        steps.push_back({{"dump", "home.json"}});
        writeScript(steps);
        const QString camera = runPath("cam.jpg");
        QVERIFY(QImage(40, 30, QImage::Format_RGB32).save(camera, "JPEG"));
        QStringList args = {"--photos", dir, "--camera", camera};
        if (action == "android")
            args << "--platform"
                 << "android";
        const HostRun r = run(args);
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));

        const Value expected = Value::parse(
            QString(result).replace("DIR", dir).replace("CAMERA", camera).toStdString());
        const std::vector<Value> log = readLines(runPath("channels.jsonl"));
        auto close = std::find_if(log.begin(), log.end(),
                                  [](const Value& l) { return l["kind"] == "close_request"; });
        QVERIFY(close != log.end());
        QCOMPARE((*close)["page"], Value("album"));
        QCOMPARE((*close)["result"], expected);
        auto closed = std::find_if(log.begin(), log.end(),
                                   [](const Value& l) { return l["kind"] == "close_result"; });
        QVERIFY(closed != log.end());
        QCOMPARE((*closed)["result"], expected);
        QCOMPARE((*closed)["resultPassed"], Value(true));
        const std::string lastClose = textOf(readJson(runPath("out/home.json")), "last_close");
        QVERIFY2(QString::fromStdString(lastClose).contains("Result: "), lastClose.c_str());
        if (action != "camera") {
            // The dump lists the painted cells with their source, marks and place.
            std::vector<Value> cells;
            std::function<void(const Value&)> walk = [&](const Value& n) {
                if (n.value("objectName", "") == "photo_cell")
                    cells.push_back(n);
                if (n.contains("children"))
                    for (const Value& c : n["children"])
                        walk(c);
            };
            walk(readJson(runPath("out/picked.json")));
            QCOMPARE(int(cells.size()), 3);
            for (size_t i = 0; i < cells.size(); ++i) {
                const Value& c = cells[i];
                const std::string src = c["source"].get<std::string>();
                bool picked = src.ends_with("a.jpg") || src.ends_with("b.jpg");
                if (action == "android") {
                    // The shown path is the host's thumbnail (or nothing yet), never the photo
                    // itself.
                    QVERIFY2(src.empty() || src.find("/thumbnails/") != std::string::npos,
                             src.c_str());
                    picked = i < 2; // cells in order: a, b, c
                }
                QCOMPARE(c["selected"].get<bool>(), picked);
                QCOMPARE(c["veiled"].get<bool>(), !picked); // two of two: the third cannot be added
                QCOMPARE(c["geometry"][2].get<int>(), c["geometry"][3].get<int>());
            }
        }
    }

    // The bundled tour: a picture of every page, their paths, the channel log.
    void tour()
    {
        const QString inbox = m_home.filePath("data/kelmoro-host/suggestions.jsonl");
        const size_t keptBefore = readLines(inbox).size();
        const HostRun r = run({"--tour"});
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
        for (const char* name : {"home",
                                 "root",
                                 "activity_report",
                                 "jump_pictorial",
                                 "activity_report_scrolled",
                                 "jump_web",
                                 "prestige",
                                 "prestige_scrolled",
                                 "album",
                                 "album_result",
                                 "comment_suggest",
                                 "comment_suggest_sent",
                                 "message_home_refreshing",
                                 "message_home",
                                 "message_home_pulled",
                                 "toast",
                                 "home_after_tour",
                                 "long_activity_report",
                                 "long_prestige",
                                 "multiline_activity_report",
                                 "multiline_prestige",
                                 "long_comment_suggest",
                                 "large_text_comment_suggest",
                                 "large_text_message_home_pulled"}) {
            const QString file = runPath(QStringLiteral("out/%1.png").arg(name));
            QVERIFY2(r.out.contains(file), qPrintable(file));
            QCOMPARE(QImage(file).size(), QSize(375, 667));
        }
        // The phone's own: the keyboard up while typing, and a taller phone with its insets.
        for (const auto& [name, size] : {std::pair{"comment_suggest_keyboard", QSize(375, 667)},
                                         std::pair{"album_414x896", QSize(414, 896)}}) {
            const QString file = runPath(QStringLiteral("out/%1.png").arg(QLatin1String(name)));
            QVERIFY2(r.out.contains(file), qPrintable(file));
            QCOMPARE(QImage(file).size(), size);
        }
        QVERIFY(r.out.contains("channel log ("));
        QVERIFY(r.out.contains(R"("method":"FLUTTER_TO_PICTORIAL")"));
        QVERIFY(!r.out.contains("demo-cookie"));
        // The feedback the tour typed reached the demo API's inbox.
        const std::vector<Value> kept = readLines(inbox);
        QCOMPARE(kept.size(), keptBefore + 1);
        QCOMPARE(kept.back()["suggestion"],
                 (Value{{"content", "希望相册能按月份浏览照片。\n谢谢！"},
                        {"phone", "微信 kelmoro_fan"}}));
    }

    // The feedback form typed into through "type" (the multi-line opinion and
    // the contact line): a refusal shows the server's words and keeps both
    // texts; the accepted feedback is kept by the demo API and the page closes.
    void feedbackForm()
    {
        const std::string opinion = "第一行\n  第二行 ";
        writeScript(Value::array({
            {{"open", {{"page", "comment_suggest"}, {"params", {{"Cookie", kCookie}}}}}},
            {{"wait", 200}},
            {{"type", {{"target", "contact_input"}, {"text", " 138 0000 "}}}},
            {{"tap", "submit_button"}},
            {{"wait", 500}},
            {{"dump", "refused.json"}},
            {{"type", {{"target", {{"hint", "意见与建议"}}}, {"text", opinion}}}},
            {{"tap", {{"text", "提交"}}}},
            {{"wait", 500}},
        }));
        const QString inbox = m_home.filePath("data/kelmoro-host/suggestions.jsonl");
        const size_t keptBefore = readLines(inbox).size();
        const HostRun r = run({});
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));

        const Value refused = readJson(runPath("out/refused.json"));
        QVERIFY(showsText(refused, "请填写意见与建议"));
        QCOMPARE(textOf(refused, "contact_input"), std::string(" 138 0000 "));

        const std::vector<Value> kept = readLines(inbox);
        QCOMPARE(kept.size(), keptBefore + 1);
        QCOMPARE(kept.back()["suggestion"], (Value{{"content", opinion}, {"phone", " 138 0000 "}}));

        std::vector<Value> posts;
        for (const Value& l : readLines(runPath("api.jsonl")))
            if (l["path"] == "/api/v1/suggestion")
                posts.push_back(l);
        QCOMPARE(posts.size(), size_t(2));
        for (const Value& post : posts) {
            QCOMPARE(post["method"], Value("POST"));
            QCOMPARE(post["cookie"], Value(true));
        }
        QCOMPARE(posts[0]["body"], (Value{{"content", ""}, {"phone", " 138 0000 "}}));

        const std::vector<Value> log = readLines(runPath("channels.jsonl"));
        QVERIFY(std::any_of(log.begin(), log.end(), [](const Value& l) {
            return l["kind"] == "close_request" && l["page"] == "comment_suggest";
        }));
        QVERIFY(!r.out.contains(kCookie) && !r.err.contains(kCookie));
    }

    // The message list refreshes on opening: the header shows its completed
    // state, then lets go; the page sends nothing itself.
    void messageList()
    {
        const std::string host = "http://127.0.0.1:" + std::to_string(m_port);
        writeScript(Value::array({
            {{"open",
              {{"page", "message_home"}, {"params", {{"host", host}, {"Cookie", kCookie}}}}}},
            {{"wait", 100}},
            {{"dump", "refreshing.json"}},
            {{"wait", 1000}},
            {{"dump", "rest.json"}},
        }));
        const HostRun r = run({});
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
        const Value refreshing = readJson(runPath("out/refreshing.json"));
        QCOMPARE(textOf(refreshing, "title"), std::string("消息"));
        QVERIFY(byName(refreshing, "message-list"));
        QCOMPARE(textOf(refreshing, "refresh_done_text"), std::string("刷新完成"));
        const Value rest = readJson(runPath("out/rest.json"));
        QVERIFY(!byName(rest, "refresh_done_text"));
        // Only the host's own start page ("/") fetched anything: its report and pictures.
        for (const Value& l : readLines(runPath("api.jsonl"))) {
            const std::string path = l["path"].get<std::string>();
            QVERIFY2(path == "/api/v1/survey_question/report"
                         || path.rfind("/demo/pictures/", 0) == 0,
                     path.c_str());
        }
        QVERIFY(!r.out.contains(kCookie) && !r.err.contains(kCookie));
    }

    // A step that cannot run ends the host with a message naming it; later steps do not run.
    void failedStep_data()
    {
        QTest::addColumn<QByteArray>("step");
        QTest::addColumn<QString>("message");
        QTest::newRow("tap on nothing")
            << QByteArray(R"({"tap": "no_such_element"})")
            << R"(step 2 {"tap":"no_such_element"} failed: no visible element with objectName "no_such_element")";
        QTest::newRow("unknown page")
            << QByteArray(R"({"open": {"page": "no_such_page"}})")
            << R"(step 2 {"open":{"page":"no_such_page"}} failed: the module has no page named "no_such_page")";
        QTest::newRow("back with nothing open")
            << QByteArray(R"({"back": {}})")
            << R"(step 2 {"back":{}} failed: no page is open over the home screen)";
        QTest::newRow("swipe off the page")
            << QByteArray(R"({"swipe": {"from": [10, 10], "to": [10, 900], "ms": 100}})")
            << R"(step 2 {"swipe":{"from":[10,10],"to":[10,900],"ms":100}} failed: the "to" point [10, 900] is outside the page (375 × 667))";
        QTest::newRow("unknown page with a cookie")
            << QByteArray(
                   R"({"open": {"page": "no_such_page", "params": {"cookie": "e2e-cookie-5b1f9"}}})")
            << R"(step 2 {"open":{"page":"no_such_page","params":{"cookie":"******"}}} failed: the module has no page named "no_such_page")";
    }
    void failedStep()
    {
        QFETCH(QByteArray, step);
        QFETCH(QString, message);
        writeScript(Value::array(
            {{{"wait", 10}}, Value::parse(step.begin(), step.end()), {{"shot", "never.png"}}}));
        const HostRun r = run({});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(!r.err.contains(kCookie));
        QVERIFY(!QFileInfo::exists(runPath("out/never.png")));
    }

    // The documented --platform starts the host (the application object must
    // not take it for its own platform-plugin option) and reaches the module
    // and the home screen. The home screen's dump keeps the sample cookie of
    // its parameter editors out.
    void platformOption_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("shown");
        QTest::newRow("android") << "android"
                                 << "Platform reported to the module: Android";
        QTest::newRow("ios") << "ios"
                             << "Platform reported to the module: iOS";
    }
    void platformOption()
    {
        QFETCH(QString, platform);
        QFETCH(QString, shown);
        writeFixture("api/v1/survey_question/report",
                     {{"status", 200}, {"body", reportBody(m_port)}});
        writeScript(Value::array({{{"dump", "home.json"}},
                                  openReport("e2e_platform"),
                                  {{"wait", 300}},
                                  {{"dump", "page.json"}}}));
        const HostRun r = run({"--platform", platform});
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY2(!r.err.contains("platform plugin"), qPrintable(r.err));
        const Value home = readJson(runPath("out/home.json"));
        QCOMPARE(textOf(home, "home_platform"), shown.toStdString());
        const QString params = QString::fromStdString(textOf(home, "params_activity_report"));
        QVERIFY2(params.contains(R"("cookie": "******")"), qPrintable(params));
        QVERIFY(!readAll(runPath("out/home.json")).contains("demo-cookie"));
        QVERIFY(byName(readJson(runPath("out/page.json")), "nav_back_button"));
        const std::vector<Value> log = readLines(runPath("channels.jsonl"));
        QVERIFY(std::any_of(log.begin(), log.end(), [](const Value& l) {
            return l.value("kind", "") == "call" && l.value("method", "") == "PAGE_START"
                   && l["arguments"].value("referrer", "") == "e2e_platform";
        }));
    }

    // The phone around the pages: the insets a frame of that size has, or
    // those given, reach the module with the text scale, and the phone draws
    // its status bar and home indicator in them.
    void phoneFrame_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("facts");
        QTest::addColumn<bool>("statusBar");
        QTest::addColumn<bool>("homeIndicator");
        QTest::newRow("the default frame")
            << QStringList{} << QSize(375, 667)
            << "375x667 at 1, insets 20,0,0,0 (top, left, bottom, right), keyboard 0, text scale 1"
            << true << false;
        QTest::newRow("a notched phone by its size")
            << QStringList{"--size", "414x896"} << QSize(414, 896)
            << "414x896 at 1, insets 47,0,34,0 (top, left, bottom, right), keyboard 0, text scale 1"
            << true << true;
        QTest::newRow("insets and text scale given")
            << QStringList{"--size", "390x844", "--insets", "0,0,21,0", "--text-scale", "2"}
            << QSize(390, 844)
            << "390x844 at 1, insets 0,0,21,0 (top, left, bottom, right), keyboard 0, text scale 2"
            << false << true;
    }
    void phoneFrame()
    {
        QFETCH(QStringList, args);
        QFETCH(QSize, size);
        QFETCH(QString, facts);
        QFETCH(bool, statusBar);
        QFETCH(bool, homeIndicator);
        writeScript(Value::array({{{"shot", "home.png"}}}));
        const HostRun r = run(args);
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY2(r.out.contains("window facts: " + facts), qPrintable(r.out));
        const QImage shot(runPath("out/home.png"));
        QCOMPARE(shot.size(), size);
        auto dark = [&](int x, int y) { return qGray(shot.pixel(x, y)) < 80; };
        // The battery's charge, in the middle of the status bar's right end.
        const int top = facts.section("insets ", 1).section(',', 0, 0).toInt();
        QCOMPARE(top > 0 && dark(size.width() - 28, top - 10), statusBar);
        // The home indicator, centred above the bottom edge.
        QCOMPARE(dark(size.width() / 2, size.height() - 10), homeIndicator);
    }

    // The phone's own steps: a running count holds in the background and
    // finishes in the foreground; the keyboard covers the bottom of the
    // window and goes again; the system back on "/" is the host's to act on.
    void phoneSteps()
    {
        writeFixture("api/v1/survey_question/report",
                     {{"status", 200}, {"body", reportBody(m_port)}});
        writeScript(Value::array({
            openReport("e2e_phone"),
            {{"wait", 1100}},
            {{"background", Value::object()}},
            {{"wait", 3000}},
            {{"dump", "background.json"}},
            {{"foreground", Value::object()}},
            {{"wait", 2500}},
            {{"dump", "foreground.json"}},
            {{"open", {{"page", "comment_suggest"}, {"params", {{"Cookie", kCookie}}}}}},
            {{"wait", 200}},
            {{"tap", "content_input"}},
            {{"keyboard", 300}},
            {{"shot", "keyboard.png"}},
            {{"keyboard", 0}},
            {{"shot", "no_keyboard.png"}},
            {{"text_scale", 2}},
            {{"wait", 100}},
            {{"dump", "large_text.json"}},
            {{"text_scale", 1}},
            {{"open", {{"page", "/"}}}},
            {{"system_back", Value::object()}},
        }));
        const HostRun r = run({});
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
        const std::string held = textOf(readJson(runPath("out/background.json")), "money_number");
        QVERIFY2(held != "5678" && held != "<none>", held.c_str());
        QCOMPARE(textOf(readJson(runPath("out/foreground.json")), "money_number"),
                 std::string("5678"));

        QVERIFY2(r.out.contains("keyboard 300, text scale 1"), qPrintable(r.out));
        const QColor keyboardGrey(0xD1, 0xD3, 0xD9);
        QCOMPARE(QImage(runPath("out/keyboard.png")).pixelColor(2, 667 - 150), keyboardGrey);
        QVERIFY(QImage(runPath("out/no_keyboard.png")).pixelColor(2, 667 - 150) != keyboardGrey);
        QVERIFY2(r.out.contains("system back: not taken by the module"), qPrintable(r.out));
        // The text size setting reaches the form: "提交" grows with its words.
        QVERIFY2(r.out.contains("keyboard 0, text scale 2"), qPrintable(r.out));
        const auto heightOf = [](const Value* n) {
            return n ? (*n)["geometry"][3].get<int>() : -1;
        };
        const int submit =
            heightOf(byName(readJson(runPath("out/large_text.json")), "submit_button"));
        QVERIFY2(submit > 45, qPrintable(QString::number(submit)));
    }

    // The demo API can move, but the module's debug address stays where it
    // was built: the host says so, and the "/" report does not reach it.
    void apiPortAwayFromTheDebugAddress()
    {
        quint16 free = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            free = probe.serverPort();
        }
        writeScript(Value::array({{{"wait", 300}}}));
        QStringList args = {"--api-port", QString::number(free)};
        const HostRun r = run(args);
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY2(r.err.contains(QStringLiteral("listens on port %1").arg(free)), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("to port %1").arg(m_port)), qPrintable(r.err));
        QVERIFY(readLines(runPath("api.jsonl")).empty());
    }

    // Exits as soon as "/" has painted its loaded report.
    void exitAfterFirstFrame()
    {
        const HostRun r = run({"--exit-after-first-frame"});
        QVERIFY2(r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY(r.out.contains("first loaded frame of \"/\" after"));
        const std::vector<Value> api = readLines(runPath("api.jsonl"));
        QVERIFY(std::any_of(api.begin(), api.end(), [](const Value& l) {
            return l["path"] == "/api/v1/survey_question/report" && l["status"] == 200;
        }));
    }
};

QTEST_MAIN(HostE2eTest)
#include "test_host_e2e.moc"
