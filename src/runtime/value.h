#pragma once

#include <nlohmann/json.hpp>

#include <QString>
#include <optional>

namespace kelmoro {

// The module's one dynamic value: page parameters, channel arguments and
// decoded JSON. Keeps key order and tells integers from reals.
using Value = nlohmann::ordered_json;

inline QString toQString(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline std::string toStd(const QString& s)
{
    return s.toStdString();
}

// Text form of a value for console lines: strings unquoted, everything else as JSON.
QString valueText(const Value& v);

// Reads a text entry of a map; nothing when the key is missing, null, or not a text.
std::optional<QString> textAt(const Value& map, const char* key);

} // namespace kelmoro
