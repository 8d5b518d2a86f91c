/*
 * Writes a response envelope as one line of JSON-like text for people to read.
 */
#include "common/net/base_resp_r.h"

namespace kelmoro::net {

namespace {
QString quoted(const std::optional<QString>& v)
{
    return QLatin1Char('"') + v.value_or(QStringLiteral("null")) + QLatin1Char('"');
}
QString quoted(const std::optional<Value>& v)
{
    // An absent value goes on as an empty optional, so both overloads write it as "null" inside
    // quotes; only an absent code appears as a bare null.
    return quoted(v ? std::optional<QString>(valueText(*v)) : std::nullopt);
}
} // namespace

QString BaseRespR::text() const
{
    return QStringLiteral("{\"status\":") + quoted(std::optional<QString>(status))
           + QStringLiteral(",\"code\":") + (code ? QString::number(*code) : QStringLiteral("null"))
           + QStringLiteral(",\"msg\":") + quoted(msg) + QStringLiteral(",\"data\":") + quoted(data)
           + QStringLiteral(",\"extra\":") + quoted(extra) + QStringLiteral(",\"userType\":")
           + quoted(userType) + QLatin1Char('}');
}

} // namespace kelmoro::net
