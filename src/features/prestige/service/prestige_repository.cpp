#include "features/prestige/service/prestige_repository.h"

#include "features/prestige/service/prestige_api.h"

namespace kelmoro::prestige {

// The shared instances below are created on first use and never released.

PrestigeRemote& PrestigeRemote::getInstance()
{
    if (!_userRemote)
        _userRemote = new PrestigeRemote;
    return *_userRemote;
}

Single<std::optional<PrestigeEntity>> PrestigeRemote::getReputations(std::int64_t userId)
{
    return PrestigeApiImpl::instance().getReputations(userId);
}

PresitigeLocal& PresitigeLocal::getInstance()
{
    if (!_userRemote)
        _userRemote = new PresitigeLocal;
    return *_userRemote;
}

PrestigeRepository::PrestigeRepository() : remote(PrestigeRemote::getInstance()), local(PresitigeLocal::getInstance()) {}

PrestigeRepository& PrestigeRepository::getInstance()
{
    if (!_userRepository)
        _userRepository = new PrestigeRepository;
    return *_userRepository;
}

Single<std::optional<PrestigeEntity>> PrestigeRepository::getReputations(std::int64_t userId)
{
    return remote.getReputations(userId).map([](std::optional<PrestigeEntity> entity) { return entity; });
}

} // namespace kelmoro::prestige
