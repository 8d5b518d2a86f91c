// The bundled pictures: present at every density, right sizes and colours,
// and the dense drawing chosen for a dense screen.
#include "runtime/asset_image.h"

#include <QtTest>

using namespace kelmoro;

namespace {
// Compares channel by channel with an inclusive bound, so the default accepts 0x30 to 0x34 for an
// expected 0x32. Alpha counts too: a half-transparent pixel of the right colour does not match.
bool near(QRgb a, QRgb b, int tolerance = 2)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance
           && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named with _data fills
// the table whose rows the slot of the same name is then run with.
class AssetsTest : public QObject {
    Q_OBJECT
private slots:
    // Each asset at @1x, @2x and @3x; in logical pixels, a point inside its
    // drawing with the colour expected there and a point left transparent.
    void everyDensityDrawn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("natural");
        QTest::addColumn<QPointF>("inked");
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<QPointF>("clear");
        // At @3x the logical point is multiplied and rounded: (11.5, 8.5) becomes (34.5, 25.5) and
        // then pixel (35, 26) of a 72 by 72 picture.
        QTest::newRow("nav_back") << "images/nav_back.png" << QSize(24, 24) << QPointF(11.5, 8.5)
                                  << QRgb(0xFF323232) << QPointF(0, 0);
        QTest::newRow("right_icon") << "images/right_icon.png" << QSize(10, 20)
                                    << QPointF(5.5, 7.75) << QRgb(0xFF323232) << QPointF(0, 0);
        QTest::newRow("you_icon") << "images/you_icon.png" << QSize(32, 19) << QPointF(4, 4)
                                  << QRgb(0xFFB9A689) << QPointF(31, 18);
        QTest::newRow("light_grey_person") << "images/light_grey_person.png" << QSize(14, 36)
                                           << QPointF(7, 4.6) << QRgb(0xFFDDDDDD) << QPointF(0, 0);
        QTest::newRow("dark_grey_person") << "images/dark_grey_person.png" << QSize(14, 36)
                                          << QPointF(7, 16) << QRgb(0xFF9B9B9B) << QPointF(0, 0);
        QTest::newRow("golden_person") << "images/golden_person.png" << QSize(14, 36)
                                       << QPointF(4.5, 30) << QRgb(0xFFB9A689) << QPointF(0, 0);
        QTest::newRow("black_person") << "images/black_person.png" << QSize(14, 36)
                                      << QPointF(9.5, 30) << QRgb(0xFF323232) << QPointF(0, 0);
    }
    void everyDensityDrawn()
    {
        QFETCH(QString, name);
        QFETCH(QSize, natural);
        QFETCH(QPointF, inked);
        QFETCH(QRgb, colour);
        QFETCH(QPointF, clear);
        for (int scale = 1; scale <= 3; ++scale) {
            const QString suffix = scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale);
            const QString path = ":/" + QString(name).replace(".png", suffix + ".png");
            const QImage image(path);
            QVERIFY2(!image.isNull(), qPrintable(path));
            QCOMPARE(image.size(), natural * scale);
            // The points are sampled at @3x alone; the two smaller drawings are checked for
            // presence and exact size.
            if (scale == 3) {
                const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
                const QPoint at = (inked * scale).toPoint();
                QVERIFY2(near(argb.pixel(at), colour),
                         qPrintable(QString::number(argb.pixel(at), 16)));
                const QPoint empty = (clear * scale).toPoint();
                // Alpha alone is compared, since the colour stored in a fully transparent pixel
                // does not show.
                QCOMPARE(qAlpha(argb.pixel(empty)), 0);
            }
        }
    }

    void markerTextIsWhiteOnGold()
    {
        const QImage marker =
            QImage(":/images/you_icon@3x.png").convertToFormat(QImage::Format_ARGB32);
        int white = 0;
        // Rows 0 to 44 are the upper 15 of the marker's 19 logical rows, where the text stands.
        for (int y = 0; y < 15 * 3; ++y)
            for (int x = 0; x < marker.width(); ++x)
                white += near(marker.pixel(x, y), 0xFFFFFFFF, 8);
        QVERIFY2(white > 40, qPrintable(QString::number(white)));
        // Below the tag only the tail at the left is drawn.
        QCOMPARE(qAlpha(marker.pixel(marker.width() - 1, marker.height() - 1)), 0);
        // Row 54 of 57, one pixel in from the left edge.
        QCOMPARE(qAlpha(marker.pixel(1, 18 * 3)), 255);
    }

    void picksTheDrawingForTheDensity_data()
    {
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<int>("scale");
        QTest::newRow("1") << 1.0 << 1;
        // A density between two drawings takes the denser one, so the picture is scaled down and
        // not up. The result stays within 1 to 3.
        QTest::newRow("1.5 rounds up") << 1.5 << 2;
        QTest::newRow("2") << 2.0 << 2;
        QTest::newRow("2.75 rounds up") << 2.75 << 3;
        QTest::newRow("3") << 3.0 << 3;
        QTest::newRow("4 uses the densest") << 4.0 << 3;
        QTest::newRow("below 1") << 0.5 << 1;
    }
    void picksTheDrawingForTheDensity()
    {
        QFETCH(qreal, dpr);
        QFETCH(int, scale);
        const QPixmap pm = AssetImage::pixmap(QStringLiteral("images/golden_person.png"), dpr);
        QVERIFY(!pm.isNull());
        // The pixmap carries the scale of the drawing chosen, not the density asked for: 2.75
        // gives 42 by 108 pixels at ratio 3, which is still 14 by 36 in logical units.
        QCOMPARE(pm.devicePixelRatio(), qreal(scale));
        QCOMPARE(pm.size(), QSize(14, 36) * scale);
        QCOMPARE(pm.deviceIndependentSize(), QSizeF(14, 36));
    }

    void resourcePathAndUnknownNames()
    {
        QCOMPARE(AssetImage::resourcePath("images/nav_back.png"),
                 QStringLiteral(":/images/nav_back.png"));
        // A path that already has the resource prefix comes back unchanged, so applying the
        // function twice does no harm.
        QCOMPARE(AssetImage::resourcePath(":/images/nav_back.png"),
                 QStringLiteral(":/images/nav_back.png"));
        // A picture that cannot be found gives a null pixmap, which callers can test for.
        QVERIFY(AssetImage::pixmap("images/no_such_picture.png", 3).isNull());
        QVERIFY(AssetImage::pixmap("", 1).isNull());
    }
};

QTEST_MAIN(AssetsTest)
#include "test_assets.moc"
