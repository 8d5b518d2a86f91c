#include "common/base/tracking_log.h"

#include "runtime/console.h"

namespace kelmoro {

void logTrackingAnswer(Single<bool> answer, const QString& label)
{
    // No owner of the page's: the delivery lives as long as the application.
    answer.listen(
        nullptr, [label](bool ok) { Console::write(label + (ok ? QStringLiteral("true") : QStringLiteral("false"))); },
        [](const Error& e) { Console::write(e.text()); });
}

} // namespace kelmoro
