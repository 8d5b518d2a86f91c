#pragma once

#include "runtime/value.h"

#include <QString>
#include <optional>

namespace kelmoro::net {

// Turns the host's build-configuration name and cookie into the shared HTTP
// client's base URL and "Cookie" header.
class Api {
public:
    // The shared instance, created on first use.
    static Api& getInstance();

    // The API origin of "debug", "dev" or "release" (exact match); nothing otherwise.
    std::optional<QString> getBaseUrl(const std::optional<QString>& buildConfig) const;

    // Applies the configuration that the parameter map names; false, with
    // nothing changed, when it names none of the three.
    bool initBuildConfig(const Value& params);

    // Points the shared client at `baseUrl` (the module's default address
    // when none) with the default options, and takes the page parameters'
    // "Cookie" text as the cookie (anything else: no cookie header). For
    // pages that name their server themselves rather than by configuration.
    void initPageClient(const Value& params, const std::optional<QString>& baseUrl = std::nullopt);

    // The cookie of the module's own start route: the environment variable
    // KELMORO_DEBUG_COOKIE when set, else the build setting; nothing when both are empty.
    static std::optional<QString> debugCookie();

private:
    Api() = default;
    static Api* intance;
};

} // namespace kelmoro::net
