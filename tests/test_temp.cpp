// The tracking and jump channel: exact calls, answers, and a host that has no handler.
#include "common/base/temp.h"
#include "runtime/channel/channel_error.h"
#include "runtime/local_time.h"
#include "support/test_host.h"

#include <QtTest>

using namespace kelmoro;
using kelmoro::test::TestHost;

namespace {
const QString kChannel = QString::fromLatin1(Temp::channelName);

// Runs one of the six operations and reports its outcome as text.
using Operation = std::function<void(QObject* owner, QString* outcome)>;

// Turns either outcome into text, so one string comparison covers answers and errors: a bool
// becomes "true" or "false", another type its JSON, a failure "error " plus its code. The outcome
// is written through a plain pointer when the answer arrives, so the string must still be alive
// then.
template<class T>
void record(Single<T> s, QObject* owner, QString* outcome)
{
    s.listen(
        owner,
        [outcome](T v) {
        // Chosen at compile time, because a bool has no dump() and the other branch would not
        // compile for it.
        if constexpr (std::is_same_v<T, bool>)
            *outcome = v ? "true" : "false";
        else
            *outcome = toQString(v.dump());
        },
        [outcome](const Error& e) { *outcome = "error " + e.as<ChannelError>()->code; });
}

// Maps a row's name to a call that starts only when the returned function is run, so a test can
// set up its host first. The last return takes whatever name is left, so a new operation needs its
// own branch above it.
Operation operation(const QString& name)
{
    if (name == "pageStart")
        return [](QObject* o, QString* out) {
            // These arguments reappear as JSON in sendsExactCalls_data, 42 as "in":42; change both
            // together.
            record(Temp::pageStart("brand_report", "home", 42), o, out);
        };
    if (name == "pageEnd")
        return [](QObject* o, QString* out) {
            // The empty referrer must reach the host as "", neither left out nor turned into null.
            record(Temp::pageEnd("my_expert_reputation", "", 7), o, out);
        };
    if (name == "click")
        return [](QObject* o, QString* out) {
            record(Temp::click("brand_report", "recommand_2"), o, out);
        };
    if (name == "jumpToSearch")
        return [](QObject* o, QString* out) { record(Temp::jumpToSearch(), o, out); };
    if (name == "jumpToPictorial")
        return [](QObject* o, QString* out) {
            // The query characters ? and & must arrive unescaped in the url argument.
            record(Temp::jumpToPictorial("https://x.test/a?b=1&survey_record_id=279"), o, out);
        };
    return [](QObject* o, QString* out) { record(Temp::jumpToH5(), o, out); };
}
} // namespace

// Each test sets up a TestHost, starts calls on the channel and lets the host settle before
// reading an outcome. What was sent can be read from the host straight away; what came back
// cannot.
class TempTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this after each test function and data row, also after a failed check has
    // returned early, so a fixed clock can't leak into the next test.
    void cleanup() { LocalTime::clearOverrideForTest(); }

    void sendsExactCalls_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("arguments"); // as JSON, key order included
        QTest::newRow("pageStart") << "pageStart"
                                   << "PAGE_START"
                                   << R"({"page_name":"brand_report","referrer":"home","in":42})";
        QTest::newRow("pageEnd") << "pageEnd"
                                 << "PAGE_END"
                                 << R"({"page_name":"my_expert_reputation","referrer":"","out":7})";
        QTest::newRow("click") << "click"
                               << "CLICK_EVENT"
                               << R"({"page_name":"brand_report","button_name":"recommand_2"})";
        // A call without arguments is sent with a null value, which dumps as null, not as an empty
        // object.
        QTest::newRow("jumpToSearch") << "jumpToSearch"
                                      << "FLUTTER_TO_SEARCH"
                                      << "null";
        QTest::newRow("jumpToPictorial")
            << "jumpToPictorial"
            << "FLUTTER_TO_PICTORIAL"
            << R"({"url":"https://x.test/a?b=1&survey_record_id=279"})";
        QTest::newRow("jumpToH5") << "jumpToH5"
                                  << "FLUTTER_TO_H5"
                                  << "null";
    }
    void sendsExactCalls()
    {
        QFETCH(QString, op);
        QFETCH(QString, method);
        QFETCH(QString, arguments);
        TestHost host;
        // One answer serves whichever method the row's operation calls.
        host.answer(kChannel, QString(), Value(true));
        QObject owner;
        QString outcome;
        operation(op)(&owner, &outcome);
        // Read before settle(): the call must have reached the host by the time the operation
        // returns, and exactly once.
        QCOMPARE(host.count(kChannel), 1);
        QCOMPARE(host.last().method, method);
        // Compared as text, not as parsed values, so a changed key order or a number sent as a
        // string fails.
        QCOMPARE(toQString(host.last().arguments.dump()), arguments);
        TestHost::settle();
        QCOMPARE(outcome, QString("true"));
    }

    void callGoesOutWithoutAListener_data()
    {
        QTest::addColumn<bool>("hostAnswers");
        QTest::newRow("host answers") << true;
        QTest::newRow("no handler: the failure is dropped") << false;
    }
    void callGoesOutWithoutAListener()
    {
        QFETCH(bool, hostAnswers);
        TestHost host;
        if (hostAnswers)
            host.answer(kChannel, QString(), Value(true));
        else
            host.noHandler(kChannel);
        // The returned Singles are discarded with no listener attached, yet each call must still
        // go out.
        Temp::click("brand_report", "return");
        Temp::jumpToSearch();
        // Gives the answer or failure time to arrive with nobody listening, before the counts show
        // that nothing was lost or sent twice.
        TestHost::settle();
        QCOMPARE(host.count(kChannel, "CLICK_EVENT"), 1);
        QCOMPARE(host.count(kChannel, "FLUTTER_TO_SEARCH"), 1);
    }

    void trackingAnswers_data()
    {
        QTest::addColumn<Value>("answer");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("true") << Value(true) << "true";
        QTest::newRow("false") << Value(false) << "false";
        // Tracking calls accept only a real bool: null and 1 are not converted but end as
        // bad_reply.
        QTest::newRow("null is not a truth value") << Value() << "error bad_reply";
        QTest::newRow("1 is not a truth value") << Value(1) << "error bad_reply";
    }
    void trackingAnswers()
    {
        QFETCH(Value, answer);
        QFETCH(QString, outcome);
        TestHost host;
        host.answer(kChannel, "PAGE_START", answer);
        QObject owner;
        QString got;
        operation("pageStart")(&owner, &got);
        TestHost::settle();
        QCOMPARE(got, outcome);
    }

    void jumpAnswersPassThrough()
    {
        TestHost host;
        // The same null that fails a tracking call is a valid answer to a jump, and record() dumps
        // it as "null".
        host.answer(kChannel, "FLUTTER_TO_H5", Value());
        QObject owner;
        QString got;
        operation("jumpToH5")(&owner, &got);
        TestHost::settle();
        QCOMPARE(got, QString("null"));
    }

    void hostWithoutHandler_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("errorAnswer");
        // Two rows for each operation, 12 in all, since each must report both kinds of failure.
        for (const char* op :
             {"pageStart", "pageEnd", "click", "jumpToSearch", "jumpToPictorial", "jumpToH5"}) {
            QTest::addRow("%s, no handler", op) << QString(op) << false;
            QTest::addRow("%s, error answer", op) << QString(op) << true;
        }
    }
    void hostWithoutHandler()
    {
        QFETCH(QString, op);
        QFETCH(bool, errorAnswer);
        TestHost host;
        // With no answer registered, the host counts as having no handler, and the outcome is
        // "error no_handler". A refusal keeps the code the host gave, here "refused".
        if (errorAnswer)
            host.fail(kChannel, QString(), "refused");
        QObject owner;
        QString got;
        operation(op)(&owner, &got);
        TestHost::settle();
        QCOMPARE(got, errorAnswer ? QString("error refused") : QString("error no_handler"));
    }

    void secondOfMinuteOnAFixedClock()
    {
        // At 10:15:42 the second is 42, the value that must then show up under "in".
        LocalTime::setOverrideForTest(QDateTime(QDate(2023, 5, 6), QTime(10, 15, 42)));
        QCOMPARE(LocalTime::currentSecond(), 42);
        TestHost host;
        Temp::pageStart("brand_report", "home", LocalTime::currentSecond());
        QCOMPARE(host.last().arguments["in"].get<int>(), 42);
        // The lower end of the range: on the full minute the second is 0.
        LocalTime::setOverrideForTest(QDateTime(QDate(2023, 5, 6), QTime(23, 59, 0)));
        QCOMPARE(LocalTime::currentSecond(), 0);
        LocalTime::clearOverrideForTest();
        // Back on the real clock the exact second is unknown, so only its range can be checked.
        const int now = LocalTime::currentSecond();
        QVERIFY(now >= 0 && now <= 59);
    }
};

QTEST_MAIN(TempTest)
#include "test_temp.moc"
