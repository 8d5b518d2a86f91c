#pragma once

#include "common/net/http_response.h"
#include "runtime/error.h"

#include <QString>
#include <optional>

namespace kelmoro::net {

// The kinds of failure the HTTP client reports.
enum class DioErrorType { connectTimeout, sendTimeout, receiveTimeout, response, cancel, other };

// A failure of the HTTP client: its kind, its message and, for the response
// kind, the response that was refused.
struct DioError {
    DioErrorType type = DioErrorType::other;
    QString message;
    std::optional<Response> response;

    // "DioError [DioErrorType.<kind>]: <message>"
    QString text() const;
    // This error as it travels through a one-shot stream.
    Error toError() const { return Error(text(), *this); }

    static QString typeName(DioErrorType type);
    static DioError connectTimeout(int ms);
    static DioError sendTimeout(int ms);
    static DioError receiveTimeout(int ms);
    static DioError badStatus(Response response);
};

// The error that DioUtil::get raises: a message and no URI.
struct HttpException {
    QString message;

    // "HttpException: <message>"
    QString text() const { return QStringLiteral("HttpException: ") + message; }
    Error toError() const { return Error(text(), *this); }
};

} // namespace kelmoro::net
