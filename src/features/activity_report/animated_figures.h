#pragma once

#include "runtime/animation_controller.h"
#include "runtime/frame_clock.h"

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace kelmoro {
class AssetImage;
}

namespace kelmoro::report {

// A figure row that shows one integer and can be told a new one in place.
class NumberRow : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setNumber(qint64 n) = 0;
    // What a screen reader says for `n`: the figure with the row's words that
    // belong to it ("¥5678", "73%", "1234 名").
    virtual QString spoken(qint64 n) const = 0;
    // The label that shows the counting figure.
    virtual QWidget* figure() const = 0;
};

// Counts from 0 up to `value` in `duration` ms, one second after it is first
// shown, handing each integer to the row its container built. The value is
// kept as the integer the server sent, so the count ends on exactly that
// number over the whole 64-bit range. To a screen reader it says the final
// figure from the start: a count that renamed itself on every frame would be
// read out over and over.
class AnimationNumber : public QWidget {
    Q_OBJECT
public:
    using Container = std::function<NumberRow*(qint64)>;

    AnimationNumber(qint64 value, int duration, Container container, QWidget* parent = nullptr);
    ~AnimationNumber() override;

    qint64 value() const { return m_value; }
    int duration() const { return m_duration; }
    // The integer shown now: the controller's value truncated towards zero.
    qint64 current() const;
    NumberRow* row() const { return m_row; }
    AnimationController* controller() const { return _controller; }

private:
    void build();

    qint64 m_value;
    int m_duration;
    AnimationController* _controller;
    ClockTimer _timer;
    NumberRow* m_row;
    qint64 m_shown = 0;
};

// The row of 11 people figures under a "you" marker: a golden figure walks
// to the user's place, then the figures behind the user turn black.
class AnimationCharacter : public QWidget {
    Q_OBJECT
public:
    // One figure of the row: the picture it shows now (its size is the style's).
    struct Figure {
        QString url;
    };

    // A missing beat shows the row at rest and never animates.
    AnimationCharacter(std::optional<qint64> beat, int duration, QWidget* parent = nullptr);
    ~AnimationCharacter() override;

    const std::vector<Figure>& people() const { return _people; }
    double youLeft() const { return _youLeft; }
    qint64 youIndex() const { return _youIndex; }
    AnimationController* controller() const { return _controller; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void colourStep();
    void walkTo(qint64 r);
    void build();
    void layoutChildren();

    std::optional<qint64> m_beat;
    int m_duration;
    AnimationController* _controller;
    ClockTimer _timer;
    std::vector<Figure> _people;
    double _youLeft = 0;
    qint64 _youIndex = 0;
    bool m_walked = false;
    qint64 m_lastWalk = -1;
    QWidget* m_youStrip;
    AssetImage* m_marker;
    std::vector<AssetImage*> m_figures;
};

} // namespace kelmoro::report
