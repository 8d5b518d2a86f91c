#pragma once

#include <QColor>

namespace kelmoro::prestige {

// The reputation page's colours, named by role.
struct PrestigeColors {
    static QColor ink()
    {
        return QColor(0xFF333333u);
    } // title and introduction heading (dark grey)
    static QColor body() { return QColor(0xFF666666u); }      // introduction answer (mid grey)
    static QColor band() { return QColor(0xFFCFCFCFu); }      // category band (light grey)
    static QColor bandText() { return QColor(0xFFFFFFFFu); }  // category name and count on the band
    static QColor litText() { return QColor(0xFF8E8E8Eu); }   // "Lv" caption of a lit tag
    static QColor unlitText() { return QColor(0xFFC4C4C4u); } // name of an unlit tag
    static QColor background()
    {
        return QColor(0xFFFFFFFFu);
    } // behind the list, also past its edges
};

// Lengths and font sizes in logical pixels (this page does not scale with the screen).
struct PrestigeSizes {
    // the page's texts (MyText): wrap, at most this many lines, then an ellipsis
    static constexpr int myTextLines = 2;
    static constexpr qreal spinnerStroke = 4;
    // bar
    static constexpr qreal titleSize = 16;
    static constexpr int titleMaxUnits =
        10; // longer titles are cut to this many UTF-16 units plus "..."
    // introduction
    static constexpr qreal questionSize = 16, answerSize = 13;
    static constexpr int introSide = 15, introTop = 15, introGap = 8, introBottom = 15;
    // category band
    static constexpr int bandHeight = 30, bandSide = 15, bandGap = 10;
    static constexpr qreal bandTextSize = 14;
    // tag grid: 3 columns, no spacing, cells 125 wide for 164 high
    static constexpr int columns = 3;
    static constexpr double cellAspect = 0.7621951219512195;
    // tag cell
    static constexpr int badgeTop = 30, badgeSide = 80, tagTextGap = 5, tagTextWidth = 100;
    static constexpr qreal tagTextSize = 13;
    // the strip that closes the list
    static constexpr int closingStrip = 20;
    // Tag cells exist only this far beyond the shown part of the list, so a
    // reputation of hundreds of tags costs what one screen costs.
    static constexpr int cacheExtent = 250;
};

} // namespace kelmoro::prestige
