/*
 * Cancels once, setting the state before the signal so that slots see it.
 */
#include "common/net/cancel_token.h"

namespace kelmoro::net {

void CancelToken::cancel(const QString& reason)
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    m_reason = reason;
    emit cancelled(reason);
}

} // namespace kelmoro::net
