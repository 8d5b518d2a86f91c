#pragma once

#include "common/net/http_options.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <utility>

namespace kelmoro::net {

// What a request was made of: method, where it went, its body and settings.
struct RequestOptions {
    QString method;
    QString path;          // as the caller gave it
    QUrl url;              // joined to the base URL, with the query
    Value queryParameters; // a map, or null
    Value data;            // the body as given, or null
    Options options;       // the settings it ran with (credential headers removed once sent)
};

// An HTTP response as the caller receives it.
struct Response {
    int statusCode = 0;
    QString statusMessage;
    QList<std::pair<QByteArray, QByteArray>> headers; // as received, in order
    QByteArray body;                                  // the bytes as received
    std::optional<Value> json;                        // the body decoded, when it arrived as JSON
    RequestOptions requestOptions;

    bool isDecoded() const { return json.has_value(); }
    // The body as text; a decoded body is written back as JSON (a text value unquoted).
    QString text() const;
    // The body as a value: the decoded JSON, or the text as a JSON string.
    Value data() const;
    // The first header of that name (case-insensitive), or nothing.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

} // namespace kelmoro::net
