// The toast on a stepped clock: timeline, bounce, layout, touches, lifetime.
#include "common/toast/toast.h"
#include "runtime/page_container.h"
#include "support/test_clock.h"

#include <QPushButton>
#include <QtTest>

using namespace kelmoro;

namespace {
// A host page with a full-size button under the overlay.
struct Page {
    PageContainer container;
    QPushButton* button = new QPushButton(QStringLiteral("beneath"));
    Page()
    {
        container.resize(375, 667);
        container.push(button, QStringLiteral("p"), QStringLiteral("p_1"), Value::object());
        container.show();
        button->setGeometry(0, 0, 375, 667);
    }
    Overlay* overlay() { return container.top()->overlay(); }
    QList<ToastView*> views() { return overlay()->findChildren<ToastView*>(); }
};
} // namespace

class ToastTest : public QObject {
    Q_OBJECT
private slots:
    void bounceCurve_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("expected");
        QTest::newRow("start") << 0.0 << 0.0;
        QTest::newRow("half") << 0.5 << 1.125;
        QTest::newRow("peak") << 5.0 / 9.0 << 1.0 + 32.0 / 243.0;
        QTest::newRow("end") << 1.0 << 1.0;
    }
    void bounceCurve()
    {
        QFETCH(double, t);
        QFETCH(double, expected);
        QVERIFY(qAbs(_BounceOutCurve::transform(t) - expected) < 1e-9);
    }

    void timeline()
    {
        test::ManualClock clock;
        Page page;
        Toast::show(page.button, QStringLiteral("已保存"));
        QCOMPARE(page.views().size(), 1);
        ToastView* view = page.views().first();
        ToastWidget* entry = view->entry();
        QCOMPARE(entry->parentWidget(), page.overlay());

        clock.advanceTo(175, 5);
        QVERIFY(qAbs(entry->offset() - (-3.75)) < 1e-9);
        QVERIFY(entry->opacity() > 0.69 && entry->opacity() < 0.71);

        clock.advanceTo(350);
        QCOMPARE(entry->opacity(), 1.0);
        QCOMPARE(entry->offset(), 0.0);
        clock.advanceTo(3499);
        QCOMPARE(entry->opacity(), 1.0);
        QVERIFY(!view->dismissed());

        clock.advanceTo(3625, 5);
        QVERIFY(view->dismissed());
        QVERIFY(qAbs(entry->opacity() - 0.5) < 1e-9);

        clock.advanceTo(3760);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(page.views().isEmpty());
        QVERIFY(page.overlay()->entries().isEmpty());
    }

    void twoToastsKeepTheirOwnTimelines()
    {
        test::ManualClock clock;
        Page page;
        Toast::show(page.button, QStringLiteral("first"));
        clock.advanceTo(1000);
        Toast::show(page.button, QStringLiteral("second"));
        const auto entries = page.overlay()->entries();
        QCOMPARE(entries.size(), 2);
        auto* first = qobject_cast<ToastWidget*>(entries.at(0));
        auto* second = qobject_cast<ToastWidget*>(entries.at(1)); // later child is drawn above
        QCOMPARE(qobject_cast<QLabel*>(second->child())->text(), QStringLiteral("second"));

        clock.advanceTo(3625, 5);
        QVERIFY(first->opacity() < 0.51);
        QCOMPARE(second->opacity(), 1.0);
        clock.advanceTo(3800);
        QCOMPARE(page.overlay()->entries().size(), 1);
        clock.advanceTo(4625, 5);
        QVERIFY(second->opacity() < 0.51);
        clock.advanceTo(4800);
        QVERIFY(page.overlay()->entries().isEmpty());
    }

    void layoutWrapsWithinSixTenths()
    {
        test::ManualClock clock;
        Page page;
        const QString longText = QStringLiteral("这是一条很长的提示信息，它会在方框里换行显示，而不会超出页面宽度的六成。");
        Toast::show(page.button, longText);
        clock.advanceTo(400);
        QWidget* box = page.views().first()->entry()->child();
        QVERIFY(box->width() <= qRound(375 * 0.6));
        QVERIFY(box->height() > 2 * 10 + box->fontMetrics().height()); // more than one line
        QCOMPARE(box->geometry().bottom() + 1, 667 - qRound(667 * 0.15));
        QCOMPARE(box->geometry().center().x(), 375 / 2);

        Toast::show(page.button, QStringLiteral("短"));
        clock.advance(400);
        QWidget* small = page.views().last()->entry()->child();
        // Shrinks to its text plus padding 10 each side (to a pixel of rounding).
        QVERIFY(qAbs(small->width() - (small->fontMetrics().horizontalAdvance(QStringLiteral("短")) + 20)) <= 1);
    }

    void tapReachesControlBeneath()
    {
        test::ManualClock clock;
        Page page;
        QVERIFY(QTest::qWaitForWindowExposed(&page.container));
        int clicks = 0;
        connect(page.button, &QPushButton::clicked, [&] { ++clicks; });
        Toast::show(page.button, QStringLiteral("不挡手指"));
        clock.advanceTo(400);
        const QWidget* box = page.views().first()->entry()->child();
        const QPoint centre = box->mapTo(&page.container, box->rect().center());
        QTest::mouseClick(page.container.windowHandle(), Qt::LeftButton, {}, centre);
        QCOMPARE(clicks, 1);
    }

    void secondDismissDoesNothing()
    {
        test::ManualClock clock;
        Page page;
        Toast::show(page.button, QStringLiteral("x"));
        ToastView* view = page.views().first();
        clock.advanceTo(1000);
        view->dismiss();
        clock.advanceTo(1100);
        const double opacity = view->entry()->opacity();
        view->dismiss(); // must not restart the fade-out
        clock.advanceTo(1101, 1);
        QVERIFY(view->entry()->opacity() <= opacity);
        clock.advanceTo(1300);
        QVERIFY(page.overlay()->entries().isEmpty());
    }

    void pageClosedWhileToastRuns()
    {
        test::ManualClock clock;
        auto* page = new Page;
        Toast::show(page->button, QStringLiteral("bye"));
        clock.advanceTo(200);
        delete page;
        clock.advanceTo(4000); // timers and ticks of the gone toast must not fire
        QCOMPARE(FrameClock::instance().tickerCount(), 0);
    }

    void noOverlayShowsNothing()
    {
        QWidget loose;
        Toast::show(&loose, QStringLiteral("nowhere"));
        Toast::show(nullptr, QStringLiteral("nowhere"));
        QVERIFY(loose.findChildren<QWidget*>().isEmpty());
    }
};

QTEST_MAIN(ToastTest)
#include "test_toast.moc"
