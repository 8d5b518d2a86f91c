#pragma once

#include "common/net/http_response.h"

#include <QString>
#include <optional>

namespace kelmoro::net {

// The API's response envelope as DioUtil::requestR reads it.
struct BaseRespR {
    QString status;                // the HTTP status in decimal, "200" or "201"
    std::optional<qint64> code;    // the envelope's "error"
    std::optional<QString> msg;    // the envelope's "message"
    std::optional<Value> data;     // the envelope's "data"
    std::optional<Value> extra;    // the envelope's "extra"
    std::optional<Value> userType; // the envelope's "user_type"
    Response response;

    // One line: {"status":"200","code":0,"msg":"ok","data":"null",...}; every
    // value quoted except the code, an absent one written as null.
    QString text() const;
};

} // namespace kelmoro::net
