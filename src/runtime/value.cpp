/*
 * Turns dynamic values into Qt text: whole values for printing, single map entries for reading.
 */
#include "runtime/value.h"

namespace kelmoro {

QString valueText(const Value& v)
{
    if (v.is_string())
        return toQString(v.get_ref<const std::string&>());
    // Indent -1 keeps one line; replace substitutes invalid UTF-8 where the default handler would
    // throw.
    return toQString(v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<QString> textAt(const Value& map, const char* key)
{
    if (!map.is_object())
        return std::nullopt;
    auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        return std::nullopt;
    return toQString(it->get_ref<const std::string&>());
}

} // namespace kelmoro
