#pragma once

#include <QMarginsF>
#include <QWidget>

namespace kelmoro::host {

// What the phone's system draws over the app in the safe area: a status bar
// (the time and a battery) in the top inset and a home indicator in the
// bottom one. Touches pass through it to the page beneath, as on a phone.
class PhoneChrome : public QWidget {
    Q_OBJECT
public:
    explicit PhoneChrome(QWidget* parent = nullptr);
    void setInsets(const QMarginsF& insets);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QMarginsF m_insets;
};

// The system keyboard: a grey panel over the bottom of the window. It takes
// the touches that land on it, as a real keyboard does.
class KeyboardPanel : public QWidget {
    Q_OBJECT
public:
    explicit KeyboardPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* e) override;
};

} // namespace kelmoro::host
