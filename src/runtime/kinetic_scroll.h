#pragma once

#include "runtime/press_tracker.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <QAbstractScrollArea>

namespace kelmoro {

// One-finger scrolling of a vertically scrolling view, as phone lists do: a
// drag moves the content, a fling glides on and slows down, and an edge gives
// way a little and springs back. Motion runs on the module's frame clock, so
// tests and headless runs step it exactly. A press that turns into a drag
// never reaches its target as a tap; a press that stays put is a tap as usual.
//
// A view inside another (a text box in a scrolling form) moves first; a drag
// that starts in it and goes where it cannot move moves the view around it,
// and a fling that reaches its end glides on in the view around it. An input
// in a scrolling view takes the focus from a tap, never from a drag.
//
// Every view of the module is set up through setUpKineticScrolling(), which
// keeps all the feel in one place (the Physics constants below).
class KineticScroller : public QObject {
    Q_OBJECT
public:
    enum class State {
        idle,     // at rest
        pressed,  // a finger is down but has not moved far enough to drag
        dragging, // the content follows the finger
        flinging, // gliding on after the finger left
        settling, // springing back to an edge or a rest position
    };
    Q_ENUM(State)

    // The feel, in logical pixels and milliseconds.
    struct Physics {
        // How far a finger moves before a press becomes a drag (a steady tap wobbles a few pixels).
        static constexpr qreal dragThreshold = PressTracker::touchSlop;
        // Past an edge the content follows the finger at this fraction (the rubber band).
        static constexpr qreal edgeResistance = 0.5;
        // Only the finger's last moments decide the fling speed.
        static constexpr qint64 velocityWindowMs = 100;
        // Slower than this (px/s) a release just stops.
        static constexpr qreal minFlingVelocity = 100;
        // A flick never throws faster than this (px/s).
        static constexpr qreal maxFlingVelocity = 8000;
        // Time constant of the glide's exponential slow-down: a flick at v travels v × τ.
        static constexpr qreal flingTimeConstantMs = 325;
        // Past an edge a fling is braked this much faster than in range.
        static constexpr qreal overshootTimeConstantMs = 45;
        // The furthest a fling carries past an edge.
        static constexpr qreal maxOvershoot = 120;
        // How long the spring back to an edge takes.
        static constexpr qint64 settleMs = 300;
        // Below this speed (px/s) a glide has come to rest.
        static constexpr qreal restVelocity = 8;
    };

    // The scroller of `area`, made on first use.
    static KineticScroller* setUp(QAbstractScrollArea* area);
    // The scroller set up on `area`, or null.
    static KineticScroller* of(const QAbstractScrollArea* area);

    QAbstractScrollArea* area() const { return m_area; }
    State state() const { return m_state; }
    bool isMoving() const { return m_state != State::idle && m_state != State::pressed; }

    // A list that must always be draggable, even when shorter than its view,
    // with the edge bounce (off by default: a short view then stays put).
    void setAlwaysBounce(bool on) { m_alwaysBounce = on; }
    bool alwaysBounce() const { return m_alwaysBounce; }

    // Extra room beyond the top and bottom edges in which the content may
    // rest, e.g. while a refresh header or a load-more footer is busy.
    void setRestInsets(qreal top, qreal bottom);
    qreal restTop() const { return m_restTop; }
    qreal restBottom() const { return m_restBottom; }

    // The content offset in logical pixels: 0 at the top edge, maxOffset() at
    // the bottom; negative above the top (pulled down), beyond maxOffset()
    // below the bottom (pulled up).
    qreal offset() const { return m_offset; }
    qreal maxOffset() const;
    // How far the content stands past its top (positive) or bottom (negative) edge.
    qreal overshoot() const;

    // Moves the content at once to `offset` (clamped to the rest range) and stops any motion.
    void jumpTo(qreal offset);
    // Springs the content to the nearest rest position (after the rest insets change).
    void settle();
    // Stops any glide where it is.
    void stop();

signals:
    void stateChanged(kelmoro::KineticScroller::State state);
    // The content moved; `overshoot` as overshoot().
    void offsetChanged(qreal offset, qreal overshoot);
    // The finger left the screen after a drag, with the content this far past an edge.
    void released(qreal overshoot);

private:
    friend class KineticScrollFilter;
    explicit KineticScroller(QAbstractScrollArea* area);

    bool handleMouse(QWidget* receiver, QEvent* event);
    void press(QWidget* receiver, QPointF globalPos);
    void move(QPointF globalPos);
    void release(QPointF globalPos);
    bool canScroll() const { return maxOffset() > 0 || m_alwaysBounce || m_offset != 0; }
    // Whether the content can still move by `delta` (the sign is enough) without passing an edge.
    bool canMoveTowards(qreal delta) const;
    // The kinetic view this one lies in, or null.
    KineticScroller* enclosing() const;
    // A drag that started in an inner view: this one moves with what the inner one leaves.
    void dragChained(qreal fingerY);
    void releaseChained(qreal velocity);
    // The outer view's side of such a drag.
    void holdForInner();
    void dragForInner(qreal delta);
    qreal takeBackOvershoot(qreal delta);
    void letGoForInner(bool dragged, qreal velocity);
    void setState(State state);
    void setOffset(qreal offset);
    void apply();
    void startFling(qreal velocity);
    void startSettle();
    void tick(qint64 now);
    void ensureTicker();
    void stopTicker();
    qreal lowerRest() const { return -m_restTop; }
    qreal upperRest() const { return maxOffset() + m_restBottom; }
    qreal rubberBand(qreal wanted) const;
    void cancelPressOn(QWidget* receiver);
    qreal releaseVelocity() const;

    QPointer<QAbstractScrollArea> m_area;
    State m_state = State::idle;
    bool m_alwaysBounce = false;
    qreal m_restTop = 0;
    qreal m_restBottom = 0;
    qreal m_offset = 0;
    int m_viewportBaseY = 0;
    bool m_viewportShifted = false;

    // the finger
    QPointer<QWidget> m_pressReceiver;
    QPointF m_pressPos;
    qreal m_pressOffset = 0;
    bool m_consumeRelease = false;
    // The view around this one while a drag that started here moves it too.
    QPointer<KineticScroller> m_outer;
    qreal m_lastY = 0;   // the finger's last height, for a drag handed on step by step
    qreal m_dragPos = 0; // an outer view's content under such a drag, before the rubber band
    struct Sample {
        qint64 t;
        qreal y;
    };
    Sample m_samples[16];
    int m_sampleCount = 0;

    // the glide
    quint64 m_ticker = 0;
    qint64 m_motionStart = 0;
    qint64 m_lastTick = 0;
    qreal m_velocity = 0; // px/s, positive scrolls towards the bottom
    qreal m_settleFrom = 0;
    qreal m_settleTo = 0;
    // The view that glides on with what is left of this one's fling at its edge.
    QPointer<KineticScroller> m_flingOuter;
};

// Sets up one-finger kinetic scrolling on a vertically scrolling view and
// hides its scroll bars, as on the phone. Every scrolling view of the module
// goes through here.
KineticScroller* setUpKineticScrolling(QAbstractScrollArea* area, bool alwaysBounce = false);

} // namespace kelmoro
