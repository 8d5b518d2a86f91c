/*
 * Formats a channel failure in one substitution pass, so percent signs inside a field stay
 * literal.
 */
#include "runtime/channel/channel_error.h"

namespace kelmoro {

QString ChannelError::text() const
{
    return QStringLiteral("ChannelError(%1, %2, %3)")
        .arg(code, message.value_or(QStringLiteral("null")), valueText(details));
}

} // namespace kelmoro
