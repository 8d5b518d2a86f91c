/*
 * Turns a reputation answer from a JSON value into nested plain records, and the records back into
 * JSON. Each fromJson gives decodeTop the decoder of its record, and the decoders nest: the
 * envelope reads its payload with decodeData, which reads its lists with decodeIntroduce and
 * decodeReputations, and the latter reads its badges with decodeTag. The toJson methods walk the
 * same tree with the same keys.
 */
#include "features/prestige/service/prestige_entity.h"

#include "common/json/json_reader.h"

namespace kelmoro::prestige {

using json::decodeTop;
using json::list;
using json::scalar;

namespace {

using namespace kelmoro::json;

// The decoders read the keys in declaration order, so the first failing
// field in that order is the one reported.

ExpertTags decodeTag(const Value& o, const Path& here)
{
    ExpertTags r;
    r.tagId = readInteger(o, "tag_id", here);
    r.tagName = readText(o, "tag_name", here);
    r.grayBadge = readText(o, "gray_badge", here);
    r.lightBadge = readText(o, "light_badge", here);
    // No range is checked here: telling a lit badge from an unlit one is left to the page.
    r.level = readInteger(o, "level", here);
    return r;
}

Reputations decodeReputations(const Value& o, const Path& here)
{
    Reputations r;
    r.category = readText(o, "category", here);
    r.expertTags = readList<ExpertTags>(o, "expert_tags", here, decodeTag);
    return r;
}

Introduce decodeIntroduce(const Value& o, const Path& here)
{
    Introduce r;
    r.question = readText(o, "question", here);
    r.answer = readText(o, "answer", here);
    return r;
}

Data decodeData(const Value& o, const Path& here)
{
    Data r;
    // Read before the categories, so with a fault in both lists the one in "introduce" is
    // reported.
    r.introduce = readList<Introduce>(o, "introduce", here, decodeIntroduce);
    r.reputations = readList<Reputations>(o, "reputations", here, decodeReputations);
    return r;
}

PrestigeEntity decodeEntity(const Value& o, const Path& here)
{
    PrestigeEntity r;
    // The result code is not judged here: with an error of 5 the payload is still decoded, and a
    // bad field inside it still fails the document.
    r.error = readInteger(o, "error", here);
    r.message = readText(o, "message", here);
    r.extra = readNothing(o, "extra", here);
    r.data = readRecord<Data>(o, "data", here, decodeData);
    return r;
}

} // namespace

ExpertTags ExpertTags::fromJson(const Value& json)
{
    return decodeTop<ExpertTags>(json, decodeTag);
}
Reputations Reputations::fromJson(const Value& json)
{
    return decodeTop<Reputations>(json, decodeReputations);
}
Introduce Introduce::fromJson(const Value& json)
{
    return decodeTop<Introduce>(json, decodeIntroduce);
}
Data Data::fromJson(const Value& json)
{
    return decodeTop<Data>(json, decodeData);
}
PrestigeEntity PrestigeEntity::fromJson(const Value& json)
{
    return decodeTop<PrestigeEntity>(json, decodeEntity);
}

// Scalars are always written (nothing as null); records and lists only when
// they hold a value, an empty list as an empty array.

Value ExpertTags::toJson() const
{
    // A tag read from {"tag_id": 7} comes back with all five keys, the other four as null.
    Value o = Value::object();
    o["tag_id"] = scalar(tagId);
    o["tag_name"] = scalar(tagName);
    o["gray_badge"] = scalar(grayBadge);
    o["light_badge"] = scalar(lightBadge);
    o["level"] = scalar(level);
    return o;
}

Value Reputations::toJson() const
{
    Value o = Value::object();
    o["category"] = scalar(category);
    if (expertTags)
        o["expert_tags"] = list(*expertTags);
    return o;
}

Value Introduce::toJson() const
{
    Value o = Value::object();
    o["question"] = scalar(question);
    o["answer"] = scalar(answer);
    return o;
}

Value Data::toJson() const
{
    Value o = Value::object();
    if (introduce)
        o["introduce"] = list(*introduce);
    if (reputations)
        o["reputations"] = list(*reputations);
    return o;
}

Value PrestigeEntity::toJson() const
{
    Value o = Value::object();
    o["error"] = scalar(error);
    o["message"] = scalar(message);
    // Does not look at the field, so an answer that came without the key gains it here.
    o["extra"] = nullptr;
    // Tests presence, not content: a payload with neither list is written as {}, which stays
    // distinct from no payload.
    if (data)
        o["data"] = data->toJson();
    return o;
}

} // namespace kelmoro::prestige
