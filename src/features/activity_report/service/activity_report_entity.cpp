/*
 * Converts the report document between its JSON form and nested records. Decoding starts at a
 * fromJson method, which gives the matching decode function to decodeTop; from the envelope,
 * readRecord and readList then go down through the record, the report and its figures or cards to
 * the pictures. Each decoder passes its own path on to the readers, so a failure can be placed in
 * the tree. The toJson methods walk the same tree under the same keys, and nothing is kept between
 * calls.
 */
#include "features/activity_report/service/activity_report_entity.h"

#include "common/json/json_reader.h"

namespace kelmoro::report {

using json::decodeTop;
using json::list;
using json::scalar;

namespace {

using namespace kelmoro::json;

// The decoders below read the keys in declaration order, so the first failing
// field in that order is the one reported.

Drafts decodeDrafts(const Value& o, const Path& here)
{
    Drafts r;
    r.id = readNothing(o, "id", here);
    r.content = readText(o, "content", here);
    r.image = readText(o, "image", here);
    return r;
}

Cards decodeCards(const Value& o, const Path& here)
{
    Cards r;
    r.id = readInteger(o, "id", here);
    r.name = readText(o, "name", here);
    r.guide = readText(o, "guide", here);
    r.protocol = readText(o, "protocol", here);
    r.drafts = readList<Drafts>(o, "drafts", here, decodeDrafts);
    return r;
}

Share decodeShare(const Value& o, const Path& here)
{
    Share r;
    r.totalCost = readInteger(o, "total_cost", here);
    r.beat = readInteger(o, "beat", here);
    r.rank = readInteger(o, "rank", here);
    return r;
}

Report decodeReport(const Value& o, const Path& here)
{
    Report r;
    r.share = readRecord<Share>(o, "share", here, decodeShare);
    r.cards = readList<Cards>(o, "cards", here, decodeCards);
    return r;
}

Data decodeData(const Value& o, const Path& here)
{
    Data r;
    // The id is text in the answer, while the request takes it as an integer, so the two need a
    // conversion before they can be compared.
    r.surveyRecordId = readText(o, "survey_record_id", here);
    r.report = readRecord<Report>(o, "report", here, decodeReport);
    return r;
}

ActivityReportEntity decodeEntity(const Value& o, const Path& here)
{
    ActivityReportEntity r;
    r.error = readInteger(o, "error", here);
    r.message = readText(o, "message", here);
    r.extra = readNothing(o, "extra", here);
    // The nested tree is read last: with a malformed message and a malformed beat further down,
    // the message is the one reported.
    r.data = readRecord<Data>(o, "data", here, decodeData);
    return r;
}

} // namespace

Drafts Drafts::fromJson(const Value& json)
{
    return decodeTop<Drafts>(json, decodeDrafts);
}
Cards Cards::fromJson(const Value& json)
{
    return decodeTop<Cards>(json, decodeCards);
}
Share Share::fromJson(const Value& json)
{
    return decodeTop<Share>(json, decodeShare);
}
Report Report::fromJson(const Value& json)
{
    return decodeTop<Report>(json, decodeReport);
}
Data Data::fromJson(const Value& json)
{
    return decodeTop<Data>(json, decodeData);
}
ActivityReportEntity ActivityReportEntity::fromJson(const Value& json)
{
    return decodeTop<ActivityReportEntity>(json, decodeEntity);
}

// Scalars are always written (nothing as null); records and lists only when
// they hold a value.

Value Drafts::toJson() const
{
    Value o = Value::object();
    // The field can hold no value other than Nothing, so a missing id and a null one are both
    // written as null.
    o["id"] = nullptr;
    o["content"] = scalar(content);
    o["image"] = scalar(image);
    return o;
}

Value Cards::toJson() const
{
    Value o = Value::object();
    o["id"] = scalar(id);
    o["name"] = scalar(name);
    o["guide"] = scalar(guide);
    o["protocol"] = scalar(protocol);
    // The test is on the optional, not on the length: an empty vector still writes the key and a
    // missing one leaves it out, which keeps the two apart in the output.
    if (drafts)
        o["drafts"] = list(*drafts);
    return o;
}

Value Share::toJson() const
{
    Value o = Value::object();
    o["total_cost"] = scalar(totalCost);
    o["beat"] = scalar(beat);
    o["rank"] = scalar(rank);
    return o;
}

Value Report::toJson() const
{
    Value o = Value::object();
    if (share)
        o["share"] = share->toJson();
    if (cards)
        o["cards"] = list(*cards);
    return o;
}

Value Data::toJson() const
{
    Value o = Value::object();
    o["survey_record_id"] = scalar(surveyRecordId);
    if (report)
        o["report"] = report->toJson();
    return o;
}

Value ActivityReportEntity::toJson() const
{
    Value o = Value::object();
    o["error"] = scalar(error);
    o["message"] = scalar(message);
    o["extra"] = nullptr;
    if (data)
        o["data"] = data->toJson();
    return o;
}

} // namespace kelmoro::report
