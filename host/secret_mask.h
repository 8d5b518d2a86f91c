#pragma once

#include <kelmoro/kelmoro_host.h>

#include <QString>

namespace kelmoro::host {

// Keeps the user's credential out of what the host writes: logs, dumps and
// messages. Whatever sits under a key named "cookie" (any case) is replaced
// by kCookieMask; a null stays null, so "no cookie" still reads as such.
namespace secret {

inline const char* const kCookieMask = "******";

bool isCookieKey(const std::string& key);
// A copy of `v` with every value under a cookie key masked, at any depth.
Value masked(const Value& v);
// The same for JSON text as a person typed it, which may be unfinished or
// broken: the text is kept as it is, only the value after each "cookie" key
// is replaced (to the end of the text when it is cut short).
QString maskedText(const QString& text);

} // namespace secret

} // namespace kelmoro::host
