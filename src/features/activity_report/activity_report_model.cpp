/*
 * Loads one report for the page. The state calls start(), then init(), whose reply goes to
 * liveData or, on failure, to a toast and the console. Leaving through the bar's actions calls
 * end(); the state's destructor calls only dispose(), so a page torn down otherwise reports no
 * end.
 */
#include "features/activity_report/activity_report_model.h"

#include "common/base/page_tracking.h"
#include "common/toast/toast.h"
#include "features/activity_report/service/activity_report_repository.h"
#include "runtime/console.h"
#include "runtime/guard.h"

namespace kelmoro::report {

ActivityReportModel::ActivityReportModel(std::optional<qint64> surveyRecordId,
                                         std::optional<qint64> type, QString fromPage,
                                         QObject* parent)
    : BaseModel(parent), m_surveyRecordId(surveyRecordId), m_type(type),
      m_fromPage(std::move(fromPage))
{
}

void ActivityReportModel::init(QWidget* context)
{
    // Held until init() returns, so the request below is issued while it lives.
    const auto settings = m_client.use();
    ActivityReportRepository::getInstance()
        .getActivityReport(m_surveyRecordId, m_type)
        .listen(
            this,
            [this](std::optional<ActivityReportEntity> entity) {
        // An empty result leaves liveData as it was.
        if (entity && !m_disposed)
            liveData.notifyView(*entity);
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

void ActivityReportModel::start()
{
    trackPageStart(pageName(), m_fromPage);
}

void ActivityReportModel::end()
{
    trackPageEnd(pageName(), m_fromPage);
}

void ActivityReportModel::dispose()
{
    // The load's callbacks test this flag, so a late reply does not reach liveData after its
    // teardown.
    if (!m_disposed.dispose())
        return;
    liveData.dispost();
}

} // namespace kelmoro::report
