#pragma once

#include <memory>

namespace kelmoro {

// The common type of the entries of a list whose rows come in several kinds.
// A list tells the kinds apart by their dynamic type and shows each with the
// row view of its kind.
class ListItem {
public:
    virtual ~ListItem() = default;

protected:
    ListItem() = default;
    ListItem(const ListItem&) = default;
    ListItem& operator=(const ListItem&) = default;
};

using ListItemPtr = std::shared_ptr<const ListItem>;

} // namespace kelmoro
