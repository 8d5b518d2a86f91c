#include "features/feedback/bordered_button.h"

#include "common/ui/al_device.h"
#include "features/feedback/feedback_style.h"

#include <QPainter>

#include <cmath>

namespace kelmoro::feedback {

BorderedButton::BorderedButton(const QString& text, std::function<void()> onTap, QWidget* parent)
    : TapArea(std::move(onTap), parent), m_text(text)
{
    setAccessibleName(text);
    QFont f = font();
    f.setPixelSize(FeedbackSizes::buttonTextSize);
    setFont(f);
    setMinimumHeight(FeedbackSizes::buttonMinHeight);
    // Asks for the whole screen's width; the layout narrows it to the room
    // between the page margins.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize BorderedButton::sizeHint() const
{
    return QSize(int(std::ceil(ALDevice::width())), FeedbackSizes::buttonMinHeight);
}

QSize BorderedButton::minimumSizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(m_text), FeedbackSizes::buttonMinHeight);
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
