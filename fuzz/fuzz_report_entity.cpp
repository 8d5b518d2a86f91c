// Fuzzes the report endpoint's reading of a 200 body: the bounded parse and
// the strict entity decoding. A body is refused with the report's decoding
// error or read into an entity; an entity must encode and decode back to
// itself.
#include "common/net/http_response.h"
#include "features/activity_report/service/activity_report_api.h"

#include <cstdlib>

using namespace kelmoro;
using namespace kelmoro::report;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    net::Response response;
    response.statusCode = 200;
    response.body = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    std::optional<ActivityReportEntity> entity;
    try {
        entity = ActivityReportApiImpl::entityFrom(response);
    } catch (const ErrorException&) {
        return 0;
    }
    if (!entity)
        std::abort(); // a 200 always gives an entity or an error
    const Value encoded = entity->toJson();
    if (ActivityReportEntity::fromJson(encoded) != *entity)
        std::abort();
    return 0;
}
