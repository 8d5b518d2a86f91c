#pragma once

#include <QColor>

namespace kelmoro {

// The toast's look and timing in one place.
struct ToastStyle {
    static constexpr int fadeInMs = 250;
    static constexpr int riseMs = 350;
    static constexpr int fadeOutMs = 250;
    static constexpr int holdMs = 3500;          // from the start of the fade-in to the fade-out
    static constexpr double riseFrom = 30.0;     // starting offset below the resting place
    static constexpr double sideMargin = 0.2;    // of the page width, each side
    static constexpr double bottomMargin = 0.15; // of the page height
    static constexpr int padding = 10;
    static constexpr int radius = 5;
    static constexpr int textSize = 16; // the root's default body text
    static constexpr int maxLines = 8;  // a longer message ends its eighth line in "…"
    static QColor background() { return QColor(0, 0, 0, 153); } // black at 0.6
    static QColor text() { return Qt::white; }
};

} // namespace kelmoro
