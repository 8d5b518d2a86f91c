/*
 * Paints numbered gradient pictures and round star badges with QPainter, and packs images into
 * JPEG or PNG bytes in memory. Both painters take hues from one helper and sizes from fractions of
 * the image side, so shapes scale with the image and nothing random enters.
 */
#include "sample_art.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace kelmoro::host::sample_art {

namespace {
// Hues spread by the golden angle so neighbouring numbers look different.
QColor hueFor(int number, int saturation, int value)
{
    // The remainder keeps the hue within the 0 to 359 that QColor takes: number 3 gives 412.524,
    // so hue 52. Numbers are expected from 0, since fmod keeps the sign.
    const int hue = int(std::fmod(number * 137.508, 360.0));
    return QColor::fromHsv(hue, saturation, value);
}

QByteArray encode(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}
} // namespace

QImage picture(int number, QSize size, const QString& caption)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, hueFor(number, 90, 250));
    sky.setColorAt(1, hueFor(number + 3, 160, 200));
    p.fillRect(image.rect(), sky);

    const int unit = std::min(size.width(), size.height());
    for (int i = 0; i < 3; ++i) {
        QColor c = hueFor(number * 7 + i, 120, 255);
        c.setAlpha(110);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // The circles sit at 20, 50 and 80 percent of the width, while the number shifts height
        // and radius. Number 1 on 400 by 300 puts the first at (80, 150) with radius 72.
        const double cx = size.width() * (0.2 + 0.3 * i);
        const double cy = size.height() * (0.3 + 0.2 * ((number + i) % 3));
        const double r = unit * (0.18 + 0.06 * ((number + i) % 4));
        p.drawEllipse(QPointF(cx, cy), r, r);
    }

    QFont font = p.font();
    font.setPixelSize(std::max(12, unit / 5));
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 235));
    p.drawText(image.rect(), Qt::AlignCenter | Qt::TextWordWrap, caption);
    return image;
}

QImage badge(int number, bool lit, int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const QColor base = lit ? hueFor(number, 170, 235) : QColor(0xC8, 0xC8, 0xC8);
    const QColor rim = lit ? QColor(0xF2, 0xC1, 0x4E) : QColor(0x9E, 0x9E, 0x9E);
    // The pen straddles the disc's edge, so the inset leaves room for it: at side 100 the disc
    // spans 6 to 94 and the rim 3 to 97.
    const QRectF disc(side * 0.06, side * 0.06, side * 0.88, side * 0.88);
    QRadialGradient fill(disc.center(), disc.width() / 2);
    fill.setColorAt(0, base.lighter(130));
    fill.setColorAt(1, base);
    p.setBrush(fill);
    p.setPen(QPen(rim, side * 0.06));
    p.drawEllipse(disc);

    // A five-pointed star in the middle.
    QPainterPath star;
    const QPointF c = disc.center();
    for (int i = 0; i < 10; ++i) {
        const double r = (i % 2 == 0) ? side * 0.28 : side * 0.12;
        // Corners lie 36 degrees apart, tips on the even ones. Starting at minus 90 degrees points
        // the first tip up, as y grows downwards.
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        i == 0 ? star.moveTo(pt) : star.lineTo(pt);
    }
    star.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(lit ? QColor(255, 255, 255, 240) : QColor(255, 255, 255, 150));
    p.drawPath(star);
    return image;
}

QByteArray toJpeg(const QImage& image, int quality)
{
    return encode(image, "JPG", quality);
}

QByteArray toPng(const QImage& image)
{
    return encode(image, "PNG", -1);
}

} // namespace kelmoro::host::sample_art
