#pragma once

#include <QString>

#include <memory>
#include <utility>
#include <vector>

#include "common/router/router_baser.h"

namespace kelmoro::report {
class ActivityReportRouter;
}
namespace kelmoro::prestige {
class PrestigeRouter;
}
namespace kelmoro::album {
class AlbumRouter;
}

namespace kelmoro::app {

// The registry in which page builders find the feature routers by key.
class RouterCenterImpl {
public:
    using Map = std::vector<std::pair<QString, std::shared_ptr<RouterBaser>>>;

    // Public construction: a handle onto the shared registry.
    RouterCenterImpl();
    // The shared registry, made on first use by the private construction.
    static RouterCenterImpl& _sharedInstance();

    // Router key → router, in registration order; set once, never changed.
    const Map& map() const { return *m_map; }

    report::ActivityReportRouter* findActivityReportRouter() const;
    prestige::PrestigeRouter* findPrestigeRouter() const;
    album::AlbumRouter* findAlbumRouter() const;

    // Runs the private construction step again on the shared registry, which
    // must refuse it; only for checking that guard.
    static void _constructAgainForTest();

private:
    struct Private {};
    explicit RouterCenterImpl(Private);
    void _();
    void init();
    RouterBaser* find(const QString& key) const;

    static std::unique_ptr<RouterCenterImpl>& _instance();
    std::shared_ptr<Map> m_map;
};

} // namespace kelmoro::app
