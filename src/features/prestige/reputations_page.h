#pragma once

#include "common/ui/titled_page.h"

#include <optional>

namespace kelmoro::prestige {

// The "prestige" page. For now only its frame and title; its content is a later step.
class ReputationsPage : public TitledPage {
    Q_OBJECT
public:
    ReputationsPage(qint64 userId, std::optional<QString> userName, QString fromPage, QWidget* parent = nullptr);

    qint64 userId() const { return m_userId; }
    const std::optional<QString>& userName() const { return m_userName; }
    const QString& fromPage() const { return m_fromPage; }

private:
    qint64 m_userId;
    std::optional<QString> m_userName;
    QString m_fromPage;
};

} // namespace kelmoro::prestige
