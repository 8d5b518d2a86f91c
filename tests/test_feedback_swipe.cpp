// The feedback form under a finger: a swipe that starts in the opinion box
// scrolls the box while the box can go that way and the form otherwise (a
// fling too), on a phone on its side at a large text size, where the box is
// taller than the screen; and a swipe never gives an input the focus, a tap does.
#include "common/ui/al_device.h"
#include "features/feedback/comment_suggest.h"
#include "runtime/display.h"
#include "runtime/kinetic_scroll.h"
#include "support/page_fixture.h"
#include "support/test_host.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::feedback;

namespace {

// The form on a phone of `size` at the system text size `textScale`.
struct Form {
    test::PageFixture f;
    CommentSuggestPageState* state = nullptr;
    QTextEdit* box = nullptr;
    QLineEdit* contact = nullptr;
    KineticScroller* formScroll = nullptr;
    KineticScroller* boxScroll = nullptr;

    explicit Form(QSize size = {667, 375}, double textScale = 2.0) : f(size)
    {
        ALDevice::resetForTest();
        auto* page = f.open(new CommentSuggest(Value{{"Cookie", "a=1"}}),
                            QStringLiteral("comment_suggest"), Value{{"Cookie", "a=1"}});
        WindowFacts facts = HostDisplay::facts();
        facts.textScale = textScale;
        HostDisplay::setFacts(facts);
        settle();
        state = page->form()->state();
        box = f.find<QTextEdit>("content_input");
        contact = f.find<QLineEdit>("contact_input");
        formScroll = KineticScroller::of(state->scrollArea());
        boxScroll = KineticScroller::of(box);
    }
    ~Form() { ALDevice::resetForTest(); }

    static void settle()
    {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            test::TestHost::settle();
        }
    }

    // Opinion text long enough that the box scrolls far within itself.
    void fillBox()
    {
        QStringList lines;
        for (int i = 1; i <= 60; ++i)
            lines << QStringLiteral("第%1行").arg(i);
        box->setPlainText(lines.join('\n'));
        settle();
    }

    // The middle of what shows of `w` in the form's view, on the page.
    QPoint shownCentre(const QWidget* w) const
    {
        QWidget* view = state->scrollArea()->viewport();
        const QRect inView(w->mapTo(view, QPoint(0, 0)), w->size());
        const QRect shown = inView.intersected(view->rect());
        return view->mapTo(f.page(), shown.center());
    }

    // A finger comes down at `from` (on the page).
    void press(QPoint from)
    {
        m_finger = from;
        QTest::mousePress(window(), Qt::LeftButton, {}, inWindow(from));
    }
    // It moves by each of `steps`, one frame each.
    void moveBy(const QList<QPoint>& steps)
    {
        for (const QPoint& step : steps) {
            m_finger += step;
            f.clock.advance(16);
            QTest::mouseMove(window(), inWindow(m_finger));
        }
    }
    // It lifts where it is; when `rest`, it holds still first, so it throws nothing.
    void lift(bool rest = true)
    {
        if (rest)
            f.clock.advance(200);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, inWindow(m_finger));
    }
    void drag(QPoint from, const QList<QPoint>& steps, bool rest = true)
    {
        press(from);
        moveBy(steps);
        lift(rest);
    }

private:
    QWindow* window() { return f.container.windowHandle(); }
    QPoint inWindow(QPoint p) const { return f.page()->mapTo(f.page()->window(), p); }
    QPoint m_finger;
};

// `distance` pixels up (negative: down) in steps of `step` pixels.
QList<QPoint> vertical(int distance, int step = 10)
{
    QList<QPoint> steps;
    const int sign = distance < 0 ? -1 : 1;
    for (int left = std::abs(distance); left > 0; left -= step)
        steps << QPoint(0, -sign * std::min(step, left));
    return steps;
}

} // namespace

class FeedbackSwipeTest : public QObject {
    Q_OBJECT
private slots:
    // A swipe that starts in the box moves the form where the box cannot move that way.
    void swipeInTheBoxScrollsTheFormWhereTheBoxCannot_data()
    {
        QTest::addColumn<bool>("text");      // the box holds more than it shows
        QTest::addColumn<bool>("boxAtEnd");  // the box scrolled to its end, else at its top
        QTest::addColumn<bool>("formAtEnd"); // the form scrolled to its end, else at its top
        QTest::addColumn<int>("up");         // how far the finger goes up (negative: down)
        QTest::addColumn<bool>("fling");     // the finger is lifted on the move
        QTest::newRow("empty box, finger up") << false << false << false << 100 << false;
        QTest::newRow("empty box, finger down") << false << false << true << -100 << false;
        QTest::newRow("box at its end, finger up") << true << true << false << 100 << false;
        QTest::newRow("box at its top, finger down") << true << false << true << -100 << false;
        QTest::newRow("empty box, flung up") << false << false << false << 100 << true;
        QTest::newRow("box at its end, flung up") << true << true << false << 100 << true;
        QTest::newRow("box at its top, flung down") << true << false << true << -100 << true;
    }
    void swipeInTheBoxScrollsTheFormWhereTheBoxCannot()
    {
        QFETCH(bool, text);
        QFETCH(bool, boxAtEnd);
        QFETCH(bool, formAtEnd);
        QFETCH(int, up);
        QFETCH(bool, fling);
        Form form;
        QVERIFY(form.formScroll && form.boxScroll);
        // On its side at twice the text size the box is taller than the form's view.
        QVERIFY(form.box->height() > form.state->scrollArea()->viewport()->height());
        QVERIFY(form.formScroll->maxOffset() > 2 * std::abs(up));
        if (text)
            form.fillBox();
        form.boxScroll->jumpTo(boxAtEnd ? form.boxScroll->maxOffset() : 0);
        form.formScroll->jumpTo(formAtEnd ? form.formScroll->maxOffset() : 0);
        const qreal boxBefore = form.boxScroll->offset();
        const qreal formBefore = form.formScroll->offset();

        form.drag(form.shownCentre(form.box), vertical(up), !fling);
        const qreal formMoved = form.formScroll->offset() - formBefore;
        if (!fling) {
            QCOMPARE(formMoved, qreal(up)); // the form follows the finger
        } else {
            form.f.clock.advance(2000);
            QCOMPARE(form.formScroll->state(), KineticScroller::State::idle);
            const qreal glided = form.formScroll->offset() - formBefore;
            QVERIFY2(up > 0 ? glided > formMoved + 20 : glided < formMoved - 20,
                     qPrintable(QStringLiteral("moved %1 under the finger, %2 in all")
                                    .arg(formMoved)
                                    .arg(glided)));
        }
        QCOMPARE(form.boxScroll->offset(), boxBefore);
    }

    // While the box can move the finger's way it takes the swipe and the form
    // stays; from the box's end on, the form takes the rest.
    void swipeInTheBoxScrollsTheBoxWhileItCan_data()
    {
        QTest::addColumn<int>("up"); // the finger's way; the box has 60 px left that way
        QTest::newRow("finger up") << 1;
        QTest::newRow("finger down") << -1;
    }
    void swipeInTheBoxScrollsTheBoxWhileItCan()
    {
        QFETCH(int, up);
        Form form;
        form.fillBox();
        KineticScroller* box = form.boxScroll;
        KineticScroller* page = form.formScroll;
        QVERIFY(box->maxOffset() > 200);
        box->jumpTo(up > 0 ? box->maxOffset() - 60 : 60);
        page->jumpTo(up > 0 ? 0 : page->maxOffset());
        const qreal boxBefore = box->offset();
        const qreal formBefore = page->offset();

        form.press(form.shownCentre(form.box));
        const auto moveBy = [&](int distance) { form.moveBy(vertical(up * distance)); };
        moveBy(40);
        QCOMPARE(box->offset(), boxBefore + up * 40);
        QCOMPARE(page->offset(), formBefore);
        moveBy(60);
        QCOMPARE(box->offset(), up > 0 ? box->maxOffset() : 0.0);
        QCOMPARE(page->offset(), formBefore + up * 40);
        form.lift();
        form.f.clock.advance(1000);
        QCOMPARE(box->offset(), up > 0 ? box->maxOffset() : 0.0);
        QCOMPARE(page->offset(), formBefore + up * 40);
    }

    // A fling in the box glides on in the form once the box reaches its end.
    void aFlingInTheBoxGoesOnInTheFormAtTheBoxEnd()
    {
        Form form;
        form.fillBox();
        KineticScroller* box = form.boxScroll;
        KineticScroller* page = form.formScroll;
        QVERIFY(box->maxOffset() > 300);
        box->jumpTo(box->maxOffset() - 200);
        page->jumpTo(0);
        // 60 px in three frames: a throw of 1,250 px/s, which glides about 400 px.
        form.drag(form.shownCentre(form.box), vertical(60, 20), /*rest*/ false);
        QCOMPARE(box->state(), KineticScroller::State::flinging);
        QCOMPARE(page->offset(), 0.0);
        form.f.clock.advance(2000);
        QCOMPARE(box->offset(), box->maxOffset());
        QVERIFY2(page->offset() > 20, qPrintable(QString::number(page->offset())));
        QCOMPARE(page->state(), KineticScroller::State::idle);
    }

    // A swipe in any direction leaves the focus where it was: no input takes
    // it and none hears a click that would ask for the keyboard. A tap focuses.
    void onlyATapFocusesAnInput_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<QPoint>>("steps");
        QTest::addColumn<bool>("focused");
        const QSize side(667, 375);
        const QSize upright(375, 667);
        const QList<QPoint> up = vertical(80);
        const QList<QPoint> sideways{{15, 0}, {15, 0}, {15, 0}, {15, 0}};
        const QList<QPoint> diagonal{{7, 7}, {7, 7}, {7, 7}};
        QTest::newRow("box, up, form scrolls") << "content_input" << side << up << false;
        QTest::newRow("box, up, nothing scrolls") << "content_input" << upright << up << false;
        QTest::newRow("box, sideways") << "content_input" << upright << sideways << false;
        QTest::newRow("box, diagonal") << "content_input" << side << diagonal << false;
        QTest::newRow("contact, up") << "contact_input" << upright << up << false;
        QTest::newRow("contact, sideways") << "contact_input" << upright << sideways << false;
        QTest::newRow("box, tap") << "content_input" << side << QList<QPoint>{} << true;
        QTest::newRow("box, 5 px wobble")
            << "content_input" << side << QList<QPoint>{{5, 0}} << true;
        QTest::newRow("contact, tap") << "contact_input" << upright << QList<QPoint>{} << true;
    }
    void onlyATapFocusesAnInput()
    {
        QFETCH(QString, input);
        QFETCH(QSize, size);
        QFETCH(QList<QPoint>, steps);
        QFETCH(bool, focused);
        Form form(size, size.width() > size.height() ? 2.0 : 1.0);
        auto* target = form.f.find<QWidget>(input);
        QVERIFY(target);
        QWidget* hears = input == "content_input" ? form.box->viewport() : target;
        int clicks = 0; // releases that reach the input inside it
        struct Ear : QObject {
            QWidget* w;
            int* n;
            Ear(QWidget* w, int* n) : w(w), n(n) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::MouseButtonRelease
                    && w->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint()))
                    ++*n;
                return false;
            }
        } ear(hears, &clicks);
        hears->installEventFilter(&ear);
        // Whatever the window gave the focus to when it came up is no input.
        QWidget* before = QApplication::focusWidget();
        QVERIFY(!before || !before->testAttribute(Qt::WA_InputMethodEnabled));
        QSignalSpy focusChanges(qApp, &QApplication::focusChanged);

        form.drag(form.shownCentre(target), steps);
        Form::settle();
        if (focused) {
            QCOMPARE(QApplication::focusWidget(), target);
            QCOMPARE(QGuiApplication::focusObject(), target);
            QCOMPARE(clicks, 1);
            // What the keyboard types lands there.
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("好"));
            QCoreApplication::sendEvent(QGuiApplication::focusObject(), &commit);
            QCOMPARE(input == "content_input" ? form.state->contentText()
                                              : form.state->contactText(),
                     QStringLiteral("好"));
        } else {
            QCOMPARE(QApplication::focusWidget(), before);
            QCOMPARE(focusChanges.count(), 0);
            QCOMPARE(clicks, 0);
        }
        hears->removeEventFilter(&ear);
    }

    // With the keyboard up for the contact line, a swipe in the box keeps it there.
    void aSwipeLeavesTheFocusWhereItWas()
    {
        Form form;
        form.formScroll->jumpTo(form.formScroll->maxOffset());
        QVERIFY(form.f.tap(form.contact));
        QCOMPARE(QApplication::focusWidget(), form.contact);
        QSignalSpy focusChanges(qApp, &QApplication::focusChanged);
        const qreal before = form.formScroll->offset();
        form.drag(form.shownCentre(form.box), vertical(-80));
        QCOMPARE(form.formScroll->offset(), before - 80);
        QCOMPARE(QApplication::focusWidget(), form.contact);
        QCOMPARE(focusChanges.count(), 0);
    }
};

QTEST_MAIN(FeedbackSwipeTest)
#include "test_feedback_swipe.moc"
