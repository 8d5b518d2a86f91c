#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace kelmoro::album {

// The album's icons, drawn in code so they stay sharp at every pixel ratio.
enum class AlbumIcon { chevron, camera, photo, checkOn, checkOff };

// Draws `icon` filling the square `box` (a right-pointing chevron; a check
// circle filled or outlined).
void paintIcon(QPainter& p, AlbumIcon icon, const QRectF& box, const QColor& colour);

// One icon as a widget, turned clockwise about its centre by `rotation` radians.
class IconView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double rotation READ rotation)
public:
    IconView(AlbumIcon icon, int size, QColor colour, QWidget* parent = nullptr);

    void setRotation(double radians);
    double rotation() const { return m_rotation; }
    AlbumIcon icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    AlbumIcon m_icon;
    QColor m_colour;
    double m_rotation = 0;
};

} // namespace kelmoro::album
