#pragma once

#include "runtime/single.h"

#include <QString>

namespace kelmoro {

// Writes the host's answer to a page start or end to the console as `label`
// followed by "true" or "false", or the error's text when the call failed.
// The line is written whenever the answer arrives, also after the page that
// asked has closed: the answer outlives the page, and nothing else is done.
void logTrackingAnswer(Single<bool> answer, const QString& label);

} // namespace kelmoro
