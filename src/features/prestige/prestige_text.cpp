#include "features/prestige/prestige_text.h"

#include "features/prestige/prestige_style.h"

namespace kelmoro::prestige {

ui::TextStyle myTextStyle(qreal size, const QColor& colour)
{
    ui::TextStyle style;
    style.size = size;
    style.colour = colour;
    style.maxLines = PrestigeSizes::myTextLines;
    style.wrap = true;
    return style;
}

ui::TextView* MyText(qreal size, const QString& text, quint32 colour)
{
    return new ui::TextView(text, myTextStyle(size, QColor::fromRgba(colour)));
}

} // namespace kelmoro::prestige
