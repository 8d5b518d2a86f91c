#pragma once

#include "common/ui/page_kit.h"

#include <QColor>
#include <QString>

namespace kelmoro::prestige {

// The look of the page's texts: a size and a colour, wrapping, at most
// PrestigeSizes::myTextLines lines, cut text ending in an ellipsis.
ui::TextStyle myTextStyle(qreal size, const QColor& colour);

// A text in a size and an ARGB colour in that look; always plain text.
ui::TextView* MyText(qreal size, const QString& text, quint32 colour);

} // namespace kelmoro::prestige
