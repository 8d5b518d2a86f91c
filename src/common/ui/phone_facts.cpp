/*
 * Turns the host's safe area and keyboard height into whole pixels for layouts, rounding up so a
 * fractional inset is still cleared.
 */
#include "common/ui/phone_facts.h"

#include "runtime/display.h"
#include "runtime/page_container.h"

#include <QLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kelmoro::ui {

int bottomInsetPadding()
{
    return std::max(0, int(std::ceil(HostDisplay::safeArea().bottom())));
}

void padBottomForInset(QLayout* layout)
{
    // Read once, outside the callback: each update adds the inset to this fixed base, so repeated
    // updates do not pile up.
    const int base = layout->contentsMargins().bottom();
    const auto apply = [layout, base] {
        QMargins m = layout->contentsMargins();
        m.setBottom(base + bottomInsetPadding());
        layout->setContentsMargins(m);
    };
    apply();
    onWindowFacts(layout, apply);
}

int coveredAtBottom(const QWidget* view, bool withInset)
{
    const QWidget* frame = PageContainer::of(const_cast<QWidget*>(view));
    if (!frame)
        frame = view->window();
    double cover = HostDisplay::keyboardHeight();
    if (withInset)
        cover = std::max(cover, HostDisplay::safeArea().bottom());
    if (cover <= 0)
        return 0;
    const int viewBottom = view->mapTo(frame, QPoint(0, view->height())).y();
    const int coverTop = frame->height() - int(std::ceil(cover));
    // In a 600 px frame a 250 px keyboard starts at 350, so a view ending at 500 has 150 covered.
    return std::clamp(viewBottom - coverTop, 0, view->height());
}

} // namespace kelmoro::ui
