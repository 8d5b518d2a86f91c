/*
 * Draws an arc whose length and angle follow from the time since the widget was shown. Showing it
 * registers a ticker that stores the clock reading and asks for a repaint; hiding or destroying it
 * removes the ticker.
 */
#include "runtime/circular_progress.h"

#include <QPainter>
#include <cmath>

namespace kelmoro {

namespace {
constexpr double kTurnMs = 1333.0; // one sweep of the arc
}

CircularProgress::CircularProgress(double strokeWidth, QColor colour, QWidget* parent)
    : QWidget(parent), m_stroke(strokeWidth), m_colour(colour)
{
    setObjectName(QStringLiteral("loading"));
    setFixedSize(sizeHint());
}

CircularProgress::~CircularProgress()
{
    stopTicking();
}

void CircularProgress::showEvent(QShowEvent*)
{
    // A second show event without a hide in between would add another ticker and lose the id of
    // the first.
    if (m_ticker)
        return;
    m_start = FrameClock::instance().now();
    m_ticker = FrameClock::instance().addTicker(this, [this](qint64 now) {
        m_now = now;
        update();
    });
}

void CircularProgress::hideEvent(QHideEvent*)
{
    stopTicking();
}

void CircularProgress::stopTicking()
{
    if (m_ticker) {
        FrameClock::instance().removeTicker(m_ticker);
        m_ticker = 0;
    }
}

void CircularProgress::paintEvent(QPaintEvent*)
{
    const double t = double(m_now - m_start) / kTurnMs;
    // About 333 ms in, the phase is 0.25 and the arc spans 140 degrees; halfway through the sweep
    // it peaks at 270.
    const double phase = t - std::floor(t);
    // The arc grows during the first half of a sweep and shrinks in the second,
    // while the whole indicator turns.
    const double span = 10.0 + 260.0 * (phase < 0.5 ? phase * 2 : (1.0 - phase) * 2);
    const double rotation = 360.0 * t * 0.75 + (phase < 0.5 ? 0 : 260.0 * (phase - 0.5) * 2);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_colour, m_stroke, Qt::SolidLine, Qt::SquareCap);
    p.setPen(pen);
    const QRectF r =
        QRectF(rect()).adjusted(m_stroke / 2, m_stroke / 2, -m_stroke / 2, -m_stroke / 2);
    // Qt counts in sixteenths of a degree here, and negative values run clockwise.
    p.drawArc(r, int(-rotation * 16), int(-span * 16));
}

} // namespace kelmoro
