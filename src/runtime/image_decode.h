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

// The picture scaled to cover `target` pixels and cropped at the centre, in a
// display-ready format with `ratio` as its pixel ratio; a null picture when
// the data is no picture or cannot be read.
QImage decodeCover(QIODevice* device, QSize target, qreal ratio);
QImage decodeCoverBytes(const QByteArray& bytes, QSize target, qreal ratio);
QImage decodeCoverFile(const QString& path, QSize target, qreal ratio);

// The few worker threads that decode pictures, kept apart from Qt's global
// pool so a burst of thumbnails cannot starve other background work.
QThreadPool* pool();

} // namespace kelmoro::imagedecode
