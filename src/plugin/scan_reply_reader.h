#pragma once

#include "plugin/scan_image_item.h"

#include <QByteArray>
#include <optional>

namespace kelmoro::plugin {

// Reads a success answer to "scan_image_picker" straight from its bytes into
// photos, without building the whole reply as a JSON tree first: a library
// of 100,000 photos is some 14 MB, and the tree alone costs more time and
// memory than the photos it becomes.
//
// It takes only the shape hosts send: the answer map with its one result, a
// map of directory lists, each photo a map of "path", "realPath", "size"
// (and other keys with plain values), every length given up front. Anything
// else (an error answer, a duplicate key, a wrong type, text that is not
// UTF-8, a float, a truncated message) gives nullopt, and the caller reads
// the answer the general way, which accepts or refuses it with its usual
// message. Where it gives a map, that map equals what the general way gives.
std::optional<ScanImageMap> readScanReplyDirect(const QByteArray& answer);

} // namespace kelmoro::plugin
