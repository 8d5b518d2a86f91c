/*
 * Turns host parameters into a base URL and a cookie for the shared DioUtil client.
 * initBuildConfig picks one of three compiled-in origins by name, while initPageClient takes the
 * address from its caller and starts from the default options. Both pass an HttpConfig to
 * DioUtil::setConfig, which merges it into the options already in force.
 */
#include "common/net/api.h"

#include "common/net/dio_util.h"
#include "common/net/secret_filter.h"

#include <QtGlobal>

namespace kelmoro::net {

namespace {
// Runs at compile time for the assertions below. A text shorter than the prefix fails at its
// terminating null, so nothing past its end is read.
constexpr bool startsWith(const char* text, const char* prefix)
{
    while (*prefix) {
        if (*text++ != *prefix++)
            return false;
    }
    return true;
}
static_assert(startsWith(KELMORO_DEBUG_BASE_URL, "http://"), "the debug API origin is plain HTTP");
static_assert(startsWith(KELMORO_DEV_BASE_URL, "http://"),
              "the development API origin is plain HTTP");
static_assert(startsWith(KELMORO_RELEASE_BASE_URL, "https://"),
              "the release API origin must use HTTPS");

const char* const kCookieVariable = "KELMORO_DEBUG_COOKIE";
} // namespace

Api* Api::intance = nullptr;

Api& Api::getInstance()
{
    if (!intance)
        intance = new Api;
    return *intance;
}

std::optional<QString> Api::getBaseUrl(const std::optional<QString>& buildConfig) const
{
    if (!buildConfig)
        return std::nullopt;
    if (*buildConfig == QLatin1String("debug"))
        return QStringLiteral(KELMORO_DEBUG_BASE_URL);
    if (*buildConfig == QLatin1String("dev"))
        return QStringLiteral(KELMORO_DEV_BASE_URL);
    if (*buildConfig == QLatin1String("release"))
        return QStringLiteral(KELMORO_RELEASE_BASE_URL);
    return std::nullopt;
}

bool Api::initBuildConfig(const Value& params)
{
    // The cookie is masked even where the host put it under an unexpected key.
    SecretFilter::rememberCookiesOf(params);
    SecretFilter::writeLine(QStringLiteral("PARAMS!! ")
                            + valueText(SecretFilter::withoutCookies(params)));

    // A "buildConfig" that is not a text names no configuration.
    const auto baseUrl = getBaseUrl(textAt(params, "buildConfig"));
    if (!baseUrl)
        return false;

    // "cookie" wins when it holds a text; a cookie that is no text counts as none.
    Value cookie;
    // With neither text present the cookie stays null, and setConfig then writes that null over
    // the shared "Cookie" header, so a cookie from an earlier configuration does not carry over.
    if (const auto lower = textAt(params, "cookie"))
        cookie = toStd(*lower);
    else if (const auto upper = textAt(params, "Cookie"))
        cookie = toStd(*upper);
    Value nativeCookie = Value::object();
    nativeCookie["Cookie"] = cookie;

    HttpConfig config;
    config.options.baseUrl = *baseUrl + QLatin1Char('/');
    config.nativeCookie = std::move(nativeCookie);
    DioUtil::instance().setConfig(config);
    return true;
}

void Api::initPageClient(const Value& params, const std::optional<QString>& baseUrl)
{
    HttpConfig config;
    config.options = DioUtil::getDefOptions();
    if (baseUrl)
        config.options.baseUrl = *baseUrl;
    config.nativeCookie = Value::object();
    if (params.is_object()) {
        // Only the capitalised key counts here. A value that is not a text is copied as it is and
        // dropped later by DioUtil::_mergeNativeCookie.
        if (auto cookie = params.find("Cookie"); cookie != params.end())
            config.nativeCookie["Cookie"] = *cookie;
    }
    DioUtil::instance().setConfig(config);
}

std::optional<QString> Api::debugCookie()
{
    QString cookie = qEnvironmentVariable(kCookieVariable);
    // A variable that is unset and one set to an empty text both fall back to the build setting.
    if (cookie.isEmpty())
        cookie = QStringLiteral(KELMORO_DEBUG_COOKIE);
    if (cookie.isEmpty())
        return std::nullopt;
    SecretFilter::remember(cookie);
    return cookie;
}

} // namespace kelmoro::net
