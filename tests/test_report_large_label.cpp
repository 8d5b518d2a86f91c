#include "common/ui/page_kit.h"
#include "features/activity_report/large_label.h"

#include <QtTest>

using namespace kelmoro;
using namespace kelmoro::report;

namespace {

// `label` at `ratio`, as a phone's screen shows it.
QImage shot(QLabel& label, qreal ratio)
{
    QImage image(label.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The largest difference of any channel, and how many pixels differ by more than `by`.
std::pair<int, int> difference(const QImage& a, const QImage& b, int by)
{
    int largest = 0, over = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q))});
            largest = std::max(largest, d);
            over += d > by ? 1 : 0;
        }
    return {largest, over};
}

int inked(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return n;
}

} // namespace

class LargeLabelTest : public QObject {
    Q_OBJECT
private slots:
    // The label draws what QLabel draws: the same glyphs, at the same place.
    void drawsAsQLabelDoes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("align");
        QTest::newRow("amount at 3x")
            << "5678" << 45 << 3.0 << int(Qt::AlignLeft | Qt::AlignVCenter);
        QTest::newRow("yuan at 3x") << "¥" << 28 << 3.0 << int(Qt::AlignLeft | Qt::AlignVCenter);
        QTest::newRow("all digits at 2x, centred")
            << "0123456789" << 45 << 2.0 << int(Qt::AlignCenter);
        QTest::newRow("right, bottom")
            << "-42" << 60 << 3.0 << int(Qt::AlignRight | Qt::AlignBottom);
        // Below the size Qt keeps its own glyph pictures of, it is QLabel's paint.
        QTest::newRow("small, QLabel's own") << "5678" << 20 << 3.0 << int(Qt::AlignLeft);
    }
    void drawsAsQLabelDoes()
    {
        QFETCH(QString, text);
        QFETCH(int, size);
        QFETCH(qreal, ratio);
        QFETCH(int, align);
        const ui::TextStyle style{.size = double(size),
                                  .colour = QColor(0x33, 0x33, 0x33),
                                  .weight = QFont::Bold,
                                  .wrap = false,
                                  .followsTextScale = false};
        QLabel plain;
        ui::label(&plain, text, style);
        LargeLabel large;
        ui::label(&large, text, style);
        for (QLabel* l : {static_cast<QLabel*>(&plain), static_cast<QLabel*>(&large)}) {
            l->setAlignment(Qt::Alignment(align));
            l->resize(plain.sizeHint() + QSize(17, 9)); // room to place the text in
        }
        const QImage want = shot(plain, ratio), got = shot(large, ratio);
        QVERIFY(inked(want) > 50);
        // Edges may fall a fraction of a pixel apart; no glyph may move or change.
        const auto [largest, over] = difference(want, got, 96);
        QVERIFY2(
            over * 200 <= inked(want),
            qPrintable(QStringLiteral("%1 pixels differ by more than 96 (largest %2) of %3 inked")
                           .arg(over)
                           .arg(largest)
                           .arg(inked(want))));
        if (size * ratio < 64)
            QCOMPARE(got, want);
    }

    // However many sizes and figures the labels show, the glyph pictures stay within their bound.
    void glyphPicturesStayWithinTheirBound()
    {
        LargeLabel label;
        label.resize(600, 200);
        QImage image(label.size() * 3, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(3);
        for (int size = 40; size < 120; size += 4) {
            ui::label(&label, QStringLiteral("0123456789"),
                      {.size = double(size), .wrap = false, .followsTextScale = false});
            label.render(&image);
            QVERIFY(LargeLabel::cachedBytes() <= LargeLabel::kCacheBytes);
        }
        QVERIFY(LargeLabel::cachedBytes()
                > LargeLabel::kCacheBytes / 2); // the bound is what holds it
    }
};

QTEST_MAIN(LargeLabelTest)
#include "test_report_large_label.moc"
