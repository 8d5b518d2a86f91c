#pragma once

#include "runtime/frame_clock.h"

#include <QColor>
#include <QWidget>

namespace kelmoro {

// An indeterminate circular progress indicator: an arc that turns and breathes
// on the frame clock for as long as it is visible.
class CircularProgress : public QWidget {
    Q_OBJECT
public:
    explicit CircularProgress(double strokeWidth = 4, QColor colour = QColor(0x88, 0x88, 0x88),
                              QWidget* parent = nullptr);
    ~CircularProgress() override;

    double strokeWidth() const { return m_stroke; }
    QSize sizeHint() const override { return QSize(36, 36); }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void stopTicking();

    double m_stroke;
    QColor m_colour;
    qint64 m_start = 0;
    qint64 m_now = 0;
    FrameClock::TickerId m_ticker = 0;
};

} // namespace kelmoro
