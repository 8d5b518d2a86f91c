// One camera photo (4000 × 3000 JPEG, about 12 megapixels) shown in a grid
// cell: the scaled, cropped decode that the image views and the album use
// (runtime/image_decode, through libjpeg-turbo) against the same scaled,
// cropped read through Qt's JPEG reader and against decoding the whole photo
// and scaling it down afterwards, in the same run. Time per picture and the
// peak memory of one decode, for a 120 px cell at pixel ratio 1 and at 3 (360 pixels).
// With --smoke: an 800 × 600 photo, each benchmark once, and a failure when a
// decode does not give the cell's size.
#include "runtime/image_decode.h"

#include "bench_support.h"
#include "memory_probe.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace kelmoro;

namespace {

QSize g_photo(4000, 3000);

// A photo-like picture: smooth gradients with fine noise, so the JPEG has
// the size and detail of a camera shot rather than of a flat test card.
QByteArray makePhoto()
{
    QImage image(g_photo, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, g_photo.height());
    sky.setColorAt(0, QColor(90, 140, 210));
    sky.setColorAt(0.6, QColor(230, 200, 160));
    sky.setColorAt(1, QColor(60, 90, 40));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(200, 60, 50));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRect(1200, 900, 1500, 1500));
    p.end();
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(rng->bounded(24)) - 12;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

struct Fixture {
    QTemporaryDir dir;
    QString path;
    qint64 bytes = 0;
};

Fixture& fixture()
{
    static Fixture f = [] {
        Fixture out;
        out.path = out.dir.filePath(QStringLiteral("IMG_0001.jpg"));
        const QByteArray jpeg = makePhoto();
        QFile file(out.path);
        file.open(QIODevice::WriteOnly);
        file.write(jpeg);
        out.bytes = jpeg.size();
        return out;
    }();
    return f;
}

// The album's way: only what shows, at the size it shows.
QImage scaledDecode(int side)
{
    return imagedecode::decodeCoverFile(fixture().path, QSize(side, side), 1.0);
}

// The same plan through Qt's JPEG reader (its clip and 1/2-1/8 scaled read).
QImage qtReaderDecode(int side)
{
    QImageReader reader(fixture().path);
    reader.setAutoTransform(true);
    const QSize cell(side, side);
    const QSize stored = reader.size();
    const bool quarterTurn = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize storedTarget = quarterTurn ? cell.transposed() : cell;
    const imagedecode::DecodePlan plan = imagedecode::planDecode(stored, storedTarget, true);
    reader.setClipRect(plan.clip);
    reader.setScaledSize(storedTarget);
    QImage image = reader.read();
    if (image.size() != cell)
        image = image.copy(imagedecode::alignedCoverRect(image.size(), cell))
                    .scaled(cell, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

// The plain way: the whole photo decoded, then cropped and scaled to the cell.
QImage fullDecode(int side)
{
    QImageReader reader(fixture().path);
    reader.setAutoTransform(true);
    const QImage whole = reader.read();
    const QSize cell(side, side);
    return whole.copy(imagedecode::alignedCoverRect(whole.size(), cell))
        .scaled(cell, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void BM_FullDecode(benchmark::State& state)
{
    for (auto _ : state) {
        QImage image = fullDecode(int(state.range(0)));
        benchmark::DoNotOptimize(image);
    }
}

void BM_QtReaderDecode(benchmark::State& state)
{
    for (auto _ : state) {
        QImage image = qtReaderDecode(int(state.range(0)));
        benchmark::DoNotOptimize(image);
    }
}

void BM_ScaledDecode(benchmark::State& state)
{
    for (auto _ : state) {
        QImage image = scaledDecode(int(state.range(0)));
        benchmark::DoNotOptimize(image);
    }
}

// The machine is shared: the median of five runs is steadier than one.
void measured(benchmark::internal::Benchmark* b)
{
    b->Repetitions(5)->ReportAggregatesOnly(true);
}

// Keeps each run's median CPU time for the ratios at the end: on a shared
// machine it is steadier than wall time.
class RatioReporter : public bench::Reporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (bench::isMedian(r))
                m_ms[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedCPUTime();
        bench::Reporter::ReportRuns(runs);
    }
    double ms(const std::string& name) const
    {
        auto it = m_ms.find(name);
        return it == m_ms.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> m_ms;
};

bench::Memory peakOf(QImage (*decode)(int), int side, QSize* size)
{
    return bench::measure([decode, side, size] {
        auto image = std::make_shared<QImage>(decode(side));
        *size = image->size();
        return [image]() mutable { image.reset(); };
    });
}

} // namespace

int main(int argc, char** argv)
{
    bench::readSmoke(argc, argv);
    if (bench::smoke())
        g_photo = QSize(800, 600);
    QCoreApplication app(argc, argv); // image format plugins are found through it
    bench::add("BM_FullDecode", BM_FullDecode, measured)
        ->Arg(120)
        ->Arg(360)
        ->Unit(benchmark::kMillisecond);
    bench::add("BM_QtReaderDecode", BM_QtReaderDecode, measured)
        ->Arg(120)
        ->Arg(360)
        ->Unit(benchmark::kMillisecond);
    bench::add("BM_ScaledDecode", BM_ScaledDecode, measured)
        ->Arg(120)
        ->Arg(360)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    std::printf("photo: %d x %d JPEG, %.1f MB on disk\n", g_photo.width(), g_photo.height(),
                double(fixture().bytes) / (1024.0 * 1024.0));
    // Once each before measuring memory, so plugin loading is not counted.
    (void)scaledDecode(120);
    (void)qtReaderDecode(120);
    (void)fullDecode(120);

    struct Row {
        int side;
        bench::Memory full, qt, scaled;
        QSize fullSize, qtSize, scaledSize;
    };
    std::vector<Row> rows;
    for (int side : {120, 360}) {
        Row r{side, {}, {}, {}, {}, {}, {}};
        r.full = peakOf(&fullDecode, side, &r.fullSize);
        r.qt = peakOf(&qtReaderDecode, side, &r.qtSize);
        r.scaled = peakOf(&scaledDecode, side, &r.scaledSize);
        rows.push_back(r);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nmedian CPU time per picture, peak memory of one decode\n");
    std::printf(
        "cell      full decode + scale          Qt reader, scaled            libjpeg-turbo, "
        "scaled (ours)   faster than full / Qt reader\n");
    for (const Row& r : rows) {
        const std::string arg = std::to_string(r.side);
        const double full = reporter.ms("BM_FullDecode/" + arg);
        const double qt = reporter.ms("BM_QtReaderDecode/" + arg);
        const double scaled = reporter.ms("BM_ScaledDecode/" + arg);
        std::printf("%3d px    %7.1f ms, peak %6.1f MB   %7.1f ms, peak %6.1f MB   %7.1f ms, peak "
                    "%6.1f MB   %5.1fx / %4.2fx\n",
                    r.side, full, r.full.peakMb, qt, r.qt.peakMb, scaled, r.scaled.peakMb,
                    scaled > 0 ? full / scaled : 0.0, scaled > 0 ? qt / scaled : 0.0);
        if (r.fullSize != QSize(r.side, r.side) || r.qtSize != QSize(r.side, r.side)
            || r.scaledSize != QSize(r.side, r.side))
            bench::fail(QStringLiteral("unexpected result sizes for %1 px: %2x%3, %4x%5 and %6x%7")
                            .arg(r.side)
                            .arg(r.fullSize.width())
                            .arg(r.fullSize.height())
                            .arg(r.qtSize.width())
                            .arg(r.qtSize.height())
                            .arg(r.scaledSize.width())
                            .arg(r.scaledSize.height())
                            .toStdString());
    }
    if (!rows.empty() && rows.front().full.peakMb < 0)
        std::printf("(peak not available: /proc/self/clear_refs could not be written)\n");
    return bench::exitStatus();
}
