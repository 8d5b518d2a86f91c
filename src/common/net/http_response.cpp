/*
 * Reads a response's body, preferring the decoded JSON over the raw bytes, and looks up its
 * headers.
 */
#include "common/net/http_response.h"

namespace kelmoro::net {

QString Response::text() const
{
    // A body decoded to JSON null still counts as decoded.
    if (json)
        return valueText(*json);
    return QString::fromUtf8(body);
}

Value Response::data() const
{
    if (json)
        return *json;
    return Value(toStd(QString::fromUtf8(body)));
}

std::optional<QByteArray> Response::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

} // namespace kelmoro::net
