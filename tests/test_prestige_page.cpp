// The reputation screen at 375 × 667 and at 414 × 896, fed by a real server
// on 127.0.0.1: the title rules, the body's three views, the category band
// and tag grid with their sizes, colours and badge sources, the list that
// scrolls by one finger and makes only the blocks and cells near the screen
// however many categories there are, and the back control that closes the
// page with exactly one page end.
#include "common/net/dio_util.h"
#include "common/toast/toast.h"
#include "common/ui/page_kit.h"
#include "features/prestige/prestige_style.h"
#include "features/prestige/reputation_list.h"
#include "features/prestige/reputations_model.h"
#include "features/prestige/reputations_page.h"
#include "runtime/display.h"
#include "runtime/kinetic_scroll.h"
#include "runtime/network_image.h"
#include "runtime/page_container.h"
#include "support/console_capture.h"
#include "support/page_fixture.h"

#include <QLabel>
#include <QScrollBar>
#include <QtTest>

#include <climits>

using namespace kelmoro;
using namespace kelmoro::prestige;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const char* const kBury = "flutter_bury_channel";
const char* const kPath = "/api/v1/reputations";

Value tag(int id, const std::string& name, Value level)
{
    Value t = {{"tag_id", id},
               {"tag_name", name},
               {"gray_badge", "http://127.0.0.1:9/b/" + std::to_string(id) + "_gray.png"},
               {"light_badge", "http://127.0.0.1:9/b/" + std::to_string(id) + "_light.png"}};
    if (!level.is_discarded())
        t["level"] = level;
    return t;
}

Value document(Value reputations,
               Value introduce = Value::array({{{"question", "什么是专家声望？"},
                                                {"answer", "分享优质内容就能点亮徽章。"}}}))
{
    Value data = Value::object();
    if (!introduce.is_discarded())
        data["introduce"] = std::move(introduce);
    if (!reputations.is_discarded())
        data["reputations"] = std::move(reputations);
    return {{"error", 0}, {"message", "success"}, {"extra", nullptr}, {"data", std::move(data)}};
}

// Five tags, two of them lit; levels 0, −1 and none are unlit.
Value fiveTags()
{
    const Value none(Value::value_t::discarded);
    return Value::array(
        {{{"category", "护肤"},
          {"expert_tags",
           Value::array({tag(1, "保湿达人", 2), tag(2, "控油能手", 0), tag(3, "抗老研究员", 1),
                         tag(4, "敏感肌守护者", -1), tag(5, "防晒专家", none)})}}});
}

Value manyCategories(int categories, int tags)
{
    Value list = Value::array();
    for (int c = 0; c < categories; ++c) {
        Value t = Value::array();
        for (int i = 0; i < tags; ++i)
            t.push_back(tag(c * 100 + i + 1, "标签" + std::to_string(i), i % 3));
        list.push_back({{"category", "分类" + std::to_string(c)}, {"expert_tags", t}});
    }
    return list;
}

// The categories of a long reputation repeat a pattern: category i has
// tags[i % n] tags (every other one lit) and a long name when longNames[i % n].
struct Pattern {
    QList<int> tags;
    QList<bool> longNames;

    int size() const { return int(tags.size()); }
    QString name(qint64 i) const
    {
        QString name = QStringLiteral("分类%1").arg(i);
        if (longNames[int(i % size())])
            name +=
                QStringLiteral("的名字很长").repeated(20); // more than two lines at any phone width
        return name;
    }
    QString tagText(int tag) const
    {
        return tag % 2 ? QStringLiteral("Lv1 t%1").arg(tag) : QStringLiteral("t%1").arg(tag);
    }
    Reputations category(qint64 i) const
    {
        Reputations r;
        r.category = name(i).toStdString();
        r.expertTags.emplace();
        for (int t = 0; t < tags[int(i % size())]; ++t) {
            ExpertTags tag;
            tag.tagName = "t" + std::to_string(t);
            if (t % 2)
                tag.level = 1;
            r.expertTags->push_back(tag);
        }
        return r;
    }
    // The decoded reply: the introduction and `count` categories.
    PrestigeEntity entity(int count) const
    {
        Data data;
        data.introduce = std::vector<Introduce>{{"什么是专家声望？", "分享优质内容就能点亮徽章。"}};
        data.reputations.emplace();
        data.reputations->reserve(std::size_t(count));
        for (int i = 0; i < count; ++i)
            data.reputations->push_back(category(i));
        PrestigeEntity e;
        e.error = 0;
        e.message = "success";
        e.data = std::move(data);
        return e;
    }
};

// The page on the shared page fixture (stepped clock, recording host that
// answers the tracking channel, loopback API, a container of the window's
// size), with the reputation endpoint answering as told.
struct Fixture : test::PageFixture {
    test::ConsoleCapture console;
    QPointer<ReputationsPage> page;

    explicit Fixture(QSize size) : PageFixture(size) {}

    void reply(int status, const QByteArray& body)
    {
        api.setReply(kPath, {status, body, "application/json", {}});
    }
    void reply(const Value& json) { reply(200, QByteArray::fromStdString(json.dump())); }

    // Opens the page; its set-up runs once it stands in the container.
    void open(std::optional<QString> name = QStringLiteral("张三"))
    {
        page = PageFixture::open(new ReputationsPage(1001, std::move(name), QStringLiteral("home")),
                                 QStringLiteral("prestige"), Value{{"fromPage", "home"}});
    }
    // Opens the page and waits until the answer left the loading view.
    bool openLoaded(std::optional<QString> name = QStringLiteral("张三"))
    {
        open(std::move(name));
        const bool loaded = QTest::qWaitFor(
            [&] { return page->state()->body()->shown() != ui::BodySwitch::Shown::loading; },
            10000);
        test::TestHost::settle();
        return loaded;
    }
    // Runs the event loop until the client has the server's answer, then delivers what is queued.
    bool awaitAnswer()
    {
        const bool answered = QTest::qWaitFor(
            [&] { return console.contains("相应之前") || console.contains("网络错误"); }, 10000);
        test::TestHost::settle();
        return answered;
    }

    ReputationList* list() const { return find<ReputationList>("reputation_list"); }
    QWindow* windowHandle() { return container.windowHandle(); }
    QPoint inWindow(QPoint pagePoint) const { return page->mapTo(page->window(), pagePoint); }
};

void addSizes(const char* name)
{
    QTest::addRow("%s at 375x667", name) << QSize(375, 667);
    QTest::addRow("%s at 414x896", name) << QSize(414, 896);
}

// Where the categories of a pattern stand in the list, from the heights of
// the pattern's blocks each measured on its own, and the bounds of what may
// exist around a screen.
struct Layout {
    Pattern pattern;
    qint64 count = 0;
    qint64 firstY = 0;         // the first category's top in the content
    std::vector<int> heights;  // of the pattern's categories
    std::vector<qint64> above; // the part of a period above each of them
    qint64 period = 0;
    int viewportHeight = 0;
    int maxBlocks = 0;
    int maxCells = 0;

    qint64 y(qint64 i) const
    {
        return firstY + i / pattern.size() * period + above[std::size_t(i % pattern.size())];
    }
    int height(qint64 i) const { return heights[std::size_t(i % pattern.size())]; }
    qint64 contentHeight() const { return y(count) + PrestigeSizes::closingStrip; }
    // The first category whose block meets the part of the content from `top`.
    qint64 firstShown(qint64 top) const
    {
        qint64 i = top > firstY ? (top - firstY) / period * pattern.size() : 0;
        while (i < count - 1 && y(i) + height(i) <= top)
            ++i;
        return i;
    }
};

} // namespace

Q_DECLARE_METATYPE(Pattern)

class PrestigePageTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_cache;
    // The blocks on the screen are the categories that stand there, and no
    // more blocks and cells exist than the screen's band can hold.
    void showsTheRightCategories(ReputationList* list, const Layout& layout);
private slots:
    void initTestCase() { NetworkImage::setCacheDirectory(m_cache.path()); }

    void title_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("title");
        const struct {
            const char* row;
            std::optional<QString> name;
            QString title;
        } rows[] = {
            {"张三", QStringLiteral("张三"), QStringLiteral("张三的专家声望")},
            {"abcdef", QStringLiteral("abcdef"), QStringLiteral("abcdef的专家声...")},
            {"empty text", QString(""), QStringLiteral("的专家声望")},
            {"no name", std::nullopt, QStringLiteral("我的专家声望")},
            {"ten units exactly", QStringLiteral("abcde"), QStringLiteral("abcde的专家声望")},
            // The 10th unit starts a two-unit character: cut before it, never through it.
            {"emoji at the cut", QStringLiteral("abcdefghi\U0001F600"),
             QStringLiteral("abcdefghi...")},
        };
        for (const auto& r : rows) {
            QTest::addRow("%s at 375x667", r.row) << QSize(375, 667) << r.name << r.title;
            QTest::addRow("%s at 414x896", r.row) << QSize(414, 896) << r.name << r.title;
        }
    }
    void title()
    {
        QFETCH(QSize, size);
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, title);
        Fixture f(size);
        f.reply(204, {});
        f.open(name);
        // From the first frame after set-up (its layout pass), before any answer.
        QCoreApplication::sendPostedEvents();
        auto* shown = f.find<ui::TextView>("title");
        QCOMPARE(shown->text(), title);
        QCOMPARE(shown->style().size, 16.0);
        QCOMPARE(shown->style().colour, PrestigeColors::ink());
        QVERIFY(std::abs(f.geometryOf(shown).center().x() - size.width() / 2)
                <= 1); // centred over the whole bar
        QVERIFY(f.find<QWidget>("nav_back_button"));
        QCOMPARE(f.find<QWidget>("nav_back")->property("source").toString(),
                 QStringLiteral("images/nav_back.png"));
    }

    // A category name broken into lines keeps them: the band grows to hold
    // them, as for a name too long for one line, rather than cutting them.
    void categoryNameOfTwoLines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("\\n") << QStringLiteral("护肤\n彩妆");
        QTest::newRow("\\r\\n") << QStringLiteral("护肤\r\n彩妆");
        QTest::newRow("U+2028") << QStringLiteral("护肤\u2028彩妆");
    }
    void categoryNameOfTwoLines()
    {
        QFETCH(QString, name);
        Fixture f(QSize(375, 667));
        Value categories = fiveTags();
        categories[0]["category"] = name.toStdString();
        f.reply(document(categories));
        QVERIFY(f.openLoaded());
        auto* view = f.find<ui::TextView>("category_name_0");
        QCOMPARE(view->shownLines(), (QStringList{"护肤", "彩妆"}));
        QVERIFY2(QRectF(view->rect()).contains(view->textRect()), "the name's lines are cut");
        const QRect band = f.geometryOf(f.find<QWidget>("category_band_0"));
        QVERIFY(band.height() > 30);
        QVERIFY(band.contains(f.geometryOf(view)));
        QCOMPARE(f.geometryOf(f.find<QWidget>("tag_grid_0")).top(), band.bottom() + 1);
    }

    void categoryOfFiveTags_data()
    {
        QTest::addColumn<QSize>("size");
        addSizes("five tags");
    }
    void categoryOfFiveTags()
    {
        QFETCH(QSize, size);
        Fixture f(size);
        f.reply(document(fiveTags()));
        QVERIFY(f.openLoaded());
        QVERIFY(f.list());
        QCOMPARE(f.find<ui::TextView>("category_name_0")->text(), QStringLiteral("护肤"));
        QCOMPARE(f.find<ui::TextView>("category_count_0")->text(), QStringLiteral("2/5"));
        for (const char* name : {"category_name_0", "category_count_0"}) {
            const ui::TextStyle& s = f.find<ui::TextView>(name)->style();
            QCOMPARE(s.size, 14.0);
            QCOMPARE(s.colour, QColor(Qt::white));
        }
        auto* band = f.find<QWidget>("category_band_0");
        QCOMPARE(band->size(), QSize(size.width(), 30));
        QCOMPARE(band->palette().color(QPalette::Window), PrestigeColors::band());
        QVERIFY(f.geometryOf(f.find<QWidget>("category_count_0")).right()
                > size.width() / 2); // the count at the right

        const QStringList kinds = {"light", "gray", "light", "gray", "gray"};
        const QStringList texts = {"Lv2 保湿达人", "控油能手", "Lv1 抗老研究员", "敏感肌守护者",
                                   "防晒专家"};
        const double cellW = size.width() / 3.0;
        const double cellH = cellW * 164 / 125;
        auto* grid = f.find<TagGrid>("tag_grid_0");
        QCOMPARE(grid->height(), qRound(2 * cellH)); // two rows of three
        QCOMPARE(grid->y(), 30);
        for (int i = 0; i < 5; ++i) {
            const QString at = QStringLiteral("0_%1").arg(i);
            auto* cell = f.find<QWidget>("tag_cell_" + at);
            QVERIFY2(cell, qPrintable(at));
            QCOMPARE(cell->x(), qRound((i % 3) * cellW));
            QCOMPARE(cell->y(), qRound((i / 3) * cellH));
            QCOMPARE(cell->width(), qRound((i % 3 + 1) * cellW) - qRound((i % 3) * cellW));
            QCOMPARE(cell->height(), qRound((i / 3 + 1) * cellH) - qRound((i / 3) * cellH));
            auto* badge = f.find<NetworkImage>("badge_" + at);
            QCOMPARE(badge->source(),
                     QStringLiteral("http://127.0.0.1:9/b/%1_%2.png").arg(i + 1).arg(kinds[i]));
            QCOMPARE(badge->property("source").toString(), badge->source());
            QCOMPARE(badge->geometry(), QRect((cell->width() - 80) / 2, 30, 80, 80));
            auto* text = f.find<ui::TextView>("tag_text_" + at);
            QCOMPARE(text->text(), texts[i]);
            QCOMPARE(text->style().size, 13.0);
            QCOMPARE(text->style().maxLines, 2);
            QCOMPARE(text->style().colour,
                     QColor::fromRgba(kinds[i] == "light" ? 0xFF8E8E8E : 0xFFC4C4C4));
            QCOMPARE(text->x(), (cell->width() - 100) / 2);
            QCOMPARE(text->width(), 100);
            QCOMPARE(text->y(), 30 + 80 + 5);
            QCOMPARE(cell->property("lit").toBool(), kinds[i] == "light");
        }
        QVERIFY(!f.find<QWidget>("tag_cell_0_5"));
    }

    // The page reads what exists; the message shows for anything but error 0 with data.
    void bodies_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // the error view's text; null: content
        QTest::addColumn<bool>("intro");    // the introduction shows
        QTest::addColumn<int>("blocks");
        auto rows = [](const char* name, const QByteArray& body, const QString& error, bool intro,
                       int blocks) {
            for (QSize s : {QSize(375, 667), QSize(414, 896)})
                QTest::addRow("%s at %dx%d", name, s.width(), s.height())
                    << s << body << error << intro << blocks;
        };
        auto dump = [](const Value& v) { return QByteArray::fromStdString(v.dump()); };
        const Value none(Value::value_t::discarded);
        rows("error 0 without data", R"({"error":0,"message":"暂无声望"})", "暂无声望", false, 0);
        rows("error 1 with data", dump([&] {
                 Value d = document(fiveTags());
                 d["error"] = 1;
                 d["message"] = "无权查看";
                 return d;
             }()),
             "无权查看", false, 0);
        rows("no error with data", R"({"message":"缺少结果","data":{"reputations":[]}})",
             "缺少结果", false, 0);
        rows("no message", R"({"error":2})", "", false, 0);
        rows("markup stays text", R"({"error":2,"message":"<b>忙</b>"})", "<b>忙</b>", false, 0);
        rows("empty reputations", dump(document(Value::array())), QString(), true, 0);
        rows("no reputations", dump(document(none)), QString(), true, 0);
        rows("empty introduce", dump(document(fiveTags(), Value::array())), QString(), false, 1);
        rows("no introduce", dump(document(fiveTags(), none)), QString(), false, 1);
        rows("category without tags",
             R"({"error":0,"data":{"reputations":[{"category":"空"},{}]}})", QString(), false, 2);
    }
    void bodies()
    {
        QFETCH(QSize, size);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(bool, intro);
        QFETCH(int, blocks);
        Fixture f(size);
        f.reply(200, body);
        QVERIFY(f.openLoaded());
        if (!error.isNull()) {
            QCOMPARE(f.page->state()->body()->shown(), ui::BodySwitch::Shown::error);
            auto* label = f.find<ui::TextView>("error_text");
            QCOMPARE(label->text(), error);
            QVERIFY(!f.list());
            return;
        }
        QCOMPARE(f.page->state()->body()->shown(), ui::BodySwitch::Shown::content);
        ReputationList* list = f.list();
        QCOMPARE(list->entryCount(), (intro ? 2 : 0) + blocks + 1);
        QCOMPARE(bool(f.find<QWidget>("intro_question")), intro);
        QCOMPARE(bool(f.find<QWidget>("intro_answer")), intro);
        QCOMPARE(int(list->column()->findChildren<CategoryBlock*>().size()), blocks);
        auto* strip = f.find<QWidget>("closing_strip");
        QCOMPARE(strip->height(), 20);
        QCOMPARE(strip->width(), size.width());
        QCOMPARE(strip->geometry().bottom() + 1, list->column()->height()); // it closes the list
        if (intro) {
            auto* question = f.find<ui::TextView>("intro_question");
            auto* answer = f.find<ui::TextView>("intro_answer");
            QCOMPARE(question->text(), QStringLiteral("什么是专家声望？"));
            QCOMPARE(question->style().size, 16.0);
            QCOMPARE(question->style().maxLines, 2);
            QCOMPARE(answer->text(), QStringLiteral("分享优质内容就能点亮徽章。"));
            QCOMPARE(answer->style().size, 13.0);
            QCOMPARE(answer->style().maxLines, 0);
            QVERIFY(answer->y() > question->geometry().bottom());
            if (blocks == 0)
                QVERIFY(strip->y() > answer->geometry().bottom());
        }
        if (blocks == 2) { // no tags: the band says 0/0 and the grid has no height
            QCOMPARE(f.find<ui::TextView>("category_count_0")->text(), QStringLiteral("0/0"));
            QCOMPARE(f.find<ui::TextView>("category_name_1")->text(), QString());
            QCOMPARE(f.find<QWidget>("tag_grid_0")->height(), 0);
        }
    }

    // A long reputation: cells exist only near the screen; a swipe scrolls
    // the list, cells come in and far ones go.
    void longListScrollsBySwipe_data()
    {
        QTest::addColumn<QSize>("size");
        addSizes("20 x 30");
    }
    void longListScrollsBySwipe()
    {
        QFETCH(QSize, size);
        Fixture f(size);
        f.reply(document(manyCategories(20, 30)));
        QVERIFY(f.openLoaded());
        ReputationList* list = f.list();
        KineticScroller* scroller = list->scroller();
        QVERIFY(scroller);
        QVERIFY(scroller->alwaysBounce());
        auto madeCells = [&] {
            int n = 0;
            for (auto* g : list->column()->findChildren<TagGrid*>())
                n += g->madeCells();
            return n;
        };
        const double cellH = size.width() / 3.0 * 164 / 125;
        const int bound =
            3 * (int((list->viewport()->height() + 2 * PrestigeSizes::cacheExtent) / cellH) + 2);
        QVERIFY(f.find<QWidget>("tag_cell_0_0"));
        QVERIFY(!f.find<QWidget>("tag_cell_1_0"));
        QVERIFY2(madeCells() <= bound, qPrintable(QString::number(madeCells())));

        const QPoint from(size.width() / 2, size.height() - 100);
        f.swipe(from, from - QPoint(0, 400), 200); // a quick flick upwards
        QVERIFY(scroller->offset() >= 380);
        f.clock.advance(3000);
        QCOMPARE(scroller->state(), KineticScroller::State::idle);
        const int offset = list->verticalScrollBar()->value();
        QVERIFY2(offset > 1000, qPrintable(QString::number(offset))); // the fling carried it on
        QVERIFY(!f.find<QWidget>("tag_cell_0_0"));                    // far above: dropped
        QVERIFY2(madeCells() <= bound, qPrintable(QString::number(madeCells())));
        // What stands at the middle of the screen now is a made cell with its badge.
        QWidget* at = list->viewport()->childAt(list->viewport()->rect().center());
        while (at && !at->objectName().startsWith("tag_cell_")
               && !at->objectName().startsWith("category_"))
            at = at->parentWidget();
        QVERIFY2(at, "nothing made at the centre of the screen");
        if (at->objectName().startsWith("tag_cell_"))
            QVERIFY(at->findChild<NetworkImage*>());
    }

    // A reputation of many categories costs what the screen shows: at the
    // top, in the middle and at the end only the blocks near the screen
    // exist, and the ones that show are the right categories in order, each
    // where the heights of those above put it, so the list ends where its
    // last category does. Heights vary with the tags and with names that
    // take two lines.
    void manyCategoriesAsTheScreenShows_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("count");
        QTest::addColumn<Pattern>("pattern");
        const Pattern three{{3}, {false}};
        const Pattern mixed{{1, 30, 0, 3, 30}, {true, false, true, false, true}};
        // Taller than a widget can be (16,777,215): the list still reaches its end.
        QTest::newRow("100000 of 3 tags at 375x667") << QSize(375, 667) << 100000 << three;
        // The last category has one tag and a long name: at the end it shows whole.
        QTest::newRow("3001 of 0 to 30 tags, long names, at 375x667")
            << QSize(375, 667) << 3001 << mixed;
        QTest::newRow("3001 of 0 to 30 tags, long names, at 414x896")
            << QSize(414, 896) << 3001 << mixed;
    }
    void manyCategoriesAsTheScreenShows()
    {
        QFETCH(QSize, size);
        QFETCH(int, count);
        QFETCH(Pattern, pattern);
        Fixture f(size);
        f.reply(204, {});
        f.open();
        QVERIFY(f.awaitAnswer());
        // The reputation reaches the screen as the model publishes a decoded
        // reply; decoding one this large is not what this is about.
        f.page->model()->prestigeLive.notifyView(pattern.entity(count));
        test::TestHost::settle();
        QCOMPARE(f.page->state()->body()->shown(), ui::BodySwitch::Shown::content);
        ReputationList* list = f.list();
        QVERIFY(list);
        QCOMPARE(list->entryCount(), 2 + count + 1);

        Layout layout;
        layout.pattern = pattern;
        layout.count = count;
        const int width = list->viewport()->width();
        layout.viewportHeight = list->viewport()->height();
        const double cellH = width / 3.0 * 164 / 125;
        for (int s = 0; s < pattern.size(); ++s) {
            const CategoryBlock block(s, std::make_shared<const Reputations>(pattern.category(s)));
            const int h = block.heightForWidth(width);
            const int grid = qRound((pattern.tags[s] + 2) / 3 * cellH);
            if (pattern.longNames[s])
                QVERIFY2(h > 30 + grid, "a name of two lines needs more than the band's 30");
            else
                QCOMPARE(h, 30 + grid);
            layout.above.push_back(layout.period);
            layout.heights.push_back(h);
            layout.period += h;
        }
        auto* first = f.find<CategoryBlock>("category_block_0");
        QVERIFY(first);
        layout.firstY = first->mapTo(list->viewport(), QPoint()).y();
        QVERIFY(layout.firstY > 0); // below the introduction
        // A band of this height meets at most this many blocks (a block is at
        // least its band) and this many rows of cells.
        const int band = layout.viewportHeight + 2 * PrestigeSizes::cacheExtent;
        layout.maxBlocks = band / 30 + 2;
        layout.maxCells = 3 * (int(band / cellH) + 1 + 2 * layout.maxBlocks);

        // The scroll range is the whole content: the list ends at the closing strip below the last
        // category.
        const int end = int(layout.contentHeight() - layout.viewportHeight);
        QCOMPARE(list->verticalScrollBar()->maximum(), end);
        showsTheRightCategories(list, layout);
        if (QTest::currentTestFailed())
            return;

        list->scroller()->jumpTo(end / 2);
        QCOMPARE(list->verticalScrollBar()->value(), end / 2);
        showsTheRightCategories(list, layout);
        if (QTest::currentTestFailed())
            return;

        list->scroller()->jumpTo(end);
        showsTheRightCategories(list, layout);
        if (QTest::currentTestFailed())
            return;
        // A flick further on at the end bounces and comes back to the end.
        const QPoint from(size.width() / 2, size.height() - 100);
        f.swipe(from, from - QPoint(0, 300), 200);
        f.clock.advance(3000);
        QCOMPARE(list->verticalScrollBar()->value(), end);
        showsTheRightCategories(list, layout);
        if (QTest::currentTestFailed())
            return;
        // The last category shows whole, right above the closing strip at the bottom of the screen.
        auto* last = f.find<CategoryBlock>(QStringLiteral("category_block_%1").arg(count - 1));
        QVERIFY(last);
        const QRect lastRect(last->mapTo(list->viewport(), QPoint()), last->size());
        QVERIFY2(list->viewport()->rect().contains(lastRect),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(lastRect.x())
                                .arg(lastRect.y())
                                .arg(lastRect.width())
                                .arg(lastRect.height())));
        auto* strip = f.find<QWidget>("closing_strip");
        QCOMPARE(strip->mapTo(list->viewport(), QPoint()).y(), lastRect.bottom() + 1);
        QCOMPARE(lastRect.bottom() + 1 + strip->height(), layout.viewportHeight);

        // And back at the top, the introduction and the first categories show again.
        list->scroller()->jumpTo(0);
        showsTheRightCategories(list, layout);
        QVERIFY(f.isShown(f.find<QWidget>("intro_question")));
    }

    // Even a list shorter than the screen follows the finger and springs back.
    void shortListBounces()
    {
        Fixture f(QSize(375, 667));
        f.reply(document(Value::array()));
        QVERIFY(f.openLoaded());
        KineticScroller* scroller = f.list()->scroller();
        QTest::mousePress(f.windowHandle(), Qt::LeftButton, {}, f.inWindow({180, 200}));
        for (int y = 220; y <= 360; y += 20) {
            f.clock.advance(16);
            QTest::mouseMove(f.windowHandle(), f.inWindow({180, y}));
        }
        QVERIFY2(scroller->overshoot() > 40, qPrintable(QString::number(scroller->overshoot())));
        QTest::mouseRelease(f.windowHandle(), Qt::LeftButton, {}, f.inWindow({180, 360}));
        f.clock.advance(1000);
        QCOMPARE(scroller->offset(), 0.0);
        QCOMPARE(scroller->state(), KineticScroller::State::idle);
    }

    // A caption stays inside its cell, which keeps its ratio: on a narrow
    // phone it shows the one line that fits, ending in "…" when cut.
    void captionsFitTheirCells_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("lines");
        QTest::newRow("320x568") << QSize(320, 568) << 1;
        QTest::newRow("375x667") << QSize(375, 667) << 2;
        QTest::newRow("414x896") << QSize(414, 896) << 2;
    }
    void captionsFitTheirCells()
    {
        QFETCH(QSize, size);
        QFETCH(int, lines);
        Fixture f(size);
        f.reply(document(Value::array(
            {{{"category", "护肤"},
              {"expert_tags",
               Value::array({tag(1, "敏感肌修护与屏障重建研究员", 2), tag(2, "控油", 1),
                             tag(3, "长长长长长长长长长长长长长长长长名字", 0)})}}})));
        QVERIFY(f.openLoaded());
        const QStringList whole = {"Lv2 敏感肌修护与屏障重建研究员", "Lv1 控油",
                                   "长长长长长长长长长长长长长长长长名字"};
        for (int i = 0; i < 3; ++i) {
            const QString at = QStringLiteral("0_%1").arg(i);
            auto* cell = f.find<QWidget>("tag_cell_" + at);
            QVERIFY(cell);
            QVERIFY(qAbs(cell->height() - cell->width() * 164.0 / 125) <= 1.5);
            auto* text = f.find<ui::TextView>("tag_text_" + at);
            QCOMPARE(text->text(), whole[i]);
            QVERIFY2(text->geometry().bottom() < cell->height(),
                     qPrintable(QStringLiteral("%1: %2 below %3")
                                    .arg(at)
                                    .arg(text->geometry().bottom())
                                    .arg(cell->height())));
            const QStringList shown = text->shownLines();
            if (i == 1) {
                QCOMPARE(shown, QStringList{whole[i]});
                continue;
            }
            QCOMPARE(shown.size(), lines);
            QVERIFY2(shown.last().endsWith(QStringLiteral("…")), qPrintable(shown.join('|')));
            QVERIFY(text->heightForWidth(text->width()) <= text->height());
        }
    }

    // Another width: the grid is laid out anew, and the cells with it.
    void followsTheWindowWidth()
    {
        Fixture f(QSize(375, 667));
        f.reply(document(fiveTags()));
        QVERIFY(f.openLoaded());
        QCOMPARE(f.find<QWidget>("tag_cell_0_1")->width(), 125);
        f.resize(QSize(414, 896));
        QCOMPARE(f.find<QWidget>("tag_cell_0_1")->x(), 138);
        QCOMPARE(f.find<QWidget>("tag_cell_0_3")->y(), qRound(138 * 164 / 125.0));
        QCOMPARE(f.find<QWidget>("category_band_0")->width(), 414);
    }

    // No value (204): the spinner stays, no toast; a failure: one toast, the spinner stays.
    void loadingStays_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("toasts");
        QTest::newRow("204") << 204 << 0;
        QTest::newRow("500") << 500 << 1;
    }
    void loadingStays()
    {
        QFETCH(int, status);
        QFETCH(int, toasts);
        Fixture f(QSize(375, 667));
        f.reply(status, status == 500 ? QByteArray("{}") : QByteArray());
        f.open();
        QVERIFY(f.awaitAnswer());
        QCOMPARE(f.page->state()->body()->shown(), ui::BodySwitch::Shown::loading);
        QVERIFY(f.find<QWidget>("loading_item"));
        QCOMPARE(int(f.container.findChildren<ToastBox*>().size()), toasts);
    }

    void setUpOrder()
    {
        Fixture f(QSize(375, 667));
        f.reply(204, {});
        f.open();
        test::TestHost::settle();
        QCOMPARE(f.host.callsTo(kBury, "PAGE_START").size(), std::size_t(1));
        QCOMPARE(f.host.calls().front().arguments["page_name"], Value("my_expert_reputation"));
        QCOMPARE(f.host.calls().front().arguments["referrer"], Value("home"));
        QVERIFY(QTest::qWaitFor([&] { return f.api.requests().size() == 1; }, 10000));
        QCOMPARE(f.api.requests().first().query.toString(), QStringLiteral("user_id=1001"));
    }

    // The back control asks the host to close this page; the host closing it
    // reports the page end, once.
    void backClosesThePage()
    {
        Fixture f(QSize(375, 667));
        f.reply(document(fiveTags()));
        QVERIFY(f.openLoaded());
        QCOMPARE(f.find<QWidget>("nav_back_button")->accessibleName(), QStringLiteral("返回"));
        f.host.clearCalls();
        QVERIFY(f.tap(f.find<QWidget>("nav_back_button")));
        test::TestHost::settle();
        QCOMPARE(f.host.closeRequests().size(), std::size_t(1));
        QCOMPARE(f.host.closeRequests()[0].pageName, QStringLiteral("prestige"));
        QCOMPARE(f.host.closeRequests()[0].uniqueId, f.container.top()->uniqueId());
        QCOMPARE(f.host.closeRequests()[0].params, Value({{"fromPage", "home"}}));
        QCOMPARE(f.host.count(kBury, "PAGE_END"), 0); // not before the page goes
        delete f.page.data();                         // the host closes it
        test::TestHost::settle();
        QCOMPARE(f.host.count(kBury, "PAGE_END"), 1);
        QCOMPARE(f.host.calls().back().arguments["page_name"], Value("my_expert_reputation"));
        QVERIFY(f.console.lines().contains(QStringLiteral("埋点 pageEnd 成功？:true")));
    }

    // Closed while the fetch is out: the answer finds nothing to show (ASan).
    void closedWithFetchInFlight_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("document") << 200;
        QTest::newRow("failure") << 500;
    }
    void closedWithFetchInFlight()
    {
        QFETCH(int, status);
        Fixture f(QSize(375, 667));
        f.reply(status, QByteArray::fromStdString(document(fiveTags()).dump()));
        f.open();
        delete f.page.data();
        QVERIFY(f.awaitAnswer());
        QCOMPARE(f.host.count(kBury, "PAGE_END"), 1);
        QVERIFY(
            !f.console.contains(QStringLiteral("HttpException: 出现异常 Http status error [500]")));
    }

    // A page built but closed before it was set up reported no start, so it reports no end.
    void neverSetUpReportsNothing()
    {
        test::TestHost host;
        host.answer(kBury, QString(), Value(true));
        delete new ReputationsPage(1, std::nullopt, QStringLiteral("x"));
        test::TestHost::settle();
        QCOMPARE(host.count(kBury), 0);
    }
};

void PrestigePageTest::showsTheRightCategories(ReputationList* list, const Layout& layout)
{
    const qint64 value = list->verticalScrollBar()->value();
    const QString at = QStringLiteral("at %1").arg(value);
    QWidget* viewport = list->viewport();
    // What exists is bounded by the screen, not by the categories.
    int blocks = 0;
    int cells = 0;
    for (const QWidget* w : list->column()->findChildren<QWidget*>()) {
        blocks += w->objectName().startsWith(QStringLiteral("category_block_")) ? 1 : 0;
        cells += w->objectName().startsWith(QStringLiteral("tag_cell_")) ? 1 : 0;
    }
    QVERIFY2(blocks <= layout.maxBlocks,
             qPrintable(at + QStringLiteral(": %1 blocks").arg(blocks)));
    QVERIFY2(cells <= layout.maxCells, qPrintable(at + QStringLiteral(": %1 cells").arg(cells)));

    // The column holds its shown entries in their order, as the UI tree lists them.
    int lastY = INT_MIN;
    for (QObject* o : list->column()->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isVisibleTo(list))
            continue;
        QVERIFY2(w->y() >= lastY,
                 qPrintable(at + QStringLiteral(": %1 out of order").arg(w->objectName())));
        lastY = w->y();
    }

    // The blocks on the screen, top to bottom.
    std::vector<CategoryBlock*> shown;
    for (CategoryBlock* b : list->column()->findChildren<CategoryBlock*>()) {
        if (b->isVisibleTo(list)
            && QRect(b->mapTo(viewport, QPoint()), b->size()).intersects(viewport->rect()))
            shown.push_back(b);
    }
    std::sort(shown.begin(), shown.end(), [&](auto* a, auto* b) {
        return a->mapTo(viewport, QPoint()).y() < b->mapTo(viewport, QPoint()).y();
    });
    std::vector<qint64> expected;
    for (qint64 i = layout.firstShown(value);
         i < layout.count && layout.y(i) < value + layout.viewportHeight; ++i)
        expected.push_back(i);
    QVERIFY2(!expected.empty(), qPrintable(at));
    QVERIFY2(shown.size() == expected.size(),
             qPrintable(at
                        + QStringLiteral(": %1 blocks shown, %2 expected from %3")
                              .arg(shown.size())
                              .arg(expected.size())
                              .arg(expected.front())));
    for (std::size_t k = 0; k < shown.size(); ++k) {
        const qint64 i = expected[k];
        CategoryBlock* b = shown[k];
        const QString which = at + QStringLiteral(", category %1").arg(i);
        QVERIFY2(b->index() == i, qPrintable(which + QStringLiteral(": block %1").arg(b->index())));
        auto* name = b->findChild<ui::TextView*>(QStringLiteral("category_name_%1").arg(i));
        QVERIFY2(name, qPrintable(which));
        QCOMPARE(name->text(), layout.pattern.name(i));
        QCOMPARE(b->mapTo(viewport, QPoint()).y() + value, layout.y(i));
        QCOMPARE(b->height(), layout.height(i));
        // Every cell on the screen is made, with its caption.
        TagGrid* grid = b->grid();
        QVERIFY2(grid, qPrintable(which));
        for (int t = 0; t < grid->tagCount(); ++t) {
            const QRect r(grid->mapTo(viewport, grid->cellRect(t).topLeft()),
                          grid->cellRect(t).size());
            if (!r.intersects(viewport->rect()))
                continue;
            QVERIFY2(grid->cell(t), qPrintable(which + QStringLiteral(", tag %1").arg(t)));
            auto* caption = grid->cell(t)->findChild<ui::TextView*>(
                QStringLiteral("tag_text_%1_%2").arg(i).arg(t));
            QVERIFY2(caption, qPrintable(which + QStringLiteral(", tag %1").arg(t)));
            QCOMPARE(caption->text(), layout.pattern.tagText(t));
        }
    }
}

QTEST_MAIN(PrestigePageTest)
#include "test_prestige_page.moc"
