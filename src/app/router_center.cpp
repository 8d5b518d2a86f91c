/*
 * Keeps one list of feature routers and hands out typed pointers into it. The first use goes
 * through _sharedInstance(), whose private construction runs _() and init() to fill the list. Each
 * public handle then copies only the shared pointer to that list, so handles are cheap and see the
 * same routers.
 */
#include "app/router_center.h"

#include "features/activity_report/activity_report_router.h"
#include "features/album/album_router.h"
#include "features/message/message_router.h"
#include "features/prestige/prestige_router.h"
#include "features/user/user_router.h"

#include <functional>
#include <stdexcept>

namespace kelmoro::app {

std::unique_ptr<RouterCenterImpl>& RouterCenterImpl::_instance()
{
    static std::unique_ptr<RouterCenterImpl> instance;
    return instance;
}

RouterCenterImpl::RouterCenterImpl() : m_map(_sharedInstance().m_map) {}

RouterCenterImpl::RouterCenterImpl(Private)
{
    _();
}

RouterCenterImpl& RouterCenterImpl::_sharedInstance()
{
    auto& instance = _instance();
    // This must be the private constructor: the public one calls _sharedInstance() itself and
    // would recurse without end while the instance is still unset.
    if (!instance)
        instance.reset(new RouterCenterImpl(Private{}));
    return *instance;
}

void RouterCenterImpl::_()
{
    // The map is null only until the first run, so a second run throws here, before the existing
    // routers are touched.
    if (m_map)
        throw std::logic_error("too many RouterCenter instance!!!  fix it ");
    m_map = std::make_shared<Map>();
    init();
}

void RouterCenterImpl::_constructAgainForTest()
{
    _sharedInstance()._();
}

void RouterCenterImpl::init()
{
    // Each router is made only when its key is put.
    const std::vector<std::pair<QString, std::function<std::shared_ptr<RouterBaser>()>>> table = {
        {QStringLiteral("prestigeModel"),
         [] { return std::make_shared<prestige::PrestigeImpl>(); }},
        {QStringLiteral("albumModel"), [] { return std::make_shared<album::AlbumRouterImpl>(); }},
        {QStringLiteral("ActivityReportModel"),
         [] { return std::make_shared<report::ActivityReportRouterImpl>(); }},
        {QStringLiteral("messageModel"),
         [] { return std::make_shared<message::MessageRouterImpl>(); }},
        {QStringLiteral("userModel"), [] { return std::make_shared<user::UserRouterImpl>(); }},
    };
    for (const auto& [key, make] : table) {
        if (!find(key))
            m_map->emplace_back(key, make());
    }
}

RouterBaser* RouterCenterImpl::find(const QString& key) const
{
    for (const auto& [k, router] : *m_map) {
        if (k == key)
            return router.get();
    }
    return nullptr;
}

report::ActivityReportRouter* RouterCenterImpl::findActivityReportRouter() const
{
    // The cast gives null both when find() returns null and when the router under the key has
    // another type.
    return dynamic_cast<report::ActivityReportRouter*>(find(QStringLiteral("ActivityReportModel")));
}

prestige::PrestigeRouter* RouterCenterImpl::findPrestigeRouter() const
{
    return dynamic_cast<prestige::PrestigeRouter*>(find(QStringLiteral("prestigeModel")));
}

album::AlbumRouter* RouterCenterImpl::findAlbumRouter() const
{
    return dynamic_cast<album::AlbumRouter*>(find(QStringLiteral("albumModel")));
}

} // namespace kelmoro::app
