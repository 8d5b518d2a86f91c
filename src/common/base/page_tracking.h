#pragma once

#include <QString>

namespace kelmoro {

// A page's start and end as the host's tracking records them: the page's
// tracking name, where it was opened from and the current second. The host's
// answer is written to the console (see logTrackingAnswer).
void trackPageStart(const QString& pageName, const QString& referrer);
void trackPageEnd(const QString& pageName, const QString& referrer);

} // namespace kelmoro
