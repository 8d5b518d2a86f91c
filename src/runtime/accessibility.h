#pragma once

#include <QAccessible>

#include <functional>
#include <optional>

class QWidget;

// What the module's widgets are to a screen reader. Qt describes its own
// widgets; ours paint themselves and would all read as nameless fillers. With
// the factory installed, a tap area reads as a button that can be pressed, a
// page as a pane named by its title, and a page or container hidden under
// another one is left out. Any other widget gets a role from its page through
// mark(), without a class of its own; its states follow dynamic properties the
// widget already keeps (below).
namespace kelmoro::accessibility {

enum class Role {
    cell,       // one choice of a grid; pressed by a tap on its middle
    image,      // a picture that means something, named by its accessible name
    decoration, // nothing for the reader: left out, with everything inside it
    header,     // a title (the page bar's)
    alert,      // a message that interrupts what the user does (a toast)
    text,       // words a widget paints itself, named by its accessible name or `text`
    page,       // a whole page: named by its accessible name, its first header or its window title
};

// Dynamic properties a marked widget or a tap area is read from.
// bool: the widget can be chosen (selectable), and is chosen when true.
inline constexpr char kSelected[] = "selected";
// bool: a cell that cannot be chosen now (the selection is full): unavailable.
inline constexpr char kVeiled[] = "veiled";
// bool: a control that opens something (expandable), open when true.
inline constexpr char kExpanded[] = "expanded";

// Installs the module's accessibility factory once; later calls do nothing.
// The module entry calls it at start, after the application object exists (Qt's
// widget factory is installed with it and must be asked after ours) and before
// any page is built.
void install();
bool isInstalled();

// Gives `widget` a role. Safe on a widget under construction or already shown.
void mark(QWidget* widget, Role role);
// Leaves `widget` and what it holds out of the reader's tree.
inline void hide(QWidget* widget)
{
    mark(widget, Role::decoration);
}
std::optional<Role> roleOf(const QWidget* widget);

// Tells a screen reader of `event` through QAccessible::updateAccessibility.
// Qt passes events on only while a reader is active, which it never is on the
// offscreen platform: a listener, when set, hears every event the module
// sends, active or not (tests listen here).
void notify(QAccessibleEvent* event);
using Listener = std::function<void(QAccessibleEvent*)>;
void setListener(Listener listener);
// Tells a screen reader that `changed` states of `widget` changed.
void statesChanged(QWidget* widget, QAccessible::State changed);

// A finger's tap on the middle of `widget` (of the part of it its views show):
// a press and a release at that point, sent to whatever stands under it in its
// window (so a view above it takes the tap, as it would take a finger's),
// through the application's event filters as a touch goes.
void tapCentre(QWidget* widget);

// Whether `widget` (a page frame or a page container) lies wholly under a
// sibling of its kind stacked above it: nothing of it can be seen.
bool isCovered(const QWidget* widget);
// Tells a screen reader that the siblings of `layer` may have been covered or
// uncovered (it showed, hid, moved in the stack or changed size).
void coverChanged(QWidget* layer);

} // namespace kelmoro::accessibility
