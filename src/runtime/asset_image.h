#pragma once

#include <QPixmap>
#include <QString>

namespace kelmoro {

// Loads the module's bundled pictures by asset name ("images/nav_back.png"),
// choosing the @2x or @3x drawing that suits the target pixel density. Plain
// QPixmap loading never looks for those variants by itself.
class AssetImage {
public:
    // The resource path of an asset name: ":/images/nav_back.png".
    static QString resourcePath(const QString& assetName);

    // The drawing for `devicePixelRatio` (rounded up, at most 3, falling back
    // to smaller drawings). The pixmap carries that ratio, so its logical size
    // is the asset's natural size. Null for an unknown name.
    static QPixmap pixmap(const QString& assetName, qreal devicePixelRatio);
};

} // namespace kelmoro
