#pragma once

#include "common/net/base_resp_r.h"
#include "runtime/single.h"
#include "runtime/value.h"

#include <QString>

namespace kelmoro::feedback {

// The suggestion endpoint: one post of the form as typed.
class SuggestionApi {
public:
    static inline const QString path = QStringLiteral("api/v1/suggestion");

    // Points the shared client at the default address with the page's
    // "Cookie" parameter as the cookie (none: no cookie header), then posts
    // {"content": content, "phone": phone} exactly as given: nothing trimmed,
    // nothing checked. One event, the API's envelope, or one error.
    static Single<net::BaseRespR> post(const Value& pageParams, const QString& content,
                                       const QString& phone);
};

} // namespace kelmoro::feedback
