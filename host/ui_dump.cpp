#include "ui_dump.h"

#include "secret_mask.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QLabel>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <unordered_map>

namespace kelmoro::host {

namespace {
std::optional<QString> stringProperty(const QWidget* w, const char* name)
{
    const QVariant v = w->property(name);
    if (!v.isValid() || v.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

bool shown(const QWidget* w, const QWidget* page)
{
    return !w->isWindow() && w->isVisibleTo(page);
}

// A layout check's findings for the tap targets of one page.
struct TargetMarks {
    bool covered = false;          // entirely under something above it that takes touches
    std::vector<QString> overlaps; // the other targets it shares screen with
};
using Targets = std::unordered_map<const QWidget*, TargetMarks>;

// How a dump names a tap target in another's "overlaps".
QString targetName(const QWidget* w)
{
    if (!w->objectName().isEmpty())
        return w->objectName();
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    return w->accessibleName().isEmpty()
               ? cls
               : QStringLiteral("%1 \"%2\"").arg(cls, w->accessibleName());
}

bool related(const QWidget* a, const QWidget* b)
{
    return a == b || a->isAncestorOf(b) || b->isAncestorOf(a);
}

// The tap targets shown on `page` (in paint order, as shownElements gives
// them) and which of them overlap. A target wholly under something painted
// above it that takes touches (the chooser's veil over the grid) cannot be
// touched and overlaps nothing; one scrolled out of view overlaps nothing.
Targets findTargets(QWidget* page)
{
    const std::vector<QWidget*> shownAll = UiDump::shownElements(page);
    std::vector<std::pair<const QWidget*, QRect>> targets;
    Targets marks;
    for (size_t i = 0; i < shownAll.size(); ++i) {
        const QWidget* t = shownAll[i];
        if (!UiDump::isTapTarget(t))
            continue;
        const QRect visible = UiDump::visibleRect(t, page);
        TargetMarks& m = marks[t];
        if (visible.isEmpty())
            continue; // scrolled out of view
        for (size_t j = i + 1; j < shownAll.size() && !m.covered; ++j) {
            const QWidget* above = shownAll[j];
            m.covered = !t->isAncestorOf(above)
                        && !above->testAttribute(Qt::WA_TransparentForMouseEvents)
                        && UiDump::visibleRect(above, page).contains(visible);
        }
        if (!m.covered)
            targets.emplace_back(t, visible);
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        for (size_t j = i + 1; j < targets.size(); ++j) {
            const auto& [a, ra] = targets[i];
            const auto& [b, rb] = targets[j];
            if (related(a, b) || !ra.intersects(rb))
                continue;
            marks[a].overlaps.push_back(targetName(b));
            marks[b].overlaps.push_back(targetName(a));
        }
    }
    return marks;
}

bool isViewport(const QWidget* w)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget());
    return area && area->viewport() == w;
}

Value node(QWidget* w, QWidget* page, const Targets& targets)
{
    Value v = Value::object();
    v["class"] = w->metaObject()->className();
    v["objectName"] = stdText(w->objectName());
    // An editor may hold JSON with the user's cookie (the home screen's
    // parameters); a dump is a file that travels, so it never carries it.
    if (const auto t = UiDump::text(w))
        v["text"] = stdText(secret::maskedText(*t));
    if (const auto h = UiDump::hint(w))
        v["hint"] = stdText(*h);
    if (const auto s = UiDump::source(w))
        v["source"] = stdText(*s);
    // Marks a painted element reports on its stand-in (a photo's selection and veil).
    for (const char* mark : {"selected", "veiled"}) {
        const QVariant m = w->property(mark);
        if (m.isValid() && m.metaType().id() == QMetaType::Bool)
            v[mark] = m.toBool();
    }
    if (!w->accessibleName().isEmpty())
        v["accessibleName"] = stdText(w->accessibleName()); // what a screen reader says for it
    if (!w->accessibleDescription().isEmpty())
        v["accessibleDescription"] = stdText(w->accessibleDescription());
    const QRect g = UiDump::geometry(w, page);
    v["geometry"] = {g.x(), g.y(), g.width(), g.height()};
    v["outside"] = UiDump::outsideWindow(w, page);
    if (const auto clipped = UiDump::textClipped(w, page)) {
        v["clipped"] = *clipped;
        const QVariant elided = w->property("elided");
        v["elided"] = elided.isValid() && elided.toBool();
    }
    if (const auto t = targets.find(w); t != targets.end()) {
        v["tapTarget"] = true;
        if (t->second.covered)
            v["covered"] = true;
        Value overlaps = Value::array();
        for (const QString& other : t->second.overlaps)
            overlaps.push_back(stdText(other));
        v["overlaps"] = std::move(overlaps);
    }
    Value children = Value::array();
    for (QObject* o : w->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child && shown(child, page))
            children.push_back(node(child, page, targets));
    }
    if (!children.empty())
        v["children"] = std::move(children);
    return v;
}

void collect(QWidget* w, QWidget* page, std::vector<QWidget*>& out)
{
    out.push_back(w);
    for (QObject* o : w->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child && shown(child, page))
            collect(child, page, out);
    }
}
} // namespace

std::optional<QString> UiDump::text(const QWidget* w)
{
    if (auto t = stringProperty(w, "text"))
        return t;
    return stringProperty(w, "plainText");
}

std::optional<QString> UiDump::hint(const QWidget* w)
{
    return stringProperty(w, "placeholderText");
}

std::optional<QString> UiDump::source(const QWidget* w)
{
    const QVariant v = w->property("source");
    if (!v.isValid())
        return std::nullopt;
    if (v.metaType().id() == QMetaType::QUrl)
        return v.toUrl().toString();
    return v.toString();
}

QRect UiDump::geometry(const QWidget* w, const QWidget* page)
{
    if (w == page)
        return QRect(QPoint(0, 0), page->size());
    return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
}

QRect UiDump::visibleRect(const QWidget* w, const QWidget* page)
{
    QRect r = geometry(w, page);
    for (const QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
        r &= geometry(a, page);
        if (a == page)
            break;
    }
    return r;
}

std::vector<QWidget*> UiDump::shownElements(QWidget* page)
{
    std::vector<QWidget*> out;
    if (page && page->isVisible())
        collect(page, page, out);
    return out;
}

void UiDump::sortReadingOrder(std::vector<QWidget*>& elements, const QWidget* page)
{
    std::stable_sort(elements.begin(), elements.end(), [page](const QWidget* a, const QWidget* b) {
        const QRect ga = geometry(a, page);
        const QRect gb = geometry(b, page);
        if (ga.y() != gb.y())
            return ga.y() < gb.y();
        return ga.x() < gb.x();
    });
}

QRect UiDump::windowRect(const QWidget* page)
{
    const QWidget* window = page->window();
    return QRect(page->mapFrom(window, QPoint(0, 0)), window->size());
}

QRect UiDump::scrolledRect(const QWidget* w, const QWidget* page)
{
    QRect r = geometry(w, page);
    for (const QWidget* a = w->parentWidget(); a && a != page; a = a->parentWidget()) {
        if (isViewport(a))
            r &= geometry(a, page);
    }
    return r;
}

bool UiDump::outsideWindow(const QWidget* w, const QWidget* page)
{
    const QRect r = scrolledRect(w, page);
    return !r.isEmpty() && !windowRect(page).contains(r);
}

bool UiDump::isTapTarget(const QWidget* w)
{
    // The album grid paints its cells; each cell on screen has a stand-in of these names.
    static const QStringList cells = {QStringLiteral("camera_cell"), QStringLiteral("photo_cell")};
    return w->inherits("kelmoro::TapArea") || qobject_cast<const QAbstractButton*>(w)
           || cells.contains(w->objectName());
}

std::optional<QRectF> UiDump::textRect(const QWidget* w, const QWidget* page)
{
    const auto shownText = text(w);
    if (!shownText || shownText->isEmpty())
        return std::nullopt;
    const QPointF origin = geometry(w, page).topLeft();
    // The kit's text views and the toast lay their lines out themselves and say where they lie.
    const QVariant own = w->property("textRect");
    if (own.isValid() && own.metaType().id() == QMetaType::QRectF)
        return own.toRectF().translated(origin);
    const auto* label = qobject_cast<const QLabel*>(w);
    if (!label || !label->pixmap().isNull() || label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        return std::nullopt;
    // A plain QLabel: its text as QLabel draws it in its contents rectangle.
    const QFontMetrics fm(label->font());
    const int m = label->margin();
    QRect box = label->contentsRect().adjusted(m, m, -m, -m);
    const int indent = label->indent() >= 0      ? label->indent()
                       : label->frameWidth() > 0 ? fm.horizontalAdvance(QLatin1Char('x')) / 2
                                                 : 0;
    const Qt::Alignment align = label->alignment();
    if (align & Qt::AlignLeft)
        box.setLeft(box.left() + indent);
    if (align & Qt::AlignRight)
        box.setRight(box.right() - indent);
    if (align & Qt::AlignTop)
        box.setTop(box.top() + indent);
    if (align & Qt::AlignBottom)
        box.setBottom(box.bottom() - indent);
    const int flags = int(align) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    return QRectF(fm.boundingRect(box, flags, label->text())).translated(origin);
}

std::optional<bool> UiDump::textClipped(const QWidget* w, const QWidget* page)
{
    const auto shownAt = textRect(w, page);
    if (!shownAt)
        return std::nullopt;
    // What its ancestors leave of the element, up to the scrolling view it is
    // in: scrolling brings the rest into view.
    QRect box = geometry(w, page);
    for (const QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
        if (isViewport(a))
            break;
        box &= geometry(a, page);
        if (a == page)
            break;
    }
    // Half a pixel is rounding between the text's fractional metrics and whole-pixel widgets.
    constexpr qreal kRounding = 0.5;
    return !QRectF(box).adjusted(-kRounding, -kRounding, kRounding, kRounding).contains(*shownAt);
}

Value UiDump::tree(QWidget* page)
{
    if (!page)
        return nullptr;
    return node(page, page, findTargets(page));
}

} // namespace kelmoro::host
