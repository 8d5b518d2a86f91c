// The C interface for a host that owns the screen: frames of the pages, the
// keyboard the pages ask for, their semantics for the host's screen reader,
// actions on them, keys, wake-ups of the loop and the console lines.
#include <kelmoro/kelmoro.h>
#include <kelmoro/kelmoro_host.h>

#include "capi/capi_common.h"
#include "platform/host_drawn.h"
#include "runtime/console.h"
#include "runtime/display.h"
#include "runtime/kinetic_scroll.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

using kelmoro::HostBridge;

namespace {

// Process-wide state behind the frame, input and semantics functions. It has no lock, unlike
// Wakeup: once an application exists, the setters pass the thread check before they touch it.
struct DrawnState {
    kelmoro_frame_callback frameCallback = nullptr;
    void* frameUser = nullptr;
    // Whether the callback last set while no application existed was non-null. kelmoro_init reads
    // it through hostDrawnChosen() to pick the platform; setting a callback later leaves it as it
    // is.
    bool chosenBeforeInit = false;
    // Lets startHostDrawn() install its handlers and the windowChanged connection once, as
    // kelmoro_init may be called again while the application runs. A second connection would
    // resize every page twice for each change.
    bool wired = false;

    kelmoro_input_callback inputCallback = nullptr;
    void* inputUser = nullptr;
    QPointer<QWidget> inputWidget; // the input the keyboard is up for
    // The page the last SHOW named; empty while the keyboard is down. It is kept beside the widget
    // because the QPointer turns null when the input is deleted, and the HIDE must still name the
    // page.
    QString inputPage;
    // In page coordinates, as last reported. checkCaret() compares against it to leave out
    // repeated MOVE requests, and a HIDE sends it once more.
    QRectF lastCaret;
    QMetaObject::Connection focusWatch;
    QMetaObject::Connection caretWatch;

    // What rides on a page's next frame.
    struct Notes {
        bool semanticsChanged = false;
        // Holds one text only: a second alert before the page's next frame replaces the first.
        QByteArray announcement;
    };
    // Keyed by page id: noteSemantics() fills an entry and deliverFrame() takes it out.
    std::map<QString, Notes> notes;

    // Semantics node ids: small, stable while their element lives.
    std::unordered_map<QAccessible::Id, int32_t> nodeOf;
    // The reverse of nodeOf. Each pair must be added to and removed from both maps together, or
    // elementOn() would resolve ids that nodeIdOf() no longer knows.
    std::unordered_map<int32_t, QAccessible::Id> elementOf;
    // Raised before use, so ids start at 1 and cannot collide with the -1 that marks the root's
    // missing parent.
    int32_t lastNode = 0;
};

// Built on the first call, so the callback setters work before kelmoro_init has made an
// application.
DrawnState& drawn()
{
    static DrawnState s;
    return s;
}

// The wake-up callback is read on any thread.
struct Wakeup {
    // Held while the callback runs as well as while it is changed. Once
    // kelmoro_set_wakeup_callback or dropHostCallbacks() has returned, the old callback is neither
    // running nor about to be called with its old user pointer.
    std::mutex lock;
    kelmoro_wakeup_callback callback = nullptr;
    void* user = nullptr;
};
Wakeup& wakeup()
{
    static Wakeup w;
    return w;
}

struct Log {
    kelmoro_log_callback callback = nullptr;
    void* user = nullptr;
};
Log& logState()
{
    static Log l;
    return l;
}

// The open page a widget shows in, with its id.
QWidget* openPageOf(const QWidget* w, QString* id)
{
    if (!w)
        return nullptr;
    // Only a window that is itself an open page counts. An input inside a popup has the popup as
    // its window(), finds no id there and yields null.
    QWidget* top = w->window();
    const QString found = kelmoro::capi::pageIdOf(top);
    if (found.isEmpty())
        return nullptr;
    // Written only when a page was found; on null the caller's string keeps its value.
    if (id)
        *id = found;
    return top;
}

// --- frames ---------------------------------------------------------------------

void deliverFrame(QWindow* window, const QImage& image, const QRegion& damage)
{
    DrawnState& s = drawn();
    // Leaves before the notes are taken, so they stay for the first frame that follows once a
    // callback is set.
    if (!s.frameCallback)
        return;
    QString id;
    QWidget* page = nullptr;
    // The platform reports a native window, while the host knows pages by id, so the open pages
    // are searched for the one whose window handle matches.
    for (const QString& open : HostBridge::instance().openPageIds()) {
        QWidget* w = HostBridge::instance().page(open);
        if (w && w->windowHandle() == window) {
            page = w;
            id = open;
            break;
        }
    }
    if (!page)
        return; // a popup or the route below the pages: nothing the host shows
    // The frame only lends pointers: the rectangles, the id, the announcement and the pixels last
    // until the callback returns, so a host must copy what it wants to keep.
    std::vector<kelmoro_rect> rects;
    rects.reserve(size_t(damage.rectCount()));
    for (const QRect& r : damage)
        rects.push_back(kelmoro_rect{r.x(), r.y(), r.width(), r.height()});
    // Taken out and erased before the host is called. A change noted while the callback runs then
    // starts a new entry for the next frame instead of being lost with this one. With nothing
    // noted, the lookup makes a default entry that is erased at once.
    DrawnState::Notes notes = std::move(s.notes[id]);
    s.notes.erase(id);
    const QByteArray uid = id.toUtf8();
    kelmoro_frame frame{};
    frame.struct_size = sizeof frame;
    frame.unique_id = uid.constData();
    frame.pixels = image.constBits();
    frame.width = image.width();
    frame.height = image.height();
    // Bytes from one line to the next as the image lays them out. Lines may be padded, so the host
    // must step by this rather than by the width.
    frame.stride = size_t(image.bytesPerLine());
    frame.damage = rects.data();
    frame.damage_count = rects.size();
    frame.semantics_changed = notes.semanticsChanged ? 1 : 0;
    // Null, not an empty text, tells the host that there is nothing to say.
    frame.announcement = notes.announcement.isEmpty() ? nullptr : notes.announcement.constData();
    // Raises the callback depth until this function returns, which makes kelmoro_process_events
    // and kelmoro_shutdown answer KELMORO_IN_CALLBACK if the host calls them from here.
    kelmoro::capi::InCallback inCallback;
    s.frameCallback(s.frameUser, &frame);
}

// An accessibility notice: the page's semantics changed, or something is to be said.
void noteSemantics(QObject* object, bool alert)
{
    // An object that is no widget becomes null here, and openPageOf() then finds no page, so its
    // notice is dropped.
    auto* w = qobject_cast<QWidget*>(object);
    QString id;
    if (!openPageOf(w, &id))
        return;
    DrawnState::Notes& n = drawn().notes[id];
    // Only a mark: it reaches the host with the next frame deliverFrame() sends for this page.
    n.semanticsChanged = true;
    if (alert) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
        const QString text = iface ? iface->text(QAccessible::Name) : QString();
        // An alert without a name still marks the semantics as changed, but does not wipe an
        // announcement that is already waiting.
        if (!text.isEmpty())
            n.announcement = text.toUtf8();
    }
}

// --- the keyboard ------------------------------------------------------------------

void sendInputRequest(const QString& pageId, kelmoro_input_phase phase, const QRectF& caret,
                      bool multiLine)
{
    DrawnState& s = drawn();
    // The callers update inputWidget, inputPage and lastCaret before they get here, so the
    // tracking stays correct with no callback set, and a callback that moves the focus again meets
    // settled state.
    if (!s.inputCallback)
        return;
    const QByteArray uid = pageId.toUtf8();
    kelmoro_input_request r{};
    r.struct_size = sizeof r;
    r.unique_id = uid.constData();
    r.phase = phase;
    r.caret_x = caret.x();
    r.caret_y = caret.y();
    r.caret_width = caret.width();
    r.caret_height = caret.height();
    r.multi_line = multiLine ? 1 : 0;
    kelmoro::capi::InCallback inCallback;
    s.inputCallback(s.inputUser, &r);
}

// Adds the input's place in the page to the caret's place in the input: an input at (20, 100) with
// its caret at (5, 4) gives (25, 104), the size unchanged. The page must be the input itself or an
// ancestor of it, which openPageOf() ensures by returning its window.
QRectF caretInPage(QWidget* input, QWidget* page)
{
    const QRectF local = input->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    return QRectF(QPointF(input->mapTo(page, QPoint())) + local.topLeft(), local.size());
}

// Asks the widget through the input-method query rather than by its class, so a custom input
// counts too if it reports the multi-line hint.
bool isMultiLine(QWidget* input)
{
    const auto hints = Qt::InputMethodHints(input->inputMethodQuery(Qt::ImHints).toInt());
    return hints.testFlag(Qt::ImhMultiLine);
}

// Follows the application's focus: an input of an open page up, the keyboard up.
// `focusObject` is the new one (the application's own record may not follow yet).
void focusChanged(QObject* focusObject)
{
    DrawnState& s = drawn();
    auto* focus = qobject_cast<QWidget*>(focusObject);
    QString id;
    QWidget* page = nullptr;
    // Both must hold: the widget takes input-method events at all, and it says it accepts text
    // now. Otherwise page stays null and the change is handled as focus leaving the inputs.
    if (focus && focus->testAttribute(Qt::WA_InputMethodEnabled)
        && focus->inputMethodQuery(Qt::ImEnabled).toBool())
        page = openPageOf(focus, &id);
    // The same input reported again needs no HIDE and SHOW pair. The page test matters: an input
    // that still has the focus but no longer accepts text must go on to the HIDE below.
    if (page && focus == s.inputWidget.data())
        return;
    // Going from one input to another sends HIDE for the old page, then SHOW for the new one. The
    // state is cleared before the callback so a nested focus change cannot send the same HIDE
    // twice; the copy is needed because the id is cleared first.
    if (!s.inputPage.isEmpty()) {
        const QString was = s.inputPage;
        s.inputPage.clear();
        s.inputWidget = nullptr;
        // The old input may be deleted already, so its last known caret is sent and no multi-line
        // hint is asked for.
        sendInputRequest(was, KELMORO_INPUT_HIDE, s.lastCaret, false);
    }
    if (!page)
        return;
    s.inputWidget = focus;
    s.inputPage = id;
    s.lastCaret = caretInPage(focus, page);
    sendInputRequest(id, KELMORO_INPUT_SHOW, s.lastCaret, isMultiLine(focus));
}

// The caret of the input the keyboard is up for, when it moved.
void checkCaret()
{
    DrawnState& s = drawn();
    if (s.inputPage.isEmpty())
        return;
    QWidget* input = s.inputWidget.data();
    QString id;
    QWidget* page = input ? openPageOf(input, &id) : nullptr;
    // Covers a deleted input, a closed page, an input moved to another page, a hidden one and one
    // that lost the focus. focusChanged() then decides between a HIDE alone and a HIDE followed by
    // a new SHOW.
    if (!page || id != s.inputPage || !input->isVisible() || !input->hasFocus()) {
        focusChanged(QGuiApplication::focusObject()); // the input or its page went
        return;
    }
    const QRectF caret = caretInPage(input, page);
    // QRectF compares with a small tolerance, so rounding noise sends no MOVE.
    if (caret == s.lastCaret)
        return;
    s.lastCaret = caret;
    sendInputRequest(id, KELMORO_INPUT_MOVE, caret, isMultiLine(input));
}

// Called from startHostDrawn() and from kelmoro_set_input_callback, in either order; the stored
// connection makes the second call do nothing. Without an application there is nothing to connect
// to, so a callback set that early relies on the later call.
void watchInput()
{
    DrawnState& s = drawn();
    if (s.focusWatch || !qApp)
        return;
    s.focusWatch = QObject::connect(qApp, &QGuiApplication::focusObjectChanged, qApp,
                                    [](QObject* focus) { focusChanged(focus); });
    s.caretWatch =
        QObject::connect(QGuiApplication::inputMethod(), &QInputMethod::cursorRectangleChanged,
                         qApp, [] { checkCaret(); });
}

// --- semantics -----------------------------------------------------------------------

int32_t nodeIdOf(QAccessibleInterface* iface)
{
    DrawnState& s = drawn();
    const QAccessible::Id element = QAccessible::uniqueId(iface);
    if (auto it = s.nodeOf.find(element); it != s.nodeOf.end())
        return it->second;
    // Forget the elements that are gone before the table doubles.
    if (s.nodeOf.size() >= 4096 && (s.nodeOf.size() & (s.nodeOf.size() - 1)) == 0) {
        // Reached only when the size is a power of two from 4096 up: 4096 & 4095 is 0, while 4097
        // & 4096 is 4096. The full sweep therefore runs at 4096, 8192, 16384 and so on, which
        // keeps its cost per new element small.
        for (auto it = s.nodeOf.begin(); it != s.nodeOf.end();) {
            if (!QAccessible::accessibleInterface(it->first)) {
                // The node id is read from the iterator, so this must come before the erase that
                // invalidates it.
                s.elementOf.erase(it->second);
                it = s.nodeOf.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Raising INT32_MAX would overflow a signed integer, which is undefined.
    if (s.lastNode == INT32_MAX)
        s.lastNode = 0; // after two billion elements: wrap past the ids still in use
    int32_t id = ++s.lastNode;
    // Matters after a wrap, when low ids can still belong to living elements; before that the
    // first try is free.
    while (s.elementOf.count(id))
        id = ++s.lastNode;
    s.nodeOf[element] = id;
    s.elementOf[id] = element;
    return id;
}

// Null when the element has no object or one that is no scroll area; reachOf() accepts that and
// reports no movement.
QAbstractScrollArea* scrollAreaOf(QAccessibleInterface* iface)
{
    return qobject_cast<QAbstractScrollArea*>(iface->object());
}

// How far a view can still move each way (0: it cannot).
struct Reach {
    bool forward = false;
    bool backward = false;
};
Reach reachOf(QAbstractScrollArea* area)
{
    if (!area)
        return {};
    // Kinetic offsets are fractional, so the last half pixel counts as the end: with a maximum of
    // 400, an offset of 399.7 is not below 399.5 and forward is false.
    if (kelmoro::KineticScroller* k = kelmoro::KineticScroller::of(area))
        return {k->offset() < k->maxOffset() - 0.5, k->offset() > 0.5};
    const QScrollBar* bar = area->verticalScrollBar();
    // Whole steps need no slack. Only the vertical bar is looked at, so a view that moves sideways
    // alone reports no reach.
    return {bar->value() < bar->maximum(), bar->value() > bar->minimum()};
}

// The reader's word for an element, or null for an element that only groups
// others (its children are read in its place).
const char* roleOf(QAccessibleInterface* iface)
{
    const QAccessible::Role role = iface->role();
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::Link:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown: return "button";
    case QAccessible::StaticText: return "text";
    case QAccessible::Graphic: return "image";
    case QAccessible::EditableText: return "text_input";
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree: return "list";
    case QAccessible::ListItem:
    case QAccessible::Cell:
    case QAccessible::TreeItem: return "cell";
    case QAccessible::Heading:
    case QAccessible::TitleBar: return "header";
    case QAccessible::Alert:
    case QAccessible::Notification: return "alert";
    case QAccessible::ProgressBar: return "progress";
    default: break;
    }
    // An element of another role is a list only while it can move. A view whose content fits falls
    // through to the name test, so its word can change from one walk to the next.
    const Reach reach = reachOf(scrollAreaOf(iface));
    if (reach.forward || reach.backward)
        return "list";
    return iface->text(QAccessible::Name).isEmpty() ? nullptr : "group";
}

// Qt's state is a set of bit fields with a layout of its own, so each flag is carried over by
// hand. An element with the editable-text role counts as editable even without the flag.
uint32_t statesOf(QAccessibleInterface* iface)
{
    const QAccessible::State st = iface->state();
    uint32_t bits = 0;
    if (st.selected)
        bits |= KELMORO_STATE_SELECTED;
    if (st.checked)
        bits |= KELMORO_STATE_CHECKED;
    if (st.disabled)
        bits |= KELMORO_STATE_DISABLED;
    if (st.focused)
        bits |= KELMORO_STATE_FOCUSED;
    if (st.editable || iface->role() == QAccessible::EditableText)
        bits |= KELMORO_STATE_EDITABLE;
    return bits;
}

// Both emitNode() and kelmoro_page_action use this, so what a node offers and what is accepted
// follow one rule. The role must be the word the node was given, not Qt's role.
uint32_t actionsOf(QAccessibleInterface* iface, const char* role)
{
    uint32_t bits = 0;
    if (QAccessibleActionInterface* a = iface->actionInterface()) {
        const QStringList names = a->actionNames();
        if (names.contains(QAccessibleActionInterface::pressAction())
            || names.contains(QAccessibleActionInterface::toggleAction())
            || names.contains(QAccessibleActionInterface::showMenuAction()))
            bits |= KELMORO_ACTION_TAP;
        if (names.contains(QAccessibleActionInterface::setFocusAction()))
            bits |= KELMORO_ACTION_FOCUS;
    }
    // Copied into a QByteArray so that == compares the text and not the pointers. Buttons and
    // cells get TAP even without a press action, because kelmoro_page_action can fall back to a
    // pointer tap.
    const QByteArray r(role);
    if (r == "button" || r == "cell")
        bits |= KELMORO_ACTION_TAP;
    if (r == "text_input")
        bits |= KELMORO_ACTION_TAP | KELMORO_ACTION_FOCUS;
    const Reach reach = reachOf(scrollAreaOf(iface));
    if (reach.forward)
        bits |= KELMORO_ACTION_SCROLL_FORWARD;
    if (reach.backward)
        bits |= KELMORO_ACTION_SCROLL_BACKWARD;
    // Comes last so that it removes TAP whichever branch added it. Focus and scrolling stay on
    // offer for a disabled element.
    if (iface->state().disabled)
        bits &= ~uint32_t(KELMORO_ACTION_TAP);
    return bits;
}

// Tries the most specific source first: the whole text of an input, then the numeric value, so a
// progress bar at 40 reads "40", then the accessible value text. An input without a text interface
// goes on to the next two.
QString valueOf(QAccessibleInterface* iface)
{
    if (iface->role() == QAccessible::EditableText) {
        if (QAccessibleTextInterface* t = iface->textInterface())
            return t->text(0, t->characterCount());
    }
    if (QAccessibleValueInterface* v = iface->valueInterface())
        return v->currentValue().toString();
    return iface->text(QAccessible::Value);
}

// What stays the same during one kelmoro_page_semantics call, passed by reference down the
// recursion.
struct Walk {
    QWidget* page;
    QString pageLabel; // the root's: a group that only repeats it is read through its children
    QPoint origin;     // the page's top-left corner on the screen
    kelmoro_semantics_callback callback;
    void* user;
};

// The element's rectangle in the page, in logical pixels.
QRectF rectInPage(QAccessibleInterface* iface, const Walk& walk)
{
    // Accessible rectangles are in screen coordinates: with the page at (100, 50), an element at
    // (130, 90) lands at (30, 40).
    return QRectF(iface->rect().translated(-walk.origin));
}

void emitNode(QAccessibleInterface* iface, int32_t parent, const QRectF& rect, const char* role,
              const Walk& walk)
{
    // The root takes the label worked out by pageLabelOf(), as its own accessible name may be
    // empty.
    const QString label = parent < 0 ? walk.pageLabel : iface->text(QAccessible::Name);
    // Named buffers, because the node keeps bare pointers into them until the callback has
    // returned.
    const QByteArray labelUtf8 = label.toUtf8();
    const QByteArray valueUtf8 = valueOf(iface).toUtf8();
    kelmoro_semantics_node node{};
    node.struct_size = sizeof node;
    node.id = nodeIdOf(iface);
    node.parent_id = parent;
    node.x = rect.x();
    node.y = rect.y();
    node.width = rect.width();
    node.height = rect.height();
    node.role = role;
    node.label = labelUtf8.constData();
    node.value = valueUtf8.constData();
    node.states = statesOf(iface);
    node.actions = actionsOf(iface, role);
    kelmoro::capi::InCallback inCallback;
    walk.callback(walk.user, &node);
}

constexpr int kMaxDepth = 256; // deeper than any page; a guard against a cycle

// Emits each element before its descendants, so the host can build the tree in one pass: a parent
// id has been seen by the time a child names it.
void walkChildren(QAccessibleInterface* iface, int32_t parent, const QRectF& clip, const Walk& walk,
                  int depth)
{
    if (depth > kMaxDepth)
        return;
    const int count = iface->childCount();
    for (int i = 0; i < count; ++i) {
        QAccessibleInterface* child = iface->child(i);
        if (!child || !child->isValid())
            continue;
        const QAccessible::State st = child->state();
        // The whole branch is skipped. Scrolling is offered as actions on the scroll area instead
        // of through its bars.
        if (st.invisible || child->role() == QAccessible::ScrollBar)
            continue;
        const QRectF rect = rectInPage(child, walk);
        // The clip narrows at each level. In a clip 640 high, an item at y 600 with a height of
        // 100 is reported with the 40 that show, and its children are cut to the same strip.
        const QRectF visible = rect & clip;
        if (visible.isEmpty())
            continue; // off the page, or scrolled out of its view
        const char* role = roleOf(child);
        if (role && qstrcmp(role, "group") == 0 && child->text(QAccessible::Name) == walk.pageLabel)
            role = nullptr; // the page inside its container, named as the root already is
        // roleOf() calls every graphic an image, named or not, so unnamed ones are filtered out
        // here together with anything below them.
        const bool decorative =
            child->role() == QAccessible::Graphic && child->text(QAccessible::Name).isEmpty();
        if (decorative)
            continue;
        if (!role) {
            // The children hang from the nearest emitted ancestor, but are still clipped to this
            // element.
            walkChildren(child, parent, visible, walk, depth + 1);
            continue;
        }
        emitNode(child, parent, visible, role, walk);
        // emitNode() has just entered the element in the table, so this looks up the id the host
        // was given.
        walkChildren(child, nodeIdOf(child), visible, walk, depth + 1);
    }
}

// What the page is called: its own name, else that of the page its container
// shows (the first named element below it that is no text or control).
QString pageLabelOf(QAccessibleInterface* root)
{
    QAccessibleInterface* at = root;
    // Follows the first visible child for at most eight levels, as long as it is a plain group or
    // has no role. An unnamed root over an unnamed container over a group named "Settings" gives
    // "Settings".
    for (int depth = 0; at && depth < 8; ++depth) {
        const QString name = at->text(QAccessible::Name);
        if (!name.isEmpty())
            return name;
        QAccessibleInterface* first = nullptr;
        for (int i = 0; i < at->childCount() && !first; ++i) {
            QAccessibleInterface* c = at->child(i);
            if (c && !c->state().invisible)
                first = c;
        }
        const char* role = first ? roleOf(first) : nullptr;
        if (role && qstrcmp(role, "group") != 0)
            break; // a text or a control: the page has no name of its own
        at = first;
    }
    return static_cast<QWidget*>(root->object())->windowTitle();
}

// The element a node id names, if it is still there and shows in `page`.
QAccessibleInterface* elementOn(QWidget* page, int32_t node)
{
    DrawnState& s = drawn();
    const auto it = s.elementOf.find(node);
    if (it == s.elementOf.end())
        return nullptr;
    // The table may still list deleted elements, since they are swept out only now and then, so
    // the id is resolved afresh.
    QAccessibleInterface* iface = QAccessible::accessibleInterface(it->second);
    if (!iface || !iface->isValid())
        return nullptr;
    // Node ids are shared by all pages, so climbing the parents is what refuses a node of another
    // page. The page's own node matches at the first step.
    for (QAccessibleInterface* up = iface; up; up = up->parent()) {
        if (up->object() == page)
            return iface;
        if (up->role() == QAccessible::Application)
            break;
    }
    return nullptr;
}

// A finger's tap at the middle of what shows of the element.
void tapAt(QWidget* page, const QPointF& point)
{
    QWindow* window = page->window()->windowHandle();
    if (!window)
        return;
    // From page to window coordinates, as deliverPointer() is given positions in the window.
    const QPointF local = QPointF(page->mapTo(page->window(), QPoint())) + point;
    kelmoro::platform::activate(window);
    kelmoro::platform::deliverPointer(window, local, kelmoro::platform::Press::down);
    kelmoro::platform::deliverPointer(window, local, kelmoro::platform::Press::up);
}

// Moves no focus; it checks that the window's focus widget is the page or lies inside it and
// accepts text. focusWidget() answers for a window that is not active as well.
kelmoro_status focusInput(QWidget* page)
{
    QWidget* focus = page->window()->focusWidget();
    if (!focus || (focus != page && !page->isAncestorOf(focus))
        || !focus->inputMethodQuery(Qt::ImEnabled).toBool())
        return KELMORO_INVALID_ARGUMENT;
    return KELMORO_OK;
}

} // namespace

namespace kelmoro::capi {

// What the host asked for before kelmoro_init; platform::isHostDrawn() tells what the application
// runs on. kelmoro_init compares the two.
bool hostDrawnChosen()
{
    return drawn().chosenBeforeInit;
}

void startHostDrawn()
{
    watchInput();
    DrawnState& s = drawn();
    if (!platform::isHostDrawn() || s.wired)
        return;
    // Set before the installing starts, so a further call stops at the test above.
    s.wired = true;
    platform::setFrameHandler(deliverFrame);
    platform::setSemanticsHandler(noteSemantics);
    // The signal below reports changes only, so the size and ratio known by now are applied once
    // by hand.
    const WindowFacts f = HostDisplay::facts();
    platform::setScreen(f.size, f.devicePixelRatio);
    // The host's window is the screen: a new size or ratio reaches every page.
    QObject::connect(HostDisplay::events(), &HostDisplayEvents::windowChanged, qApp,
                     [](QSizeF size, double ratio) {
        platform::setScreen(size, ratio);
        for (const QString& id : HostBridge::instance().openPageIds()) {
            if (QWidget* page = HostBridge::instance().page(id)) {
                page->resize(size.toSize());
                // Needed when only the ratio changed: resizing to the same size paints nothing.
                page->update();
            }
        }
    });
}

void showDrawnPage(QWidget* page)
{
    // Sized before it is shown, so its first frame already has the window's size.
    page->resize(HostDisplay::windowSize().toSize());
    page->show();
    // The page itself holds the focus until a tap gives it to an input: on a
    // phone the keyboard never comes up just because a form opened.
    page->setFocus(Qt::OtherFocusReason);
}

// kelmoro_process_events calls this once the queued work is done, so an input that moved or
// vanished in this turn is reported before the host gets control back.
void afterTurn()
{
    checkCaret();
}

// kelmoro_shutdown calls this before the pages are closed, so tearing them down sends no frames,
// keyboard requests or wake-ups to the host. The log sink is not touched.
void dropHostCallbacks()
{
    DrawnState& s = drawn();
    s.frameCallback = nullptr;
    s.inputCallback = nullptr;
    s.notes.clear();
    platform::setFrameHandler(nullptr);
    platform::setSemanticsHandler(nullptr);
    platform::setWakeupHandler(nullptr);
    {
        // Waits for a wake-up that is running on another thread.
        std::lock_guard lock(wakeup().lock);
        wakeup().callback = nullptr;
    }
    QObject::disconnect(s.focusWatch);
    QObject::disconnect(s.caretWatch);
}

} // namespace kelmoro::capi

extern "C" {

const char* kelmoro_version(void)
{
    return KELMORO_VERSION_STRING;
}

// Before the application exists this chooses the mode, and null takes the choice back. Afterwards
// it can only swap or clear the callback of an application that is already host-drawn.
kelmoro_status kelmoro_set_frame_callback(kelmoro_frame_callback callback, void* user_data)
{
    DrawnState& s = drawn();
    if (QCoreApplication::instance()) {
        KELMORO_ON_UI_THREAD();
        if (!kelmoro::platform::isHostDrawn())
            return KELMORO_ALREADY_STARTED; // the pages are windows already
    } else {
        s.chosenBeforeInit = callback != nullptr;
    }
    s.frameCallback = callback;
    s.frameUser = user_data;
    return KELMORO_OK;
}

kelmoro_status kelmoro_set_input_callback(kelmoro_input_callback callback, void* user_data)
{
    if (QCoreApplication::instance()) {
        KELMORO_ON_UI_THREAD();
        // Before an application exists this is left to startHostDrawn().
        watchInput();
    }
    DrawnState& s = drawn();
    s.inputCallback = callback;
    s.inputUser = user_data;
    return KELMORO_OK;
}

kelmoro_status kelmoro_set_wakeup_callback(kelmoro_wakeup_callback callback, void* user_data)
{
    if (QCoreApplication::instance())
        KELMORO_ON_UI_THREAD();
    {
        // The pair changes under one lock, so the handler cannot call a new callback with the old
        // user pointer.
        std::lock_guard lock(wakeup().lock);
        wakeup().callback = callback;
        wakeup().user = user_data;
    }
    // The handler captures nothing and reads the pair at each wake-up. A null callback installs an
    // empty handler instead.
    kelmoro::platform::setWakeupHandler(callback
                                            ? kelmoro::platform::WakeupHandler([](qint64 delay) {
                                                  std::lock_guard lock(wakeup().lock);
                                                  if (wakeup().callback)
                                                      wakeup().callback(wakeup().user, delay);
                                              })
                                            : kelmoro::platform::WakeupHandler());
    return KELMORO_OK;
}

kelmoro_status kelmoro_set_log_callback(kelmoro_log_callback callback, void* user_data)
{
    if (QCoreApplication::instance())
        KELMORO_ON_UI_THREAD();
    logState().callback = callback;
    logState().user = user_data;
    // The sink reads the stored pair at each line. The text it passes on is a local copy, valid
    // only until the callback returns.
    kelmoro::Console::setSink(callback ? kelmoro::Console::Sink([](const QString& line) {
        const QByteArray utf8 = line.toUtf8();
        if (logState().callback)
            logState().callback(logState().user, utf8.constData());
    })
                                       : kelmoro::Console::Sink());
    return KELMORO_OK;
}

kelmoro_status kelmoro_page_semantics(const char* unique_id, kelmoro_semantics_callback callback,
                                      void* user_data)
{
    KELMORO_ON_UI_THREAD();
    if (!callback)
        return KELMORO_INVALID_ARGUMENT;
    QWidget* page = nullptr;
    if (const kelmoro_status named = kelmoro::capi::namedPage(unique_id, &page);
        named != KELMORO_OK)
        return named;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(page);
    if (!root)
        return KELMORO_INTERNAL_ERROR;
    // The page's corner comes from mapToGlobal(), the same screen coordinates the accessible
    // rectangles use.
    const Walk walk{page, pageLabelOf(root), page->mapToGlobal(QPoint()), callback, user_data};
    const QRectF whole(QPointF(), QSizeF(page->size()));
    // The root is sent even for a hidden page, which then has no other nodes. All callbacks run
    // before this function returns.
    emitNode(root, -1, whole, "page", walk);
    if (page->isVisible())
        walkChildren(root, nodeIdOf(root), whole, walk, 0);
    return KELMORO_OK;
}

kelmoro_status kelmoro_page_action(const char* unique_id, int32_t node_id, uint32_t action)
{
    KELMORO_ON_UI_THREAD();
    QWidget* page = nullptr;
    if (const kelmoro_status named = kelmoro::capi::namedPage(unique_id, &page);
        named != KELMORO_OK)
        return named;
    QAccessibleInterface* iface = elementOn(page, node_id);
    if (!iface)
        return KELMORO_UNKNOWN_NODE;
    // Rebuilds the word the node was emitted with. An element that has become a mere wrapper since
    // the walk has no word and is treated as a group.
    const char* role = iface->object() == page ? "page" : roleOf(iface);
    if (!role)
        role = "group";
    const uint32_t offered = actionsOf(iface, role);
    // Accepts exactly one offered action. Two bits fail the first test, as 6 & 5 is 4; zero passes
    // it but matches nothing in the second.
    if ((action & (action - 1)) != 0 || !(offered & action))
        return KELMORO_INVALID_ARGUMENT;
    const QRectF clip(QPointF(), QSizeF(page->size()));
    const QRectF shown = QRectF(iface->rect().translated(-page->mapToGlobal(QPoint()))) & clip;
    switch (action) {
    case KELMORO_ACTION_TAP: {
        // A button is pressed as its own click (a screen reader's activation),
        // at once rather than after the press's animation.
        if (auto* button = qobject_cast<QAbstractButton*>(iface->object())) {
            button->click();
            return KELMORO_OK;
        }
        QAccessibleActionInterface* a = iface->actionInterface();
        if (a && a->actionNames().contains(QAccessibleActionInterface::pressAction())) {
            a->doAction(QAccessibleActionInterface::pressAction());
            return KELMORO_OK;
        }
        if (shown.isEmpty())
            return KELMORO_INVALID_ARGUMENT;
        // The middle of the visible part, not of the element: an item from y 600 to 700 on a page
        // 640 high is tapped at 620, where the middle of the whole would be off the page.
        tapAt(page, shown.center());
        return KELMORO_OK;
    }
    case KELMORO_ACTION_FOCUS: {
        if (auto* w = qobject_cast<QWidget*>(iface->object())) {
            // The window is activated first, so that the focus set next is that of an active
            // window.
            kelmoro::platform::activate(page->window()->windowHandle());
            w->setFocus(Qt::OtherFocusReason);
            return KELMORO_OK;
        }
        QAccessibleActionInterface* a = iface->actionInterface();
        if (a)
            a->doAction(QAccessibleActionInterface::setFocusAction());
        return KELMORO_OK;
    }
    case KELMORO_ACTION_SCROLL_FORWARD:
    case KELMORO_ACTION_SCROLL_BACKWARD: {
        QAbstractScrollArea* area = scrollAreaOf(iface);
        if (!area)
            return KELMORO_INVALID_ARGUMENT;
        // About a screen, keeping a strip of what was seen for the reader's bearings.
        const qreal step = area->viewport()->height() * 0.8;
        const qreal sign = action == KELMORO_ACTION_SCROLL_FORWARD ? 1 : -1;
        if (kelmoro::KineticScroller* k = kelmoro::KineticScroller::of(area)) {
            // Clamped by hand, as the step can pass either end: from 300 with a maximum of 700, a
            // step of 640 stops at 700. A QScrollBar keeps its value in range by itself.
            k->jumpTo(std::clamp(k->offset() + sign * step, 0.0, k->maxOffset()));
        } else {
            QScrollBar* bar = area->verticalScrollBar();
            bar->setValue(bar->value() + int(sign * step));
        }
        // Tells Qt's accessibility listeners that the content moved, since the positions from an
        // earlier walk no longer hold.
        QAccessibleEvent moved(area, QAccessible::ScrollingEnd);
        QAccessible::updateAccessibility(&moved);
        return KELMORO_OK;
    }
    default: break;
    }
    return KELMORO_INVALID_ARGUMENT;
}

kelmoro_status kelmoro_page_key(const char* unique_id, kelmoro_key key)
{
    KELMORO_ON_UI_THREAD();
    QWidget* page = nullptr;
    if (const kelmoro_status named = kelmoro::capi::namedPage(unique_id, &page);
        named != KELMORO_OK)
        return named;
    // Stays 0 for a number outside the enum, which a C caller can pass, and is refused below.
    int qtKey = 0;
    switch (key) {
    case KELMORO_KEY_BACKSPACE: qtKey = Qt::Key_Backspace; break;
    case KELMORO_KEY_DELETE: qtKey = Qt::Key_Delete; break;
    case KELMORO_KEY_ENTER: qtKey = Qt::Key_Return; break;
    case KELMORO_KEY_LEFT: qtKey = Qt::Key_Left; break;
    case KELMORO_KEY_RIGHT: qtKey = Qt::Key_Right; break;
    }
    if (qtKey == 0)
        return KELMORO_INVALID_ARGUMENT;
    if (const kelmoro_status st = focusInput(page); st != KELMORO_OK)
        return st;
    QWidget* focus = page->window()->focusWidget();
    // Return carries a carriage return as its text, as a real key press does; the editing and
    // arrow keys carry none.
    const QString text = qtKey == Qt::Key_Return ? QStringLiteral("\r") : QString();
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
    QCoreApplication::sendEvent(focus, &press);
    if (QPointer<QWidget> alive = focus) {
        QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
        QCoreApplication::sendEvent(alive.data(), &release);
    }
    return KELMORO_OK;
}

} // extern "C"
