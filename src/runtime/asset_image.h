#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <optional>

namespace kelmoro {

// A picture from the module's bundle by asset name ("images/nav_back.png"),
// drawn scaled into its box with the @2x or @3x drawing that suits the pixel
// density, so it stays crisp. Plain QPixmap loading never looks for those
// variants by itself.
class AssetImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource)
public:
    explicit AssetImage(const QString& source = QString(), QWidget* parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString& source);

    // Draws the picture's shape in one colour (an icon tint); nothing: as drawn.
    void setTint(std::optional<QColor> tint);
    std::optional<QColor> tint() const { return m_tint; }

    // The picture's size in logical pixels (its @1x size).
    QSize naturalSize() const;
    QSize sizeHint() const override { return naturalSize(); }

    // The resource path of an asset name: ":/images/nav_back.png".
    static QString resourcePath(const QString& assetName);

    // The drawing for `devicePixelRatio` (rounded up, at most 3, falling back
    // to smaller drawings). The pixmap carries that ratio, so its logical size
    // is the asset's natural size. Null for an unknown name.
    static QPixmap pixmap(const QString& assetName, qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_source;
    std::optional<QColor> m_tint;
};

} // namespace kelmoro
