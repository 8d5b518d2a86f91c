/*
 * Gives one page the root look by changing a copy of its palette, so colour roles not set here
 * stay as they were, then its text size and locale.
 */
#include "app/root_theme.h"

#include "runtime/widget_look.h"

#include <QLocale>
#include <QWidget>

namespace kelmoro::app {

void RootTheme::apply(QWidget* page)
{
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, background());
    pal.setColor(QPalette::Base, primary());
    pal.setColor(QPalette::Button, primary());
    pal.setColor(QPalette::Highlight, accent());
    pal.setColor(QPalette::WindowText, bodyText());
    pal.setColor(QPalette::Text, bodyText());
    page->setPalette(pal);
    keepTextSize(page, bodyTextSize);
    // A child widget does not paint its Window colour unless told to.
    page->setAutoFillBackground(true);
    page->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
}

} // namespace kelmoro::app
