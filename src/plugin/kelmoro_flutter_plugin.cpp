/*
 * Binds the photo plugin's two calls to one method channel, built on first use and shared from
 * then on, while each request for the event channel makes a new object; reading the replies is
 * left to ScanImagePlugn.
 */
#include "plugin/kelmoro_flutter_plugin.h"

#include "plugin/scan_image_plugn.h"

namespace kelmoro::plugin {

const MethodChannel& KelmoroFlutterPlugin::channel()
{
    static const MethodChannel channel(QString::fromLatin1(channelName));
    return channel;
}

EventChannel KelmoroFlutterPlugin::eventChannel()
{
    return EventChannel(QString::fromLatin1(eventChannelName));
}

Single<ScanImageMap> KelmoroFlutterPlugin::phoneImages()
{
    return ScanImagePlugn::scanImages(channel());
}

Single<std::optional<QString>> KelmoroFlutterPlugin::nativeCamera(const QString& authority)
{
    return ScanImagePlugn::nativeCamera(channel(), authority);
}

} // namespace kelmoro::plugin
