/*
 * Makes a new page on every call and passes the arguments on unchanged; no parent is given, so the
 * caller has to place or delete it.
 */
#include "features/prestige/prestige_router.h"

#include "features/prestige/reputations_page.h"

namespace kelmoro::prestige {

ReputationsPage* PrestigeImpl::getReputationsPage(qint64 userId,
                                                  const std::optional<QString>& userName,
                                                  const QString& fromPage)
{
    return new ReputationsPage(userId, userName, fromPage);
}

} // namespace kelmoro::prestige
