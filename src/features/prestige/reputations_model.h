#pragma once

#include "common/base/dispose_flag.h"
#include "common/live/base_model.h"
#include "common/live/live_data.h"
#include "common/net/dio_util.h"
#include "features/prestige/service/prestige_entity.h"

#include <QString>
#include <QWidget>
#include <optional>

namespace kelmoro::prestige {

// The reputation page's view model: publishes the title name and the fetched
// reputation, reports the page's start and end to the host, and shows a
// toast when the fetch fails.
class ReputationsModel : public BaseModel {
    Q_OBJECT
public:
    ReputationsModel(qint64 userId, std::optional<QString> userName, QString fromPage,
                     QObject* parent = nullptr);

    // The reputation, published at most once.
    LiveData<PrestigeEntity> prestigeLive;
    // The name the title is built from, published once by init(): a page
    // opened without a name publishes "no name", which is not the empty text.
    LiveData<std::optional<QString>> titleLive;

    qint64 userId() const { return m_userId; }
    const std::optional<QString>& userName() const { return m_userName; }
    const QString& fromPage() const { return m_fromPage; }

    void start();
    // Publishes the name, then starts the one fetch; `context` is where a failure toast shows.
    void init(QWidget* context);
    void end();
    // Closes both values; a fetch that answers later publishes and shows nothing.
    void dispose();

    static QString pageName() { return QStringLiteral("my_expert_reputation"); }

private:
    qint64 m_userId;
    std::optional<QString> m_userName;
    QString m_fromPage;
    // The client settings in force when the page applied its parameters,
    // taken as it is built: its request goes out with them, whatever a page
    // opened after it applies meanwhile.
    net::ClientSettings m_client = net::ClientSettings::current();
    DisposeFlag m_disposed;
};

} // namespace kelmoro::prestige
