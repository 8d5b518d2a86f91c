/*
 * Sets up the shared client from the page's parameters, then posts the two-field body. The set-up
 * comes first so that the request goes out with this page's settings.
 */
#include "features/feedback/service/suggestion_api.h"

#include "common/net/api.h"
#include "common/net/dio_util.h"

namespace kelmoro::feedback {

Single<net::BaseRespR> SuggestionApi::post(const Value& pageParams, const QString& content,
                                           const QString& phone)
{
    net::Api::getInstance().initPageClient(pageParams);
    Value body = Value::object();
    body["content"] = toStd(content);
    body["phone"] = toStd(phone);
    return net::DioUtil::instance().requestR(net::Method::post, path, body);
}

} // namespace kelmoro::feedback
