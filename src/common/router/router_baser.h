#pragma once

namespace kelmoro {

// The common base of every module router; routers are found by key in the
// router center and cast to their feature's interface.
class RouterBaser {
public:
    virtual ~RouterBaser() = default;
};

} // namespace kelmoro
