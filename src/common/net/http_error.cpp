#include "common/net/http_error.h"

namespace kelmoro::net {

QString DioError::typeName(DioErrorType type)
{
    switch (type) {
    case DioErrorType::connectTimeout: return QStringLiteral("connectTimeout");
    case DioErrorType::sendTimeout: return QStringLiteral("sendTimeout");
    case DioErrorType::receiveTimeout: return QStringLiteral("receiveTimeout");
    case DioErrorType::response: return QStringLiteral("response");
    case DioErrorType::cancel: return QStringLiteral("cancel");
    case DioErrorType::other: break;
    }
    return QStringLiteral("other");
}

QString DioError::text() const
{
    return QStringLiteral("DioError [DioErrorType.") + typeName(type) + QStringLiteral("]: ") + message;
}

DioError DioError::connectTimeout(int ms)
{
    return {DioErrorType::connectTimeout, QStringLiteral("Connecting timeout[%1ms]").arg(ms), std::nullopt};
}

DioError DioError::sendTimeout(int ms)
{
    return {DioErrorType::sendTimeout, QStringLiteral("Sending timeout[%1ms]").arg(ms), std::nullopt};
}

DioError DioError::receiveTimeout(int ms)
{
    return {DioErrorType::receiveTimeout, QStringLiteral("Receiving data timeout[%1ms]").arg(ms), std::nullopt};
}

DioError DioError::badStatus(Response response)
{
    const int code = response.statusCode;
    return {DioErrorType::response, QStringLiteral("Http status error [%1]").arg(code), std::move(response)};
}

} // namespace kelmoro::net
