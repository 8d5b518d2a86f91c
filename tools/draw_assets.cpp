// Draws the module's picture assets from vector paths and writes each at @1x,
// @2x and @3x, so they stay crisp on dense screens.
//
// Build and run from the repository root (needs the WenQuanYi Micro Hei font
// for the marker's glyph):
//   cmake -S tools -B build/tools -G Ninja && cmake --build build/tools
//   QT_QPA_PLATFORM=offscreen build/tools/draw_assets assets/images
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QColor kInk(0xFF323232u);        // chevrons and the black figure
const QColor kGolden(0xFFB9A689u);     // the user's figure and the marker
const QColor kLightGrey(0xFFDDDDDDu);  // figures not reached yet
const QColor kDarkGrey(0xFF9B9B9Bu);   // figures passed by the walk

// One asset: its file stem, natural size in logical pixels and how to draw it
// in those logical coordinates.
struct Asset {
    const char* name;
    QSize size;
    std::function<void(QPainter&)> draw;
};

void strokeChevron(QPainter& p, const QPolygonF& points, qreal width)
{
    QPen pen(kInk, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.addPolygon(points);
    p.drawPath(path);
}

// A standing figure in a 14 × 36 box: round head, shoulders and torso, two legs.
void drawPerson(QPainter& p, const QColor& colour)
{
    QPainterPath figure;
    figure.setFillRule(Qt::WindingFill);
    figure.addEllipse(QPointF(7, 4.6), 4.2, 4.2);
    figure.addRoundedRect(QRectF(1.2, 10.2, 11.6, 13.2), 3.4, 3.4);
    figure.addRoundedRect(QRectF(2.6, 20.0, 3.9, 16.0), 1.95, 1.95);
    figure.addRoundedRect(QRectF(7.5, 20.0, 3.9, 16.0), 1.95, 1.95);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(figure.simplified());
}

// The "you" marker, 32 × 19: a golden tag whose tail, at the lower left,
// points down at the figure below; "你" in white on it.
void drawYouMarker(QPainter& p)
{
    QPainterPath tag;
    tag.setFillRule(Qt::WindingFill);
    tag.addRoundedRect(QRectF(0, 0, 32, 15), 3, 3);
    QPolygonF tail;
    tail << QPointF(0, 9) << QPointF(8, 14.9) << QPointF(1.2, 19) << QPointF(0, 19);
    tag.addPolygon(tail);
    tag.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kGolden);
    p.drawPath(tag.simplified());

    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(11);
    font.setBold(true);
    QPainterPath glyph;
    glyph.addText(0, 0, font, QStringLiteral("你"));
    const QRectF ink = glyph.boundingRect();
    const QPointF centre(16, 7.5);
    glyph.translate(centre - ink.center());
    p.setBrush(Qt::white);
    p.drawPath(glyph);
}

const std::vector<Asset>& assets()
{
    static const std::vector<Asset> list = {
        {"nav_back", QSize(24, 24),
         [](QPainter& p) { strokeChevron(p, {QPointF(15, 5), QPointF(8, 12), QPointF(15, 19)}, 2.0); }},
        {"right_icon", QSize(10, 20),
         [](QPainter& p) { strokeChevron(p, {QPointF(3.5, 5.5), QPointF(7.5, 10), QPointF(3.5, 14.5)}, 1.5); }},
        {"you_icon", QSize(32, 19), drawYouMarker},
        {"light_grey_person", QSize(14, 36), [](QPainter& p) { drawPerson(p, kLightGrey); }},
        {"dark_grey_person", QSize(14, 36), [](QPainter& p) { drawPerson(p, kDarkGrey); }},
        {"golden_person", QSize(14, 36), [](QPainter& p) { drawPerson(p, kGolden); }},
        {"black_person", QSize(14, 36), [](QPainter& p) { drawPerson(p, kInk); }},
    };
    return list;
}

QImage render(const Asset& asset, int scale)
{
    QImage image(asset.size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    asset.draw(p);
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("assets/images");
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir));
        return 1;
    }
    QTextStream out(stdout);
    for (const Asset& asset : assets()) {
        for (int scale = 1; scale <= 3; ++scale) {
            const QString suffix = scale == 1 ? QString() : QStringLiteral("@%1x").arg(scale);
            const QString file = QDir(outDir).filePath(QString::fromLatin1(asset.name) + suffix + QStringLiteral(".png"));
            if (!render(asset, scale).save(file, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
            out << file << '\n';
        }
    }
    return 0;
}
