#pragma once

#include <QWidget>
#include <functional>

namespace kelmoro {

// A region that runs its action when a finger is lifted inside it after
// pressing inside it, as a tap on a touch screen does.
class TapArea : public QWidget {
    Q_OBJECT
public:
    explicit TapArea(std::function<void()> onTap, QWidget* parent = nullptr);
    // A tap target a screen reader announces by `accessibleName` (its text, or its role such as "返回").
    TapArea(std::function<void()> onTap, const QString& accessibleName, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::function<void()> m_onTap;
    bool m_pressed = false;
};

} // namespace kelmoro
