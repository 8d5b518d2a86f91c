/*
 * Creates a new photo picker page for each request, passing absent parameters on as absent; the
 * page gets no parent, so the caller must take ownership.
 */
#include "features/album/album_router.h"

#include "features/album/album_page.h"

namespace kelmoro::album {

AlbumPage* AlbumRouterImpl::getAlbumPage(const std::optional<QString>& provider,
                                         std::optional<bool> needCamera,
                                         std::optional<qint64> maxCount,
                                         const std::optional<QStringList>& selectedPath)
{
    return new AlbumPage(provider, needCamera, maxCount, selectedPath);
}

} // namespace kelmoro::album
