#include "runtime/image_decode.h"

#include "runtime/jpeg_dc.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

// libjpeg's header needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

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

namespace {

// Where a JPEG read takes its bytes: a device read a block at a time, so a
// photo of several megabytes is never held whole (copied into fresh memory,
// it cost a worker's first decode milliseconds of page faults).
struct JpegSource {
    jpeg_source_mgr pub;
    QIODevice* device;
    JOCTET* block;
};

constexpr std::size_t kSourceBlock = 64 * 1024;

void sourceStart(j_decompress_ptr) {}

// Called by libjpeg, so it throws nothing: a failing device reads as the data's end.
boolean sourceFill(j_decompress_ptr info) noexcept
{
    auto* src = reinterpret_cast<JpegSource*>(info->src);
    qint64 got = -1;
    try {
        got = src->device->read(reinterpret_cast<char*>(src->block), qint64(kSourceBlock));
    } catch (...) {
        got = -1;
    }
    if (got <= 0) {
        // As libjpeg's own memory source: the data ended early, which the message
        // handler notes; a made-up end of image lets the read stop cleanly.
        WARNMS(info, JWRN_JPEG_EOF);
        src->block[0] = JOCTET(0xFF);
        src->block[1] = JOCTET(JPEG_EOI);
        got = 2;
    }
    src->pub.next_input_byte = src->block;
    src->pub.bytes_in_buffer = std::size_t(got);
    return TRUE;
}

void sourceSkip(j_decompress_ptr info, long count) noexcept
{
    auto* src = reinterpret_cast<JpegSource*>(info->src);
    while (count > long(src->pub.bytes_in_buffer)) {
        count -= long(src->pub.bytes_in_buffer);
        sourceFill(info);
    }
    if (count > 0) {
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= std::size_t(count);
    }
}

void sourceEnd(j_decompress_ptr) {}

// One read of a JPEG through libjpeg-turbo: plain data only, so that the
// error path's longjmp crosses no C++ object, and every value the read
// changes lives here, behind a pointer, rather than in the reading frame.
struct JpegRead {
    struct Errors {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
        bool corrupt; // the data ended early or is damaged: libjpeg would fill in grey
    };
    // in
    JpegSource source;       // its device positioned at the start of the JPEG; its block malloc'd
    int scale;               // 1, 2, 4 or 8
    int x, y, width, height; // the part wanted, in pixels of the scaled picture
    // out
    unsigned char* pixels; // width × height, 4 bytes a pixel as QImage::Format_RGB32; malloc'd
    unsigned char* row;    // one decoded row; malloc'd
    bool unsupported;      // a colour space Qt's reader turns to RGB and libjpeg does not (CMYK)
    jpeg_decompress_struct info;
    Errors errors;
};

void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegRead::Errors*>(info->err)->jump, 1);
}

void jpegMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return; // traces
    auto* errors = reinterpret_cast<JpegRead::Errors*>(info->err);
    switch (errors->pub.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL: errors->corrupt = true; break;
    default: break; // harmless: stray bytes between segments, unknown JFIF revision
    }
}

// Ends a read whose pixels are all written: they are kept unless the data
// was found damaged, here or by libjpeg on the way.
bool endRead(JpegRead* job, bool damaged)
{
    jpeg_destroy_decompress(&job->info);
    std::free(job->row);
    job->row = nullptr;
    if (damaged || job->errors.corrupt) {
        std::free(job->pixels);
        job->pixels = nullptr;
        return false;
    }
    return true;
}

// Reads job->width × job->height pixels at (x, y) of the picture scaled by
// 1/scale. Fast settings that suit a thumbnail: at 1/8 only the blocks'
// means are read (jpeg_dc.h) where the JPEG allows; otherwise the fast
// integer transform, plain upsampling, no block smoothing; columns outside
// the part are not transformed and rows above it are skipped. False when
// the data is no JPEG, damaged or too short, or (with job->unsupported) of
// a colour space left to Qt's reader.
bool readJpeg(JpegRead* job)
{
    job->pixels = nullptr;
    job->row = nullptr;
    job->unsupported = false;
    job->errors.corrupt = false;
    job->info.err = jpeg_std_error(&job->errors.pub);
    job->errors.pub.error_exit = jpegFailed;
    job->errors.pub.emit_message = jpegMessage;
    if (setjmp(job->errors.jump)) {
        jpeg_destroy_decompress(&job->info);
        std::free(job->pixels);
        std::free(job->row);
        job->pixels = job->row = nullptr;
        return false;
    }
    jpeg_create_decompress(&job->info);
    // Within the decode budget; past it (a huge progressive file) libjpeg fails instead of growing.
    job->info.mem->max_memory_to_use = long(kMaxPixels * kMaxBytesPerPixel);
    job->source.pub.init_source = sourceStart;
    job->source.pub.fill_input_buffer = sourceFill;
    job->source.pub.skip_input_data = sourceSkip;
    job->source.pub.resync_to_restart = jpeg_resync_to_restart;
    job->source.pub.term_source = sourceEnd;
    job->source.pub.bytes_in_buffer = 0;
    job->source.pub.next_input_byte = nullptr;
    job->info.src = &job->source.pub;
    jpeg_read_header(&job->info, TRUE);
    if (job->info.jpeg_color_space == JCS_CMYK || job->info.jpeg_color_space == JCS_YCCK) {
        job->unsupported = true;
        jpeg_destroy_decompress(&job->info);
        return false;
    }
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    job->info.out_color_space = JCS_EXT_BGRA;
#else
    job->info.out_color_space = JCS_EXT_ARGB;
#endif
    job->info.scale_num = 1;
    job->info.scale_denom = unsigned(job->scale);
    job->info.dct_method = JDCT_IFAST;
    job->info.do_fancy_upsampling = FALSE;
    job->info.do_block_smoothing = FALSE;
    jpeg_calc_output_dimensions(&job->info);
    const int outWidth = int(job->info.output_width);
    const int outHeight = int(job->info.output_height);
    job->x = std::clamp(job->x, 0, outWidth - 1);
    job->y = std::clamp(job->y, 0, outHeight - 1);
    job->width = std::clamp(job->width, 1, outWidth - job->x);
    job->height = std::clamp(job->height, 1, outHeight - job->y);
    const std::size_t stride = std::size_t(job->width) * 4;
    job->pixels = static_cast<unsigned char*>(std::malloc(stride * std::size_t(job->height)));
    if (!job->pixels)
        jpegFailed(reinterpret_cast<j_common_ptr>(&job->info));
    if (job->scale == 8) {
        // At 1/8 a camera JPEG's scan is read for its blocks' means alone.
        const DcRead dc = readDcOnly(&job->info, {job->x, job->y, job->width, job->height},
                                     reinterpret_cast<std::uint32_t*>(job->pixels));
        if (dc != DcRead::unsuited)
            return endRead(job, dc == DcRead::damaged);
    }
    jpeg_start_decompress(&job->info);
    // The decoder widens the columns to whole blocks; its row starts at `left`.
    JDIMENSION left = JDIMENSION(job->x);
    JDIMENSION columns = JDIMENSION(job->width);
    if (job->width < outWidth)
        jpeg_crop_scanline(&job->info, &left, &columns);
    job->row = static_cast<unsigned char*>(std::malloc(std::size_t(job->info.output_width) * 4));
    if (!job->row)
        jpegFailed(reinterpret_cast<j_common_ptr>(&job->info));
    if (job->y > 0)
        jpeg_skip_scanlines(&job->info, JDIMENSION(job->y));
    const std::size_t offset = std::size_t(JDIMENSION(job->x) - left) * 4;
    for (int line = 0; line < job->height; ++line) {
        JSAMPROW rows[1] = {job->row};
        if (jpeg_read_scanlines(&job->info, rows, 1) != 1)
            jpegFailed(reinterpret_cast<j_common_ptr>(&job->info));
        std::memcpy(job->pixels + stride * std::size_t(line), job->row + offset, stride);
    }
    // The rows below the part are not needed: stop without reading them.
    return endRead(job, false);
}

// The picture as it shows: Qt's reader's turn of a photo by its orientation tag.
QImage oriented(QImage image, QImageIOHandler::Transformations turn)
{
    if (turn == QImageIOHandler::TransformationNone)
        return image;
    if (turn == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    image = image.mirrored(turn & QImageIOHandler::TransformationMirror,
                           turn & QImageIOHandler::TransformationFlip);
    if (turn & QImageIOHandler::TransformationRotate90)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

// A JPEG read from `device` (at its start) straight into what `plan` holds;
// no value when the colour space is left to Qt's reader, a null picture when
// the data cannot be read.
std::optional<QImage> decodeJpeg(QIODevice* device, const DecodePlan& plan)
{
    JpegRead job{};
    job.source.device = device;
    job.source.block = static_cast<JOCTET*>(std::malloc(kSourceBlock));
    if (!job.source.block)
        return QImage();
    const auto freeBlock = qScopeGuard([&job] { std::free(job.source.block); });
    job.scale = std::max(1, plan.clip.width() / std::max(1, plan.decoded.width()));
    job.x = plan.clip.x() / job.scale;
    job.y = plan.clip.y() / job.scale;
    job.width = plan.decoded.width();
    job.height = plan.decoded.height();
    if (!readJpeg(&job))
        return job.unsupported ? std::nullopt : std::optional<QImage>(QImage());
    return QImage(
        job.pixels, job.width, job.height, job.width * 4, QImage::Format_RGB32,
        [](void* pixels) { std::free(pixels); }, job.pixels);
}

QImage finish(QImage image, QSize target, qreal ratio)
{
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
}

} // namespace

QImage decodeCover(QIODevice* device, QSize target, qreal ratio)
{
    try {
        if (!device || target.isEmpty())
            return {};
        if (!device->isSequential() && device->size() > kMaxFileBytes)
            return {};
        const qint64 start = device->pos();
        QImageReader reader(device);
        reader.setAutoTransform(true);
        reader.setAllocationLimit(kAllocationLimitMiB);
        const QSize stored = reader.size();
        if (!withinStoredCap(stored))
            return {};
        // Clipping and scaling apply to the picture as stored; the turn comes
        // after them, so a photo stored a quarter turn away is cut for the
        // box turned the same way.
        const QImageIOHandler::Transformations turn = reader.transformation();
        const bool quarterTurn = turn & QImageIOHandler::TransformationRotate90;
        const QSize storedTarget = quarterTurn ? target.transposed() : target;
        // Cropping before scaling keeps a very long picture from being blown
        // up whole; JPEG decodes at reduced size while reading.
        const bool jpeg = reader.format() == "jpeg";
        const DecodePlan plan = planDecode(stored, storedTarget, jpeg);
        if (!withinPixelBudget(plan.decoded))
            return {};
        // Camera JPEGs go to libjpeg-turbo directly, with settings Qt's reader does not offer.
        if (jpeg && !device->isSequential() && device->seek(start)) {
            if (std::optional<QImage> read = decodeJpeg(device, plan)) {
                if (read->isNull())
                    return {};
                return finish(oriented(read->scaled(storedTarget, Qt::IgnoreAspectRatio,
                                                    Qt::SmoothTransformation),
                                       turn),
                              target, ratio);
            }
            if (!device->seek(start))
                return {};
            QImageReader qt(device);
            qt.setAutoTransform(true);
            qt.setAllocationLimit(kAllocationLimitMiB);
            qt.setClipRect(plan.clip);
            qt.setScaledSize(storedTarget);
            return finish(qt.read(), target, ratio);
        }
        reader.setClipRect(plan.clip);
        reader.setScaledSize(storedTarget);
        return finish(reader.read(), target, ratio);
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
