#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace kelmoro::host {

// Pictures the host draws itself, so the demo needs no image files: content
// pictures, photo-library samples and tag badges. The same number always
// gives the same picture.
namespace sample_art {

// A colourful picture with a few shapes and the caption in large letters.
QImage picture(int number, QSize size, const QString& caption);
// A round tag badge; unlit badges are grey.
QImage badge(int number, bool lit, int side);

QByteArray toJpeg(const QImage& image, int quality = 85);
QByteArray toPng(const QImage& image);

} // namespace sample_art
} // namespace kelmoro::host
