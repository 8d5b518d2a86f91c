#pragma once

#include "plugin/scan_image_item.h"
#include "runtime/channel/event_channel.h"
#include "runtime/channel/method_channel.h"
#include "runtime/single.h"

#include <QString>
#include <optional>

namespace kelmoro::plugin {

// The module's entry to the host's photo plugin: the method channel
// "kelmoro_flutter_plugin" and the image event channel beside it.
class KelmoroFlutterPlugin {
public:
    static constexpr const char* channelName = "kelmoro_flutter_plugin";
    static constexpr const char* eventChannelName = "kelmoro_flutter_plugin_event";

    static const MethodChannel& channel();
    // Image events: maps keyed like the scan reply whose lists hold, per
    // position, null or a map with a new displayable "path".
    static EventChannel eventChannel();

    // Every call asks the host again; nothing is cached.
    static Single<ScanImageMap> phoneImages();
    static Single<std::optional<QString>> nativeCamera(const QString& authority);
};

} // namespace kelmoro::plugin
