#pragma once

#include "features/prestige/service/prestige_entity.h"
#include "runtime/single.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace kelmoro::net {
struct Response;
}

namespace kelmoro::prestige {

// Calls the reputation endpoint and turns its answer into the reputation entity.
class PrestigeApiImpl {
public:
    // The shared instance: every use of the API goes through this one object.
    static PrestigeApiImpl& instance() { return _sharedInstance(); }

    PrestigeApiImpl(const PrestigeApiImpl&) = delete;
    PrestigeApiImpl& operator=(const PrestigeApiImpl&) = delete;

    // Starts the GET at once. One event: the entity, or nothing for an
    // accepted status other than 200; or one error: the client's failure, or
    // a body that is not a reputation document.
    Single<std::optional<PrestigeEntity>> getReputations(std::int64_t userId);

    // The event for one response; throws ErrorException for an undecodable body.
    static std::optional<PrestigeEntity> entityFrom(const net::Response& response);

    static inline const QString path = QStringLiteral("api/v1/reputations");

private:
    PrestigeApiImpl() = default;
    static PrestigeApiImpl& _sharedInstance();

    static inline PrestigeApiImpl* _instance = nullptr;
};

} // namespace kelmoro::prestige
