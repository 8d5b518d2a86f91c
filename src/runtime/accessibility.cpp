#include "runtime/accessibility.h"

#include "runtime/frame_clock.h"
#include "runtime/page_container.h"
#include "runtime/tap_area.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace kelmoro::accessibility {

namespace {

constexpr char kRole[] = "kelmoroAccessibleRole";
bool installed = false;

Listener& listener()
{
    static Listener* l = new Listener; // asked from widgets' teardown at exit too
    return *l;
}

bool isLayer(const QObject* o)
{
    return qobject_cast<const PageContainer*>(o) || qobject_cast<const PageFrame*>(o);
}

QString ownText(const QWidget* w)
{
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    const QVariant text = w->property("text");
    return text.typeId() == QMetaType::QString ? text.toString() : QString();
}

// The first title with words inside `page` that shows with it.
QString firstHeader(const QWidget* page)
{
    const QList<QWidget*> all = page->findChildren<QWidget*>();
    for (const QWidget* w : all) {
        if (roleOf(w) != Role::header || !w->isVisibleTo(page))
            continue;
        if (const QString name = ownText(w); !name.isEmpty())
            return name;
    }
    return QString();
}

// The states the widget's own properties give.
void addPropertyStates(const QWidget* w, QAccessible::State& s)
{
    if (const QVariant selected = w->property(kSelected); selected.isValid()) {
        s.selectable = true;
        s.selected = selected.toBool();
    }
    if (w->property(kVeiled).toBool())
        s.disabled = true;
    if (const QVariant expanded = w->property(kExpanded); expanded.isValid()) {
        s.expandable = true;
        s.expanded = expanded.toBool();
        s.collapsed = !expanded.toBool();
    }
}

// A widget a page gave a role. Everything is read when asked, so a widget
// marked again (a grid's stand-in showing another cell) answers anew.
class MarkedWidget : public QAccessibleWidget {
public:
    explicit MarkedWidget(QWidget* w) : QAccessibleWidget(w) {}

    QAccessible::Role role() const override
    {
        switch (marked()) {
        case Role::cell: return QAccessible::Cell;
        case Role::image: return QAccessible::Graphic;
        case Role::decoration: return QAccessible::Client;
        case Role::header: return QAccessible::Heading;
        case Role::alert: return QAccessible::AlertMessage;
        case Role::text: return QAccessible::StaticText;
        case Role::page: return QAccessible::Pane;
        }
        return QAccessible::Client;
    }

    QString text(QAccessible::Text t) const override
    {
        if (marked() == Role::decoration)
            return QString();
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        QString own = ownText(widget());
        if (own.isEmpty() && marked() == Role::page) {
            // A page without a header of its own (the error page) keeps the window title it has.
            own = firstHeader(widget());
            if (own.isEmpty())
                own = widget()->windowTitle();
        }
        return own;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        addPropertyStates(widget(), s);
        switch (marked()) {
        case Role::decoration: s.invisible = true; break;
        case Role::header:
        case Role::text:
        case Role::image:
            // Nothing to say (a bar without a title): nothing for the reader.
            if (ownText(widget()).isEmpty())
                s.invisible = true;
            break;
        default: break;
        }
        return s;
    }

    int childCount() const override
    {
        return marked() == Role::decoration ? 0 : QAccessibleWidget::childCount();
    }
    QAccessibleInterface* child(int index) const override
    {
        return marked() == Role::decoration ? nullptr : QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return marked() == Role::decoration ? -1 : QAccessibleWidget::indexOfChild(child);
    }

    QStringList actionNames() const override
    {
        if (marked() == Role::decoration)
            return {};
        QStringList names = QAccessibleWidget::actionNames();
        if (marked() == Role::cell)
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override
    {
        if (marked() == Role::cell && name == pressAction()) {
            tapCentre(widget());
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    Role marked() const { return roleOf(widget()).value_or(Role::text); }
};

// A tap area: a button whose press does what a finger's tap does.
class TapButton : public QAccessibleWidget {
public:
    explicit TapButton(TapArea* area) : QAccessibleWidget(area, QAccessible::Button) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        addPropertyStates(widget(), s);
        return s;
    }

    // Pressed always; focused only when the area takes the focus (the base class offers that).
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction()) {
            static_cast<TapArea*>(widget())->tap();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// A page frame or a page container: left out while one of its kind covers it.
class PageLayer : public QAccessibleWidget {
public:
    explicit PageLayer(QWidget* w) : QAccessibleWidget(w) {}

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (isCovered(widget()))
            s.invisible = true;
        return s;
    }
};

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    // Qt asks once per class of the object's chain, its own class first: the
    // answer is given then or not at all.
    if (!object || !object->isWidgetType()
        || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    if (roleOf(w))
        return new MarkedWidget(w);
    if (auto* area = qobject_cast<TapArea*>(w))
        return new TapButton(area);
    if (isLayer(w))
        return new PageLayer(w);
    return nullptr;
}

} // namespace

void install()
{
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&factory);
}

bool isInstalled()
{
    return installed;
}

void mark(QWidget* widget, Role role)
{
    if (!widget)
        return;
    widget->setProperty(kRole, int(role));
    if (!installed)
        return;
    // An interface made before the mark (a name given while the widget was
    // built makes one) keeps answering as it was made: it goes, and the
    // factory makes the next one.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (iface && !dynamic_cast<MarkedWidget*>(iface))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
}

std::optional<Role> roleOf(const QWidget* widget)
{
    const QVariant v = widget->property(kRole);
    if (!v.isValid())
        return std::nullopt;
    return Role(v.toInt());
}

void notify(QAccessibleEvent* event)
{
    if (const Listener& l = listener())
        l(event);
    QAccessible::updateAccessibility(event);
}

void setListener(Listener l)
{
    listener() = std::move(l);
}

void statesChanged(QWidget* widget, QAccessible::State changed)
{
    QAccessibleStateChangeEvent event(widget, changed);
    notify(&event);
}

void tapCentre(QWidget* widget)
{
    QWidget* window = widget->window();
    // The middle of what shows of it: a cell half scrolled out of its view is tapped in the view.
    const QRect shown = widget->visibleRegion().boundingRect();
    const QPoint inWindow =
        widget->mapTo(window, (shown.isEmpty() ? widget->rect() : shown).center());
    QWidget* target = window->childAt(inWindow);
    if (!target)
        target = window;
    const QPointF local = target->mapFrom(window, inWindow);
    const QPointF global = window->mapToGlobal(QPointF(inWindow));
    // A stamp as a touch carries: the scrolling views tell one press from the next by it.
    const auto stamp = quint64(FrameClock::instance().now());
    QPointer<QWidget> alive(target);
    QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(inWindow), global, Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    press.setTimestamp(stamp);
    QCoreApplication::sendEvent(target, &press);
    if (!alive)
        return; // the press closed what it landed on
    QMouseEvent release(QEvent::MouseButtonRelease, local, QPointF(inWindow), global,
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    release.setTimestamp(stamp);
    QCoreApplication::sendEvent(target, &release);
}

bool isCovered(const QWidget* widget)
{
    const QWidget* parent = widget->parentWidget();
    if (!parent)
        return false;
    const QObjectList& siblings = parent->children(); // bottom to top, as they are stacked
    bool above = false;
    for (const QObject* o : siblings) {
        if (o == widget) {
            above = true;
            continue;
        }
        if (!above || !isLayer(o))
            continue;
        const auto* s = static_cast<const QWidget*>(o);
        if (!s->isWindow() && s->isVisible() && s->geometry().contains(widget->geometry()))
            return true;
    }
    return false;
}

void coverChanged(QWidget* layer)
{
    if (!QAccessible::isActive())
        return; // no reader to tell
    QWidget* parent = layer->parentWidget();
    if (!parent)
        return;
    QAccessible::State invisible;
    invisible.invisible = true;
    const QObjectList siblings = parent->children();
    for (QObject* o : siblings) {
        if (o != layer && isLayer(o))
            statesChanged(static_cast<QWidget*>(o), invisible);
    }
}

} // namespace kelmoro::accessibility
