#pragma once

#include "features/activity_report/service/activity_report_entity.h"
#include "runtime/single.h"

#include <cstdint>
#include <optional>

namespace kelmoro::net {
struct Response;
}

namespace kelmoro::report {

// Calls the report endpoint and turns its answer into the report entity.
class ActivityReportApiImpl {
public:
    // The shared instance: every use of the API goes through this one object.
    static ActivityReportApiImpl& instance() { return _sharedInstance(); }

    ActivityReportApiImpl(const ActivityReportApiImpl&) = delete;
    ActivityReportApiImpl& operator=(const ActivityReportApiImpl&) = delete;

    // Starts the GET at once. One event: the entity, or nothing for an accepted
    // status other than 200; or one error: the client's failure, or a body
    // that is not a report document.
    Single<std::optional<ActivityReportEntity>> getActivityReport(
        std::optional<std::int64_t> surveyRecordId, std::optional<std::int64_t> templateId);

    // The event for one response; throws ErrorException for an undecodable body.
    static std::optional<ActivityReportEntity> entityFrom(const net::Response& response);

    static inline const QString path = QStringLiteral("api/v1/survey_question/report");

private:
    ActivityReportApiImpl() = default;
    static ActivityReportApiImpl& _sharedInstance();

    static inline ActivityReportApiImpl* _instance = nullptr;
};

} // namespace kelmoro::report
