#pragma once

#include "runtime/press_tracker.h"

#include <QWidget>
#include <functional>

namespace kelmoro {

// A region that runs its action when a finger is lifted inside it after
// pressing inside it without dragging, as a tap on a touch screen does. A
// press ends without a tap when the finger moves past the touch slop or the
// area hides. Subclasses that look pressed while held take it through
// pressedChanged().
class TapArea : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool pressed READ isPressed)
public:
    explicit TapArea(std::function<void()> onTap, QWidget* parent = nullptr);
    // A tap target a screen reader announces by `accessibleName` (its text, or its role such as
    // "返回").
    TapArea(std::function<void()> onTap, const QString& accessibleName, QWidget* parent = nullptr);

    // True while a finger holds a press that may still become a tap.
    bool isPressed() const { return m_press.isPressed(); }
    // Runs the action as a finger's tap does (a screen reader's press comes here); nothing while
    // the area is hidden or disabled, where no finger reaches it.
    void tap();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    // The hook for a pressed look; by default the area looks the same either way.
    virtual void pressedChanged(bool pressed);

private:
    std::function<void()> m_onTap;
    PressTracker m_press;
};

} // namespace kelmoro
