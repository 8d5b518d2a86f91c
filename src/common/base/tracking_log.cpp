#include "common/base/tracking_log.h"

#include "runtime/console.h"

namespace kelmoro {

void logTrackingAnswer(Single<bool> answer, const QString& label)
{
    // No page owner: the application bounds the delivery, and the handlers
    // touch nothing but the console.
    answer.listen(
        nullptr,
        [label](bool ok) {
        Console::write(label + (ok ? QStringLiteral("true") : QStringLiteral("false")));
        },
        [](const Error& e) { Console::write(e.text()); });
}

} // namespace kelmoro
