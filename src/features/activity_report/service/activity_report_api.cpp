#include "features/activity_report/service/activity_report_api.h"

#include "common/json/bounded_parse.h"
#include "common/net/dio_util.h"

namespace kelmoro::report {

namespace {

// Every undecodable body reaches the page as a toast with this lead-in and
// the place where reading stopped.
Error undecodable(const QString& detail, std::any cause = {})
{
    return Error(QStringLiteral("报告数据无法解析：") + detail, std::move(cause));
}

} // namespace

ActivityReportApiImpl& ActivityReportApiImpl::_sharedInstance()
{
    // Created on first use and never released.
    if (!_instance)
        _instance = new ActivityReportApiImpl;
    return *_instance;
}

Single<std::optional<ActivityReportEntity>> ActivityReportApiImpl::getActivityReport(std::optional<std::int64_t> surveyRecordId,
                                                                                     std::optional<std::int64_t> templateId)
{
    // An absent id stays null here; the client leaves null values out of the query.
    Value query = Value::object();
    query["survey_record_id"] = surveyRecordId ? Value(*surveyRecordId) : Value(nullptr);
    query["template_id"] = templateId ? Value(*templateId) : Value(nullptr);
    return net::DioUtil::instance().get(path, query).map(&ActivityReportApiImpl::entityFrom);
}

std::optional<ActivityReportEntity> ActivityReportApiImpl::entityFrom(const net::Response& response)
{
    if (response.statusCode != 200)
        return std::nullopt;
    // The body is read as text even when the client already decoded it, so
    // the strict reading below sees exactly what the server wrote.
    const std::string text = toStd(response.text());
    Value document;
    try {
        document = json::parseBounded(text);
    } catch (const json::ParseError& e) {
        // Nesting too deep and numbers out of range read as invalid JSON, at the byte where reading stopped.
        throw ErrorException(undecodable(QStringLiteral("invalid JSON at byte %1").arg(qulonglong(e.byte()))));
    }
    try {
        // A top-level null or any other non-object fails here as "top level: expected an object".
        return ActivityReportEntity::fromJson(document);
    } catch (const DecodeError& e) {
        throw ErrorException(undecodable(QString::fromUtf8(e.what()), e));
    } catch (const nlohmann::json::exception& e) {
        throw ErrorException(undecodable(QString::fromUtf8(e.what())));
    }
}

} // namespace kelmoro::report
