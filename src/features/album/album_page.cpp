#include "features/album/album_page.h"

namespace kelmoro::album {

AlbumPage::AlbumPage(std::optional<QString> provider, std::optional<bool> needCamera, std::optional<qint64> maxCount,
                     std::optional<QStringList> selectedPath, QWidget* parent)
    : TitledPage(QStringLiteral("相册"), parent), m_provider(std::move(provider)), m_needCamera(needCamera),
      m_maxCount(maxCount), m_selectedPath(std::move(selectedPath))
{
    setObjectName(QStringLiteral("AlbumPage"));
}

} // namespace kelmoro::album
