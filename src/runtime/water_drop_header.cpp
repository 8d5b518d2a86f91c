/*
 * Draws what a pull uncovers above the list: a stretching drop, a spinner, or a check mark with
 * words. The status and the pull distance arrive separately, and shown() turns them into one
 * choice that both the child widgets' visibility and the painting follow. The spinner and the
 * words are child widgets, while the drop and the check mark are painted here. The check mark
 * takes its place from the words' label, so placeParts() has to run whenever the width or the text
 * size changes.
 */
#include "runtime/water_drop_header.h"

#include "runtime/circular_progress.h"
#include "runtime/widget_look.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace kelmoro {

WaterDropHeader::WaterDropHeader(const RefreshStyle& style, QWidget* parent)
    : QWidget(parent), m_style(style)
{
    setObjectName(QStringLiteral("refresh_header"));
    // Lets presses through to the widgets beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner = new CircularProgress(m_style.spinnerStroke, m_style.statusText, this);
    m_spinner->setObjectName(QStringLiteral("refresh_spinner"));
    m_spinner->setFixedSize(m_style.spinnerSize, m_style.spinnerSize);
    m_spinner->hide();
    m_done = new QLabel(m_style.completedText, this);
    m_done->setObjectName(QStringLiteral("refresh_done_text"));
    m_done->setTextFormat(Qt::PlainText);
    // The label is resized first because placeParts() centres by its width.
    keepTextSize(m_done, m_style.statusTextSize, [this] {
        m_done->adjustSize();
        placeParts();
    });
    setTextColour(m_done, m_style.statusText);
    m_done->adjustSize();
    m_done->hide();
}

void WaterDropHeader::setStatus(RefreshController::RefreshStatus status)
{
    using R = RefreshController::RefreshStatus;
    // Compares with the old status, so this comes before the assignment. Going idle with the
    // header still uncovered keeps the completed look while it closes. At pull 0 the flag must
    // stay off: a repeated setPull(0) returns early and would not clear it.
    m_collapsing = m_status == R::completed && status == R::idle && m_pull > 0;
    m_status = status;
    showParts();
}

void WaterDropHeader::setPull(qreal pull)
{
    pull = std::max<qreal>(0, pull);
    if (pull == m_pull)
        return;
    m_pull = pull;
    // Fully closed, so the next pull starts with the drop again.
    if (m_collapsing && m_pull == 0) {
        m_collapsing = false;
        showParts();
    }
    update();
}

void WaterDropHeader::showParts()
{
    const Shown now = shown();
    m_spinner->setVisible(now == Shown::spinner);
    m_done->setVisible(now == Shown::completed);
    update();
}

// A collapse outranks the status, which is already idle by then.
WaterDropHeader::Shown WaterDropHeader::shown() const
{
    if (m_collapsing)
        return Shown::completed;
    switch (m_status) {
    case RefreshController::RefreshStatus::refreshing: return Shown::spinner;
    case RefreshController::RefreshStatus::completed: return Shown::completed;
    default: return Shown::drop;
    }
}

void WaterDropHeader::resizeEvent(QResizeEvent*)
{
    placeParts();
}

void WaterDropHeader::placeParts()
{
    // The spinner, or the check mark and its words, sit in the middle of the
    // band the list is held away for.
    const int mid = m_style.headerHeight / 2;
    m_spinner->move((width() - m_spinner->width()) / 2, mid - m_spinner->height() / 2);
    // Rounded as in paintCompleted(), so the space left here fits the mark drawn there.
    const int mark =
        int(std::lround(systemTextSize(m_style.statusTextSize))); // as tall as the words
    // Mark, gap and words are centred as one group: with width 200, mark 14, gap 6 and words 60,
    // the total is 80, the mark starts at 60 and the label at 80.
    const int total = mark + m_style.iconTextGap + m_done->width();
    m_done->move((width() - total) / 2 + mark + m_style.iconTextGap, mid - m_done->height() / 2);
}

void WaterDropHeader::paintEvent(QPaintEvent*)
{
    if (m_pull <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    switch (shown()) {
    case Shown::drop: paintDrop(p); break;
    case Shown::completed: paintCompleted(p); break;
    case Shown::spinner: break; // the spinner draws itself
    }
}

void WaterDropHeader::paintDrop(QPainter& p)
{
    // The head hangs in the middle of the header band; pulled further, the
    // drop stretches down behind the list and its tail thins out.
    const qreal r = m_style.dropRadius;
    const QPointF head(width() / 2.0, m_style.headerHeight / 2.0);
    // The drop keeps its round shape until the pull exceeds the band. With a band of 60, a radius
    // of 20 and a pull of 100, stretch is 40, the tail's centre lies 40 below the head's and its
    // radius is 20 - 10 = 10, unless dropTailRadius is larger.
    const qreal stretch = std::max<qreal>(0, m_pull - m_style.headerHeight);
    const qreal tailR = std::max(m_style.dropTailRadius, r - stretch / 4);
    const QPointF tail(head.x(), head.y() + stretch);

    QPainterPath drop;
    drop.addEllipse(head, r, r);
    if (stretch > 0) {
        // The neck runs down the left side, across the tail's centre and up the right side,
        // joining the two circles at their widest points.
        QPainterPath neck;
        neck.moveTo(head.x() - r, head.y());
        neck.cubicTo(head.x() - r, head.y() + stretch / 2, tail.x() - tailR, tail.y() - stretch / 3,
                     tail.x() - tailR, tail.y());
        neck.lineTo(tail.x() + tailR, tail.y());
        neck.cubicTo(tail.x() + tailR, tail.y() - stretch / 3, head.x() + r, head.y() + stretch / 2,
                     head.x() + r, head.y());
        neck.closeSubpath();
        // United into one outline, since overlapping subpaths would leave holes under the path's
        // default odd-even fill.
        drop = drop.united(neck);
        QPainterPath end;
        end.addEllipse(tail, tailR, tailR);
        drop = drop.united(end);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(m_style.dropColour);
    p.drawPath(drop);
    paintArrows(p, head);
}

void WaterDropHeader::paintArrows(QPainter& p, QPointF centre)
{
    // Two arcs chasing each other, each ending in an arrowhead: "turn to refresh".
    const qreal size = m_style.dropIconSize;
    const qreal stroke = size / 7.5;
    // Inset by a full stroke: size 30 gives stroke 4 and radius 11, so the line's outer edge is at
    // 13 of 15.
    const qreal radius = size / 2 - stroke;
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPen pen(m_style.dropIconColour, stroke, Qt::SolidLine, Qt::FlatCap);
    p.setBrush(Qt::NoBrush);
    for (int half = 0; half < 2; ++half) {
        // The arcs cover 30 to 150 and 210 to 330 degrees, leaving two 60-degree gaps for the
        // arrowheads.
        const qreal start = 30 + half * 180; // degrees, counter-clockwise from 3 o'clock
        const qreal span = 120;
        // Set again each round because the arrowhead below turns the pen off.
        p.setPen(pen);
        // drawArc() counts in sixteenths of a degree, so 120 degrees is 1920.
        p.drawArc(box, int(start * 16), int(span * 16));
        const qreal endRad = qDegreesToRadians(start + span);
        // Sine is subtracted because y grows downwards on screen.
        const QPointF tip(centre.x() + radius * std::cos(endRad),
                          centre.y() - radius * std::sin(endRad));
        // Tangent in the direction of travel (counter-clockwise on screen).
        const QPointF dir(-std::sin(endRad), -std::cos(endRad));
        const QPointF normal(dir.y(), -dir.x());
        const qreal head = stroke * 1.6;
        // The base is centred on the arc's end and the point lies 1.6 strokes further along the
        // tangent.
        QPolygonF arrow{tip + dir * head, tip + normal * head, tip - normal * head};
        p.setPen(Qt::NoPen);
        p.setBrush(m_style.dropIconColour);
        p.drawPolygon(arrow);
        p.setBrush(Qt::NoBrush);
    }
}

void WaterDropHeader::paintCompleted(QPainter& p)
{
    // A check mark before the words.
    const qreal mark = std::lround(systemTextSize(m_style.statusTextSize));
    // Steps back from the label over the gap and the mark, undoing the sum in placeParts().
    const qreal left = m_done->x() - m_style.iconTextGap - mark;
    const qreal mid = m_style.headerHeight / 2.0;
    p.setPen(QPen(m_style.statusText, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // For a mark of 20 the stroke goes from 2 across at mid height, to 8 across and 6 below, then
    // to 18 across and 7 above.
    const QPolygonF check{QPointF(left + mark * 0.1, mid),
                          QPointF(left + mark * 0.4, mid + mark * 0.3),
                          QPointF(left + mark * 0.9, mid - mark * 0.35)};
    p.drawPolyline(check);
}

} // namespace kelmoro
