#pragma once

#include <QColor>
#include <QString>

namespace kelmoro::report {

// The report's colours, named by role.
struct ReportColors {
    static QColor ink() { return QColor(0xFF323232u); }        // headings, frame, band, bar action
    static QColor caption() { return QColor(0xFF8E8E8Eu); }    // small box captions
    static QColor boxFill() { return QColor(0xFFF6F6F6u); }    // the two small boxes
    static QColor rule() { return QColor(0xFFEEEEEEu); }       // under the amount
    static QColor background() { return QColor(0xFFF5F5F5u); } // behind the report content
};

// The golden text of the figure rows, made on first use.
const QColor& _goldenColor();

// Sizes in design units: w scales with the width, h with the height, sp is a
// font size scaled like a width; plain numbers are logical pixels.
struct ReportSizes {
    // top card
    static constexpr double cardW = 343, cardH = 277, frameW = 2;
    static constexpr double bandTopH = 0.5, bandH = 8;
    static constexpr double headingSp = 12, headingLeftW = 18, headingTopH = 20;
    static constexpr double headingSpacing = 1.5, headingLineHeight = 17.0 / 12.0;
    static constexpr double figuresSideW = 18, figuresTopH = 14;
    static constexpr double boxesTopH = 16, boxW = 140, boxH = 55;
    static constexpr double captionSp = 11, captionH = 15, captionLeftW = 8, captionTopH = 4,
                            captionGapH = 4;
    static constexpr double stripH = 28, percentRightW = 4, rankRightW = 6;
    // figure rows
    static constexpr double moneyRowH = 62, moneySide = 18, moneyRule = 1;
    static constexpr int yuanSize = 28, moneyGap = 8;
    static constexpr double moneySp = 45, numberSp = 20;
    static constexpr int smallTextSize = 11, smallGap = 4;
    static constexpr double smallRowH = 28;
    // animated figures
    static constexpr double youStripH = 19, youGapH = 4, youW = 32, youH = 19;
    static constexpr double youBaseW = 6, youStepW = 29;
    static constexpr double personW = 14, personH = 36;
    // content
    static constexpr double sideW = 16, cardGapH = 8, bottomGapH = 38;
    // bar
    static constexpr int actionSize = 14, actionRight = 30, barHeight = 56;
    // body
    static constexpr qreal spinnerStroke = 4;
    // pictorial card
    static constexpr double blockTopH = 32, gridW = 343, gridBottomH = 11, cellW = 110;
    static constexpr int cellGap = 6;
    static constexpr double captionBarW = 343, captionBarH = 53, guideSp = 14;
    static constexpr double arrowW = 10, arrowH = 20, arrowRoomW = 12, arrowRiseH = 2;
};

// The asset names of the page.
struct ReportAssets {
    static QString rightIcon() { return QStringLiteral("images/right_icon.png"); }
    static QString youIcon() { return QStringLiteral("images/you_icon.png"); }
    static QString lightGreyPerson() { return QStringLiteral("images/light_grey_person.png"); }
    static QString darkGreyPerson() { return QStringLiteral("images/dark_grey_person.png"); }
    static QString goldenPerson() { return QStringLiteral("images/golden_person.png"); }
    static QString blackPerson() { return QStringLiteral("images/black_person.png"); }
};

} // namespace kelmoro::report
