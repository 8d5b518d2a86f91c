#pragma once

#include "common/router/page_params.h"
#include "runtime/page_container.h"

#include <optional>

namespace kelmoro::app {

// The five page builders, in their registration order.
std::vector<std::pair<QString, PageBuilder>> pageBuilders();

// The builder of the module's own route "/".
QWidget* buildRootRoute();

// Texts of the pages shown when a builder cannot produce its page.
using BuilderMessages = ParamMessages;
using kelmoro::parseDecimal;

} // namespace kelmoro::app
