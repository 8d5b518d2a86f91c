// Module entry: builders and their checks, the route "/", the pushed lines,
// the router center and the error page.
#include "app/error_page.h"
#include "app/my_app.h"
#include "app/page_builders.h"
#include "app/router_center.h"
#include "common/net/api.h"
#include "common/net/dio_util.h"
#include "common/net/dio_util_testing.h"
#include "features/activity_report/activity_report_page.h"
#include "features/activity_report/activity_report_router.h"
#include "features/album/album_page.h"
#include "features/album/album_router.h"
#include "features/feedback/comment_suggest.h"
#include "features/message/message_home_page.h"
#include "features/prestige/prestige_router.h"
#include "features/prestige/reputations_page.h"
#include "support/console_capture.h"
#include "support/http_fixture.h"

#include <QLabel>
#include <QLayout>
#include <QtTest>

using namespace kelmoro;

namespace {
// The configured origin of a build configuration, as requests see it.
QString origin(const char* config)
{
    // The result is dereferenced without a check, so the name passed must be a configuration that
    // has an address; the tests pass debug, release and dev. The slash is appended because the
    // shared client's base address, which this is compared with, ends in one.
    return *net::Api::getInstance().getBaseUrl(QString::fromLatin1(config)) + "/";
}

QString baseUrl()
{
    // An unset address reads as a null string. That can't equal an origin() result, which ends in
    // a slash, so a comparison fails cleanly where dereferencing an empty optional would not.
    return net::DioUtil::instance().options().baseUrl.value_or(QString());
}

// Looks the builder up by a linear search over the registered pairs and calls it as a container
// would, with "_test" added to the name as third argument. The caller owns the page and wraps it
// in a unique_ptr. An unregistered name gives nullptr.
QWidget* build(const QString& name, const Value& params)
{
    for (auto& [n, builder] : app::pageBuilders()) {
        if (n == name)
            return builder(name, params, name + "_test");
    }
    return nullptr;
}
} // namespace

// Qt Test runs the private slots in order of declaration, and a slot ending in _data supplies the
// rows for the slot of the same name. The HTTP client, the container manager and MyApp are shared
// by the whole process, so what one test leaves in them is visible to the next.
class AppEntryTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each data row. It puts only
    // the HTTP client back, to the debug address that the error rows rely on; tests that use the
    // container manager or MyApp reset those themselves.
    void init() { net::DioUtil::resetForTest(); }

    void builderOrder()
    {
        QStringList names;
        for (auto& [n, b] : app::pageBuilders())
            names << n;
        // Comparing lists checks order as well as content, so an added, missing or moved builder
        // fails here. The entry test expects the same order from the container manager.
        QCOMPARE(names, (QStringList{"comment_suggest", "message_home", "album", "prestige",
                                     "activity_report"}));
    }

    // Ids arrive as decimal text, not as JSON numbers. The record and templ columns are read only
    // when error is empty, so the failing rows leave them blank.
    void reportBuilder_data()
    {
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("error");  // empty: the page is built
        QTest::addColumn<QString>("record"); // "-" for absent
        QTest::addColumn<QString>("templ");
        QTest::newRow("ids given")
            << R"({"fromPage":"home","survey_record_id":"12","template_id":"3"})"
            << ""
            << "12"
            << "3";
        QTest::newRow("ids absent") << R"({"fromPage":"home"})"
                                    << ""
                                    << "-"
                                    << "-";
        // A null id counts as absent, so the page is built without it, whereas a null fromPage
        // further down is an error.
        QTest::newRow("ids null") << R"({"fromPage":"home","survey_record_id":null})"
                                  << ""
                                  << "-"
                                  << "-";
        // An empty fromPage is still present, and only an absent or null one is refused.
        QTest::newRow("empty referrer") << R"({"fromPage":""})"
                                        << ""
                                        << "-"
                                        << "-";
        QTest::newRow("negative id") << R"({"fromPage":"a","survey_record_id":"-5"})"
                                     << ""
                                     << "-5"
                                     << "-";
        // The largest signed 64-bit value must survive unchanged; the row "id beyond int64" is one
        // higher and must be refused, which fixes the limit from both sides.
        QTest::newRow("int64 max") << R"({"fromPage":"a","survey_record_id":"9223372036854775807"})"
                                   << ""
                                   << "9223372036854775807"
                                   << "-";
        QTest::newRow("no fromPage") << R"({"survey_record_id":"12"})"
                                     << "出错：需要传递的参数为空"
                                     << ""
                                     << "";
        QTest::newRow("null fromPage") << R"({"fromPage":null})"
                                       << "出错：需要传递的参数为空"
                                       << ""
                                       << "";
        QTest::newRow("fromPage a number") << R"({"fromPage":7})"
                                           << "出错：参数 fromPage 的类型不正确"
                                           << ""
                                           << "";
        // The whole text must be a number: "12a" may not be shortened to 12, as a parser that
        // stops at the first bad character would do.
        QTest::newRow("id not decimal") << R"({"fromPage":"a","survey_record_id":"12a"})"
                                        << "出错：参数 survey_record_id 不是有效的整数"
                                        << ""
                                        << "";
        // This row and the next hold forms that strtoll accepts, a leading plus and leading white
        // space, so the builder's check has to be stricter than such a conversion.
        QTest::newRow("id with plus") << R"({"fromPage":"a","survey_record_id":"+12"})"
                                      << "出错：参数 survey_record_id 不是有效的整数"
                                      << ""
                                      << "";
        QTest::newRow("id with blank") << R"({"fromPage":"a","survey_record_id":" 12"})"
                                       << "出错：参数 survey_record_id 不是有效的整数"
                                       << ""
                                       << "";
        // Present but empty is an error, unlike absent or null. From here on the rows use
        // template_id, so both ids are shown to be checked and the message must name the right
        // one.
        QTest::newRow("id empty") << R"({"fromPage":"a","template_id":""})"
                                  << "出错：参数 template_id 不是有效的整数"
                                  << ""
                                  << "";
        QTest::newRow("id lone minus") << R"({"fromPage":"a","template_id":"-"})"
                                       << "出错：参数 template_id 不是有效的整数"
                                       << ""
                                       << "";
        QTest::newRow("id beyond int64")
            << R"({"fromPage":"a","template_id":"9223372036854775808"})"
            << "出错：参数 template_id 不是有效的整数"
            << ""
            << "";
        // Even a whole JSON number is refused, and with the wrong-type message rather than the
        // not-an-integer one.
        QTest::newRow("id a number") << R"({"fromPage":"a","template_id":3})"
                                     << "出错：参数 template_id 的类型不正确"
                                     << ""
                                     << "";
    }
    void reportBuilder()
    {
        QFETCH(QString, params);
        QFETCH(QString, error);
        QFETCH(QString, record);
        QFETCH(QString, templ);
        Value p = Value::parse(params.toStdString());
        // Release differs from the debug address that init() restores, so the address afterwards
        // tells whether the builder applied the configuration: it must for a built page and must
        // not for an error page.
        p["buildConfig"] = "release";
        std::unique_ptr<QWidget> page(build("activity_report", p));
        if (!error.isEmpty()) {
            // Bad parameters yield an ErrorPage in place of the page, not a null pointer. The cast
            // gives null for any other class, which the next check catches.
            auto* e = qobject_cast<app::ErrorPage*>(page.get());
            QVERIFY(e);
            QCOMPARE(e->message(), error);
            QCOMPARE(baseUrl(), origin("debug")); // configuration untouched
            return;
        }
        auto* r = qobject_cast<report::ActivityReportPage*>(page.get());
        QVERIFY(r);
        // The dash can't be mistaken for an id, because QString::number always writes at least one
        // digit, as in "-5".
        QCOMPARE(r->surveyRecordId() ? QString::number(*r->surveyRecordId()) : QString("-"),
                 record);
        QCOMPARE(r->templateId() ? QString::number(*r->templateId()) : QString("-"), templ);
        QCOMPARE(r->fromPage(), QString::fromStdString(p["fromPage"].get<std::string>()));
        QCOMPARE(baseUrl(), origin("release"));
    }

    // fromPage and userId are required and userName is optional. A missing userId is reported by
    // name, while a missing fromPage gets the general message.
    void prestigeBuilder_data()
    {
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("error");
        QTest::newRow("complete") << R"({"fromPage":"x","userId":"7","userName":"林"})"
                                  << "";
        QTest::newRow("no name") << R"({"fromPage":"x","userId":"7"})"
                                 << "";
        QTest::newRow("no fromPage") << R"({"userId":"7"})"
                                     << "出错：需要传递的参数为空";
        QTest::newRow("no userId") << R"({"fromPage":"x"})"
                                   << "出错：缺少参数 userId";
        QTest::newRow("userId not decimal") << R"({"fromPage":"x","userId":"seven"})"
                                            << "出错：参数 userId 不是有效的整数";
        // Optional does not mean unchecked: a userName of the wrong type stops the page from being
        // built.
        QTest::newRow("userName a list") << R"({"fromPage":"x","userId":"7","userName":["a"]})"
                                         << "出错：参数 userName 的类型不正确";
    }
    void prestigeBuilder()
    {
        QFETCH(QString, params);
        QFETCH(QString, error);
        Value p = Value::parse(params.toStdString());
        p["buildConfig"] = "dev";
        std::unique_ptr<QWidget> page(build("prestige", p));
        if (!error.isEmpty()) {
            auto* e = qobject_cast<app::ErrorPage*>(page.get());
            QVERIFY(e);
            QCOMPARE(e->message(), error);
            QCOMPARE(baseUrl(), origin("debug"));
            return;
        }
        auto* r = qobject_cast<prestige::ReputationsPage*>(page.get());
        QVERIFY(r);
        QCOMPARE(r->userId(), 7);
        // An absent name must stay an empty optional instead of turning into an empty string, so
        // presence is compared with the parameters themselves.
        QCOMPARE(r->userName().has_value(), p.contains("userName"));
        QCOMPARE(baseUrl(), origin("dev"));
    }

    // Nothing is required here, not even fromPage, so the empty map builds a page. Unlike the ids
    // of the other pages, maxCount must be a JSON number and not text.
    void albumBuilder_data()
    {
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty map") << "{}"
                                   << "";
        QTest::newRow("all values")
            << R"({"provider":"p","needCamera":true,"maxCount":9,"selectedPath":["/a","/b"]})"
            << "";
        QTest::newRow("needCamera as text") << R"({"needCamera":"true"})"
                                            << "出错：参数 needCamera 的类型不正确";
        QTest::newRow("maxCount as text") << R"({"maxCount":"9"})"
                                          << "出错：参数 maxCount 的类型不正确";
        // 9.5 is a number but not a whole one, and it must be refused rather than cut to 9.
        QTest::newRow("maxCount real") << R"({"maxCount":9.5})"
                                       << "出错：参数 maxCount 的类型不正确";
        // One element of the wrong type rejects the whole list; the valid "/a" is not kept on its
        // own.
        QTest::newRow("selectedPath with number") << R"({"selectedPath":["/a",1]})"
                                                  << "出错：参数 selectedPath 的类型不正确";
    }
    void albumBuilder()
    {
        QFETCH(QString, params);
        QFETCH(QString, error);
        const Value p = Value::parse(params.toStdString());
        std::unique_ptr<QWidget> page(build("album", p));
        if (!error.isEmpty()) {
            auto* e = qobject_cast<app::ErrorPage*>(page.get());
            QVERIFY(e);
            QCOMPARE(e->message(), error);
            return;
        }
        auto* a = qobject_cast<album::AlbumPage*>(page.get());
        QVERIFY(a);
        QCOMPARE(a->provider().has_value(), p.contains("provider"));
        QCOMPARE(a->needCamera().has_value(), p.contains("needCamera"));
        QCOMPARE(a->maxCount().has_value(), p.contains("maxCount"));
        // Among the rows that build a page only "all values" has this key, so its two paths can be
        // written out here.
        if (p.contains("selectedPath"))
            QCOMPARE(*a->selectedPath(), (QStringList{"/a", "/b"}));
        else
            QVERIFY(!a->selectedPath());
    }

    void messageAndFeedbackGetTheVeryMap()
    {
        // The nested array makes sure that structured values reach the page too. Both pages are
        // compared with the entire map, so a key that is dropped, added or converted would fail.
        const Value p = {{"Cookie", "c"}, {"host", "http://h"}, {"x", {1, 2}}};
        std::unique_ptr<QWidget> m(build("message_home", p));
        QCOMPARE(qobject_cast<message::MessageHomePage*>(m.get())->params(), p);
        std::unique_ptr<QWidget> f(build("comment_suggest", p));
        QCOMPARE(qobject_cast<feedback::CommentSuggest*>(f.get())->params(), p);
    }

    // The client is shared, so building a page moves it for everyone. The first page is still
    // alive when the second changes the address from release to dev.
    void lastConfigurationWins()
    {
        std::unique_ptr<QWidget> a(
            build("activity_report", {{"fromPage", "a"}, {"buildConfig", "release"}}));
        QCOMPARE(baseUrl(), origin("release"));
        std::unique_ptr<QWidget> b(
            build("prestige", {{"fromPage", "a"}, {"userId", "1"}, {"buildConfig", "dev"}}));
        QCOMPARE(baseUrl(), origin("dev"));
    }

    // A page's request goes where the page's own parameters pointed the
    // client when it was built, with its cookie, even when another page
    // opened in the same turn points the shared client elsewhere before the
    // first page's request goes out.
    void aRequestKeepsItsPagesServer_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("path");
        QTest::newRow("report") << "activity_report"
                                << R"({"fromPage":"home","Cookie":"mine=1"})"
                                << "/api/v1/survey_question/report";
        QTest::newRow("reputation") << "prestige"
                                    << R"({"fromPage":"home","userId":"7","Cookie":"mine=1"})"
                                    << "/api/v1/reputations";
    }
    void aRequestKeepsItsPagesServer()
    {
        QFETCH(QString, page);
        QFETCH(QString, params);
        QFETCH(QString, path);
        test::HttpFixture own;
        test::HttpFixture other;
        QVERIFY(own.start() && other.start());
        net::setDefaultBaseUrlForTest(own.baseUrl());
        // init() ran before the default address was replaced, so the client is reset once more to
        // start from the address of the first server.
        net::DioUtil::resetForTest();
        // Without a build configuration the page keeps the default address, and takes its cookie.
        net::HttpConfig mine;
        mine.nativeCookie = {{"Cookie", "mine=1"}};
        net::DioUtil::instance().setConfig(mine);
        std::unique_ptr<QWidget> first(build(page, Value::parse(params.toStdString())));
        // The host and cookie differ from the first page's, so a request that took its settings
        // from the shared client at sending time would show up at the wrong server.
        Value otherParams = {{"host", other.origin().toStdString()}, {"Cookie", "theirs=2"}};
        std::unique_ptr<QWidget> second(build("message_home", otherParams));
        QCOMPARE(baseUrl(), other.baseUrl()); // the shared client now points elsewhere

        // Polling runs the event loop, which lets the first page's request go out after the second
        // page has already moved the shared client. Checking directly would find no request yet.
        QTRY_COMPARE(own.requests().size(), 1);
        QCOMPARE(own.requests()[0].path, path);
        QCOMPARE(own.requests()[0].header("Cookie").value_or(QByteArray()), QByteArray("mine=1"));
        QVERIFY(other.requests().isEmpty());
        QCOMPARE(baseUrl(), other.baseUrl()); // and still does: later requests follow the last page
        // The replaced default outlives the client reset in init(), so it is cleared here;
        // otherwise later tests would not see the configured debug address.
        net::setDefaultBaseUrlForTest(std::nullopt);
    }

    void entryRegistersPushesAndBuildsRoot()
    {
        // The capture has to exist before run(), because the line for message_home is expected
        // among what it collects.
        test::ConsoleCapture console;
        auto& manager = ContainerManager::instance();
        manager.reset();
        app::MyApp::run("message_home", {{"k", 1}});
        // The names are checked before startContainer(), so registration must be complete once
        // run() returns.
        QCOMPARE(manager.pageNames(), (QStringList{"comment_suggest", "message_home", "album",
                                                   "prestige", "activity_report"}));
        QVERIFY(app::MyApp::startContainer());
        auto* root =
            qobject_cast<report::ActivityReportPage*>(app::MyApp::rootContainer()->top()->page());
        QVERIFY(root);
        // The root page gets fixed ids and an empty referrer, since no caller passes parameters to
        // it.
        QCOMPARE(*root->surveyRecordId(), 279);
        QCOMPARE(*root->templateId(), 1);
        QCOMPARE(root->fromPage(), QString());
        QCOMPARE(baseUrl(), origin("debug"));
        std::unique_ptr<PageContainer> album(manager.open("album", Value::object()));
        // Other console output is filtered out. The exact list also shows that the root page
        // pushes no line of its own: one line comes from run() and one from opening the album.
        QStringList pushed = console.lines().filter(QRegularExpression("^PUSHED "));
        QCOMPARE(pushed, (QStringList{"PUSHED message_home", "PUSHED album"}));
        // Both hold process-wide state, so they are cleared before the next test registers and
        // opens pages again.
        app::MyApp::resetForTest();
        manager.reset();
    }

    void rootLookOnModulePagesOnly()
    {
        auto& manager = ContainerManager::instance();
        manager.reset();
        app::MyApp::run();
        std::unique_ptr<PageContainer> message(manager.open("message_home", Value::object()));
        QWidget* page = message->top()->page();
        QCOMPARE(page->palette().color(QPalette::Window), QColor(0xEF, 0xEF, 0xEF));
        QCOMPARE(page->palette().color(QPalette::WindowText), QColor(0x88, 0x88, 0x88));
        QCOMPARE(page->font().pixelSize(), 16);
        QCOMPARE(page->locale(), QLocale(QLocale::English, QLocale::UnitedStates));
        message->resize(375, 667);
        message->show();
        // Handling the pending events lets the layout settle before geometry is read.
        QCoreApplication::processEvents();
        QWidget* bar = page->findChild<QWidget*>("top_bar");
        // The bar may sit inside nested widgets, so its corner is mapped to page coordinates
        // before it is compared.
        QCOMPARE(QRect(bar->mapTo(page, QPoint(0, 0)), bar->size()),
                 QRect(0, 0, 375, 56)); // at the top, not centred
        // The empty map lacks the required fromPage, so the container holds an ErrorPage, which
        // must not take on the grey look checked above.
        std::unique_ptr<PageContainer> error(manager.open("prestige", Value::object()));
        QWidget* errorPage = error->top()->page();
        QVERIFY(qobject_cast<app::ErrorPage*>(errorPage));
        QCOMPARE(errorPage->palette().color(QPalette::Window), QColor(Qt::white));
        // The second condition covers a platform whose default font is itself 16 pixels. A font
        // set in points reports -1 as its pixel size and passes by the first.
        QVERIFY(errorPage->font().pixelSize() != 16 || errorPage->font() == QApplication::font());
        app::MyApp::resetForTest();
        manager.reset();
    }

    void routerCenter()
    {
        app::RouterCenterImpl a;
        app::RouterCenterImpl b;
        // Addresses are compared, not contents: separately made objects must share one and the
        // same map with the shared instance.
        QCOMPARE(&a.map(), &b.map());
        QCOMPARE(&a.map(), &app::RouterCenterImpl::_sharedInstance().map());
        QVERIFY(a.findAlbumRouter());
        QCOMPARE(a.findAlbumRouter(), b.findAlbumRouter());
        QStringList keys;
        for (const auto& [k, r] : a.map())
            keys << k;
        // Keys are compared in the order of iteration, so the map must keep a fixed order.
        QCOMPARE(keys, (QStringList{"prestigeModel", "albumModel", "ActivityReportModel",
                                    "messageModel", "userModel"}));
        QVERIFY(a.findActivityReportRouter() && a.findPrestigeRouter());

        std::unique_ptr<prestige::ReputationsPage> p1(
            a.findPrestigeRouter()->getReputationsPage(7, QString("n"), "f"));
        // Each call must make a new page that the caller owns. The first page is kept alive
        // meanwhile, since a freed address could be reused and make the comparison meaningless.
        std::unique_ptr<prestige::ReputationsPage> p2(
            a.findPrestigeRouter()->getReputationsPage(7, QString("n"), "f"));
        QVERIFY(p1.get() != p2.get());
        for (auto* p : {p1.get(), p2.get()}) {
            QCOMPARE(p->userId(), 7);
            QCOMPARE(*p->userName(), QStringLiteral("n"));
            QCOMPARE(p->fromPage(), QStringLiteral("f"));
        }
        try {
            app::RouterCenterImpl::_constructAgainForTest();
            QFAIL("a second construction step must be refused");
        } catch (const std::logic_error& e) {
            // The text is compared exactly, including the blank at its end.
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("too many RouterCenter instance!!!  fix it "));
        }
        // The refused construction must leave the shared map as it was, with its five entries.
        QCOMPARE(a.map().size(), size_t(5));
    }

    void errorPage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "出错：需要传递的参数为空";
        QTest::newRow("empty") << "";
        // Two hundred characters without a space have to wrap within the page width.
        QTest::newRow("long") << QString(200, QChar(0x957f));
        QTest::newRow("markup shown as written") << "<b>x</b><img src=\"/etc/hosts\">";
    }
    void errorPage()
    {
        QFETCH(QString, message);
        app::ErrorPage page(message);
        page.resize(375, 667);
        page.show();
        QCOMPARE(page.windowTitle(), QStringLiteral("出错页面"));
        auto* label = page.findChild<QLabel*>("error_message");
        QCOMPARE(label->text(), message);
        // A QLabel detects rich text by default and would render the markup row. Plain text keeps
        // the tags visible and loads no image.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY(label->wordWrap());
        QVERIFY(label->alignment() & Qt::AlignCenter);
        // Position and width are checked only when there is text to place.
        if (!message.isEmpty()) {
            QVERIFY(label->width() <= 375);
            // With a height of 667 the integer middle is 333, so the label's centre may lie from
            // 331 to 335, which allows for rounding in the layout.
            QVERIFY(qAbs(label->geometry().center().y() - page.height() / 2) <= 2);
        }
    }
};

// Widgets need a QApplication, which this macro creates before it runs the slots. The moc output
// is included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(AppEntryTest)
#include "test_app_entry.moc"
