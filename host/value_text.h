#pragma once

#include <kelmoro/kelmoro_host.h>

#include <QString>

#include <optional>
#include <string>

namespace kelmoro::host {

// Texts between the module's values (UTF-8 std::string) and Qt's.
inline QString qText(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline std::string stdText(const QString& s)
{
    return s.toStdString();
}
// The text under `key` of a map; nothing when it is missing or not a text.
inline std::optional<QString> textAt(const Value& map, const char* key)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return qText(it->get_ref<const std::string&>());
}

} // namespace kelmoro::host
