/*
 * Combines request settings: compose lays the request's given settings over a copy of the base,
 * but merges header and extra maps key by key, so a request can change one header and keep the
 * rest.
 */
#include "common/net/http_options.h"

namespace kelmoro::net {

namespace {
template<class T>
void take(std::optional<T>& into, const std::optional<T>& from)
{
    // Unset means not given, while a given 0 or false still replaces, so a time-out of 0 lifts a
    // shared limit.
    if (from)
        into = from;
}
} // namespace

Value mergeMaps(const Value& first, const Value& second)
{
    Value out = first.is_object() ? first : Value::object();
    if (second.is_object()) {
        // A null wins too: {a:1} with {a:null} gives {a:null}.
        for (auto it = second.begin(); it != second.end(); ++it)
            out[it.key()] = it.value();
    }
    return out;
}

Options Options::forRequest()
{
    // Options starts with these two set; left so, they would override the shared values in
    // compose.
    Options o;
    o.responseType.reset();
    o.followRedirects.reset();
    return o;
}

Options Options::compose(const Options& base, const Options& request)
{
    Options out = base;
    take(out.method, request.method);
    take(out.baseUrl, request.baseUrl);
    take(out.connectTimeout, request.connectTimeout);
    take(out.sendTimeout, request.sendTimeout);
    take(out.receiveTimeout, request.receiveTimeout);
    take(out.responseType, request.responseType);
    take(out.contentType, request.contentType);
    take(out.followRedirects, request.followRedirects);
    if (request.validateStatus)
        out.validateStatus = request.validateStatus;
    out.headers = mergeMaps(base.headers, request.headers);
    out.extra = mergeMaps(base.extra, request.extra);
    return out;
}

bool Options::defaultValidateStatus(int status)
{
    return (status >= 200 && status < 300) || status == 304;
}

QString mimeTypeOf(const QString& contentType)
{
    return contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

} // namespace kelmoro::net
