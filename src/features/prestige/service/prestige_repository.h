#pragma once

#include "features/prestige/service/prestige_entity.h"
#include "runtime/single.h"

#include <cstdint>
#include <optional>

namespace kelmoro::prestige {

// The remote source of reputations: hands the API's stream on unchanged.
class PrestigeRemote {
public:
    static PrestigeRemote& getInstance();

    PrestigeRemote(const PrestigeRemote&) = delete;
    PrestigeRemote& operator=(const PrestigeRemote&) = delete;

    Single<std::optional<PrestigeEntity>> getReputations(std::int64_t userId);

private:
    PrestigeRemote() = default;
    static inline PrestigeRemote* _userRemote = nullptr;
};

// The local source of reputations: nothing is stored on the device, so it offers nothing.
class PresitigeLocal {
public:
    static PresitigeLocal& getInstance();

    PresitigeLocal(const PresitigeLocal&) = delete;
    PresitigeLocal& operator=(const PresitigeLocal&) = delete;

private:
    PresitigeLocal() = default;
    static inline PresitigeLocal* _userRemote = nullptr;
};

// What the reputation view model asks for a user's reputation.
class PrestigeRepository {
public:
    static PrestigeRepository& getInstance();

    PrestigeRepository(const PrestigeRepository&) = delete;
    PrestigeRepository& operator=(const PrestigeRepository&) = delete;

    // One event (the entity, or nothing) or one error, from the remote source.
    Single<std::optional<PrestigeEntity>> getReputations(std::int64_t userId);

    PrestigeRemote& remote;
    PresitigeLocal& local;

private:
    PrestigeRepository();
    static inline PrestigeRepository* _userRepository = nullptr;
};

} // namespace kelmoro::prestige
