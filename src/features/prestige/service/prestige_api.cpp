#include "features/prestige/service/prestige_api.h"

#include "common/net/body_decode.h"
#include "common/net/dio_util.h"
#include "runtime/shared_instance.h"

namespace kelmoro::prestige {

PrestigeApiImpl& PrestigeApiImpl::_sharedInstance()
{
    return sharedInstance(_instance, [] { return new PrestigeApiImpl; });
}

Single<std::optional<PrestigeEntity>> PrestigeApiImpl::getReputations(std::int64_t userId)
{
    // The client writes the integer as its decimal text; no value is refused here (0 included).
    Value query = Value::object();
    query["user_id"] = userId;
    return net::DioUtil::instance().get(path, query).map(&PrestigeApiImpl::entityFrom);
}

std::optional<PrestigeEntity> PrestigeApiImpl::entityFrom(const net::Response& response)
{
    // Every undecodable body reaches the page as a toast with this lead-in
    // and the place where reading stopped.
    return net::decodeEntityBody<PrestigeEntity>(response,
                                                 QStringLiteral("专家声望数据无法解析："));
}

} // namespace kelmoro::prestige
