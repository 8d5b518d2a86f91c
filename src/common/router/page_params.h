#pragma once

#include "runtime/value.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace kelmoro {

// Texts of the error page a builder shows when it cannot read its parameters.
struct ParamMessages {
    static QString missing() { return QStringLiteral("出错：需要传递的参数为空"); }
    // A required value the page cannot do without is absent.
    static QString required(const QString& key)
    {
        return QStringLiteral("出错：缺少参数 %1").arg(key);
    }
    // A record id that is not a decimal integer within 64 bits.
    static QString notInteger(const QString& key)
    {
        return QStringLiteral("出错：参数 %1 不是有效的整数").arg(key);
    }
    // A value of another type than the page expects.
    static QString wrongType(const QString& key)
    {
        return QStringLiteral("出错：参数 %1 的类型不正确").arg(key);
    }
};

// Reads a decimal integer: an optional '-' and digits, nothing else, within 64 bits.
std::optional<qint64> parseDecimal(const QString& text);

// Reads a page's opening parameters in the order the builder asks for them.
// An absent or null value reads as nothing. The first problem found is kept
// as the message of the error page; every read after it gives nothing, so
// the message is always about the first bad value in that order.
//
//     ParamReader p(params);
//     const auto fromPage = p.require(p.text("fromPage"), ParamMessages::missing());
//     const auto id = p.decimal("survey_record_id");
//     if (p.failed())
//         return new ErrorPage(p.message());
class ParamReader {
public:
    explicit ParamReader(const Value& params) : m_params(params) {}

    // A string.
    std::optional<QString> text(const char* key);
    // A string holding a decimal integer (see parseDecimal).
    std::optional<qint64> decimal(const char* key);
    // A JSON integer within 64 bits (not a real, not a string).
    std::optional<qint64> integer(const char* key);
    // true or false.
    std::optional<bool> boolean(const char* key);
    // A list of strings.
    std::optional<QStringList> textList(const char* key);

    // `read` as it is; when it is empty and nothing failed before, fails with `message`.
    template<class T>
    std::optional<T> require(std::optional<T> read, const QString& message)
    {
        if (!read)
            fail(message);
        return read;
    }
    // As above with "出错：缺少参数 KEY".
    template<class T>
    std::optional<T> require(std::optional<T> read, const char* key)
    {
        return require(std::move(read), ParamMessages::required(QString::fromLatin1(key)));
    }

    bool failed() const { return m_message.has_value(); }
    // The first problem's message (empty when none).
    QString message() const { return m_message.value_or(QString()); }

private:
    // The value under `key` when it is there, not null, and nothing failed yet.
    const Value* present(const char* key) const;
    void fail(const QString& message);

    const Value& m_params;
    std::optional<QString> m_message;
};

} // namespace kelmoro
