// Error messages shown across a page (a page body's error view and the
// module's error page): as wide as the page less its margins, centred when
// they fit, and scrolled by a finger when taller than the page.
#include "app/error_page.h"
#include "common/ui/message_scroll.h"
#include "common/ui/page_kit.h"
#include "runtime/kinetic_scroll.h"
#include "support/test_clock.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

using namespace kelmoro;

namespace {

// A page of the given width holding the view under test.
struct Page {
    QWidget window;
    QWidget* message = nullptr; // the message's own view

    Page(const QString& view, int width, const QString& text)
    {
        window.resize(width, 667);
        auto* l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        if (view == QLatin1String("body")) {
            auto* body = new ui::BodySwitch;
            body->showError(text);
            l->addWidget(body);
            message = body->findChild<QWidget*>(QStringLiteral("error_text"));
        } else {
            auto* page = new app::ErrorPage(text);
            l->addWidget(page);
            message = page->findChild<QLabel*>(QStringLiteral("error_message"));
        }
        window.show();
        QCoreApplication::processEvents();
    }
    QRect onPage() const { return QRect(message->mapTo(&window, QPoint(0, 0)), message->size()); }
    QScrollArea* scroll() const
    {
        return window.findChild<QScrollArea*>(QStringLiteral("message_scroll"));
    }
};

qreal lineHeight(const QWidget* message, const QString& view)
{
    // The body's view draws in its style's size (16 by default); the page's label in its own font.
    if (view == QLatin1String("body")) {
        QFont f = message->font();
        f.setPixelSize(16);
        return QFontMetricsF(f).lineSpacing();
    }
    return QFontMetricsF(message->font()).lineSpacing();
}

QString longMessage()
{
    QStringList lines;
    for (int i = 1; i <= 120; ++i)
        lines << QStringLiteral("第%1行：服务器说了很多").arg(i);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class ErrorViewTest : public QObject {
    Q_OBJECT
private slots:
    void shortMessageUsesThePageWidth_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("width");
        for (const char* view : {"body", "page"}) {
            for (int width : {320, 375, 414})
                QTest::addRow("%s at %d", view, width) << QString::fromLatin1(view) << width;
        }
    }
    void shortMessageUsesThePageWidth()
    {
        QFETCH(QString, view);
        QFETCH(int, width);
        Page page(view, width, QStringLiteral("无权查看该用户的专家声望"));
        QVERIFY(page.message);
        const QRect r = page.onPage();
        QCOMPARE(r.left(), ui::kMessageMargin);
        QCOMPARE(r.width(), width - 2 * ui::kMessageMargin);
        QVERIFY2(r.height() < 2 * lineHeight(page.message, view), "one line, not a narrow column");
        QVERIFY(qAbs(r.center().y() - 667 / 2) <= 1); // centred top to bottom
        QVERIFY(page.scroll());
        QCOMPARE(page.scroll()->verticalScrollBar()->maximum(), 0);
    }

    void longMessageScrollsByAFinger_data()
    {
        QTest::addColumn<QString>("view");
        QTest::newRow("body") << QStringLiteral("body");
        QTest::newRow("page") << QStringLiteral("page");
    }
    void longMessageScrollsByAFinger()
    {
        QFETCH(QString, view);
        test::ManualClock clock;
        Page page(view, 320, longMessage());
        QVERIFY(page.message);
        QScrollArea* scroll = page.scroll();
        QVERIFY(scroll);
        KineticScroller* scroller = KineticScroller::of(scroll);
        QVERIFY(scroller);
        // Its first line starts at the top margin, not cut off above the page.
        QCOMPARE(page.onPage().top(), ui::kMessageMargin);
        QVERIFY2(page.message->height() >= int(120 * lineHeight(page.message, view)),
                 qPrintable(QString::number(page.message->height())));
        QCOMPARE(scroller->maxOffset(),
                 qreal(page.message->height() + 2 * ui::kMessageMargin - 667));
        QWindow* window = page.window.windowHandle();
        const QPoint from(160, 600);
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 10; ++i) {
            clock.advance(16);
            QTest::mouseMove(window, from - QPoint(0, 40 * i));
        }
        clock.advance(200); // the finger rests, then lifts: no fling
        QTest::mouseRelease(window, Qt::LeftButton, {}, from - QPoint(0, 400));
        clock.advance(1000);
        QVERIFY2(qAbs(scroller->offset() - 400) <= 8,
                 qPrintable(QString::number(scroller->offset())));
        QCOMPARE(page.onPage().top(), ui::kMessageMargin - int(scroller->offset()));
    }
};

QTEST_MAIN(ErrorViewTest)
#include "test_error_view.moc"
