#include "runtime/image_decode.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelmoro::imagedecode {

QRectF coverSourceRect(QSizeF picture, QSizeF box)
{
    const double scale = std::max(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    return QRectF(
        QPointF((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2),
        shown);
}

QRect alignedCoverRect(QSize picture, QSize box)
{
    const QRectF exact = coverSourceRect(picture, box);
    const int w = std::clamp(int(std::lround(exact.width())), 1, picture.width());
    const int h = std::clamp(int(std::lround(exact.height())), 1, picture.height());
    return QRect((picture.width() - w) / 2, (picture.height() - h) / 2, w, h);
}

bool withinPixelBudget(QSize decoded)
{
    return decoded.isValid() && !decoded.isEmpty()
           && qint64(decoded.width()) * qint64(decoded.height()) <= kMaxPixels;
}

bool withinStoredCap(QSize stored)
{
    return stored.isValid() && !stored.isEmpty()
           && qint64(stored.width()) * qint64(stored.height()) <= kMaxStoredPixels;
}

namespace {

// The largest power of two up to 8 by which a clip can shrink and still
// cover the target: the scale a JPEG read wants.
int idealScale(QSize clip, QSize target)
{
    const int f = std::min(clip.width() / std::max(1, target.width()),
                           clip.height() / std::max(1, target.height()));
    return f < 2 ? 1 : f < 4 ? 2 : f < 8 ? 4 : 8;
}

// The scale the JPEG reader takes for a clip: the ideal one, halved until it
// divides the clip's edges (it keeps exact pixel edges that way).
int readScale(const QRect& clip, QSize target)
{
    int d = idealScale(clip.size(), target);
    while (d > 1 && (clip.x() % d || clip.y() % d || clip.width() % d || clip.height() % d))
        d /= 2;
    return d;
}

// The part of `clip` whose edges fall on multiples of `d`.
QRect alignedTo(const QRect& clip, int d)
{
    const int left = (clip.x() + d - 1) / d * d;
    const int top = (clip.y() + d - 1) / d * d;
    const int right = (clip.x() + clip.width()) / d * d;
    const int bottom = (clip.y() + clip.height()) / d * d;
    return QRect(left, top, right - left, bottom - top);
}

// Qt counts its allocation limit in MiB; a decode within kMaxPixels must fit in any format.
constexpr int kAllocationLimitMiB = int((kMaxPixels * kMaxBytesPerPixel + (1 << 20) - 1) >> 20);

} // namespace

DecodePlan planDecode(QSize stored, QSize storedTarget, bool scaledRead)
{
    QRect clip = alignedCoverRect(stored, storedTarget);
    if (!scaledRead)
        return {clip, stored}; // read whole, then cut
    // A clip whose edges are off the scale's grid would make the reader fall
    // back to full size; its edges move inwards by a few pixels instead.
    const int wanted = idealScale(clip.size(), storedTarget);
    if (wanted > 1) {
        const QRect aligned = alignedTo(clip, wanted);
        if (!aligned.isEmpty())
            clip = aligned;
    }
    const int d = readScale(clip, storedTarget);
    return {clip, QSize(clip.width() / d, clip.height() / d)};
}

QImage decodeCover(QIODevice* device, QSize target, qreal ratio)
{
    try {
        if (!device || target.isEmpty())
            return {};
        if (!device->isSequential() && device->size() > kMaxFileBytes)
            return {};
        QImageReader reader(device);
        reader.setAutoTransform(true);
        reader.setAllocationLimit(kAllocationLimitMiB);
        const QSize stored = reader.size();
        if (!withinStoredCap(stored))
            return {};
        // Clipping and scaling apply to the picture as stored; the turn comes
        // after them, so a photo stored a quarter turn away is cut for the
        // box turned the same way.
        const bool quarterTurn = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize storedTarget = quarterTurn ? target.transposed() : target;
        // Cropping before scaling keeps a very long picture from being blown
        // up whole; JPEG decodes at reduced size while reading.
        const DecodePlan plan = planDecode(stored, storedTarget, reader.format() == "jpeg");
        if (!withinPixelBudget(plan.decoded))
            return {};
        reader.setClipRect(plan.clip);
        reader.setScaledSize(storedTarget);
        QImage image = reader.read();
        if (image.isNull())
            return {};
        if (image.size() != target)
            image = image.copy(alignedCoverRect(image.size(), target))
                        .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (image.isNull())
            return {};
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                              : QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        return image;
    } catch (...) {
        return {};
    }
}

QImage decodeCoverBytes(const QByteArray& bytes, QSize target, qreal ratio)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return decodeCover(&buffer, target, ratio);
}

namespace {
std::atomic<FileObserver> fileObserver{nullptr};
} // namespace

void setFileObserver(FileObserver observer)
{
    fileObserver = observer;
}

QImage decodeCoverFile(const QString& path, QSize target, qreal ratio)
{
    if (const FileObserver observe = fileObserver)
        observe(path);
    QFile file;
#ifdef Q_OS_UNIX
    // Opening a pipe for reading waits for a writer, and reading a device may
    // never end: the file type is checked on the opened descriptor, which
    // cannot change under us as the path can.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxFileBytes
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
#else
    if (!QFileInfo(path).isFile())
        return {};
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
#endif
    return decodeCover(&file, target, ratio);
}

QThreadPool* pool()
{
    // Two decoders: enough to keep a scrolling grid fed on a phone's little
    // cores without taking them all from the UI thread. The application owns
    // the pool, so its end waits for decodes in flight instead of leaving
    // them running while the process goes down.
    static QPointer<QThreadPool> decoders;
    if (!decoders) {
        decoders = new QThreadPool(QCoreApplication::instance());
        decoders->setMaxThreadCount(2);
        decoders->setExpiryTimeout(5000);
    }
    return decoders;
}

} // namespace kelmoro::imagedecode
