#include "ui_dump.h"

#include "secret_mask.h"

#include <QUrl>

#include <algorithm>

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

Value node(QWidget* w, QWidget* page)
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
    Value children = Value::array();
    for (QObject* o : w->children()) {
        auto* child = qobject_cast<QWidget*>(o);
        if (child && shown(child, page))
            children.push_back(node(child, page));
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

Value UiDump::tree(QWidget* page)
{
    if (!page)
        return nullptr;
    return node(page, page);
}

} // namespace kelmoro::host
