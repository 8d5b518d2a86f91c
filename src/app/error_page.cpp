/*
 * Builds a full-page error display in two layers: an outer page that fixes its own palette and
 * font, and an inner page whose label holds the message text, which both message() getters read
 * back.
 */
#include "app/error_page.h"

#include "common/ui/message_scroll.h"
#include "common/ui/plain_label.h"
#include "runtime/widget_look.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kelmoro::app {

ErrorMainPage::ErrorMainPage(const QString& message, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ErrorMainPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_label = plainLabel(message); // may name what the host sent
    m_label->setObjectName(QStringLiteral("error_message"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    layout->addWidget(ui::scrollingMessage(m_label));
}

QString ErrorMainPage::message() const
{
    return m_label->text();
}

ErrorPage::ErrorPage(const QString& message, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ErrorPage"));
    setWindowTitle(QStringLiteral("出错页面"));
    // Its own look: the application defaults on white, none of the module theme.
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFont(QApplication::font());
    // Must follow setFont, since font() is read here; QFontInfo yields pixels even for a font set
    // in points, where QFont::pixelSize() returns -1.
    keepTextSize(this, QFontInfo(font()).pixelSize());
    // A plain child widget does not paint its Window colour by itself, so an embedded page would
    // lack the white without this.
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Created without a parent; addWidget makes this page its owner.
    m_home = new ErrorMainPage(message);
    layout->addWidget(m_home);
}

QString ErrorPage::message() const
{
    return m_home->message();
}

} // namespace kelmoro::app
