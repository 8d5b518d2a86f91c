/*
 * Plays a JSON script of user actions against the page a PageOpener shows. The whole script is
 * checked first, then its steps run in order until one fails, so the step code can read its
 * arguments without checking them again. In checks and steps alike an empty string means success
 * and other text is the reason for failure. Selectors are resolved to widgets, and taps and swipes
 * become mouse events on the native window. When the module clock is manual, waits and swipes are
 * what advance it here.
 */
#include "script_runner.h"

#include "host_options.h"
#include "json_lines_log.h"
#include "secret_mask.h"
#include "ui_dump.h"

#include <kelmoro/kelmoro.h>
#include <kelmoro/kelmoro_testing.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QPixmap>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestmouse.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kelmoro::host {

namespace {
// Ten minutes, which also keeps a whole wait within the int that QTimer takes.
constexpr qint64 kMaxWaitMs = 10 * 60 * 1000;
// Far apart in time, so two taps on one spot never read as a double click.
constexpr int kTapSpacingMs = 1000;
// A swipe moves the finger once per frame.
constexpr int kSwipeFrameMs = 16;
// At one move per 16 ms frame, 300 ms makes 18 moves.
constexpr int kDefaultSwipeMs = 300;
constexpr int kMaxSwipeMs = 60 * 1000;
// The frame sizes a "frame" step takes, as --size does.
constexpr int kMinFrameSide = 100;
constexpr int kMaxFrameSide = 4096;
// No keyboard may be taller than the tallest frame.
constexpr double kMaxKeyboard = kMaxFrameSide;

bool isPoint(const Value& v)
{
    return v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number();
}

// Expects a value that isPoint accepted. Fractions round to the nearest pixel, so [10.5, 20.2]
// becomes (11, 20).
QPoint pointOf(const Value& v)
{
    return QPoint(qRound(v[0].get<double>()), qRound(v[1].get<double>()));
}

// Used only to word the messages. A new kind needs an entry here as well as a branch in checkStep
// and in runStep, as nothing ties the three together.
const QStringList& stepKinds()
{
    static const QStringList kinds = {
        "open", "tap",      "type",        "swipe",      "wait",       "shot",  "dump",
        "back", "keyboard", "system_back", "background", "foreground", "frame", "text_scale"};
    return kinds;
}

// A step or selector as messages quote it, the cookie masked: a failed step
// is printed on stderr, where CI logs keep it.
QString json(const Value& v)
{
    return qText(safeDump(secret::masked(v)));
}

// Returns an empty string for a valid selector. The keys that name an element or point are
// counted, while "index" is not: {"text": "OK", "index": 1} counts one and passes, {"index": 0}
// counts none and is refused, as is "text" together with "hint".
QString checkSelector(const Value& s)
{
    if (s.is_string())
        return s.get_ref<const std::string&>().empty()
                   ? QStringLiteral("an objectName selector must not be empty")
                   : QString();
    if (!s.is_object())
        return QStringLiteral(
            "a selector is an objectName string or an object with text, hint, source or at");
    int kinds = 0;
    for (const auto& [key, value] : s.items()) {
        if (key == "text" || key == "hint" || key == "source") {
            ++kinds;
            if (!value.is_string())
                return QStringLiteral("selector \"%1\" must be a string").arg(qText(key));
        } else if (key == "at") {
            ++kinds;
            if (!value.is_array() || value.size() != 2 || !value[0].is_number()
                || !value[1].is_number())
                return QStringLiteral("selector \"at\" must be [x, y]");
        } else if (key == "index") {
            // Refusing negatives here lets find() read the index as a size_t.
            if (!value.is_number_integer() || value.get<qint64>() < 0)
                return QStringLiteral("\"index\" must be an integer from 0");
        } else {
            return QStringLiteral("unknown selector key \"%1\"").arg(qText(key));
        }
    }
    if (kinds != 1)
        return QStringLiteral("a selector needs exactly one of text, hint, source and at");
    // An index picks among several matches, and a point is a single spot with nothing to pick
    // from.
    if (s.contains("at") && s.contains("index"))
        return QStringLiteral("an \"at\" selector takes no index");
    return {};
}

// Checks one step without touching the page. Each kind has its own branch that returns, and
// runStep relies on what is established here: the single key, the presence of required members,
// their types and their ranges.
QString checkStep(const Value& step)
{
    if (!step.is_object() || step.size() != 1)
        return QStringLiteral("a step is an object with one of: %1")
            .arg(stepKinds().join(QStringLiteral(", ")));
    const std::string& kind = step.begin().key();
    const Value& arg = step.begin().value();
    const QString k = qText(kind);
    if (k == QLatin1String("open")) {
        if (!arg.is_object() || !arg.contains("page") || !arg["page"].is_string())
            return QStringLiteral("\"open\" needs {\"page\": NAME, \"params\": {...}}");
        if (arg.contains("params") && !arg["params"].is_object())
            return QStringLiteral("\"params\" must be an object");
        return {};
    }
    if (k == QLatin1String("tap"))
        return checkSelector(arg);
    if (k == QLatin1String("type")) {
        if (!arg.is_object() || !arg.contains("target") || !arg.contains("text")
            || !arg["text"].is_string())
            return QStringLiteral("\"type\" needs {\"target\": SELECTOR, \"text\": TEXT}");
        // Text goes to a widget, and find() cannot turn a point into one.
        if (arg["target"].is_object() && arg["target"].contains("at"))
            return QStringLiteral("\"type\" needs an element, not a point");
        return checkSelector(arg["target"]);
    }
    if (k == QLatin1String("swipe")) {
        if (!arg.is_object() || !arg.contains("from") || !arg.contains("to"))
            return QStringLiteral("\"swipe\" needs {\"from\": [x, y], \"to\": [x, y], \"ms\": N}");
        for (const auto& [key, value] : arg.items()) {
            if (key == "from" || key == "to") {
                if (!isPoint(value))
                    return QStringLiteral("\"%1\" must be [x, y]").arg(qText(key));
            } else if (key == "ms") {
                // The upper limit also lets runStep read the value as an int.
                if (!value.is_number_integer() || value.get<qint64>() < 0
                    || value.get<qint64>() > kMaxSwipeMs)
                    return QStringLiteral("\"ms\" must be whole milliseconds from 0 to %1")
                        .arg(kMaxSwipeMs);
            } else {
                return QStringLiteral("unknown swipe key \"%1\"").arg(qText(key));
            }
        }
        return {};
    }
    if (k == QLatin1String("wait")) {
        if (!arg.is_number_integer() || arg.get<qint64>() < 0 || arg.get<qint64>() > kMaxWaitMs)
            return QStringLiteral("\"wait\" needs whole milliseconds from 0 to %1").arg(kMaxWaitMs);
        return {};
    }
    if (k == QLatin1String("shot") || k == QLatin1String("dump")) {
        if (!arg.is_string() || arg.get_ref<const std::string&>().empty())
            return QStringLiteral("\"%1\" needs a file name").arg(k);
        return {};
    }
    // Both {} and null are accepted because runStep never reads the argument of these kinds.
    if (k == QLatin1String("back") || k == QLatin1String("system_back")
        || k == QLatin1String("background") || k == QLatin1String("foreground")) {
        if (!arg.is_object() && !arg.is_null())
            return QStringLiteral("\"%1\" takes {}").arg(k);
        return {};
    }
    if (k == QLatin1String("keyboard")) {
        // The finite test is needed beside the range: NaN compares false with both limits and
        // would pass them.
        if (!arg.is_number() || !std::isfinite(arg.get<double>()) || arg.get<double>() < 0
            || arg.get<double>() > kMaxKeyboard)
            return QStringLiteral("\"keyboard\" needs its height in logical pixels, 0 to hide it");
        return {};
    }
    if (k == QLatin1String("text_scale")) {
        if (!arg.is_number() || !std::isfinite(arg.get<double>())
            || arg.get<double>() < KELMORO_MIN_TEXT_SCALE
            || arg.get<double>() > KELMORO_MAX_TEXT_SCALE)
            return QStringLiteral(
                       "\"text_scale\" needs the system text size, %1 to %2 (1 is the default)")
                .arg(KELMORO_MIN_TEXT_SCALE)
                .arg(KELMORO_MAX_TEXT_SCALE);
        return {};
    }
    if (k == QLatin1String("frame")) {
        const QString usage = QStringLiteral(
            "\"frame\" needs {\"size\": [w, h]} and may add \"insets\": [t, l, b, r]");
        if (!arg.is_object() || !arg.contains("size") || !isPoint(arg["size"]))
            return usage;
        for (const auto& [key, value] : arg.items()) {
            if (key == "insets") {
                // The order is top, left, bottom, right, as the usage text says; runStep reorders
                // it for Qt.
                if (!value.is_array() || value.size() != 4)
                    return usage;
                for (const Value& v : value)
                    if (!v.is_number() || v.get<double>() < 0)
                        return QStringLiteral("\"insets\" are four numbers from 0");
            } else if (key != "size") {
                return QStringLiteral("unknown frame key \"%1\"").arg(qText(key));
            }
        }
        // The limits apply to the rounded size, the one runStep will set: a side of 99.5 counts as
        // 100 and passes.
        const QPoint size = pointOf(arg["size"]);
        if (size.x() < kMinFrameSide || size.y() < kMinFrameSide || size.x() > kMaxFrameSide
            || size.y() > kMaxFrameSide)
            return QStringLiteral("each side of \"size\" must be from %1 to %2")
                .arg(kMinFrameSide)
                .arg(kMaxFrameSide);
        return {};
    }
    // Both texts go into one arg() call, which fills the markers in a single pass. A step name
    // that itself contains "%2" is therefore quoted as written.
    return QStringLiteral("unknown step \"%1\"; steps are %2")
        .arg(k, stepKinds().join(QStringLiteral(", ")));
}

QString describe(const Value& selector)
{
    return json(selector);
}
} // namespace

ScriptRunner::ScriptRunner(PageOpener& opener, Options options)
    : m_opener(opener), m_options(std::move(options))
{
    // wait() subtracts a slice per round, so a slice of 0 would never let it end.
    if (m_options.sliceMs <= 0)
        m_options.sliceMs = 16;
}

// Stops at the first bad step and puts its number, counted from 1, in badStep, which must not be
// null. It stays -1 when the script is valid or when the fault lies in the script's outer shape.
// An empty list of steps is valid.
QString ScriptRunner::validate(const Value& script, int* badStep)
{
    *badStep = -1;
    if (!script.is_object() || !script.contains("steps") || !script["steps"].is_array())
        return QStringLiteral("a script is {\"steps\": [...]}");
    const Value& steps = script["steps"];
    for (size_t i = 0; i < steps.size(); ++i) {
        const QString why = checkStep(steps[i]);
        if (!why.isEmpty()) {
            *badStep = int(i) + 1;
            return QStringLiteral("step %1 %2 is not valid: %3")
                .arg(i + 1)
                .arg(json(steps[i]), why);
        }
    }
    return {};
}

// A file that cannot be read or parsed fails with step -1, since no step is to blame; anything
// that parses goes to run(), which judges its shape.
ScriptResult ScriptRunner::runFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ScriptResult{
            false,
            -1,
            QStringLiteral("cannot read the script %1: %2").arg(path, file.errorString()),
            {}};
    const QByteArray text = file.readAll();
    // The last argument turns parse exceptions off, so broken JSON comes back as a discarded
    // value, tested next.
    const Value script = Value::parse(text.begin(), text.end(), nullptr, false);
    if (script.is_discarded())
        return ScriptResult{
            false, -1, QStringLiteral("the script %1 is not valid JSON").arg(path), {}};
    return run(script);
}

// Validates everything before the first action, so a typo in step 5 is reported before step 1 has
// touched the page. After that the first failure ends the run: if step 2 of 3 fails, failedStep is
// 2, step 3 is not run, and the result still lists the files written so far.
ScriptResult ScriptRunner::run(const Value& script)
{
    ScriptResult result;
    int bad = -1;
    result.message = validate(script, &bad);
    if (!result.message.isEmpty()) {
        result.failedStep = bad;
        return result;
    }
    // The list belongs to one run; without this a second run would report the first one's files
    // too.
    m_files.clear();
    const Value& steps = script["steps"];
    for (size_t i = 0; i < steps.size(); ++i) {
        const QString why = runStep(steps[i]);
        if (!why.isEmpty()) {
            result.failedStep = int(i) + 1;
            result.message =
                QStringLiteral("step %1 %2 failed: %3").arg(i + 1).arg(json(steps[i]), why);
            result.files = m_files;
            return result;
        }
    }
    result.ok = true;
    result.files = m_files;
    return result;
}

// Performs one step that checkStep has accepted. The returned string alone decides the outcome, so
// each failing call must leave some text in it: the opener's own reason is kept, and a general one
// is filled in when the opener gives none.
QString ScriptRunner::runStep(const Value& step)
{
    const std::string& kind = step.begin().key();
    const Value& arg = step.begin().value();
    QString why;
    if (kind == "open") {
        // A page opened without "params" gets an empty object rather than null.
        const Value params = arg.contains("params") ? arg["params"] : Value::object();
        if (!m_opener.open(qText(arg["page"].get<std::string>()), params, &why) && why.isEmpty())
            why = QStringLiteral("the page could not be opened");
    } else if (kind == "tap") {
        why = tap(arg);
    } else if (kind == "type") {
        why = type(arg);
    } else if (kind == "swipe") {
        why = swipe(pointOf(arg["from"]), pointOf(arg["to"]),
                    arg.contains("ms") ? arg["ms"].get<int>() : kDefaultSwipeMs);
    } else if (kind == "wait") {
        wait(arg.get<qint64>());
    } else if (kind == "shot") {
        why = shot(qText(arg.get<std::string>()));
    } else if (kind == "dump") {
        why = dump(qText(arg.get<std::string>()));
    } else if (kind == "back") {
        if (!m_opener.back(&why) && why.isEmpty())
            why = QStringLiteral("there is no page to close");
    } else if (kind == "keyboard") {
        if (!m_opener.setKeyboard(arg.get<double>(), &why) && why.isEmpty())
            why = QStringLiteral("the keyboard could not be shown");
    } else if (kind == "text_scale") {
        if (!m_opener.setTextScale(arg.get<double>(), &why) && why.isEmpty())
            why = QStringLiteral("the text size could not be set");
    } else if (kind == "system_back") {
        // Whether the module took the back is not judged: either answer is a success and only goes
        // out as a line. The step fails only if the back could not be given.
        bool taken = false;
        if (m_opener.systemBack(&taken, &why)) {
            if (m_options.onLine)
                m_options.onLine(taken ? QStringLiteral("system back: taken by the module")
                                       : QStringLiteral("system back: not taken by the module"));
        } else if (why.isEmpty()) {
            why = QStringLiteral("the system back could not be given");
        }
    } else if (kind == "background" || kind == "foreground") {
        if (!m_opener.setAppActive(kind == "foreground", &why) && why.isEmpty())
            why = QStringLiteral("the app could not change its state");
    } else if (kind == "frame") {
        const QPoint size = pointOf(arg["size"]);
        // Insets default to what phoneInsets gives for this size; explicit ones replace all four
        // sides.
        QMarginsF insets = phoneInsets(QSize(size.x(), size.y()));
        if (arg.contains("insets")) {
            const Value& v = arg["insets"];
            // QMarginsF takes left, top, right, bottom, while the script gives top, left, bottom,
            // right. [47, 0, 34, 0] therefore becomes left 0, top 47, right 0, bottom 34.
            insets = QMarginsF(v[1].get<double>(), v[0].get<double>(), v[3].get<double>(),
                               v[2].get<double>());
        }
        if (!m_opener.setFrame(QSize(size.x(), size.y()), insets, &why) && why.isEmpty())
            why = QStringLiteral("the frame could not change");
    }
    // Runs after a failed step too, so its queued work does not spill into whatever comes next.
    settle();
    return why;
}

void ScriptRunner::settle()
{
    // Let what the step set off run (queued calls, pages closed for deletion),
    // without moving the frame clock: only "wait" moves time.
    QCoreApplication::sendPostedEvents();
    // Deferred deletions are asked for by type because a general sendPostedEvents call can leave
    // them queued. Without this a page that was closed with deleteLater could linger into the next
    // step.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Turns the selector into a test, gathers the shown elements that pass it, puts them in reading
// order and picks one by index. Name, text and hint must match exactly, while a source need only
// contain the given string. Every null return sets error, which must not be null.
QWidget* ScriptRunner::find(QWidget* page, const Value& selector, QString* error)
{
    if (!page) {
        *error = QStringLiteral("no page is shown");
        return nullptr;
    }
    std::function<bool(QWidget*)> matches;
    QString what;
    if (selector.is_string()) {
        const QString name = qText(selector.get<std::string>());
        // The lambda holds its own copy of the name, because it is called after this block's local
        // is gone.
        matches = [name](QWidget* w) { return w->objectName() == name; };
        what = QStringLiteral("objectName \"%1\"").arg(name);
    } else if (selector.contains("text")) {
        const QString t = qText(selector["text"].get<std::string>());
        matches = [t](QWidget* w) { return UiDump::text(w) == t; };
        what = QStringLiteral("text \"%1\"").arg(t);
    } else if (selector.contains("hint")) {
        const QString h = qText(selector["hint"].get<std::string>());
        matches = [h](QWidget* w) { return UiDump::hint(w) == h; };
        what = QStringLiteral("hint \"%1\"").arg(h);
    } else if (selector.contains("source")) {
        const QString s = qText(selector["source"].get<std::string>());
        matches = [s](QWidget* w) {
            const auto src = UiDump::source(w);
            return src && src->contains(s);
        };
        what = QStringLiteral("a source containing \"%1\"").arg(s);
    } else {
        *error = QStringLiteral("a point selector names no element");
        return nullptr;
    }
    std::vector<QWidget*> found;
    for (QWidget* w : UiDump::shownElements(page)) {
        if (matches(w))
            found.push_back(w);
    }
    // Sorting comes before the index is applied, so that an index means a place on the screen
    // rather than in the widget tree.
    UiDump::sortReadingOrder(found, page);
    // Indexes count from 0 and a missing one means the first match, so several matches are no
    // error. With two elements reading "Like", index 1 is the second and index 2 is refused below.
    const size_t index =
        selector.is_object() && selector.contains("index") ? selector["index"].get<size_t>() : 0;
    if (found.empty()) {
        *error = QStringLiteral("no visible element with %1").arg(what);
        return nullptr;
    }
    if (index >= found.size()) {
        *error = QStringLiteral("only %1 visible element(s) with %2, no index %3")
                     .arg(found.size())
                     .arg(what)
                     .arg(index);
        return nullptr;
    }
    return found[index];
}

// Sends a press and a release at a point given in page coordinates. False comes with a reason in
// error; true means the press was sent, not that a widget reacted to it.
bool ScriptRunner::tapAt(QWidget* page, QPoint pagePoint, QString* error)
{
    QWidget* top = page->window();
    QWindow* window = top->windowHandle();
    if (!window || !window->isVisible()) {
        *error = QStringLiteral("the page's window is not shown");
        return false;
    }
    // Right and bottom edges are exclusive: on a page 360 wide, x runs from 0 to 359.
    if (!QRect(QPoint(0, 0), page->size()).contains(pagePoint)) {
        *error = QStringLiteral("the point [%1, %2] is outside the page")
                     .arg(pagePoint.x())
                     .arg(pagePoint.y());
        return false;
    }
    // The event needs window and screen coordinates, and the page may be a child inside its
    // window. With the page at (0, 50) in the window, page point (10, 20) becomes (10, 70).
    const QPoint local = page->mapTo(top, pagePoint);
    const QPointF global = window->mapToGlobal(local);
    // The window system's path: the window hit-tests the point itself, so
    // covers and touch-transparent layers behave as they do for a finger.
    QTest::lastMouseTimestamp += kTapSpacingMs;
    QPointer<QWindow> guard(window);
    qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton,
                        QEvent::MouseButtonPress, Qt::NoModifier, QTest::lastMouseTimestamp);
    // The press alone may destroy the window, and then there is nothing left to send the release
    // to.
    if (guard) {
        QTest::lastMouseTimestamp += 1;
        qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton,
                            QEvent::MouseButtonRelease, Qt::NoModifier, QTest::lastMouseTimestamp);
    }
    return true;
}

// Drags from one page point to another over about ms milliseconds. Both ends are checked before
// the press, so a bad "to" point does not leave a button held down halfway through a gesture.
QString ScriptRunner::swipe(QPoint from, QPoint to, int ms)
{
    QWidget* page = m_opener.topPage();
    if (!page)
        return QStringLiteral("no page is shown");
    const QRect pageRect(QPoint(0, 0), page->size());
    for (const auto& [name, p] : {std::pair{"from", from}, std::pair{"to", to}}) {
        if (!pageRect.contains(p))
            return QStringLiteral("the \"%1\" point [%2, %3] is outside the page (%4 × %5)")
                .arg(QLatin1String(name))
                .arg(p.x())
                .arg(p.y())
                .arg(page->width())
                .arg(page->height());
    }
    QWidget* top = page->window();
    QPointer<QWindow> window = top->windowHandle();
    if (!window || !window->isVisible())
        return QStringLiteral("the page's window is not shown");
    // The window system's path, as for a tap: press, one move per frame, release.
    auto send =
        [&](QPoint pagePoint, Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type) {
        // Mapped afresh for each event, since the page may move inside its window while the finger
        // is down.
        const QPoint local = page->mapTo(top, pagePoint);
        QTest::lastMouseTimestamp += 1;
        qt_handleMouseEvent(window, local, window->mapToGlobal(local), state, button, type,
                            Qt::NoModifier, QTest::lastMouseTimestamp);
    };
    // Handlers run between the moves and may close the page, so the loop tests this pointer and
    // the window's in each round.
    QPointer<QWidget> alive(page);
    QTest::lastMouseTimestamp += kTapSpacingMs;
    send(from, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    // Whole frames only: 100 ms gives 6 moves over 96 ms. At least one move is made, so "ms" 0
    // still travels to the end point.
    const int steps = std::max(1, ms / kSwipeFrameMs);
    for (int i = 1; i <= steps && window && alive; ++i) {
        frame(kSwipeFrameMs);
        // Multiplying before dividing keeps the rounding from adding up, and the last move lands
        // exactly on the end point. From y 500 to y 140 in 18 steps, the first move is at 480 and
        // the second at 460.
        send(from + (to - from) * i / steps, Qt::LeftButton, Qt::NoButton, QEvent::MouseMove);
    }
    if (!window || !alive)
        return QStringLiteral("the page went away during the swipe");
    send(to, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
    return {};
}

// Lets one frame pass between two moves of a swipe. On the manual clock this takes no real time,
// unlike wait(), so network replies are not waited for during a swipe.
void ScriptRunner::frame(int ms)
{
    using Clock = testing::ModuleClock;
    if (Clock::isManual()) {
        // Stepped time: the frame clock moves by exactly one frame; what
        // the step set off runs before the finger moves on.
        Clock::advance(ms);
        QCoreApplication::sendPostedEvents();
    } else {
        // A window on the real clock: the finger moves at real speed.
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

// Finds the point to press and hands it to tapAt, whose reason becomes the result. An "at" point
// is used as given, with no element looked up.
QString ScriptRunner::tap(const Value& selector)
{
    QWidget* page = m_opener.topPage();
    if (!page)
        return QStringLiteral("no page is shown");
    QPoint point;
    if (selector.is_object() && selector.contains("at")) {
        point = QPoint(qRound(selector["at"][0].get<double>()),
                       qRound(selector["at"][1].get<double>()));
    } else {
        QString why;
        QWidget* target = find(page, selector, &why);
        if (!target)
            return why;
        // Aims at the middle of the part that shows, not of the whole element: when a list has
        // scrolled half of a button away, the button's own centre could lie under an edge.
        const QRect visible = UiDump::visibleRect(target, page);
        if (visible.isEmpty())
            return QStringLiteral("%1 is outside the visible part of the page")
                .arg(describe(selector));
        point = visible.center();
    }
    QString why;
    tapAt(page, point, &why);
    return why;
}

// Taps the target, checks that the keyboard focus really went to it, and then delivers the text in
// one piece. Text is not forced into a field that the tap failed to focus.
QString ScriptRunner::type(const Value& args)
{
    QWidget* page = m_opener.topPage();
    if (!page)
        return QStringLiteral("no page is shown");
    QString why;
    QWidget* target = find(page, args["target"], &why);
    if (!target)
        return why;
    // A finger taps the field first; the keyboard then types where the focus went.
    QPointer<QWidget> guard(target);
    if (const QString tapWhy = tap(args["target"]); !tapWhy.isEmpty())
        return tapWhy;
    // The tap runs the page's handlers, which may delete the target, so the pointer is tested
    // before its next use.
    if (!guard)
        return QStringLiteral("the target went away when tapped");
    // Asks the target's own window for its focus widget, which works even when that window is not
    // the active one.
    QWidget* focus = target->window()->focusWidget();
    // The focus may sit on a part of the target, on a container around it or on its focus proxy,
    // as with a composite field whose inner editor takes the keys. A focus elsewhere means the tap
    // missed.
    const bool related = focus
                         && (focus == target || target->isAncestorOf(focus)
                             || focus->isAncestorOf(target) || target->focusProxy() == focus);
    if (!related)
        return QStringLiteral("tapping %1 did not give it the keyboard focus")
            .arg(describe(args["target"]));
    if (!focus->inputMethodQuery(Qt::ImEnabled).toBool())
        return QStringLiteral("%1 does not take text").arg(describe(args["target"]));
    // Committed as a phone keyboard commits, so any script (Chinese too) arrives whole.
    QInputMethodEvent commit;
    // No key events are sent and nothing here clears the field first, so the step does not by
    // itself replace text already there.
    commit.setCommitString(qText(args["text"].get<std::string>()));
    QCoreApplication::sendEvent(focus, &commit);
    return {};
}

// Lets ms milliseconds pass with the event loop running. On a real clock that is a single wait; on
// the manual one it is cut into slices. A wait of 0 makes no slice there, and leaves only the
// settling that follows each step.
void ScriptRunner::wait(qint64 ms)
{
    using Clock = testing::ModuleClock;
    auto realWait = [](qint64 slice) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(int(slice));
        loop.exec();
    };
    if (!Clock::isManual()) {
        realWait(ms);
        return;
    }
    // Stepped time: each frame-long slice first waits that long in real time
    // with the event loop running, so replies from the network and other real
    // I/O arrive, then moves the frame clock by the same amount, which fires
    // the timers and animation frames that fall due. Over the whole step both
    // clocks move by `ms`; animations and timers see exact, repeatable times.
    qint64 left = ms;
    while (left > 0) {
        // The last slice is cut to what remains, so the total is exact: 50 ms in slices of 16 runs
        // as 16, 16, 16 and 2.
        const qint64 slice = std::min<qint64>(left, m_options.sliceMs);
        realWait(slice);
        Clock::advance(slice);
        left -= slice;
    }
}

// Relative names land under the output folder: "a/home.png" with the folder "out" gives
// "out/a/home.png". Absolute names are kept, and without an output folder a relative name counts
// from the working directory.
QString ScriptRunner::outputPath(const QString& name) const
{
    if (QFileInfo(name).isAbsolute() || m_options.outDir.isEmpty())
        return name;
    return QDir(m_options.outDir).filePath(name);
}

// Saves the whole window that holds the page, not the page alone. The format is PNG whatever
// suffix the name has.
QString ScriptRunner::shot(const QString& name)
{
    QWidget* page = m_opener.topPage();
    if (!page)
        return QStringLiteral("no page is shown");
    const QString path = outputPath(name);
    // Lets names contain subfolders that do not exist yet. The result is not tested here; a folder
    // that could not be made shows up as a failed save.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!page->window()->grab().save(path, "PNG"))
        return QStringLiteral("cannot write %1").arg(path);
    // Recorded and reported only after the save succeeded, so the list names no file that failed.
    m_files << path;
    if (m_options.onFile)
        m_options.onFile(path);
    return {};
}

// Writes the element tree of the page as UTF-8 JSON, replacing an older file of that name. Only
// the page is covered, while shot() takes in its whole window.
QString ScriptRunner::dump(const QString& name)
{
    QWidget* page = m_opener.topPage();
    if (!page)
        return QStringLiteral("no page is shown");
    const QString path = outputPath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    // Indented for reading, with each geometry kept on one line. JSON strings
    // hold no raw line breaks, so only the indented arrays themselves match.
    static const QRegularExpression numbers(QStringLiteral(
        "\\[\\n\\s*(-?\\d+),\\n\\s*(-?\\d+),\\n\\s*(-?\\d+),\\n\\s*(-?\\d+)\\n\\s*\\]"));
    QString text = qText(safeDump(UiDump::tree(page), 2));
    // Touches only arrays of exactly four whole numbers: 0, 12, 360 and 40 spread over six lines
    // become [0, 12, 360, 40]. Arrays of another length, or with a fraction in them, stay
    // indented.
    text.replace(numbers, QStringLiteral("[\\1, \\2, \\3, \\4]"));
    file.write(text.toUtf8() + "\n");
    file.close();
    m_files << path;
    if (m_options.onFile)
        m_options.onFile(path);
    return {};
}

} // namespace kelmoro::host
