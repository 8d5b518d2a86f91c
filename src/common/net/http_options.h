#pragma once

#include "runtime/value.h"

#include <QString>
#include <functional>
#include <optional>

namespace kelmoro::net {

// How a response body is handed to the caller: decoded from JSON, or as text.
enum class ResponseType { json, plain };

// Names of request methods.
struct Method {
    static inline const QString get = QStringLiteral("GET");
    static inline const QString post = QStringLiteral("POST");
    static inline const QString put = QStringLiteral("PUT");
    static inline const QString patch = QStringLiteral("PATCH");
    static inline const QString delete_ = QStringLiteral("DELETE");
    static inline const QString head = QStringLiteral("HEAD");
};

// One set of request settings. A default-constructed set is a new, empty
// option set: JSON responses, redirects followed, empty header and extra maps,
// everything else unset. Unset time-outs (or 0) mean no limit.
struct Options {
    std::optional<QString> method;
    std::optional<QString> baseUrl;
    std::optional<int> connectTimeout; // ms
    std::optional<int> sendTimeout;    // ms; silence while the body is being sent
    std::optional<int> receiveTimeout; // ms; silence between data arrivals
    Value headers = Value::object();   // text values; a null value is left out of the request
    Value extra = Value::object();
    std::optional<ResponseType> responseType = ResponseType::json;
    std::optional<QString> contentType;
    std::function<bool(int)> validateStatus; // unset: 200–299 and 304 are accepted
    std::optional<bool> followRedirects = true;

    // A per-request set in which nothing is given, so every shared setting applies.
    static Options forRequest();

    // The settings a request runs with: `request`'s given settings over `base`'s;
    // header and extra maps hold `base`'s entries, then `request`'s (which win).
    static Options compose(const Options& base, const Options& request);

    // The accepted statuses when no validator is set.
    static bool defaultValidateStatus(int status);
};

// A new map holding `first`'s entries, then `second`'s (which win on the same key).
Value mergeMaps(const Value& first, const Value& second);

// Mime type of a content-type value, lower case, without parameters.
QString mimeTypeOf(const QString& contentType);

} // namespace kelmoro::net
