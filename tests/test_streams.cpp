// One-shot streams and LiveData: ordering, asynchrony, ownership.
#include "common/live/live_data.h"
#include "runtime/single.h"
#include "runtime/value.h"

#include <QtTest>

using namespace kelmoro;

// Pins down how LiveData, Promise and Single deliver to a listener: later, from the event loop,
// and not from inside listen or the publishing call. Most tests therefore publish or resolve,
// check that nothing has arrived yet where that matters, run processEvents, and then compare what
// was collected. The owner passed to listen bounds the delivery, so a deleted owner gets nothing,
// even for values already on their way. Both kinds of stream accept a single listener, and
// failures travel to the error handler instead of being thrown at the caller.
class StreamsTest : public QObject {
    Q_OBJECT
private slots:
    void liveDataBuffersValuesUntilListened()
    {
        LiveData<int> live;
        live.notifyView(1);
        live.notifyView(2);
        QList<int> got;
        QObject owner;
        live.stream().listen(&owner, [&](const int& v) { got << v; });
        QVERIFY(got.isEmpty()); // nothing inside listen itself
        QCoreApplication::processEvents();
        QCOMPARE(got, (QList<int>{1, 2}));
        // The stream replays both values in order, while value() holds just the latest.
        QCOMPARE(*live.value(), 2);
    }

    void liveDataDeliversAfterPublisherReturns()
    {
        LiveData<int> live;
        QList<int> got;
        QObject owner;
        live.stream().listen(&owner, [&](const int& v) { got << v; });
        live.notifyView(7);
        // A listener is already attached, yet notifyView returns before it is called, so a
        // publisher is not re-entered by its own listeners.
        QVERIFY(got.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(got, QList<int>{7});
    }

    void liveDataRepublishesSameValue()
    {
        LiveData<QString> live;
        QStringList got;
        QObject owner;
        live.stream().listen(&owner, [&](const QString& v) { got << v; });
        live.notifyView(QStringLiteral("a"));
        QCoreApplication::processEvents();
        // Publishes what is already stored: equal values are not filtered out, so a listener can
        // be told again about unchanged data.
        live.notifyView(*live.value());
        QCoreApplication::processEvents();
        QCOMPARE(got, (QStringList{"a", "a"}));
    }

    void liveDataDispostEndsStream()
    {
        LiveData<int> live;
        QList<int> got;
        bool ended = false;
        QObject owner;
        live.stream().listen(
            &owner, [&](const int& v) { got << v; }, [&] { ended = true; });
        live.notifyView(1);
        // The value sent before this call still arrives, followed by the end handler. The later 2
        // only changes value().
        live.dispost();
        live.notifyView(2); // stored, not published, no failure
        QCoreApplication::processEvents();
        QCOMPARE(got, QList<int>{1});
        QVERIFY(ended);
        QCOMPARE(*live.value(), 2);
    }

    void liveDataRefusesSecondListener()
    {
        LiveData<int> live;
        QObject owner;
        live.stream().listen(&owner, [](const int&) {});
        // stream() is called afresh, so the limit belongs to the LiveData and not to one stream
        // handle.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, live.stream().listen(&owner, [](const int&) {}));
    }

    void liveDataDropsDeliveryToDeadOwner()
    {
        LiveData<int> live;
        int calls = 0;
        // Allocated on the heap so that it can be deleted between publishing and delivery.
        auto* owner = new QObject;
        live.stream().listen(owner, [&](const int&) { ++calls; });
        live.notifyView(1);
        delete owner;
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
    }

    void singleHoldsOutcomeForLateListener()
    {
        Promise<int> p;
        p.resolve(5);
        // The first outcome is final: a second resolve changes nothing, and a later reject reports
        // with false that it was refused.
        p.resolve(6); // ignored
        QVERIFY(!p.reject(Error("late")));
        int got = 0;
        QObject owner;
        p.single().listen(&owner, [&](int v) { got = v; });
        // The outcome is already known when listen is called, but it still waits for the event
        // loop.
        QCOMPARE(got, 0);
        QCoreApplication::processEvents();
        QCOMPARE(got, 5);
    }

    void singleDeliversErrorAndMaps()
    {
        QObject owner;
        QString error;
        // An error passes over the mapping step and reaches the error handler unchanged.
        Single<int>::error(Error("boom"))
            .map([](int v) { return v * 2; })
            .listen(
                &owner, [](int) { QFAIL("no value expected"); },
                [&](const Error& e) { error = e.text(); });
        QCoreApplication::processEvents();
        QCOMPARE(error, QStringLiteral("boom"));

        int value = 0;
        // The step turns 21 into 42 before the listener sees it.
        Single<int>::value(21).map([](int v) { return v * 2; }).listen(&owner, [&](int v) {
            value = v;
        });
        QCoreApplication::processEvents();
        QCOMPARE(value, 42);

        QString mapped;
        Single<int>::value(1)
            .map([](int) -> int { throw ErrorException(Error("bad body")); })
            .listen(
                &owner, [](int) { QFAIL("no value expected"); },
                [&](const Error& e) { mapped = e.text(); });
        QCoreApplication::processEvents();
        QCOMPARE(mapped, QStringLiteral("bad body"));
    }

    // Whatever a mapping step throws ends as the stream's error; nothing
    // escapes into the event loop, where it would end the process.
    void mapStepExceptionsBecomeErrors_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("JSON library, number out of range")
            << 0 << QStringLiteral("[json.exception.out_of_range.406] number overflow");
        QTest::newRow("JSON library, type")
            << 1
            << QStringLiteral("[json.exception.type_error.302] type must be number, but is string");
        QTest::newRow("standard runtime error") << 2 << QStringLiteral("disk on fire");
        QTest::newRow("error exception keeps its error") << 3 << QStringLiteral("bad body");
    }
    void mapStepExceptionsBecomeErrors()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QObject owner;
        // Optional, so that no error at all can be told from an error with an empty text.
        std::optional<QString> error;
        Single<int>::value(1)
            .map([kind](int) -> int {
                switch (kind) {
                // 1e999 is beyond the range of a double, so the throw comes from parse, before get
                // is reached.
                case 0: return int(Value::parse("1e999").get<double>());
                case 1: return Value("x").get<int>();
                case 2: throw std::runtime_error("disk on fire");
                default: throw ErrorException(Error("bad body"));
                }
            })
            .listen(
                &owner, [](int) { QFAIL("no value expected"); },
                [&](const Error& e) { error = e.text(); });
        QCoreApplication::processEvents();
        QVERIFY(error);
        // Compares only the beginning, as the text for a library exception may go on after the
        // expected part.
        QVERIFY2(error->startsWith(text), qPrintable(*error));
    }

    void singleDropsDeliveryWhenOwnerDies()
    {
        Promise<int> p;
        int calls = 0;
        auto* owner = new QObject;
        p.single().listen(owner, [&](int) { ++calls; });
        p.resolve(1);
        delete owner; // before the event loop runs the delivery
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);

        // The second case reverses the order: the owner is gone before there is a result. The
        // counter is shared, so the final 0 covers both cases.
        Promise<int> later;
        auto* owner2 = new QObject;
        later.single().listen(owner2, [&](int) { ++calls; });
        delete owner2;
        later.resolve(2); // completes after the owner is gone
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
    }

    void singleRefusesSecondListener()
    {
        Promise<int> p;
        Single<int> s = p.single();
        // A null owner is accepted, and such a listener still counts as the only one allowed.
        s.listen(nullptr, [](int) {});
        QVERIFY_THROWS_EXCEPTION(std::logic_error, s.listen(nullptr, [](int) {}));
    }
};

// The generated main creates the application object that processEvents needs.
QTEST_MAIN(StreamsTest)
#include "test_streams.moc"
