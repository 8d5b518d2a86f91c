#pragma once

#include "runtime/error.h"
#include "runtime/value.h"

#include <QString>
#include <optional>

namespace kelmoro {

// A failed channel call or event: an error answer of the host, or a failure
// the module met on the way (no handler, bytes it could not read, a reply of
// the wrong shape). It travels as the detail of an Error whose text is
// "ChannelError(code, message, details)", with "null" for what is absent.
struct ChannelError {
    QString code;
    std::optional<QString> message;
    Value details;

    // Codes of the failures the module itself reports.
    static constexpr const char* noHandler =
        "no_handler"; // nobody on the host side handles the channel or method
    static constexpr const char* noReply =
        "no_reply"; // the host gave up the call without answering
    static constexpr const char* badMessage =
        "bad_message"; // the host's bytes are not a message of the codec
    static constexpr const char* badReply = "bad_reply"; // a well-formed answer of the wrong shape
    static constexpr const char* badArgument =
        "bad_argument"; // the module's own arguments could not be encoded

    QString text() const;
    Error toError() const { return Error(text(), *this); }
    bool operator==(const ChannelError& o) const
    {
        return code == o.code && message == o.message && details == o.details;
    }
};

} // namespace kelmoro
