#include "phone_chrome.h"

#include <QPainter>
#include <QPainterPath>

namespace kelmoro::host {

namespace {
// The phone's own sizes and colours, as its system draws them.
struct ChromeStyle {
    static QColor ink() { return QColor(0xFF111111u); }      // time, battery, home indicator
    static QColor keyboard() { return QColor(0xFFD1D3D9u); } // the keyboard's panel
    static QColor key() { return QColor(0xFFFDFDFEu); }      // a key cap
    static constexpr int timeSize = 14;                      // px
    static constexpr double side = 16;                       // time and battery from the edges
    static constexpr QSizeF battery{24, 11};
    static constexpr double batteryLevel = 0.8;
    static constexpr QSizeF homeIndicator{134, 5};
    static constexpr double homeIndicatorLift = 8; // from the bottom edge
    static constexpr int keyRows = 4;
    static constexpr double keyGap = 6;
    static constexpr int keysInRow = 10;
};

// A fixed time, so screenshots of one run match those of the next.
const QString kTime = QStringLiteral("9:41");
} // namespace

PhoneChrome::PhoneChrome(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("phone_chrome"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void PhoneChrome::setInsets(const QMarginsF& insets)
{
    m_insets = insets;
    update();
}

void PhoneChrome::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_insets.top() > 0) {
        // The status bar's contents sit in the lower part of a notch's inset.
        const double barHeight = std::min<double>(m_insets.top(), 20);
        const QRectF bar(0, m_insets.top() - barHeight, width(), barHeight);
        QFont f = font();
        f.setPixelSize(ChromeStyle::timeSize);
        f.setBold(true);
        // Unhinted, as a phone draws it and as the module's own text is drawn.
        f.setHintingPreference(QFont::PreferNoHinting);
        p.setFont(f);
        p.setPen(ChromeStyle::ink());
        p.drawText(bar.adjusted(ChromeStyle::side, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   kTime);
        const QSizeF b = ChromeStyle::battery;
        const QRectF body(width() - ChromeStyle::side - b.width(),
                          bar.center().y() - b.height() / 2, b.width(), b.height());
        p.setPen(QPen(ChromeStyle::ink(), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(body, 2.5, 2.5);
        p.setPen(Qt::NoPen);
        p.setBrush(ChromeStyle::ink());
        p.drawRect(QRectF(body.right() + 1, body.center().y() - 2, 1.5, 4)); // the terminal
        p.drawRoundedRect(QRectF(body.left() + 2, body.top() + 2,
                                 (body.width() - 4) * ChromeStyle::batteryLevel, body.height() - 4),
                          1, 1);
    }
    if (m_insets.bottom() > 0) {
        const QSizeF h = ChromeStyle::homeIndicator;
        p.setPen(Qt::NoPen);
        p.setBrush(ChromeStyle::ink());
        p.drawRoundedRect(QRectF((width() - h.width()) / 2,
                                 height() - ChromeStyle::homeIndicatorLift - h.height(), h.width(),
                                 h.height()),
                          h.height() / 2, h.height() / 2);
    }
}

KeyboardPanel::KeyboardPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("keyboard_panel"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void KeyboardPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ChromeStyle::keyboard());
    // Rows of key caps, so the panel reads as a keyboard in screenshots.
    const double gap = ChromeStyle::keyGap;
    const double rowHeight = (height() - gap) / ChromeStyle::keyRows - gap;
    const double keyWidth = (width() - gap) / ChromeStyle::keysInRow - gap;
    if (rowHeight <= 0 || keyWidth <= 0)
        return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ChromeStyle::key());
    for (int row = 0; row < ChromeStyle::keyRows; ++row)
        for (int k = 0; k < ChromeStyle::keysInRow; ++k)
            p.drawRoundedRect(QRectF(gap + k * (keyWidth + gap), gap + row * (rowHeight + gap),
                                     keyWidth, rowHeight),
                              4, 4);
}

} // namespace kelmoro::host
