#pragma once

#include "common/json/json_reader.h"
#include "common/net/http_response.h"
#include "runtime/error.h"

#include <optional>

namespace kelmoro::net {

// The JSON document of a response body, read from the text exactly as the
// server wrote it. Throws ErrorException with `lead` followed by where
// reading stopped when the body is not JSON.
Value parseBody(const Response& response, const QString& lead);

// The decode step every entity endpoint shares: a 200 answer's body becomes
// the entity; an accepted status other than 200 gives nothing and the body is
// not read. A body that is not JSON, not an object, or not the entity's
// shape throws ErrorException whose text is `lead` followed by the reason.
template<class Entity>
std::optional<Entity> decodeEntityBody(const Response& response, const QString& lead)
{
    if (response.statusCode != 200)
        return std::nullopt;
    const Value json = parseBody(response, lead);
    try {
        // A top-level null or any other non-object fails as "top level: expected an object".
        return Entity::fromJson(json);
    } catch (const json::DecodeError& e) {
        throw ErrorException(Error(lead + QString::fromUtf8(e.what()), e));
    }
}

} // namespace kelmoro::net
