/*
 * Forwards photo scans and camera requests to the host plugin and returns its one-shot streams
 * untouched.
 */
#include "features/album/service/album_repository.h"

#include "plugin/kelmoro_flutter_plugin.h"
#include "runtime/shared_instance.h"

namespace kelmoro::album {

AlbumRepository& AlbumRepository::getInstance()
{
    // The constructor is private, so the object is created by a lambda written inside this member.
    return sharedInstance(_instance, [] { return new AlbumRepository; });
}

Single<plugin::ScanImageMap> AlbumRepository::scanPhoneImg()
{
    return plugin::KelmoroFlutterPlugin::phoneImages();
}

Single<std::optional<QString>> AlbumRepository::nativeCamera()
{
    return plugin::KelmoroFlutterPlugin::nativeCamera(QString());
}

} // namespace kelmoro::album
