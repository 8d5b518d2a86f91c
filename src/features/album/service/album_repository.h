#pragma once

#include "plugin/scan_image_item.h"
#include "runtime/single.h"

#include <QString>
#include <optional>

namespace kelmoro::album {

// The album view model's one source of photos and camera results: each call
// goes to the host's photo plugin at once and comes back as a one-shot stream
// carrying the result or the call's error, unchanged.
class AlbumRepository {
public:
    static AlbumRepository& getInstance();

    Single<plugin::ScanImageMap> scanPhoneImg();
    // Always asks with the empty authority; the reply may be "" or nothing.
    Single<std::optional<QString>> nativeCamera();

private:
    AlbumRepository() = default;
    static inline AlbumRepository* _instance = nullptr;
};

} // namespace kelmoro::album
