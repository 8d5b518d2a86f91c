// The 1/8 reader that takes only each block's mean: it must give what
// libjpeg-turbo gives at 1/8, leave every JPEG it does not read untouched
// for libjpeg, and turn a damaged scan into a refusal, never into a crash.
#include "runtime/jpeg_dc.h"

#include <QByteArray>
#include <QSize>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace kelmoro::imagedecode;

namespace {

// How a fixture JPEG is written.
struct Encoding {
    QSize size;
    int lumaH = 2, lumaV = 2; // the luma's sampling; chroma is 1 × 1
    bool grey = false;
    bool cmyk = false;
    unsigned restartUnits = 0;
    bool progressive = false;
    bool arithmetic = false;
    bool separateScans = false;
};

// A picture with detail in every pixel and a colour per 16 × 16 square: the
// chroma is flat inside a square, so even at 4:2:0 the means are exact.
std::vector<unsigned char> pixelsFor(QSize size, int channels)
{
    std::vector<unsigned char> pixels(std::size_t(size.width() * size.height() * channels));
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const unsigned cell = unsigned(x / 16) * 2654435761u ^ unsigned(y / 16) * 40503u;
            const int detail = ((x * 7 + y * 13) % 17) - 8;
            unsigned char* p = &pixels[std::size_t((y * size.width() + x) * channels)];
            for (int c = 0; c < channels; ++c)
                p[c] = (unsigned char)(48 + int((cell >> (c * 7)) % 160) + detail);
        }
    return pixels;
}

QByteArray encode(const Encoding& encoding)
{
    jpeg_compress_struct c;
    jpeg_error_mgr errors;
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    const int channels = encoding.grey ? 1 : encoding.cmyk ? 4 : 3;
    c.image_width = JDIMENSION(encoding.size.width());
    c.image_height = JDIMENSION(encoding.size.height());
    c.input_components = channels;
    c.in_color_space = encoding.grey ? JCS_GRAYSCALE : encoding.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (channels == 3) {
        c.comp_info[0].h_samp_factor = encoding.lumaH;
        c.comp_info[0].v_samp_factor = encoding.lumaV;
    }
    c.restart_interval = encoding.restartUnits;
    c.arith_code = encoding.arithmetic;
    static const jpeg_scan_info separate[3] = {
        {1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
    if (encoding.separateScans) {
        c.scan_info = separate;
        c.num_scans = 3;
    }
    if (encoding.progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> pixels = pixelsFor(encoding.size, channels);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &pixels[std::size_t(c.next_scanline) * std::size_t(encoding.size.width())
                               * std::size_t(channels)];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(outSize));
    std::free(out);
    return bytes;
}

void quiet(j_common_ptr, int) {}

// A decompressor over `bytes` that has read the header; warnings are not printed.
struct Reader {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    explicit Reader(const QByteArray& bytes)
    {
        info.err = jpeg_std_error(&errors);
        errors.emit_message = quiet;
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                     (unsigned long)bytes.size());
        jpeg_read_header(&info, TRUE);
    }
    ~Reader() { jpeg_destroy_decompress(&info); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    QSize eighth() const
    {
        return QSize(int((info.image_width + 7) / 8), int((info.image_height + 7) / 8));
    }
};

std::vector<std::uint32_t> dcRead(const QByteArray& bytes, DcPart part, DcRead* result)
{
    Reader reader(bytes);
    std::vector<std::uint32_t> pixels(std::size_t(part.width * part.height));
    *result = readDcOnly(&reader.info, part, pixels.data());
    return pixels;
}

// libjpeg-turbo's own decode at 1/8 with plain upsampling, as Format_RGB32 words.
std::vector<std::uint32_t> generalRead(Reader& reader)
{
    reader.info.scale_num = 1;
    reader.info.scale_denom = 8;
    reader.info.do_fancy_upsampling = FALSE;
    reader.info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&reader.info);
    const std::size_t width = reader.info.output_width;
    std::vector<std::uint32_t> pixels(width * reader.info.output_height);
    while (reader.info.output_scanline < reader.info.output_height) {
        JSAMPROW row =
            reinterpret_cast<JSAMPROW>(&pixels[width * std::size_t(reader.info.output_scanline)]);
        jpeg_read_scanlines(&reader.info, &row, 1);
    }
    for (std::uint32_t& p : pixels)
        p = (p & 0x00FFFFFF) | 0xFF000000u; // B, G, R, X bytes: a little-endian word
    return pixels;
}

int largestDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            largest = std::max(largest,
                               std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)));
    return largest;
}

Encoding colour(QSize size, int h, int v, unsigned restart = 0)
{
    Encoding s;
    s.size = size;
    s.lumaH = h;
    s.lumaV = v;
    s.restartUnits = restart;
    return s;
}

Encoding grey(QSize size, unsigned restart = 0)
{
    Encoding s;
    s.size = size;
    s.grey = true;
    s.restartUnits = restart;
    return s;
}

} // namespace

Q_DECLARE_METATYPE(Encoding)

class TestJpegDc : public QObject {
    Q_OBJECT

private slots:
    // The same pixels as libjpeg-turbo at 1/8, for each sampling, at sizes
    // that end in part-filled blocks and units, with and without restarts.
    // At 4:2:0 libjpeg takes a 2 × 2 transform of the chroma where this
    // reader repeats the mean; the fixture's flat chroma leaves them a
    // rounding apart.
    void matchesTheGeneralDecoder_data()
    {
        QTest::addColumn<Encoding>("encoding");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("grey") << grey(QSize(203, 77)) << 0;
        QTest::newRow("grey, a restart every block") << grey(QSize(203, 77), 1) << 0;
        QTest::newRow("4:4:4") << colour(QSize(203, 77), 1, 1) << 0;
        QTest::newRow("4:2:2") << colour(QSize(203, 77), 2, 1) << 0;
        QTest::newRow("4:4:0") << colour(QSize(77, 203), 1, 2) << 0;
        QTest::newRow("4:2:0") << colour(QSize(203, 77), 2, 2) << 1;
        QTest::newRow("4:2:0, a restart every 5 units") << colour(QSize(640, 480), 2, 2, 5) << 1;
        QTest::newRow("4:2:0, a restart every unit") << colour(QSize(17, 9), 2, 2, 1) << 1;
        QTest::newRow("4:2:0, one pixel") << colour(QSize(1, 1), 2, 2) << 1;
        QTest::newRow("4:1:1") << colour(QSize(203, 77), 4, 1) << 0;
    }
    void matchesTheGeneralDecoder()
    {
        QFETCH(Encoding, encoding);
        QFETCH(int, tolerance);
        const QByteArray jpeg = encode(encoding);
        Reader reference(jpeg);
        const QSize eighth = reference.eighth();
        const std::vector<std::uint32_t> expected = generalRead(reference);
        QCOMPARE(expected.size(), std::size_t(eighth.width() * eighth.height()));

        DcRead result;
        const std::vector<std::uint32_t> whole =
            dcRead(jpeg, {0, 0, eighth.width(), eighth.height()}, &result);
        QCOMPARE(result, DcRead::done);
        QVERIFY2(largestDifference(whole, expected) <= tolerance,
                 qPrintable(QString::number(largestDifference(whole, expected))));

        // A part is that part of the whole.
        const DcPart part{eighth.width() / 3, eighth.height() / 4, std::max(1, eighth.width() / 2),
                          std::max(1, eighth.height() / 2)};
        const std::vector<std::uint32_t> cut = dcRead(jpeg, part, &result);
        QCOMPARE(result, DcRead::done);
        for (int y = 0; y < part.height; ++y)
            for (int x = 0; x < part.width; ++x)
                QCOMPARE(cut[std::size_t(y * part.width + x)],
                         whole[std::size_t((part.y + y) * eighth.width() + part.x + x)]);
    }

    // What the reader does not take it leaves unread: libjpeg then decodes
    // the same decompressor from where the header ended.
    void leavesOtherJpegsToTheGeneralDecoder_data()
    {
        QTest::addColumn<Encoding>("encoding");
        QTest::addColumn<bool>("partFits");
        Encoding progressive = colour(QSize(64, 48), 2, 2);
        progressive.progressive = true;
        Encoding arithmetic = colour(QSize(64, 48), 2, 2);
        arithmetic.arithmetic = true;
        Encoding separate = colour(QSize(64, 48), 1, 1);
        separate.separateScans = true;
        Encoding cmyk;
        cmyk.size = QSize(64, 48);
        cmyk.cmyk = true;
        QTest::newRow("progressive") << progressive << true;
        QTest::newRow("arithmetic coding") << arithmetic << true;
        QTest::newRow("a scan for each component") << separate << true;
        QTest::newRow("CMYK") << cmyk << true;
        QTest::newRow("a part outside the picture") << colour(QSize(64, 48), 2, 2) << false;
    }
    void leavesOtherJpegsToTheGeneralDecoder()
    {
        QFETCH(Encoding, encoding);
        QFETCH(bool, partFits);
        const QByteArray jpeg = encode(encoding);
        Reader reader(jpeg);
        const QSize eighth = reader.eighth();
        const DcPart part{partFits ? 0 : 1, 0, eighth.width(), eighth.height()};
        std::vector<std::uint32_t> pixels(std::size_t(eighth.width() * eighth.height()));
        QCOMPARE(readDcOnly(&reader.info, part, pixels.data()), DcRead::unsuited);
        if (encoding.cmyk)
            return; // not readable as RGB by libjpeg either
        const std::vector<std::uint32_t> after = generalRead(reader);
        Reader fresh(jpeg);
        QCOMPARE(after, generalRead(fresh));
    }

    // A scan cut short, or restart markers out of order or missing, is
    // damage: the picture is refused, not shown half grey.
    void damagedScanIsRefused_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<Encoding>("encoding");
        const Encoding plain = colour(QSize(640, 480), 2, 2);
        const Encoding restarts = colour(QSize(640, 480), 2, 2, 4);
        QTest::newRow("cut after a quarter") << "quarter" << plain;
        QTest::newRow("cut before the last 40 bytes") << "tail" << plain;
        QTest::newRow("cut after a quarter, with restarts") << "quarter" << restarts;
        QTest::newRow("a restart marker renumbered") << "renumber" << restarts;
        QTest::newRow("a restart marker missing") << "drop" << restarts;
        QTest::newRow("a marker inside the data") << "marker" << plain;
    }
    void damagedScanIsRefused()
    {
        QFETCH(QString, damage);
        QFETCH(Encoding, encoding);
        QByteArray jpeg = encode(encoding);
        const qsizetype scan = jpeg.indexOf(QByteArray::fromHex("ffda"));
        QVERIFY(scan > 0);
        const qsizetype restart = jpeg.indexOf(QByteArray::fromHex("ffd3"), scan);
        if (damage == "quarter")
            jpeg.truncate(scan + (jpeg.size() - scan) / 4);
        else if (damage == "tail")
            jpeg.truncate(jpeg.size() - 40);
        else if (damage == "renumber")
            jpeg[restart + 1] = char(0xD5);
        else if (damage == "drop")
            jpeg.remove(restart, 2);
        else
            jpeg.replace(scan + (jpeg.size() - scan) / 2, 2, QByteArray::fromHex("ffd9"));
        QVERIFY(damage == "quarter" || damage == "tail" || damage == "marker" || restart > scan);
        Reader reader(jpeg);
        const QSize eighth = reader.eighth();
        DcRead result;
        dcRead(jpeg, {0, 0, eighth.width(), eighth.height()}, &result);
        QCOMPARE(result, DcRead::damaged);
    }

    // Bytes changed anywhere in the scan: whatever the reader makes of them,
    // it stays inside its tables and its output (the sanitizers watch), and
    // it ends.
    void changedBytesStayInBounds()
    {
        const QByteArray jpeg = encode(colour(QSize(96, 64), 2, 2, 3));
        const qsizetype scan = jpeg.indexOf(QByteArray::fromHex("ffda")) + 14;
        std::uint32_t seed = 12345;
        int refused = 0;
        for (int round = 0; round < 400; ++round) {
            QByteArray changed = jpeg;
            for (int n = 0; n < 1 + round % 4; ++n) {
                seed = seed * 1664525u + 1013904223u;
                const qsizetype at = scan + qsizetype(seed >> 8) % (jpeg.size() - scan);
                changed[at] = char(seed >> 24);
            }
            DcRead result;
            dcRead(changed, {0, 0, 12, 8}, &result);
            QVERIFY(result != DcRead::unsuited);
            refused += result == DcRead::damaged;
        }
        // Many changes break the code somewhere; others land in coefficients alone.
        QVERIFY2(refused > 40, qPrintable(QString::number(refused)));
    }
};

QTEST_GUILESS_MAIN(TestJpegDc)
#include "test_jpeg_dc.moc"
