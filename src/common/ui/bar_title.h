#pragma once

#include "common/ui/page_kit.h"

#include <QColor>

namespace kelmoro::ui {

// The title of a plain page bar (a fixed text, no controls in it).
struct BarTitle {
    static constexpr qreal size = 18;                   // logical pixels
    static QColor ink() { return QColor(0xFF333333u); } // dark grey
};

// The bar title's look: medium weight, one line, centred, elided when wider than the bar leaves
// room for.
inline TextStyle barTitleStyle()
{
    return {.size = BarTitle::size,
            .colour = BarTitle::ink(),
            .weight = QFont::Medium,
            .maxLines = 1,
            .alignment = Qt::AlignCenter,
            .wrap = false};
}

} // namespace kelmoro::ui
