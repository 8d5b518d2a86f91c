/*
 * Passes photo scans and camera requests straight to the host plugin through one shared instance.
 */
#include "features/album/album_repository.h"

#include "plugin/kelmoro_flutter_plugin.h"

namespace kelmoro::album {

// Null until the first getInstance call creates the object; nothing here deletes it afterwards.
AlbumRepository* AlbumRepository::_instance = nullptr;

AlbumRepository& AlbumRepository::getInstance()
{
    if (!_instance)
        _instance = new AlbumRepository; // shared for the life of the module
    return *_instance;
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
