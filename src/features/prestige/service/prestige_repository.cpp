/*
 * Passes a request for a user's reputations from the repository through the remote source to the
 * API object, whose stream comes back the same way. Building the repository first obtains both
 * sources, because it keeps references to them.
 */
#include "features/prestige/service/prestige_repository.h"

#include "features/prestige/service/prestige_api.h"
#include "runtime/shared_instance.h"

namespace kelmoro::prestige {

PrestigeRemote& PrestigeRemote::getInstance()
{
    return sharedInstance(_userRemote, [] { return new PrestigeRemote; });
}

Single<std::optional<PrestigeEntity>> PrestigeRemote::getReputations(std::int64_t userId)
{
    return PrestigeApiImpl::instance().getReputations(userId);
}

PresitigeLocal& PresitigeLocal::getInstance()
{
    return sharedInstance(_userRemote, [] { return new PresitigeLocal; });
}

PrestigeRepository::PrestigeRepository()
    : remote(PrestigeRemote::getInstance()), local(PresitigeLocal::getInstance())
{
}

PrestigeRepository& PrestigeRepository::getInstance()
{
    return sharedInstance(_userRepository, [] { return new PrestigeRepository; });
}

Single<std::optional<PrestigeEntity>> PrestigeRepository::getReputations(std::int64_t userId)
{
    // The mapping returns the entity as it came, so an empty optional reaches the caller still
    // empty.
    return remote.getReputations(userId).map(
        [](std::optional<PrestigeEntity> entity) { return entity; });
}

} // namespace kelmoro::prestige
