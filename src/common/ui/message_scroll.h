#pragma once

class QScrollArea;
class QWidget;

namespace kelmoro::ui {

// Room between a page's edges and a message shown across it.
inline constexpr int kMessageMargin = 16;

// A message view (a text view or a wrapping label) across the page's width
// less its margins: centred top to bottom when it fits, scrolled by one
// finger (kinetic, as every scrolling view of the module) when it is taller
// than the page. The page's background shows behind it.
QScrollArea* scrollingMessage(QWidget* message);

} // namespace kelmoro::ui
