#pragma once

#include "common/ui/text_lines.h"
#include "runtime/animation_controller.h"
#include "runtime/frame_clock.h"
#include "runtime/single.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QGraphicsOpacityEffect;

namespace kelmoro {

class Overlay;

// Shows short messages at the bottom of the current page.
class Toast {
public:
    // Shows `message` over the page that holds `context` for 3.5 s. Each call
    // makes an independent toast; with no page overlay nothing is shown.
    static void show(QWidget* context, const QString& message);
    // The box for a message, sized from the space its parent gives it.
    static QWidget* buildToastLayout(const QString& message);
};

// The eased rise: overshoots a little above 1 and settles.
struct _BounceOutCurve {
    static double transform(double t)
    {
        const double x = t - 1.0;
        return x * x * (3.0 * x + 2.0) + 1.0;
    }
};

// The rounded dark box with the white message; it lays itself out at the
// bottom centre of its parent, within 0.6 of the width. The message is plain
// text: line breaks start lines, long lines wrap, and past
// ToastStyle::maxLines the last line ends in "…". Its lines are laid out once
// per width, not on every animation tick or paint.
class ToastBox : public QLabel {
    Q_OBJECT
    // For layout checks, as on the kit's text views: where the shown lines lie, and whether they
    // leave some of the message out.
    Q_PROPERTY(QRectF textRect READ textRect)
    Q_PROPERTY(bool elided READ isElided)
public:
    explicit ToastBox(const QString& message, QWidget* parent = nullptr);
    // The resting geometry inside a page of the given size (the part of the
    // page above the keyboard and the home indicator).
    QRect restingGeometry(QSize page) const;
    // The lines as they show, at the width of the last resting geometry.
    QStringList shownLines() const;
    // The rectangle the shown lines take in the box, placed as they are painted.
    QRectF textRect() const;
    bool isElided() const { return lines().cut; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ui::TextLines lines() const;

    mutable int m_textWidth =
        0; // the widest the text may be in the page last placed in; 0: not placed yet
    mutable int m_maxLines = 0; // the most lines that fit the page last placed in; 0: not placed
    mutable ui::LineCache m_lines;
};

// The animated entry: fade-in × fade-out opacity and the vertical offset,
// applied to the box it holds.
class ToastWidget : public QWidget {
    Q_OBJECT
public:
    ToastWidget(std::function<double()> opacityAnim1, std::function<double()> opacityAnim2,
                std::function<double()> offsetAnim, QWidget* child, QWidget* parent = nullptr);

    void refresh();
    double opacity() const;
    double offset() const;
    QWidget* child() const { return m_child; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    std::function<double()> m_opacityAnim1;
    std::function<double()> m_opacityAnim2;
    std::function<double()> m_offsetAnim;
    QWidget* m_child;
    QGraphicsOpacityEffect* m_effect;
};

// One shown toast: owns its entry and three controllers until it removes itself.
class ToastView : public QObject {
    Q_OBJECT
public:
    ToastView(Overlay* overlay, const QString& message);
    ~ToastView() override;

    Single<bool> _show(); // completes when the fade-out starts
    void dismiss();
    bool dismissed() const { return m_dismissed; }

    ToastWidget* entry() const { return m_entry.data(); }

protected:
    // Follows the entry when it moves off its page, so the toast lives as long as it shows.
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    AnimationController* fadeInController() const { return m_fadeIn; }
    AnimationController* riseController() const { return m_rise; }
    AnimationController* fadeOutController() const { return m_fadeOut; }

private:
    QPointer<Overlay> m_overlay;
    QPointer<ToastWidget> m_entry;
    AnimationController* m_fadeIn;
    AnimationController* m_rise;
    AnimationController* m_fadeOut;
    ClockTimer m_holdTimer;
    ClockTimer m_removeTimer;
    Promise<bool> m_shown;
    bool m_dismissed = false;
};

} // namespace kelmoro
