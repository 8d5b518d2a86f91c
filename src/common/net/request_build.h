#pragma once

#include "runtime/value.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// The pure parts of making an HTTP request: the target URL, the query and
// body encodings, and the checks on headers and redirects. No network
// manager is involved, so each is tested on its own.
namespace kelmoro::net::request {

// Whether `path` is an absolute http:// or https:// URL (any case).
bool isAbsoluteHttpUrl(const QString& path);

// The URL text of a request: `path` joined to `baseUrl` (one "/" between
// them) unless it is an absolute http(s) URL, then the query (see
// encodePairs) added with "?" or "&", before any fragment.
QString target(const QString& baseUrl, const QString& path, const Value& queryParameters);

// "k=v&k2=v2" of a map, every byte outside the unreserved set
// percent-encoded. A null value leaves its key out; a list repeats its key;
// maps and lists inside are written as JSON. Not a map: nothing.
QByteArray encodePairs(const Value& map);

// A request body and the content type it goes with.
struct Body {
    QString contentType;
    QByteArray bytes;
};
// Null data: no body. A text goes as it is (text/plain unless a type is
// set), a map under the form type as form pairs, anything else as JSON
// (application/json unless a type is set).
Body encodeBody(const Value& data, const QString& contentType);

// The text a header value is sent as: a text as it is, other scalars as JSON.
QByteArray headerValue(const Value& value);
// A line break or NUL would let a value (the host's cookie) smuggle in
// headers of its own; such a request is refused.
bool hasLineBreakOrNul(const QByteArray& bytes);

// Whether a content type's mime type is exactly application/json, any case.
bool isJsonMime(const QByteArray& contentType);

bool isRedirectStatus(int status);
// Scheme, host and port (with the scheme's default port filled in).
bool sameOrigin(const QUrl& a, const QUrl& b);
// Headers that prove who the user is: they go to the origin they were set
// for and nowhere else.
bool isCredentialHeader(const QByteArray& name);

} // namespace kelmoro::net::request
