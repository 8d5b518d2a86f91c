#pragma once

#include <QColor>
#include <QFont>
#include <QtGlobal>

#include <functional>

class QObject;
class QWidget;

// How a widget of any layer looks on a phone: its background, its words'
// colour and its words' size, which follows the system's text size setting
// as the host reports it.
namespace kelmoro {

// A design font size at the system's text size: phone text grows and shrinks
// with the setting.
qreal systemTextSize(qreal designSize);

// Runs `apply` whenever the host reports new window facts, while `owner`
// lives. Nothing runs at once.
void onWindowFacts(QObject* owner, std::function<void()> apply);

// Runs `apply` when the system's text size changes, while `owner` lives.
void onTextScaleChange(QObject* owner, std::function<void()> apply);

// Gives `widget` a font of `designSize` pixels at the system's text size, now
// and whenever the setting changes; `resized` then runs, for what the widget
// sizes by its font.
void keepTextSize(QWidget* widget, qreal designSize, std::function<void()> resized = {});

// `font` drawn unhinted, as phones draw text. Widths stay the font's design
// widths either way; hinting would only snap outlines to desktop pixels, at
// the cost of a hinting pass over each glyph drawn and, the first time, over
// the CJK font's whole character map.
QFont unhinted(QFont font);

// Paints `widget`'s background in `colour` (its own area, not its children's).
void fillBackground(QWidget* widget, const QColor& colour);

// The colour of `widget`'s words (labels' and inputs' alike).
void setTextColour(QWidget* widget, const QColor& colour);

} // namespace kelmoro
