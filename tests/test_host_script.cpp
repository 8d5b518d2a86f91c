// The headless script runner over plain widgets: selectors, taps through the
// window (covers and touch-transparent layers), typing, dumps, shots, waits on
// the stepped clock, back, and failure messages that name the step.
#include "common/toast/toast.h"
#include "common/ui/page_kit.h"
#include "runtime/page_container.h"
#include "runtime/tap_area.h"
#include "script_runner.h"
#include "secret_mask.h"
#include "support/test_clock.h"
#include "ui_dump.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <map>
#include <memory>

using namespace kelmoro;
using namespace kelmoro::host;

namespace {
// Counts presses, so a test can see who a tap reached.
class PressCounter : public QWidget {
public:
    // The counter takes no action of its own. Used as the form's cover, it is an opaque target
    // that swallows touches meant for what lies beneath.
    explicit PressCounter(QWidget* parent) : QWidget(parent) {}
    int presses = 0;

protected:
    // Skips the base handler, which would ignore the event and let it travel on to the parent
    // widget. Accepting it here ends the press at this widget, so the count tells exactly where
    // the tap landed.
    void mousePressEvent(QMouseEvent* e) override
    {
        ++presses;
        e->accept();
    }
};

// Makes a push button at a fixed place whose clicks are tallied under its objectName. The map is
// held by reference, so it has to outlive the button; the name is copied into the handler.
QPushButton* button(QWidget* parent, const char* name, const QString& text, QRect geometry,
                    std::map<QString, int>& clicks)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(geometry);
    // The entry is created by the first click, so a button that was never clicked has no key in
    // the map at all.
    QObject::connect(b, &QPushButton::clicked, b, [&clicks, n = QString(name)] { ++clicks[n]; });
    return b;
}

// A picture is stood for by a plain label with a dynamic "source" property. That property is what
// the source selectors and the dump's "source" field are tested against; no image is loaded.
QLabel* image(QWidget* parent, const char* name, const QString& source, QRect geometry)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setProperty("source", source);
    l->setGeometry(geometry);
    return l;
}

// Shows pages in one page container inside a phone-sized window.
class FakeOpener : public PageOpener {
public:
    QWidget window;
    // Factories by page name. A test may add its own before it runs a script, as dumpMarks does
    // with "marks".
    std::map<QString, std::function<QWidget*()>> pages;
    // Guarded pointer, because back() deletes the container outright. It turns null by itself
    // then, and open(), back() and topPage() all read null as "nothing is open".
    QPointer<PageContainer> container;
    // Counts attempts, including those for unknown pages, since it is raised before the lookup.
    // malformedScriptsRunNothing needs it to stay at 0.
    int opens = 0;

    FakeOpener()
    {
        window.resize(375, 667);
        window.show();
    }

    // Looks the page up, builds it and pushes it on the container. An unknown name sets the error
    // and returns false before the container is touched, so a failed open leaves the shown pages
    // as they were.
    bool open(const QString& page, const Value& params, QString* error) override
    {
        ++opens;
        auto it = pages.find(page);
        if (it == pages.end()) {
            *error = QStringLiteral("no page \"%1\"").arg(page);
            return false;
        }
        // Created on first use, and again after back() has closed the last page and deleted the
        // old one.
        if (!container) {
            container = new PageContainer(&window);
            container->setGeometry(window.rect());
            container->show();
        }
        // The factory runs on each open, so opening the same page twice stacks two separate
        // widgets.
        container->push(it->second(), page, page + "_1", params);
        return true;
    }
    // With several pages open the top one is popped; with a single one the whole container goes,
    // so topPage() returns null afterwards. A further call then fails with "nothing open".
    // Example: form, second, back leaves form; back leaves nothing; back fails.
    bool back(QString* error) override
    {
        if (!container) {
            *error = QStringLiteral("nothing open");
            return false;
        }
        // The page is popped with a null result, as no page in these tests waits for one.
        if (container->depth() > 1)
            container->pop(Value());
        else
            delete container.data();
        return true;
    }
    QWidget* topPage() const override { return container ? container->top() : nullptr; }
};

// Seventeen full-width characters, far more than one line of the 100 px wide boxes it is put into
// on the marks page.
const QString kLongText = QStringLiteral("这是一段很长的文字，会折成好几行。");

// Wrapping is off by default, so a text too long for its box stays on one line and runs past the
// right edge instead of the bottom.
QLabel* label(QWidget* parent, const char* name, const QString& text, QRect geometry,
              bool wrap = false)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setWordWrap(wrap);
    l->setGeometry(geometry);
    return l;
}

// Text view holding kLongText in a given number of lines. Box and line limit together decide
// whether the text gets elided or clipped, which are separate marks in the dump.
ui::TextView* textView(QWidget* parent, const char* name, int maxLines, bool wrap, QRect geometry)
{
    ui::TextStyle style;
    style.size = 16;
    style.maxLines = maxLines;
    style.wrap = wrap;
    auto* v = new ui::TextView(kLongText, style, parent);
    v->setObjectName(name);
    v->setGeometry(geometry);
    return v;
}

TapArea* tapArea(QWidget* parent, const char* name, QRect geometry)
{
    // The handler does nothing: the marks page is only dumped, not tapped, so these areas matter
    // for their place and stacking alone.
    auto* t = new TapArea([] {}, parent);
    t->setObjectName(name);
    t->setGeometry(geometry);
    return t;
}

// A page of small layout cases for the dump's marks, each element named for its case.
QWidget* marksPage()
{
    // Positions are set by hand with no layout, because the expected marks follow from exact
    // overlaps and edges. Moving an element can change the marks of its neighbours, so check the
    // rows in dumpMarks_data along with it.
    auto* page = new QWidget;
    page->setObjectName("marks");
    label(page, "fits", QStringLiteral("提交"), {10, 10, 100, 30});
    // The text wraps to several lines at 100 px, but a height of 20 has room for about one.
    label(page, "wrapped_too_short", kLongText, {10, 50, 100, 20}, true);
    // Ten characters on one line in 40 px, which would leave 4 px for each.
    label(page, "too_wide", QStringLiteral("一二三四五六七八九十"), {10, 80, 40, 20});
    auto* narrow = new QWidget(page);
    narrow->setObjectName("narrow_box");
    // Only 100 px wide, while the label inside is 200. The label's own box is wide enough for its
    // text; what cuts the text is the parent's edge, so a check against the label's own size alone
    // would miss it.
    narrow->setGeometry(200, 10, 100, 30);
    label(narrow, "cut_by_parent", QStringLiteral("一二三四五六七八九十一二"), {0, 0, 200, 30});
    // One line and no wrapping: the view shortens the text itself, so it should be marked elided
    // and not clipped.
    textView(page, "elided", 1, false, {10, 110, 100, 30});
    // Two lines of size 16 need at least 32 in height and get 20, so here the text is cut although
    // the line limit allows it.
    textView(page, "two_lines_in_one", 2, true, {10, 150, 100, 20});
    auto* half = new QWidget(page);
    half->setObjectName("half_outside");
    // Spans x from 300 to 450 in a window 375 wide, so 75 of its 150 px lie outside. It carries no
    // text, which also makes it the case for a missing "clipped" mark.
    half->setGeometry(300, 200, 150, 40);

    // A list scrolled to its top: the end of its content is out of view, not out of the window.
    auto* list = new QScrollArea(page);
    list->setObjectName("list");
    list->setGeometry(10, 250, 200, 100);
    // Without frame and scroll bars the viewport is the full 200 by 100, so the content's x and y
    // map to the window by adding (10, 250).
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    // Five times the viewport's height. At scroll position 0 only the rows from 0 to 100 show, and
    // the two children at y 300 are out of view.
    content->resize(200, 500);
    label(content, "scrolled_out", QStringLiteral("列表的末尾"), {0, 300, 200, 30});
    // Unclipped, it would lie at window position (10, 250 + 300) = (10, 550), exactly where
    // page_target is placed below. Only a dump that heeds the viewport's clipping keeps the two
    // from being reported as overlapping.
    tapArea(content, "scrolled_target", {0, 300, 100, 30});
    // The scroll area takes ownership of the content, which was made without a parent.
    list->setWidget(content);
    tapArea(page, "page_target", {10, 550, 100, 30}); // where scrolled_target would be

    tapArea(page, "tap_a", {10, 400, 100, 40});
    tapArea(page, "tap_b", {100, 400, 100, 40}); // 10 px over tap_a
    auto* next = new QPushButton(QStringLiteral("下一步"), page);
    next->setObjectName("button_c");
    // tap_b covers x from 100 up to 200 and this starts at 200, so they share an edge and no
    // pixel. Being a plain button, it also checks that tap targets are not limited to TapArea.
    next->setGeometry(200, 400, 100, 40); // touches tap_b, no more

    // A veil that takes touches over a target, with a target of its own.
    tapArea(page, "under_veil", {10, 460, 100, 40});
    // Made after under_veil and therefore stacked above it. It spans y from 450 to 510 across the
    // whole width, so the target at 460 to 500 is hidden from touches completely.
    auto* veil = new QWidget(page);
    veil->setObjectName("veil");
    veil->setGeometry(0, 450, 375, 60);
    // Lies at (0, 460) in the window and shares 90 px of width with under_veil. Neither may list
    // the other, as the lower one can't be touched at all.
    tapArea(veil, "on_veil", {0, 10, 100, 40});
    return page;
}

Value parse(const char* text)
{
    return Value::parse(text);
}

// Window coordinates of the "contact" field: its place (10, 20) in the box plus the box's (20, 60)
// gives (30, 80). Keep it in step with formPage().
const QRect kContact(30, 80, 200, 30); // inside "box" at (20, 60)
} // namespace

// Runs scripts against a form page with known geometry.
class ScriptTest : public QObject {
    Q_OBJECT
    std::unique_ptr<FakeOpener> m_opener;
    // Replaced in init(), which also removes the old directory with its files, so a dump or shot
    // left by one test can't satisfy the next.
    std::unique_ptr<QTemporaryDir> m_out;
    // The buttons of formPage() write here through a reference. init() empties it, so counts start
    // afresh for each test and data row.
    std::map<QString, int> m_clicks;
    // Set by each formPage() call, so it refers to the cover of the form built last, and turns
    // null when that page is destroyed.
    QPointer<PressCounter> m_cover;

    // Builds the page that most scripts act on. Geometry, texts and stacking are all part of the
    // tests: selectors rely on reading order, taps on what covers what, and the dump test on exact
    // coordinates.
    QWidget* formPage()
    {
        auto* page = new QWidget;
        page->setObjectName("form");
        // Carries the same words as the hint of "opinion" below, so a search by text and one by
        // hint must give different widgets.
        auto* title = new QLabel(QStringLiteral("意见与建议"), page);
        title->setObjectName("title");
        title->setGeometry(10, 10, 200, 30);
        // A nested parent away from the origin, so that positions in the dump are seen to be
        // window coordinates and not those inside the parent.
        auto* box = new QWidget(page);
        box->setObjectName("box");
        box->setGeometry(20, 60, 300, 200);
        auto* contact = new QLineEdit(box);
        contact->setObjectName("contact");
        contact->setPlaceholderText(QStringLiteral("联系方式"));
        contact->setGeometry(10, 20, 200, 30);
        auto* opinion = new QPlainTextEdit(box);
        opinion->setObjectName("opinion");
        opinion->setPlaceholderText(QStringLiteral("意见与建议"));
        opinion->setGeometry(10, 60, 280, 100);
        button(page, "submit", QStringLiteral("提交"), {20, 300, 300, 45}, m_clicks);
        // A text that looks like a JSON array; the dump must write it as a string.
        auto* brackets = new QLabel(QStringLiteral("[1,2,3,4]"), page);
        brackets->setObjectName("brackets");
        brackets->setGeometry(250, 50, 100, 20);
        auto* hidden = new QLabel(QStringLiteral("看不见"), page);
        hidden->setObjectName("hidden_label");
        // An explicit hide() stays in force when the page is shown, so neither the selectors nor
        // the dump may find this label.
        hidden->hide();
        // Two pictures in one row and the third below the first. Reading order is a, b, c, whereas
        // going down the columns would give a, c, b, so the index tests can tell them apart.
        image(page, "pic_a", "http://127.0.0.1/demo/pictures/1.jpg", {20, 400, 100, 80});
        image(page, "pic_b", "http://127.0.0.1/demo/pictures/2.jpg", {140, 400, 100, 80});
        image(page, "pic_c", "http://127.0.0.1/demo/pictures/3.jpg", {20, 490, 100, 80});
        // One button under an opaque cover, one under a layer touches pass through.
        button(page, "covered", QStringLiteral("盖住的"), {20, 600, 150, 40}, m_clicks);
        // Created after the button, hence above it, and 10 px larger on each side. No point of the
        // button can be reached by touch.
        m_cover = new PressCounter(page);
        m_cover->setObjectName("cover");
        m_cover->setGeometry(10, 590, 170, 60);
        button(page, "under_glass", QStringLiteral("玻璃下"), {200, 600, 150, 40}, m_clicks);
        auto* glass = new QWidget(page);
        glass->setObjectName("glass");
        // The layer is stacked over under_glass just as the cover is over its button; this
        // attribute alone makes mouse events pass through to what lies below.
        glass->setAttribute(Qt::WA_TransparentForMouseEvents);
        glass->setGeometry(190, 590, 170, 60);
        auto* toast =
            button(page, "toast_button", QStringLiteral("提示"), {250, 10, 100, 30}, m_clicks);
        // Second handler on the same click, next to the counting one from button(). The toast is
        // shown through the button as its widget, and its text is what the dump test looks for.
        QObject::connect(toast, &QPushButton::clicked, toast,
                         [toast] { Toast::show(toast, QStringLiteral("已保存")); });
        return page;
    }

    // Runs an array of steps with a fresh runner. The opener is shared, so pages opened by one
    // call are still there for the next; several tests build on that by running scripts one after
    // another.
    ScriptResult run(const Value& steps)
    {
        // The third option is a callback told of written files, used in shotWritesTheWindow; here
        // it is left empty.
        ScriptRunner runner(*m_opener, ScriptRunner::Options{m_out->path(), 16, {}, {}});
        return runner.run(Value{{"steps", steps}});
    }

    // Puts an "open form" step in front, so the first step a test passes is reported as step 2
    // when it fails. The steps are taken by value, which leaves the caller's copy unchanged.
    ScriptResult runOnForm(Value steps)
    {
        steps.insert(steps.begin(), parse(R"({"open": {"page": "form", "params": {}}})"));
        return run(steps);
    }

    // Null when no page is open, so a test must have run an "open" step before it looks inside.
    QWidget* top() const { return m_opener->topPage(); }

private slots:
    // Runs before each test function and each data row, giving every one a new window with no page
    // open. The click counts are emptied first, before any new button can refer to them.
    void init()
    {
        m_clicks.clear();
        m_opener = std::make_unique<FakeOpener>();
        m_opener->pages["form"] = [this] { return formPage(); };
        // This page is a single label that is itself the root, so the selector "second" has to
        // match the page widget and not a child.
        m_opener->pages["second"] = [] {
            auto* l = new QLabel(QStringLiteral("第二页"));
            l->setObjectName("second");
            return l;
        };
        // Taps and shots need a window that is really on screen; a failure here keeps the test
        // body from running.
        QVERIFY(QTest::qWaitForWindowExposed(&m_opener->window));
        m_out = std::make_unique<QTemporaryDir>();
    }
    // Destroys the window and the pages in it while the click map they refer to still exists.
    void cleanup()
    {
        m_opener.reset();
        // Objects given to deleteLater() wait for an event loop to delete them. Sending those
        // events now keeps leftovers of one test from living on into the next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Each row pairs a selector in JSON with the objectName it should find. A bare string means an
    // objectName; an object picks by text, hint or source.
    void selectors_data()
    {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("found");
        QTest::newRow("objectName") << R"("submit")"
                                    << "submit";
        QTest::newRow("text") << R"({"text": "提交"})"
                              << "submit";
        QTest::newRow("hint of a line") << R"({"hint": "联系方式"})"
                                        << "contact";
        QTest::newRow("hint of a text box") << R"({"hint": "意见与建议"})"
                                            << "opinion";
        // Two widgets show these words, the title as text and the opinion box as placeholder. The
        // text selector must take only the first.
        QTest::newRow("text is not a hint") << R"({"text": "意见与建议"})"
                                            << "title";
        QTest::newRow("source, first in reading order") << R"({"source": "pictures/"})"
                                                        << "pic_a";
        // The index counts from 0 among the matches, so 1 is the second picture; without an index
        // the first is taken.
        QTest::newRow("source, second") << R"({"source": "pictures/", "index": 1})"
                                        << "pic_b";
        QTest::newRow("source, next row") << R"({"source": "pictures/", "index": 2})"
                                          << "pic_c";
        // A source matches on any part of it, here the end; "pictures/" above matches all three.
        QTest::newRow("source part") << R"({"source": "3.jpg"})"
                                     << "pic_c";
    }
    // Opens the form through a script and then calls find() directly, so a wrong match shows up as
    // the wrong name and not as the side effect of some step.
    void selectors()
    {
        QFETCH(QString, selector);
        QFETCH(QString, found);
        QVERIFY(run(parse(R"([{"open": {"page": "form"}}])")).ok);
        QString why;
        QWidget* w = ScriptRunner::find(top(), Value::parse(selector.toStdString()), &why);
        QVERIFY2(w, qPrintable(why));
        QCOMPARE(w->objectName(), found);
    }

    // The reasons are compared as parts of the message. They name the selector's kind and value,
    // or the number of matches when only the index was wrong.
    void selectorsThatFindNothing_data()
    {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("why");
        QTest::newRow("hidden element") << R"({"text": "看不见"})"
                                        << R"(no visible element with text "看不见")";
        // Three pictures match, so the valid indexes are 0 to 2 and 3 is the first one past the
        // end.
        QTest::newRow("index past the end") << R"({"source": "pictures/", "index": 3})"
                                            << "only 3 visible element(s)";
        QTest::newRow("no such name") << R"("nope")"
                                      << R"(no visible element with objectName "nope")";
    }
    void selectorsThatFindNothing()
    {
        QFETCH(QString, selector);
        QFETCH(QString, why);
        QVERIFY(run(parse(R"([{"open": {"page": "form"}}])")).ok);
        QString error;
        QVERIFY(!ScriptRunner::find(top(), Value::parse(selector.toStdString()), &error));
        QVERIFY2(error.contains(why), qPrintable(error));
    }

    // An empty second column means that no button may be clicked and the cover gets the press.
    void tapsGoThroughTheWindow_data()
    {
        QTest::addColumn<QString>("selector");
        QTest::addColumn<QString>("clicked");
        QTest::newRow("by name") << R"("submit")"
                                 << "submit";
        QTest::newRow("by text") << R"({"text": "提交"})"
                                 << "submit";
        // Five px inside the top left corner of "submit", which starts at (20, 300).
        QTest::newRow("by point") << R"({"at": [25, 305]})"
                                  << "submit";
        QTest::newRow("through a touch-transparent layer") << R"("under_glass")"
                                                           << "under_glass";
        QTest::newRow("a covered button is not reached") << R"("covered")"
                                                         << "";
    }
    // A tap counts as done once it has been sent, whatever receives it: the row with the covered
    // button expects the script to succeed too. That is why the clicks and the cover's presses
    // have to be checked separately.
    void tapsGoThroughTheWindow()
    {
        QFETCH(QString, selector);
        QFETCH(QString, clicked);
        Value steps = Value::array();
        steps.push_back(Value{{"tap", Value::parse(selector.toStdString())}});
        const ScriptResult r = runOnForm(steps);
        QVERIFY2(r.ok, qPrintable(r.message));
        std::map<QString, int> expected;
        if (!clicked.isEmpty())
            expected[clicked] = 1;
        // Reading a std::map with [] leaves a zero entry behind, which would make the maps differ
        // although nothing was clicked.
        std::erase_if(m_clicks, [](const auto& entry) { return entry.second == 0; });
        // The whole map is compared, so a click that also reached some other button fails the row.
        QCOMPARE(m_clicks, expected);
        // What covers the button takes the touch instead.
        QCOMPARE(m_cover->presses, clicked.isEmpty() ? 1 : 0);
    }

    // Two taps on one spot with no wait between them must not be merged or dropped.
    void twoTapsAreTwoClicks()
    {
        const ScriptResult r = runOnForm(parse(R"([{"tap": "submit"}, {"tap": "submit"}])"));
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(m_clicks["submit"], 2);
    }

    // The spaces at both ends of the first text must survive, so input may not be trimmed. In the
    // second row the raw literal holds a backslash and an n, which the JSON parser turns into the
    // line break expected in the last column.
    void typing_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("into a line")
            << R"({"type": {"target": {"hint": "联系方式"}, "text": " 138 0000 "}})"
            << "contact"
            << " 138 0000 ";
        QTest::newRow("into a text box")
            << R"({"type": {"target": "opinion", "text": "第一行\n第二行"}})"
            << "opinion"
            << "第一行\n第二行";
    }
    void typing()
    {
        QFETCH(QString, step);
        QFETCH(QString, name);
        QFETCH(QString, text);
        // The explicit array wraps the single step, since a script's steps must be a list even
        // when there is one.
        Value steps = Value::array({Value::parse(step.toStdString())});
        const ScriptResult r = runOnForm(steps);
        QVERIFY2(r.ok, qPrintable(r.message));
        QWidget* w = top()->findChild<QWidget*>(name);
        // Reads the text through the same function for both kinds of editor. It returns an
        // optional, and an empty one would differ from any expected text, even "".
        QCOMPARE(UiDump::text(w), std::optional<QString>(text));
    }

    // A second "type" step adds to what is there and does not replace it. The second text also
    // shows that characters without a key of their own get through.
    void typingAppendsLikeAKeyboard()
    {
        const ScriptResult r = runOnForm(parse(R"([
            {"type": {"target": "contact", "text": "ab"}},
            {"type": {"target": "contact", "text": "汉字"}}])"));
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(top()->findChild<QLineEdit*>("contact")->text(), QStringLiteral("ab汉字"));
    }

    // The selector does find the button, so the failure comes from the typing itself and not from
    // the lookup. It is step 2 because runOnForm() adds the open step.
    void typingIntoWhatTakesNoText()
    {
        const ScriptResult r =
            runOnForm(parse(R"([{"type": {"target": {"text": "提交"}, "text": "x"}}])"));
        QVERIFY(!r.ok);
        QCOMPARE(r.failedStep, 2);
        QVERIFY2(r.message.contains("does not take text"), qPrintable(r.message));
    }

    void dumpShowsThePageWithToastsAbove()
    {
        // Has to exist before the script runs, so that the tap and the wait happen on the stepped
        // clock and the toast is at a known age when the dump is made.
        test::ManualClock clock;
        const ScriptResult r =
            runOnForm(parse(R"([{"tap": "toast_button"}, {"wait": 400}, {"dump": "tree.json"}])"));
        QVERIFY2(r.ok, qPrintable(r.message));
        // The script gives a relative name; the result lists the full path inside the output
        // directory.
        QCOMPARE(r.files, QStringList{m_out->filePath("tree.json")});
        QFile file(m_out->filePath("tree.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The last argument turns parse exceptions off, so broken output fails the next check in
        // the ordinary way.
        const Value tree = Value::parse(text.begin(), text.end(), nullptr, false);
        QVERIFY(tree.is_object());
        // The root spans the whole window, from the origin to the size set in FakeOpener.
        QCOMPARE(tree["geometry"], (Value{0, 0, 375, 667}));

        // Flatten in tree order, remembering each node.
        std::vector<Value> nodes;
        // Parents come before their children and siblings keep their order, so an index in the
        // list is a position in the tree. It is a std::function because it calls itself.
        std::function<void(const Value&)> walk = [&](const Value& n) {
            nodes.push_back(n);
            if (n.contains("children"))
                for (const Value& c : n["children"])
                    walk(c);
        };
        walk(tree);
        // Returns the first node of that name with its position, or -1 and a null value when there
        // is none.
        auto find = [&](const char* name) -> std::pair<int, Value> {
            for (size_t i = 0; i < nodes.size(); ++i)
                if (nodes[i]["objectName"] == name)
                    return {int(i), nodes[i]};
            return {-1, Value()};
        };
        const auto [contactAt, contact] = find("contact");
        QVERIFY(contactAt >= 0);
        QCOMPARE(contact["class"], Value("QLineEdit"));
        QCOMPARE(contact["hint"], Value("联系方式"));
        // An empty field still has a "text" entry, so it can be told from a widget that has no
        // text at all.
        QCOMPARE(contact["text"], Value(""));
        QCOMPARE(contact["geometry"],
                 (Value{kContact.x(), kContact.y(), kContact.width(), kContact.height()}));
        QCOMPARE(find("submit").second["text"], Value("提交"));
        QCOMPARE(find("submit").second["geometry"], (Value{20, 300, 300, 45}));
        QCOMPARE(find("pic_b").second["source"], Value("http://127.0.0.1/demo/pictures/2.jpg"));
        // The key is left out for widgets without a source, not written as null or empty.
        QVERIFY(!find("submit").second.contains("source"));
        QCOMPARE(find("hidden_label").first, -1);
        QCOMPARE(find("brackets").second["text"],
                 Value("[1,2,3,4]")); // texts are written as they are
        const auto [toastAt, toast] = find("toast");
        QVERIFY(toastAt >= 0);
        QCOMPARE(toast["text"], Value("已保存"));
        QVERIFY(toastAt > find("toast_button").first); // above the page, after it in the tree
        // The toast's layer is the last child of the root, matching its place on top of the page.
        QCOMPARE(tree["children"].back()["class"], Value("kelmoro::Overlay"));
    }

    // The layout marks of a dump on small cases: texts clipped or elided,
    // elements outside the window, tap targets over each other. Scrolling
    // hides without clipping; a veil that takes touches hides what it covers.
    void dumpMarks_data()
    {
        // One row per element and mark, so an element can appear in several rows. Elements are
        // those built by marksPage().
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("expected"); // JSON; null: no such mark
        QTest::newRow("a label that fits") << "fits"
                                           << "clipped"
                                           << "false";
        QTest::newRow("a wrapped label lower than its lines") << "wrapped_too_short"
                                                              << "clipped"
                                                              << "true";
        QTest::newRow("a one-line label wider than its box") << "too_wide"
                                                             << "clipped"
                                                             << "true";
        QTest::newRow("a label cut by its parent") << "cut_by_parent"
                                                   << "clipped"
                                                   << "true";
        QTest::newRow("an elided text view is not clipped") << "elided"
                                                            << "clipped"
                                                            << "false";
        QTest::newRow("an elided text view says so") << "elided"
                                                     << "elided"
                                                     << "true";
        QTest::newRow("a label is not elided") << "too_wide"
                                               << "elided"
                                               << "false";
        QTest::newRow("two lines in one line's height") << "two_lines_in_one"
                                                        << "clipped"
                                                        << "true";
        QTest::newRow("a text scrolled out of view") << "scrolled_out"
                                                     << "clipped"
                                                     << "false";
        // "null" stands for a key that is absent: dumpMarks() puts a null value in its place
        // before comparing.
        QTest::newRow("no text, no clip mark") << "half_outside"
                                               << "clipped"
                                               << "null";
        QTest::newRow("half outside the window") << "half_outside"
                                                 << "outside"
                                                 << "true";
        QTest::newRow("inside the window") << "fits"
                                           << "outside"
                                           << "false";
        QTest::newRow("scrolled out is not outside") << "scrolled_out"
                                                     << "outside"
                                                     << "false";
        // tap_a reaches x 110 and tap_b starts at 100, and they lie at the same height. The
        // relation has to be reported from both sides, hence the next row.
        QTest::newRow("overlapping targets, first") << "tap_a"
                                                    << "overlaps"
                                                    << R"(["tap_b"])";
        QTest::newRow("overlapping targets, second") << "tap_b"
                                                     << "overlaps"
                                                     << R"(["tap_a"])";
        QTest::newRow("a button that only touches") << "button_c"
                                                    << "overlaps"
                                                    << "[]";
        QTest::newRow("a button is a target") << "button_c"
                                              << "tapTarget"
                                              << "true";
        QTest::newRow("a label is no target") << "fits"
                                              << "tapTarget"
                                              << "null";
        // Compared with page_target at the same window position. Both rows are needed, since a
        // one-sided fault would show in only one of the lists.
        QTest::newRow("a target scrolled out overlaps nothing") << "scrolled_target"
                                                                << "overlaps"
                                                                << "[]";
        QTest::newRow("nor does what lies where it would be") << "page_target"
                                                              << "overlaps"
                                                              << "[]";
        QTest::newRow("a target under a veil is covered") << "under_veil"
                                                          << "covered"
                                                          << "true";
        QTest::newRow("and overlaps nothing") << "under_veil"
                                              << "overlaps"
                                              << "[]";
        // Their rectangles do intersect, but the one below is covered, so there is no spot where a
        // finger could hit either.
        QTest::newRow("nor does the one on the veil") << "on_veil"
                                                      << "overlaps"
                                                      << "[]";
    }
    // Adds the marks page to the opener, dumps it to a file and compares a single field of a
    // single node. The page is built and dumped again for each row.
    void dumpMarks()
    {
        QFETCH(QString, element);
        QFETCH(QString, mark);
        QFETCH(QString, expected);
        m_opener->pages["marks"] = [] { return marksPage(); };
        const ScriptResult r =
            run(parse(R"([{"open": {"page": "marks"}}, {"dump": "marks.json"}])"));
        QVERIFY2(r.ok, qPrintable(r.message));
        QFile file(m_out->filePath("marks.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // Depth-first search that returns a pointer into the tree it is given, or null. The tree
        // must therefore stay alive as long as the result is used, which is why it is parsed into
        // a local variable below.
        std::function<const Value*(const Value&)> find = [&](const Value& n) -> const Value* {
            if (n["objectName"] == element.toStdString())
                return &n;
            if (n.contains("children"))
                for (const Value& c : n["children"])
                    if (const Value* f = find(c))
                        return f;
            return nullptr;
        };
        const Value tree = Value::parse(text.begin(), text.end());
        const Value* node = find(tree);
        QVERIFY2(node, qPrintable(element));
        const std::string key = mark.toStdString();
        // A missing key becomes null here, which lets the table express "no such mark" as JSON
        // like the other expectations.
        const Value got = node->contains(key) ? (*node)[key] : Value();
        QVERIFY2(got == Value::parse(expected.toStdString()),
                 qPrintable(QStringLiteral("%1.%2 is %3")
                                .arg(element, mark, QString::fromStdString(got.dump()))));
    }

    // 250 and 7 must add up to exactly 257, so a wait may not be rounded up or down to whole
    // frames, and nothing else in a run may move the clock.
    void waitStepsTheFrameClockExactly()
    {
        test::ManualClock clock;
        const qint64 before = clock.elapsed();
        const ScriptResult r = run(parse(R"([{"wait": 250}, {"wait": 7}])"));
        QVERIFY2(r.ok, qPrintable(r.message));
        QCOMPARE(clock.elapsed() - before, qint64(257));
    }

    // Brackets the toast's life from both sides: it is still found 3400 ms after the tap and gone
    // at 3800. The second script carries on with the same page and the same clock, so the waits
    // add up.
    void toastLeavesOnTheSteppedClock()
    {
        test::ManualClock clock;
        QVERIFY(runOnForm(parse(R"([{"tap": "toast_button"}, {"wait": 3400}])")).ok);
        QString why;
        QVERIFY(ScriptRunner::find(top(), Value("toast"), &why));
        QVERIFY(run(parse(R"([{"wait": 400}])")).ok);
        QVERIFY(!ScriptRunner::find(top(), Value("toast"), &why));
    }

    // The name holds a folder that doesn't exist in the new output directory, so the step has to
    // create it. The callback must be told the full path, once.
    void shotWritesTheWindow()
    {
        QStringList told;
        ScriptRunner runner(
            *m_opener,
            ScriptRunner::Options{m_out->path(), 16, [&](const QString& f) { told << f; }, {}});
        const ScriptResult r = runner.run(
            parse(R"({"steps": [{"open": {"page": "form"}}, {"shot": "shots/form.png"}]})"));
        QVERIFY2(r.ok, qPrintable(r.message));
        const QString path = m_out->filePath("shots/form.png");
        QCOMPARE(told, QStringList{path});
        QImage png(path);
        // The picture is in device pixels: at a ratio of 2, a 375 by 667 window gives 750 by 1334.
        QCOMPARE(png.size(), m_opener->window.size() * m_opener->window.devicePixelRatio());
    }

    // Goes down the stack one page at a time: second closes and shows the form again, then the
    // form closes and no page is left, then there is nothing to close and the step fails with the
    // opener's own error. Each script starts from what the one before left open.
    void backClosesTheTopPage()
    {
        const ScriptResult r = run(
            parse(R"([{"open": {"page": "form"}}, {"open": {"page": "second"}}, {"back": {}}])"));
        QVERIFY2(r.ok, qPrintable(r.message));
        QString why;
        QVERIFY(ScriptRunner::find(top(), Value("submit"), &why));
        QVERIFY(!ScriptRunner::find(top(), Value("second"), &why));
        QVERIFY(run(parse(R"([{"back": {}}])")).ok);
        QVERIFY(!top());
        const ScriptResult nothing = run(parse(R"([{"back": {}}])"));
        QVERIFY(!nothing.ok);
        // The message quotes the step as compact JSON, followed by the reason.
        QVERIFY2(nothing.message.contains("step 1 {\"back\":{}} failed: nothing open"),
                 qPrintable(nothing.message));
    }

    // Checks the full wording, since this message is what a script's author has to work from. The
    // number counts from 1 and includes the added open step.
    void failureNamesTheStepAndStopsThere()
    {
        const ScriptResult r = runOnForm(parse(R"([{"tap": "nope"}, {"tap": "submit"}])"));
        QVERIFY(!r.ok);
        QCOMPARE(r.failedStep, 2);
        QCOMPARE(r.message,
                 QStringLiteral(
                     R"(step 2 {"tap":"nope"} failed: no visible element with objectName "nope")"));
        // The second tap would have worked; a count of 0 shows that the run ended at the failing
        // step.
        QCOMPARE(m_clicks["submit"], 0);
    }

    // Failures that come up only while a well-formed script runs, in contrast to
    // malformedScriptsRunNothing. Steps are counted from 1.
    void failuresOfOtherSteps_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("why");
        QTest::newRow("unknown page")
            << R"([{"open": {"page": "nowhere"}}])" << 1 << R"(no page "nowhere")";
        QTest::newRow("tap without a page") << R"([{"tap": "submit"}])" << 1 << "no page is shown";
        // The window is 375 wide, so x = 500 lies beyond it; the point is refused and no tap is
        // sent.
        QTest::newRow("point outside the page")
            << R"([{"open": {"page": "form"}}, {"tap": {"at": [500, 10]}}])" << 2
            << "outside the page";
    }
    void failuresOfOtherSteps()
    {
        QFETCH(QString, steps);
        QFETCH(int, step);
        QFETCH(QString, why);
        const ScriptResult r = run(Value::parse(steps.toStdString()));
        QVERIFY(!r.ok);
        QCOMPARE(r.failedStep, step);
        QVERIFY2(r.message.startsWith(QStringLiteral("step %1 ").arg(step))
                     && r.message.contains(why),
                 qPrintable(r.message));
    }

    // Scripts that must be turned down before their first step. Several rows start with a valid
    // "open", which would run if steps were checked one at a time as they are reached.
    void malformedScriptsRunNothing_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("why");
        // The fault lies in the script as a whole, so no step is to blame and the step is -1.
        QTest::newRow("no steps") << R"({"stepz": []})" << -1 << "a script is";
        QTest::newRow("unknown step")
            << R"({"steps": [{"open": {"page": "form"}}, {"jump": 1}]})" << 2 << "unknown step";
        // A step is an object with exactly one kind as its key; with two there would be no telling
        // which goes first.
        QTest::newRow("two kinds in one step")
            << R"({"steps": [{"tap": "a", "wait": 1}]})" << 1 << "one of";
        QTest::newRow("bad selector")
            << R"({"steps": [{"open": {"page": "form"}}, {"tap": {"txt": "a"}}]})" << 2
            << "unknown selector key";
        QTest::newRow("negative wait")
            << R"({"steps": [{"wait": -1}]})" << 1 << "whole milliseconds";
        // A point is fine for a tap, but typing needs a widget to type into, so it takes only
        // selectors that name one.
        QTest::newRow("typing at a point")
            << R"({"steps": [{"type": {"target": {"at": [1, 1]}, "text": "x"}}]})" << 1
            << "not a point";
        QTest::newRow("negative keyboard")
            << R"({"steps": [{"open": {"page": "form"}}, {"keyboard": -5}]})" << 2
            << "\"keyboard\" needs its height";
        QTest::newRow("keyboard as text")
            << R"({"steps": [{"keyboard": "up"}]})" << 1 << "\"keyboard\" needs its height";
        // 5 is just past the upper limit of 4 that the message states.
        QTest::newRow("text scale past the largest")
            << R"({"steps": [{"text_scale": 5}]})" << 1
            << "\"text_scale\" needs the system text size, 0.5 to 4";
        QTest::newRow("text scale as text")
            << R"({"steps": [{"text_scale": "large"}]})" << 1 << "\"text_scale\" needs";
        QTest::newRow("system back with a value")
            << R"({"steps": [{"system_back": 1}]})" << 1 << "\"system_back\" takes {}";
        QTest::newRow("frame without a size")
            << R"({"steps": [{"frame": {"insets": [0, 0, 0, 0]}}]})" << 1 << "\"frame\" needs";
        // The width of 50 is below the smallest allowed, 100; the height alone would pass.
        QTest::newRow("frame too small")
            << R"({"steps": [{"frame": {"size": [50, 667]}}]})" << 1 << "must be from 100";
        QTest::newRow("frame with three insets")
            << R"({"steps": [{"frame": {"size": [375, 667], "insets": [1, 2, 3]}}]})" << 1
            << "\"frame\" needs";
    }

    // A host without a phone around its pages says so for the phone's steps.
    void phoneStepsNeedAPhone_data()
    {
        // These steps are well formed, so they pass the check of the script and fail only when
        // run. FakeOpener overrides nothing but open, back and topPage, and each refusal names the
        // ability that is absent.
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("why");
        QTest::newRow("keyboard") << R"({"keyboard": 300})"
                                  << "this host has no keyboard";
        QTest::newRow("text scale") << R"({"text_scale": 2})"
                                    << "this host has no text size setting";
        QTest::newRow("system back") << R"({"system_back": {}})"
                                     << "this host has no system back control";
        QTest::newRow("background") << R"({"background": {}})"
                                    << "this host has no app life";
        QTest::newRow("frame") << R"({"frame": {"size": [414, 896]}})"
                               << "this host has a fixed frame";
    }
    void phoneStepsNeedAPhone()
    {
        QFETCH(QString, step);
        QFETCH(QString, why);
        ScriptRunner runner(*m_opener, ScriptRunner::Options{m_out->path(), 16, {}, {}});
        // The step's text is put into a script of one step, so a failure is always step 1.
        const ScriptResult r =
            runner.run(Value::parse(QStringLiteral(R"({"steps": [%1]})").arg(step).toStdString()));
        QVERIFY(!r.ok);
        QCOMPARE(r.failedStep, 1);
        QVERIFY2(r.message.endsWith(why), qPrintable(r.message));
    }
    // Besides the message and the step, checks that the opener was not asked for a page even once:
    // a bad step at the end must keep the good ones before it from running.
    void malformedScriptsRunNothing()
    {
        QFETCH(QString, script);
        QFETCH(int, step);
        QFETCH(QString, why);
        ScriptRunner runner(*m_opener, ScriptRunner::Options{m_out->path(), 16, {}, {}});
        const ScriptResult r = runner.run(Value::parse(script.toStdString()));
        QVERIFY(!r.ok);
        QCOMPARE(r.failedStep, step);
        QVERIFY2(r.message.contains(why), qPrintable(r.message));
        QCOMPARE(m_opener->opens, 0);
    }

    // A failing step is printed on stderr, where CI keeps it: the cookie in
    // its parameters is masked, under any spelling of the key, at any depth.
    void failedStepsMaskTheCookie_data()
    {
        // The second column is a part of the message that must appear as written, with the masked
        // value in it. All secrets contain the word SECRET, so one check in the test catches a
        // leak of any of them.
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a step that fails")
            << R"({"steps": [{"open": {"page": "nowhere", "params": {"fromPage": "x", "cookie": "SECRET-1"}}}]})"
            << R"(step 1 {"open":{"page":"nowhere","params":{"fromPage":"x","cookie":"******"}}} failed: no page "nowhere")";
        // The value under the inner key is an array; it is replaced as a whole by a single masked
        // string, not entry by entry.
        QTest::newRow("other spellings, nested")
            << R"({"steps": [{"open": {"page": "nowhere", "params": {"Cookie": "SECRET-2", "inner": {"COOKIE": ["SECRET-3"]}}}}]})"
            << R"({"Cookie":"******","inner":{"COOKIE":"******"}})";
        // The page is a number, so this is refused by the check before the run. That path prints
        // the step as well and needs the same masking.
        QTest::newRow("a step that is not valid")
            << R"({"steps": [{"open": {"page": 5, "params": {"cookie": "SECRET-4"}}}]})"
            << R"(step 1 {"open":{"page":5,"params":{"cookie":"******"}}} is not valid)";
        // Null hides nothing, and leaving it visible tells the reader that no cookie was given.
        QTest::newRow("no cookie stays null")
            << R"({"steps": [{"open": {"page": "nowhere", "params": {"cookie": null}}}]})"
            << R"({"cookie":null})";
    }
    void failedStepsMaskTheCookie()
    {
        QFETCH(QString, script);
        QFETCH(QString, shown);
        ScriptRunner runner(*m_opener, ScriptRunner::Options{m_out->path(), 16, {}, {}});
        const ScriptResult r = runner.run(Value::parse(script.toStdString()));
        QVERIFY(!r.ok);
        QVERIFY2(r.message.contains(shown), qPrintable(r.message));
        QVERIFY2(!r.message.contains("SECRET"), qPrintable(r.message));
    }

    // Editors show JSON as a person typed it; a dump keeps the text as it is
    // but for the value after each cookie key.
    void cookieMaskedInText_data()
    {
        // Input and expected output of the text masker. Spacing, line breaks, key spelling and all
        // other values must come through unchanged, so it can't simply parse the text and write it
        // out again.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        QTest::newRow("indented") << "{\n \"fromPage\": \"home\",\n \"cookie\": \"demo-cookie\"\n}"
                                  << "{\n \"fromPage\": \"home\",\n \"cookie\": \"******\"\n}";
        QTest::newRow("capitalised") << R"({"Cookie":"a=b; c=d","x":1})"
                                     << R"({"Cookie":"******","x":1})";
        // (Some rows in plain literals: raw ones with these escapes trip the meta-object compiler.)
        QTest::newRow("escaped quote inside") << "{\"cookie\": \"x\\\"y\", \"n\": 1}"
                                              << "{\"cookie\": \"******\", \"n\": 1}";
        QTest::newRow("key spelled with an escape") << "{\"\\u0063ookie\": \"s\"}"
                                                    << "{\"\\u0063ookie\": \"******\"}";
        // Whatever the type was, the mask is a quoted string, so the text remains valid JSON.
        QTest::newRow("a number") << R"({"cookie": 12345})"
                                  << R"({"cookie": "******"})";
        // The brace inside the inner string must not be taken for the end of the object, or the
        // rest of the value would be left over.
        QTest::newRow("an object") << "{\"cookie\": {\"a\": \"}\"}, \"k\": 2}"
                                   << "{\"cookie\": \"******\", \"k\": 2}";
        QTest::newRow("null stays") << R"({"cookie": null})"
                                    << R"({"cookie": null})";
        // An unfinished string is masked up to the end of the text. The closing quote is part of
        // the mask; the missing brace is not added.
        QTest::newRow("cut short while typing") << "{\"cookie\": \"half-typ"
                                                << "{\"cookie\": \"******\"";
        // Here the word is an array entry and not a key, so the value after it is kept.
        QTest::newRow("the word as a value") << R"(["cookie", "kept"])"
                                             << R"(["cookie", "kept"])";
        QTest::newRow("plain text") << "no json here"
                                    << "no json here";
    }
    void cookieMaskedInText()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(secret::maskedText(text), masked);
    }

    // The host's home screen holds such an editor; so may any page.
    void dumpMasksTheCookieInEditors()
    {
        // Registered for this test only; the editor holds indented JSON with a cookie, as a person
        // might type it.
        m_opener->pages["params"] = [] {
            auto* page = new QWidget;
            auto* editor = new QPlainTextEdit(
                QStringLiteral("{\n \"buildConfig\": \"debug\",\n \"cookie\": \"SECRET-5\"\n}"),
                page);
            editor->setObjectName("params_editor");
            editor->setGeometry(10, 10, 300, 120);
            return page;
        };
        const ScriptResult r =
            run(parse(R"([{"open": {"page": "params"}}, {"dump": "params.json"}])"));
        QVERIFY2(r.ok, qPrintable(r.message));
        QFile file(m_out->filePath("params.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // Looks at the raw bytes before parsing, so the secret is caught in whichever field of the
        // dump it might turn up.
        QVERIFY2(!text.contains("SECRET"), text.constData());
        Value editor;
        // Walks the whole tree and copies the editor's node. If it isn't there, the value stays
        // null and the comparison below fails.
        std::function<void(const Value&)> walk = [&](const Value& n) {
            if (n["objectName"] == "params_editor")
                editor = n;
            if (n.contains("children"))
                for (const Value& c : n["children"])
                    walk(c);
        };
        walk(Value::parse(text.begin(), text.end()));
        QCOMPARE(editor["text"],
                 Value("{\n \"buildConfig\": \"debug\",\n \"cookie\": \"******\"\n}"));
        // Finding by text still sees what the editor shows.
        QString why;
        QVERIFY(ScriptRunner::find(top(), Value("params_editor"), &why));
    }

    // A file that ends in the middle of an array must give a failed result that names the file,
    // not an exception out of runFile().
    void scriptFileThatIsNotJson()
    {
        const QString path = m_out->filePath("bad.json");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\"steps\": [");
        // Closing flushes the text to disk, so the runner reads all of it.
        f.close();
        ScriptRunner runner(*m_opener, ScriptRunner::Options{m_out->path(), 16, {}, {}});
        const ScriptResult r = runner.runFile(path);
        QVERIFY(!r.ok);
        QVERIFY2(r.message.contains("not valid JSON") && r.message.contains(path),
                 qPrintable(r.message));
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(ScriptTest)
#include "test_host_script.moc"
