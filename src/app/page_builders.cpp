/*
 * Maps page names to functions that turn the host's params into widgets, and builds the module's
 * own first route. Three builders read their values through a ParamReader, return an ErrorPage if
 * it failed, and otherwise ask a feature router from RouterCenterImpl for the page. The other two
 * hand the raw params to the page's constructor.
 */
#include "app/page_builders.h"

#include "app/error_page.h"
#include "app/router_center.h"
#include "common/net/api.h"
#include "common/router/page_params.h"
#include "features/activity_report/activity_report_page.h"
#include "features/activity_report/activity_report_router.h"
#include "features/album/album_page.h"
#include "features/album/album_router.h"
#include "features/feedback/comment_suggest.h"
#include "features/message/message_home_page.h"
#include "features/prestige/prestige_router.h"
#include "features/prestige/reputations_page.h"

namespace kelmoro::app {

namespace {

// Every value is checked before the build configuration is applied, so a
// request that ends on the error page leaves the configuration as it was.
QWidget* buildActivityReport(const QString&, const Value& params, const QString&)
{
    ParamReader p(params);
    const auto fromPage = p.require(p.text("fromPage"), ParamMessages::missing());
    const auto recordId = p.decimal("survey_record_id");
    const auto templateId = p.decimal("template_id");
    if (p.failed())
        return new ErrorPage(p.message());

    net::Api::getInstance().initBuildConfig(params);
    // The registry handle is a temporary, gone after this statement. The raw router pointer
    // outlives it because the shared registry holds the same map and keeps the router alive.
    report::ActivityReportRouter* router = RouterCenterImpl().findActivityReportRouter();
    // The dereference of fromPage relies on the failed() check above; the two ids are passed on as
    // read, without having been required.
    return router->getActivityReportPage(recordId, templateId, *fromPage);
}

QWidget* buildPrestige(const QString&, const Value& params, const QString&)
{
    ParamReader p(params);
    const auto fromPage = p.require(p.text("fromPage"), ParamMessages::missing());
    // The decimal is wrapped in require because the router takes a plain userId; userName is
    // passed on as read.
    const auto userId = p.require(p.decimal("userId"), "userId");
    const auto userName = p.text("userName");
    if (p.failed())
        return new ErrorPage(p.message());

    net::Api::getInstance().initBuildConfig(params);
    prestige::PrestigeRouter* router = RouterCenterImpl().findPrestigeRouter();
    return router->getReputationsPage(*userId, userName, *fromPage);
}

QWidget* buildAlbum(const QString&, const Value& params, const QString&)
{
    ParamReader p(params);
    const auto provider = p.text("provider");
    const auto needCamera = p.boolean("needCamera");
    const auto maxCount = p.integer("maxCount");
    const auto selectedPath = p.textList("selectedPath");
    if (p.failed())
        return new ErrorPage(p.message());
    // No value was required above and no build configuration is applied here, unlike in the two
    // builders before.
    album::AlbumRouter* router = RouterCenterImpl().findAlbumRouter();
    return router->getAlbumPage(provider, needCamera, maxCount, selectedPath);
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
    // The Cookie key is set either way: without a debug cookie it holds an empty text.
    config["Cookie"] = net::Api::debugCookie().value_or(QString()).toStdString();
    config["buildConfig"] = "debug";
    net::Api::getInstance().initBuildConfig(config);
    report::ActivityReportRouter* router = RouterCenterImpl().findActivityReportRouter();
    // The root route has no params to read, so its ids are constants and its fromPage is empty.
    return router->getActivityReportPage(279, 1, QString());
}

} // namespace kelmoro::app
