#pragma once

#include <QMarginsF>
#include <QSizeF>

namespace kelmoro {

// Scales design lengths to the screen: a length marked w is n × width ÷ design
// width, one marked h is n × height ÷ design height, and a font size marked sp
// scales like a width and, with font scaling off, is divided by the system
// text scale factor so that the system text size leaves it unchanged.
class ScreenAdapter {
public:
    struct Metrics {
        QSizeF screenSize{375, 667}; // logical pixels
        double devicePixelRatio = 1.0;
        double textScaleFactor = 1.0;
        QMarginsF safeArea; // status bar, notch and home indicator, logical pixels
    };

    // Sets up the shared adapter that every scaled length reads.
    static void init(const Metrics& metrics, QSizeF designSize = QSizeF(375, 667),
                     bool allowFontScaling = false);
    // Sets up the shared adapter from the host's current window facts (size,
    // pixel ratio, safe area, text scale). True when that changed any scaled length.
    static bool initFromDisplay(QSizeF designSize = QSizeF(375, 667),
                                bool allowFontScaling = false);
    static const ScreenAdapter& instance();

    // The system's text size setting, as the host reports it (1.0 by default).
    static double systemTextScaleFactor();

    double w(double n) const { return n * m_metrics.screenSize.width() / m_design.width(); }
    double h(double n) const { return n * m_metrics.screenSize.height() / m_design.height(); }
    double sp(double n) const
    {
        const double scaled = w(n);
        return m_allowFontScaling ? scaled : scaled / m_metrics.textScaleFactor;
    }

    const Metrics& metrics() const { return m_metrics; }
    QSizeF designSize() const { return m_design; }
    bool allowFontScaling() const { return m_allowFontScaling; }

private:
    Metrics m_metrics;
    QSizeF m_design{375, 667};
    bool m_allowFontScaling = false;
};

// Short forms for layout code.
inline double sw(double n)
{
    return ScreenAdapter::instance().w(n);
}
inline double sh(double n)
{
    return ScreenAdapter::instance().h(n);
}
inline double ssp(double n)
{
    return ScreenAdapter::instance().sp(n);
}
// The pixel size an sp font shows at: text is shown at the system's text
// scale, which sp divided out with font scaling off, so the design size shows.
inline double sspShown(double n)
{
    return ssp(n) * ScreenAdapter::systemTextScaleFactor();
}

} // namespace kelmoro
