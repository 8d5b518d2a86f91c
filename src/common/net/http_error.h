#pragma once

#include "common/net/http_response.h"
#include "runtime/error.h"

#include <QString>
#include <optional>

namespace kelmoro::net {

// The kinds of failure the HTTP client reports.
enum class ClientErrorKind { connectTimeout, sendTimeout, receiveTimeout, response, cancel, other };

// A failure of the HTTP client: its kind, its message and, for the response
// kind, the response that was refused.
struct ClientError {
    ClientErrorKind type = ClientErrorKind::other;
    QString message;
    std::optional<Response> response;

    // "ClientError [<kind>]: <message>"
    QString text() const;
    // This error as it travels through a one-shot stream.
    Error toError() const { return Error(text(), *this); }

    static QString typeName(ClientErrorKind type);
    static ClientError connectTimeout(int ms);
    static ClientError sendTimeout(int ms);
    static ClientError receiveTimeout(int ms);
    static ClientError badStatus(Response response);
};

// The error that DioUtil::get raises: a message and no URI.
struct HttpException {
    QString message;

    // "HttpException: <message>"
    QString text() const { return QStringLiteral("HttpException: ") + message; }
    Error toError() const { return Error(text(), *this); }
};

} // namespace kelmoro::net
