/*
 * Stamps a page's start or end with the second read at the moment of the call, sends it to the
 * host and leaves the pending answer to the console logger.
 */
#include "common/base/page_tracking.h"

#include "common/base/temp.h"
#include "common/base/tracking_log.h"
#include "runtime/local_time.h"

namespace kelmoro {

void trackPageStart(const QString& pageName, const QString& referrer)
{
    logTrackingAnswer(Temp::pageStart(pageName, referrer, LocalTime::currentSecond()),
                      QStringLiteral("埋点 pageStart 成功？:"));
}

void trackPageEnd(const QString& pageName, const QString& referrer)
{
    logTrackingAnswer(Temp::pageEnd(pageName, referrer, LocalTime::currentSecond()),
                      QStringLiteral("埋点 pageEnd 成功？:"));
}

} // namespace kelmoro
