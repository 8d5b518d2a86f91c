// The page container: builders, stack, results, close requests, pushed callback.
#include "common/ui/al_device.h"
#include "runtime/display.h"
#include "runtime/page_container.h"
#include "runtime/screen_adapter.h"

#include <QLabel>
#include <QtTest>

using namespace kelmoro;

namespace {
// Keeps every close request in order, whichever override it came through, so tests can check both
// the count and the contents.
struct RecordingHost : ContainerHost {
    struct Close {
        QString name, id;
        Value params, result;
    };
    QList<Close> closes;
    void closePageRequested(const QString& n, const QString& id, const Value& p) override
    {
        // The text "plain" marks the route taken: a request arriving here can be told from one
        // that carried a null result through the other override.
        closes << Close{n, id, p, "plain"};
    }
    void closePageRequestedWithResult(const QString& n, const QString& id, const Value& p,
                                      const Value& r) override
    {
        closes << Close{n, id, p, r};
    }
};

// A host written before results travelled: it only knows the plain request.
struct PlainHost : ContainerHost {
    QStringList closes;
    void closePageRequested(const QString& n, const QString& id, const Value&) override
    {
        // Name and id are joined by a space, so comparing one string checks both.
        closes << n + " " + id;
    }
};

// The label has no parent, so whoever receives it must take ownership.
QWidget* label(const QString& text)
{
    return new QLabel(text);
}
} // namespace

class PageContainerTest : public QObject {
    Q_OBJECT
    RecordingHost host;
    QStringList pushed;
private slots:
    // QtTest runs this before each test function and each data row. The manager is a single shared
    // instance, so it is reset first and then given its host, callback and builders afresh.
    void init()
    {
        host.closes.clear();
        pushed.clear();
        auto& m = ContainerManager::instance();
        m.reset();
        m.setHost(&host);
        m.setRoutePushedCallback(
            [this](const QString& name, const QString&, const Value&) { pushed << name; });
        // "b" is registered before "a" so that registration order differs from sorted order. "a"
        // shows its params as text, which lets a test read back what the builder received, and
        // "none" stands for a builder that yields no page.
        m.registerPageBuilders({
            {"b", [](const QString&, const Value&, const QString&) { return label("b"); }},
            {"a", [](const QString&, const Value& p,
                     const QString&) { return label(kelmoro::valueText(p)); }},
            {"none",
             [](const QString&, const Value&, const QString&) -> QWidget* { return nullptr; }},
        });
    }

    void buildersKeepRegistrationOrder()
    {
        QCOMPARE(ContainerManager::instance().pageNames(), (QStringList{"b", "a", "none"}));
    }

    void openBuildsWithParamsAndUniqueIds()
    {
        Value params = {{"k", "v"}};
        std::unique_ptr<PageContainer> c1(ContainerManager::instance().open("a", params));
        std::unique_ptr<PageContainer> c2(ContainerManager::instance().open("a", params));
        QVERIFY(c1 && c2);
        QCOMPARE(qobject_cast<QLabel*>(c1->top()->page())->text(), QStringLiteral("{\"k\":\"v\"}"));
        QVERIFY(c1->top()->uniqueId() != c2->top()->uniqueId());
        // The callback fires for the first page of a container too, not just for pages pushed on
        // top of it.
        QCOMPARE(pushed, (QStringList{"a", "a"}));
        // An unknown name and a builder that returns null both end the same way: the caller gets a
        // null container.
        QVERIFY(!ContainerManager::instance().open("missing", Value::object()));
        QVERIFY(!ContainerManager::instance().open("none", Value::object()));
    }

    void popHandsResultToPageBeneath()
    {
        std::unique_ptr<PageContainer> c(ContainerManager::instance().open("a", Value::object()));
        Value got;
        bool delivered = false;
        // Taken before the push, because afterwards top() is the new page.
        QWidget* bottom = c->top()->page();
        Navigator::push(bottom, "b").listen(bottom, [&](Value v) {
            got = v;
            delivered = true;
        });
        QCOMPARE(c->depth(), 2);
        QCOMPARE(pushed, (QStringList{"a", "b"}));
        QVERIFY(Navigator::pop(c->top()->page(), Value("chosen")));
        // Lets queued work run before the stack and the result are checked.
        QCoreApplication::processEvents();
        QCOMPARE(c->depth(), 1);
        QVERIFY(delivered);
        QCOMPARE(got, Value("chosen"));
        // Popping a page that has another beneath it stays inside the container; the host is asked
        // only when the last page would go.
        QVERIFY(host.closes.isEmpty());
    }

    void popOfOnlyPageAsksHostToCloseWithTheResult_data()
    {
        QTest::addColumn<QString>("result");
        // Each row is JSON text, parsed before the pop. The "empty text" row is an empty string,
        // which must reach the host as a real result and not as null.
        QTest::newRow("picked list") << R"(["/b.jpg","/a.jpg"])";
        QTest::newRow("empty text") << R"("")";
        QTest::newRow("camera path") << R"("/cam.jpg")";
    }
    void popOfOnlyPageAsksHostToCloseWithTheResult()
    {
        QFETCH(QString, result);
        Value params = {{"fromPage", "home"}, {"n", 3}};
        std::unique_ptr<PageContainer> c(ContainerManager::instance().open("a", params));
        const QString id = c->top()->uniqueId();
        Navigator::pop(c->top()->page(), Value::parse(result.toStdString()));
        QCOMPARE(host.closes.size(), 1);
        QCOMPARE(host.closes[0].name, QStringLiteral("a"));
        QCOMPARE(host.closes[0].id, id);
        QCOMPARE(host.closes[0].params, params);
        QCOMPARE(host.closes[0].result, Value::parse(result.toStdString()));
        QCOMPARE(c->depth(), 1); // the host decides; the page stays until it does
    }

    // However the closing taps follow each other before the host acts, the
    // host hears one request, with the first outcome.
    void aPageAsksToCloseOnce_data()
    {
        // The word "close" means a close request without a result; any other tap is JSON text
        // popped as the result.
        QTest::addColumn<QStringList>("taps");
        QTest::newRow("back twice") << QStringList{"close", "close"};
        QTest::newRow("cancel then next") << QStringList{R"("")", R"(["/a.jpg"])"};
        QTest::newRow("two camera answers") << QStringList{R"("/cam1.jpg")", R"("/cam2.jpg")"};
        QTest::newRow("back, then a result") << QStringList{"close", R"("")"};
    }
    void aPageAsksToCloseOnce()
    {
        QFETCH(QStringList, taps);
        std::unique_ptr<PageContainer> c(ContainerManager::instance().open("a", Value::object()));
        QWidget* page = c->top()->page();
        for (const QString& tap : taps) {
            if (tap == "close")
                Navigator::closePageHolding(page);
            else
                Navigator::pop(page, Value::parse(tap.toStdString()));
        }
        QCOMPARE(host.closes.size(), 1);
        // The first tap decides: "cancel then next" must report the empty string, not the list,
        // and "back, then a result" must report null.
        QCOMPARE(host.closes[0].result,
                 taps[0] == "close" ? Value() : Value::parse(taps[0].toStdString()));
        QVERIFY(c->closeRequested());
        // Another host page still asks for itself.
        std::unique_ptr<PageContainer> other(
            ContainerManager::instance().open("a", Value::object()));
        // The earlier request is remembered per container, so this one raises the count from 1 to
        // 2.
        Navigator::closePageHolding(other->top()->page());
        QCOMPARE(host.closes.size(), 2);
    }

    void hostWithoutResultsStillGetsThePlainRequest()
    {
        PlainHost plain;
        ContainerManager::instance().setHost(&plain);
        std::unique_ptr<PageContainer> c(ContainerManager::instance().open("a", Value::object()));
        Navigator::pop(c->top()->page(), Value(""));
        // Put back before the comparison, since a failing QCOMPARE returns at once and would leave
        // the manager pointing at the local host.
        ContainerManager::instance().setHost(&host);
        QCOMPARE(plain.closes, QStringList{"a " + c->top()->uniqueId()});
    }

    void closePageHoldingAsksForTheHostPage()
    {
        std::unique_ptr<PageContainer> c(ContainerManager::instance().open("b", Value::object()));
        Navigator::push(c->top()->page(), "a");
        // Called from the pushed "a", yet the request names "b", the page the container was opened
        // with.
        QVERIFY(Navigator::closePageHolding(c->top()->page()));
        QCOMPARE(host.closes.size(), 1);
        QCOMPARE(host.closes[0].name, QStringLiteral("b"));
        QCOMPARE(host.closes[0].result, Value()); // asked to close, not closing with a result
        QLabel loose;
        // A widget in no container has nothing to close, so the call returns false.
        QVERIFY(!Navigator::closePageHolding(&loose));
    }

    void screenAdapterScales()
    {
        ScreenAdapter::init({QSizeF(750, 1334), 2.0, 1.5});
        QCOMPARE(sw(10), 20.0);
        QCOMPARE(sh(10), 20.0);
        QVERIFY(qAbs(ssp(15) - 20.0) < 1e-9); // 30 scaled, then divided by the text scale
        // With the last argument true the text scale is left out: 15 × 2 stays 30 instead of
        // becoming 30 / 1.5 = 20.
        ScreenAdapter::init({QSizeF(750, 1334), 2.0, 1.5}, QSizeF(375, 667), true);
        QCOMPARE(ssp(15), 30.0);
        // The adapter's settings outlive the test, so they are returned to default values.
        ScreenAdapter::init({});
    }

    void deviceWidthIsPhysical()
    {
        HostDisplay::setWindow(QSizeF(375, 667), 3.0);
        // Drops any width read earlier, which would otherwise be kept; the next call then gives
        // 375 × 3 = 1125. A fresh read after the second setWindow would give 400.
        ALDevice::resetForTest();
        QCOMPARE(ALDevice::width(), 1125.0);
        HostDisplay::setWindow(QSizeF(400, 800), 1.0);
        QCOMPARE(ALDevice::width(), 1125.0); // read once and kept
        HostDisplay::reset();
        ALDevice::resetForTest();
    }
};

QTEST_MAIN(PageContainerTest)
#include "test_page_container.moc"
