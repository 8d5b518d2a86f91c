// The C interface, driven the way a native host drives it: through the
// public header only, with CBOR buffers in and out.
#include <kelmoro/kelmoro.h>
#include <kelmoro/kelmoro_host.h>

#include "app/my_app.h"
#include "common/net/dio_util.h"
#include "plugin/scan_image_plugn.h"
#include "runtime/channel/event_channel.h"
#include "runtime/channel/method_channel.h"
#include "runtime/display.h"
#include "runtime/frame_clock.h"
#include "runtime/network_image.h"
#include "runtime/page_container.h"
#include "support/test_host.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>

#include <thread>
#include <vector>

using namespace kelmoro;

namespace {

// The names of this process's threads, as the system shows them.
QStringList threadNames()
{
    // Each entry in the folder is one thread, and its comm file holds the name followed by a
    // newline. A thread that ends between the listing and the open is skipped, because its file no
    // longer opens.
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

// A network manager's own thread (its name, cut to the system's 15 characters).
int networkThreads()
{
    // The filter matches a part of the name, so the 14 characters given here still match a name
    // that was cut to 15.
    return int(threadNames().filter(QStringLiteral("QNetworkAccess")).size());
}

// The network threads left after a shutdown. Waiting on a QThread returns once
// its event loop has ended, a moment before the system thread itself is gone
// from the list, so the list is read again for a short while. The event loop
// does not run meanwhile: a thread that needed it to end would still be counted.
int networkThreadsAfterShutdown()
{
    QElapsedTimer waited;
    waited.start();
    int n = networkThreads();
    // Returns as soon as the count is zero. After about half a second it gives up and returns the
    // threads still there, so the caller's comparison fails with a useful number.
    while (n > 0 && waited.elapsed() < 500) {
        QThread::msleep(1);
        n = networkThreads();
    }
    return n;
}

// Lets the tests write their payloads as JSON. The ordered type keeps the keys as written, which
// the later comparisons of whole texts rely on.
std::vector<uint8_t> cbor(const char* json)
{
    return nlohmann::ordered_json::to_cbor(nlohmann::ordered_json::parse(json));
}

// What the C host saw.
struct SeenCall {
    // The texts are copies, so a test can read them after the callback has returned.
    std::string channel;
    std::string method;
    std::string arguments; // decoded, as JSON
    std::string envelope;  // decoded, as JSON
    // Kept so that the test can answer later, outside the callback.
    kelmoro_reply_id reply;
};
struct SeenClose {
    std::string pageName;
    std::string uniqueId;
    std::string params;
    // The default marks a close reported through the callback that has no result argument, since
    // onClose leaves this field out.
    std::string result = "(plain callback)"; // as JSON; "(none)" for size 0
};
// Passed to the module as the user pointer of the callbacks, which cast it back to record what
// they were given.
struct CHost {
    std::vector<SeenCall> calls;
    std::vector<SeenClose> closes;
    // When set, each callback tries what must be refused inside it and keeps the statuses.
    bool probe = false;
    // Two entries for each probed callback: first the status of running the loop, then that of
    // shutting down.
    std::vector<kelmoro_status> inside;
};

// Called at the end of onCall and onClose, after the record is made, so a probing test still sees
// the call or close itself.
void probeInside(CHost* host)
{
    if (!host->probe)
        return;
    host->inside.push_back(kelmoro_process_events());
    host->inside.push_back(kelmoro_shutdown());
}

// Gives compact text without spaces, so {"n": 1} reads back as {"n":1}. The bytes must hold one
// whole CBOR item: empty or cut input makes from_cbor throw.
std::string json(const uint8_t* data, size_t size)
{
    return nlohmann::ordered_json::from_cbor(data, data + size).dump();
}

// Records the call and leaves it unanswered. The test replies afterwards through the stored id, or
// leaves the call waiting on purpose.
void onCall(void* user, const kelmoro_call* call, kelmoro_reply_id reply)
{
    static_cast<CHost*>(user)->calls.push_back({call->channel, call->method,
                                                json(call->arguments, call->arguments_size),
                                                json(call->message, call->message_size), reply});
    probeInside(static_cast<CHost*>(user));
}

// Takes no result, so the record keeps its default text for that field.
void onClose(void* user, const char* pageName, const char* uniqueId, const uint8_t* params,
             size_t size)
{
    static_cast<CHost*>(user)->closes.push_back({pageName, uniqueId, json(params, size)});
    probeInside(static_cast<CHost*>(user));
}

// Global because the page builders get no pointer to the test. The test that counts presses sets
// it to zero first.
int g_presses = 0;

// A button at a known place, to see where a forwarded touch lands.
QWidget* buttonPage(const QString&, const Value&, const QString&)
{
    auto* page = new QWidget;
    auto* button = new QPushButton(QStringLiteral("press"), page);
    button->setObjectName("press");
    // Covers x from 100 to 179 and y from 200 to 239, so a touch at (120, 220) lands on the button
    // and one at (20, 20) beside it.
    button->setGeometry(100, 200, 80, 40);
    QObject::connect(button, &QPushButton::clicked, [] { ++g_presses; });
    return page;
}

// Size 0 means the page gave no result. An empty text is different: it is still one CBOR item and
// has a size, so it goes through json() and reads as two quotes.
void onCloseResult(void* user, const char* pageName, const char* uniqueId, const uint8_t* params,
                   size_t size, const uint8_t* result, size_t resultSize)
{
    static_cast<CHost*>(user)->closes.push_back(
        {pageName, uniqueId, json(params, size),
         resultSize == 0 ? std::string("(none)") : json(result, resultSize)});
}

// An input at a known place, for text from the host's own keyboard.
QWidget* inputPage(const QString&, const Value&, const QString&)
{
    auto* page = new QWidget;
    auto* input = new QLineEdit(page);
    input->setObjectName("input");
    // Covers x from 20 to 319 and y from 100 to 139, so the tap at (100, 120) lands in it.
    input->setGeometry(20, 100, 300, 40);
    return page;
}

// A page that takes the system back, as one with a back control of its own does.
class BackPage : public QWidget, public SystemBackHandler {
public:
    bool handleSystemBack() override { return true; }
};

// The named child stands for some widget deep in a page: the tests start a close from it, and the
// page that holds it has to be found from there.
QWidget* capiPage(const QString&, const Value&, const QString&)
{
    auto* page = new QWidget;
    (new QWidget(page))->setObjectName("inner");
    return page;
}

// Settles the event loop the way a host that drives its own loop would.
void settle()
{
    // Several passes, since work done in one can post more for the next. Replies reach their
    // listeners and closed pages are destroyed in these passes, so the tests check both after
    // calling this.
    for (int i = 0; i < 8; ++i)
        kelmoro_process_events();
}

} // namespace

// The tests share one module in one process and run in declaration order. Each therefore leaves
// the state the next one expects: the call and close callbacks registered, its own pages closed,
// the window and the app's active state put back. The shutdown test cannot restore anything and so
// has to stay last.
class CapiTest : public QObject {
    Q_OBJECT
    CHost m_host;
    // Holds the id of the page opened most recently. It is overwritten by the next open, so a test
    // uses it before opening another page.
    char m_id[128] = {};

private slots:
    // Brings the module up in steps and checks the refusals on the way: opening a page before the
    // start, a window without width, an unknown start page and a second start.
    void initTestCase()
    {
        test::useTemporaryCacheFolder();
        QCOMPARE(kelmoro_init(nullptr, nullptr), KELMORO_OK); // the test's application is reused
        // The names given here are those the C calls use to open the pages. A name without a
        // builder, such as "nowhere", is answered with KELMORO_UNKNOWN_PAGE.
        ContainerManager::instance().registerPageBuilders(
            {{"capi_page", capiPage},
             {"capi_buttons", buttonPage},
             {"capi_input", inputPage},
             {"capi_back", [](const QString&, const Value&, const QString&) -> QWidget* {
                  return new BackPage;
              }}});
        // The module keeps this address for the whole run. It stays valid because m_host is a
        // member, and init() assigns a new value into it without moving it.
        QCOMPARE(kelmoro_set_call_callback(onCall, &m_host), KELMORO_OK);
        QCOMPARE(kelmoro_set_close_callback(onClose, &m_host), KELMORO_OK);
        QCOMPARE(kelmoro_open_page("capi_page", nullptr, 0, m_id, sizeof m_id),
                 KELMORO_NOT_STARTED);
        QCOMPARE(kelmoro_set_android(1), KELMORO_OK);
        QVERIFY(HostDisplay::isAndroid());
        QCOMPARE(kelmoro_set_window(375, 667, 3), KELMORO_OK);
        QCOMPARE(kelmoro_set_window(0, 667, 3), KELMORO_INVALID_ARGUMENT);
        // A start page the module does not know starts nothing.
        QCOMPARE(kelmoro_start("no_such_page", nullptr, 0), KELMORO_UNKNOWN_PAGE);
        QCOMPARE(kelmoro_open_page("capi_page", nullptr, 0, m_id, sizeof m_id),
                 KELMORO_NOT_STARTED);
        // Without a page name the module starts with no page of its own to report, so the start
        // page id read below is empty although the call succeeds.
        QCOMPARE(kelmoro_start(nullptr, nullptr, 0), KELMORO_OK);
        QCOMPARE(kelmoro_start(nullptr, nullptr, 0), KELMORO_ALREADY_STARTED);
        QCOMPARE(kelmoro_start_page_id(m_id, sizeof m_id), KELMORO_OK);
        QCOMPARE(m_id, "");
    }
    // In a full run the module is already shut down here and the call is refused, which is why its
    // status is not checked. When selected tests are run without the last one, this is the call
    // that shuts it down.
    void cleanupTestCase()
    {
        kelmoro_shutdown();
        app::MyApp::resetForTest();
        HostDisplay::reset();
    }
    // Runs before every test function and every data row, so a check for exactly one call or close
    // counts that row alone.
    void init() { m_host = CHost{}; }

    void opensPagesByName()
    {
        // The spaces disappear on the way through CBOR, but the order of the keys stays, as the
        // comparison with the close notice below expects.
        const auto params = cbor(R"({"fromPage": "home", "n": 1})");
        QCOMPARE(kelmoro_open_page("capi_page", params.data(), params.size(), m_id, sizeof m_id),
                 KELMORO_OK);
        QVERIFY(QByteArray(m_id).startsWith("capi_page"));
        auto* widget = static_cast<QWidget*>(kelmoro_page_widget(m_id));
        QVERIFY(widget);
        QCOMPARE(kelmoro_show_page(m_id, 375, 667), KELMORO_OK);
        QCOMPARE(widget->size(), QSize(375, 667));

        // Asking to close from inside the page tells the host and nothing more. The page stays
        // open until the host calls kelmoro_close_page, which is why that call still succeeds
        // below.
        QVERIFY(Navigator::closePageHolding(widget->findChild<QWidget*>("inner")));
        QCOMPARE(m_host.closes.size(), std::size_t(1));
        QCOMPARE(m_host.closes[0].pageName, std::string("capi_page"));
        QCOMPARE(m_host.closes[0].uniqueId, std::string(m_id));
        QCOMPARE(m_host.closes[0].params, std::string(R"({"fromPage":"home","n":1})"));

        // Turns null when the widget is destroyed. The id is unknown at once after the close, but
        // the widget may wait for the event loop, so this is looked at after settle().
        QPointer<QWidget> guard(widget);
        QCOMPARE(kelmoro_close_page(m_id), KELMORO_OK);
        QCOMPARE(kelmoro_close_page(m_id), KELMORO_UNKNOWN_PAGE);
        QVERIFY(!kelmoro_page_widget(m_id));
        settle();
        QVERIFY(!guard);
    }

    void closeResultCallbackCarriesThePagesResult_data()
    {
        // "how" is either the JSON value the page is popped with or the word closePageHolding,
        // which takes the other way out, without a result.
        QTest::addColumn<bool>("withResult");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expected");
        QTest::newRow("list, result callback") << true << R"(["/p2","/p1"])"
                                               << R"(["/p2","/p1"])";
        QTest::newRow("empty text, result callback") << true << R"("")"
                                                     << R"("")";
        QTest::newRow("asked to close: none") << true << "closePageHolding"
                                              << "(none)";
        QTest::newRow("plain callback unchanged") << false << R"(["/p2"])"
                                                  << "(plain callback)";
    }
    void closeResultCallbackCarriesThePagesResult()
    {
        QFETCH(bool, withResult);
        QFETCH(QString, how);
        QFETCH(QString, expected);
        // In the plain row nothing is registered here, and the close goes to onClose from
        // initTestCase().
        if (withResult)
            QCOMPARE(kelmoro_set_close_result_callback(onCloseResult, &m_host), KELMORO_OK);
        QCOMPARE(kelmoro_open_page("capi_page", nullptr, 0, m_id, sizeof m_id), KELMORO_OK);
        auto* inner =
            static_cast<QWidget*>(kelmoro_page_widget(m_id))->findChild<QWidget*>("inner");
        if (how == "closePageHolding")
            Navigator::closePageHolding(inner);
        else
            Navigator::pop(inner, Value::parse(how.toStdString()));
        // Taken back before the checks, because a failed QCOMPARE leaves the function at once and
        // later tests would then report their closes to the wrong callback.
        QCOMPARE(kelmoro_set_close_result_callback(nullptr, nullptr), KELMORO_OK);
        QCOMPARE(m_host.closes.size(),
                 std::size_t(1)); // one notice per close, never both callbacks
        QCOMPARE(m_host.closes[0].uniqueId, std::string(m_id));
        // A page opened without parameters reports an empty map, not null and not zero bytes.
        QCOMPARE(m_host.closes[0].params, std::string("{}"));
        QCOMPARE(QString::fromStdString(m_host.closes[0].result), expected);
        QCOMPARE(kelmoro_close_page(m_id), KELMORO_OK);
        settle();
    }

    void refusesBadPageRequests()
    {
        // Well-formed CBOR of the wrong kind: the parameters have to be a map, so a list is an
        // invalid argument and not a malformed message.
        const auto list = cbor("[1]");
        // Announces a map with one pair and a key of one character, then stops before the key, so
        // it cannot be decoded at all.
        const std::vector<uint8_t> truncated{0xA1, 0x61};
        QCOMPARE(kelmoro_open_page("capi_page", list.data(), list.size(), m_id, sizeof m_id),
                 KELMORO_INVALID_ARGUMENT);
        QCOMPARE(
            kelmoro_open_page("capi_page", truncated.data(), truncated.size(), m_id, sizeof m_id),
            KELMORO_MALFORMED);
        QCOMPARE(kelmoro_open_page("nowhere", nullptr, 0, m_id, sizeof m_id), KELMORO_UNKNOWN_PAGE);
        QCOMPARE(kelmoro_open_page(nullptr, nullptr, 0, m_id, sizeof m_id),
                 KELMORO_INVALID_ARGUMENT);
        // Four bytes cannot hold an id that begins with "capi_page", so the open fails and reports
        // the buffer instead of returning a shortened id.
        char tiny[4];
        QCOMPARE(kelmoro_open_page("capi_page", nullptr, 0, tiny, sizeof tiny),
                 KELMORO_BUFFER_TOO_SMALL);
        settle();
        QCOMPARE(kelmoro_page_window_id("capi_page_1"), uintptr_t(0));
    }

    void answersCalls_data()
    {
        QTest::addColumn<QString>("how");
        // The status is what the host's reply call returns, and the outcome is what the module's
        // caller hears. They are separate: "not implemented" is a valid reply for the host and an
        // error for the caller, and a malformed result is reported to both.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("success") << "success" << int(KELMORO_OK) << R"(value {"ok":[1,2]})";
        QTest::newRow("empty success is null") << "null" << int(KELMORO_OK) << "value null";
        QTest::newRow("error") << "error" << int(KELMORO_OK)
                               << "error ChannelError(denied, 不行, {\"why\":1})";
        QTest::newRow("not implemented")
            << "none" << int(KELMORO_OK)
            << "error ChannelError(no_handler, no handler for method ping on channel capi, null)";
        QTest::newRow("malformed result")
            << "malformed" << int(KELMORO_MALFORMED) << "error bad_message";
        QTest::newRow("encoded envelope") << "encoded" << int(KELMORO_OK) << "value 7";
        QTest::newRow("released") << "release" << int(KELMORO_OK) << "error no_reply";
    }
    void answersCalls()
    {
        QFETCH(QString, how);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        QObject owner;
        QString got;
        MethodChannel("capi")
            .invokeMethod("ping", Value::parse(R"({"n": 1, "s": "中"})"))
            .listen(
                &owner, [&](Value v) { got = "value " + toQString(v.dump()); },
                [&](const Error& e) {
            const auto* ce = e.as<ChannelError>();
            // For these two codes the code alone is compared; the other errors are compared by
            // their full text, with message and details.
            got = (ce->code == "bad_message" || ce->code == "no_reply") ? "error " + ce->code
                                                                        : "error " + e.text();
                });
        // The loop has not run since the call was made, so this also shows that the host's
        // callback is reached directly from the call.
        QCOMPARE(m_host.calls.size(), std::size_t(1));
        const SeenCall& call = m_host.calls[0];
        QCOMPARE(call.channel, std::string("capi"));
        QCOMPARE(call.method, std::string("ping"));
        QCOMPARE(call.arguments, std::string(R"({"n":1,"s":"中"})"));
        // The envelope is the whole message, method and arguments together, while the fields
        // checked above carry the same content taken apart.
        QCOMPARE(call.envelope, std::string(R"({"method":"ping","arguments":{"n":1,"s":"中"}})"));

        kelmoro_status s = KELMORO_OK;
        if (how == "success") {
            const auto v = cbor(R"({"ok": [1, 2]})");
            s = kelmoro_reply_success(call.reply, v.data(), v.size());
        } else if (how == "null") {
            s = kelmoro_reply_success(call.reply, nullptr, 0);
        } else if (how == "error") {
            const auto d = cbor(R"({"why": 1})");
            s = kelmoro_reply_error(call.reply, "denied", "不行", d.data(), d.size());
        } else if (how == "none") {
            s = kelmoro_reply_not_implemented(call.reply);
        } else if (how == "malformed") {
            // Announces an array of two items but holds one.
            const std::vector<uint8_t> bad{0x82, 0x01};
            s = kelmoro_reply_success(call.reply, bad.data(), bad.size());
        } else if (how == "encoded") {
            // This form takes the complete envelope from the host, and the caller receives the 7
            // inside it. kelmoro_reply_success takes the bare value instead.
            const auto env = cbor(R"({"result": 7})");
            s = kelmoro_reply_encoded(call.reply, env.data(), env.size());
        } else {
            // Gives the reply up without an answer. The caller is not left waiting: it hears
            // no_reply.
            s = kelmoro_reply_release(call.reply);
        }
        QCOMPARE(int(s), status);
        // The id is spent: a second answer is refused, not applied.
        QCOMPARE(kelmoro_reply_success(call.reply, nullptr, 0), KELMORO_UNKNOWN_REPLY);
        // The listener may be told in a later pass of the loop, so the outcome is compared after
        // this.
        settle();
        QCOMPARE(got, outcome);
    }

    // A scan answer small enough to be read on the UI thread is checked as
    // the host gives it, so bytes of no envelope get their own status; a
    // large one is taken unread and fails later, in the module.
    void scanAnswersAreCheckedBySize_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("wellFormed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("outcome");
        // The two malformed rows differ in size alone. At 95 bytes the host learns of the fault
        // from the status; at 307200 bytes it gets KELMORO_OK, and the fault reaches the module's
        // listener alone.
        QTest::newRow("small, well formed") << 95 << true << int(KELMORO_OK) << "photos";
        QTest::newRow("small, malformed") << 95 << false << int(KELMORO_MALFORMED) << "bad_message";
        QTest::newRow("large, malformed")
            << 300 * 1024 << false << int(KELMORO_OK) << "bad_message";
    }
    void scanAnswersAreCheckedBySize()
    {
        QFETCH(int, bytes);
        QFETCH(bool, wellFormed);
        QFETCH(int, status);
        QFETCH(QString, outcome);
        QObject owner;
        QString got;
        // The typed call goes out as an ordinary method call on the channel, so the host sees it
        // in onCall and answers it by id.
        plugin::ScanImagePlugn::scanImages(MethodChannel("capi"))
            .listen(
                &owner, [&](plugin::ScanImageMap) { got = "photos"; },
                [&](const Error& e) {
            got = e.as<ChannelError>() ? e.as<ChannelError>()->code : e.text();
                });
        QCOMPARE(m_host.calls.size(), std::size_t(1));
        // One photo whose path pads the answer to about the size; malformed: the same bytes cut
        // short.
        Value photo = Value::object();
        // The 40 leaves room for the keys, the CBOR headers and the fixed parts of the path. For
        // 95 the path has 3 + 55 + 4 = 62 characters. A row must ask for at least 40 bytes, or the
        // unsigned subtraction wraps round.
        photo["path"] = "/p/" + std::string(std::size_t(bytes) - 40, 'x') + ".jpg";
        std::vector<uint8_t> v =
            Value::to_cbor(Value{{"IsKelmoroAlbumAllImages", Value::array({photo})}});
        if (!wellFormed)
            v.pop_back();
        // Guards the test's own arithmetic: the rows mean what their names say as long as the
        // payload stays near the size they ask for.
        QVERIFY(std::abs(int(v.size()) - bytes) < 50);
        QCOMPARE(int(kelmoro_reply_success(m_host.calls[0].reply, v.data(), v.size())), status);
        // Waits on the loop for as long as needed and not for a fixed number of passes, since the
        // large answer is not read on the UI thread and its result arrives in its own time.
        QTRY_VERIFY(!got.isEmpty());
        QCOMPARE(got, outcome);
    }

    // With no host callback a call fails with no_handler, the same code the caller gets when the
    // host replies that a method is not implemented.
    void withoutCallbackCallsFindNoHandler()
    {
        QCOMPARE(kelmoro_set_call_callback(nullptr, nullptr), KELMORO_OK);
        QObject owner;
        QString code;
        MethodChannel("capi").invokeMethod("ping").listen(
            &owner, [](Value) {}, [&](const Error& e) { code = e.as<ChannelError>()->code; });
        settle();
        QCOMPARE(code, QString("no_handler"));
        // Registered again for the tests that follow, which expect their calls in m_host.
        QCOMPARE(kelmoro_set_call_callback(onCall, &m_host), KELMORO_OK);
    }

    void pushesEvents()
    {
        QObject owner;
        QStringList heard;
        EventSubscription sub = EventChannel("capi_ev").listen(
            &owner, [&](const Value& v) { heard << "event " + toQString(v.dump()); },
            [&](const Error& e) { heard << "error " + e.as<ChannelError>()->code; },
            [&] { heard << "end"; });
        // Subscribing reaches the host as an ordinary call named "listen" on the same channel,
        // with null arguments. The host accepts it with a success reply.
        QCOMPARE(m_host.calls.size(), std::size_t(1));
        QCOMPARE(m_host.calls[0].method, std::string("listen"));
        QCOMPARE(m_host.calls[0].arguments, std::string("null"));
        QCOMPARE(kelmoro_reply_success(m_host.calls[0].reply, nullptr, 0), KELMORO_OK);

        const auto event = cbor(R"({"A": [null, {"path": "/t.jpg"}]})");
        // Opens an array of open length and never ends it, so the item is incomplete.
        const std::vector<uint8_t> bad{0x9F};
        QCOMPARE(kelmoro_push_event("capi_ev", event.data(), event.size()), KELMORO_OK);
        // A bad event is reported on both sides: the host gets the status and the listener hears
        // bad_message. Neither this nor the pushed error ends the stream, as the pushes after them
        // are still accepted.
        QCOMPARE(kelmoro_push_event("capi_ev", bad.data(), bad.size()), KELMORO_MALFORMED);
        QCOMPARE(kelmoro_push_error("capi_ev", "io", nullptr, nullptr, 0), KELMORO_OK);
        QCOMPARE(kelmoro_push_end("capi_ev"), KELMORO_OK);
        // After the end nobody listens, so even a well-formed event is refused, and it must not
        // show up in the list below.
        QCOMPARE(kelmoro_push_event("capi_ev", event.data(), event.size()), KELMORO_NOT_LISTENING);
        QCOMPARE(kelmoro_push_end(nullptr), KELMORO_INVALID_ARGUMENT);
        settle();
        // Compares the whole list, so the order of delivery and the absence of anything after
        // "end" are checked together.
        QCOMPARE(heard, (QStringList{R"(event {"A":[null,{"path":"/t.jpg"}]})", "error bad_message",
                                     "error io", "end"}));
    }

    void refusesOtherThreads()
    {
        kelmoro_status fromWorker = KELMORO_OK;
        // Starts as a pointer that is not null, so the null found afterwards must have come from
        // the refused call.
        void* widget = reinterpret_cast<void*>(1);
        std::thread worker([&] {
            fromWorker = kelmoro_set_android(0);
            widget = kelmoro_page_widget("capi_page_1");
        });
        // The join comes before the results are read; without it the two threads would race on
        // these variables.
        worker.join();
        QCOMPARE(fromWorker, KELMORO_WRONG_THREAD);
        QVERIFY(!widget);
        // The worker asked for 0 and initTestCase() had set 1, so the value shows that the refused
        // call changed nothing.
        QVERIFY(HostDisplay::isAndroid());
    }

    void statusTexts()
    {
        // Pins the wording itself, so changing one of these texts in the module means changing it
        // here as well.
        QCOMPARE(kelmoro_status_text(KELMORO_OK), "ok");
        QCOMPARE(kelmoro_status_text(KELMORO_WRONG_THREAD), "not on the UI thread");
        QCOMPARE(kelmoro_status_text(KELMORO_IN_CALLBACK), "not allowed inside a module callback");
        QCOMPARE(kelmoro_status_text(KELMORO_SHUT_DOWN), "module shut down");
    }

    // Window facts no screen has are refused and change nothing.
    void setWindowRefusesWhatNoScreenIs_data()
    {
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("status");
        QTest::newRow("a phone") << 414.0 << 896.0 << 3.0 << int(KELMORO_OK);
        // Both bounds are inclusive: the largest side and ratio are accepted, while one more on
        // the side or half more on the ratio is refused in the rows below.
        QTest::newRow("the largest") << KELMORO_MAX_WINDOW_SIDE << KELMORO_MAX_WINDOW_SIDE
                                     << KELMORO_MAX_PIXEL_RATIO << int(KELMORO_OK);
        QTest::newRow("infinite width") << inf << 667.0 << 2.0 << int(KELMORO_INVALID_ARGUMENT);
        QTest::newRow("NaN height") << 375.0 << nan << 2.0 << int(KELMORO_INVALID_ARGUMENT);
        QTest::newRow("NaN ratio") << 375.0 << 667.0 << nan << int(KELMORO_INVALID_ARGUMENT);
        QTest::newRow("infinite ratio") << 375.0 << 667.0 << inf << int(KELMORO_INVALID_ARGUMENT);
        QTest::newRow("negative height") << 375.0 << -667.0 << 2.0 << int(KELMORO_INVALID_ARGUMENT);
        QTest::newRow("zero ratio") << 375.0 << 667.0 << 0.0 << int(KELMORO_INVALID_ARGUMENT);
        QTest::newRow("a billion wide") << 1e9 << 667.0 << 2.0 << int(KELMORO_INVALID_ARGUMENT);
        QTest::newRow("just past the side")
            << KELMORO_MAX_WINDOW_SIDE + 1 << 667.0 << 2.0 << int(KELMORO_INVALID_ARGUMENT);
        QTest::newRow("ratio past the bound")
            << 375.0 << 667.0 << KELMORO_MAX_PIXEL_RATIO + 0.5 << int(KELMORO_INVALID_ARGUMENT);
    }
    void setWindowRefusesWhatNoScreenIs()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(double, ratio);
        QFETCH(int, status);
        // A known starting point, so the refused rows can show that the old size and ratio are
        // still in force.
        QCOMPARE(kelmoro_set_window(375, 667, 3), KELMORO_OK);
        QCOMPARE(int(kelmoro_set_window(width, height, ratio)), status);
        if (status == KELMORO_OK) {
            QCOMPARE(HostDisplay::windowSize(), QSizeF(width, height));
            QCOMPARE(HostDisplay::devicePixelRatio(), ratio);
        } else {
            QCOMPARE(HostDisplay::windowSize(), QSizeF(375, 667));
            QCOMPARE(HostDisplay::devicePixelRatio(), 3.0);
        }
        // The accepted rows change the window for the whole module, so it is put back for the
        // tests that follow.
        QCOMPARE(kelmoro_set_window(375, 667, 3), KELMORO_OK);
    }

    // The facts struct grows by appending: its size field says which fields
    // the host knows. Below the first version, or past any sane size, it is
    // refused; a newer host's larger struct is read for the fields known here.
    void windowFactsBySize_data()
    {
        QTest::addColumn<qint64>("structSize");
        QTest::addColumn<int>("status");
        const qint64 v1 = qint64(KELMORO_WINDOW_FACTS_SIZE_V1);
        QTest::newRow("this version") << qint64(sizeof(kelmoro_window_facts)) << int(KELMORO_OK);
        // This row expects the same values as the full struct, so all the fields filled in below,
        // text scale included, belong to the first version.
        QTest::newRow("the first version") << v1 << int(KELMORO_OK);
        QTest::newRow("a newer, larger struct") << v1 + 16 << int(KELMORO_OK);
        QTest::newRow("the largest accepted")
            << qint64(KELMORO_WINDOW_FACTS_MAX_SIZE) << int(KELMORO_OK);
        // Just below the smallest accepted size, as the last row is one byte above the largest;
        // together they fix both ends of the range.
        QTest::newRow("one field short")
            << v1 - qint64(sizeof(double)) << int(KELMORO_INVALID_ARGUMENT);
        QTest::newRow("zero") << qint64(0) << int(KELMORO_INVALID_ARGUMENT);
        QTest::newRow("absurd") << qint64(1) << int(KELMORO_INVALID_ARGUMENT);
        QTest::newRow("past the largest")
            << qint64(KELMORO_WINDOW_FACTS_MAX_SIZE) + 1 << int(KELMORO_INVALID_ARGUMENT);
    }
    void windowFactsBySize()
    {
        QFETCH(qint64, structSize);
        QFETCH(int, status);
        // Room for what a newer host would send after the known fields.
        std::vector<unsigned char> bytes(KELMORO_WINDOW_FACTS_MAX_SIZE + 8, 0xFF);
        // Zeroed first, so the side insets that are not set below are 0, as the margins checked
        // later expect.
        kelmoro_window_facts f{};
        f.width = 390;
        f.height = 844;
        f.device_pixel_ratio = 3;
        f.inset_top = 47;
        f.inset_bottom = 34;
        f.keyboard_height = 291;
        f.text_scale = 1.25;
        f.struct_size = size_t(structSize);
        // The struct goes at the start of the larger buffer and the bytes after it stay 0xFF. A
        // size larger than the struct then still describes memory that exists, filled with
        // something other than zeros.
        std::memcpy(bytes.data(), &f, sizeof f);
        // Differs from the facts in size and ratio, so the checks below can tell an applied update
        // from a refused one.
        QCOMPARE(kelmoro_set_window(375, 667, 2), KELMORO_OK);
        QCOMPARE(int(kelmoro_set_window_facts(
                     reinterpret_cast<const kelmoro_window_facts*>(bytes.data()))),
                 status);
        const WindowFacts now = HostDisplay::facts();
        if (status == KELMORO_OK) {
            QCOMPARE(now.size, QSizeF(390, 844));
            QCOMPARE(now.devicePixelRatio, 3.0);
            // The margins are in the order left, top, right, bottom: 47 is the top inset and 34
            // the bottom one.
            QCOMPARE(now.safeArea, QMarginsF(0, 47, 0, 34));
            QCOMPARE(now.keyboardHeight, 291.0);
            QCOMPARE(now.textScale, 1.25);
        } else {
            QCOMPARE(now.size, QSizeF(375, 667));
            QCOMPARE(now.devicePixelRatio, 2.0);
        }
        // Null is refused before any size field could be read from it.
        QCOMPARE(kelmoro_set_window_facts(nullptr), KELMORO_INVALID_ARGUMENT);
        // The plain call keeps the insets, keyboard and text scale.
        QCOMPARE(kelmoro_set_window(375, 667, 2), KELMORO_OK);
        // Compared with the facts read above and not with fixed numbers, so it holds for accepted
        // and refused rows alike.
        QCOMPARE(HostDisplay::facts().safeArea, now.safeArea);
        QCOMPARE(HostDisplay::facts().textScale, now.textScale);
    }

    // Values are checked as the C++ interface checks them: one bad value
    // refuses the whole update.
    void windowFactsRefuseBadValues()
    {
        kelmoro_window_facts f{};
        f.struct_size = sizeof f;
        f.width = 375;
        f.height = 667;
        f.device_pixel_ratio = 2;
        f.inset_top = 20;
        f.text_scale = 1;
        QCOMPARE(kelmoro_set_window_facts(&f), KELMORO_OK);
        // Each bad set is a fresh copy of the good one with a single field changed, so that field
        // alone can be the reason for the refusal.
        kelmoro_window_facts bad = f;
        // Finite and positive, but taller than the window's 667, so it is refused for not fitting.
        bad.keyboard_height = 700;
        QCOMPARE(kelmoro_set_window_facts(&bad), KELMORO_INVALID_ARGUMENT);
        bad = f;
        bad.inset_left = std::nan("");
        QCOMPARE(kelmoro_set_window_facts(&bad), KELMORO_INVALID_ARGUMENT);
        bad = f;
        bad.text_scale = 0;
        QCOMPARE(kelmoro_set_window_facts(&bad), KELMORO_INVALID_ARGUMENT);
        // After three refusals the facts of the last good call stand. The keyboard is still 0, so
        // nothing of the first bad set was applied either.
        QCOMPARE(HostDisplay::facts().safeArea, QMarginsF(0, 20, 0, 0));
        QCOMPARE(HostDisplay::facts().keyboardHeight, 0.0);
    }

    void systemBackAnswersWhetherTaken()
    {
        // Starts at a value the call does not report in this test, so the 0 below is known to have
        // been written.
        int taken = -1;
        QCOMPARE(kelmoro_system_back(nullptr), KELMORO_INVALID_ARGUMENT);
        // Only "/": the host leaves.
        QCOMPARE(kelmoro_system_back(&taken), KELMORO_OK);
        QCOMPARE(taken, 0);
        // The page is opened but not shown, and its handler is asked all the same.
        QCOMPARE(kelmoro_open_page("capi_back", nullptr, 0, m_id, sizeof m_id), KELMORO_OK);
        QCOMPARE(kelmoro_system_back(&taken), KELMORO_OK);
        QCOMPARE(taken, 1);
        QCOMPARE(kelmoro_close_page(m_id), KELMORO_OK);
        // Asked before the loop has run: the closed page must no longer take the back, even if its
        // widget is still waiting to be destroyed.
        QCOMPARE(kelmoro_system_back(&taken), KELMORO_OK);
        QCOMPARE(taken, 0);
        settle();
    }

    void appActiveHoldsTheClock()
    {
        QCOMPARE(kelmoro_set_app_active(0), KELMORO_OK);
        QVERIFY(FrameClock::instance().isPaused());
        QVERIFY(!HostBridge::instance().isAppActive());
        // The clock is one instance for the whole process, so it has to run again before the next
        // test.
        QCOMPARE(kelmoro_set_app_active(1), KELMORO_OK);
        QVERIFY(!FrameClock::instance().isPaused());
    }

    // A host that draws the page itself types into the input a tap focused:
    // text being composed shows, and the commit replaces it.
    void textReachesTheFocusedInput()
    {
        QCOMPARE(kelmoro_open_page("capi_input", nullptr, 0, m_id, sizeof m_id), KELMORO_OK);
        auto* page = static_cast<QWidget*>(kelmoro_page_widget(m_id));
        auto* input = page->findChild<QLineEdit*>("input");
        QCOMPARE(kelmoro_page_text(m_id, "nothing", nullptr),
                 KELMORO_INVALID_ARGUMENT); // nothing has the focus
        // Shown at a real size first, because a touch on a page not yet shown is refused and the
        // input gets its focus from the tap.
        QCOMPARE(kelmoro_show_page(m_id, 375, 667), KELMORO_OK);
        QVERIFY(QTest::qWaitForWindowExposed(page));
        QCOMPARE(kelmoro_page_touch(m_id, KELMORO_TOUCH_DOWN, 100, 120), KELMORO_OK);
        QCOMPARE(kelmoro_page_touch(m_id, KELMORO_TOUCH_UP, 100, 120), KELMORO_OK);
        // The second argument is text to commit and the third is text still being composed. Null
        // commits nothing here.
        QCOMPARE(kelmoro_page_text(m_id, nullptr, "ni"), KELMORO_OK);
        QCOMPARE(input->text(), QString()); // composing, not yet typed
        QCOMPARE(kelmoro_page_text(m_id, "你", "h"), KELMORO_OK);
        QCOMPARE(kelmoro_page_text(m_id, "好", ""), KELMORO_OK);
        QCOMPARE(kelmoro_page_text(m_id, "！ ok", nullptr), KELMORO_OK);
        // The committed parts alone are joined: 你, 好 and the last text. The composed "ni" and "h"
        // leave no trace.
        QCOMPARE(input->text(), QString("你好！ ok"));
        QCOMPARE(kelmoro_page_text("no_such_id", "x", nullptr), KELMORO_UNKNOWN_PAGE);
        QCOMPARE(kelmoro_page_text(nullptr, "x", nullptr), KELMORO_INVALID_ARGUMENT);
        QCOMPARE(kelmoro_close_page(m_id), KELMORO_OK);
        settle();
    }

    // Inside a callback the module is in the middle of its own work: running
    // the loop or shutting down there is refused, and the module goes on.
    void callbacksCannotRunTheLoopOrShutDown()
    {
        QCOMPARE(kelmoro_open_page("capi_page", nullptr, 0, m_id, sizeof m_id), KELMORO_OK);
        auto* widget = static_cast<QWidget*>(kelmoro_page_widget(m_id));
        QVERIFY(widget);
        // Switched on just for the one call and the one close made below, so later callbacks in
        // this test do not add to the list.
        m_host.probe = true;
        QObject owner;
        QString got;
        MethodChannel("capi").invokeMethod("ping").listen(
            &owner, [&](Value v) { got = toQString(v.dump()); });
        QVERIFY(Navigator::closePageHolding(widget->findChild<QWidget*>("inner")));
        m_host.probe = false;
        // Four refusals: loop and shutdown from inside the call callback, then the same two from
        // inside the close callback.
        QCOMPARE(m_host.inside,
                 (std::vector<kelmoro_status>{KELMORO_IN_CALLBACK, KELMORO_IN_CALLBACK,
                                              KELMORO_IN_CALLBACK, KELMORO_IN_CALLBACK}));
        QCOMPARE(m_host.calls.size(), std::size_t(1));
        QCOMPARE(m_host.closes.size(), std::size_t(1));
        // Nothing was shut down: the call is answered and the page closes.
        QVERIFY(kelmoro_page_widget(m_id));
        const auto v = cbor("true");
        // The call recorded during the probing can still be answered, so the refused shutdown did
        // not end its reply id.
        QCOMPARE(kelmoro_reply_success(m_host.calls[0].reply, v.data(), v.size()), KELMORO_OK);
        QPointer<QWidget> guard(widget);
        QCOMPARE(kelmoro_close_page(m_id), KELMORO_OK);
        settle();
        QCOMPARE(got, QString("true"));
        QVERIFY(!guard);
    }

    // A host that draws pages itself forwards a finger: a tap reaches the
    // element under it through the page's window.
    void touchesReachThePage()
    {
        QCOMPARE(kelmoro_open_page("capi_buttons", nullptr, 0, m_id, sizeof m_id), KELMORO_OK);
        QCOMPARE(kelmoro_page_touch(m_id, KELMORO_TOUCH_DOWN, 120, 220),
                 KELMORO_INVALID_ARGUMENT); // not shown yet
        QCOMPARE(kelmoro_show_page(m_id, 375, 667), KELMORO_OK);
        QVERIFY(QTest::qWaitForWindowExposed(static_cast<QWidget*>(kelmoro_page_widget(m_id))));
        // Presses are counted from here, and the count is read without running the loop, so a tap
        // has taken effect when the touch call returns.
        g_presses = 0;
        QCOMPARE(kelmoro_page_touch(m_id, KELMORO_TOUCH_DOWN, 120, 220), KELMORO_OK);
        QCOMPARE(kelmoro_page_touch(m_id, KELMORO_TOUCH_UP, 120, 220), KELMORO_OK);
        QCOMPARE(g_presses, 1);
        // Beside the button nothing is pressed; a drag off it before the release is no press
        // either.
        QCOMPARE(kelmoro_page_touch(m_id, KELMORO_TOUCH_DOWN, 20, 20), KELMORO_OK);
        QCOMPARE(kelmoro_page_touch(m_id, KELMORO_TOUCH_UP, 20, 20), KELMORO_OK);
        QCOMPARE(kelmoro_page_touch(m_id, KELMORO_TOUCH_DOWN, 120, 220), KELMORO_OK);
        // The press began on the button, but the finger leaves it before the release, so the count
        // stays at 1.
        QCOMPARE(kelmoro_page_touch(m_id, KELMORO_TOUCH_MOVE, 300, 500), KELMORO_OK);
        QCOMPARE(kelmoro_page_touch(m_id, KELMORO_TOUCH_UP, 300, 500), KELMORO_OK);
        QCOMPARE(g_presses, 1);
        // Outside the page, which is 375 wide. Such a point is refused, not moved to the nearest
        // edge, and so are NaN and a phase outside the known values.
        QCOMPARE(kelmoro_page_touch(m_id, KELMORO_TOUCH_DOWN, 400, 10), KELMORO_INVALID_ARGUMENT);
        QCOMPARE(kelmoro_page_touch(m_id, KELMORO_TOUCH_DOWN, std::nan(""), 10),
                 KELMORO_INVALID_ARGUMENT);
        QCOMPARE(kelmoro_page_touch(m_id, kelmoro_touch_phase(7), 10, 10),
                 KELMORO_INVALID_ARGUMENT);
        QCOMPARE(kelmoro_page_touch("no_such_id", KELMORO_TOUCH_DOWN, 10, 10),
                 KELMORO_UNKNOWN_PAGE);
        // 1 << 20 is a width of 1048576, refused although the page is already open and shown.
        QCOMPARE(kelmoro_show_page(m_id, 1 << 20, 667), KELMORO_INVALID_ARGUMENT);
        QCOMPARE(kelmoro_close_page(m_id), KELMORO_OK);
        settle();
    }

    // Shutting down ends everything the module had, "/" included, fails the
    // calls still waiting, and every later call says so instead of acting.
    // (Runs last: the module stays shut down in this process.)
    void zzShutdownEndsTheModule()
    {
        // Sets up one of each thing a shutdown has to end: an open page, the root container, a
        // waiting call, a picture transfer and an API request.
        QCOMPARE(kelmoro_open_page("capi_page", nullptr, 0, m_id, sizeof m_id), KELMORO_OK);
        QPointer<QWidget> page(static_cast<QWidget*>(kelmoro_page_widget(m_id)));
        QPointer<QWidget> root(app::MyApp::rootContainer());
        QVERIFY(page && root);
        QObject owner;
        QString code;
        MethodChannel("capi").invokeMethod("ping").listen(
            &owner, [](Value) {}, [&](const Error& e) { code = e.as<ChannelError>()->code; });
        // Left unanswered on purpose; the shutdown has to fail it with no_reply.
        QCOMPARE(m_host.calls.size(), std::size_t(1));
        // Picture transfers still under way end with the module, while the
        // application is there to wind them down.
        QPointer<QNetworkAccessManager> pictures(NetworkImage::networkAccessManager());
        QNetworkReply* inFlight =
            pictures->get(QNetworkRequest(QUrl("http://127.0.0.1:9/never.png")));
        QVERIFY(inFlight->isRunning());
        // So do API requests: one to a server that takes it and never answers.
        QTcpServer silent;
        // Nothing takes the connection up or writes to it, so the request below stays open for as
        // long as the test needs.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QPointer<net::HttpClient> api(&net::DioUtil::instance().client());
        // Set by success and failure alike, so the check below means that the request is still
        // under way, whatever its end would be.
        bool apiSettled = false;
        api->get(QStringLiteral("http://127.0.0.1:%1/slow").arg(silent.serverPort()))
            .listen(
                &owner, [&](net::Response) { apiSettled = true; },
                [&](const Error&) { apiSettled = true; });
        // Waits until both managers have a thread. Without this the later count of zero would
        // prove nothing.
        QTRY_COMPARE(networkThreads(), 2); // one thread for each manager
        QVERIFY(!apiSettled);

        QCOMPARE(kelmoro_shutdown(), KELMORO_OK);
        // Checked with no pass of the loop in between: a shutdown destroys the pages and managers
        // before it returns, unlike a close, after which the tests let the loop run first.
        QVERIFY(!page);
        QVERIFY(!root);
        QVERIFY(!pictures);
        QVERIFY(!api);
        // No thread that runs an event loop of the module is left for the
        // application's destruction to race with.
        QCOMPARE(networkThreadsAfterShutdown(), 0);
        // Qt's own call is used because settle() goes through kelmoro_process_events, which is
        // refused from now on. The failed call's listener hears of it in this pass.
        QCoreApplication::processEvents();
        QCOMPARE(code, QString("no_reply"));

        const auto v = cbor("1");
        // A buffer of its own, so m_id still names the page that was open at shutdown when it is
        // passed to the calls below.
        char id[128];
        QCOMPARE(kelmoro_shutdown(), KELMORO_SHUT_DOWN);
        QCOMPARE(kelmoro_process_events(), KELMORO_SHUT_DOWN);
        QCOMPARE(kelmoro_init(nullptr, nullptr), KELMORO_SHUT_DOWN);
        QCOMPARE(kelmoro_set_android(0), KELMORO_SHUT_DOWN);
        QCOMPARE(kelmoro_set_window(375, 667, 2), KELMORO_SHUT_DOWN);
        QCOMPARE(kelmoro_set_call_callback(onCall, &m_host), KELMORO_SHUT_DOWN);
        QCOMPARE(kelmoro_start(nullptr, nullptr, 0), KELMORO_SHUT_DOWN);
        QCOMPARE(kelmoro_open_page("capi_page", nullptr, 0, id, sizeof id), KELMORO_SHUT_DOWN);
        QCOMPARE(kelmoro_start_page_id(id, sizeof id), KELMORO_SHUT_DOWN);
        QCOMPARE(kelmoro_close_page(m_id), KELMORO_SHUT_DOWN);
        // The waiting call's id was still open when the module ended, so this is refused because
        // of the shutdown and not because the id was spent.
        QCOMPARE(kelmoro_reply_success(m_host.calls[0].reply, v.data(), v.size()),
                 KELMORO_SHUT_DOWN);
        QCOMPARE(kelmoro_push_event("capi_ev", v.data(), v.size()), KELMORO_SHUT_DOWN);
        QCOMPARE(kelmoro_page_touch(m_id, KELMORO_TOUCH_DOWN, 1, 1), KELMORO_SHUT_DOWN);
        QCOMPARE(kelmoro_page_text(m_id, "x", nullptr), KELMORO_SHUT_DOWN);
        int taken = 0;
        QCOMPARE(kelmoro_system_back(&taken), KELMORO_SHUT_DOWN);
        QCOMPARE(kelmoro_set_app_active(0), KELMORO_SHUT_DOWN);
        kelmoro_window_facts facts{};
        // Given a valid size, so that the size check cannot be the reason for the refusal.
        facts.struct_size = sizeof facts;
        QCOMPARE(kelmoro_set_window_facts(&facts), KELMORO_SHUT_DOWN);
        QVERIFY(!kelmoro_page_widget(m_id));
        // Returns a plain exit code and not a status, so the refusal shows as -1.
        QCOMPARE(kelmoro_exec(), -1);
        QVERIFY(HostDisplay::isAndroid()); // the refused call changed nothing
        // Nothing of the module answers to the host any more.
        QVERIFY(!HostBridge::instance().isStarted());
        // The C++ side refuses as well, although the page's builder was registered in this
        // process.
        QVERIFY(!HostBridge::instance().openPage("capi_page", Value::object()));
    }
};

// Creates the application before the tests run, and kelmoro_init then uses that one. It outlives
// the module, which is shut down inside the tests.
QTEST_MAIN(CapiTest)
#include "test_capi.moc"
