#include "features/prestige/reputations_page.h"

namespace kelmoro::prestige {

ReputationsPage::ReputationsPage(qint64 userId, std::optional<QString> userName, QString fromPage, QWidget* parent)
    : TitledPage(QStringLiteral("我的专家声望"), parent), m_userId(userId), m_userName(std::move(userName)),
      m_fromPage(std::move(fromPage))
{
    setObjectName(QStringLiteral("ReputationsPage"));
}

} // namespace kelmoro::prestige
