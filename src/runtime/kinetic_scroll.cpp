#include "runtime/kinetic_scroll.h"

#include "runtime/frame_clock.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QHash>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace kelmoro {

// Sees every mouse event of the application before its target does, and hands
// those that land inside a kinetic view to that view's scroller. Events that
// bubble up from a child to its parents are seen once per step, so presses
// are told apart by their time stamp.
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

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick
            && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
            return false;
        if (sendingCancel || !target->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(target);
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool isPress =
            type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
        if (isPress) {
            if (m_active && mouse->timestamp() == m_pressStamp && m_pressStamp != 0)
                return false; // the same press, bubbling to a parent
            m_active = nullptr;
            KineticScroller* scroller = innermost(widget);
            if (!scroller)
                return false;
            m_active = scroller;
            m_pressStamp = mouse->timestamp();
        }
        if (!m_active)
            return false;
        KineticScroller* scroller = m_active;
        const bool consumed = scroller->handleMouse(widget, event);
        if (type == QEvent::MouseButtonRelease)
            m_active = nullptr;
        return consumed;
    }

private:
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
        const bool canScroll = maxOffset() > 0 || m_alwaysBounce || m_offset != 0;
        if (!canScroll)
            return false;
        // A press on a gliding list only stops it; it is nobody's tap.
        const bool catching = isMoving();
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
    m_pressReceiver = receiver;
    m_pressPos = globalPos;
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
        if (!m_consumeRelease)
            cancelPressOn(m_pressReceiver);
        m_consumeRelease = true;
    }
    if (m_state != State::dragging)
        return;
    const qreal wanted = unbanded(m_pressOffset, maxOffset()) - dy;
    setOffset(rubberBand(wanted));
}

void KineticScroller::cancelPressOn(QWidget* receiver)
{
    if (!receiver)
        return;
    // The widget under the finger took the press as the start of a tap or a
    // click; a release far outside it ends that without an action.
    const QPointF outside(-1e6, -1e6);
    QMouseEvent cancel(QEvent::MouseButtonRelease, outside, outside, outside, Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
    KineticScrollFilter& filter = KineticScrollFilter::instance();
    filter.sendingCancel = true;
    QCoreApplication::sendEvent(receiver, &cancel);
    filter.sendingCancel = false;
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
        setState(State::idle);
        settle();
        return;
    }
    move(globalPos);
    const qint64 now = FrameClock::instance().now();
    // A finger that rested before lifting throws nothing.
    const bool rested = now - m_samples[m_sampleCount - 1].t > Physics::velocityWindowMs;
    const qreal velocity = rested ? 0 : releaseVelocity();
    const QPointer<KineticScroller> alive(this);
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
