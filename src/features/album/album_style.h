#pragma once

#include <QColor>

namespace kelmoro::album {

// The album's colours, named by role.
struct AlbumColors {
    static QColor cameraCell() { return QColor(0xFFFFEB3Bu); } // the camera cell's yellow
    static QColor checkOn()
    {
        return QColor(0xFFFFD740u);
    } // filled check circle of a selected photo
    static QColor checkOff()
    {
        return QColor(0xFF9E9E9Eu);
    } // outlined check circle of an unselected photo
    static QColor fullVeil()
    {
        return QColor(255, 255, 255, 153);
    } // over photos that cannot be added any more
    static QColor chooserVeil() { return QColor(0, 0, 0, 138); } // behind the directory chooser
    static QColor panel() { return Qt::white; }                  // the chooser panel
    static QColor divider() { return QColor(0xFFEEEEEEu); } // the line inside a divider's 16 px
    static QColor placeholder()
    {
        return QColor(0xFFE6E6E6u);
    } // a photo whose picture is not ready
    static QColor background()
    {
        return QColor(0xFFEFEFEFu);
    }                                                    // behind the grid (the theme's background)
    static QColor text() { return QColor(0xFF888888u); } // the theme's default body text
    // Icons take the theme's accent grey: its light default icon colour would vanish on white and
    // yellow.
    static QColor icon() { return QColor(0xFF888888u); }
};

// Sizes in logical pixels.
struct AlbumSizes {
    // bar
    static constexpr int barHeight = 56;
    static constexpr int barSide = 16;    // before "取消", after "下一步"
    static constexpr int actionText = 16; // "取消" (the default text) and "下一步"
    static constexpr int titleText = 18;
    static constexpr int chevron = 20;   // the title's arrow
    static constexpr int chevronGap = 1; // between the title and its arrow
    static constexpr double chevronOpen =
        1.6; // radians, clockwise: points down while the chooser is open
    static constexpr double chevronClosed = 4.7; // points up while it is closed
    // photo area
    static constexpr double spinnerStroke = 4;
    static constexpr int columns = 3;
    static constexpr int gap = 5; // between rows and between columns
    static constexpr int cellMargin = 2;
    static constexpr double cellRadius = 3;
    static constexpr int check = 25;
    static constexpr int photoIcon = 20;   // a photo without a picture
    static constexpr int defaultIcon = 35; // the theme's icon size: camera, chooser chevrons
    static constexpr int cameraTextGap = 5;
    static constexpr int cameraTextMargin = 4; // beside the camera cell's words
    static constexpr int prefetchRows =
        2; // rows beyond the view whose pictures are asked for early
    static constexpr qint64 thumbnailCacheBytes =
        48ll * 1024 * 1024; // decoded pictures kept in memory
    // chooser
    static constexpr int panelHeight = 280;
    static constexpr int panelSide = 16;
    static constexpr int panelEnd = 3; // top and bottom inner margin
    static constexpr int cover = 50;
    static constexpr int coverTextGap = 5;
    static constexpr int dividerHeight = 16;
};

} // namespace kelmoro::album
