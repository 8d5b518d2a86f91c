#pragma once

#include "common/ui/titled_page.h"

#include <QStringList>
#include <optional>

namespace kelmoro::album {

// The "album" page. For now only its frame and title; the picker is a later step.
class AlbumPage : public TitledPage {
    Q_OBJECT
public:
    AlbumPage(std::optional<QString> provider, std::optional<bool> needCamera, std::optional<qint64> maxCount,
              std::optional<QStringList> selectedPath, QWidget* parent = nullptr);

    const std::optional<QString>& provider() const { return m_provider; }
    std::optional<bool> needCamera() const { return m_needCamera; }
    std::optional<qint64> maxCount() const { return m_maxCount; }
    const std::optional<QStringList>& selectedPath() const { return m_selectedPath; }

private:
    std::optional<QString> m_provider;
    std::optional<bool> m_needCamera;
    std::optional<qint64> m_maxCount;
    std::optional<QStringList> m_selectedPath;
};

} // namespace kelmoro::album
