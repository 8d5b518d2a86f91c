#include "common/net/secret_filter.h"

#include "runtime/console.h"

#include <QStringList>
#include <algorithm>

namespace kelmoro::net {

namespace {
// Pieces of remembered credentials, longest first so a whole value is masked
// before its parts. Bounded: only the most recent credentials matter.
constexpr int kMaxPieces = 32;
// Shorter pieces would mask ordinary words and numbers all over the log: a
// whole value needs a few characters, a cookie's single value (masked on its
// own in case a server echoes it apart from the header) needs token length.
constexpr int kMinWholeLength = 4;
constexpr int kMinPartLength = 8;

QStringList& pieces()
{
    static QStringList list;
    return list;
}

void add(const QString& piece)
{
    auto& list = pieces();
    list.removeAll(piece);
    list.prepend(piece);
    while (list.size() > kMaxPieces)
        list.removeLast();
}
} // namespace

void SecretFilter::remember(const QString& secret)
{
    const QString whole = secret.trimmed();
    if (whole.size() >= kMinWholeLength)
        add(whole);
    for (const QString& pair : whole.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString value = (eq < 0 ? pair : pair.mid(eq + 1)).trimmed();
        if (value.size() >= kMinPartLength)
            add(value);
    }
    std::stable_sort(pieces().begin(), pieces().end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
}

void SecretFilter::rememberCookiesOf(const Value& map)
{
    if (!map.is_object())
        return;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (isCookieKey(it.key()) && it.value().is_string())
            remember(toQString(it.value().get_ref<const std::string&>()));
    }
}

QString SecretFilter::scrub(QString text)
{
    for (const QString& piece : pieces())
        text.replace(piece, mask);
    return text;
}

void SecretFilter::writeLine(const QString& line)
{
    Console::write(scrub(line));
}

bool SecretFilter::isCookieKey(const QString& key)
{
    return key.compare(QLatin1String("cookie"), Qt::CaseInsensitive) == 0;
}

bool SecretFilter::isCookieKey(const std::string& key)
{
    static constexpr char cookie[] = "cookie";
    if (key.size() != sizeof cookie - 1)
        return false;
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = key[i] >= 'A' && key[i] <= 'Z' ? char(key[i] - 'A' + 'a') : key[i];
        if (c != cookie[i])
            return false;
    }
    return true;
}

Value SecretFilter::withoutCookies(const Value& map)
{
    if (!map.is_object())
        return map;
    Value out = Value::object();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!isCookieKey(it.key()))
            out[it.key()] = it.value();
    }
    return out;
}

} // namespace kelmoro::net
