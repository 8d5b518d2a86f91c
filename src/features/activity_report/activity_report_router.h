#pragma once

#include "common/router/router_baser.h"

#include <QString>
#include <optional>

namespace kelmoro::report {

class ActivityReportPage;

// Hands out the activity report page.
class ActivityReportRouter : public RouterBaser {
public:
    virtual ActivityReportPage* getActivityReportPage(std::optional<qint64> surveyRecordId,
                                                      std::optional<qint64> templateId,
                                                      const QString& fromPage) = 0;
};

// The report router; keeps nothing of the pages it makes.
class ActivityReportRouterImpl : public ActivityReportRouter {
public:
    ActivityReportPage* getActivityReportPage(std::optional<qint64> surveyRecordId,
                                              std::optional<qint64> templateId,
                                              const QString& fromPage) override;
};

} // namespace kelmoro::report
