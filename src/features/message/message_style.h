#pragma once

#include <QColor>

namespace kelmoro::message {

// The message page's colours, named by role.
struct MessageColors {
    static QColor ink() { return QColor(0xFF333333u); }     // senders, notice titles
    static QColor body() { return QColor(0xFF666666u); }    // message and notice text
    static QColor faint() { return QColor(0xFF999999u); }   // times, the wrong-kind row
    static QColor unread() { return QColor(0xFFFF4D4Fu); }  // the dot of an unread entry
    static QColor divider() { return QColor(0xFFEEEEEEu); } // between rows
    static QColor row() { return Qt::white; }               // a row's background
};

// Sizes in logical pixels.
struct MessageSizes {
    static constexpr int nameSize = 15;
    static constexpr int textSize = 14;
    static constexpr int timeSize = 12;
    static constexpr int textLines = 2;   // a message shows at most two lines
    static constexpr int noticeLines = 3; // a notice's body at most three
    static constexpr int rowPaddingH = 16;
    static constexpr int rowPaddingV = 12;
    static constexpr int lineGap = 4; // between a row's heading and its text
    static constexpr int dotSize = 8;
    static constexpr int dotGap = 6; // between the dot and the heading
    static constexpr int divider = 1;
};

} // namespace kelmoro::message
