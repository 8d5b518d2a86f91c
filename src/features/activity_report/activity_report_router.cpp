/*
 * Each request builds a fresh report page, passing both optional ids on unchecked.
 */
#include "features/activity_report/activity_report_router.h"

#include "features/activity_report/activity_report_page.h"

namespace kelmoro::report {

ActivityReportPage* ActivityReportRouterImpl::getActivityReportPage(
    std::optional<qint64> surveyRecordId, std::optional<qint64> templateId, const QString& fromPage)
{
    // Made without a parent, so the caller must own or reparent it.
    return new ActivityReportPage(surveyRecordId, templateId, fromPage);
}

} // namespace kelmoro::report
