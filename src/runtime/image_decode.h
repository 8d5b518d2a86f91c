#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

class QIODevice;
class QThreadPool;

// Decoding of pictures (downloaded bodies, local photos) at the size they are
// shown: only the part that shows is decoded, scaled while reading where the
// format allows, so a 12-50 megapixel photo never sits in memory whole. All
// functions are safe on worker threads and never throw.
namespace kelmoro::imagedecode {

// The part of a picture that shows when it is scaled to cover `box`: the
// largest centred rectangle with the box's proportions.
QRectF coverSourceRect(QSizeF picture, QSizeF box);
// The same, in whole pixels of the picture.
QRect alignedCoverRect(QSize picture, QSize box);

// Pictures are refused before any pixel is decoded when their stored size
// holds more pixels than this (8000 × 8000), or when their header does not
// tell the size at all: a small file can unpack to gigabytes.
inline constexpr qint64 kMaxPixels = 8000LL * 8000;
bool withinPixelBudget(QSize stored);

// The picture scaled to cover `target` pixels and cropped at the centre, in a
// display-ready format with `ratio` as its pixel ratio; a null picture when
// the data is no picture, cannot be read or is over the pixel budget. Only
// the part that shows is decoded, at the size it shows (formats that can,
// such as JPEG, decode at a fraction of their size directly), also for
// photos stored a quarter turn from how they show.
QImage decodeCover(QIODevice* device, QSize target, qreal ratio);
QImage decodeCoverBytes(const QByteArray& bytes, QSize target, qreal ratio);
QImage decodeCoverFile(const QString& path, QSize target, qreal ratio);

// The few worker threads that decode pictures, kept apart from Qt's global
// pool so a burst of thumbnails cannot starve other background work.
QThreadPool* pool();

} // namespace kelmoro::imagedecode
