#include "common/ui/page_kit.h"

#include "common/ui/phone_facts.h"
#include "runtime/display.h"

#include "runtime/accessibility.h"
#include "runtime/asset_image.h"

#include <QGridLayout>
#include <QHBoxLayout>

#include <algorithm>
#include <cmath>

namespace kelmoro::ui {

TapArea* tapTarget(QWidget* content, std::function<void()> onTap, const QString& accessibleName,
                   const QMargins& padding)
{
    auto* area = new TapArea(std::move(onTap), accessibleName);
    auto* l = new QHBoxLayout(area);
    l->setContentsMargins(padding);
    l->setSpacing(0);
    // The content keeps its own layout: it fills the area (a row stays a row
    // from edge to edge) and only content of a fixed size sits centred.
    l->addWidget(content);
    hideRepeatedText(content, accessibleName);
    return area;
}

void hideRepeatedText(QWidget* within, const QString& label)
{
    if (label.isEmpty())
        return;
    QList<QWidget*> texts = within->findChildren<QWidget*>();
    texts.prepend(within);
    for (QWidget* w : texts) {
        if (!qobject_cast<QLabel*>(w) && !qobject_cast<TextView*>(w))
            continue;
        if (w->property("text").toString() == label)
            accessibility::hide(w);
    }
}

PageBar::PageBar(const BarStyle& style, QWidget* parent) : QWidget(parent), m_style(style)
{
    setObjectName(QStringLiteral("top_bar"));
    fillBackground(this, m_style.background);
    m_grid = new QGridLayout(this);
    m_grid->setSpacing(0);
    placeBelowTopInset();
    onWindowFacts(this, [this] { placeBelowTopInset(); });
    // The title takes the middle column; place() keeps both side columns as
    // wide as the wider side, so the title stays centred and clear of them.
    m_grid->setColumnStretch(1, 1);
}

void PageBar::placeBelowTopInset()
{
    // The status bar and the notch stand over the top inset: the bar's row
    // starts below it, and the bar paints the inset in its own colour.
    const int inset = std::max(0, int(std::ceil(HostDisplay::safeArea().top())));
    setFixedHeight(inset + m_style.height);
    m_grid->setContentsMargins(m_style.sideMargin, inset, m_style.sideMargin, 0);
}

void PageBar::place(QWidget*& slot, QWidget* widget, int column, Qt::Alignment alignment)
{
    delete slot;
    slot = widget;
    m_grid->addWidget(widget, 0, column, alignment);
    const auto sideWidth = [](const QWidget* side) {
        return side ? std::max(side->sizeHint().width(), side->minimumWidth()) : 0;
    };
    const int side = std::max(sideWidth(m_leading), sideWidth(m_trailing));
    m_grid->setColumnMinimumWidth(0, side);
    m_grid->setColumnMinimumWidth(2, side);
}

TapArea* PageBar::setBack(std::function<void()> onTap, std::optional<QColor> tint)
{
    auto* image = new AssetImage(QStringLiteral("images/nav_back.png"));
    image->setObjectName(QStringLiteral("nav_back"));
    image->setFixedSize(image->naturalSize());
    image->setTint(tint);
    accessibility::hide(image); // the control says "返回"
    TapArea* area = tapTarget(image, std::move(onTap), QStringLiteral("返回"));
    area->setObjectName(QStringLiteral("nav_back_button"));
    area->setFixedSize(m_style.leadingSlot, m_style.height);
    place(m_leading, area, 0, Qt::AlignLeft | Qt::AlignVCenter);
    return area;
}

TapArea* PageBar::setLeading(QWidget* content, std::function<void()> onTap,
                             const QString& accessibleName, const QMargins& padding)
{
    TapArea* area = tapTarget(content, std::move(onTap), accessibleName, padding);
    area->setMinimumHeight(m_style.height);
    place(m_leading, area, 0, Qt::AlignLeft | Qt::AlignVCenter);
    return area;
}

TextView* PageBar::setTitle(const QString& text, const TextStyle& style)
{
    TextStyle s = style;
    s.alignment = Qt::AlignCenter;
    s.wrap = false;
    auto* title = new TextView(text, s);
    title->setObjectName(QStringLiteral("title"));
    accessibility::mark(title, accessibility::Role::header);
    place(m_title, title, 1, Qt::AlignCenter);
    return title;
}

void PageBar::setTitleWidget(QWidget* title)
{
    place(m_title, title, 1, Qt::AlignCenter);
}

TapArea* PageBar::setTrailing(QWidget* content, std::function<void()> onTap,
                              const QString& accessibleName, const QMargins& padding)
{
    TapArea* area = tapTarget(content, std::move(onTap), accessibleName, padding);
    area->setMinimumHeight(m_style.height);
    place(m_trailing, area, 2, Qt::AlignRight | Qt::AlignVCenter);
    return area;
}

} // namespace kelmoro::ui
