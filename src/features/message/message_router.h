#pragma once

#include "common/router/router_baser.h"

namespace kelmoro::message {

// The message feature's router; it offers no page operation.
class MessageRouter : public RouterBaser {};
// Registered in the router center; nothing looks it up.
class MessageRouterImpl : public MessageRouter {};

} // namespace kelmoro::message
