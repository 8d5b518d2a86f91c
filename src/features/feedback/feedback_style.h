#pragma once

#include <QColor>

namespace kelmoro::feedback {

// The feedback form's colours, named by role.
struct FeedbackColors {
    static QColor ink() { return QColor(0xFF333333u); } // typed text, the button's word and border
    static QColor backTint() { return QColor(0xFF424242u); } // the dark grey back arrow
    static QColor hint() { return QColor(0xFFAAAAAAu); }     // the inputs' hints
    static QColor border()
    {
        return QColor(0xFFDDDDDDu);
    }                                          // the opinion box and the contact underline
    static QColor page() { return Qt::white; } // behind the form
    static QColor pressed()
    {
        return QColor(0xFFEEEEEEu);
    } // the button's fill while a finger holds it
};

// Sizes in logical pixels.
struct FeedbackSizes {
    static constexpr int textSize = 14; // both inputs
    static constexpr int buttonTextSize = 16;
    static constexpr int sideMargin = 16;  // page margins left and right
    static constexpr int topGap = 16;      // above the opinion box
    static constexpr int boxHeight = 215;  // the opinion box
    static constexpr int boxPadding = 8;   // between the box's border and its text
    static constexpr int boxMaxLines = 10; // beyond this the opinion scrolls within the box
    static constexpr int border = 1;
    static constexpr int boxRadius = 4;
    static constexpr int contactGap = 16; // between the box and the contact line
    static constexpr int contactHeight = 44;
    static constexpr int buttonGap = 32; // between the contact line and the button
    static constexpr int buttonMinHeight = 45;
    static constexpr int buttonTextRoom = 8; // above and below the words of a taller button
    static constexpr int buttonRadius = 4;
    static constexpr int bottomGap = 24; // below the button when the form scrolls
};

} // namespace kelmoro::feedback
