#pragma once

#include "runtime/value.h"

#include <QString>

namespace kelmoro::net {

// Keeps credentials out of console lines and error texts. The HTTP layer
// remembers every cookie it is given or sends; text that may echo foreign
// data (response bodies, transport error texts) is passed through scrub().
class SecretFilter {
public:
    // Remembers a credential value (a whole "Cookie" header value).
    static void remember(const QString& secret);
    // Remembers the text values under every key named "cookie" (any case) of a map.
    static void rememberCookiesOf(const Value& map);
    // The text with every remembered credential replaced by a mask.
    static QString scrub(QString text);
    // Writes a console line with credentials masked.
    static void writeLine(const QString& line);
    // Whether a header or parameter name names the credential.
    static bool isCookieKey(const QString& key);
    static bool isCookieKey(const std::string& key);
    // A copy of a map without its cookie entries, for console lines.
    static Value withoutCookies(const Value& map);

    static inline const QString mask = QStringLiteral("******");
};

} // namespace kelmoro::net
