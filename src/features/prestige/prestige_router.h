#pragma once

#include "common/router/router_baser.h"

#include <QString>
#include <optional>

namespace kelmoro::prestige {

class ReputationsPage;

// Hands out the expert reputation page.
class PrestigeRouter : public RouterBaser {
public:
    virtual ReputationsPage* getReputationsPage(qint64 userId,
                                                const std::optional<QString>& userName,
                                                const QString& fromPage) = 0;
};

// The reputation router; keeps nothing of the pages it makes.
class PrestigeImpl : public PrestigeRouter {
public:
    ReputationsPage* getReputationsPage(qint64 userId, const std::optional<QString>& userName,
                                        const QString& fromPage) override;
};

} // namespace kelmoro::prestige
