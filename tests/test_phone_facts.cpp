// The pages with what a phone tells them: the top inset above their bars, the
// home indicator below their scrolling views, the keyboard over the feedback
// form and under the toasts, the system's text size, and the system's back
// control handled as each page's own back control.
#include "app/error_page.h"
#include "common/toast/toast.h"
#include "common/ui/al_device.h"
#include "common/ui/page_kit.h"
#include "features/activity_report/activity_report_model.h"
#include "features/activity_report/activity_report_page.h"
#include "features/album/album_grid.h"
#include "features/album/album_page.h"
#include "features/feedback/comment_suggest.h"
#include "features/message/message_home_page.h"
#include "features/message/model/message.h"
#include "features/prestige/reputations_page.h"
#include "plugin/kelmoro_flutter_plugin.h"
#include "runtime/display.h"
#include "runtime/page_container.h"
#include "runtime/screen_adapter.h"
#include "support/page_fixture.h"
#include "support/sample_report.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QScrollBar>
#include <QTextEdit>
#include <QtTest>

using namespace kelmoro;
using kelmoro::test::PageFixture;
using kelmoro::test::TestHost;

namespace {

const QString kBury = QStringLiteral("flutter_bury_channel");

enum class Kind { report, root, prestige, album, feedback, message, error };

} // namespace

Q_DECLARE_METATYPE(Kind)

namespace {

Value reputations()
{
    Value categories = Value::array();
    for (int c = 0; c < 4; ++c) {
        Value tags = Value::array();
        for (int i = 0; i < 6; ++i)
            tags.push_back({{"tag_id", c * 100 + i},
                            {"tag_name", "保湿达人" + std::to_string(i)},
                            {"level", i % 2},
                            {"gray_badge", "http://127.0.0.1:9/g.png"},
                            {"light_badge", "http://127.0.0.1:9/l.png"}});
        categories.push_back({{"category", "护肤" + std::to_string(c)}, {"expert_tags", tags}});
    }
    return {{"error", 0},
            {"message", "success"},
            {"data", {{"introduce", Value::array()}, {"reputations", categories}}}};
}

Value photos(int count)
{
    Value list = Value::array();
    for (int i = 1; i <= count; ++i) {
        const std::string path = "/none/p" + std::to_string(i) + ".jpg";
        list.push_back({{"path", path}, {"size", i}, {"realPath", path}});
    }
    return list;
}

// Runs what a change of the facts queues: relayouts, layout requests and the
// calls the pages defer until their content has its new size.
void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        TestHost::settle();
    }
}

void setFacts(QMarginsF safeArea, double keyboard = 0, double textScale = 1)
{
    WindowFacts facts = HostDisplay::facts();
    facts.safeArea = safeArea;
    facts.keyboardHeight = keyboard;
    facts.textScale = textScale;
    HostDisplay::setFacts(facts);
    settle();
}

// Opens a page of `kind` in `f`, with content to show: a report with three
// cards, a reputation of four categories, 40 photos, the form, and a
// message list with 30 rows.
QWidget* openPage(PageFixture& f, Kind kind)
{
    QWidget* page = nullptr;
    switch (kind) {
    case Kind::report:
    case Kind::root: {
        // Nothing from the server: the test publishes the report itself.
        f.api.setReply(QStringLiteral("/api/v1/survey_question/report"),
                       {204, {}, "application/x-empty", {}});
        auto* report =
            f.open(new report::ActivityReportPage(279, 1, QStringLiteral("home")),
                   kind == Kind::root ? QStringLiteral("/") : QStringLiteral("activity_report"),
                   {{"fromPage", "home"}});
        report->model()->liveData.notifyView(
            report::ActivityReportEntity::fromJson(test::reportEnvelope(test::sampleCards(3, 6))));
        page = report;
        break;
    }
    case Kind::prestige: {
        f.api.setReply(
            QStringLiteral("/api/v1/reputations"),
            {200, QByteArray::fromStdString(reputations().dump()), "application/json", {}});
        auto* prestige = f.open(
            new prestige::ReputationsPage(1001, QStringLiteral("张三"), QStringLiteral("home")),
            QStringLiteral("prestige"), {{"fromPage", "home"}});
        [[maybe_unused]] const bool loaded = QTest::qWaitFor(
            [&] { return prestige->state()->body()->shown() == ui::BodySwitch::Shown::content; },
            10000);
        page = prestige;
        break;
    }
    case Kind::album:
        f.host.answer(QString::fromLatin1(plugin::KelmoroFlutterPlugin::channelName),
                      QStringLiteral("scan_image_picker"),
                      {{"IsKelmoroAlbumAllImages", photos(40)}});
        page = f.open(new album::AlbumPage(QStringLiteral("p"), true, 9, std::nullopt),
                      QStringLiteral("album"));
        break;
    case Kind::feedback: {
        ALDevice::resetForTest();
        const Value params = {{"Cookie", "a=1"}};
        page =
            f.open(new feedback::CommentSuggest(params), QStringLiteral("comment_suggest"), params);
        break;
    }
    case Kind::error:
        page = f.open(new app::ErrorPage(QStringLiteral("页面不存在")), QStringLiteral("nowhere"));
        break;
    case Kind::message: {
        auto* messages =
            f.open(new message::MessageHomePage(Value::object()), QStringLiteral("message_home"));
        message::MessageHomePageState* state = messages->state();
        for (int i = 0; i < 30; ++i) {
            auto m = std::make_shared<message::Message>();
            m->sender = QStringLiteral("小%1").arg(i);
            m->text = QStringLiteral("第%1条").arg(i);
            state->messages.push_back(std::move(m));
        }
        TestHost::settle();
        state->_onLoading();
        page = messages;
        break;
    }
    }
    settle();
    return page;
}

void addPages(bool withRoot = false)
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("activity_report") << Kind::report;
    if (withRoot)
        QTest::newRow("/") << Kind::root;
    QTest::newRow("prestige") << Kind::prestige;
    QTest::newRow("album") << Kind::album;
    QTest::newRow("comment_suggest") << Kind::feedback;
    QTest::newRow("message_home") << Kind::message;
}

QRect inPage(const PageFixture& f, const QWidget* w, QRect r)
{
    return r.translated(w->mapTo(f.page(), QPoint(0, 0)));
}

// A page's main scrolling view and where its last item ends, in the view's
// viewport at the current scroll position.
struct ScrollProbe {
    QAbstractScrollArea* area = nullptr;
    std::function<int()> lastBottom;
};

ScrollProbe probe(const PageFixture& f, Kind kind)
{
    const auto bottomOf = [&f](const char* scroll, std::function<QWidget*()> last) {
        auto* area = f.find<QAbstractScrollArea>(QLatin1String(scroll));
        return ScrollProbe{area, [area, last] {
                               QWidget* w = last();
                               return w->mapTo(area->viewport(), QPoint(0, w->height())).y();
                           }};
    };
    switch (kind) {
    case Kind::report:
    case Kind::root: return bottomOf("report_content", [&f] { return f.find("PictorialCard"); });
    case Kind::prestige:
        return bottomOf("reputation_list", [&f] { return f.find("closing_strip"); });
    case Kind::album: {
        auto* grid = f.find<album::AlbumGrid>("album_grid");
        return ScrollProbe{grid, [grid] {
                               const QRect last = grid->cellRect(grid->cellCount() - 1);
                               return last.bottom() + 1 - grid->verticalScrollBar()->value();
                           }};
    }
    case Kind::feedback:
        return bottomOf("suggest_scroll", [&f] { return f.find("submit_button"); });
    case Kind::message:
        return bottomOf("message-list", [&f] {
            QLayout* rows = f.find("message_rows")->layout();
            return rows->itemAt(rows->count() - 1)->widget();
        });
    case Kind::error: break; // it does not scroll
    }
    return {};
}

// Scrolls to the very end and tells how far the last item's end stands above
// the view's bottom.
int roomBelowLastItem(const ScrollProbe& p)
{
    QScrollBar* bar = p.area->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    return p.area->viewport()->height() - p.lastBottom();
}

// What acting on a page led to: whether the system took the back press, the
// close requests, the tracking and jump calls, and the posts.
struct Outcome {
    bool taken = false;
    QStringList closes; // each request's result as JSON
    QStringList bury;   // method names, with a click's button name
    int posts = 0;

    bool operator==(const Outcome& o) const
    {
        return closes == o.closes && bury == o.bury && posts == o.posts;
    }
};

Outcome act(Kind kind, const QString& ownBack)
{
    PageFixture f;
    openPage(f, kind);
    const std::size_t callsBefore = f.host.callsTo(kBury).size();
    Outcome out;
    if (ownBack.isEmpty())
        out.taken = f.container.systemBack();
    else if (!f.tap(f.find(ownBack)))
        qWarning("the page's back control %s was not tapped", qPrintable(ownBack));
    TestHost::settle();
    for (const auto& c : f.host.closeRequests())
        out.closes << QString::fromStdString(c.result.dump());
    const auto calls = f.host.callsTo(kBury);
    for (std::size_t i = callsBefore; i < calls.size(); ++i) {
        const Value& args = calls[i]->arguments;
        out.bury << calls[i]->method
                        + (args.is_object() && args.contains("button_name")
                               ? ":" + toQString(args["button_name"].get<std::string>())
                               : QString());
    }
    for (const auto& request : f.api.requests())
        out.posts += request.method == "POST" ? 1 : 0;
    return out;
}

} // namespace

class PhoneFactsTest : public QObject {
    Q_OBJECT

private slots:
    void barStandsBelowTheTopInset_data() { addPages(); }
    void barStandsBelowTheTopInset()
    {
        QFETCH(Kind, kind);
        PageFixture f(QSize(390, 844));
        openPage(f, kind);
        // The host reports the notch after the page is up: the bar follows.
        const int inset = 47;
        setFacts(QMarginsF(0, inset, 0, 34));
        auto* bar = f.find<ui::PageBar>("top_bar");
        QVERIFY(bar);
        const int row = bar->barStyle().height;
        QCOMPARE(inPage(f, bar, bar->rect()), QRect(0, 0, f.page()->width(), inset + row));
        // Every control of the bar stands in its row, below the inset.
        int controls = 0;
        for (QWidget* w : bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!w->isVisible())
                continue;
            ++controls;
            const QRect r = inPage(f, w, w->rect());
            QVERIFY2(r.top() >= inset && r.bottom() < inset + row,
                     qPrintable(w->objectName() + QStringLiteral(" stands outside the bar's row")));
        }
        QVERIFY(controls > 0);
        // The inset shows the bar's colour, under the status bar the host draws.
        const QImage image = bar->grab().toImage();
        QCOMPARE(image.pixelColor(1, inset / 2), bar->barStyle().background);
        QCOMPARE(image.pixelColor(bar->width() - 2, inset - 1), bar->barStyle().background);
    }

    void lastItemScrollsClearOfTheBottomInset_data() { addPages(); }
    void lastItemScrollsClearOfTheBottomInset()
    {
        QFETCH(Kind, kind);
        // Short enough for every page to scroll.
        PageFixture f(QSize(375, 420));
        openPage(f, kind);
        const ScrollProbe p = probe(f, kind);
        QVERIFY(p.area);
        const int before = roomBelowLastItem(p);
        const int inset = 34;
        setFacts(QMarginsF(0, 0, 0, inset));
        const int after = roomBelowLastItem(p);
        QVERIFY2(p.area->verticalScrollBar()->maximum() > 0, "the content scrolls");
        QCOMPARE(after - before, inset);
        QVERIFY(after >= inset);
    }

    // On a short window the directory chooser's panel reaches the bottom edge: its list ends
    // above the home indicator, so the last folder can be scrolled clear of it.
    void chooserListEndsAboveTheHomeIndicator()
    {
        PageFixture f(QSize(375, 320));
        openPage(f, Kind::album);
        QVERIFY(f.tap(f.find<QWidget>("title_button")));
        f.clock.advance(400);
        auto* list = f.find<QScrollArea>("dir_list");
        QVERIFY(list);
        const int inset = 34;
        setFacts(QMarginsF(0, 0, 0, inset));
        const int bottom = list->mapTo(&f.container, QPoint(0, list->height())).y();
        QVERIFY2(bottom <= f.container.height() - inset,
                 qPrintable(QStringLiteral("the list ends at %1").arg(bottom)));
        setFacts(QMarginsF());
        QVERIFY(list->mapTo(&f.container, QPoint(0, list->height())).y() > bottom);
    }

    void keyboardKeepsTheInputAndTheButtonInSight_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QMarginsF>("safeArea");
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("keyboard");
        QTest::addColumn<int>("typedLines"); // > 0: the box is too tall, its caret line must show
        QTest::newRow("contact, keyboard 300")
            << QSize(375, 667) << QMarginsF() << "contact_input" << 300 << 0;
        QTest::newRow("contact, 414x896 with insets, keyboard 450")
            << QSize(414, 896) << QMarginsF(0, 47, 0, 34) << "contact_input" << 450 << 0;
        QTest::newRow("opinion, 414x896 with insets, keyboard 336")
            << QSize(414, 896) << QMarginsF(0, 47, 0, 34) << "content_input" << 336 << 0;
        QTest::newRow("opinion on its 9th line, keyboard 300")
            << QSize(375, 667) << QMarginsF(0, 20, 0, 0) << "content_input" << 300 << 9;
    }
    void keyboardKeepsTheInputAndTheButtonInSight()
    {
        QFETCH(QSize, window);
        QFETCH(QMarginsF, safeArea);
        QFETCH(QString, input);
        QFETCH(int, keyboard);
        QFETCH(int, typedLines);
        PageFixture f(window);
        setFacts(safeArea);
        openPage(f, Kind::feedback);
        auto* field = f.find(input);
        QVERIFY(f.tap(field));
        QCOMPARE(QApplication::focusWidget(), field);
        if (typedLines > 0) {
            QStringList lines;
            for (int i = 1; i <= typedLines; ++i)
                lines << QString::number(i);
            QInputMethodEvent commit;
            commit.setCommitString(lines.join(QLatin1Char('\n')));
            QCoreApplication::sendEvent(field, &commit);
        }
        setFacts(safeArea, keyboard);

        auto* scroll = f.find<QAbstractScrollArea>("suggest_scroll");
        const int visibleTop = inPage(f, scroll->viewport(), scroll->viewport()->rect()).top();
        const int visibleBottom = f.page()->height() - keyboard;
        const auto inSight = [&](const QRect& r) {
            return r.top() >= visibleTop && r.bottom() < visibleBottom;
        };
        auto* button = f.find("submit_button");
        QVERIFY(inSight(inPage(f, button, button->rect())));
        if (typedLines == 0) {
            QVERIFY(inSight(inPage(f, field, field->rect())));
        } else {
            auto* edit = qobject_cast<QTextEdit*>(field);
            QVERIFY(inSight(inPage(f, edit->viewport(), edit->cursorRect())));
        }
    }

    void formReturnsWhenTheKeyboardHides()
    {
        PageFixture f(QSize(375, 420));
        openPage(f, Kind::feedback);
        auto* field = f.find("contact_input");
        QVERIFY(f.tap(field));
        auto* scroll = f.find<QAbstractScrollArea>("suggest_scroll");
        QScrollBar* bar = scroll->verticalScrollBar();
        const int maximum = bar->maximum();
        QVERIFY(maximum > 12);
        bar->setValue(12);
        settle();
        setFacts(QMarginsF(), 200);
        QVERIFY(bar->value() != 12);
        setFacts(QMarginsF(), 0);
        QCOMPARE(bar->value(), 12);
        QCOMPARE(bar->maximum(), maximum);
    }

    void systemBackActsAsThePagesOwnBack_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("ownBack"); // empty: the page has none
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QStringList>("closes");
        QTest::newRow("activity_report: leaves with \"\"")
            << Kind::report << "nav_back_button" << true << QStringList{"\"\""};
        QTest::newRow("prestige: the host closes it")
            << Kind::prestige << "nav_back_button" << true << QStringList{"null"};
        QTest::newRow("album: closes with \"\" as 取消")
            << Kind::album << "cancel_button" << true << QStringList{"\"\""};
        QTest::newRow("comment_suggest: closes, sends nothing")
            << Kind::feedback << "nav_back_button" << true << QStringList{"null"};
        QTest::newRow("message_home: no back control, not taken")
            << Kind::message << QString() << false << QStringList{};
        QTest::newRow("/: the module's start route, not taken")
            << Kind::root << QString() << false << QStringList{};
    }
    void systemBackActsAsThePagesOwnBack()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, ownBack);
        QFETCH(bool, taken);
        QFETCH(QStringList, closes);
        const Outcome bySystem = act(kind, QString());
        QCOMPARE(bySystem.taken, taken);
        QCOMPARE(bySystem.closes, closes);
        QCOMPARE(bySystem.posts, 0);
        if (ownBack.isEmpty()) {
            QCOMPARE(bySystem.bury, QStringList());
            return;
        }
        const Outcome byTap = act(kind, ownBack);
        QCOMPARE(bySystem.bury, byTap.bury);
        QVERIFY(bySystem == byTap);
    }

    void textScaleGrowsPageTextButNotTheReport()
    {
        {
            PageFixture f;
            openPage(f, Kind::prestige);
            const int natural = f.find<ui::TextView>("tag_text_0_0")->sizeHint().width();
            setFacts(QMarginsF(), 0, 2.0);
            auto* caption = f.find<ui::TextView>("tag_text_0_0");
            QVERIFY(caption);
            QVERIFY2(caption->sizeHint().width() >= 1.8 * natural, "the caption's font grew");
            // It still fits its cell: the lines it shows stand inside its box.
            QVERIFY(caption->heightForWidth(caption->width()) <= caption->height());
            QVERIFY(!caption->shownLines().isEmpty());
            // The band grows to hold its name.
            auto* name = f.find<ui::TextView>("category_name_0");
            QVERIFY(name->heightForWidth(name->width()) <= f.find("category_band_0")->height());
        }
        {
            PageFixture f;
            openPage(f, Kind::report);
            const int figure = f.find<QLabel>("money_number")->font().pixelSize();
            const int yuan = f.find<QLabel>("money_yuan")->font().pixelSize();
            const int action = f.find<QLabel>("test_again")->font().pixelSize();
            setFacts(QMarginsF(0, 20, 0, 0), 0, 2.0);
            QCOMPARE(ScreenAdapter::instance().metrics().textScaleFactor, 2.0);
            QCOMPARE(ScreenAdapter::instance().metrics().safeArea, QMarginsF(0, 20, 0, 0));
            // The report's own texts keep their design: its fixed boxes hold them at any scale.
            QCOMPARE(f.find<QLabel>("money_number")->font().pixelSize(), figure);
            QCOMPARE(f.find<QLabel>("money_yuan")->font().pixelSize(), yuan);
            // The bar's action is the page kit's text, which follows the system.
            QCOMPARE(f.find<QLabel>("test_again")->font().pixelSize(), 2 * action);
        }
    }

    // Words that a widget shows itself, not through a kit text view, follow the setting as well,
    // and what is sized by them grows along: the form's ten-line box, the submit button.
    void ownWordsFollowTheTextSize_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("opinion box") << Kind::feedback << QStringLiteral("content_input");
        QTest::newRow("contact line") << Kind::feedback << QStringLiteral("contact_input");
        QTest::newRow("submit button") << Kind::feedback << QStringLiteral("submit_button");
        QTest::newRow("refresh header") << Kind::message << QStringLiteral("refresh_done_text");
        QTest::newRow("load footer") << Kind::message << QStringLiteral("load_text");
        QTest::newRow("error page") << Kind::error << QStringLiteral("error_message");
    }
    void ownWordsFollowTheTextSize()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, name);
        PageFixture f;
        openPage(f, kind);
        QWidget* w = f.find(name);
        QVERIFY(w);
        const int before = QFontInfo(w->font()).pixelSize();
        const int heightBefore = w->height();
        setFacts(QMarginsF(), 0, 2.0);
        QCOMPARE(QFontInfo(w->font()).pixelSize(), 2 * before);
        const QString grown =
            QStringLiteral("%1 px high, %2 before").arg(w->height()).arg(heightBefore);
        // Whatever holds the words grew with them rather than cut them.
        QVERIFY2(QRect(QPoint(), w->parentWidget()->size()).contains(w->geometry()),
                 qPrintable(QStringLiteral("%1 in a parent of %2 × %3")
                                .arg(QString::fromStdString(
                                    Value::array({w->x(), w->y(), w->width(), w->height()}).dump()))
                                .arg(w->parentWidget()->width())
                                .arg(w->parentWidget()->height())));
        if (name == QLatin1String("content_input")) // still ten lines
            QVERIFY2(w->height() > heightBefore * 3 / 2, qPrintable(grown));
        if (name == QLatin1String("submit_button")) // a line with room around it
            QVERIFY2(w->height() > heightBefore && w->height() > w->fontMetrics().height(),
                     qPrintable(grown));
        setFacts(QMarginsF(), 0, 1.0);
        QCOMPARE(QFontInfo(w->font()).pixelSize(), before);
    }

    // Every word of a page is drawn unhinted, as a phone draws it, also after the text size
    // changed and the page's fonts were made again. One hinted font costs a hinting pass over
    // its glyphs (and the CJK font's whole character map) the first time it is drawn.
    void everyWordIsDrawnUnhinted_data() { addPages(true); }
    void everyWordIsDrawnUnhinted()
    {
        QFETCH(Kind, kind);
        PageFixture f;
        openPage(f, kind);
        // The page's frame holds the page and the overlay its toasts show in.
        QWidget* frame = f.page()->parentWidget();
        QVERIFY(frame);
        QCOMPARE(frame->objectName(), QStringLiteral("page_frame"));
        const auto hinted = [frame] {
            QStringList out;
            for (QWidget* w : frame->findChildren<QWidget*>())
                if (w->font().hintingPreference() != QFont::PreferNoHinting)
                    out << QStringLiteral("%1 (%2)").arg(w->objectName(),
                                                         w->metaObject()->className());
            return out;
        };
        Toast::show(f.page(), QStringLiteral("已提交"));
        QVERIFY(frame->findChild<QWidget*>(QStringLiteral("toast")));
        QCOMPARE(hinted(), QStringList());
        setFacts(QMarginsF(), 0, 1.5);
        QCOMPARE(hinted(), QStringList());
        setFacts(QMarginsF(), 0, 1.0);
    }

    // At a text size of 2.0 on the narrowest phone a badge's cell, which keeps its ratio, is
    // shorter than the badge and one caption line: the row grows instead of cutting the caption.
    void tagRowGrowsForALargeTextSize()
    {
        PageFixture f(QSize(320, 568));
        openPage(f, Kind::prestige);
        setFacts(QMarginsF(), 0, 2.0);
        auto* caption = f.find<ui::TextView>("tag_text_0_0");
        QVERIFY(caption);
        QVERIFY(!caption->shownLines().isEmpty());
        QVERIFY(caption->heightForWidth(caption->width()) <= caption->height());
        QVERIFY2(caption->geometry().bottom() < caption->parentWidget()->height(),
                 qPrintable(QStringLiteral("the caption ends at %1 in a cell %2 high")
                                .arg(caption->geometry().bottom())
                                .arg(caption->parentWidget()->height())));
    }

    // A long message at a text size of 2.0 on a phone on its side keeps to the lines that fit.
    void toastFitsAShortPage()
    {
        PageFixture f(QSize(667, 375));
        QWidget* page = openPage(f, Kind::message);
        setFacts(QMarginsF(0, 20, 0, 0), 0, 2.0);
        Toast::show(page, QString(600, QChar(0x5B57)));
        f.clock.advance(400); // risen and at rest
        const auto boxes = f.container.findChildren<ToastBox*>();
        QCOMPARE(boxes.size(), 1);
        const QRect box(boxes.front()->mapTo(&f.container, QPoint(0, 0)), boxes.front()->size());
        QVERIFY2(
            box.top() >= 20 && box.bottom() < f.container.height(),
            qPrintable(QStringLiteral("the box spans %1 to %2").arg(box.top()).arg(box.bottom())));
        QVERIFY(boxes.front()->isElided());
    }

    void toastStaysAboveTheHomeIndicatorAndTheKeyboard_data()
    {
        QTest::addColumn<double>("inset");
        QTest::addColumn<double>("keyboard");
        QTest::addColumn<bool>("afterShow"); // the facts change while the toast is up
        QTest::newRow("home indicator") << 34.0 << 0.0 << false;
        QTest::newRow("keyboard") << 0.0 << 300.0 << false;
        QTest::newRow("keyboard over the home indicator") << 34.0 << 300.0 << false;
        QTest::newRow("keyboard comes up under a toast") << 34.0 << 300.0 << true;
    }
    void toastStaysAboveTheHomeIndicatorAndTheKeyboard()
    {
        QFETCH(double, inset);
        QFETCH(double, keyboard);
        QFETCH(bool, afterShow);
        PageFixture f;
        QWidget* page = openPage(f, Kind::message);
        if (!afterShow)
            setFacts(QMarginsF(0, 0, 0, inset), keyboard);
        Toast::show(page, QStringLiteral("提交失败"));
        f.clock.advance(400); // risen and at rest
        if (afterShow)
            setFacts(QMarginsF(0, 0, 0, inset), keyboard);
        const auto boxes = f.container.findChildren<ToastBox*>();
        QCOMPARE(boxes.size(), 1);
        const int bottom =
            boxes.front()->mapTo(&f.container, QPoint(0, boxes.front()->height())).y();
        QVERIFY2(bottom <= f.container.height() - inset - keyboard,
                 qPrintable(QStringLiteral("the box ends at %1").arg(bottom)));
    }
};

QTEST_MAIN(PhoneFactsTest)
#include "test_phone_facts.moc"
