#pragma once

#include "value_text.h"

#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace kelmoro::host {

// Reads what a page shows, the way a person or a script sees it: which
// elements are visible, what they say, and where they are on the page.
class UiDump {
public:
    // The text an element shows ("text", or "plainText" for text editors).
    static std::optional<QString> text(const QWidget* w);
    // The placeholder of an input.
    static std::optional<QString> hint(const QWidget* w);
    // The image an image view shows (its `source` property).
    static std::optional<QString> source(const QWidget* w);

    // Geometry in logical pixels relative to `page`.
    static QRect geometry(const QWidget* w, const QWidget* page);
    // The part of `w` not clipped away by its ancestors up to `page`.
    static QRect visibleRect(const QWidget* w, const QWidget* page);
    // `page` and every element under it that is not hidden, in tree order
    // (a parent before its children, children bottom to top).
    static std::vector<QWidget*> shownElements(QWidget* page);
    // Sorts elements top to bottom, then left to right; ties keep their order.
    static void sortReadingOrder(std::vector<QWidget*>& elements, const QWidget* page);

    // The window's rectangle relative to `page`.
    static QRect windowRect(const QWidget* page);
    // The part of `w` left once the scrolling views around it clip it: what is
    // scrolled out of view is not lost, whatever else lies outside its ancestors is.
    static QRect scrolledRect(const QWidget* w, const QWidget* page);
    // True when part of `w` that is not scrolled away lies outside the window.
    static bool outsideWindow(const QWidget* w, const QWidget* page);
    // Whether `w` is a tap target: a kit tap area, a button, an album grid cell.
    static bool isTapTarget(const QWidget* w);
    // Where the text of `w` shows, relative to `page`: the kit's text views
    // say it (`textRect`); for a plain-text label it is measured. Nothing for
    // other elements and for empty texts.
    static std::optional<QRectF> textRect(const QWidget* w, const QWidget* page);
    // True when the text of `w`, as laid out (after its line limit and its
    // ellipsis), does not fit the part of `w` its ancestors leave visible, up
    // to the scrolling view it is in. Nothing for elements without a text rect.
    static std::optional<bool> textClipped(const QWidget* w, const QWidget* page);

    // The JSON tree of `page` and everything shown on it, toasts included:
    // class, objectName, text, hint, source, accessibleName, geometry [x, y, w, h],
    // the layout marks (outside; clipped and elided for texts; tapTarget,
    // covered and overlaps for tap targets), children.
    static Value tree(QWidget* page);
};

} // namespace kelmoro::host
