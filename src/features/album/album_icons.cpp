/*
 * Draws the album's icons as vector shapes laid out on a 24-unit design square. paintIcon() wraps
 * the target box in a Grid and picks a shape function, which maps its design points through that
 * Grid and paints them in the given colour. The shape functions set pen and brush freely because
 * paintIcon() saves and restores the painter around them. IconView turns the painter about its own
 * centre and then draws through the same paintIcon().
 */
#include "features/album/album_icons.h"

#include <QPainter>
#include <QPainterPath>

#include <numbers>

namespace kelmoro::album {

namespace {

// Points given on a 24 × 24 design grid, mapped into the box.
struct Grid {
    QRectF box;
    QPointF at(qreal x, qreal y) const
    {
        return {box.x() + x * box.width() / 24, box.y() + y * box.height() / 24};
    }
    // Lengths scale by the width alone, so circles fit the points from at() only in a square box.
    // In a box 48 wide, len(2) is 4.
    qreal len(qreal v) const { return v * box.width() / 24; }
};

void chevron(QPainter& p, const Grid& g, const QColor& c)
{
    QPen pen(c, g.len(2.4), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(g.at(9, 6));
    path.lineTo(g.at(15, 12));
    path.lineTo(g.at(9, 18));
    p.drawPath(path);
}

void camera(QPainter& p, const Grid& g, const QColor& c)
{
    QPainterPath body;
    body.addRoundedRect(QRectF(g.at(2, 6), g.at(22, 20)), g.len(2), g.len(2));
    QPainterPath hump;
    hump.moveTo(g.at(8, 6));
    hump.lineTo(g.at(9.5, 3.5));
    hump.lineTo(g.at(14.5, 3.5));
    hump.lineTo(g.at(16, 6));
    hump.closeSubpath();
    QPainterPath lens;
    lens.addEllipse(g.at(12, 13), g.len(4.2), g.len(4.2));
    QPainterPath inner;
    inner.addEllipse(g.at(12, 13), g.len(2.6), g.len(2.6));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // The single combined path leaves a see-through ring 1.6 units wide (4.2 - 2.6). The inner
    // disc must be joined after the subtraction, or it would be cut away as well.
    p.drawPath(body.united(hump).subtracted(lens).united(inner));
}

void photo(QPainter& p, const Grid& g, const QColor& c)
{
    QPainterPath frame;
    frame.addRoundedRect(QRectF(g.at(3, 3), g.at(21, 21)), g.len(2), g.len(2));
    QPainterPath hole;
    hole.addRect(QRectF(g.at(5, 5), g.at(19, 19)));
    QPainterPath hills;
    hills.moveTo(g.at(5, 18));
    hills.lineTo(g.at(9.5, 12));
    hills.lineTo(g.at(12.5, 15.5));
    hills.lineTo(g.at(15, 13));
    hills.lineTo(g.at(19, 18));
    hills.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(frame.subtracted(hole).united(hills));
}

void check(QPainter& p, const Grid& g, const QColor& c, bool filled)
{
    QPainterPath tick;
    tick.moveTo(g.at(7.5, 12.5));
    tick.lineTo(g.at(10.5, 15.5));
    tick.lineTo(g.at(16.5, 9.5));
    if (filled) {
        QPainterPath disc;
        disc.addEllipse(g.at(12, 12), g.len(10), g.len(10));
        QPainterPathStroker stroker;
        stroker.setWidth(g.len(2.2));
        stroker.setCapStyle(Qt::SquareCap);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // The tick is a hole in the disc, so the background shows through it.
        p.drawPath(disc.subtracted(stroker.createStroke(tick)));
        return;
    }
    // Radius 9 plus half the 2-unit pen reaches 10, the radius of the filled disc, so both states
    // have the same outer size.
    p.setPen(QPen(c, g.len(2), Qt::SolidLine, Qt::SquareCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(g.at(12, 12), g.len(9), g.len(9));
    p.drawPath(tick);
}

} // namespace

void paintIcon(QPainter& p, AlbumIcon icon, const QRectF& box, const QColor& colour)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const Grid g{box};
    switch (icon) {
    case AlbumIcon::chevron: chevron(p, g, colour); break;
    case AlbumIcon::camera: camera(p, g, colour); break;
    case AlbumIcon::photo: photo(p, g, colour); break;
    case AlbumIcon::checkOn: check(p, g, colour, true); break;
    case AlbumIcon::checkOff: check(p, g, colour, false); break;
    }
    p.restore();
}

IconView::IconView(AlbumIcon icon, int size, QColor colour, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_colour(colour)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents); // taps belong to the row or title around it
}

void IconView::setRotation(double radians)
{
    if (m_rotation == radians)
        return;
    m_rotation = radians;
    update();
}

void IconView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // These calls act on the drawing in reverse order: centre to origin, turn, move back. A
    // rotation of pi / 2 becomes 90 degrees and points the chevron down.
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(m_rotation * 180.0 / std::numbers::pi);
    p.translate(-width() / 2.0, -height() / 2.0);
    paintIcon(p, m_icon, QRectF(rect()), m_colour);
}

} // namespace kelmoro::album
