// Method and event channels against the recording test host: envelopes,
// answers, failures, late and second answers, event streams and their end.
#include "runtime/channel/channel_error.h"
#include "runtime/channel/event_channel.h"
#include "runtime/channel/method_channel.h"
#include "runtime/channel/method_codec.h"
#include "support/test_host.h"

#include <QtTest>

using namespace kelmoro;
using kelmoro::test::TestHost;

// Exercises the envelope codec on its own, then method calls and event streams end to end against
// a TestHost in the same process. A test sets rules on the host, makes a call or listens, and
// inspects what the host recorded. Answers and events reach callbacks only from the event loop, so
// results are read after TestHost::settle(), while checks placed before it show what happens at
// once. Callbacks write into locals of the test by reference, so those locals must live until the
// queue has been worked off.
Q_DECLARE_METATYPE(kelmoro::Value)

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// What one listener of a one-shot stream heard.
struct Heard {
    // Optionals keep "nothing arrived" apart from "a null value arrived".
    std::optional<Value> value;
    std::optional<Error> error;
    // Counts values and errors together, so 1 means exactly one outcome was delivered, whichever
    // kind it was.
    int deliveries = 0;
};

// Records either outcome of s in heard. The callbacks keep a reference to heard, so it must
// outlive the delivery that settle() triggers; owner bounds how long the callbacks may run.
void listenTo(Single<Value> s, QObject* owner, Heard& heard)
{
    s.listen(
        owner,
        [&heard](Value v) {
        heard.value = std::move(v);
        ++heard.deliveries;
        },
        [&heard](const Error& e) {
        heard.error = e;
        ++heard.deliveries;
    });
}

// Gives null both when no error arrived and when the error is of another type, so checking the
// pointer covers both. It refers to the error held in h and must not be used after h is gone.
const ChannelError* channelError(const Heard& h)
{
    return h.error ? h.error->as<ChannelError>() : nullptr;
}

} // namespace

// As the slots run in one process and share HostBridge::instance(), tests that need a host build
// their own TestHost first and set its rules before calling.
class ChannelsTest : public QObject {
    Q_OBJECT
private slots:
    // ---- envelopes ----

    void callEnvelopeRoundTrips()
    {
        const Value args = Value::parse(R"({"page_name": "brand_report", "in": 42})");
        const QByteArray bytes = MethodCodec::encodeMethodCall("PAGE_START", args);
        // Comparing the dumped text also fixes the key order, with method ahead of arguments.
        QCOMPARE(
            CborCodec::decode(bytes).dump(),
            std::string(
                R"({"method":"PAGE_START","arguments":{"page_name":"brand_report","in":42}})"));
        const MethodCall call = MethodCodec::decodeMethodCall(bytes);
        QCOMPARE(call.method, QString("PAGE_START"));
        QCOMPARE(call.arguments.dump(), args.dump());
    }

    // The byte examples that host teams read in the bridge document.
    void documentedBytes()
    {
        // A2 opens a map of two entries, 66 and 69 are the heads of the 6-letter and 9-letter
        // keys, and 71 is 60 plus 11 hex for the 17 letters of the method name. A call without
        // arguments still carries the key, with null (F6) as its value.
        QCOMPARE(
            MethodCodec::encodeMethodCall("scan_image_picker", Value()).toHex(' '),
            hex("A2 66 6D6574686F64 71 7363616E5F696D6167655F7069636B6572 69 617267756D656E7473 F6")
                .toHex(' '));
        QCOMPARE(MethodCodec::encodeSuccess(Value(true)).toHex(' '),
                 hex("A1 66 726573756C74 F5").toHex(' '));
        // An absent message and null details are written out as F6, so the encoder's error
        // envelope has three entries here; the decoder also accepts shorter ones, as
        // decodesReplies() shows.
        QCOMPARE(MethodCodec::encodeError(ChannelError{"denied", std::nullopt, Value()}).toHex(' '),
                 hex("A3 65 6572726F72 66 64656E696564 67 6D657373616765 F6 67 64657461696C73 F6")
                     .toHex(' '));
        QCOMPARE(MethodCodec::encodeEnd().toHex(' '), hex("A1 63 656E64 F6").toHex(' '));
    }

    void decodesReplies_data()
    {
        QTest::addColumn<Value>("envelope");
        QTest::addColumn<bool>("isError");
        QTest::addColumn<QString>("text"); // result as JSON, or the error's text form
        QTest::newRow("result") << Value::parse(R"({"result": [1, "a"]})") << false << R"([1,"a"])";
        QTest::newRow("null result") << Value::parse(R"({"result": null})") << false << "null";
        QTest::newRow("full error")
            << Value::parse(R"({"error": "denied", "message": "没有权限", "details": {"k": 1}})")
            << true << R"(ChannelError(denied, 没有权限, {"k":1}))";
        // Keys that are left out read the same as keys set to null.
        QTest::newRow("error without message and details")
            << Value::parse(R"({"error": "x"})") << true << "ChannelError(x, null, null)";
        // Details that are a text appear bare in the error's text form, without JSON quotes, while
        // a map or list appears as JSON.
        QTest::newRow("error keys in another order")
            << Value::parse(R"({"details": "d", "error": "x", "message": null})") << true
            << "ChannelError(x, null, d)";
    }
    void decodesReplies()
    {
        QFETCH(Value, envelope);
        QFETCH(bool, isError);
        QFETCH(QString, text);
        const HostEnvelope e = MethodCodec::decodeReply(CborCodec::encode(envelope));
        QCOMPARE(e.kind == HostEnvelope::Kind::Error, isError);
        // One text column serves both kinds: for an error it holds the text form, otherwise the
        // dumped result.
        QCOMPARE(isError ? e.error.text() : toQString(e.value.dump()), text);
    }

    void refusesBadEnvelopes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Chooses the decoder: true for decodeEvent(), false for decodeReply().
        QTest::addColumn<bool>("asEvent");
        QTest::addColumn<QString>("reason");
        // Passing through the real encoder makes these rows valid CBOR, so a refusal can only come
        // from the envelope rules. The truncated row is written in hex because the encoder cannot
        // produce it.
        auto enc = [](const char* json) { return CborCodec::encode(Value::parse(json)); };
        QTest::newRow("reply not a map") << enc("[1]") << false << "not a map";
        QTest::newRow("reply with an unknown key")
            << enc(R"({"value": 1})") << false << "unknown key";
        // A result must stand alone; an extra entry is refused, not skipped.
        QTest::newRow("reply with two results")
            << enc(R"({"result": 1, "extra": 2})") << false << "exactly one entry";
        QTest::newRow("empty reply map") << enc("{}") << false << "exactly one entry";
        QTest::newRow("error code not a text") << enc(R"({"error": 5})") << false << "not a text";
        QTest::newRow("error message not a text")
            << enc(R"({"error": "x", "message": 5})") << false << "neither a text nor null";
        QTest::newRow("error with an unknown key")
            << enc(R"({"error": "x", "stack": ""})") << false << "unknown key";
        // Replies and events have separate key sets, so {"event": 1} is refused as a reply and
        // {"result": 1} as an event.
        QTest::newRow("event as a reply") << enc(R"({"event": 1})") << false << "unknown key";
        QTest::newRow("result as an event") << enc(R"({"result": 1})") << true << "unknown key";
        // The end envelope carries its key with null and nothing else, which is what encodeEnd()
        // writes.
        QTest::newRow("end with a value") << enc(R"({"end": true})") << true << "not null";
        // The map declares one entry and the bytes stop right after the key "result".
        QTest::newRow("truncated bytes") << hex("A1 66 726573756C74") << false << "truncated";
    }
    void refusesBadEnvelopes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, asEvent);
        QFETCH(QString, reason);
        try {
            // The decoded envelope is dropped; only the exception matters, and reaching the next
            // line means bad input was accepted.
            asEvent ? MethodCodec::decodeEvent(bytes) : MethodCodec::decodeReply(bytes);
            QFAIL("decoded");
        } catch (const CodecError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        }
    }

    void rawEnvelopesSpliceTheValue()
    {
        // The raw functions take a value that is already CBOR, here A1 61 61 81 01, and put it
        // inside the envelope. Reading it back as a map, not as a byte string, shows that it was
        // embedded as it is.
        const QByteArray value = CborCodec::encode(Value::parse(R"({"a": [1]})"));
        QCOMPARE(MethodCodec::decodeReply(MethodCodec::encodeSuccessRaw(value)).value.dump(),
                 std::string(R"({"a":[1]})"));
        // Empty bytes are no CBOR item, and splicing them in would leave the envelope without a
        // value, so they have to come out as null.
        QVERIFY(
            MethodCodec::decodeReply(MethodCodec::encodeSuccessRaw(QByteArray())).value.is_null());
        QCOMPARE(MethodCodec::decodeEvent(MethodCodec::encodeEventRaw(value)).value.dump(),
                 std::string(R"({"a":[1]})"));
        const HostEnvelope e =
            MethodCodec::decodeReply(MethodCodec::encodeErrorRaw("c", std::nullopt, value));
        QCOMPARE(e.error.text(), QString(R"(ChannelError(c, null, {"a":[1]}))"));
    }

    // ---- method channels ----

    void callGoesOutAtOnceAndAnswersLater()
    {
        TestHost host;
        host.answer("ch", "m", Value::parse(R"({"ok": true})"));
        QObject owner;
        Heard heard;
        // The MethodChannel is a temporary that is gone after this statement; the returned Single
        // has to work without it.
        Single<Value> s = MethodChannel("ch").invokeMethod("m", Value::parse(R"({"x": 1})"));
        QCOMPARE(host.count("ch", "m"), 1); // before anyone listens
        QCOMPARE(host.last().arguments.dump(), std::string(R"({"x":1})"));
        // Listening starts after the host was called, so the outcome must be kept for a listener
        // that comes later.
        listenTo(s, &owner, heard);
        QCOMPARE(heard.deliveries, 0); // never inside the call
        TestHost::settle();
        QCOMPARE(heard.deliveries, 1);
        QCOMPARE(heard.value->dump(), std::string(R"({"ok":true})"));
    }

    void failures_data()
    {
        // Names the host behaviour that failures() sets up. "none" matches none of its branches,
        // so no rule is set and the call meets a channel without a handler.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("error answer") << "fail"
                                      << "denied"
                                      << "ChannelError(denied, 没有权限, [1])";
        QTest::newRow("no handler")
            << "none"
            << "no_handler"
            << "ChannelError(no_handler, no handler for method m on channel ch, null)";
        // The answer is F6 F6: the null at byte 0 is a complete value, so the second byte is
        // reported as trailing at byte 1.
        QTest::newRow("unreadable answer")
            << "garbage"
            << "bad_message"
            << "ChannelError(bad_message, unreadable answer to m on channel ch: malformed message "
               "at byte 1: trailing bytes after the value, null)";
        // The bytes are valid CBOR, a bare true, so the codec accepts them and the envelope check
        // refuses them.
        QTest::newRow("answer not an envelope") << "bare"
                                                << "bad_message"
                                                << "ChannelError(bad_message, unreadable answer to "
                                                   "m on channel ch: an answer is not a map, null)";
        // A reply that nobody can give any more must still finish the call, or the caller would
        // wait for ever.
        QTest::newRow("dropped unanswered") << "drop"
                                            << "no_reply"
                                            << "ChannelError(no_reply, the host dropped method m "
                                               "on channel ch without answering, null)";
    }
    void failures()
    {
        QFETCH(QString, mode);
        QFETCH(QString, code);
        QFETCH(QString, text);
        TestHost host;
        if (mode == "fail")
            host.fail("ch", "m", "denied", QStringLiteral("没有权限"), Value::array({1}));
        else if (mode == "garbage")
            host.respond("ch", "m",
                         [](const auto&, HostReply& r) { QVERIFY(!r.sendEncoded(hex("F6 F6"))); });
        else if (mode == "bare")
            host.respond("ch", "m", [](const auto&, HostReply& r) {
                r.sendEncoded(CborCodec::encode(Value(true)));
            });
        else if (mode == "drop")
            host.respond("ch", "m", [](const auto&, HostReply&) {});
        QObject owner;
        Heard heard;
        Single<Value> s = MethodChannel("ch").invokeMethod("m");
        // The recorded call holds a copy of the reply handle as well. While that copy lives the
        // host could still answer, so the record is cleared to turn the silent handler into
        // no_reply.
        if (mode == "drop")
            host.clearCalls(); // the last handle goes
        listenTo(s, &owner, heard);
        TestHost::settle();
        QCOMPARE(heard.deliveries, 1);
        // A failed call must deliver the error alone, never a value beside it.
        QVERIFY(!heard.value);
        QVERIFY(channelError(heard));
        QCOMPARE(channelError(heard)->code, code);
        QCOMPARE(heard.error->text(), text);
    }

    void withoutAnyHostEveryCallFindsNoHandler()
    {
        // The bridge is one instance for the whole process, so handlers set elsewhere are removed
        // to make sure this call finds none. No TestHost is built here.
        HostBridge::instance().clearHandlers();
        QObject owner;
        Heard heard;
        listenTo(MethodChannel("lonely").invokeMethod("m"), &owner, heard);
        TestHost::settle();
        QVERIFY(channelError(heard));
        QCOMPARE(channelError(heard)->code, QString("no_handler"));
    }

    void secondAnswerIsIgnored()
    {
        TestHost host;
        // Holding leaves the call unanswered, so the test can answer by hand through the recorded
        // reply.
        host.hold("ch");
        QObject owner;
        Heard heard;
        listenTo(MethodChannel("ch").invokeMethod("m"), &owner, heard);
        HostReply reply = host.last().reply;
        QVERIFY(!reply.isAnswered());
        QVERIFY(reply.success(Value(1)));
        // The first answer settles the call, and every later attempt reports false, whether it is
        // a success, an error or notImplemented().
        QVERIFY(!reply.success(Value(2)));
        // This goes through the recorded handle instead of the local copy and is refused too, so
        // the copies share one answered state.
        QVERIFY(!host.last().reply.error("late", QStringLiteral("again")));
        QVERIFY(!reply.notImplemented());
        TestHost::settle();
        QCOMPARE(heard.deliveries, 1);
        QCOMPARE(heard.value->get<int>(), 1);
    }

    void lateAnswerAfterOwnerIsGoneDoesNothing()
    {
        TestHost host;
        host.hold("ch");
        int deliveries = 0;
        {
            // On the heap so that it can be deleted after the call goes out and before the host
            // answers.
            auto* owner = new QObject;
            MethodChannel channel("ch");
            channel.invokeMethod("m").listen(
                owner, [&](Value) { ++deliveries; }, [&](const Error&) { ++deliveries; });
            delete owner;
        } // the channel object is gone too
        // The answer is still accepted, being the first one for this call; it merely has no
        // listener left.
        QVERIFY(host.last().reply.success(Value("late")));
        TestHost::settle();
        QCOMPARE(deliveries, 0);
    }

    void unencodableArgumentsFailTheCall()
    {
        TestHost host;
        QObject owner;
        Heard heard;
        // A byte string cannot be encoded, so the call fails on the calling side. The host must
        // see no call at all, and the error still arrives through the normal callback.
        listenTo(MethodChannel("ch").invokeMethod("m", Value::binary({1})), &owner, heard);
        TestHost::settle();
        QCOMPARE(host.count("ch"), 0);
        QCOMPARE(channelError(heard)->code, QString("bad_argument"));
    }

    void unencodableHostResultFailsTheCall()
    {
        TestHost host;
        // FF is not valid UTF-8, so success() returns false. The caller must not be left waiting
        // and gets bad_reply instead.
        host.respond("ch", "m",
                     [](const auto&, HostReply& r) { QVERIFY(!r.success(Value("\xFF"))); });
        QObject owner;
        Heard heard;
        listenTo(MethodChannel("ch").invokeMethod("m"), &owner, heard);
        TestHost::settle();
        QCOMPARE(channelError(heard)->code, QString("bad_reply"));
    }

    void testHostRulesFallBackToTheChannelRule()
    {
        TestHost host;
        // A rule without a method name covers the whole channel; the rule for "special" is more
        // specific and wins for that method.
        host.answer("ch", QString(), Value("any"));
        host.fail("ch", "special", "no");
        QObject owner;
        Heard a, b, c;
        listenTo(MethodChannel("ch").invokeMethod("other"), &owner, a);
        listenTo(MethodChannel("ch").invokeMethod("special"), &owner, b);
        listenTo(MethodChannel("elsewhere").invokeMethod("other"), &owner, c);
        TestHost::settle();
        QCOMPARE(a.value->get<std::string>(), std::string("any"));
        QCOMPARE(channelError(b)->code, QString("no"));
        QCOMPARE(channelError(c)->code, QString("no_handler"));
        // The call to "elsewhere" met no handler but is recorded all the same, so there are three
        // calls in total and two on "ch". They are kept in the order they were made.
        QCOMPARE(host.calls().size(), std::size_t(3));
        QCOMPARE(host.calls()[1].method, QString("special"));
        QCOMPARE(host.callsTo("ch").size(), std::size_t(2));
    }

    // ---- event channels ----

    void eventStreamDeliversEventsErrorsAndEnd()
    {
        TestHost host;
        // A null answer to "listen" accepts the stream; an error answer would refuse it, as
        // refusedListenEndsTheStreamWithAnError() shows.
        host.answer("ev", "listen", Value());
        QObject owner;
        QStringList heard;
        EventSubscription sub = EventChannel("ev").listen(
            &owner, [&](const Value& v) { heard << "event " + toQString(v.dump()); },
            [&](const Error& e) { heard << "error " + e.text(); }, [&] { heard << "end"; });
        QCOMPARE(host.count("ev", "listen"), 1);
        QVERIFY(host.last().arguments.is_null());
        QVERIFY(sub.isActive());
        QCOMPARE(host.pushEvent("ev", Value::parse(R"({"A": [null, {"path": "/t.jpg"}]})")),
                 PushStatus::Delivered);
        QCOMPARE(host.pushError("ev", "io", QStringLiteral("读不到")), PushStatus::Delivered);
        // The map's only key, "event", has no value. Head, text head and five letters make seven
        // bytes, so the value is missing at byte 7, the offset in the message below.
        QCOMPARE(HostBridge::instance().pushEncoded("ev", hex("A1 65 6576656E74")),
                 PushStatus::Malformed);
        // Neither an error from the host nor a malformed event closes the stream, so this event
        // still gets through.
        QCOMPARE(host.pushEvent("ev", Value(2)), PushStatus::Delivered);
        QVERIFY(heard.isEmpty()); // delivery waits for the event loop
        QCOMPARE(host.pushEnd("ev"), PushStatus::Delivered);
        // The end takes effect for the host at once, although the queued callbacks have not run
        // yet. The next push is therefore turned away while the earlier ones still arrive.
        QVERIFY(!sub.isActive());
        QCOMPARE(host.pushEvent("ev", Value(3)), PushStatus::NotListening);
        TestHost::settle();
        // Delivery keeps the order of the pushes, with the malformed message in its own place as
        // bad_message and "end" last. The 3 pushed after the end is absent.
        QCOMPARE(heard, (QStringList{
                            R"(event {"A":[null,{"path":"/t.jpg"}]})",
                            "error ChannelError(io, 读不到, null)",
                            "error ChannelError(bad_message, unreadable event on channel ev: "
                            "malformed message at byte 7: truncated value, null)",
                            "event 2",
                            "end",
                        }));
        sub.cancel(); // after the end: nothing goes to the host
        QCOMPARE(host.count("ev", "cancel"), 0);
    }

    void cancelTellsTheHostAndDropsQueuedEvents()
    {
        TestHost host;
        // The channel-wide rule answers both "listen" and the "cancel" that follows.
        host.answer("ev", QString(), Value());
        QObject owner;
        int events = 0;
        EventSubscription sub = EventChannel("ev").listen(&owner, [&](const Value&) { ++events; });
        // Queued but not delivered, since the event loop does not run before cancel(). The count
        // of 0 at the end shows that cancelling also discards what was already waiting.
        host.pushEvent("ev", Value(1));
        sub.cancel();
        QVERIFY(!sub.isActive());
        QCOMPARE(host.calls().back().method, QString("cancel"));
        QVERIFY(host.calls().back().arguments.is_null());
        QCOMPARE(host.pushEvent("ev", Value(2)), PushStatus::NotListening);
        TestHost::settle();
        QCOMPARE(events, 0);
    }

    void refusedListenEndsTheStreamWithAnError_data()
    {
        QTest::addColumn<bool>("noHandler");
        QTest::newRow("host error") << false;
        QTest::newRow("no handler") << true;
    }
    void refusedListenEndsTheStreamWithAnError()
    {
        // Both rows must end alike: one error, no "end" after it, and an inactive subscription.
        // They differ only in the code, "busy" from the host or "no_handler" when no rule was set.
        QFETCH(bool, noHandler);
        TestHost host;
        if (!noHandler)
            host.fail("ev", "listen", "busy");
        QObject owner;
        QStringList heard;
        EventSubscription sub = EventChannel("ev").listen(
            &owner, [&](const Value&) { heard << "event"; },
            [&](const Error& e) { heard << e.as<ChannelError>()->code; }, [&] { heard << "end"; });
        TestHost::settle();
        QCOMPARE(heard, QStringList{noHandler ? "no_handler" : "busy"});
        QVERIFY(!sub.isActive());
        QCOMPARE(host.pushEvent("ev", Value(1)), PushStatus::NotListening);
        // The host never opened this stream, so cancelling must send it nothing.
        sub.cancel();
        QCOMPARE(host.count("ev", "cancel"), 0);
    }

    void ownerGoneCancels()
    {
        TestHost host;
        host.answer("ev", QString(), Value());
        auto* owner = new QObject;
        int events = 0;
        EventSubscription sub = EventChannel("ev").listen(owner, [&](const Value&) { ++events; });
        host.pushEvent("ev", Value(1));
        delete owner;
        // Checked before settle(): the host hears "cancel" while the owner is being deleted, not
        // on a later turn of the event loop. The event queued before the deletion is dropped with
        // it.
        QCOMPARE(host.count("ev", "cancel"), 1);
        QVERIFY(!sub.isActive());
        TestHost::settle();
        QCOMPARE(events, 0);
    }

    void droppingTheSubscriptionCancels()
    {
        TestHost host;
        host.answer("ev", QString(), Value());
        QObject owner;
        {
            // The subscription object holds the stream open, so a caller that wants events has to
            // keep it. Leaving this scope cancels, even though the owner is still alive.
            EventSubscription sub = EventChannel("ev").listen(&owner, [](const Value&) {});
        }
        QCOMPARE(host.count("ev", "cancel"), 1);
        QCOMPARE(host.pushEvent("ev", Value(1)), PushStatus::NotListening);
    }

    void newListenReplacesTheOldOne()
    {
        TestHost host;
        host.answer("ev", QString(), Value());
        QObject owner;
        QStringList heard;
        EventSubscription first = EventChannel("ev").listen(
            &owner, [&](const Value& v) { heard << "first " + toQString(v.dump()); });
        // A channel name has one listener at a time, even across separate EventChannel objects.
        // The second listen() ends the first subscription.
        EventSubscription second = EventChannel("ev").listen(
            &owner, [&](const Value& v) { heard << "second " + toQString(v.dump()); });
        QStringList methods;
        for (const auto& c : host.calls())
            methods << c.method;
        // The old stream is cancelled before the new one is opened; in the reverse order the host
        // could take the cancel for the new stream.
        QCOMPARE(methods, (QStringList{"listen", "cancel", "listen"}));
        QVERIFY(!first.isActive());
        QVERIFY(second.isActive());
        host.pushEvent("ev", Value(7));
        TestHost::settle();
        // Only the second callback hears the 7; the replaced one stays silent.
        QCOMPARE(heard, QStringList{"second 7"});
    }
};

// Queued deliveries need an application object, which this macro creates before it runs the slots.
QTEST_MAIN(ChannelsTest)
#include "test_channels.moc"
