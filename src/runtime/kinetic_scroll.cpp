#include "runtime/kinetic_scroll.h"

#include "runtime/frame_clock.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QHash>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace kelmoro {

namespace {

// The widget that stands for `w` when it comes to the focus.
QWidget* focusHolder(QWidget* w)
{
    while (QWidget* proxy = w->focusProxy())
        w = proxy;
    return w;
}

bool takesClickFocus(QWidget* w)
{
    return (w->focusPolicy() & Qt::ClickFocus) && (focusHolder(w)->focusPolicy() & Qt::ClickFocus);
}

// The widget a press on `hit` gives the focus to, as the application hands it
// out: the first on the way up that takes the focus by a click, unless one on
// the way already has it.
QWidget* clickFocusTarget(QWidget* hit)
{
    for (QWidget* w = hit; w; w = w->parentWidget()) {
        if (w->isEnabled() && takesClickFocus(w))
            return focusHolder(w);
        if (w->isWindow())
            break;
        if ((w->focusProxy() ? w->focusProxy() : w)->hasFocus())
            break;
    }
    return nullptr;
}

QWidget* widgetOfWindow(const QWindow* window)
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget* top : tops) {
        if (top->windowHandle() == window)
            return top;
    }
    return nullptr;
}

} // namespace

// Sees every mouse event of the application before its target does, and hands
// those that land inside a kinetic view to that view's scroller. Events that
// bubble up from a child to its parents are seen once per step, so presses
// are told apart by their time stamp.
//
// It also keeps a press on an input inside a kinetic view from giving the
// input the focus (the application hands the focus out before any widget
// sees the press, so that is held off while the press reaches the window):
// the input takes the focus when the finger lifts from a tap, and a drag
// leaves the focus and the keyboard as they were.
class KineticScrollFilter : public QObject {
public:
    static KineticScrollFilter& instance()
    {
        static auto* filter = [] {
            auto* f = new KineticScrollFilter;
            qApp->installEventFilter(f);
            return f;
        }();
        return *filter;
    }

    void add(QWidget* viewport, KineticScroller* scroller)
    {
        m_viewports.insert(viewport, scroller);
    }
    void remove(QWidget* viewport) { m_viewports.remove(viewport); }
    KineticScroller* scrollerOf(const QWidget* viewport) const
    {
        return m_viewports.value(viewport);
    }

    // A release sent by a scroller to end a press it took over.
    bool sendingCancel = false;

    // Ends the press `receiver` took as the start of a tap or a click, without an action.
    void cancelPress(QWidget* receiver)
    {
        if (!receiver)
            return;
        // A release far outside the widget ends what the press started.
        const QPointF outside(-1e6, -1e6);
        QMouseEvent cancel(QEvent::MouseButtonRelease, outside, outside, outside, Qt::LeftButton,
                           Qt::NoButton, Qt::NoModifier);
        sendingCancel = true;
        QCoreApplication::sendEvent(receiver, &cancel);
        sendingCancel = false;
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick
            && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
            return false;
        if (sendingCancel)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool isPress =
            type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
        if (target->isWindowType()) {
            if (event->spontaneous())
                reachWindow(static_cast<QWindow*>(target), mouse);
            return false;
        }
        if (!target->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(target);
        // The application has handed out the focus for this press or release by now.
        if (isPress || type == QEvent::MouseButtonRelease)
            giveBackClickFocus();
        if (isPress) {
            if (m_active && mouse->timestamp() == m_pressStamp && m_pressStamp != 0)
                return false; // the same press, bubbling to a parent
            m_active = nullptr;
            if (m_tapFocus.input && !m_tapFocus.receiver) {
                m_tapFocus.receiver = widget;
                m_tapFocus.press.press(mouse);
            }
            KineticScroller* scroller = innermost(widget);
            if (!scroller)
                return false;
            m_active = scroller;
            m_pressStamp = mouse->timestamp();
        }
        if (!m_active)
            return false;
        KineticScroller* scroller = m_active;
        bool consumed = scroller->handleMouse(widget, event);
        if (m_tapFocus.receiver == widget && !isPress)
            consumed = followTapFocus(widget, mouse, consumed);
        if (type == QEvent::MouseButtonRelease)
            m_active = nullptr;
        return consumed;
    }

private:
    // A press or release on its way to the widgets of `window`.
    void reachWindow(QWindow* window, const QMouseEvent* mouse)
    {
        const QEvent::Type type = mouse->type();
        if (type == QEvent::MouseButtonRelease) {
            // Some platforms hand out the focus on the release instead.
            if (m_tapFocus.receiver)
                holdClickFocus(m_tapFocus.receiver);
            return;
        }
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
            return;
        giveBackClickFocus();
        m_tapFocus.reset();
        if (mouse->button() != Qt::LeftButton || m_viewports.isEmpty()
            || QApplication::activePopupWidget())
            return;
        QWidget* top = widgetOfWindow(window);
        if (!top)
            return;
        QWidget* hit = top->childAt(mouse->position().toPoint());
        if (!hit)
            hit = top;
        KineticScroller* scroller = innermost(hit);
        QAbstractScrollArea* area = scroller ? scroller->area() : nullptr;
        if (!area)
            return;
        QWidget* input = clickFocusTarget(hit);
        if (!input || input == QApplication::focusWidget()
            || !input->testAttribute(Qt::WA_InputMethodEnabled)
            || (input != area && !area->isAncestorOf(input)))
            return;
        m_tapFocus.input = input;
        holdClickFocus(hit);
    }

    // Keeps every widget from `hit` up to its window from taking the focus by a click.
    void holdClickFocus(QWidget* hit)
    {
        const bool wasHolding = !m_held.empty();
        for (QWidget* w = hit; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            QWidget* holder = focusHolder(w); // a focus proxy would pass a new policy on
            const Qt::FocusPolicy policy = holder->focusPolicy();
            if (!(policy & Qt::ClickFocus))
                continue;
            m_held.push_back({holder, policy});
            holder->setFocusPolicy(Qt::FocusPolicy(policy & ~Qt::ClickFocus));
        }
        // Should the event never reach a widget, the policies still come back.
        if (!wasHolding && !m_held.empty())
            QTimer::singleShot(0, this, [this] { giveBackClickFocus(); });
    }

    void giveBackClickFocus()
    {
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it) {
            if (it->first)
                it->first->setFocusPolicy(it->second);
        }
        m_held.clear();
    }

    // A move or release of a press on an input that is to take the focus by a
    // tap only; returns whether the event is kept from the input.
    bool followTapFocus(QWidget* receiver, QMouseEvent* mouse, bool consumed)
    {
        if (mouse->type() == QEvent::MouseMove) {
            m_tapFocus.press.move(mouse);
            // Past the touch slop the finger drags: an input without the focus selects nothing.
            return consumed || !m_tapFocus.press.isPressed();
        }
        if (mouse->type() != QEvent::MouseButtonRelease)
            return consumed;
        const bool tap = m_tapFocus.press.release(mouse) && !consumed;
        const QPointer<QWidget> input = m_tapFocus.input;
        m_tapFocus.reset();
        if (tap && input && input->isVisible() && input->isEnabled()
            && input->rect().contains(input->mapFromGlobal(mouse->globalPosition()).toPoint())) {
            // Before the release reaches the input, as a click's focus would.
            input->setFocus(Qt::MouseFocusReason);
            return false;
        }
        if (!consumed)
            cancelPress(receiver); // no click: the input neither asks for the keyboard
        return true;
    }

    KineticScroller* innermost(QWidget* w) const
    {
        for (; w; w = w->parentWidget()) {
            if (KineticScroller* s = m_viewports.value(w))
                return s;
        }
        return nullptr;
    }

    QHash<const QWidget*, KineticScroller*> m_viewports;
    QPointer<KineticScroller> m_active;
    quint64 m_pressStamp = 0;

    // A press on an input that takes the focus only if it ends as a tap.
    struct TapFocus {
        QPointer<QWidget> input;    // what the tap focuses
        QPointer<QWidget> receiver; // the widget under the finger that took the press
        PressTracker press;

        void reset()
        {
            input = nullptr;
            receiver = nullptr;
            press.cancel();
        }
    };
    TapFocus m_tapFocus;
    // Focus policies held off a click while a press goes through, to be given back.
    std::vector<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> m_held;
};

KineticScroller::KineticScroller(QAbstractScrollArea* area) : QObject(area), m_area(area)
{
    QWidget* viewport = area->viewport();
    KineticScrollFilter::instance().add(viewport, this);
    connect(viewport, &QObject::destroyed, this,
            [viewport] { KineticScrollFilter::instance().remove(viewport); });
    // Scrolling by the wheel or the keyboard moves the bar without us: follow it.
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_state == State::idle && m_offset != value && overshoot() == 0)
            m_offset = value;
    });
}

KineticScroller* KineticScroller::setUp(QAbstractScrollArea* area)
{
    if (KineticScroller* existing = of(area))
        return existing;
    return new KineticScroller(area);
}

KineticScroller* KineticScroller::of(const QAbstractScrollArea* area)
{
    return area ? KineticScrollFilter::instance().scrollerOf(area->viewport()) : nullptr;
}

qreal KineticScroller::maxOffset() const
{
    return m_area ? std::max(0, m_area->verticalScrollBar()->maximum()) : 0;
}

qreal KineticScroller::overshoot() const
{
    return std::clamp(m_offset, 0.0, maxOffset()) - m_offset;
}

void KineticScroller::setRestInsets(qreal top, qreal bottom)
{
    m_restTop = std::max<qreal>(0, top);
    m_restBottom = std::max<qreal>(0, bottom);
    if (m_state == State::idle || m_state == State::settling)
        settle();
}

void KineticScroller::jumpTo(qreal offset)
{
    stop();
    setOffset(std::clamp(offset, lowerRest(), upperRest()));
}

void KineticScroller::settle()
{
    if (m_state == State::pressed || m_state == State::dragging)
        return;
    if (m_offset < lowerRest() || m_offset > upperRest())
        startSettle();
    else if (m_state == State::settling)
        stopTicker(), setState(State::idle);
}

void KineticScroller::stop()
{
    stopTicker();
    m_flingOuter = nullptr;
    if (m_state == State::flinging || m_state == State::settling)
        setState(State::idle);
}

void KineticScroller::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void KineticScroller::setOffset(qreal offset)
{
    m_offset = offset;
    apply();
}

void KineticScroller::apply()
{
    if (!m_area)
        return;
    QScrollBar* bar = m_area->verticalScrollBar();
    const qreal inRange = std::clamp(m_offset, 0.0, maxOffset());
    // The view's own reactions to its new place (rows made, a page closed) may end this scroller.
    const QPointer<KineticScroller> alive(this);
    bar->setValue(int(std::lround(inRange)));
    if (!alive || !m_area)
        return;
    // Past an edge the whole view moves, uncovering the area behind it.
    const int shift = int(std::lround(inRange - m_offset));
    QWidget* viewport = m_area->viewport();
    if (!m_viewportShifted)
        m_viewportBaseY = viewport->y();
    if (shift != 0) {
        viewport->move(viewport->x(), m_viewportBaseY + shift);
        m_viewportShifted = true;
    } else if (m_viewportShifted) {
        viewport->move(viewport->x(), m_viewportBaseY);
        m_viewportShifted = false;
    }
    emit offsetChanged(m_offset, overshoot());
}

qreal KineticScroller::rubberBand(qreal wanted) const
{
    const qreal max = maxOffset();
    if (wanted < 0)
        return wanted * Physics::edgeResistance;
    if (wanted > max)
        return max + (wanted - max) * Physics::edgeResistance;
    return wanted;
}

namespace {
// Where the finger would have put the content without the rubber band.
qreal unbanded(qreal offset, qreal max)
{
    if (offset < 0)
        return offset / KineticScroller::Physics::edgeResistance;
    if (offset > max)
        return max + (offset - max) / KineticScroller::Physics::edgeResistance;
    return offset;
}
} // namespace

bool KineticScroller::handleMouse(QWidget* receiver, QEvent* event)
{
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF at = mouse->globalPosition();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (mouse->button() != Qt::LeftButton)
            return false;
        // A view that cannot scroll leaves a drag to the view around it; where
        // that one cannot scroll either, this view keeps its own edge bounce.
        KineticScroller* outer = enclosing();
        if (outer && !outer->canScroll())
            outer = nullptr;
        if (!canScroll() && !outer)
            return false;
        // A press on a gliding list only stops it; it is nobody's tap.
        const bool catching = isMoving() || (outer && outer->isMoving());
        m_outer = outer;
        if (outer)
            outer->holdForInner();
        press(receiver, at);
        m_consumeRelease = catching;
        return catching;
    }
    case QEvent::MouseMove:
        if (!(mouse->buttons() & Qt::LeftButton) || m_state == State::idle)
            return false;
        move(at);
        return m_state == State::dragging || m_consumeRelease;
    case QEvent::MouseButtonRelease: {
        if (mouse->button() != Qt::LeftButton || m_state == State::idle)
            return false;
        const bool consume = m_state == State::dragging || m_consumeRelease;
        release(at);
        return consume;
    }
    default: return false;
    }
}

void KineticScroller::press(QWidget* receiver, QPointF globalPos)
{
    stopTicker();
    m_flingOuter = nullptr;
    m_pressReceiver = receiver;
    m_pressPos = globalPos;
    m_lastY = globalPos.y();
    m_pressOffset = m_offset;
    m_sampleCount = 0;
    m_samples[m_sampleCount++] = {FrameClock::instance().now(), globalPos.y()};
    setState(State::pressed);
}

void KineticScroller::move(QPointF globalPos)
{
    const qint64 now = FrameClock::instance().now();
    if (m_sampleCount == int(std::size(m_samples))) {
        std::move(m_samples + 1, m_samples + m_sampleCount, m_samples);
        --m_sampleCount;
    }
    m_samples[m_sampleCount++] = {now, globalPos.y()};
    const qreal dy = globalPos.y() - m_pressPos.y();
    if (m_state == State::pressed) {
        if (std::abs(dy) < Physics::dragThreshold)
            return;
        setState(State::dragging);
        if (m_outer)
            m_outer->setState(State::dragging);
        if (!m_consumeRelease)
            cancelPressOn(m_pressReceiver);
        m_consumeRelease = true;
    }
    if (m_state != State::dragging)
        return;
    if (m_outer) {
        dragChained(globalPos.y());
        return;
    }
    const qreal wanted = unbanded(m_pressOffset, maxOffset()) - dy;
    setOffset(rubberBand(wanted));
}

void KineticScroller::cancelPressOn(QWidget* receiver)
{
    // The widget under the finger took the press as the start of a tap or a click.
    KineticScrollFilter::instance().cancelPress(receiver);
}

qreal KineticScroller::releaseVelocity() const
{
    if (m_sampleCount < 2)
        return 0;
    const Sample& last = m_samples[m_sampleCount - 1];
    const Sample* first = &last;
    for (int i = m_sampleCount - 2; i >= 0; --i) {
        if (last.t - m_samples[i].t > Physics::velocityWindowMs)
            break;
        first = &m_samples[i];
    }
    if (last.t == first->t)
        return 0;
    // The content moves against the finger.
    const qreal fingerVelocity = (last.y - first->y) * 1000.0 / qreal(last.t - first->t);
    return std::clamp(-fingerVelocity, -Physics::maxFlingVelocity, Physics::maxFlingVelocity);
}

void KineticScroller::release(QPointF globalPos)
{
    const bool wasDragging = m_state == State::dragging;
    m_pressReceiver = nullptr;
    m_consumeRelease = false;
    if (!wasDragging) {
        if (KineticScroller* outer = std::exchange(m_outer, nullptr))
            outer->letGoForInner(false, 0);
        setState(State::idle);
        settle();
        return;
    }
    const QPointer<KineticScroller> alive(this);
    move(globalPos);
    if (!alive)
        return;
    const qint64 now = FrameClock::instance().now();
    // A finger that rested before lifting throws nothing.
    const bool rested = now - m_samples[m_sampleCount - 1].t > Physics::velocityWindowMs;
    const qreal velocity = rested ? 0 : releaseVelocity();
    if (m_outer) {
        releaseChained(velocity);
        return;
    }
    emit released(overshoot()); // a pull far enough may start work that ends the view
    if (!alive)
        return;
    if (m_offset < lowerRest() || m_offset > upperRest()) {
        startSettle();
    } else if (std::abs(velocity) >= Physics::minFlingVelocity) {
        startFling(velocity);
    } else {
        setState(State::idle);
    }
}

bool KineticScroller::canMoveTowards(qreal delta) const
{
    if (delta > 0)
        return m_offset < upperRest();
    if (delta < 0)
        return m_offset > lowerRest();
    return false;
}

KineticScroller* KineticScroller::enclosing() const
{
    if (!m_area)
        return nullptr;
    const KineticScrollFilter& filter = KineticScrollFilter::instance();
    for (QWidget* w = m_area->parentWidget(); w; w = w->parentWidget()) {
        if (KineticScroller* s = filter.scrollerOf(w))
            return s;
    }
    return nullptr;
}

void KineticScroller::dragChained(qreal fingerY)
{
    qreal delta = m_lastY - fingerY; // the content moves against the finger
    m_lastY = fingerY;
    // What the outer view stands past its edge goes back first, as it would
    // under its own drag; then this view moves as far as it can, without a
    // bounce of its own, and the outer view takes the rest.
    if (m_outer)
        delta = m_outer->takeBackOvershoot(delta);
    const qreal before = m_offset;
    const qreal mine =
        std::clamp(before + delta, std::min(lowerRest(), before), std::max(upperRest(), before));
    if (mine != before) {
        const QPointer<KineticScroller> alive(this);
        setOffset(mine);
        if (!alive)
            return;
    }
    const qreal rest = delta - (mine - before);
    if (m_outer && rest != 0)
        m_outer->dragForInner(rest);
}

void KineticScroller::releaseChained(qreal velocity)
{
    const QPointer<KineticScroller> outer = std::exchange(m_outer, nullptr);
    const QPointer<KineticScroller> alive(this);
    emit released(overshoot());
    if (!alive)
        return;
    const bool fling = std::abs(velocity) >= Physics::minFlingVelocity;
    // This view glides on while it can move that way; the view around it
    // takes the fling otherwise, or the rest of it at this view's edge.
    const bool mine = fling && canMoveTowards(velocity);
    if (mine) {
        startFling(velocity);
        m_flingOuter = outer;
    } else {
        setState(State::idle);
        settle();
    }
    if (outer)
        outer->letGoForInner(true, mine ? 0 : velocity);
}

void KineticScroller::holdForInner()
{
    stopTicker();
    m_flingOuter = nullptr;
    m_dragPos = unbanded(m_offset, maxOffset());
    setState(State::pressed);
}

void KineticScroller::dragForInner(qreal delta)
{
    m_dragPos += delta;
    setOffset(rubberBand(m_dragPos));
}

qreal KineticScroller::takeBackOvershoot(qreal delta)
{
    const qreal max = maxOffset();
    qreal back = 0;
    if (m_dragPos < 0 && delta > 0)
        back = std::min(delta, -m_dragPos);
    else if (m_dragPos > max && delta < 0)
        back = std::max(delta, max - m_dragPos);
    if (back == 0)
        return delta;
    const QPointer<KineticScroller> alive(this);
    dragForInner(back);
    return alive ? delta - back : 0;
}

void KineticScroller::letGoForInner(bool dragged, qreal velocity)
{
    if (!dragged) {
        setState(State::idle);
        settle();
        return;
    }
    const QPointer<KineticScroller> alive(this);
    emit released(overshoot());
    if (!alive)
        return;
    if (m_offset < lowerRest() || m_offset > upperRest())
        startSettle();
    else if (std::abs(velocity) >= Physics::minFlingVelocity)
        startFling(velocity);
    else
        setState(State::idle);
}

void KineticScroller::startFling(qreal velocity)
{
    m_velocity = velocity;
    m_motionStart = m_lastTick = FrameClock::instance().now();
    setState(State::flinging);
    ensureTicker();
}

void KineticScroller::startSettle()
{
    m_settleFrom = m_offset;
    m_settleTo = std::clamp(m_offset, lowerRest(), upperRest());
    m_motionStart = m_lastTick = FrameClock::instance().now();
    setState(State::settling);
    ensureTicker();
}

void KineticScroller::ensureTicker()
{
    if (m_ticker)
        return;
    m_ticker = FrameClock::instance().addTicker(this, [this](qint64 now) { tick(now); });
}

void KineticScroller::stopTicker()
{
    if (m_ticker)
        FrameClock::instance().removeTicker(m_ticker);
    m_ticker = 0;
}

void KineticScroller::tick(qint64 now)
{
    if (!m_area) {
        stopTicker();
        return;
    }
    if (m_state == State::flinging) {
        const qreal dt = qreal(now - m_lastTick);
        m_lastTick = now;
        if (dt <= 0)
            return;
        const bool past = m_offset < lowerRest() || m_offset > upperRest();
        const qreal tau = past ? Physics::overshootTimeConstantMs : Physics::flingTimeConstantMs;
        const qreal decay = std::exp(-dt / tau);
        // Exact travel of an exponentially slowing glide over dt.
        qreal next = m_offset + m_velocity / 1000.0 * tau * (1 - decay);
        m_velocity *= decay;
        if (m_flingOuter && (next < lowerRest() || next > upperRest())) {
            // At its edge the glide goes on in the view around this one.
            const QPointer<KineticScroller> outer = std::exchange(m_flingOuter, nullptr);
            const qreal velocity = m_velocity;
            const QPointer<KineticScroller> alive(this);
            stopTicker();
            setOffset(std::clamp(next, lowerRest(), upperRest()));
            if (!alive)
                return;
            setState(State::idle);
            if (outer && outer->m_state == State::idle)
                outer->startFling(velocity);
            return;
        }
        const qreal low = lowerRest() - Physics::maxOvershoot;
        const qreal high = upperRest() + Physics::maxOvershoot;
        if (next < low || next > high) {
            next = std::clamp(next, low, high);
            m_velocity = 0;
        }
        const QPointer<KineticScroller> alive(this);
        setOffset(next);
        if (!alive)
            return;
        if (std::abs(m_velocity) < Physics::restVelocity) {
            if (m_offset < lowerRest() || m_offset > upperRest()) {
                startSettle();
            } else {
                stopTicker();
                setOffset(std::round(m_offset));
                setState(State::idle);
            }
        }
        return;
    }
    if (m_state == State::settling) {
        const qreal t = std::clamp(qreal(now - m_motionStart) / qreal(Physics::settleMs), 0.0, 1.0);
        const qreal eased = 1 - std::pow(1 - t, 3); // ease out: quick at first, gentle at rest
        const QPointer<KineticScroller> alive(this);
        setOffset(m_settleFrom + (m_settleTo - m_settleFrom) * eased);
        if (!alive)
            return;
        if (t >= 1) {
            stopTicker();
            setOffset(m_settleTo);
            setState(State::idle);
        }
        return;
    }
    stopTicker();
}

KineticScroller* setUpKineticScrolling(QAbstractScrollArea* area, bool alwaysBounce)
{
    // The bars stay hidden, as on the phone: the content itself shows where it is.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Item views move by whole rows unless told otherwise; a finger moves pixels.
    if (auto* view = qobject_cast<QAbstractItemView*>(area))
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    KineticScroller* scroller = KineticScroller::setUp(area);
    scroller->setAlwaysBounce(alwaysBounce);
    return scroller;
}

} // namespace kelmoro
