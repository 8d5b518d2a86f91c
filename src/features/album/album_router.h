#pragma once

#include "common/router/router_baser.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kelmoro::album {

class AlbumPage;

// Hands out the photo picker page.
class AlbumRouter : public RouterBaser {
public:
    virtual AlbumPage* getAlbumPage(const std::optional<QString>& provider,
                                    std::optional<bool> needCamera, std::optional<qint64> maxCount,
                                    const std::optional<QStringList>& selectedPath) = 0;
};

// The album router; keeps nothing of the pages it makes.
class AlbumRouterImpl : public AlbumRouter {
public:
    AlbumPage* getAlbumPage(const std::optional<QString>& provider, std::optional<bool> needCamera,
                            std::optional<qint64> maxCount,
                            const std::optional<QStringList>& selectedPath) override;
};

} // namespace kelmoro::album
