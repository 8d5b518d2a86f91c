#pragma once

#include <QColor>

class QWidget;

namespace kelmoro::app {

// The module's root look, applied to every module page.
struct RootTheme {
    static QColor primary() { return Qt::white; } // bars
    static QColor background() { return QColor(0xEF, 0xEF, 0xEF); }
    static QColor accent() { return QColor(0x88, 0x88, 0x88); }
    static constexpr int bodyTextSize = 16;
    static QColor bodyText() { return QColor(0x88, 0x88, 0x88); }
    static constexpr int iconSize = 35;
    static QColor icon() { return QColor(0xEF, 0xEF, 0xEF); }

    static void apply(QWidget* page);
};

} // namespace kelmoro::app
