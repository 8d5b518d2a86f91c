#pragma once

#include <QWidget>

class QLabel;

namespace kelmoro::app {

// The body of the error page: the message alone, centred and wrapping.
class ErrorMainPage : public QWidget {
    Q_OBJECT
public:
    explicit ErrorMainPage(const QString& message, QWidget* parent = nullptr);
    QString message() const;

private:
    QLabel* m_label;
};

// Shown in place of a page that cannot be built: a shell of its own titled
// "出错页面", in the default look rather than the module's theme.
class ErrorPage : public QWidget {
    Q_OBJECT
public:
    explicit ErrorPage(const QString& message, QWidget* parent = nullptr);
    QString message() const;
    ErrorMainPage* home() const { return m_home; }

private:
    ErrorMainPage* m_home;
};

} // namespace kelmoro::app
