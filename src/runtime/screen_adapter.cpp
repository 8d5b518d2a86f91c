#include "runtime/screen_adapter.h"

namespace kelmoro {
namespace {
ScreenAdapter& shared()
{
    static ScreenAdapter adapter;
    return adapter;
}
double& textScale()
{
    static double factor = 1.0;
    return factor;
}
} // namespace

void ScreenAdapter::init(const Metrics& metrics, QSizeF designSize, bool allowFontScaling)
{
    ScreenAdapter& a = shared();
    a.m_metrics = metrics;
    if (a.m_metrics.textScaleFactor <= 0)
        a.m_metrics.textScaleFactor = 1.0;
    if (designSize.width() > 0 && designSize.height() > 0)
        a.m_design = designSize;
    a.m_allowFontScaling = allowFontScaling;
}

const ScreenAdapter& ScreenAdapter::instance()
{
    return shared();
}

double ScreenAdapter::systemTextScaleFactor()
{
    return textScale();
}

void ScreenAdapter::setSystemTextScaleFactor(double factor)
{
    textScale() = factor > 0 ? factor : 1.0;
}

} // namespace kelmoro
