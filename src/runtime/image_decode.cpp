#include "runtime/image_decode.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QFile>
#include <QImageReader>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace kelmoro::imagedecode {

QRectF coverSourceRect(QSizeF picture, QSizeF box)
{
    const double scale = std::max(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    return QRectF(QPointF((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2), shown);
}

QRect alignedCoverRect(QSize picture, QSize box)
{
    const QRectF exact = coverSourceRect(picture, box);
    const int w = std::clamp(int(std::lround(exact.width())), 1, picture.width());
    const int h = std::clamp(int(std::lround(exact.height())), 1, picture.height());
    return QRect((picture.width() - w) / 2, (picture.height() - h) / 2, w, h);
}

QImage decodeCover(QIODevice* device, QSize target, qreal ratio)
{
    try {
        if (!device || target.isEmpty())
            return {};
        QImageReader reader(device);
        reader.setAutoTransform(true);
        const QSize stored = reader.size();
        const bool quarterTurn = reader.transformation() & QImageIOHandler::TransformationRotate90;
        if (stored.isValid() && !stored.isEmpty() && !quarterTurn) {
            // Cropping before scaling keeps a very long picture from being
            // blown up whole; formats that can, decode at reduced size.
            reader.setClipRect(alignedCoverRect(stored, target));
            reader.setScaledSize(target);
        }
        QImage image = reader.read();
        if (image.isNull())
            return {};
        if (image.size() != target)
            image = image.copy(alignedCoverRect(image.size(), target)).scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (image.isNull())
            return {};
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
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

QImage decodeCoverFile(const QString& path, QSize target, qreal ratio)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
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
