// The feedback form against a real loopback server: what is posted (exactly
// as typed, with the page's cookie, to the default address), what each answer
// shows, a double tap that posts once, answers after the page has gone, text
// committed by an input method, and the layout at two phone sizes.
#include <kelmoro/kelmoro_host.h>

#include "common/net/dio_util.h"
#include "common/net/dio_util_testing.h"
#include "common/toast/toast.h"
#include "common/ui/al_device.h"
#include "common/ui/page_kit.h"
#include "features/feedback/comment_suggest.h"
#include "runtime/display.h"
#include "runtime/kinetic_scroll.h"
#include "runtime/page_container.h"
#include "support/console_capture.h"
#include "support/page_fixture.h"
#include "support/scripted_server.h"
#include "support/test_clock.h"
#include "support/test_host.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::feedback;

namespace {

// Drives the feedback page with taps and input method events, and judges it by what comes out: the
// requests the loopback server received, the toasts in the window and the close requests the host
// recorded. Most tests build a Fixture, set the server's handler, fill in and submit the form,
// then wait with qWaitFor, since answers arrive through the event loop. The default address and
// the client's configuration are process-wide, so the fixture sets them before it opens the page.
// The value below is distinctive so that a search of the console output can tell whether the
// cookie was logged.
const char* kCookie = "sid=SECRET-COOKIE-42";

// The form in the shared page fixture. The shared client first points
// elsewhere (as a report page's build configuration would leave it); the
// default address is `defaultBase` (the fixture's own server when empty).
struct Fixture {
    // Declared first because host and api are references into it; members are initialised in the
    // order of declaration.
    test::PageFixture pf;
    test::TestHost& host = pf.host;
    test::HttpFixture& api = pf.api;
    // A test may delete the page while the fixture lives on, as lateAnswerAfterCloseDoesNothing
    // does. The destructor therefore does not touch this pointer or form.
    CommentSuggest* page = nullptr;
    CommentSuggestPageState* form = nullptr;

    explicit Fixture(const QString& defaultBase = QString(), Value params = {{"Cookie", kCookie}},
                     QSize size = {375, 667})
        : pf(size)
    {
        ALDevice::resetForTest();
        // Set before the page is opened. Tests that need a dead port or a scripted server pass
        // their own address; otherwise requests go to the fixture's server and show up in
        // api.requests().
        net::setDefaultBaseUrlForTest(defaultBase.isEmpty() ? api.baseUrl() : defaultBase);
        net::HttpConfig elsewhere;
        // A form that kept the client's current configuration would post to this address with the
        // cookie other=1. The checks on the received path and Cookie header then fail, which shows
        // that the page sets up both for itself.
        elsewhere.options.baseUrl = QStringLiteral("http://127.0.0.1:9/");
        elsewhere.nativeCookie = {{"Cookie", "other=1"}};
        net::DioUtil::instance().setConfig(elsewhere);
        page = pf.open(new CommentSuggest(params), QStringLiteral("comment_suggest"), params);
        form = page->form()->state();
        test::TestHost::settle();
    }
    ~Fixture()
    {
        // Clears the override so that it does not outlast the server it points to.
        net::setDefaultBaseUrlForTest(std::nullopt);
        ALDevice::resetForTest();
    }

    template<class T>
    T* find(const QString& name)
    {
        return pf.find<T>(name);
    }
    QWindow* window() { return pf.container.windowHandle(); }
    // QVERIFY returns from the function it stands in, so a failed tap is recorded as a failure but
    // the calling test carries on.
    void tap(QWidget* w) { QVERIFY(pf.tap(w)); }
    // A finger taps the input, then the keyboard commits the text.
    void type(QWidget* input, const QString& text)
    {
        tap(input);
        // The text is sent to whatever holds the focus after the tap, as a keyboard would send it,
        // not straight to the named input. An input that fails to take the focus is thus caught
        // here.
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus == input, "the tapped input has the focus");
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(focus, &commit);
    }
    void submit() { tap(find<QWidget>("submit_button")); }
    // Lists the toasts that exist in the container now, not a history: a toast that has been
    // deleted no longer counts.
    QStringList toasts()
    {
        QStringList texts;
        for (auto* box : pf.container.findChildren<ToastBox*>())
            texts << box->text();
        return texts;
    }
    int closes() const { return int(host.closeRequests().size()); }
};

// The body is labelled as JSON whatever it holds, so the "not json" row delivers its HTML under a
// JSON content type.
test::HttpFixture::Reply envelope(int status, const QByteArray& body)
{
    return {status, body, "application/json", {}};
}

} // namespace

class FeedbackPageTest : public QObject {
    Q_OBJECT
private slots:
    void postsExactlyWhatWasTyped_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>(
            "composingIn"); // the input left with text still being composed, if any
        QTest::addColumn<QString>("composing");
        // A null string in both composing columns means that nothing is being composed when the
        // button is tapped.
        const QString none;
        QTest::newRow("empty form") << QString() << QString() << none << none;
        QTest::newRow("whitespace kept") << QStringLiteral("  希望加入夜间模式 \n\n")
                                         << QStringLiteral(" 138 0000 ") << none << none;
        QTest::newRow("chinese and quotes") << QStringLiteral("说\"好\"的<b>呢</b>")
                                            << QStringLiteral("微信：小美") << none << none;
        // QTextEdit::toPlainText() turns a no-break space into an ordinary one, so a form that
        // read its text that way would fail this row.
        QTest::newRow("no-break spaces")
            << QStringLiteral("a\u00A0b\u00A0") << QStringLiteral("\u00A0138") << none << none;
        // toPlainText() also turns both of these separators into a newline, which would lose the
        // difference between them.
        QTest::newRow("line and paragraph separators")
            << QStringLiteral("一\u2028二\u2029三") << QStringLiteral("x\u2028y") << none << none;
        // A Qt text document breaks its text into blocks at line ends and does not record which
        // characters made the break. The form must still post the three kinds of line end as they
        // came in.
        QTest::newRow("CRLF, CR and LF")
            << QStringLiteral("a\r\nb\rc\nd\r\n") << QString() << none << none;
        // Longer than QLineEdit's default maximum of 32767 characters, so an input left at the
        // default would cut the text.
        QTest::newRow("40,000-character contact")
            << QStringLiteral("意见") << QString(40000, QLatin1Char('7')) << none << none;
        // The expected post is the committed text followed by the composed text: 希望 and 夜间模式 give
        // 希望夜间模式.
        QTest::newRow("composing in the opinion")
            << QStringLiteral("希望") << QString() << QStringLiteral("content_input")
            << QStringLiteral("夜间模式");
        QTest::newRow("composing in the contact")
            << QString() << QStringLiteral("微信") << QStringLiteral("contact_input")
            << QStringLiteral("xiaomei");
    }
    void postsExactlyWhatWasTyped()
    {
        QFETCH(QString, content);
        QFETCH(QString, contact);
        QFETCH(QString, composingIn);
        QFETCH(QString, composing);
        Fixture f;
        f.api.setHandler([](const test::HttpFixture::Request&) {
            return envelope(200, R"({"error":0,"message":"ok"})");
        });
        // An empty text is not typed at all, so in the "empty form" row neither input is ever
        // tapped before the form is submitted.
        if (!content.isEmpty())
            f.type(f.find<QWidget>("content_input"), content);
        if (!contact.isEmpty())
            f.type(f.find<QWidget>("contact_input"), contact);
        // Checked before any composition starts, so a difference found in the post later comes
        // from the composition or the sending, not from the typing.
        QCOMPARE(f.form->contentText(), content);
        QCOMPARE(f.form->contactText(), contact);
        if (!composing.isEmpty()) {
            // The keyboard is still composing when the button is tapped.
            QWidget* input = f.find<QWidget>(composingIn);
            // Both composing rows have just typed into this input, so it already has the focus and
            // a further tap, which could move the cursor, is left out. The tap is for a row that
            // starts composing in an untouched input.
            if (QApplication::focusWidget() != input)
                f.tap(input);
            // Only preedit text with no commit: the input shows it, but it is not part of the
            // document. The form has to add it by itself when it is submitted, and the expected
            // value grows by the same text.
            QInputMethodEvent preedit(composing, {});
            QCoreApplication::sendEvent(input, &preedit);
            (composingIn == "content_input" ? content : contact) += composing;
        }
        f.submit();
        // The close request is the sign of success, and by then the server has recorded the
        // request examined below.
        QVERIFY(QTest::qWaitFor([&] { return f.closes() == 1; }, 5000));
        QCOMPARE(f.api.requests().size(), 1);
        const auto& req = f.api.requests().first();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.path,
                 QStringLiteral(
                     "/api/v1/suggestion")); // the default address, not where the client pointed
        const Value body = Value::parse(req.body.begin(), req.body.end());
        QCOMPARE(QString::fromStdString(body.at("content").get<std::string>()), content);
        // The length is compared first, so a shortened 40,000-character contact fails with two
        // numbers before the whole bodies are compared.
        QCOMPARE(QString::fromStdString(body.at("phone").get<std::string>()).size(),
                 contact.size());
        // Compares the whole object, so an additional field fails as well as a wrong value. The
        // contact is sent under the key "phone".
        QCOMPARE(body,
                 (Value{{"content", content.toStdString()}, {"phone", contact.toStdString()}}));
        QCOMPARE(req.header("Content-Type"),
                 std::optional<QByteArray>("application/json; charset=utf-8"));
        // The page's own parameter must win over the other=1 that the fixture left in the client.
        QCOMPARE(req.header("Cookie"), std::optional<QByteArray>(kCookie));
        QCOMPARE(f.toasts(), QStringList{"提交成功"});
    }

    void withoutCookieParameterStillSends_data()
    {
        QTest::addColumn<Value>("params");
        QTest::newRow("empty map") << Value::object();
        // The parameter name is matched with its case: "cookie" does not stand in for "Cookie", so
        // its value must not be sent.
        QTest::newRow("lower-case cookie only") << Value{{"cookie", "sid=lower"}};
        QTest::newRow("cookie not text") << Value{{"Cookie", 42}};
    }
    void withoutCookieParameterStillSends()
    {
        QFETCH(Value, params);
        Fixture f(QString(), params);
        f.api.setHandler(
            [](const test::HttpFixture::Request&) { return envelope(200, R"({"error":0})"); });
        f.submit();
        QVERIFY(QTest::qWaitFor([&] { return f.closes() == 1; }, 5000));
        QCOMPARE(f.api.requests().size(), 1);
        // No cookie value: the header is left out, not sent empty or left over from before.
        QCOMPARE(f.api.requests().first().header("Cookie"), std::nullopt);
    }

    // Success needs both an accepted status and code 0, and then shows a fixed text and closes the
    // page. Otherwise the page stays open and shows the server's message, or 提交失败 when there is
    // none to use.
    void answers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("closes");
        // The server's own message is not shown on success: the toast is 提交成功, not 已记录.
        QTest::newRow("code 0 with a message")
            << 200 << QByteArray(R"({"error":0,"message":"已记录"})") << "提交成功" << true;
        // The code may come as the text "0" as well as the number, and status 201 is accepted like
        // 200.
        QTest::newRow("code 0 as text")
            << 201 << QByteArray(R"({"error":"0"})") << "提交成功" << true;
        QTest::newRow("another code")
            << 200 << QByteArray(R"({"error":3,"message":"内容太短"})") << "内容太短" << false;
        QTest::newRow("markup in msg stays text")
            << 200 << QByteArray(R"({"error":3,"message":"<i>x</i>"})") << "<i>x</i>" << false;
        // A missing code is not taken as 0, so this answer counts as a rejection and its message
        // is shown.
        QTest::newRow("no code") << 200 << QByteArray(R"({"message":"稍后再试"})") << "稍后再试"
                                 << false;
        QTest::newRow("another code, no msg")
            << 200 << QByteArray(R"({"error":7})") << "提交失败" << false;
        // The status is decisive: code 0 in the body does not turn a 500 into a success.
        QTest::newRow("status 500") << 500 << QByteArray(R"({"error":0})") << "提交失败" << false;
        QTest::newRow("status 204") << 204 << QByteArray() << "提交失败" << false;
        QTest::newRow("not json") << 200 << QByteArray("<html>") << "提交失败" << false;
    }
    void answers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, toast);
        QFETCH(bool, closes);
        Fixture f;
        f.api.setHandler([&](const test::HttpFixture::Request&) { return envelope(status, body); });
        // Starts capturing before the form is submitted, so that whatever is logged for the
        // request and its answer can be searched.
        test::ConsoleCapture console;
        f.type(f.find<QWidget>("content_input"), QStringLiteral("意见"));
        f.type(f.find<QWidget>("contact_input"), QStringLiteral("电话"));
        f.submit();
        QVERIFY(QTest::qWaitFor([&] { return !f.toasts().isEmpty(); }, 5000));
        QCOMPARE(f.toasts(), QStringList{toast});
        // Read as soon as the toast is there: on success the close request must have been made by
        // then, with no further waiting.
        QCOMPARE(f.closes(), closes ? 1 : 0);
        if (!closes) {
            // The page stays as it was.
            QCOMPARE(f.form->contentText(), QStringLiteral("意见"));
            QCOMPARE(f.form->contactText(), QStringLiteral("电话"));
        }
        // Only a failure caused by the status has to leave a trace of it in the console. The
        // failing rows with status 200 are left out because their fault is in the body.
        if (toast == QLatin1String("提交失败") && status != 200)
            QVERIFY2(console.contains(QStringLiteral("statusCode: %1").arg(status))
                         || console.contains("Http status error"),
                     qPrintable(console.all()));
        // Holds for each row, successful or not: what is logged about a request must not include
        // the cookie's value.
        QVERIFY(!console.contains(QString::fromLatin1(kCookie)));
    }

    void refusedConnection()
    {
        // A port that was just free: nothing listens there.
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            // Read while the probe still listens. The probe is destroyed at the end of this block,
            // which closes its socket, so the connection made later is refused at once.
            port = probe.serverPort();
        }
        Fixture f(QStringLiteral("http://127.0.0.1:%1/").arg(port));
        test::ConsoleCapture console;
        f.submit();
        QVERIFY(QTest::qWaitFor([&] { return !f.toasts().isEmpty(); }, 5000));
        QCOMPARE(f.toasts(), QStringList{"提交失败"});
        QCOMPARE(f.closes(), 0);
        // The console must name the kind of error, because the toast is the same one that a bad
        // status or an unreadable body gives.
        QVERIFY2(console.contains(QStringLiteral("ClientError")), qPrintable(console.all()));
        QVERIFY(!console.contains(QString::fromLatin1(kCookie)));
    }

    // A double tap posts once: while the post of a text is under way, a tap
    // on the same text sends nothing; once its answer is in, a tap sends it
    // again; a changed text is a new post at once.
    void aTextUnderWayIsNotSentAgain()
    {
        Fixture f;
        // Counts the requests answered. The first gets a rejection, which keeps the page open so
        // that the same text can be sent again; the second gets code 0.
        int n = 0;
        f.api.setHandler([&](const test::HttpFixture::Request&) {
            return envelope(200, n++ == 0 ? QByteArray(R"({"error":2,"message":"太频繁"})")
                                          : QByteArray(R"({"error":0})"));
        });
        f.type(f.find<QWidget>("content_input"), QStringLiteral("意见"));
        const net::HttpClient& client = net::DioUtil::instance().client();
        // Posts are counted in the client because a request may not have reached the server yet
        // right after the tap. The count is compared with this starting value, as the client is
        // shared between tests.
        const int before = client.transferCount();
        f.submit();
        f.submit();
        QCOMPARE(client.transferCount(), before + 1);
        QVERIFY(QTest::qWaitFor([&] { return f.toasts() == QStringList{"太频繁"}; }, 5000));
        QCOMPARE(f.api.requests().size(), 1);

        f.submit(); // the answer is in: the same text goes again
        QVERIFY(QTest::qWaitFor([&] { return f.closes() == 1; }, 5000));
        QCOMPARE(f.api.requests().size(), 2);
        // The rejected post and the repeated one each show a toast of their own, in this order.
        QCOMPARE(f.toasts(), (QStringList{"太频繁", "提交成功"}));
    }
    void aChangedTextIsSentWhileAnotherIsUnderWay()
    {
        Fixture f;
        f.api.setHandler([&](const test::HttpFixture::Request&) {
            return envelope(200, R"({"error":1,"message":"no"})");
        });
        f.type(f.find<QWidget>("content_input"), QStringLiteral("一"));
        f.submit();
        // The first answer has not been waited for. The commit adds to the text already there, so
        // the second post carries 一二, not 二 alone.
        f.type(f.find<QWidget>("content_input"), QStringLiteral("二"));
        f.submit();
        // Both answers are rejections, so the page stays open and there is one toast for each
        // post.
        QVERIFY(QTest::qWaitFor([&] { return f.toasts().size() == 2; }, 5000));
        QCOMPARE(f.api.requests().size(), 2);
        QStringList sent;
        for (const auto& request : f.api.requests())
            sent << toQString(
                Value::parse(request.body.toStdString())["content"].get<std::string>());
        // The two requests may reach the server in either order, so the texts are sorted before
        // they are compared.
        sent.sort();
        QCOMPARE(sent, (QStringList{"一", "一二"}));
    }

    void backClosesWithoutSending()
    {
        Fixture f;
        f.type(f.find<QWidget>("content_input"), QStringLiteral("不发了"));
        auto* back = f.find<QWidget>("nav_back_button");
        QCOMPARE(back->accessibleName(), QStringLiteral("返回"));
        const net::HttpClient& client = net::DioUtil::instance().client();
        const int before = client.transferCount();
        f.tap(back);
        QCOMPARE(f.closes(), 1);
        QCOMPARE(f.host.closeRequests().front().pageName, QStringLiteral("comment_suggest"));
        // Lets pending events run, so that a post made late as a result of the tap would be
        // counted too.
        test::TestHost::settle();
        // A post would stand in the client from the moment it is made until well after its answer.
        QCOMPARE(client.transferCount(), before);
        QVERIFY(f.api.requests().isEmpty());
    }

    // One answer for each way the form can react: success with a close request, a rejection with
    // its message, and a failed status.
    void lateAnswerAfterCloseDoesNothing_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("success") << test::Script::response(200, R"({"error":0,"message":"ok"})");
        QTest::newRow("rejection") << test::Script::response(200, R"({"error":1,"message":"no"})");
        QTest::newRow("server error") << test::Script::response(500, "{}");
    }
    void lateAnswerAfterCloseDoesNothing()
    {
        QFETCH(QByteArray, answer);
        // Declared outside the block that holds the fixture, so the server outlives the page and
        // the client calls that use it.
        test::ScriptedServer server;
        QVERIFY(server.listen());
        // The 200 ms pause between reading the request and writing the answer is the time in which
        // the page is deleted.
        server.setDefaultScript(test::Script().readRequest().pause(200).write(answer).close());
        test::ConsoleCapture console;
        {
            Fixture f(server.baseUrl());
            f.submit();
            // The page may only go once the server has the request; deleted earlier, there might
            // be no answer on its way to test.
            QVERIFY(QTest::qWaitFor([&] { return server.requests().size() == 1; }, 5000));
            // The host takes the page away (a back gesture) while the answer is on its way.
            delete f.page;
            test::TestHost::settle();
            // The client has the answer (its interceptors wrote it down); then its deliveries run.
            QVERIFY(QTest::qWaitFor(
                [&] {
                return console.contains(QStringLiteral("相应之前"))
                       || console.contains(QStringLiteral("网络错误"));
                },
                5000));
            test::TestHost::settle();
            // The container is still there, so a toast put up by the late answer would be found.
            // There must be none, and no second request to close a page that has already gone.
            QVERIFY(f.toasts().isEmpty());
            QCOMPARE(f.closes(), 0);
        }
    }

    void inputMethodCommitsLand()
    {
        Fixture f;
        auto* content = f.find<QTextEdit>("content_input");
        auto* contact = f.find<QLineEdit>("contact_input");
        QCOMPARE(content->placeholderText(), QStringLiteral("意见与建议"));
        QCOMPARE(contact->placeholderText(), QStringLiteral("联系方式"));
        // Tells the on-screen keyboard that the input takes several lines.
        QVERIFY(content->inputMethodHints() & Qt::ImhMultiLine);
        f.type(content, QStringLiteral("第一行"));
        // A composition in progress shows but is not text yet; its commit is.
        f.tap(content);
        // The commit that follows replaces this composed text, so "pin" must not appear in the
        // final content, while the newline at the start of the commit must.
        QInputMethodEvent preedit(QStringLiteral("pin"), {});
        QCoreApplication::sendEvent(content, &preedit);
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("\n拼音"));
        QCoreApplication::sendEvent(content, &commit);
        QCOMPARE(f.form->contentText(), QStringLiteral("第一行\n拼音"));
        f.type(contact, QStringLiteral("邮箱 a@b.c"));
        QCOMPARE(f.form->contactText(), QStringLiteral("邮箱 a@b.c"));
    }

    void opinionBoxScrollsWithinItselfAfterTenLines()
    {
        Fixture f;
        auto* content = f.find<QTextEdit>("content_input");
        auto* box = f.find<QWidget>("content_box");
        QStringList lines;
        // Ten lines joined by nine newlines, typed in one commit. The eleventh brings its own
        // newline in front.
        for (int i = 1; i <= 10; ++i)
            lines << QStringLiteral("第%1行").arg(i);
        f.type(content, lines.join('\n'));
        // Lets the layout catch up, so that the scroll bar's range belongs to the new text.
        QCoreApplication::processEvents();
        QCOMPARE(content->verticalScrollBar()->maximum(), 0); // ten lines fit
        f.type(content, QStringLiteral("\n第11行"));
        QCoreApplication::processEvents();
        QVERIFY(content->verticalScrollBar()->maximum() > 0); // the eleventh scrolls
        for (int i = 12; i <= 200; ++i)
            f.type(content, QStringLiteral("\n第%1行 没有长度限制").arg(i));
        // 200 lines have 199 newlines between them, so a limit on the length would show here.
        QCOMPARE(f.form->contentText().count('\n'), 199);
        QCOMPARE(box->height(), 215);          // the box keeps its size
        QVERIFY(KineticScroller::of(content)); // and its text moves by finger
    }

    void layout_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("375 x 667") << QSize(375, 667);
        QTest::newRow("414 x 896") << QSize(414, 896);
    }
    void layout()
    {
        QFETCH(QSize, size);
        Fixture f(QString(), {{"Cookie", kCookie}}, size);
        // Gives a widget's rectangle in page coordinates, so that widgets with different parents
        // can be compared with each other.
        auto at = [&](QWidget* w) { return QRect(w->mapTo(f.page, QPoint(0, 0)), w->size()); };
        QCOMPARE(f.page->windowTitle(), QStringLiteral("意见与建议"));
        QCOMPARE(f.find<ui::TextView>("title")->text(), QStringLiteral("意见与建议"));
        const QRect bar = at(f.find<QWidget>("top_bar"));
        QCOMPARE(bar.topLeft(), QPoint(0, 0));
        const QRect box = at(f.find<QWidget>("content_box"));
        const QRect line = at(f.find<QWidget>("contact_line"));
        const QRect button = at(f.find<QWidget>("submit_button"));
        QCOMPARE(box.height(), 215);
        QVERIFY(box.top() >= bar.bottom());
        QVERIFY(line.top() > box.bottom());
        QVERIFY(button.top() > line.bottom());
        QVERIFY(button.height() >= 45);
        // Margin to margin: the screen's width, narrowed by the page margins.
        for (const QRect& r : {box, line, button}) {
            QCOMPARE(r.left(), 16);
            // QRect::right() is left + width - 1, the last column inside the rectangle. On a page
            // 375 wide with a margin of 16 that is 358.
            QCOMPARE(r.right(), size.width() - 1 - 16);
        }
        QCOMPARE(f.find<QWidget>("submit_button")->accessibleName(), QStringLiteral("提交"));
        // The inputs are named by their hints.
        QCOMPARE(f.find<QWidget>("content_input")->accessibleName(), QStringLiteral("意见与建议"));
        QCOMPARE(f.find<QWidget>("contact_input")->accessibleName(), QStringLiteral("联系方式"));
        QVERIFY(button.bottom() < size.height()); // all of it shows without scrolling
    }

    void formScrollsWhenTheKeyboardTakesTheLowerPart()
    {
        Fixture f;
        auto* scroll = f.form->scrollArea();
        KineticScroller* scroller = KineticScroller::of(scroll);
        QVERIFY(scroller);
        // At full size the whole form fits and there is nothing to scroll; the range must come
        // from the smaller height alone.
        QCOMPARE(scroller->maxOffset(), 0.0);
        // The keyboard leaves 300 px of the page.
        f.pf.container.resize(375, 300);
        QCoreApplication::processEvents();
        QVERIFY(scroller->maxOffset() > 0);
        auto* contact = f.find<QWidget>("contact_input");
        // Focus is set directly, without a tap, so it is the change of focus that has to bring the
        // field into view.
        contact->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        // Measured in viewport coordinates, where a field scrolled out of sight lies outside the
        // viewport's own rectangle.
        const QRect inView(contact->mapTo(scroll->viewport(), QPoint(0, 0)), contact->size());
        QVERIFY2(scroll->viewport()->rect().contains(inView), "the focused field is kept in sight");
        // And a finger moves the whole form.
        const qreal before = scroller->offset();
        // The mouse events go to the window, so a point chosen in the viewport is first mapped to
        // the container.
        const QPoint from = scroll->viewport()->mapTo(&f.pf.container, QPoint(300, 150));
        QTest::mousePress(f.window(), Qt::LeftButton, {}, from);
        // Ten steps of 6 px move the finger 60 px down, which pulls the form down and makes the
        // offset smaller. This relies on the focus change having scrolled the form away from the
        // top.
        for (int i = 1; i <= 10; ++i) {
            f.pf.clock.advance(16);
            QTest::mouseMove(f.window(), from + QPoint(0, 6 * i));
        }
        // The finger rests before it lifts, so the result comes from the drag and not from a
        // fling.
        f.pf.clock.advance(200);
        QTest::mouseRelease(f.window(), Qt::LeftButton, {}, from + QPoint(0, 60));
        f.pf.clock.advance(400);
        QVERIFY(scroller->offset() < before);
    }

    // The host closes the page as soon as it is asked: the confirmation stays
    // its full time over what the window shows then, and goes after it.
    void confirmationOutlivesThePage()
    {
        // Used without Fixture because this page is opened and closed through HostBridge and
        // placed in a window of the test's own, which remains when the page goes.
        test::PageFixture pf;
        pf.api.setHandler(
            [](const test::HttpFixture::Request&) { return envelope(200, R"({"error":0})"); });
        net::setDefaultBaseUrlForTest(pf.api.baseUrl());
        // openPage() below finds the page by this name, so the builder has to be registered first.
        ContainerManager::instance().registerPageBuilders(
            {{"comment_suggest",
              [](const QString&, const Value& params, const QString&) -> QWidget* {
                  return new CommentSuggest(params);
              }}});
        QWidget window; // the host's window, with its home screen beneath the page
        window.resize(375, 667);
        QString id;
        QWidget* page =
            HostBridge::instance().openPage("comment_suggest", Value{{"Cookie", kCookie}}, &id);
        QVERIFY(page);
        // The page becomes a child of the host's window, so a toast attached to the page itself
        // would be destroyed along with it.
        page->setParent(&window);
        page->setGeometry(window.rect());
        window.show();
        test::TestHost::settle();
        QWidget* submit = page->findChild<QWidget*>("submit_button");
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                          submit->mapTo(&window, submit->rect().center()));
        QVERIFY(QTest::qWaitFor([&] { return pf.host.closeRequests().size() == 1; }, 5000));
        // The close request and the toast belong to the same answer, so this moment serves as the
        // start of the toast's time.
        const qint64 shown = pf.clock.elapsed();
        QVERIFY(HostBridge::instance().closePage(id));
        // Runs the deletions that closePage() may have queued. Without this the page could still
        // exist and the checks below would prove nothing.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!HostBridge::instance().page(id));

        // Searches the window and not the page: the toast must now hang from something that
        // outlived the page.
        const auto boxes = [&] { return window.findChildren<ToastBox*>(); };
        QCOMPARE(boxes().size(), 1);
        // A QPointer turns null when its object is deleted, which is how the end of the toast is
        // recognised below.
        QPointer<ToastBox> box = boxes().first();
        QCOMPARE(box->text(), QStringLiteral("提交成功"));
        auto* entry = qobject_cast<ToastWidget*>(box->parentWidget());
        QVERIFY(entry);
        // The toast must still be fully opaque 3400 ms after the answer and be gone at 3800, so
        // its fade has to fall between the two.
        pf.clock.advanceTo(shown + 3400);
        QVERIFY(box->isVisible());
        QCOMPARE(entry->opacity(), 1.0);
        const QRect onWindow(box->mapTo(&window, QPoint(0, 0)), box->size());
        QVERIFY(window.rect().contains(onWindow));
        // 667 * 15 / 100 is 100 in whole numbers, so the toast's lower edge must lie above 567.
        QVERIFY(onWindow.bottom() < 667 - 667 * 15 / 100); // where it rose to on the page
        pf.clock.advanceTo(shown + 3800);
        // The toast may be removed by a deferred deletion, which has to run before the pointer is
        // checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!box);
        QVERIFY(boxes().isEmpty());
        // This test has no Fixture whose destructor would clear the override, so it does so
        // itself.
        net::setDefaultBaseUrlForTest(std::nullopt);
    }
};

QTEST_MAIN(FeedbackPageTest)
#include "test_feedback_page.moc"
