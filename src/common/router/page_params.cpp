/*
 * Checks page parameters one at a time and keeps the first failure. Each typed read asks present()
 * for the value, checks its type and calls fail() on a mismatch. An absent or null value gives
 * nothing without failing; that becomes an error only through require().
 */
#include "common/router/page_params.h"

#include <cstdint>

namespace kelmoro {

std::optional<qint64> parseDecimal(const QString& text)
{
    int i = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    // Catches both "" and a lone "-", which have no digits.
    if (i == text.size())
        return std::nullopt;
    // toLongLong alone would also take a leading '+' or surrounding spaces.
    for (int k = i; k < text.size(); ++k) {
        if (text[k] < QLatin1Char('0') || text[k] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    // Digits alone may still overflow: 9223372036854775808 is one past the largest value and gives
    // nothing.
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

const Value* ParamReader::present(const char* key) const
{
    if (m_message || !m_params.is_object())
        return nullptr;
    auto it = m_params.find(key);
    return it != m_params.end() && !it->is_null() ? &*it : nullptr;
}

void ParamReader::fail(const QString& message)
{
    // After text() rejects a number, require() calls fail() again with its own message; that later
    // one is dropped here.
    if (!m_message)
        m_message = message;
}

std::optional<QString> ParamReader::text(const char* key)
{
    const Value* v = present(key);
    if (!v)
        return std::nullopt;
    if (!v->is_string()) {
        fail(ParamMessages::wrongType(QString::fromLatin1(key)));
        return std::nullopt;
    }
    return toQString(v->get_ref<const std::string&>());
}

std::optional<qint64> ParamReader::decimal(const char* key)
{
    const Value* v = present(key);
    if (!v)
        return std::nullopt;
    if (!v->is_string()) {
        fail(ParamMessages::wrongType(QString::fromLatin1(key)));
        return std::nullopt;
    }
    const auto n = parseDecimal(toQString(v->get_ref<const std::string&>()));
    if (!n)
        fail(ParamMessages::notInteger(QString::fromLatin1(key)));
    return n;
}

std::optional<qint64> ParamReader::integer(const char* key)
{
    const Value* v = present(key);
    if (!v)
        return std::nullopt;
    // Large unsigned numbers count as integers too; without the range test, 9223372036854775808
    // would turn negative in get.
    if (!v->is_number_integer()
        || (v->is_number_unsigned() && v->get<quint64>() > quint64(INT64_MAX))) {
        fail(ParamMessages::wrongType(QString::fromLatin1(key)));
        return std::nullopt;
    }
    return v->get<qint64>();
}

std::optional<bool> ParamReader::boolean(const char* key)
{
    const Value* v = present(key);
    if (!v)
        return std::nullopt;
    if (!v->is_boolean()) {
        fail(ParamMessages::wrongType(QString::fromLatin1(key)));
        return std::nullopt;
    }
    return v->get<bool>();
}

std::optional<QStringList> ParamReader::textList(const char* key)
{
    const Value* v = present(key);
    if (!v)
        return std::nullopt;
    if (!v->is_array()) {
        fail(ParamMessages::wrongType(QString::fromLatin1(key)));
        return std::nullopt;
    }
    QStringList list;
    for (const Value& item : *v) {
        // One bad item fails the whole list, whereas an empty list is returned as an empty list.
        if (!item.is_string()) {
            fail(ParamMessages::wrongType(QString::fromLatin1(key)));
            return std::nullopt;
        }
        list << toQString(item.get_ref<const std::string&>());
    }
    return list;
}

} // namespace kelmoro
