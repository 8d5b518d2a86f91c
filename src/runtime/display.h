#pragma once

#include <QObject>
#include <QSizeF>

namespace kelmoro {

// Tells views that the host reported new window metrics (a rotation, a
// resize of the host's window), so they lay themselves out again.
class HostDisplayEvents : public QObject {
    Q_OBJECT
signals:
    void windowChanged(QSizeF logicalSize, double devicePixelRatio);
};

// Facts about the host's display and platform, reported by the host at start.
// Until the host reports them, the primary screen stands in.
class HostDisplay {
public:
    static QSizeF windowSize(); // logical pixels
    static double devicePixelRatio();
    static bool isAndroid();

    // Takes the window's metrics; tells events() listeners when they differ from before.
    static void setWindow(QSizeF logicalSize, double devicePixelRatio);
    static void setAndroid(bool android);
    static void reset();

    // Where changes of the window metrics are announced.
    static HostDisplayEvents* events();
};

} // namespace kelmoro
