/*
 * Makes text views in one shared look, with MyText() taking its style from myTextStyle().
 */
#include "features/prestige/prestige_text.h"

#include "features/prestige/prestige_style.h"

namespace kelmoro::prestige {

ui::TextStyle myTextStyle(qreal size, const QColor& colour)
{
    return {.size = size, .colour = colour, .maxLines = PrestigeSizes::myTextLines, .wrap = true};
}

ui::TextView* MyText(qreal size, const QString& text, quint32 colour)
{
    // fromRgba() keeps the alpha byte; QColor's plain constructor from a number would ignore it
    // and give an opaque colour.
    return new ui::TextView(text, myTextStyle(size, QColor::fromRgba(colour)));
}

} // namespace kelmoro::prestige
