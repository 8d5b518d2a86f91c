#pragma once

#include "features/activity_report/service/activity_report_entity.h"
#include "runtime/single.h"

#include <cstdint>
#include <optional>

namespace kelmoro::report {

// The remote source of reports: hands the API's stream on unchanged.
class ActivityReportRemote {
public:
    static ActivityReportRemote& getInstance();

    ActivityReportRemote(const ActivityReportRemote&) = delete;
    ActivityReportRemote& operator=(const ActivityReportRemote&) = delete;

    Single<std::optional<ActivityReportEntity>> getActivityReport(
        std::optional<std::int64_t> surveyRecordId, std::optional<std::int64_t> templateId);

private:
    ActivityReportRemote() = default;
    static inline ActivityReportRemote* _userRemote = nullptr;
};

// The local source of reports: nothing is stored on the device, so it offers nothing.
class ActivityReportLocal {
public:
    static ActivityReportLocal& getInstance();

    ActivityReportLocal(const ActivityReportLocal&) = delete;
    ActivityReportLocal& operator=(const ActivityReportLocal&) = delete;

private:
    ActivityReportLocal() = default;
    static inline ActivityReportLocal* _userRemote = nullptr;
};

// What the report view model asks for a report.
class ActivityReportRepository {
public:
    static ActivityReportRepository& getInstance();

    ActivityReportRepository(const ActivityReportRepository&) = delete;
    ActivityReportRepository& operator=(const ActivityReportRepository&) = delete;

    // One event (the entity, or nothing) or one error, from the remote source.
    Single<std::optional<ActivityReportEntity>> getActivityReport(
        std::optional<std::int64_t> surveyRecordId, std::optional<std::int64_t> templateId);

    ActivityReportRemote& remote;
    ActivityReportLocal& local;

private:
    ActivityReportRepository(ActivityReportRemote& remote, ActivityReportLocal& local);
    static inline ActivityReportRepository* _userRepository = nullptr;
};

} // namespace kelmoro::report
