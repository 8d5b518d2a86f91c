#include "features/feedback/bordered_button.h"

#include "common/ui/al_device.h"
#include "features/feedback/feedback_style.h"
#include "runtime/widget_look.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kelmoro::feedback {

BorderedButton::BorderedButton(const QString& text, std::function<void()> onTap, QWidget* parent)
    : TapArea(std::move(onTap), parent), m_text(text)
{
    setAccessibleName(text);
    keepTextSize(this, FeedbackSizes::buttonTextSize, [this] { updateGeometry(); });
    // Asks for the whole screen's width; the layout narrows it to the room
    // between the page margins.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize BorderedButton::sizeHint() const
{
    return QSize(int(std::ceil(ALDevice::width())), heightFor(fontMetrics()));
}

QSize BorderedButton::minimumSizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(m_text), heightFor(fontMetrics()));
}

int BorderedButton::heightFor(const QFontMetrics& fm)
{
    // The design's height, or, for words the system shows larger, a line with
    // some room above and below.
    return std::max(FeedbackSizes::buttonMinHeight,
                    fm.height() + 2 * FeedbackSizes::buttonTextRoom);
}

void BorderedButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(FeedbackColors::ink(), FeedbackSizes::border));
    p.setBrush(isPressed() ? QBrush(FeedbackColors::pressed()) : QBrush(Qt::NoBrush));
    const qreal half = FeedbackSizes::border / 2.0;
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half),
                      FeedbackSizes::buttonRadius, FeedbackSizes::buttonRadius);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

void BorderedButton::pressedChanged(bool)
{
    update();
}

} // namespace kelmoro::feedback
