#include "common/net/body_decode.h"

#include "common/json/bounded_parse.h"

namespace kelmoro::net {

Value parseBody(const Response& response, const QString& lead)
{
    // The body is read as text even when the client already decoded it, so
    // the strict reading sees exactly what the server wrote.
    const std::string text = toStd(response.text());
    try {
        return json::parseBounded(text);
    } catch (const json::ParseError& e) {
        // Nesting too deep and numbers beyond a double read as invalid JSON,
        // at the byte where reading stopped.
        throw ErrorException(
            Error(lead + QStringLiteral("invalid JSON at byte %1").arg(qulonglong(e.byte()))));
    }
}

} // namespace kelmoro::net
