#pragma once

#include "runtime/widget_look.h"

#include <QtGlobal>

#include <functional>

class QLayout;
class QObject;
class QWidget;

// What the pages make of the phone's facts: the safe area around the page,
// the keyboard over its bottom, and the system's text size.
namespace kelmoro::ui {

// The system's text size and the host's window facts, as every layer sees them.
using kelmoro::onTextScaleChange;
using kelmoro::onWindowFacts;
using kelmoro::systemTextSize;

// The room a scrolling view keeps below its last item, so that item can be
// scrolled clear of the home indicator: the bottom inset, in whole pixels.
int bottomInsetPadding();

// Keeps the bottom margin of `layout` (the content of a scrolling view) at
// what it is now plus the bottom inset, following the host's updates.
void padBottomForInset(QLayout* layout);

// How many pixels at the bottom of `view` the keyboard covers or, with
// `withInset`, the keyboard or the home indicator, whichever reaches higher.
// Both are measured from the bottom edge of the host's window, which is the
// bottom of the page container that holds `view` (or of its window).
int coveredAtBottom(const QWidget* view, bool withInset);

} // namespace kelmoro::ui
