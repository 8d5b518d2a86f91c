// The kit's own behaviour where it can break on its own: the page parameter
// reader's messages and their order, and guarded callbacks after their owner.
#include "common/router/page_params.h"
#include "runtime/guard.h"

#include <QtTest>

using namespace kelmoro;

// Drives the parameter reader from a table and guarded callbacks by hand. Qt Test runs paramReader
// once for each row of paramReader_data: the row's JSON is parsed, read key by key in a fixed
// order, and either the message or the joined values are compared. The two guard tests share
// nothing with the table. Each counts calls in a local variable, deletes the owner and checks that
// the count holds, first for direct calls and then for calls waiting in the event queue.
class PageKitTest : public QObject {
    Q_OBJECT
private slots:
    // One reader asks, in this order: fromPage (text, required as a whole),
    // id (decimal text), userId (decimal text, required by name), count
    // (integer), flag (boolean), paths (text list).
    void paramReader_data()
    {
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("message"); // empty: read through
        QTest::addColumn<QString>("values");  // what was read, "-" for nothing
        // Has no braces, so a row can append further members; these start with a comma, as in
        // `,"id":null`.
        const QString good = R"("fromPage":"home","userId":"7")";
        QTest::newRow("minimal") << "{" + good + "}"
                                 << ""
                                 << "home,-,7,-,-,-";
        // The userId is 2^63 - 1, the largest signed 64-bit value, and must come back digit for
        // digit. The false flag must show as "false", not as the "-" of an absent one.
        QTest::newRow("all")
            << R"({"fromPage":"a","id":"-12","userId":"9223372036854775807","count":3,"flag":false,"paths":["/x","/y"]})"
            << ""
            << "a,-12,9223372036854775807,3,false,/x|/y";
        QTest::newRow("nulls read as nothing")
            << "{" + good + R"(,"id":null,"count":null,"flag":null,"paths":null})"
            << ""
            << "home,-,7,-,-,-";
        // An empty list joins to an empty text, so the expected values end in a bare comma where
        // an absent list would give "-".
        QTest::newRow("empty list is a list") << "{" + good + R"(,"paths":[]})"
                                              << ""
                                              << "home,-,7,-,-,";
        QTest::newRow("not a map") << "[1]"
                                   << "出错：需要传递的参数为空"
                                   << "";
        QTest::newRow("no fromPage") << R"({"userId":"7"})"
                                     << "出错：需要传递的参数为空"
                                     << "";
        QTest::newRow("fromPage a number") << R"({"fromPage":1,"userId":"7"})"
                                           << "出错：参数 fromPage 的类型不正确"
                                           << "";
        QTest::newRow("no userId") << R"({"fromPage":"a"})"
                                   << "出错：缺少参数 userId"
                                   << "";
        QTest::newRow("id not decimal") << "{" + good + R"(,"id":"1e3"})"
                                        << "出错：参数 id 不是有效的整数"
                                        << "";
        // One more than the largest signed 64-bit value: the text is all digits, yet it must be
        // refused rather than wrapped or clamped.
        QTest::newRow("id beyond 64 bits") << "{" + good + R"(,"id":"9223372036854775808"})"
                                           << "出错：参数 id 不是有效的整数"
                                           << "";
        QTest::newRow("id a number") << "{" + good + R"(,"id":12})"
                                     << "出错：参数 id 的类型不正确"
                                     << "";
        QTest::newRow("count as text") << "{" + good + R"(,"count":"3"})"
                                       << "出错：参数 count 的类型不正确"
                                       << "";
        QTest::newRow("count real") << "{" + good + R"(,"count":3.5})"
                                    << "出错：参数 count 的类型不正确"
                                    << "";
        // This is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one. It must
        // fail instead of turning into -1.
        QTest::newRow("count beyond 64 bits") << "{" + good + R"(,"count":18446744073709551615})"
                                              << "出错：参数 count 的类型不正确"
                                              << "";
        QTest::newRow("flag as text") << "{" + good + R"(,"flag":"true"})"
                                      << "出错：参数 flag 的类型不正确"
                                      << "";
        QTest::newRow("paths with a number") << "{" + good + R"(,"paths":["/a",1]})"
                                             << "出错：参数 paths 的类型不正确"
                                             << "";
        // The first problem in reading order is the one reported.
        QTest::newRow("first of two") << R"({"fromPage":"a","count":"x","id":"y"})"
                                      << "出错：参数 id 不是有效的整数"
                                      << "";
        // The type error is recorded while text() runs, before require() gets its empty result, so
        // require() must not replace it. The absent userId must not either.
        QTest::newRow("wrong type before missing") << R"({"fromPage":2})"
                                                   << "出错：参数 fromPage 的类型不正确"
                                                   << "";
        QTest::newRow("missing before a later bad value") << R"({"fromPage":"a","flag":1})"
                                                          << "出错：缺少参数 userId"
                                                          << "";
    }
    void paramReader()
    {
        QFETCH(QString, params);
        QFETCH(QString, message);
        QFETCH(QString, values);
        const Value json = Value::parse(params.toStdString());
        ParamReader p(json);
        // The reads go on after a failure, with no check between them, so the later ones also test
        // that the first message stays.
        const auto fromPage = p.require(p.text("fromPage"), ParamMessages::missing());
        const auto id = p.decimal("id");
        const auto userId = p.require(p.decimal("userId"), "userId");
        const auto count = p.integer("count");
        const auto flag = p.boolean("flag");
        const auto paths = p.textList("paths");
        QCOMPARE(p.failed(), !message.isEmpty());
        QCOMPARE(p.message(), message);
        // Failing rows have no expected values, so there is nothing more to compare.
        if (p.failed())
            return;
        // Calls the formatter only when a value is present, so an empty result is never
        // dereferenced.
        auto show = [](const auto& v, auto text) { return v ? text(*v) : QStringLiteral("-"); };
        const QStringList read = {
            show(fromPage, [](const QString& s) { return s; }),
            show(id, [](qint64 n) { return QString::number(n); }),
            show(userId, [](qint64 n) { return QString::number(n); }),
            show(count, [](qint64 n) { return QString::number(n); }),
            show(flag, [](bool b) { return QString(b ? "true" : "false"); }),
            show(paths, [](const QStringList& l) { return l.join('|'); }),
        };
        QCOMPARE(read.join(','), values);
    }

    void guardedCallbackAfterItsOwnerIsGone()
    {
        int calls = 0;
        auto* owner = new QObject;
        auto tap = guard(owner, [&calls](int n) { calls += n; });
        auto copy = tap; // a copy held elsewhere (a queued call, a timer) is guarded too
        tap(2);
        QCOMPARE(calls, 2);
        delete owner;
        tap(5);
        copy(7);
        // Had either late call got through, the count would be 7, 9 or 14.
        QCOMPARE(calls, 2);
    }

    void guardedQueuedCallRunsOnlyWhileTheOwnerLives()
    {
        int calls = 0;
        QObject keeper;
        auto* owner = new QObject;
        // The receiver is keeper, not owner: Qt itself drops calls queued to a deleted receiver,
        // which would hide whether the guard works.
        QMetaObject::invokeMethod(&keeper, guard(owner, [&calls] { ++calls; }),
                                  Qt::QueuedConnection);
        // The control call: its 10 proves that the queue was delivered, so a result of 10 means
        // only the owner's call was dropped, while 11 would mean that both ran.
        QMetaObject::invokeMethod(&keeper, guard(&keeper, [&calls] { calls += 10; }),
                                  Qt::QueuedConnection);
        delete owner;
        QCoreApplication::processEvents();
        QCOMPARE(calls, 10);
    }
};

// Supplies the QCoreApplication that processEvents needs, without a GUI, as no test here makes a
// widget.
QTEST_GUILESS_MAIN(PageKitTest)
#include "test_page_kit.moc"
