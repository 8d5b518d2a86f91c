#include "features/activity_report/service/activity_report_api.h"

#include "common/net/body_decode.h"
#include "common/net/dio_util.h"
#include "runtime/shared_instance.h"

namespace kelmoro::report {

ActivityReportApiImpl& ActivityReportApiImpl::_sharedInstance()
{
    return sharedInstance(_instance, [] { return new ActivityReportApiImpl; });
}

Single<std::optional<ActivityReportEntity>> ActivityReportApiImpl::getActivityReport(
    std::optional<std::int64_t> surveyRecordId, std::optional<std::int64_t> templateId)
{
    // An absent id stays null here; the client leaves null values out of the query.
    Value query = Value::object();
    query["survey_record_id"] = surveyRecordId ? Value(*surveyRecordId) : Value(nullptr);
    query["template_id"] = templateId ? Value(*templateId) : Value(nullptr);
    return net::DioUtil::instance().get(path, query).map(&ActivityReportApiImpl::entityFrom);
}

std::optional<ActivityReportEntity> ActivityReportApiImpl::entityFrom(const net::Response& response)
{
    // Every undecodable body reaches the page as a toast with this lead-in
    // and the place where reading stopped.
    return net::decodeEntityBody<ActivityReportEntity>(response,
                                                       QStringLiteral("报告数据无法解析："));
}

} // namespace kelmoro::report
