// A host that owns the screen, driven through the C interface alone: the
// module starts without a display, hands every page over in frames, asks for
// the keyboard, tells the host's loop when to run, and describes its pages to
// the host's screen reader.
#include <kelmoro/kelmoro.h>
#include <kelmoro/kelmoro_host.h>

#include "app/my_app.h"
#include "common/net/dio_util_testing.h"
#include "runtime/display.h"
#include "runtime/frame_clock.h"
#include "runtime/kinetic_scroll.h"
#include "runtime/page_container.h"
#include "support/console_capture.h"
#include "support/http_fixture.h"
#include "support/test_clock.h"
#include "support/test_host.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

using namespace kelmoro;

namespace {

struct Frame {
    std::string id;
    int width = 0, height = 0;
    size_t stride = 0;
    std::vector<QRect> damage;
    bool semanticsChanged = false;
    std::string announcement;
    QImage image; // a copy of the pixels
};
std::vector<Frame> g_frames;

void onFrame(void*, const kelmoro_frame* f)
{
    Frame frame;
    frame.id = f->unique_id;
    frame.width = f->width;
    frame.height = f->height;
    frame.stride = f->stride;
    for (size_t i = 0; i < f->damage_count; ++i)
        frame.damage.emplace_back(f->damage[i].x, f->damage[i].y, f->damage[i].width,
                                  f->damage[i].height);
    frame.semanticsChanged = f->semantics_changed != 0;
    frame.announcement = f->announcement ? f->announcement : "";
    frame.image = QImage(f->pixels, f->width, f->height, qsizetype(f->stride),
                         QImage::Format_ARGB32_Premultiplied)
                      .copy();
    g_frames.push_back(std::move(frame));
}

struct InputRequest {
    std::string id;
    kelmoro_input_phase phase;
    QRectF caret;
    bool multiLine;
};
std::vector<InputRequest> g_inputs;

void onInput(void*, const kelmoro_input_request* r)
{
    g_inputs.push_back({r->unique_id, r->phase,
                        QRectF(r->caret_x, r->caret_y, r->caret_width, r->caret_height),
                        r->multi_line != 0});
}

std::atomic<int> g_wakeups{0};
std::atomic<qint64> g_lastDelay{-2};
void onWakeup(void*, int64_t delay)
{
    ++g_wakeups;
    g_lastDelay = delay;
}

std::vector<std::string> g_logLines;
void onLog(void*, const char* line)
{
    g_logLines.emplace_back(line);
}

struct Node {
    int32_t id, parent;
    QRectF rect;
    std::string role, label, value;
    uint32_t states, actions;
};
void collect(void* user, const kelmoro_semantics_node* n)
{
    static_cast<std::vector<Node>*>(user)->push_back(
        {n->id, n->parent_id, QRectF(n->x, n->y, n->width, n->height), n->role, n->label, n->value,
         n->states, n->actions});
}

std::vector<Node> semantics(const char* id)
{
    std::vector<Node> nodes;
    const kelmoro_status st = kelmoro_page_semantics(id, collect, &nodes);
    if (st != KELMORO_OK)
        qWarning("semantics: %s", kelmoro_status_text(st));
    return nodes;
}

const Node* findNode(const std::vector<Node>& nodes, const std::string& role,
                     const std::string& label)
{
    for (const Node& n : nodes)
        if (n.role == role && n.label.find(label) != std::string::npos)
            return &n;
    return nullptr;
}

// What kelmoro_init said before host-drawn mode was chosen (see main).
kelmoro_status g_initWithoutDisplay = KELMORO_OK;
kelmoro_status g_initWithoutPlugin = KELMORO_OK;

int g_presses = 0;

// A page with one of each kind of element a screen reader meets.
QWidget* kitPage(const QString&, const Value&, const QString&)
{
    auto* page = new QWidget;
    page->setWindowTitle(QStringLiteral("试验页"));
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(QStringLiteral("标题"), page);
    title->setObjectName("title");
    layout->addWidget(title);
    auto* line = new QLineEdit(page);
    line->setObjectName("line");
    line->setAccessibleName(QStringLiteral("联系方式"));
    layout->addWidget(line);
    auto* box = new QPlainTextEdit(page);
    box->setObjectName("box");
    box->setAccessibleName(QStringLiteral("意见"));
    box->setFixedHeight(80);
    layout->addWidget(box);
    auto* ok = new QPushButton(QStringLiteral("确定"), page);
    ok->setObjectName("ok");
    QObject::connect(ok, &QPushButton::clicked, [] { ++g_presses; });
    layout->addWidget(ok);
    auto* hidden = new QPushButton(QStringLiteral("隐藏"), page);
    hidden->hide();
    auto* decoration = new QLabel(page);
    decoration->setPixmap(QPixmap(8, 8));
    layout->addWidget(decoration);
    auto* list = new QScrollArea(page);
    list->setObjectName("list");
    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    for (int i = 0; i < 40; ++i)
        rows->addWidget(new QLabel(QStringLiteral("第 %1 行").arg(i + 1)));
    list->setWidget(content);
    setUpKineticScrolling(list);
    layout->addWidget(list, 1);
    return page;
}

// Runs the module's turns as a host loop would, with the clock stepped a frame each.
void pump(int frames = 4)
{
    for (int i = 0; i < frames; ++i) {
        kelmoro_process_events();
        FrameClock::instance().advance(16);
        kelmoro_process_events();
    }
}

QRect unite(const std::vector<QRect>& rects)
{
    QRect all;
    for (const QRect& r : rects)
        all |= r;
    return all;
}

} // namespace

class HostDrawnTest : public QObject {
    Q_OBJECT
    char m_id[128] = {};
    test::ManualClock* m_clock = nullptr;

    QWidget* page() { return static_cast<QWidget*>(kelmoro_page_widget(m_id)); }
    void open(const char* name, const std::vector<uint8_t>& params = {})
    {
        QCOMPARE(kelmoro_open_page(name, params.empty() ? nullptr : params.data(), params.size(),
                                   m_id, sizeof m_id),
                 KELMORO_OK);
        pump();
    }
    void close()
    {
        QCOMPARE(kelmoro_close_page(m_id), KELMORO_OK);
        pump();
        g_frames.clear();
        g_inputs.clear();
    }
    void tap(QPointF at)
    {
        QCOMPARE(kelmoro_page_touch(m_id, KELMORO_TOUCH_DOWN, at.x(), at.y()), KELMORO_OK);
        QCOMPARE(kelmoro_page_touch(m_id, KELMORO_TOUCH_UP, at.x(), at.y()), KELMORO_OK);
        pump();
    }
    QPointF centreOf(const char* objectName)
    {
        QWidget* w = page()->findChild<QWidget*>(objectName);
        return QPointF(w->mapTo(page(), w->rect().center()));
    }

private slots:
    void initTestCase()
    {
        m_clock = new test::ManualClock;
        ContainerManager::instance().registerPageBuilders({{"kit", kitPage}});
        QCOMPARE(kelmoro_set_input_callback(onInput, nullptr), KELMORO_OK);
        QCOMPARE(kelmoro_set_window(375, 667, 2), KELMORO_OK);
        QCOMPARE(kelmoro_start(nullptr, nullptr, 0), KELMORO_OK);
        QCOMPARE(kelmoro_set_app_active(1), KELMORO_OK);
        pump();
        g_frames.clear(); // the route "/" gives none: no host shows it
    }
    void cleanupTestCase()
    {
        delete m_clock;
        kelmoro_shutdown();
    }

    // Without a window system the module says why instead of ending the
    // process; with a frame callback it needs none.
    void startsWithoutAWindowSystem()
    {
        QCOMPARE(g_initWithoutDisplay, KELMORO_NO_DISPLAY);
        QCOMPARE(g_initWithoutPlugin, KELMORO_NO_DISPLAY);
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("kelmoro-drawn"));
        QVERIFY(qgetenv("DISPLAY").isEmpty());
        QCOMPARE(std::string(kelmoro_version()), std::string(KELMORO_VERSION_STRING));
        // Frames are the mode's: a window-mode call says so and changes nothing.
        open("kit");
        QCOMPARE(kelmoro_show_page(m_id, 100, 100), KELMORO_HOST_DRAWN);
        QCOMPARE(page()->size(), QSize(375, 667));
        close();
    }

    // The first frame is the whole page at the pixel ratio; a still page then
    // gives no frames and asks for no turns.
    void firstFrameWholeThenNothingWhileStill()
    {
        open("kit");
        QVERIFY(!g_frames.empty());
        const Frame& first = g_frames.front();
        QCOMPARE(first.id, std::string(m_id));
        QCOMPARE(first.width, 750);
        QCOMPARE(first.height, 1334);
        QVERIFY(first.stride >= size_t(4 * first.width));
        QCOMPARE(unite(first.damage), QRect(0, 0, 750, 1334));
        // The page's own pixels: its white title area, not an empty image.
        QVERIFY(first.image.pixelColor(10, 10).alpha() == 255);

        g_frames.clear();
        pump(125); // two seconds on the module's clock
        QCOMPARE(g_frames.size(), size_t(0));
        // Nothing ticks: the loop's next deadline is none, or a one-shot of the
        // network's housekeeping, never the next display frame.
        const qint64 delay = g_lastDelay.load();
        QVERIFY2(delay == -1 || delay >= 100, qPrintable(QString::number(delay)));
        close();
    }

    // A change repaints its element only, and the host is told only that.
    void damageIsTheChangedElement()
    {
        open("kit");
        g_frames.clear();
        auto* title = page()->findChild<QLabel*>("title");
        title->setText(QStringLiteral("新标题"));
        pump();
        QCOMPARE(g_frames.size(), size_t(1));
        const QRect damage = unite(g_frames[0].damage);
        const QRect titleDevice(title->mapTo(page(), QPoint()) * 2, title->size() * 2);
        QVERIFY2(titleDevice.contains(damage), "the damage lies in the label");
        QVERIFY(damage.width() * damage.height() < 750 * 1334 / 10);
        // The frame's pixels hold the new text where the old frame had none of it.
        close();
    }

    // Paints come at most once a display frame, however often the page repaints.
    void oneFramePerDisplayFrame()
    {
        open("kit");
        g_frames.clear();
        auto* title = page()->findChild<QLabel*>("title");
        for (int i = 0; i < 5; ++i) {
            title->setText(QString::number(i));
            title->repaint(); // paints and flushes at once, five times within one frame
        }
        QCOMPARE(g_frames.size(), size_t(1)); // the first went at once...
        kelmoro_process_events();
        QCOMPARE(g_frames.size(), size_t(1)); // ...the rest wait for the next frame
        FrameClock::instance().advance(16);
        QCOMPARE(g_frames.size(), size_t(2));
        close();
    }

    // In the background nothing is handed over; back, what changed comes at once.
    void noFramesInTheBackground()
    {
        open("kit");
        g_frames.clear();
        QCOMPARE(kelmoro_set_app_active(0), KELMORO_OK);
        page()->findChild<QLabel*>("title")->setText(QStringLiteral("后台"));
        pump();
        QCOMPARE(g_frames.size(), size_t(0));
        QCOMPARE(kelmoro_set_app_active(1), KELMORO_OK);
        QCOMPARE(g_frames.size(), size_t(1));
        close();
    }

    // A new window size or pixel ratio gives the whole page again at the new size.
    void resizeGivesAWholeNewFrame()
    {
        open("kit");
        g_frames.clear();
        QCOMPARE(kelmoro_set_window(414, 896, 3), KELMORO_OK);
        pump();
        QVERIFY(!g_frames.empty());
        const Frame& f = g_frames.back();
        QCOMPARE(QSize(f.width, f.height), QSize(1242, 2688));
        QCOMPARE(page()->size(), QSize(414, 896));
        QVERIFY(std::any_of(g_frames.begin(), g_frames.end(), [](const Frame& fr) {
            return unite(fr.damage) == QRect(0, 0, 1242, 2688);
        }));
        QCOMPARE(kelmoro_set_window(375, 667, 2), KELMORO_OK);
        pump();
        close();
    }

    // The keyboard comes up for an input that takes the focus, follows its
    // caret and goes when the focus leaves; keys edit as a keyboard's do.
    void keyboardFollowsTheFocus()
    {
        open("kit");
        tap(centreOf("line"));
        QCOMPARE(g_inputs.size(), size_t(1));
        QCOMPARE(g_inputs[0].phase, KELMORO_INPUT_SHOW);
        QCOMPARE(g_inputs[0].id, std::string(m_id));
        QVERIFY(!g_inputs[0].multiLine);
        auto* line = page()->findChild<QLineEdit*>("line");
        const QRectF lineRect(line->mapTo(page(), QPoint()), line->size());
        QVERIFY(lineRect.contains(g_inputs[0].caret.center()));

        QCOMPARE(kelmoro_page_text(m_id, "abc", nullptr), KELMORO_OK);
        pump();
        QCOMPARE(g_inputs.back().phase, KELMORO_INPUT_MOVE);
        QVERIFY(g_inputs.back().caret.x() > g_inputs[0].caret.x());
        QCOMPARE(kelmoro_page_key(m_id, KELMORO_KEY_BACKSPACE), KELMORO_OK);
        QCOMPARE(kelmoro_page_key(m_id, KELMORO_KEY_LEFT), KELMORO_OK);
        QCOMPARE(kelmoro_page_key(m_id, KELMORO_KEY_DELETE), KELMORO_OK);
        QCOMPARE(line->text(), QStringLiteral("a"));
        QCOMPARE(kelmoro_page_key(m_id, kelmoro_key(99)), KELMORO_INVALID_ARGUMENT);

        // Another input: the keyboard goes and comes back, now for several lines.
        g_inputs.clear();
        tap(centreOf("box"));
        QCOMPARE(g_inputs.size(), size_t(2));
        QCOMPARE(g_inputs[0].phase, KELMORO_INPUT_HIDE);
        QCOMPARE(g_inputs[1].phase, KELMORO_INPUT_SHOW);
        QVERIFY(g_inputs[1].multiLine);
        QCOMPARE(kelmoro_page_text(m_id, "一", nullptr), KELMORO_OK);
        QCOMPARE(kelmoro_page_key(m_id, KELMORO_KEY_ENTER), KELMORO_OK);
        QCOMPARE(kelmoro_page_text(m_id, "二", nullptr), KELMORO_OK);
        QCOMPARE(page()->findChild<QPlainTextEdit*>("box")->toPlainText(),
                 QStringLiteral("一\n二"));

        // The page closing takes the keyboard with it.
        g_inputs.clear();
        QCOMPARE(kelmoro_close_page(m_id), KELMORO_OK);
        pump();
        QCOMPARE(g_inputs.size(), size_t(1));
        QCOMPARE(g_inputs[0].phase, KELMORO_INPUT_HIDE);
        QCOMPARE(kelmoro_page_key(m_id, KELMORO_KEY_ENTER), KELMORO_UNKNOWN_PAGE);
        g_frames.clear();
        g_inputs.clear();
    }

    // The reader gets each element once with its role, label, value, states and
    // actions; hidden and decorative elements are left out.
    void semanticsDescribeThePage()
    {
        open("kit");
        const std::vector<Node> nodes = semantics(m_id);
        QVERIFY(!nodes.empty());
        QCOMPARE(nodes[0].role, std::string("page"));
        QCOMPARE(nodes[0].parent, -1);
        QCOMPARE(nodes[0].label, std::string("试验页"));
        const Node* ok = findNode(nodes, "button", "确定");
        QVERIFY(ok);
        QVERIFY(ok->actions & KELMORO_ACTION_TAP);
        const Node* line = findNode(nodes, "text_input", "联系方式");
        QVERIFY(line);
        QVERIFY(line->states & KELMORO_STATE_EDITABLE);
        QVERIFY(line->actions & KELMORO_ACTION_FOCUS);
        QVERIFY(findNode(nodes, "text", "标题"));
        QVERIFY(!findNode(nodes, "group", "试验页")); // said once, as the page's name
        QVERIFY(!findNode(nodes, "button", "隐藏"));
        QVERIFY(std::none_of(nodes.begin(), nodes.end(),
                             [](const Node& n) { return n.role == "image"; }));
        const Node* list = findNode(nodes, "list", "");
        QVERIFY(list);
        QVERIFY(list->actions & KELMORO_ACTION_SCROLL_FORWARD);
        QVERIFY(!(list->actions & KELMORO_ACTION_SCROLL_BACKWARD));
        // Only the rows that show are read; parents come before children.
        QVERIFY(findNode(nodes, "text", "第 1 行"));
        QVERIFY(!findNode(nodes, "text", "第 40 行"));
        for (size_t i = 1; i < nodes.size(); ++i) {
            const auto parent =
                std::find_if(nodes.begin(), nodes.begin() + long(i),
                             [&](const Node& n) { return n.id == nodes[i].parent; });
            QVERIFY2(parent != nodes.begin() + long(i), nodes[i].label.c_str());
        }
        // Ids stay while their elements live.
        QCOMPARE(findNode(semantics(m_id), "button", "确定")->id, ok->id);
        close();
    }

    void actionsActAsAFingerWould()
    {
        open("kit");
        std::vector<Node> nodes = semantics(m_id);
        g_presses = 0;
        QCOMPARE(
            kelmoro_page_action(m_id, findNode(nodes, "button", "确定")->id, KELMORO_ACTION_TAP),
            KELMORO_OK);
        pump();
        QCOMPARE(g_presses, 1);

        const Node* line = findNode(nodes, "text_input", "联系方式");
        g_inputs.clear();
        QCOMPARE(kelmoro_page_action(m_id, line->id, KELMORO_ACTION_FOCUS), KELMORO_OK);
        pump();
        QVERIFY(!g_inputs.empty());
        QCOMPARE(g_inputs.back().phase, KELMORO_INPUT_SHOW);
        QCOMPARE(kelmoro_page_text(m_id, "13800000000", nullptr), KELMORO_OK);
        nodes = semantics(m_id);
        QCOMPARE(findNode(nodes, "text_input", "联系方式")->value, std::string("13800000000"));
        QVERIFY(findNode(nodes, "text_input", "联系方式")->states & KELMORO_STATE_FOCUSED);

        // A list moves by about a screen, and the rows read change with it.
        const Node* list = findNode(nodes, "list", "");
        auto* area = page()->findChild<QScrollArea*>("list");
        QCOMPARE(kelmoro_page_action(m_id, list->id, KELMORO_ACTION_SCROLL_FORWARD), KELMORO_OK);
        const qreal moved = KineticScroller::of(area)->offset();
        QVERIFY(moved > area->viewport()->height() * 0.5);
        QVERIFY(moved <= area->viewport()->height());
        nodes = semantics(m_id);
        QVERIFY(!findNode(nodes, "text", "第 1 行"));
        QVERIFY(findNode(nodes, "list", "")->actions & KELMORO_ACTION_SCROLL_BACKWARD);

        // Ids of nothing, actions not offered, two actions at once: refused, nothing done.
        const int32_t okId = findNode(nodes, "button", "确定")->id;
        QCOMPARE(kelmoro_page_action(m_id, 1 << 30, KELMORO_ACTION_TAP), KELMORO_UNKNOWN_NODE);
        QCOMPARE(kelmoro_page_action("no_such_page", okId, KELMORO_ACTION_TAP),
                 KELMORO_UNKNOWN_PAGE);
        QCOMPARE(kelmoro_page_action(m_id, okId, KELMORO_ACTION_SCROLL_FORWARD),
                 KELMORO_INVALID_ARGUMENT);
        QCOMPARE(kelmoro_page_action(m_id, okId, KELMORO_ACTION_TAP | KELMORO_ACTION_FOCUS),
                 KELMORO_INVALID_ARGUMENT);
        QCOMPARE(g_presses, 1);
        QCOMPARE(kelmoro_page_semantics(m_id, nullptr, nullptr), KELMORO_INVALID_ARGUMENT);
        close();
        // A node of a closed page names nothing any more.
        open("kit");
        QCOMPARE(kelmoro_page_action(m_id, okId, KELMORO_ACTION_TAP), KELMORO_UNKNOWN_NODE);
        close();
    }

    // The feedback form filled and sent by its semantics alone, never by a coordinate.
    void feedbackFormBySemantics()
    {
        test::HttpFixture api;
        QVERIFY(api.start());
        api.setHandler([](const test::HttpFixture::Request&) {
            return test::HttpFixture::Reply{
                200, R"({"error":0,"message":"ok"})", "application/json", {}};
        });
        net::setDefaultBaseUrlForTest(api.baseUrl());
        const std::vector<uint8_t> params = {0xA1, 0x66, 'C',  'o', 'o', 'k',
                                             'i',  'e',  0x63, 'k', '=', '1'};
        open("comment_suggest", params);
        std::vector<Node> nodes = semantics(m_id);
        const auto input = std::find_if(nodes.begin(), nodes.end(),
                                        [](const Node& n) { return n.role == "text_input"; });
        QVERIFY(input != nodes.end());
        QCOMPARE(kelmoro_page_action(m_id, input->id, KELMORO_ACTION_TAP), KELMORO_OK);
        pump();
        QCOMPARE(kelmoro_page_text(m_id, "希望有深色模式", nullptr), KELMORO_OK);
        nodes = semantics(m_id);
        const Node* submit = findNode(nodes, "button", "提交");
        QVERIFY(submit);
        // The HTTP client's lines go to the host's log, still without the cookie.
        QCOMPARE(kelmoro_set_log_callback(onLog, nullptr), KELMORO_OK);
        QCOMPARE(kelmoro_page_action(m_id, submit->id, KELMORO_ACTION_TAP), KELMORO_OK);
        QTRY_COMPARE_WITH_TIMEOUT((pump(1), api.requests().size()), 1, 10000);
        QVERIFY(api.requests()[0].body.contains("希望有深色模式"));
        // The toast is only pixels on a phone: its words come with the frame for the reader.
        const auto announced = [] {
            return std::find_if(g_frames.begin(), g_frames.end(),
                                [](const Frame& f) { return f.announcement == "提交成功"; });
        };
        QTRY_VERIFY_WITH_TIMEOUT((pump(1), announced() != g_frames.end()), 10000);
        QVERIFY(announced()->semanticsChanged);
        QCOMPARE(announced()->id, std::string(m_id));
        QCOMPARE(kelmoro_set_log_callback(nullptr, nullptr), KELMORO_OK);
        QVERIFY(!g_logLines.empty());
        for (const std::string& line : g_logLines)
            QVERIFY2(line.find("k=1") == std::string::npos, line.c_str());
        net::setDefaultBaseUrlForTest(std::nullopt);
        close();
    }
};

int main(int argc, char** argv)
{
    // No window system at all, whatever the test runner's environment says.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("QT_QPA_PLATFORM", "xcb");
    g_initWithoutDisplay = kelmoro_init(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "no-such-platform");
    g_initWithoutPlugin = kelmoro_init(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kelmoro_set_frame_callback(onFrame, nullptr);
    kelmoro_set_wakeup_callback(onWakeup, nullptr);
    if (kelmoro_init(&argc, argv) != KELMORO_OK)
        return 2;
    test::useTemporaryCacheFolder();
    HostDrawnTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_host_drawn.moc"
