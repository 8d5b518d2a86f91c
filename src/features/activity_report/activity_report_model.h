#pragma once

#include "common/base/dispose_flag.h"
#include "common/live/base_model.h"
#include "common/live/live_data.h"
#include "common/net/dio_util.h"
#include "features/activity_report/service/activity_report_entity.h"

#include <QWidget>
#include <optional>

namespace kelmoro::report {

// The report page's view model: loads the report into `liveData`, reports
// the page's start and end to the host, and shows a toast when loading fails.
class ActivityReportModel : public BaseModel {
    Q_OBJECT
public:
    ActivityReportModel(std::optional<qint64> surveyRecordId, std::optional<qint64> type,
                        QString fromPage, QObject* parent = nullptr);

    LiveData<ActivityReportEntity> liveData;

    std::optional<qint64> surveyRecordId() const { return m_surveyRecordId; }
    std::optional<qint64> type() const { return m_type; }
    const QString& fromPage() const { return m_fromPage; }

    // Starts the one load of the report; `context` is where a failure toast shows.
    void init(QWidget* context);
    void start();
    void end();
    void dispose();

    static QString pageName() { return QStringLiteral("brand_report"); }

private:
    std::optional<qint64> m_surveyRecordId;
    std::optional<qint64> m_type;
    QString m_fromPage;
    // The client settings in force when the page applied its parameters,
    // taken as it is built: its request goes out with them, whatever a page
    // opened after it applies meanwhile.
    net::ClientSettings m_client = net::ClientSettings::current();
    DisposeFlag m_disposed;
};

} // namespace kelmoro::report
