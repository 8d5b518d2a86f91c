#pragma once

#include "plugin/scan_image_item.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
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
// UTF-8, a float, a truncated message, more than maxScanPhotos photos)
// gives nullopt, and the caller reads the answer the general way, which
// accepts or refuses it with its usual message. Where it gives a map, that
// map equals what the general way gives.
std::optional<ScanImageMap> readScanReplyDirect(const QByteArray& answer);

// The general way builds every value of the answer before converting it, at
// some 50 bytes a value whatever its size on the wire: it takes at most this
// many values (a real photo is 7: its map, three keys and their values).
inline constexpr std::uint64_t maxScanValues = 8 * std::uint64_t(maxScanPhotos);

// Counts an answer's photos (the elements of the result's lists) and values
// without building any; says which bound it passes, or nothing when it is
// within both. Bytes that are no message are left to the decoder to refuse.
std::optional<QString> scanAnswerExcess(const QByteArray& answer);

} // namespace kelmoro::plugin
