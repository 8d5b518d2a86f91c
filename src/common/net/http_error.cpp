/*
 * Turns the HTTP client's failures into kinds and readable messages. Each factory fills in the
 * kind and a message with its number, and text() puts the kind's name in front:
 * connectTimeout(3000) reads "ClientError [connectTimeout]: Connecting timeout[3000ms]".
 */
#include "common/net/http_error.h"

namespace kelmoro::net {

QString ClientError::typeName(ClientErrorKind type)
{
    switch (type) {
    case ClientErrorKind::connectTimeout: return QStringLiteral("connectTimeout");
    case ClientErrorKind::sendTimeout: return QStringLiteral("sendTimeout");
    case ClientErrorKind::receiveTimeout: return QStringLiteral("receiveTimeout");
    case ClientErrorKind::response: return QStringLiteral("response");
    case ClientErrorKind::cancel: return QStringLiteral("cancel");
    // Shares the return after the switch, which also names any value that matches no case.
    case ClientErrorKind::other: break;
    }
    return QStringLiteral("other");
}

QString ClientError::text() const
{
    return QStringLiteral("ClientError [") + typeName(type) + QStringLiteral("]: ") + message;
}

ClientError ClientError::connectTimeout(int ms)
{
    return {ClientErrorKind::connectTimeout, QStringLiteral("Connecting timeout[%1ms]").arg(ms),
            std::nullopt};
}

ClientError ClientError::sendTimeout(int ms)
{
    return {ClientErrorKind::sendTimeout, QStringLiteral("Sending timeout[%1ms]").arg(ms),
            std::nullopt};
}

ClientError ClientError::receiveTimeout(int ms)
{
    return {ClientErrorKind::receiveTimeout, QStringLiteral("Receiving data timeout[%1ms]").arg(ms),
            std::nullopt};
}

ClientError ClientError::badStatus(Response response)
{
    // Copied before the response is moved into the result, so the message never depends on a
    // moved-from object.
    const int code = response.statusCode;
    return {ClientErrorKind::response, QStringLiteral("Http status error [%1]").arg(code),
            std::move(response)};
}

} // namespace kelmoro::net
