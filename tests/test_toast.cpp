// The toast on a stepped clock: timeline, bounce, layout, touches, lifetime.
#include "common/toast/toast.h"
#include "common/toast/toast_style.h"
#include "common/ui/text_lines.h"
#include "runtime/page_container.h"
#include "support/test_clock.h"

#include <QPushButton>
#include <QtTest>

using namespace kelmoro;

namespace {
// A host page with a full-size button under the overlay.
struct Page {
    PageContainer container;
    // The member initialiser runs before the constructor body, so the button already exists when
    // push() is given it.
    QPushButton* button = new QPushButton(QStringLiteral("beneath"));
    Page()
    {
        // The layout tests repeat these numbers: six tenths of 375 is a width limit of 225, and
        // 15% of 667 rounds to a bottom gap of 100. Change the size here and those expectations
        // must change with it.
        container.resize(375, 667);
        container.push(button, QStringLiteral("p"), QStringLiteral("p_1"), Value::object());
        container.show();
        button->setGeometry(0, 0, 375, 667);
    }
    // Looks up the top page at each call, so after a pop it returns the overlay of the page that
    // was beneath.
    Overlay* overlay() { return container.top()->overlay(); }
    // Searches the live objects under the overlay, so a view waiting for its deferred deletion
    // still counts here.
    QList<ToastView*> views() { return overlay()->findChildren<ToastView*>(); }
};
} // namespace

// QtTest runs the private slots as tests, and a slot ending in _data supplies the rows for its
// namesake. The tests that involve time build their own clock and page, so no toast carries over
// from one to the next.
class ToastTest : public QObject {
    Q_OBJECT
private slots:
    void bounceCurve_data()
    {
        // The expected values lie on 1 + 3u³ + 2u² with u = t − 1. Its slope is zero at u = −4/9,
        // so the peak is at t = 5/9 with height 1 + 32/243, about 1.13: the curve overshoots 1
        // before settling on it.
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
        // Declared before the page so that it is destroyed after it: the toast's objects go away
        // while the manual clock still exists. The other tests keep this order.
        test::ManualClock clock;
        Page page;
        Toast::show(page.button, QStringLiteral("已保存"));
        QCOMPARE(page.views().size(), 1);
        ToastView* view = page.views().first();
        ToastWidget* entry = view->entry();
        QCOMPARE(entry->parentWidget(), page.overlay());

        // Half of the 350 ms entrance. The bounce is at 1.125 there, past its end value, and −3.75
        // is 30 × (1 − 1.125): the negative sign shows the entry beyond its resting offset of 0.
        clock.advanceTo(175, 5);
        QVERIFY(qAbs(entry->offset() - (-3.75)) < 1e-9);
        QVERIFY(entry->opacity() > 0.69 && entry->opacity() < 0.71);

        clock.advanceTo(350);
        QCOMPARE(entry->opacity(), 1.0);
        QCOMPARE(entry->offset(), 0.0);
        // One millisecond before the toast starts to leave at 3500.
        clock.advanceTo(3499);
        QCOMPARE(entry->opacity(), 1.0);
        QVERIFY(!view->dismissed());

        // The fade-out takes 250 ms from 3500, so 3625 is its midpoint and opacity is 0.5; it ends
        // at 3750.
        clock.advanceTo(3625, 5);
        QVERIFY(view->dismissed());
        QVERIFY(qAbs(entry->opacity() - 0.5) < 1e-9);

        clock.advanceTo(3760);
        // Objects released with deleteLater() stay alive until this event is delivered, and no
        // event loop is running in the test to do it. Without the flush views() could still find
        // the finished toast.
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

        // The first toast is halfway through its fade-out, while the second, shown at 1000, is
        // 2625 ms old and still fully opaque.
        clock.advanceTo(3625, 5);
        QVERIFY(first->opacity() < 0.51);
        QCOMPARE(second->opacity(), 1.0);
        // The first toast ended at 3750, so its pointer must not be used from here on. The second
        // reaches the same points 1000 ms later, hence 4625 and 4800.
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
        const QString longText = QStringLiteral(
            "这是一条很长的提示信息，它会在方框里换行显示，而不会超出页面宽度的六成。");
        Toast::show(page.button, longText);
        // Past the 350 ms entrance, so the bounce no longer shifts the geometry being measured.
        clock.advanceTo(400);
        QWidget* box = page.views().first()->entry()->child();
        QVERIFY(box->width() <= qRound(375 * 0.6));
        QVERIFY(box->height() > 2 * 10 + box->fontMetrics().height()); // more than one line
        // QRect::bottom() is top + height − 1, so 1 is added to get the real edge: 667 − 100 =
        // 567.
        QCOMPARE(box->geometry().bottom() + 1, 667 - qRound(667 * 0.15));
        QCOMPARE(box->geometry().center().x(), 375 / 2);

        Toast::show(page.button, QStringLiteral("短"));
        // Moves on by 400 from the current time, to 800. The first toast is still up then, which
        // is why the new one is taken with last().
        clock.advance(400);
        QWidget* small = page.views().last()->entry()->child();
        // Shrinks to its text plus padding 10 each side (to a pixel of rounding).
        QVERIFY(qAbs(small->width()
                     - (small->fontMetrics().horizontalAdvance(QStringLiteral("短")) + 20))
                <= 1);
    }

    // A word wider than the box (a URL, a token) breaks inside itself: the
    // box grows by as many lines as the word needs and the text is painted
    // down to its last line, nothing cut off at the side.
    void longWordWrapsAnywhere_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("word"); // the longest unbreakable run
        const QString token = QString(120, QLatin1Char('x'));
        const QString url = QStringLiteral("https://img.kelmoro.app/a/very/long/path/")
                            + QString(80, QLatin1Char('7'));
        QTest::newRow("token alone") << token << token;
        QTest::newRow("url after words") << QStringLiteral("图片加载失败： ") + url << url;
    }
    void longWordWrapsAnywhere()
    {
        QFETCH(QString, message);
        QFETCH(QString, word);
        test::ManualClock clock;
        Page page;
        Toast::show(page.button, message);
        clock.advanceTo(400);
        auto* box = qobject_cast<QLabel*>(page.views().first()->entry()->child());
        const int padding = 10;
        // Width left for text: 225 − 20 = 205.
        const int inner = qRound(375 * 0.6) - 2 * padding;
        QVERIFY(box->width() <= qRound(375 * 0.6));
        const QFontMetrics fm(box->font());
        // Division rounded up: a word 840 pixels wide gives (840 + 204) / 205 = 5 lines.
        const int linesForWord = (fm.horizontalAdvance(word) + inner - 1) / inner;
        // Guards the test itself: with a font so narrow that the word fits on one line, the checks
        // below would prove nothing.
        QVERIFY(linesForWord >= 2);
        QVERIFY2(
            box->height() - 2 * padding >= linesForWord * fm.lineSpacing() - 1,
            qPrintable(
                QStringLiteral("box %1 high for %2 lines").arg(box->height()).arg(linesForWord)));
        // White text reaches the box's last line.
        const QImage shot = box->grab().toImage();
        bool inkOnLastLine = false;
        // Scans the band one line high just above the bottom padding and stops at the first bright
        // pixel. The bounds are logical sizes, so they match the image's rows at a device pixel
        // ratio of 1.
        for (int y = shot.height() - padding - fm.lineSpacing();
             y < shot.height() - padding && !inkOnLastLine; ++y) {
            for (int x = 0; x < shot.width() && !inkOnLastLine; ++x)
                inkOnLastLine = qGray(shot.pixel(x, y)) > 200;
        }
        QVERIFY(inkOnLastLine);
    }

    // Every kind of line break in a message starts a line.
    void lineBreaksStartLines_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("newline") << QStringLiteral("第一行\n第二行\n第三行");
        // The pair counts as one break; taken as two, it would put empty lines between the three
        // expected ones.
        QTest::newRow("crlf") << QStringLiteral("第一行\r\n第二行\r\n第三行");
        QTest::newRow("cr") << QStringLiteral("第一行\r第二行\r第三行");
        QTest::newRow("separators") << QStringLiteral("第一行\u2028第二行\u2029第三行");
        // A break at the very end must not add an empty fourth line.
        QTest::newRow("trailing newline") << QStringLiteral("第一行\n第二行\n第三行\n");
    }
    void lineBreaksStartLines()
    {
        QFETCH(QString, message);
        test::ManualClock clock;
        Page page;
        Toast::show(page.button, message);
        clock.advanceTo(400);
        auto* box = qobject_cast<ToastBox*>(page.views().first()->entry()->child());
        QCOMPARE(box->shownLines(), (QStringList{"第一行", "第二行", "第三行"}));
        QCOMPARE(box->height(), 3 * box->fontMetrics().lineSpacing() + 2 * 10);
        // text() still returns the message with its original breaks; the splitting shows in
        // shownLines() alone.
        QCOMPARE(box->text(), message);
    }

    // A megabyte of message (a server's reply) shows at most eight lines, the
    // last ending in "…"; it is laid out once, not again on each animation
    // tick or paint, and only as far as the eight lines reach.
    void longMessageShowsEightLines_data()
    {
        QTest::addColumn<QString>("message");
        // 36 characters × 32768 is 1,179,648, and the other row is 27 × 40000 = 1,080,000, so both
        // pass the one-million check.
        QTest::newRow("unbroken run")
            << QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789").repeated(1 << 15);
        QTest::newRow("words") << QStringLiteral("lorem ipsum dolor sit amet ").repeated(40000);
    }
    void longMessageShowsEightLines()
    {
        QFETCH(QString, message);
        QVERIFY(message.size() >= 1000000);
        test::ManualClock clock;
        Page page;
        // The counter keeps running across toasts, so the test compares differences from this
        // starting value.
        const qint64 before = ui::laidOutCharacters();
        Toast::show(page.button, message);
        clock.advanceTo(400, 5);
        auto* box = qobject_cast<ToastBox*>(page.views().first()->entry()->child());
        const QStringList shown = box->shownLines();
        QCOMPARE(shown.size(), ToastStyle::maxLines);
        QVERIFY(shown.last().endsWith(QStringLiteral("…")));
        QVERIFY(box->width() <= qRound(375 * 0.6));
        QCOMPARE(box->height(), 8 * box->fontMetrics().lineSpacing() + 2 * 10);
        // Forces a paint, so that any layout done while painting is included in the count.
        box->grab();
        const qint64 laidOut = ui::laidOutCharacters() - before;
        QVERIFY(laidOut > 0);
        QVERIFY2(laidOut < 32 * 1024, qPrintable(QString::number(laidOut)));
        // Inside the fade-out from 3500 to 3750, so the box still exists and can be painted again.
        clock.advanceTo(3700, 5); // the fade-out's ticks
        box->grab();
        QCOMPARE(ui::laidOutCharacters() - before, laidOut);
    }

    // Markup in a message is shown as it is written.
    void markupShowsLiterally()
    {
        test::ManualClock clock;
        Page page;
        const QString markup = QStringLiteral("<b>x</b><img src=\"/etc/hosts\">");
        Toast::show(page.button, markup);
        clock.advanceTo(400);
        auto* box = qobject_cast<QLabel*>(page.views().first()->entry()->child());
        // QLabel's default, Qt::AutoText, would detect the tags and render them as rich text.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), markup);
        // Wide enough for every character of the markup, not for the one bold x.
        QVERIFY(box->width() - 20
                >= QFontMetrics(box->font()).horizontalAdvance(QStringLiteral("<b>x</b>")));
    }

    void tapReachesControlBeneath()
    {
        test::ManualClock clock;
        Page page;
        // The click below goes through the native window, which has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(&page.container));
        int clicks = 0;
        connect(page.button, &QPushButton::clicked, [&] { ++clicks; });
        Toast::show(page.button, QStringLiteral("不挡手指"));
        clock.advanceTo(400);
        const QWidget* box = page.views().first()->entry()->child();
        const QPoint centre = box->mapTo(&page.container, box->rect().center());
        // Sent to the window rather than to a widget, so Qt's own hit testing picks the receiver.
        // Clicking the button directly would pass even if the toast blocked touches.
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
        // The fade-out begun at 1000 ends at 1250. Had the second call restarted it at 1100, it
        // would run until 1350 and the entry would still be here.
        clock.advanceTo(1300);
        QVERIFY(page.overlay()->entries().isEmpty());
    }

    void pageClosedWhileToastRuns()
    {
        test::ManualClock clock;
        // On the heap so that it can be destroyed in the middle of the entrance, while the toast
        // is still animating.
        auto* page = new Page;
        Toast::show(page->button, QStringLiteral("bye"));
        clock.advanceTo(200);
        delete page;
        // Runs past 3500 and 3750, when the toast would have begun to leave and been removed.
        clock.advanceTo(4000); // timers and ticks of the gone toast must not fire
        QCOMPARE(FrameClock::instance().tickerCount(), 0);
    }

    // A page popped off its container leaves its toast over the page beneath.
    void toastStaysOverThePageBeneath()
    {
        test::ManualClock clock;
        Page page;
        auto* upper = new QWidget;
        page.container.push(upper, QStringLiteral("q"), QStringLiteral("q_1"), Value::object());
        Toast::show(upper, QStringLiteral("已发送"));
        clock.advanceTo(1000);
        page.container.pop(Value());
        // Lets any deferred deletion of the popped page happen before the checks, so a toast still
        // tied to that page would be gone by then.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(page.container.depth(), 1);
        QCOMPARE(page.views().size(), 1);
        ToastWidget* entry = page.views().first()->entry();
        // overlay() now means the lower page's overlay, so this shows that the entry has moved
        // there.
        QCOMPARE(entry->parentWidget(), page.overlay());
        QVERIFY(entry->isVisible());
        // The move must not restart or shorten the timeline: still opaque just before 3500, gone
        // after 3750, counted from the original show().
        clock.advanceTo(3400);
        QCOMPARE(entry->opacity(), 1.0);
        clock.advanceTo(3800);
        QVERIFY(page.overlay()->entries().isEmpty());
    }

    void noOverlayShowsNothing()
    {
        // A widget outside any container has no overlay to offer. Both this case and a null one
        // must return without creating a widget.
        QWidget loose;
        Toast::show(&loose, QStringLiteral("nowhere"));
        Toast::show(nullptr, QStringLiteral("nowhere"));
        QVERIFY(loose.findChildren<QWidget*>().isEmpty());
    }
};

// Supplies main() with the QApplication that widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(ToastTest)
#include "test_toast.moc"
