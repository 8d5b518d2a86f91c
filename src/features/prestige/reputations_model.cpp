#include "features/prestige/reputations_model.h"

#include "common/base/page_tracking.h"
#include "common/toast/toast.h"
#include "features/prestige/service/prestige_repository.h"
#include "runtime/console.h"
#include "runtime/guard.h"

namespace kelmoro::prestige {

ReputationsModel::ReputationsModel(qint64 userId, std::optional<QString> userName, QString fromPage,
                                   QObject* parent)
    : BaseModel(parent), m_userId(userId), m_userName(std::move(userName)),
      m_fromPage(std::move(fromPage))
{
}

void ReputationsModel::start()
{
    trackPageStart(pageName(), m_fromPage);
}

void ReputationsModel::end()
{
    trackPageEnd(pageName(), m_fromPage);
}

void ReputationsModel::init(QWidget* context)
{
    titleLive.notifyView(m_userName);
    const auto settings = m_client.use();
    // Delivery is bound to this model; once disposed, a late answer is dropped
    // here too, since the page may still be standing while it closes.
    PrestigeRepository::getInstance().getReputations(m_userId).listen(
        this,
        [this](std::optional<PrestigeEntity> entity) {
        if (entity && !m_disposed)
            prestigeLive.notifyView(*entity);
        },
        [this, toast = guard(context, [context](const QString& text) {
                   Toast::show(context, text);
               })](const Error& error) mutable {
        if (m_disposed)
            return;
        toast(error.text()); // only while the page that asked still stands
        Console::write(error.text());
    });
}

void ReputationsModel::dispose()
{
    if (!m_disposed.dispose())
        return;
    prestigeLive.dispost();
    titleLive.dispost();
}

} // namespace kelmoro::prestige
