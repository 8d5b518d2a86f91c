#include "runtime/asset_image.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace kelmoro {

namespace {
constexpr int kLargestScale = 3;

QString variantPath(const QString& resourcePath, int scale)
{
    if (scale == 1)
        return resourcePath;
    const QFileInfo info(resourcePath);
    return info.path() + QLatin1Char('/') + info.completeBaseName()
           + QStringLiteral("@%1x.").arg(scale) + info.suffix();
}
} // namespace

AssetImage::AssetImage(const QString& source, QWidget* parent) : QWidget(parent), m_source(source)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

void AssetImage::setSource(const QString& source)
{
    if (source == m_source)
        return;
    m_source = source;
    update();
}

QSize AssetImage::naturalSize() const
{
    const QPixmap pm = pixmap(m_source, 1);
    return pm.isNull() ? QSize(0, 0) : pm.deviceIndependentSize().toSize();
}

void AssetImage::paintEvent(QPaintEvent*)
{
    const QPixmap pm = pixmap(m_source, devicePixelRatioF());
    if (pm.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!m_tint) {
        p.drawPixmap(rect(), pm);
        return;
    }
    // The tint keeps the drawing's coverage and replaces its colour.
    QPixmap tinted(pm.size());
    tinted.setDevicePixelRatio(pm.devicePixelRatio());
    tinted.fill(Qt::transparent);
    QPainter t(&tinted);
    t.drawPixmap(0, 0, pm);
    t.setCompositionMode(QPainter::CompositionMode_SourceIn);
    t.fillRect(tinted.rect(), *m_tint);
    t.end();
    p.drawPixmap(rect(), tinted);
}

void AssetImage::setTint(std::optional<QColor> tint)
{
    m_tint = tint;
    update();
}

QString AssetImage::resourcePath(const QString& assetName)
{
    if (assetName.startsWith(QLatin1String(":/")))
        return assetName;
    return QStringLiteral(":/") + assetName;
}

namespace {
// The bundle holds PNG files: read with the built-in reader by name, without
// asking every image plugin (and loading the JPEG library) at a page's first build.
bool loadAsset(const QString& path, QPixmap& pm)
{
    if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        return pm.load(path);
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (image.isNull())
        return false;
    pm = QPixmap::fromImage(std::move(image));
    return true;
}
} // namespace

QPixmap AssetImage::pixmap(const QString& assetName, qreal devicePixelRatio)
{
    const QString base = resourcePath(assetName);
    const int wanted = std::clamp(int(std::ceil(devicePixelRatio - 1e-6)), 1, kLargestScale);
    for (int scale = wanted; scale >= 1; --scale) {
        const QString path = variantPath(base, scale);
        QPixmap pm;
        if (QPixmapCache::find(path, &pm))
            return pm;
        if (!QFileInfo::exists(path))
            continue;
        // A file named "@Nx" loads with ratio N already; set it anyway so the
        // logical size never depends on the file name convention.
        if (loadAsset(path, pm)) {
            pm.setDevicePixelRatio(scale);
            QPixmapCache::insert(path, pm);
            return pm;
        }
    }
    return QPixmap();
}

} // namespace kelmoro
