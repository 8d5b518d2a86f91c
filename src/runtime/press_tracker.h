#pragma once

#include <QPointF>

#include <functional>

class QMouseEvent;

namespace kelmoro {

// Tells a tap from a drag for every tap target of the module: a press is a
// tap when the finger is lifted without having moved farther than the touch
// slop from where it came down, in any direction. Once past the slop the
// press is over for good, even if the finger comes back. Positions are the
// events' global ones, so a target that moves under the finger (a list
// scrolled by someone else) does not count as the finger moving.
class PressTracker {
public:
    // Logical pixels a steady finger wobbles by without meaning to drag.
    static constexpr qreal touchSlop = 8;

    // Called with true when a press starts and false when it ends in any
    // way (a tap, a drag, a cancel): the target's pressed look follows it.
    explicit PressTracker(std::function<void(bool)> onPressedChanged = {});

    // A left-button press starts tracking; other buttons are ignored.
    void press(const QMouseEvent* e);
    // The finger moved; a move past the slop ends the press.
    void move(const QMouseEvent* e);
    // The finger lifted: true when this ends a press that is still a tap.
    // The caller still checks that the release lies on the target.
    bool release(const QMouseEvent* e);
    // Drops the press without a tap (the target hid, or a list took the finger).
    void cancel();

    bool isPressed() const { return m_pressed; }

private:
    bool withinSlop(QPointF globalPos) const;
    void setPressed(bool pressed);

    std::function<void(bool)> m_onPressedChanged;
    QPointF m_origin;
    bool m_pressed = false;
};

} // namespace kelmoro
