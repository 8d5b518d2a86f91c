#include "features/activity_report/large_label.h"

#include <QCache>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QStyle>
#include <QTextLayout>

#include <cmath>

namespace kelmoro::report {

namespace {

// Qt fills glyphs of this many device pixels and more from their outlines.
constexpr qreal kQtCachedUpTo = 64;
// Glyph pictures are made for quarter device pixels across, so that the
// spacing of the digits stays as exact as Qt's own fill; rows snap to whole pixels.
constexpr int kSteps = 4;

struct GlyphKey {
    QString family, style;
    qreal pixelSize;
    int weight;
    quint32 glyph;
    qreal scale;
    QRgb colour;
    int step;

    bool operator==(const GlyphKey&) const = default;
};

size_t qHash(const GlyphKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.family, k.style, k.pixelSize, k.weight, k.glyph, k.scale, k.colour,
                      k.step);
}

struct GlyphPicture {
    QImage image;  // premultiplied, at the device's pixel ratio
    QPoint offset; // of its top left from the glyph's origin, in device pixels
};

QCache<GlyphKey, GlyphPicture>& pictures()
{
    static QCache<GlyphKey, GlyphPicture> cache(int(LargeLabel::kCacheBytes >> 10)); // cost in KiB
    return cache;
}

const GlyphPicture* glyphPicture(const QRawFont& font, quint32 glyph, qreal scale,
                                 const QColor& colour, int step)
{
    const GlyphKey key{font.familyName(),
                       font.styleName(),
                       font.pixelSize(),
                       font.weight(),
                       glyph,
                       scale,
                       colour.rgba(),
                       step};
    if (const GlyphPicture* hit = pictures().object(key))
        return hit;
    QPainterPath path = font.pathForGlyph(glyph);
    path = QTransform::fromScale(scale, scale).map(path);
    path.translate(qreal(step) / kSteps, 0);
    const QRectF bounds = path.boundingRect();
    auto* made = new GlyphPicture;
    made->offset = QPoint(int(std::floor(bounds.left())) - 1, int(std::floor(bounds.top())) - 1);
    const QSize size(int(std::ceil(bounds.right())) - made->offset.x() + 1,
                     int(std::ceil(bounds.bottom())) - made->offset.y() + 1);
    made->image = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    made->image.fill(Qt::transparent);
    if (!path.isEmpty()) {
        QPainter p(&made->image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-made->offset);
        p.fillPath(path, colour);
    }
    made->image.setDevicePixelRatio(scale);
    const int cost = int(std::max<qsizetype>(1, made->image.sizeInBytes() >> 10));
    pictures().insert(key, made, cost);
    return pictures().object(key); // null only when one picture exceeds the whole bound
}

} // namespace

qint64 LargeLabel::cachedBytes()
{
    return qint64(pictures().totalCost()) << 10;
}

void LargeLabel::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QTransform device = p.deviceTransform();
    const qreal scale = device.m11();
    // Anything but an upright, evenly scaled paint, or glyphs Qt caches
    // itself, is QLabel's.
    if (device.type() > QTransform::TxScale || !qFuzzyCompare(scale, device.m22()) || scale <= 0
        || text().isEmpty() || font().pixelSize() * scale < kQtCachedUpTo) {
        p.end();
        QLabel::paintEvent(event);
        return;
    }
    QTextLayout layout(text(), font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid())
        return;
    // Placed as QLabel places one line: by its natural width and its ascent
    // and descent within the contents.
    const QRectF box = contentsRect();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    const qreal width = line.naturalTextWidth();
    const qreal height = line.ascent() + line.descent();
    qreal x = box.left();
    if (align & Qt::AlignRight)
        x = box.right() - width;
    else if (align & Qt::AlignHCenter)
        x = box.left() + (box.width() - width) / 2;
    qreal y = box.top();
    if (align & Qt::AlignBottom)
        y = box.bottom() - height;
    else if (align & Qt::AlignVCenter)
        y = box.top() + (box.height() - height) / 2;
    const QColor colour = palette().color(foregroundRole());
    // Each picture goes to whole device pixels: drawn at the device's own
    // scale, it is copied rather than resampled.
    const QTransform back = device.inverted();
    for (const QGlyphRun& run : line.glyphRuns()) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            const QPointF at = device.map(QPointF(x, y) + positions.at(i));
            qreal left = std::floor(at.x());
            int step = int(std::lround((at.x() - left) * kSteps));
            if (step == kSteps) {
                left += 1;
                step = 0;
            }
            if (const GlyphPicture* g = glyphPicture(font, glyphs.at(i), scale, colour, step))
                p.drawImage(
                    back.map(QPointF(left + g->offset.x(), std::round(at.y()) + g->offset.y())),
                    g->image);
        }
    }
}

} // namespace kelmoro::report
