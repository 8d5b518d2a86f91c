#pragma once

#include "runtime/single.h"

#include <QString>

namespace kelmoro {

// Writes the host's answer to a page start or page end to the console: the
// label followed by "true" or "false", or the error's text form. The line is
// written whenever the answer arrives, even after the page that sent the call
// has closed (a back tap or a card tap closes it before the host answers);
// nothing else happens, so a closed page is never touched.
void logTrackingAnswer(Single<bool> answer, const QString& label);

// The labels of the two answer lines.
struct TrackingLabels {
    static QString pageStart() { return QStringLiteral("埋点 pageStart 成功？:"); }
    static QString pageEnd() { return QStringLiteral("埋点 pageEnd 成功？:"); }
};

} // namespace kelmoro
