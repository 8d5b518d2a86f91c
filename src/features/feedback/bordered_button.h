#pragma once

#include "runtime/tap_area.h"

#include <QFontMetrics>
#include <QString>

#include <functional>

namespace kelmoro::feedback {

// A bordered button with a centred word, tapped as a finger taps; it fills
// slightly darker while a finger holds it.
class BorderedButton : public TapArea {
    Q_OBJECT
    Q_PROPERTY(QString text READ text)
public:
    BorderedButton(const QString& text, std::function<void()> onTap, QWidget* parent = nullptr);
    QString text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void pressedChanged(bool pressed) override;

private:
    static int heightFor(const QFontMetrics& fm);

    QString m_text;
};

} // namespace kelmoro::feedback
