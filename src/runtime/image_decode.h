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
// format allows, so a 12-200 megapixel photo never sits in memory whole. All
// functions are safe on worker threads and never throw.
namespace kelmoro::imagedecode {

// The part of a picture that shows when it is scaled to cover `box`: the
// largest centred rectangle with the box's proportions.
QRectF coverSourceRect(QSizeF picture, QSizeF box);
// The same, in whole pixels of the picture.
QRect alignedCoverRect(QSize picture, QSize box);

// Limits against pictures that would unpack to gigabytes:
// - a decode holds at most kMaxPixels (8000 × 8000) at once, in any format
//   and at up to 8 bytes a pixel (16 bits a channel with alpha);
// - formats that decode scaled (JPEG, at 1/2, 1/4 or 1/8 while reading) are
//   judged by the size they decode at, so 108 and 200 megapixel phone
//   photos show; other formats decode whole and are judged by their stored size;
// - whatever the format, a stored size over kMaxStoredPixels, a size the
//   header does not tell, or a file over kMaxFileBytes is refused unread.
inline constexpr qint64 kMaxPixels = 8000LL * 8000;
inline constexpr qint64 kMaxStoredPixels = 250'000'000;
inline constexpr qint64 kMaxFileBytes = 256LL * 1024 * 1024;
inline constexpr qint64 kMaxBytesPerPixel = 8;
// True when a decode that holds `decoded` pixels at once is within kMaxPixels.
bool withinPixelBudget(QSize decoded);
// True when a stored size may be decoded at all (told, and within kMaxStoredPixels).
bool withinStoredCap(QSize stored);

// What a decode of the `clip` of a picture into `target` pixels reads and holds.
struct DecodePlan {
    QRect clip;    // in stored pixels; for scaled formats aligned to the scale
    QSize decoded; // the pixels held at once
};
// `scaledRead`: the format reads at 1/2, 1/4 or 1/8 of its size (JPEG).
DecodePlan planDecode(QSize stored, QSize storedTarget, bool scaledRead);

// The picture scaled to cover `target` pixels and cropped at the centre, in a
// display-ready format with `ratio` as its pixel ratio; a null picture when
// the data is no picture, cannot be read or is over a limit above. Only
// the part that shows is decoded, at the size it shows (formats that can,
// such as JPEG, decode at a fraction of their size directly), also for
// photos stored a quarter turn from how they show.
QImage decodeCover(QIODevice* device, QSize target, qreal ratio);
QImage decodeCoverBytes(const QByteArray& bytes, QSize target, qreal ratio);
// Reads only regular files, opened without blocking: a path that names a
// pipe or a device fails at once instead of holding a decoder for good.
QImage decodeCoverFile(const QString& path, QSize target, qreal ratio);

// Tests watch which files are decoded, and in which order, through this
// (called on the decoding thread as a file is opened); null in normal use.
using FileObserver = void (*)(const QString& path);
void setFileObserver(FileObserver observer);

// The few worker threads that decode pictures, kept apart from Qt's global
// pool so a burst of thumbnails cannot starve other background work.
QThreadPool* pool();

// Priorities in the pool's queue (higher first), so what the user looks at
// is decoded before what may be looked at soon.
namespace priority {
inline constexpr int ahead = 0;    // pictures just outside the view, asked for early
inline constexpr int cover = 1;    // the small covers of a list on screen
inline constexpr int onScreen = 2; // the grid's pictures on screen now
inline constexpr int write = -1;   // keeping decoded pictures on disk, once no picture waits
} // namespace priority

} // namespace kelmoro::imagedecode
