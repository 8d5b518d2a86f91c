/*
 * Passes a report request from the repository through the remote source to the API object, and
 * hands the resulting stream back. The objects involved are shared instances made on first use,
 * and the local source takes no part in the request.
 */
#include "features/activity_report/service/activity_report_repository.h"

#include "features/activity_report/service/activity_report_api.h"
#include "runtime/shared_instance.h"

namespace kelmoro::report {

ActivityReportRemote& ActivityReportRemote::getInstance()
{
    return sharedInstance(_userRemote, [] { return new ActivityReportRemote; });
}

Single<std::optional<ActivityReportEntity>> ActivityReportRemote::getActivityReport(
    std::optional<std::int64_t> surveyRecordId, std::optional<std::int64_t> templateId)
{
    return ActivityReportApiImpl::instance().getActivityReport(surveyRecordId, templateId);
}

ActivityReportLocal& ActivityReportLocal::getInstance()
{
    return sharedInstance(_userRemote, [] { return new ActivityReportLocal; });
}

// In the initialisers the outer names are the reference members and the inner ones the parameters;
// both sources must outlive the repository.
ActivityReportRepository::ActivityReportRepository(ActivityReportRemote& remote,
                                                   ActivityReportLocal& local)
    : remote(remote), local(local)
{
}

ActivityReportRepository& ActivityReportRepository::getInstance()
{
    return sharedInstance(_userRepository, [] {
        return new ActivityReportRepository(ActivityReportRemote::getInstance(),
                                            ActivityReportLocal::getInstance());
    });
}

Single<std::optional<ActivityReportEntity>> ActivityReportRepository::getActivityReport(
    std::optional<std::int64_t> surveyRecordId, std::optional<std::int64_t> templateId)
{
    // The map returns the entity as it came, an empty one included; errors are not handled here.
    return remote.getActivityReport(surveyRecordId, templateId)
        .map([](std::optional<ActivityReportEntity> entity) { return entity; });
}

} // namespace kelmoro::report
