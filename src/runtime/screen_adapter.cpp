/*
 * Holds the one adapter behind every scaled length and refills it in place, either from given
 * metrics or from the host's. Lengths worked out before a change keep their old values until asked
 * for again.
 */
#include "runtime/screen_adapter.h"

#include "runtime/display.h"

namespace kelmoro {
namespace {
ScreenAdapter& shared()
{
    static ScreenAdapter adapter;
    return adapter;
}
} // namespace

void ScreenAdapter::init(const Metrics& metrics, QSizeF designSize, bool allowFontScaling)
{
    ScreenAdapter& a = shared();
    a.m_metrics = metrics;
    // sp() divides by this factor, so zero or less becomes 1.0.
    if (a.m_metrics.textScaleFactor <= 0)
        a.m_metrics.textScaleFactor = 1.0;
    // An empty design size keeps the previous one, so w() and h() have positive divisors.
    if (designSize.width() > 0 && designSize.height() > 0)
        a.m_design = designSize;
    a.m_allowFontScaling = allowFontScaling;
}

bool ScreenAdapter::initFromDisplay(QSizeF designSize, bool allowFontScaling)
{
    Metrics metrics;
    metrics.screenSize = HostDisplay::windowSize();
    metrics.devicePixelRatio = HostDisplay::devicePixelRatio();
    metrics.safeArea = HostDisplay::safeArea();
    metrics.textScaleFactor = systemTextScaleFactor();
    // Must be a copy: a reference would see init()'s changes and compare equal.
    const ScreenAdapter before = shared();
    init(metrics, designSize, allowFontScaling);
    const ScreenAdapter& after = shared();
    // Pixel ratio and safe area are stored too, but no scaled length uses them.
    return before.m_metrics.screenSize != after.m_metrics.screenSize
           || before.m_metrics.textScaleFactor != after.m_metrics.textScaleFactor
           || before.m_design != after.m_design
           || before.m_allowFontScaling != after.m_allowFontScaling;
}

const ScreenAdapter& ScreenAdapter::instance()
{
    return shared();
}

double ScreenAdapter::systemTextScaleFactor()
{
    return HostDisplay::textScale();
}

} // namespace kelmoro
