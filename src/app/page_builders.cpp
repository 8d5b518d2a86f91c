#include "app/page_builders.h"

#include "app/error_page.h"
#include "app/router_center.h"
#include "common/net/api.h"
#include "features/activity_report/activity_report_page.h"
#include "features/activity_report/activity_report_router.h"
#include "features/album/album_page.h"
#include "features/album/album_router.h"
#include "features/feedback/comment_suggest.h"
#include "features/message/message_home_page.h"
#include "features/prestige/prestige_router.h"
#include "features/prestige/reputations_page.h"

#include <variant>

namespace kelmoro::app {

std::optional<qint64> parseDecimal(const QString& text)
{
    int i = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    for (int k = i; k < text.size(); ++k) {
        if (text[k] < QLatin1Char('0') || text[k] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

namespace {

// A parameter read: absent, a value, or the text of the error page to show.
template<class T>
using Read = std::variant<std::optional<T>, QString>;

bool hasValue(const Value& params, const char* key)
{
    if (!params.is_object())
        return false;
    auto it = params.find(key);
    return it != params.end() && !it->is_null();
}

Read<QString> readText(const Value& params, const char* key)
{
    if (!hasValue(params, key))
        return std::optional<QString>();
    const Value& v = params.at(key);
    if (!v.is_string())
        return BuilderMessages::wrongType(QString::fromLatin1(key));
    return std::optional<QString>(toQString(v.get_ref<const std::string&>()));
}

Read<qint64> readDecimal(const Value& params, const char* key)
{
    if (!hasValue(params, key))
        return std::optional<qint64>();
    const Value& v = params.at(key);
    if (!v.is_string())
        return BuilderMessages::wrongType(QString::fromLatin1(key));
    const auto n = parseDecimal(toQString(v.get_ref<const std::string&>()));
    if (!n)
        return BuilderMessages::notInteger(QString::fromLatin1(key));
    return std::optional<qint64>(*n);
}

Read<bool> readBool(const Value& params, const char* key)
{
    if (!hasValue(params, key))
        return std::optional<bool>();
    const Value& v = params.at(key);
    if (!v.is_boolean())
        return BuilderMessages::wrongType(QString::fromLatin1(key));
    return std::optional<bool>(v.get<bool>());
}

Read<qint64> readInteger(const Value& params, const char* key)
{
    if (!hasValue(params, key))
        return std::optional<qint64>();
    const Value& v = params.at(key);
    if (!v.is_number_integer() || (v.is_number_unsigned() && v.get<quint64>() > quint64(INT64_MAX)))
        return BuilderMessages::wrongType(QString::fromLatin1(key));
    return std::optional<qint64>(v.get<qint64>());
}

Read<QStringList> readTextList(const Value& params, const char* key)
{
    if (!hasValue(params, key))
        return std::optional<QStringList>();
    const Value& v = params.at(key);
    if (!v.is_array())
        return BuilderMessages::wrongType(QString::fromLatin1(key));
    QStringList list;
    for (const Value& item : v) {
        if (!item.is_string())
            return BuilderMessages::wrongType(QString::fromLatin1(key));
        list << toQString(item.get_ref<const std::string&>());
    }
    return std::optional<QStringList>(list);
}

template<class T>
const QString* failure(const Read<T>& r)
{
    return std::get_if<QString>(&r);
}

template<class T>
const std::optional<T>& value(const Read<T>& r)
{
    return std::get<std::optional<T>>(r);
}

// Every value is checked before the build configuration is applied, so a
// request that ends on the error page leaves the configuration as it was.
QWidget* buildActivityReport(const QString&, const Value& params, const QString&)
{
    const auto fromPage = readText(params, "fromPage");
    if (const QString* e = failure(fromPage))
        return new ErrorPage(*e);
    if (!value(fromPage))
        return new ErrorPage(BuilderMessages::missing());
    const auto recordId = readDecimal(params, "survey_record_id");
    if (const QString* e = failure(recordId))
        return new ErrorPage(*e);
    const auto templateId = readDecimal(params, "template_id");
    if (const QString* e = failure(templateId))
        return new ErrorPage(*e);

    net::Api::getInstance().initBuildConfig(params);
    report::ActivityReportRouter* router = RouterCenterImpl().findActivityReportRouter();
    return router->getActivityReportPage(value(recordId), value(templateId), *value(fromPage));
}

QWidget* buildPrestige(const QString&, const Value& params, const QString&)
{
    const auto fromPage = readText(params, "fromPage");
    if (const QString* e = failure(fromPage))
        return new ErrorPage(*e);
    if (!value(fromPage))
        return new ErrorPage(BuilderMessages::missing());
    const auto userId = readDecimal(params, "userId");
    if (const QString* e = failure(userId))
        return new ErrorPage(*e);
    if (!value(userId))
        return new ErrorPage(BuilderMessages::required(QStringLiteral("userId")));
    const auto userName = readText(params, "userName");
    if (const QString* e = failure(userName))
        return new ErrorPage(*e);

    net::Api::getInstance().initBuildConfig(params);
    prestige::PrestigeRouter* router = RouterCenterImpl().findPrestigeRouter();
    return router->getReputationsPage(*value(userId), value(userName), *value(fromPage));
}

QWidget* buildAlbum(const QString&, const Value& params, const QString&)
{
    const auto provider = readText(params, "provider");
    if (const QString* e = failure(provider))
        return new ErrorPage(*e);
    const auto needCamera = readBool(params, "needCamera");
    if (const QString* e = failure(needCamera))
        return new ErrorPage(*e);
    const auto maxCount = readInteger(params, "maxCount");
    if (const QString* e = failure(maxCount))
        return new ErrorPage(*e);
    const auto selectedPath = readTextList(params, "selectedPath");
    if (const QString* e = failure(selectedPath))
        return new ErrorPage(*e);
    album::AlbumRouter* router = RouterCenterImpl().findAlbumRouter();
    return router->getAlbumPage(value(provider), value(needCamera), value(maxCount), value(selectedPath));
}

QWidget* buildMessageHome(const QString&, const Value& params, const QString&)
{
    return new message::MessageHomePage(params);
}

QWidget* buildCommentSuggest(const QString&, const Value& params, const QString&)
{
    return new feedback::CommentSuggest(params);
}

} // namespace

std::vector<std::pair<QString, PageBuilder>> pageBuilders()
{
    return {
        {QStringLiteral("comment_suggest"), buildCommentSuggest},
        {QStringLiteral("message_home"), buildMessageHome},
        {QStringLiteral("album"), buildAlbum},
        {QStringLiteral("prestige"), buildPrestige},
        {QStringLiteral("activity_report"), buildActivityReport},
    };
}

QWidget* buildRootRoute()
{
    Value config = Value::object();
    config["Cookie"] = net::Api::debugCookie().value_or(QString()).toStdString();
    config["buildConfig"] = "debug";
    net::Api::getInstance().initBuildConfig(config);
    report::ActivityReportRouter* router = RouterCenterImpl().findActivityReportRouter();
    return router->getActivityReportPage(279, 1, QString());
}

} // namespace kelmoro::app
