// The C++ embedding interface: platform facts, start, pages by name and the
// module's close requests.
#include <kelmoro/kelmoro_host.h>

#include "app/my_app.h"
#include "runtime/channel/method_channel.h"
#include "runtime/display.h"
#include "runtime/page_container.h"
#include "support/test_host.h"

#include <QPointer>
#include <QtTest>

using namespace kelmoro;
using kelmoro::test::TestHost;

namespace {
// A page with one child, for the module code that acts "from inside" a page.
QWidget* bridgePage(const QString&, const Value&, const QString&)
{
    auto* page = new QWidget;
    auto* inner = new QWidget(page);
    inner->setObjectName("inner");
    return page;
}
} // namespace

class HostBridgeTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        ContainerManager::instance().registerPageBuilders({{"bridge_page", bridgePage}});
    }
    void cleanup()
    {
        HostBridge& bridge = HostBridge::instance();
        for (const QString& id : bridge.openPageIds())
            bridge.closePage(id);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        app::MyApp::resetForTest();
        HostDisplay::reset();
    }

    void platformFactsReachTheModule_data()
    {
        QTest::addColumn<bool>("android");
        QTest::newRow("android") << true;
        QTest::newRow("not android") << false;
    }
    void platformFactsReachTheModule()
    {
        QFETCH(bool, android);
        HostBridge::instance().setAndroid(android);
        HostBridge::instance().setWindow(QSizeF(375, 667), 3);
        QCOMPARE(HostDisplay::isAndroid(), android);
        QCOMPARE(HostDisplay::windowSize(), QSizeF(375, 667));
        QCOMPARE(HostDisplay::devicePixelRatio(), 3.0);
    }

    void startShowsTheStartPageOnce()
    {
        HostBridge& bridge = HostBridge::instance();
        QVERIFY(bridge.start("bridge_page", Value::parse(R"({"fromPage": "home"})")));
        QVERIFY(bridge.isStarted());
        const QString id = bridge.startPageId();
        QVERIFY(!id.isEmpty());
        QVERIFY(bridge.page(id));
        QVERIFY(bridge.openPageIds().contains(id));
        QVERIFY(!bridge.start("bridge_page"));
    }

    void openAndCloseByName()
    {
        TestHost host;
        HostBridge& bridge = HostBridge::instance();
        QVERIFY(!bridge.openPage("no_such_page", Value::object()));
        QString id;
        QPointer<QWidget> page =
            bridge.openPage("bridge_page", Value::parse(R"({"k": [1, "two"]})"), &id);
        QVERIFY(page);
        QVERIFY(id.startsWith("bridge_page"));
        QCOMPARE(bridge.page(id), page.data());

        // The module asks; the host decides.
        QVERIFY(Navigator::closePageHolding(page->findChild<QWidget*>("inner")));
        QCOMPARE(host.closeRequests().size(), std::size_t(1));
        const CloseRequest& request = host.closeRequests().front();
        QCOMPARE(request.pageName, QString("bridge_page"));
        QCOMPARE(request.uniqueId, id);
        QCOMPARE(toQString(request.params.dump()), QString(R"({"k":[1,"two"]})"));
        QVERIFY(page);

        QVERIFY(bridge.closePage(id));
        QVERIFY(!bridge.page(id));
        QVERIFY(!bridge.closePage(id));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!page);
    }

    void poppingTheOnlyPageAsksTheHost()
    {
        TestHost host;
        QString id;
        QWidget* page = HostBridge::instance().openPage("bridge_page", Value::object(), &id);
        QVERIFY(Navigator::pop(page->findChild<QWidget*>("inner"), Value("result stays here")));
        QCOMPARE(host.closeRequests().size(), std::size_t(1));
        QCOMPARE(host.closeRequests().front().uniqueId, id);
    }

    void closingFromInsideTheRequestIsSafe()
    {
        HostBridge& bridge = HostBridge::instance();
        bridge.setCloseHandler(
            [&](const CloseRequest& r) { QVERIFY(bridge.closePage(r.uniqueId)); });
        QPointer<QWidget> page = bridge.openPage("bridge_page", Value::object());
        QWidget* inner = page->findChild<QWidget*>("inner");
        QVERIFY(Navigator::closePageHolding(inner));
        QVERIFY(page); // still there while the module's code runs
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!page);
        bridge.setCloseHandler({});
    }

    void channelHandlerTakesPrecedence()
    {
        TestHost host; // the default handler
        HostBridge& bridge = HostBridge::instance();
        QString seen;
        bridge.setChannelHandler("own", [&](const HostCall& call, HostReply reply) {
            seen = call.channel + "/" + call.method;
            QVERIFY(!call.message.isEmpty());
            reply.success(Value(1));
        });
        QObject owner;
        int value = 0;
        MethodChannel("own").invokeMethod("m").listen(&owner,
                                                      [&](Value v) { value = v.get<int>(); });
        MethodChannel("other").invokeMethod("m");
        TestHost::settle();
        QCOMPARE(seen, QString("own/m"));
        QCOMPARE(value, 1);
        QCOMPARE(host.count("own"), 0);
        QCOMPARE(host.count("other"), 1);
        bridge.setChannelHandler("own", {});
    }

    void codecHelpers()
    {
        QString error;
        const auto v = HostBridge::decode(HostBridge::encode(Value::parse(R"({"a": 1})")), &error);
        QVERIFY(v);
        QCOMPARE(v->dump(), std::string(R"({"a":1})"));
        QVERIFY(!HostBridge::decode(QByteArray("\x82\x01", 2), &error));
        QVERIFY(error.contains("declared"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, HostBridge::encode(Value::binary({1})));
    }
};

QTEST_MAIN(HostBridgeTest)
#include "test_host_bridge.moc"
