#pragma once

#include "runtime/refresh_controller.h"

#include <QWidget>

class QLabel;
class QPainter;

namespace kelmoro {

class CircularProgress;

// The water-drop header: while pulled, a grey drop with white turning arrows
// that stretches with the pull; while refreshing, a spinner; then the
// completed state, kept while the list springs back. It stays at the top of the list's area
// whatever the list does (it does not follow the list while refreshing).
class WaterDropHeader : public QWidget {
    Q_OBJECT
public:
    // What the header shows.
    enum class Shown { drop, spinner, completed };
    Q_ENUM(Shown)

    WaterDropHeader(const RefreshStyle& style, QWidget* parent = nullptr);

    void setStatus(RefreshController::RefreshStatus status);
    // How much of the area above the list is uncovered (the pull).
    void setPull(qreal pull);
    Shown shown() const;
    qreal pull() const { return m_pull; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    // The spinner, or the check mark and its words, in the middle of the band.
    void placeParts();
    void paintDrop(QPainter& p);
    void paintArrows(QPainter& p, QPointF centre);
    void paintCompleted(QPainter& p);
    void showParts();

    const RefreshStyle& m_style;
    RefreshController::RefreshStatus m_status = RefreshController::RefreshStatus::idle;
    qreal m_pull = 0;
    // Done and let go, but not yet back out of sight: the completed look
    // stays until the list has sprung all the way back.
    bool m_collapsing = false;
    CircularProgress* m_spinner;
    QLabel* m_done;
};

} // namespace kelmoro
