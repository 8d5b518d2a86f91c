#include "secret_mask.h"

namespace kelmoro::host::secret {

namespace {
// One past the closing quote of the string literal whose opening quote is at
// `from`, or the end of a text that stops inside it.
qsizetype stringEnd(const QString& t, qsizetype from)
{
    qsizetype i = from + 1;
    while (i < t.size()) {
        if (t[i] == QLatin1Char('\\')) {
            i += 2;
            continue;
        }
        if (t[i] == QLatin1Char('"'))
            return i + 1;
        ++i;
    }
    return t.size();
}

// One past the JSON value that starts at `from`: a string, an object or list
// up to its matching bracket (brackets inside strings do not count), or a
// bare word up to the next separator.
qsizetype valueEnd(const QString& t, qsizetype from)
{
    const QChar first = t[from];
    if (first == QLatin1Char('"'))
        return stringEnd(t, from);
    if (first == QLatin1Char('{') || first == QLatin1Char('[')) {
        int depth = 0;
        qsizetype i = from;
        while (i < t.size()) {
            const QChar c = t[i];
            if (c == QLatin1Char('"')) {
                i = stringEnd(t, i);
                continue;
            }
            if (c == QLatin1Char('{') || c == QLatin1Char('['))
                ++depth;
            else if ((c == QLatin1Char('}') || c == QLatin1Char(']')) && --depth == 0)
                return i + 1;
            ++i;
        }
        return t.size();
    }
    qsizetype i = from;
    while (i < t.size() && t[i] != QLatin1Char(',') && t[i] != QLatin1Char('}')
           && t[i] != QLatin1Char(']') && !t[i].isSpace())
        ++i;
    return i;
}

qsizetype skipSpace(const QString& t, qsizetype i)
{
    while (i < t.size() && t[i].isSpace())
        ++i;
    return i;
}

// Whether a string literal (quotes included) spells a cookie key; decoded as
// JSON, so an escaped spelling such as "\u0063ookie" counts too.
bool namesCookie(const QString& literal)
{
    const QByteArray utf8 = literal.toUtf8();
    const Value v = Value::parse(utf8.begin(), utf8.end(), nullptr, false);
    return v.is_string() && isCookieKey(v.get_ref<const std::string&>());
}
} // namespace

bool isCookieKey(const std::string& key)
{
    return QString::fromUtf8(key.data(), qsizetype(key.size()))
               .compare(QLatin1String("cookie"), Qt::CaseInsensitive)
           == 0;
}

Value masked(const Value& v)
{
    if (v.is_object()) {
        Value out = Value::object();
        for (const auto& [key, value] : v.items()) {
            if (isCookieKey(key) && !value.is_null())
                out[key] = kCookieMask;
            else
                out[key] = masked(value);
        }
        return out;
    }
    if (v.is_array()) {
        Value out = Value::array();
        for (const Value& item : v)
            out.push_back(masked(item));
        return out;
    }
    return v;
}

QString maskedText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != QLatin1Char('"')) {
            out += text[i++];
            continue;
        }
        const qsizetype end = stringEnd(text, i);
        const QString literal = text.mid(i, end - i);
        out += literal;
        i = end;
        const qsizetype colon = skipSpace(text, i);
        if (colon >= text.size() || text[colon] != QLatin1Char(':') || !namesCookie(literal))
            continue;
        const qsizetype start = skipSpace(text, colon + 1);
        out += text.mid(i, start - i);
        i = start;
        if (start >= text.size())
            break;
        const qsizetype stop = valueEnd(text, start);
        out += text.mid(start, stop - start) == QLatin1String("null")
                   ? QStringLiteral("null")
                   : QStringLiteral("\"%1\"").arg(QLatin1String(kCookieMask));
        i = stop;
    }
    return out;
}

} // namespace kelmoro::host::secret
