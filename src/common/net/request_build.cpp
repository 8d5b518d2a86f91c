/*
 * Prepares the parts of a request as plain text and bytes and answers yes-or-no questions about
 * headers, statuses and origins. target joins path and base and adds the query from encodePairs;
 * encodeBody uses the same encoder for form maps, so null values and lists are treated alike in
 * both places. Nothing here keeps state between calls, so each result depends on the arguments
 * alone.
 */
#include "common/net/request_build.h"

#include "common/net/http_options.h"

namespace kelmoro::net::request {

namespace {

const QString kFormMime = QStringLiteral("application/x-www-form-urlencoded");
const QString kJsonContentType = QStringLiteral("application/json; charset=utf-8");
const QString kTextContentType = QStringLiteral("text/plain; charset=utf-8");

// Text of a scalar for a query or form value; maps and lists as JSON.
QString scalarText(const Value& v)
{
    if (v.is_string())
        return toQString(v.get_ref<const std::string&>());
    // Invalid UTF-8 inside the value is replaced instead of making dump throw.
    return toQString(v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

bool isAbsoluteHttpUrl(const QString& path)
{
    return path.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || path.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString target(const QString& baseUrl, const QString& path, const Value& queryParameters)
{
    QString target = path;
    if (!isAbsoluteHttpUrl(target)) {
        // Drops one of two meeting slashes: "base/" and "/list" give "base/list".
        if (baseUrl.endsWith(QLatin1Char('/')) && target.startsWith(QLatin1Char('/')))
            target.remove(0, 1);
        target.prepend(baseUrl);
    }
    const QByteArray query = encodePairs(queryParameters);
    if (!query.isEmpty()) {
        // The query must go before the fragment, and a '?' inside the fragment doesn't count:
        // "/a?x=1#top" with y=2 gives "/a?x=1&y=2#top".
        const qsizetype fragment = target.indexOf(QLatin1Char('#'));
        const qsizetype at = fragment < 0 ? target.size() : fragment;
        const QChar joint =
            target.left(at).contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
        target.insert(at, joint + QString::fromLatin1(query));
    }
    return target;
}

QByteArray encodePairs(const Value& map)
{
    QByteArray out;
    if (!map.is_object())
        return out;
    auto addPair = [&out](const std::string& key, const Value& v) {
        if (v.is_null())
            return;
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(toQString(key));
        out += '=';
        out += QUrl::toPercentEncoding(scalarText(v));
    };
    for (auto it = map.begin(); it != map.end(); ++it) {
        // {"id": [1, null, 2]} gives "id=1&id=2"; an empty list adds nothing.
        if (it.value().is_array()) {
            for (const Value& item : it.value())
                addPair(it.key(), item);
        } else {
            addPair(it.key(), it.value());
        }
    }
    return out;
}

Body encodeBody(const Value& data, const QString& contentType)
{
    Body body{contentType, {}};
    // Null data keeps the caller's content type but has no bytes.
    if (data.is_null())
        return body;
    if (body.contentType.isEmpty())
        body.contentType = data.is_string() ? kTextContentType : kJsonContentType;
    // Text is tested first, so a string under the form type goes out as it is, while a list under
    // that type falls through to JSON.
    if (data.is_string())
        body.bytes = QByteArray::fromStdString(data.get_ref<const std::string&>());
    else if (mimeTypeOf(body.contentType) == kFormMime && data.is_object())
        body.bytes = encodePairs(data);
    else
        body.bytes = QByteArray::fromStdString(
            data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return body;
}

QByteArray headerValue(const Value& value)
{
    return value.is_string() ? QByteArray::fromStdString(value.get_ref<const std::string&>())
                             : scalarText(value).toUtf8();
}

bool hasLineBreakOrNul(const QByteArray& bytes)
{
    return bytes.contains('\r') || bytes.contains('\n') || bytes.contains('\0');
}

bool isJsonMime(const QByteArray& contentType)
{
    static const QByteArray json = "application/json";
    const QByteArray value = contentType.trimmed();
    if (!value.startsWith(json) && value.left(json.size()).compare(json, Qt::CaseInsensitive) != 0)
        return false;
    if (value.size() == json.size())
        return true;
    // The mime type must end here, or "application/jsonp" would pass. The index is in range, as a
    // value of equal length has already returned.
    const char next = value.at(json.size());
    return next == ';' || next == ' ' || next == '\t';
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const QString scheme = a.scheme().toLower();
    // One default serves both URLs, since differing schemes fail anyway; an https URL without a
    // port matches the same one with 443.
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(defaultPort) == b.port(defaultPort);
}

bool isCredentialHeader(const QByteArray& name)
{
    return name.compare("cookie", Qt::CaseInsensitive) == 0
           || name.compare("authorization", Qt::CaseInsensitive) == 0
           || name.compare("proxy-authorization", Qt::CaseInsensitive) == 0;
}

} // namespace kelmoro::net::request
