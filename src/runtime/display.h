#pragma once

#include <QSizeF>

namespace kelmoro {

// Facts about the host's display and platform, reported by the host at start.
// Until the host reports them, the primary screen stands in.
class HostDisplay {
public:
    static QSizeF windowSize();      // logical pixels
    static double devicePixelRatio();
    static bool isAndroid();

    static void setWindow(QSizeF logicalSize, double devicePixelRatio);
    static void setAndroid(bool android);
    static void reset();
};

} // namespace kelmoro
