#pragma once

#include <QString>

#include <optional>

namespace kelmoro::net {

// Points the base URL of DioUtil::getDefOptions() at a test's own server
// (with the trailing "/"); nothing puts back the built-in debug address.
// Pages that go back to the default address can then be tested on loopback.
void setDefaultBaseUrlForTest(std::optional<QString> baseUrl);

} // namespace kelmoro::net
