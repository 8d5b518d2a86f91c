/*
 * Builds a page frame as a column without margins or gaps: the bar, an initially empty body
 * layout, then a stretch.
 */
#include "common/ui/titled_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kelmoro {

QWidget* TitledPage::topBar(int height)
{
    // Has no parent yet: the caller's layout must adopt it, as the constructor's column does.
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("top_bar"));
    // A plain child widget does not paint its palette's Window colour unless auto-fill is on.
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, Qt::white);
    bar->setPalette(pal);
    bar->setFixedHeight(height);
    return bar;
}

TitledPage::TitledPage(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QWidget* bar = topBar();
    auto* barLayout = new QHBoxLayout(bar);
    m_title = new QLabel(title);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setAlignment(Qt::AlignCenter);
    barLayout->addWidget(m_title);
    column->addWidget(bar);
    m_body = new QVBoxLayout;
    column->addLayout(m_body);
    column->addStretch(1); // the bar stays at the top however little the body holds
}

} // namespace kelmoro
