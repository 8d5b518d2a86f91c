#pragma once

#include <QtGlobal>

#include <functional>

class QLayout;
class QObject;
class QWidget;

// What the pages make of the phone's facts: the safe area around the page,
// the keyboard over its bottom, and the system's text size.
namespace kelmoro::ui {

// A design font size at the system's text size: phone text grows and shrinks
// with the setting.
qreal systemTextSize(qreal designSize);

// Runs `apply` whenever the host reports new window facts, while `owner`
// lives. Nothing runs at once.
void onWindowFacts(QObject* owner, std::function<void()> apply);

// Runs `apply` when the system's text size changes, while `owner` lives.
void onTextScaleChange(QObject* owner, std::function<void()> apply);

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
