// The module's pages as a screen reader finds them, through Qt's accessibility
// interfaces only: each page opened with its fixture data and its tree walked
// from the page's interface, as a reader walks it (what reports itself
// invisible is left out with everything inside it). Tap targets are buttons
// with their page's words and a press that does what a finger's tap does;
// pictures that only decorate are left out and texts are said once; the
// report's counts say their final figure from the start; a toast is an alert;
// a page under another one is left out.
#include "app/error_page.h"
#include "common/base/temp.h"
#include "common/net/dio_util_testing.h"
#include "common/toast/toast.h"
#include "common/ui/al_device.h"
#include "features/activity_report/activity_report_model.h"
#include "features/activity_report/activity_report_page.h"
#include "features/activity_report/service/activity_report_entity.h"
#include "features/album/album_chooser.h"
#include "features/album/album_grid.h"
#include "features/album/album_page.h"
#include "features/feedback/comment_suggest.h"
#include "features/message/message_home_page.h"
#include "features/message/model/message.h"
#include "features/prestige/reputations_page.h"
#include "plugin/kelmoro_flutter_plugin.h"
#include "runtime/accessibility.h"
#include "runtime/kinetic_scroll.h"
#include "runtime/page_container.h"
#include "support/page_fixture.h"
#include "support/sample_photos.h"
#include "support/sample_report.h"
#include "support/test_host.h"

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace kelmoro;
using test::TestHost;

namespace {

using Iface = QAccessibleInterface*;

const QString kPress = QAccessibleActionInterface::pressAction();

// What a reader can reach from `root`, in reading order: an interface that
// reports itself invisible is left out, and so is everything inside it.
QList<Iface> readerTree(QWidget* root)
{
    QList<Iface> out;
    // A std::function, because the lambda calls itself by name. A parent is listed before its
    // children and the children in index order, which gives the reading order the tests compare
    // against.
    std::function<void(Iface)> walk = [&](Iface iface) {
        if (!iface || !iface->isValid() || iface->state().invisible)
            return;
        out << iface;
        for (int i = 0; i < iface->childCount(); ++i)
            walk(iface->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(root));
    return out;
}

QStringList namesWith(const QList<Iface>& tree, QAccessible::Role role)
{
    // Doubles and order are kept, so comparing the result with an expected list also fails on an
    // extra element, a repeated one or a changed order.
    QStringList names;
    for (Iface i : tree)
        if (i->role() == role)
            names << i->text(QAccessible::Name);
    return names;
}

// Returns the first match in reading order, or null when there is none; tests use the null to show
// that an element is absent from the tree.
Iface named(const QList<Iface>& tree, QAccessible::Role role, const QString& name)
{
    for (Iface i : tree)
        if (i->role() == role && i->text(QAccessible::Name) == name)
            return i;
    return nullptr;
}

bool reaches(const QList<Iface>& tree, const QObject* object)
{
    // Compares the objects behind the interfaces, so a widget is found whatever role or name it
    // reports.
    return std::any_of(tree.begin(), tree.end(), [&](Iface i) { return i->object() == object; });
}

QStringList actionsOf(Iface iface)
{
    // A missing element and one without actions both give an empty list, so a comparison with the
    // expected actions fails instead of dereferencing null.
    QAccessibleActionInterface* actions = iface ? iface->actionInterface() : nullptr;
    return actions ? actions->actionNames() : QStringList();
}

// A reader's press: fails the test when the element offers none.
void press(Iface iface)
{
    // A failed check leaves only this helper: the calling test is marked as failed but goes on
    // with its next line.
    QVERIFY(iface);
    QVERIFY2(actionsOf(iface).contains(kPress), qPrintable(iface->text(QAccessible::Name)));
    iface->actionInterface()->doAction(kPress);
    // Lets the reactions queued on the event loop run before the caller looks at the page. Answers
    // from the network may take longer and need a wait of their own.
    TestHost::settle();
}

// What the module tells a screen reader while a test runs (Qt itself passes
// nothing on while no reader is active, as on the offscreen platform).
struct Heard {
    // The fields are copied because the event itself is only good during the handler. The QPointer
    // turns null when its object dies, so a new object at the same address is not taken for the
    // old one.
    struct Event {
        QAccessible::Event type;
        QPointer<QObject> object;
    };
    // Static, since the listener is a plain function with no object to write to. The list is
    // shared by all tests and emptied before each data row.
    static inline QList<Event> events;
    static void handler(QAccessibleEvent* e) { events.append({e->type(), e->object()}); }
    static int count(QAccessible::Event type, const QObject* object)
    {
        // Both type and object must match, so an event raised on a child or a parent of the
        // element does not count for it.
        return int(std::count_if(events.begin(), events.end(), [&](const Event& e) {
            return e.type == type && e.object == object;
        }));
    }
};

using test::photos;

// Two content cards with titles of their own, three pictures each.
Value reportCards()
{
    // The titles become the names of the card buttons; they differ so that a test can press the
    // second card and know which one answered.
    Value cards = test::sampleCards(2, 3);
    cards[0]["guide"] = "第 1 组";
    cards[1]["guide"] = "第 2 组";
    return cards;
}

Value reputation()
{
    // Builds one tag. The badge addresses stay on the loopback interface, so no picture is asked
    // of another machine.
    const auto tag = [](int id, const std::string& name, int level) {
        return Value{{"tag_id", id},
                     {"tag_name", name},
                     {"level", level},
                     {"gray_badge", "http://127.0.0.1:9/b/gray.png"},
                     {"light_badge", "http://127.0.0.1:9/b/light.png"}};
    };
    // One category with two tags, one at level 2 and one at level 0, so that both a tag with a
    // level and one without are on the page when its captions are checked.
    return {{"error", 0},
            {"message", "success"},
            {"data",
             {{"introduce", Value::array({{{"question", "什么是专家声望？"},
                                           {"answer", "分享优质内容就能点亮徽章。"}}})},
              {"reputations",
               Value::array({{{"category", "护肤"},
                              {"expert_tags",
                               Value::array({tag(1, "保湿达人", 2), tag(2, "控油能手", 0)})}}})}}}};
}

// One of the five pages, opened with its fixture data in the shared page
// fixture; `maxCount` and `photoCount` are the album's.
struct Screen {
    test::PageFixture pf;
    QWidget* page = nullptr;

    // The name picks the opener and is the same word the data rows carry. The two counts reach
    // only the album; an unknown name ends the whole test program through qFatal rather than
    // failing one row.
    explicit Screen(const QString& name, int maxCount = 9, int photoCount = 5)
    {
        ALDevice::resetForTest();
        // Members are built before this body runs, so the fixture's server already has its
        // address. It is set before a page is built, so that a request made on opening goes there.
        net::setDefaultBaseUrlForTest(pf.api.baseUrl());
        if (name == "activity_report")
            openReport();
        else if (name == "prestige")
            openPrestige();
        else if (name == "album")
            openAlbum(maxCount, photoCount);
        else if (name == "comment_suggest")
            openFeedback();
        else if (name == "message_home")
            openMessages();
        else if (name == "error")
            page = pf.open(new app::ErrorPage(QStringLiteral("没有这个页面")),
                           QStringLiteral("no_such_page"));
        else
            qFatal("no page %s", qPrintable(name));
    }
    ~Screen()
    {
        // The body of a destructor runs before the members are destroyed, so the override is gone
        // before the server it points to. Without this the next Screen's predecessor would leave a
        // dead address behind.
        net::setDefaultBaseUrlForTest(std::nullopt);
        ALDevice::resetForTest();
    }

    void openReport()
    {
        // The route answers with no content, so the figures on the page come from notifyView below
        // and not from a reply whose arrival would have to be waited for.
        pf.api.setReply(QStringLiteral("/api/v1/survey_question/report"),
                        {204, {}, "application/x-empty", {}});
        auto* report = pf.open(new report::ActivityReportPage(279, 1, QStringLiteral("home")),
                               QStringLiteral("activity_report"), {{"fromPage", "home"}});
        page = report;
        // The rank 1234 and the share 73 given here are the figures countsSayTheirFinalFigure
        // expects as "1234 名" and "73%"; change them together.
        report->model()->liveData.notifyView(
            report::ActivityReportEntity::fromJson(test::reportEnvelope(reportCards(), 1234, 73)));
        TestHost::settle();
        pf.clock.advance(32); // the cards below the first screen are built a frame later
        TestHost::settle();
    }
    void openPrestige()
    {
        // Set before the page opens, so that its first request already finds the prepared answer.
        pf.api.setReply(
            QStringLiteral("/api/v1/reputations"),
            {200, QByteArray::fromStdString(reputation().dump()), "application/json", {}});
        // The name passed here is part of the page's title, which pagesReadAsTheyShow expects as
        // "张三的专家声望".
        auto* prestige = pf.open(
            new prestige::ReputationsPage(1001, QStringLiteral("张三"), QStringLiteral("home")),
            QStringLiteral("prestige"), {{"fromPage", "home"}});
        page = prestige;
        // The answer comes over the loopback network.
        QVERIFY(QTest::qWaitFor(
            [&] { return prestige->state()->body()->shown() == ui::BodySwitch::Shown::content; },
            10000));
        TestHost::settle();
    }
    void openAlbum(int maxCount, int photoCount)
    {
        // The rule must stand before the page opens, or a scan made on opening would find no
        // handler. It gives two folders: with the default of five photos the chooser lists them as
        // "全部相片 (5)" and "Camera (2)", names that the tests look up word for word.
        pf.host.answer(QString::fromLatin1(plugin::KelmoroFlutterPlugin::channelName),
                       "scan_image_picker",
                       {{"IsKelmoroAlbumAllImages", photos(1, photoCount)},
                        {"Camera", photos(1, 2, QStringLiteral("/cam"))}});
        page = pf.open(new album::AlbumPage(QStringLiteral("p"), true, maxCount, std::nullopt),
                       QStringLiteral("album"));
        TestHost::settle();
    }
    void openFeedback()
    {
        const Value params{{"Cookie", "sid=1"}};
        page = pf.open(new feedback::CommentSuggest(params), QStringLiteral("comment_suggest"),
                       params);
        TestHost::settle();
    }
    void openMessages()
    {
        // The message is put into the state before the page is opened, so the page has a row to
        // show from its first build, without any answer from the host or the network.
        auto* messages = new message::MessageHomePage(Value::object());
        auto unread = std::make_shared<message::Message>();
        unread->sender = QStringLiteral("小美");
        unread->text = QStringLiteral("晚上好");
        messages->state()->messages = {unread};
        page = pf.open(messages, QStringLiteral("message_home"));
        TestHost::settle();
        pf.clock.advance(1000); // the first refresh runs its course
    }

    // Walks the page anew on each call, as do button and cell, so a lookup after a press sees the
    // page as it is then. A list kept from before the press does not gain or lose elements.
    QList<Iface> tree() { return readerTree(page); }
    Iface button(const QString& name) { return named(tree(), QAccessible::Button, name); }
    Iface cell(const QString& name) { return named(tree(), QAccessible::Cell, name); }
    // Cast to int so that QCOMPARE, which wants both sides of one type, can take it next to a
    // plain number.
    int closes() const { return int(pf.host.closeRequests().size()); }
};

} // namespace

// The tests are driven by data rows, and each row builds its own Screen on the stack. Page,
// server, clock and host are therefore new every time, which is why counts of requests and close
// requests can be compared with exact numbers.
class AccessibilityTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        accessibility::install(); // as the module entry does, before any page is built
        accessibility::setListener(&Heard::handler);
    }
    void cleanupTestCase() { accessibility::setListener(nullptr); }
    // What an earlier row raised must not count: toastIsAnAlert expects exactly one alert.
    void init() { Heard::events.clear(); }

    // Every tap target is a button with the page's words and a press; the page
    // is a pane named by its title, which is its header where it has a bar;
    // each button's words are said by that button alone.
    void pagesReadAsTheyShow_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("chooserOpen");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("headers");
        // Names stand in reading order and the list is complete: a button that is added, dropped
        // or moved on a page has to be changed here too.
        QTest::addColumn<QStringList>("buttons");
        const QStringList none;
        QTest::newRow("report") << "activity_report" << false << "你一年的颜值氪金约为："
                                << QStringList{"你一年的颜值氪金约为："}
                                << QStringList{"返回", "再测一次", "第 1 组", "第 2 组"};
        QTest::newRow("prestige") << "prestige" << false << "张三的专家声望"
                                  << QStringList{"张三的专家声望"} << QStringList{"返回"};
        QTest::newRow("album") << "album" << false << "全部相片" << QStringList{"全部相片"}
                               << QStringList{"取消", "选择相册", "下一步"};
        // The same page after its chooser was opened: the three buttons of the bar stay first and
        // the two folder rows follow, each with its number of photos.
        QTest::newRow("album, chooser open")
            << "album" << true << "全部相片" << QStringList{"全部相片"}
            << QStringList{"取消", "选择相册", "下一步", "全部相片 (5)", "Camera (2)"};
        QTest::newRow("feedback") << "comment_suggest" << false << "意见与建议"
                                  << QStringList{"意见与建议"} << QStringList{"返回", "提交"};
        QTest::newRow("messages") << "message_home" << false << "消息" << QStringList{"消息"}
                                  << none;
        QTest::newRow("error page, no bar") << "error" << false << "出错页面" << none << none;
    }
    void pagesReadAsTheyShow()
    {
        QFETCH(QString, page);
        QFETCH(bool, chooserOpen);
        QFETCH(QString, title);
        QFETCH(QStringList, headers);
        QFETCH(QStringList, buttons);
        Screen s(page);
        // Opened by a reader's press and not by a call into the page, so the row also depends on
        // that button working.
        if (chooserOpen)
            press(s.button(QStringLiteral("选择相册")));

        Iface pageIface = QAccessible::queryAccessibleInterface(s.page);
        QCOMPARE(pageIface->role(), QAccessible::Pane);
        QCOMPARE(pageIface->text(QAccessible::Name), title);
        const QList<Iface> tree = s.tree();
        QCOMPARE(namesWith(tree, QAccessible::Heading), headers);
        QCOMPARE(namesWith(tree, QAccessible::Button), buttons);
        for (const QString& name : buttons) {
            // Pressed, and focused only by what takes the focus: no tap area does.
            QCOMPARE(actionsOf(named(tree, QAccessible::Button, name)), QStringList{kPress});
            int saying = 0;
            // Adds one for each element of any role whose name is exactly this text. A label
            // reading 返回 left in the tree beside the button 返回 would make two, and a reader would
            // say the word twice.
            for (Iface i : tree)
                saying += i->text(QAccessible::Name) == name;
            QVERIFY2(saying == 1,
                     qPrintable(QStringLiteral("\"%1\" is said %2 times").arg(name).arg(saying)));
        }
    }

    // A reader's press does what a finger's tap on the same element does.
    void pressDoesWhatATapDoes_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("target");
        // The effect is a key, not a text on the page: it chooses the branch of checks in the
        // test, and a word no branch knows fails the row.
        QTest::addColumn<QString>("effect");
        QTest::newRow("提交 posts the form") << "comment_suggest"
                                             << "提交"
                                             << "posted";
        QTest::newRow("返回 leaves the form unsent") << "comment_suggest"
                                                     << "返回"
                                                     << "closed";
        QTest::newRow("再测一次 leaves the report") << "activity_report"
                                                    << "再测一次"
                                                    << "closed";
        // Cards are numbered from 0 in their addresses, so the second card, 第 2 组, is content 1.
        QTest::newRow("a card opens its content") << "activity_report"
                                                  << "第 2 组"
                                                  << "content 1";
        QTest::newRow("选择相册 opens the chooser") << "album"
                                                    << "选择相册"
                                                    << "expanded";
        QTest::newRow("a folder row shows its photos") << "album"
                                                       << "Camera (2)"
                                                       << "folder";
        // Nothing is chosen beforehand, so this row also holds that the page closes with no picks
        // at all.
        QTest::newRow("下一步 hands the picks back") << "album"
                                                     << "下一步"
                                                     << "closed";
        QTest::newRow("a photo cell is chosen") << "album"
                                                << "p4.jpg"
                                                << "selected";
        // The finger goes to the part that shows, not to the bar over the hidden half.
        QTest::newRow("a cell half scrolled away is chosen") << "album"
                                                             << "p2.jpg"
                                                             << "scrolled";
    }
    void pressDoesWhatATapDoes()
    {
        QFETCH(QString, page);
        QFETCH(QString, target);
        QFETCH(QString, effect);
        // Thirty photos give the grid more rows than the view holds, which the scrolled row needs;
        // the others keep the five that the names and folder counts assume.
        Screen s(page, 9, effect == "scrolled" ? 30 : 5);
        // A closing parenthesis marks a folder row such as "Camera (2)".
        if (target.endsWith(QStringLiteral(")")))
            press(s.button(QStringLiteral("选择相册"))); // folder rows are in the chooser
        if (effect == "scrolled") {
            auto* grid = s.page->findChild<album::AlbumGrid*>();
            // With a cell side of 100 the view starts at 70. The first row's middle, at 50, lies
            // above it and only the lower 30 show, so a press aimed at the middle of the cell
            // would miss it.
            KineticScroller::of(grid)->jumpTo(grid->cellSide() * 0.7); // the first row's middle
            TestHost::settle();                                        // is out of the view
        }
        // Installed after the page has opened and before the press, in the only row that expects a
        // request.
        if (effect == "posted")
            s.pf.api.setHandler([](const test::HttpFixture::Request&) {
                return test::HttpFixture::Reply{
                    200, R"({"error":0,"message":"ok"})", "application/json", {}};
            });
        Iface iface = target.endsWith(QStringLiteral(".jpg")) ? s.cell(target) : s.button(target);
        QVERIFY2(iface, qPrintable(target));
        // The element starts neither chosen nor open, so finding it so later shows that the press
        // did it.
        QVERIFY(!(iface->state().selected || iface->state().expanded));
        press(iface);

        if (effect == "posted") {
            // The close follows the server's answer and arrives some time after the press, so it
            // is waited for; the other closing rows have it once press has settled.
            QVERIFY(QTest::qWaitFor([&] { return s.closes() == 1; }, 5000));
            QCOMPARE(s.pf.api.requests().size(), 1);
            // Exactly one request: opening the page sent none and the press did not post twice.
            QCOMPARE(s.pf.api.requests().first().method, QByteArray("POST"));
            QCOMPARE(s.pf.api.requests().first().path, QStringLiteral("/api/v1/suggestion"));
        } else if (effect == "closed") {
            QCOMPARE(s.closes(), 1);
            if (page == "comment_suggest")
                QCOMPARE(s.pf.api.requests().size(), 0); // nothing sent
        } else if (effect == "content 1") {
            // The jump leaves the module as a call to the host, so it is read from the host's
            // record. In the address, id is the card's index and 279 the record the report was
            // opened with.
            const auto jumps = s.pf.host.callsTo(QString::fromLatin1(Temp::channelName),
                                                 QStringLiteral("FLUTTER_TO_PICTORIAL"));
            QCOMPARE(int(jumps.size()), 1);
            QCOMPARE(jumps.front()->arguments.at("url"),
                     Value("kelmoro://content?id=1&survey_record_id=279"));
        } else if (effect == "expanded") {
            // The interface fetched before the press is asked again: it reports the state of the
            // moment, not that of when it was fetched.
            QVERIFY(iface->state().expandable && iface->state().expanded);
            QVERIFY(s.page->findChild<album::ChooserLayer*>()->isVisible());
            QVERIFY(Heard::count(QAccessible::StateChanged, iface->object()) > 0);
            press(iface); // and closes it again
            QVERIFY(iface->state().collapsed && !iface->state().expanded);
            // The layer is gone from the page's children, not merely hidden, as findChild would
            // still return a hidden one.
            QVERIFY(!s.page->findChild<album::ChooserLayer*>());
        } else if (effect == "folder") {
            // The bar's title now carries the folder's name in place of 全部相片.
            QCOMPARE(namesWith(s.tree(), QAccessible::Heading), QStringList{"Camera"});
            QVERIFY(s.cell(QStringLiteral("p2.jpg")));
            // Camera holds two photos, so p2.jpg remains and p5.jpg, known only to the full list,
            // must be gone.
            QVERIFY(!s.cell(QStringLiteral("p5.jpg"))); // only the folder's photos
            // Choosing a folder also closes the chooser.
            QVERIFY(s.button(QStringLiteral("选择相册"))->state().collapsed);
        } else if (effect == "selected" || effect == "scrolled") {
            QVERIFY(iface->state().selectable && iface->state().selected);
            // The widget's own property has to agree with what the interface reports, so that what
            // shows and what is read do not part.
            QCOMPARE(iface->object()->property("selected"), QVariant(true));
            // A press that landed on the bar above the grid would have opened the chooser instead.
            QVERIFY(!s.page->findChild<album::ChooserLayer*>());
        } else {
            QFAIL("unknown effect");
        }
    }

    // Album cells say whether they are chosen and whether they can be, and a
    // reader hears of each change.
    void albumCellStates_data()
    {
        QTest::addColumn<int>("maxCount");
        // Pressed one after the other in this order; a name given twice is chosen and then let go.
        QTest::addColumn<QStringList>("pressed");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QStringList>("disabled");
        QTest::newRow("one chosen")
            << 9 << QStringList{"p2.jpg"} << QStringList{"p2.jpg"} << QStringList{};
        // With a limit of two, p1 and p3 fill the selection. The other three cells become
        // disabled, while the chosen two stay enabled so that they can be let go.
        QTest::newRow("selection full")
            << 2 << QStringList{"p1.jpg", "p3.jpg"} << QStringList{"p1.jpg", "p3.jpg"}
            << QStringList{"p2.jpg", "p4.jpg", "p5.jpg"};
        QTest::newRow("chosen, then let go")
            << 9 << QStringList{"p1.jpg", "p1.jpg"} << QStringList{} << QStringList{};
    }
    void albumCellStates()
    {
        QFETCH(int, maxCount);
        QFETCH(QStringList, pressed);
        QFETCH(QStringList, selected);
        QFETCH(QStringList, disabled);
        Screen s(QStringLiteral("album"), maxCount);
        for (const QString& name : pressed)
            press(s.cell(name));

        const QList<Iface> tree = s.tree();
        // The camera cell comes first in the grid, ahead of the photos. The parentheses around the
        // list keep its commas from being read as further arguments of the macro.
        QCOMPARE(namesWith(tree, QAccessible::Cell),
                 (QStringList{"本地相机", "p1.jpg", "p2.jpg", "p3.jpg", "p4.jpg", "p5.jpg"}));
        Iface camera = named(tree, QAccessible::Cell, QStringLiteral("本地相机"));
        // The camera cell is an action and not a choice: it is never selectable, and it stays
        // enabled even in the row where the selection is full.
        QVERIFY(!camera->state().selectable && !camera->state().disabled);
        QCOMPARE(actionsOf(camera), QStringList{kPress});
        QStringList isSelected, isDisabled;
        for (int i = 1; i <= 5; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i);
            Iface cell = named(tree, QAccessible::Cell, name);
            QVERIFY(cell->state().selectable);
            if (cell->state().selected)
                isSelected << name;
            if (cell->state().disabled)
                isDisabled << name;
        }
        QCOMPARE(isSelected, selected);
        QCOMPARE(isDisabled, disabled);
        // At least one event for each pressed cell; the exact number is left open, since a cell
        // pressed twice changes twice.
        for (const QString& name : pressed)
            QVERIFY(Heard::count(QAccessible::StateChanged,
                                 named(tree, QAccessible::Cell, name)->object())
                    > 0);
    }

    // Pictures that only decorate, and texts that something around them says
    // already, show on the screen but are not in the reader's tree.
    void decorationsAreLeftOut_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("chooserOpen");
        QTest::addColumn<QStringList>("objectNames");
        QStringList figures;
        // Gives the names figure_0 to figure_10, all of which must exist on the page.
        for (int i = 0; i < 11; ++i)
            figures << QStringLiteral("figure_%1").arg(i);
        QTest::newRow("report: figures and the you marker") << "activity_report" << false
                                                            << (figures << "you_marker"
                                                                        << "figures");
        // The words of these labels are already in the name of what holds them: card_guide_0 in
        // its card's button, money_number and the other numbers in their counts.
        QTest::newRow("report: arrows, icons, repeated words")
            << "activity_report" << false
            << QStringList{"nav_back",          "card_arrow_0",    "card_guide_0", "test_again",
                           "draft_image",       "draft_image_tap", "money_number", "money_yuan",
                           "percentage_number", "ranking_number"};
        QTest::newRow("album: chevron and bar words")
            << "album" << false << QStringList{"title_arrow", "cancel_text", "next_text"};
        // Covers and names of folders exist only in the open chooser, so this row needs it open.
        QTest::newRow("album: folder covers and names")
            << "album" << true << QStringList{"dir_cover", "dir_name"};
        QTest::newRow("prestige: back icon and tag captions")
            << "prestige" << false << QStringList{"nav_back", "tag_text_0_0", "tag_text_0_1"};
        QTest::newRow("feedback: back icon")
            << "comment_suggest" << false << QStringList{"nav_back"};
    }
    void decorationsAreLeftOut()
    {
        QFETCH(QString, page);
        QFETCH(bool, chooserOpen);
        QFETCH(QStringList, objectNames);
        Screen s(page);
        if (chooserOpen)
            press(s.button(QStringLiteral("选择相册")));
        const QList<Iface> tree = s.tree();
        for (const QString& name : objectNames) {
            const QList<QWidget*> found = s.page->findChildren<QWidget*>(name);
            // A name that matches nothing fails, or else a renamed widget would let the row pass
            // without checking anything.
            QVERIFY2(!found.isEmpty(), qPrintable(name));
            // One name may belong to several widgets, as with dir_cover in each folder row, and
            // each of them has to be left out.
            for (QWidget* w : found) {
                // A widget that is hidden would be missing from the tree anyway, so only a visible
                // one shows that it was left out on purpose.
                QVERIFY2(w->isVisible(), qPrintable(name + " does not show"));
                QVERIFY2(!reaches(tree, w), qPrintable(name + " is in the reader's tree"));
            }
        }
    }

    // A count names itself by its final figure, with its words, from its first
    // frame to its last; the figure it shows while it counts is left to it.
    void countsSayTheirFinalFigure_data()
    {
        // The first two columns are object names: the count as a whole, which is read, and the
        // label inside it with the running figure, which is not. The third is the full name with
        // its unit.
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("figureLabel");
        QTest::addColumn<QString>("name");
        QTest::newRow("amount") << "amount"
                                << "money_number"
                                << "¥5678";
        QTest::newRow("beaten share") << "percentage"
                                      << "percentage_number"
                                      << "73%";
        QTest::newRow("rank") << "ranking"
                              << "ranking_number"
                              << "1234 名";
    }
    void countsSayTheirFinalFigure()
    {
        QFETCH(QString, count);
        QFETCH(QString, figureLabel);
        QFETCH(QString, name);
        Screen s(QStringLiteral("activity_report"));
        QWidget* counter = s.pf.find<QWidget>(count);
        auto* figure = s.pf.find<QLabel>(figureLabel);
        Iface iface = QAccessible::queryAccessibleInterface(counter);
        QCOMPARE(iface->role(), QAccessible::StaticText);
        QCOMPARE(iface->text(QAccessible::Name), name);
        // Run at three moments of the animation; the text passed in tells a failure which one it
        // was. The tree is walked afresh each time, while the interface stays the same.
        const auto check = [&](const char* when) {
            const QList<Iface> tree = s.tree();
            QVERIFY2(reaches(tree, counter), when);
            QVERIFY2(!reaches(tree, figure), when);
            QCOMPARE(iface->text(QAccessible::Name), name);
        };
        // Opening the report moved the clock by just 32 ms, so the name has to be final while the
        // figure has hardly begun to count.
        check("before the count");
        s.pf.clock.advanceTo(1200); // every count under way, none finished
        // The figure on show must not be part of the final name yet. The manual clock makes it the
        // same in every run, which this check needs: a passing figure of 12 would be found inside
        // "1234 名".
        QVERIFY2(!name.contains(figure->text()), qPrintable(figure->text()));
        check("while it counts");
        s.pf.clock.advanceTo(3000);
        // By now the label shows the final figure, so 1234 is found in "1234 名".
        QVERIFY(name.contains(figure->text()));
        check("at its end");
    }

    // A toast is an alert, and a reader is told at once when it shows.
    void toastIsAnAlert_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("message");
        QTest::newRow("a page's message") << "message_home"
                                          << "网络错误";
        QTest::newRow("a refused post") << "comment_suggest"
                                        << "内容不能为空";
    }
    void toastIsAnAlert()
    {
        QFETCH(QString, page);
        QFETCH(QString, message);
        Screen s(page);
        if (page == "comment_suggest") {
            // The server takes the post but answers with an error code, and the toast has to carry
            // the server's own message.
            s.pf.api.setHandler([](const test::HttpFixture::Request&) {
                return test::HttpFixture::Reply{
                    200, R"({"error":1,"message":"内容不能为空"})", "application/json", {}};
            });
            press(s.button(QStringLiteral("提交")));
            // The toast appears only after the answer has come, so its box is polled for; the
            // other row shows it directly and needs no wait.
            QVERIFY(QTest::qWaitFor([&] { return s.pf.container.findChild<ToastBox*>(); }, 5000));
        } else {
            Toast::show(s.page, message);
        }
        // Looked for in the whole container, since a toast need not be a child of the page that
        // raised it.
        auto* box = s.pf.container.findChild<ToastBox*>();
        QVERIFY(box);
        Iface iface = QAccessible::queryAccessibleInterface(box);
        QCOMPARE(iface->role(), QAccessible::AlertMessage);
        QCOMPARE(iface->text(QAccessible::Name), message);
        // Walked from the container for the same reason: the page's own tree may not include the
        // box.
        QVERIFY(reaches(readerTree(&s.pf.container), box));
        // Exactly one, so that a reader does not say the same message twice.
        QCOMPARE(Heard::count(QAccessible::Alert, box), 1);
    }

    // A page under another one, in its container or as the route "/" under a
    // container of its own, is not in the reader's tree while it is covered.
    void coveredPagesAreLeftOut_data()
    {
        QTest::addColumn<bool>("ownContainer");
        QTest::newRow("a page under a page in one container") << false;
        QTest::newRow("the route / under an opened page") << true;
    }
    void coveredPagesAreLeftOut()
    {
        QFETCH(bool, ownContainer);
        Screen s(QStringLiteral("activity_report"));
        // Declared after the Screen and so destroyed before it: the containers inside the window
        // go while the fixture's server and host still stand.
        QWidget window;
        window.resize(375, 667);
        // In the first row all three are the fixture's container, where the new page is pushed
        // over the report that is already open.
        QWidget* under = &s.pf.container;
        PageContainer* over = &s.pf.container;
        QWidget* root = &s.pf.container;
        if (ownContainer) {
            // As a host shows them: the module's route under the page it opened, in one window.
            auto* route = new PageContainer(&window);
            route->push(new report::ActivityReportPage(279, 1, QString()), QStringLiteral("/"),
                        QStringLiteral("root_1"), Value::object());
            // Made after the route's container, so it lies above it among the window's children;
            // with the same geometry it covers it completely.
            over = new PageContainer(&window);
            for (PageContainer* c : {route, over})
                c->setGeometry(window.rect());
            under = route;
            root = &window;
            window.show();
        }
        const Value params{{"Cookie", "sid=1"}};
        over->push(new feedback::CommentSuggest(params), QStringLiteral("comment_suggest"),
                   QStringLiteral("comment_suggest_9"), params);
        TestHost::settle();

        // Walked from what holds both pages, so the covered one is within reach and is missing
        // only because it reports itself invisible.
        QList<Iface> tree = readerTree(root);
        QVERIFY(named(tree, QAccessible::Button, QStringLiteral("提交")));
        QVERIFY(!named(tree, QAccessible::Button, QStringLiteral("再测一次")));
        if (ownContainer) {
            QVERIFY(under->isVisible()); // shown, and covered
            QVERIFY(QAccessible::queryAccessibleInterface(under)->state().invisible);
            // Once the page above goes, the route is read again.
            over->hide();
            // The first list is a snapshot, so the tree is walked again. No event loop turn is
            // needed after hiding: the state is worked out when it is asked for.
            tree = readerTree(root);
            QVERIFY(named(tree, QAccessible::Button, QStringLiteral("再测一次")));
            QVERIFY(!named(tree, QAccessible::Button, QStringLiteral("提交")));
        }
    }
};

// Makes the QApplication that the widgets need and runs the private slots. The include below it
// brings in the moc code for a Q_OBJECT class that is declared in a source file.
QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
