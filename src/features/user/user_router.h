#pragma once

#include "common/router/router_baser.h"

namespace kelmoro::user {

// The user feature's router; it offers no page operation.
class UserRouter : public RouterBaser {};
// Registered in the router center; nothing looks it up.
class UserRouterImpl : public UserRouter {};

} // namespace kelmoro::user
