#pragma once

#include <QMarginsF>
#include <QObject>
#include <QSizeF>

namespace kelmoro {

// Tells views that the host reported new window metrics (a rotation, a
// resize of the host's window), so they lay themselves out again.
class HostDisplayEvents : public QObject {
    Q_OBJECT
signals:
    void windowChanged(QSizeF logicalSize, double devicePixelRatio);
    // Any of the window facts changed (size, ratio, safe area, keyboard, text scale).
    void factsChanged();
};

// Everything a host reports about its window in one consistent update: a
// rotation or the keyboard coming up changes several of these at once.
struct WindowFacts {
    QSizeF size; // logical pixels
    double devicePixelRatio = 1.0;
    QMarginsF safeArea;          // status bar, notch and home indicator, logical pixels
    double keyboardHeight = 0.0; // over the window's bottom edge; 0 while hidden
    double textScale = 1.0;      // the system's text size setting
};

// Facts about the host's display and platform, reported by the host at start.
// Until the host reports them, the primary screen stands in.
class HostDisplay {
public:
    static QSizeF windowSize(); // logical pixels
    static double devicePixelRatio();
    static bool isAndroid();
    static QMarginsF safeArea();
    static double keyboardHeight();
    static double textScale();
    static WindowFacts facts();

    // Takes the window's metrics; tells events() listeners when they differ from before.
    static void setWindow(QSizeF logicalSize, double devicePixelRatio);
    // Takes all window facts at once (the values are checked by the caller);
    // windowChanged follows when size or ratio differ, factsChanged when anything does.
    static void setFacts(const WindowFacts& facts);
    static void setAndroid(bool android);
    static void reset();

    // Where changes of the window metrics are announced.
    static HostDisplayEvents* events();
};

} // namespace kelmoro
