#include "common/net/body_decode.h"

namespace kelmoro::net {

Value parseBody(const Response& response, const QString& lead)
{
    // The body is read as text even when the client already decoded it, so
    // the strict reading sees exactly what the server wrote.
    const std::string text = toStd(response.text());
    try {
        return Value::parse(text);
    } catch (const Value::parse_error& e) {
        throw ErrorException(Error(lead + QStringLiteral("invalid JSON at byte %1").arg(qulonglong(e.byte))));
    }
}

} // namespace kelmoro::net
