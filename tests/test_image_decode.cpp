// Local photos decoded as the album shows them: only regular files are read,
// and the limits that keep a decode bounded still let large photos show.
#include "runtime/image_decode.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kelmoro;

namespace {

const QSize kCell(120, 120);

bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// A small JPEG whose header claims `stored`: the frame's size is patched.
QByteArray jpegClaiming(QSize stored)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 80);
    }
    const qsizetype sof = bytes.indexOf(QByteArray::fromHex("ffc0"));
    if (sof < 0)
        return {};
    bytes[sof + 5] = char(stored.height() >> 8);
    bytes[sof + 6] = char(stored.height() & 0xFF);
    bytes[sof + 7] = char(stored.width() >> 8);
    bytes[sof + 8] = char(stored.width() & 0xFF);
    return bytes;
}

// A camera-like JPEG: smooth gradients with fine detail, four coloured
// quadrants so that a turn or a mirror shows.
QByteArray cameraJpeg(QSize size, int quality = 90, bool progressive = false)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const bool right = x >= size.width() / 2, bottom = y >= size.height() / 2;
            const int detail = ((x * 7 + y * 13) % 17) - 8;
            const QColor base = right ? (bottom ? QColor(30, 30, 200) : QColor(30, 180, 30))
                                      : (bottom ? QColor(230, 200, 30) : QColor(200, 30, 30));
            line[x] = qRgb(std::clamp(base.red() + detail, 0, 255),
                           std::clamp(base.green() + detail, 0, 255),
                           std::clamp(base.blue() + detail, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// The same JPEG with an Exif orientation tag (1 to 8) in an APP1 segment.
QByteArray withOrientation(QByteArray jpeg, int orientation)
{
    QByteArray tiff = QByteArray::fromHex("49492a0008000000"
                                          "0100"
                                          "120103000100000006000000"
                                          "00000000");
    tiff[16] = char(orientation);
    QByteArray app1 = QByteArray::fromHex("ffe1");
    const int length = 2 + 6 + int(tiff.size());
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    app1 += QByteArray("Exif\0\0", 6) + tiff;
    jpeg.insert(2, app1);
    return jpeg;
}

// Deflate output: bits packed from the low end of each byte, Huffman codes
// from their high bit, with the fixed codes of RFC 1951.
class Deflate {
public:
    Deflate() { put(1, 1), put(1, 2); } // the final block, fixed codes
    void literal(int v)
    {
        v < 144 ? code(0x30 + quint32(v), 8) : code(0x190 + quint32(v - 144), 9);
    }
    void repeatLast258()
    {
        code(0xC5, 8), code(0, 5);
    } // length 258 (code 285), distance 1 (code 0)
    QByteArray finish()
    {
        code(0, 7); // end of block
        if (m_count)
            m_out += char(m_bits & 0xFF);
        return m_out;
    }

private:
    void put(quint32 value, int count)
    {
        m_bits |= value << m_count;
        m_count += count;
        for (; m_count >= 8; m_count -= 8, m_bits >>= 8)
            m_out += char(m_bits & 0xFF);
    }
    void code(quint32 c, int length)
    {
        quint32 reversed = 0;
        for (int i = 0; i < length; ++i)
            reversed |= ((c >> i) & 1u) << (length - 1 - i);
        put(reversed, length);
    }
    QByteArray m_out;
    quint32 m_bits = 0;
    int m_count = 0;
};

quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : bytes) {
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 v)
{
    const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

QByteArray chunk(const char* type, const QByteArray& data)
{
    const QByteArray body = QByteArray(type) + data;
    return bigEndian(quint32(data.size())) + body + bigEndian(crc32(body));
}

// A one-colour RGB PNG written straight from its rows (each "sub" filtered:
// the first pixel, then zero differences), so a 64 megapixel file is made
// in a moment and a megabyte, without a picture of that size in memory.
QByteArray flatPng(QSize size, QColor colour)
{
    const int r = colour.red(), g = colour.green(), b = colour.blue();
    const qint64 rowBytes = 1 + 3 * qint64(size.width());
    constexpr qint64 kAdler = 65521;
    qint64 a = 1, s = 0;
    Deflate deflate;
    for (int y = 0; y < size.height(); ++y) {
        for (int v : {1, r, g, b, 0})
            deflate.literal(v);
        const qint64 zeros = rowBytes - 5;
        for (qint64 i = 0; i < zeros / 258; ++i)
            deflate.repeatLast258();
        for (qint64 i = 0; i < zeros % 258; ++i)
            deflate.literal(0);
        s = (s + rowBytes * a + rowBytes * 1 + (rowBytes - 1) * r + (rowBytes - 2) * g
             + (rowBytes - 3) * b)
            % kAdler;
        a = (a + 1 + r + g + b) % kAdler;
    }
    const QByteArray zlib =
        QByteArray::fromHex("7801") + deflate.finish() + bigEndian(quint32(s << 16 | a));
    QByteArray header = bigEndian(quint32(size.width())) + bigEndian(quint32(size.height()));
    header += QByteArray::fromHex("0802000000"); // 8 bits, RGB, deflate, no interlace
    return QByteArray::fromHex("89504e470d0a1a0a") + chunk("IHDR", header) + chunk("IDAT", zlib)
           + chunk("IEND", {});
}

// A buffer that notes the largest read asked of it.
class ReadRecorder : public QBuffer {
public:
    explicit ReadRecorder(const QByteArray& bytes) { setData(bytes); }
    qint64 largestRead = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 got = QBuffer::readData(data, maxSize);
        largestRead = std::max(largestRead, got);
        return got;
    }
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class ImageDecodeTest : public QObject {
    Q_OBJECT
private slots:
    // A path naming a pipe (opening it waits for a writer), a folder or a
    // device fails at once, instead of holding a decoder thread for good.
    void onlyRegularFilesAreRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a pipe") << "pipe";
        QTest::newRow("a folder") << "folder";
        QTest::newRow("a device") << "device";
    }
    void onlyRegularFilesAreRead()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath("photo.jpg");
        if (kind == "pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(path));
        else
            path = QStringLiteral("/dev/zero");
        auto decoded = std::async(
            std::launch::async, [path] { return imagedecode::decodeCoverFile(path, kCell, 1.0); });
        const bool done = decoded.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!done) {
            // A writer that comes and goes lets a waiting open return, so the test can end.
            const int writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        QVERIFY2(done, "the decode waited on the path");
        QVERIFY(decoded.get().isNull());
    }

    void aLinkToAPhotoIsRead()
    {
        QTemporaryDir dir;
        QImage image(80, 60, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(dir.filePath("a.jpg")));
        QVERIFY(QFile::link(dir.filePath("a.jpg"), dir.filePath("link.jpg")));
        const QImage shown = imagedecode::decodeCoverFile(dir.filePath("link.jpg"), kCell, 1.0);
        QCOMPARE(shown.size(), kCell);
        QVERIFY(near(shown.pixelColor(60, 60), Qt::red, 40));
    }

    // Pictures of up to 8000 × 8000 decode in any format, although a whole
    // one takes more than Qt's own allocation limit (128 MB).
    void largestWholePictureDecodes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("big.png");
        const QColor colour(30, 120, 60);
        QVERIFY(writeFile(path, flatPng(QSize(8000, 8000), colour)));
        QCOMPARE(QImageReader(path).size(), QSize(8000, 8000));
        const QImage shown = imagedecode::decodeCoverFile(path, kCell, 1.0);
        QCOMPARE(shown.size(), kCell);
        QVERIFY(near(shown.pixelColor(60, 60), colour, 2));
        QVERIFY(near(shown.pixelColor(0, 119), colour, 2));
    }

    // A 108 megapixel phone photo: a JPEG decodes at 1/8 of its size while
    // reading, so the budget is judged on that and it shows.
    void largePhotoDecodesScaled()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("108mp.jpg");
        {
            QImage image(12000, 9000, QImage::Format_Grayscale8);
            image.fill(60);
            QPainter(&image).fillRect(5000, 3500, 2000, 2000, QColor(220, 220, 220));
            QVERIFY(image.save(path, "JPEG", 50));
        }
        QCOMPARE(QImageReader(path).size(), QSize(12000, 9000));
        const QImage shown = imagedecode::decodeCoverFile(path, kCell, 1.0);
        QCOMPARE(shown.size(), kCell);
        QVERIFY(near(shown.pixelColor(60, 60), QColor(220, 220, 220), 12));
        QVERIFY(near(shown.pixelColor(5, 5), QColor(60, 60, 60), 12));
    }

    // A JPEG is read a block at a time, never copied whole, and shows as Qt's full decode,
    // cropped and scaled, shows it.
    void jpegIsReadABlockAtATime()
    {
        QImage photo(2400, 1800, QImage::Format_RGB32);
        {
            QPainter p(&photo);
            QLinearGradient sky(0, 0, 0, photo.height());
            sky.setColorAt(0, QColor(60, 120, 220));
            sky.setColorAt(1, QColor(230, 190, 120));
            p.fillRect(photo.rect(), sky);
            p.setBrush(QColor(200, 40, 40));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRect(900, 500, 600, 600));
        }
        QByteArray jpeg;
        {
            QBuffer out(&jpeg);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QImageWriter writer(&out, "jpeg");
            writer.setQuality(100);
            QVERIFY(writer.write(photo));
        }
        QVERIFY(jpeg.size() > 4 * 64 * 1024);
        ReadRecorder device(jpeg);
        QVERIFY(device.open(QIODevice::ReadOnly));
        const QImage shown = imagedecode::decodeCover(&device, kCell, 1.0);
        QCOMPARE(shown.size(), kCell);
        QVERIFY2(device.largestRead <= 64 * 1024, qPrintable(QString::number(device.largestRead)));
        const QImage whole = QImage::fromData(jpeg);
        const QImage reference =
            whole.copy(imagedecode::alignedCoverRect(whole.size(), kCell))
                .scaled(kCell, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (int y = 4; y < kCell.height() - 4; y += 8)
            for (int x = 4; x < kCell.width() - 4; x += 8)
                QVERIFY2(near(shown.pixelColor(x, y), reference.pixelColor(x, y), 24),
                         qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }

    // Whatever the format: a stored size past 250 megapixels, a file past
    // 256 MB, or a picture read whole past 8000 × 8000 is refused.
    void pastTheHardLimitsIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a JPEG claiming 20000 x 20000") << "claim";
        QTest::newRow("a file past the size bound") << "file";
        QTest::newRow("a PNG of 8001 x 8000, read whole") << "png";
    }
    void pastTheHardLimitsIsRefused()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QString path = dir.filePath("photo.jpg");
        if (kind == "claim") {
            QVERIFY(writeFile(path, jpegClaiming(QSize(20000, 20000))));
            QCOMPARE(QImageReader(path).size(), QSize(20000, 20000));
        } else if (kind == "file") {
            // A readable photo with a long tail of zeros (a sparse file: no disk is used).
            QVERIFY(writeFile(path, jpegClaiming(QSize(64, 64))));
            QVERIFY(!imagedecode::decodeCoverFile(path, kCell, 1.0).isNull());
            QFile file(path);
            QVERIFY(file.resize(imagedecode::kMaxFileBytes + 1));
        } else {
            path = dir.filePath("photo.png");
            QVERIFY(writeFile(path, flatPng(QSize(8001, 8000), Qt::darkGray)));
        }
        QVERIFY(imagedecode::decodeCoverFile(path, kCell, 1.0).isNull());
    }

    // A JPEG cut short or damaged inside its picture data shows as a broken
    // tile (no picture), never as a half-grey one, and never ends the process.
    void damagedJpegIsNoPicture_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QSize>("target");
        QTest::newRow("cut at half, into a cell") << "half" << kCell;
        QTest::newRow("cut at half, at full size") << "half" << QSize(800, 600);
        QTest::newRow("cut right after the header") << "header" << kCell;
        QTest::newRow("picture data overwritten") << "scramble" << kCell;
        QTest::newRow("the last quarter missing, at 3x") << "quarter" << QSize(360, 360);
    }
    void damagedJpegIsNoPicture()
    {
        QFETCH(QString, damage);
        QFETCH(QSize, target);
        QByteArray jpeg = cameraJpeg(QSize(800, 600));
        QVERIFY(!imagedecode::decodeCoverBytes(jpeg, target, 1.0).isNull());
        const qsizetype scan = jpeg.indexOf(QByteArray::fromHex("ffda"));
        QVERIFY(scan > 0);
        if (damage == "half")
            jpeg.truncate(jpeg.size() / 2);
        else if (damage == "header")
            jpeg.truncate(scan + 20);
        else if (damage == "quarter")
            jpeg.truncate(jpeg.size() * 3 / 4);
        else
            for (qsizetype i = scan + 400; i < scan + 2400 && i < jpeg.size(); i += 3)
                jpeg[i] = char(0xFF); // markers in the middle of the data
        QVERIFY(imagedecode::decodeCoverBytes(jpeg, target, 1.0).isNull());
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("cut.jpg"), jpeg));
        QVERIFY(imagedecode::decodeCoverFile(dir.filePath("cut.jpg"), target, 1.0).isNull());
    }

    // A photo shows as Qt's reader shows it with its orientation tag applied,
    // whatever the tag, into a square cell and a tall box.
    void orientationIsAppliedAsQtShowsIt_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<bool>("progressive");
        for (int o = 1; o <= 8; ++o) {
            QTest::addRow("orientation %d, cell", o) << o << kCell << false;
            QTest::addRow("orientation %d, tall box", o) << o << QSize(60, 150) << false;
        }
        QTest::newRow("progressive, cell") << 1 << kCell << true;
        QTest::newRow("progressive, turned, tall box") << 6 << QSize(60, 150) << true;
        QTest::newRow("progressive, at 3x") << 1 << QSize(360, 360) << true;
    }
    void orientationIsAppliedAsQtShowsIt()
    {
        QFETCH(int, orientation);
        QFETCH(QSize, target);
        QFETCH(bool, progressive);
        const QByteArray jpeg =
            withOrientation(cameraJpeg(QSize(1600, 1200), 90, progressive), orientation);
        QBuffer probe;
        probe.setData(jpeg);
        probe.open(QIODevice::ReadOnly);
        QImageReader reader(&probe);
        reader.setAutoTransform(true);
        const QImage upright = reader.read();
        QVERIFY(!upright.isNull());
        const QImage expected =
            upright.copy(imagedecode::alignedCoverRect(upright.size(), target))
                .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage shown = imagedecode::decodeCoverBytes(jpeg, target, 1.0);
        QCOMPARE(shown.size(), target);
        // Away from the quadrants' edges the colours match.
        for (const QPointF at :
             {QPointF(0.2, 0.2), QPointF(0.8, 0.2), QPointF(0.2, 0.8), QPointF(0.8, 0.8)}) {
            const QPoint p(int(at.x() * target.width()), int(at.y() * target.height()));
            QVERIFY2(near(shown.pixelColor(p), expected.pixelColor(p), 30),
                     qPrintable(QStringLiteral("at %1,%2").arg(p.x()).arg(p.y())));
        }
    }

    void storedCapBounds()
    {
        QVERIFY(imagedecode::withinStoredCap(QSize(250000000, 1)));
        QVERIFY(!imagedecode::withinStoredCap(QSize(250000001, 1)));
        QVERIFY(!imagedecode::withinStoredCap(QSize(65536, 65536)));
        QVERIFY(!imagedecode::withinStoredCap(QSize()));
    }

    // What a decode reads and holds: formats read whole hold their stored
    // size; a JPEG holds its clip at 1/2, 1/4 or 1/8, the clip's edges moved
    // onto that grid so the reader keeps the scale.
    void plans_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<bool>("scaledRead");
        QTest::addColumn<QRect>("clip");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("108 MP JPEG into a cell") << QSize(12000, 9000) << kCell << true
                                                 << QRect(1504, 0, 8992, 9000) << QSize(1124, 1125);
        QTest::newRow("200 MP JPEG at 3x") << QSize(16320, 12240) << QSize(360, 360) << true
                                           << QRect(2040, 0, 12240, 12240) << QSize(1530, 1530);
        QTest::newRow("small JPEG, no scale")
            << QSize(200, 100) << QSize(50, 100) << true << QRect(75, 0, 50, 100) << QSize(50, 100);
        QTest::newRow("JPEG at 1/2") << QSize(300, 300) << QSize(120, 120) << true
                                     << QRect(0, 0, 300, 300) << QSize(150, 150);
        QTest::newRow("PNG, read whole") << QSize(8000, 6000) << kCell << false
                                         << QRect(1000, 0, 6000, 6000) << QSize(8000, 6000);
    }
    void plans()
    {
        QFETCH(QSize, stored);
        QFETCH(QSize, target);
        QFETCH(bool, scaledRead);
        QFETCH(QRect, clip);
        QFETCH(QSize, decoded);
        const imagedecode::DecodePlan plan = imagedecode::planDecode(stored, target, scaledRead);
        QCOMPARE(plan.clip, clip);
        QCOMPARE(plan.decoded, decoded);
    }
};

QTEST_MAIN(ImageDecodeTest)
#include "test_image_decode.moc"
