#include "features/activity_report/service/activity_report_repository.h"

#include "features/activity_report/service/activity_report_api.h"

namespace kelmoro::report {

// The shared instances below are created on first use and never released.

ActivityReportRemote& ActivityReportRemote::getInstance()
{
    if (!_userRemote)
        _userRemote = new ActivityReportRemote;
    return *_userRemote;
}

Single<std::optional<ActivityReportEntity>> ActivityReportRemote::getActivityReport(std::optional<std::int64_t> surveyRecordId,
                                                                                    std::optional<std::int64_t> templateId)
{
    return ActivityReportApiImpl::instance().getActivityReport(surveyRecordId, templateId);
}

ActivityReportLocal& ActivityReportLocal::getInstance()
{
    if (!_userRemote)
        _userRemote = new ActivityReportLocal;
    return *_userRemote;
}

ActivityReportRepository::ActivityReportRepository(ActivityReportRemote& remote, ActivityReportLocal& local)
    : remote(remote)
    , local(local)
{
}

ActivityReportRepository& ActivityReportRepository::getInstance()
{
    if (!_userRepository)
        _userRepository = new ActivityReportRepository(ActivityReportRemote::getInstance(), ActivityReportLocal::getInstance());
    return *_userRepository;
}

Single<std::optional<ActivityReportEntity>> ActivityReportRepository::getActivityReport(std::optional<std::int64_t> surveyRecordId,
                                                                                        std::optional<std::int64_t> templateId)
{
    return remote.getActivityReport(surveyRecordId, templateId)
        .map([](std::optional<ActivityReportEntity> entity) { return entity; });
}

} // namespace kelmoro::report
