#pragma once

#include "value_text.h"

#include <QRect>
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

    // The JSON tree of `page` and everything shown on it, toasts included:
    // class, objectName, text, hint, source, accessibleName, geometry [x, y, w, h], children.
    static Value tree(QWidget* page);
};

} // namespace kelmoro::host
