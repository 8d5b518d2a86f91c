#include "features/activity_report/service/activity_report_entity.h"

#include <limits>

namespace kelmoro::report {

namespace {

// Where the decoder stands, as a chain of nodes on the stack; the dotted text
// is only built when a failure has to name it.
struct Path {
    const Path* parent = nullptr;
    const char* key = nullptr; // member name; null for a list element or the top level
    std::size_t index = 0;

    Path member(const char* name) const { return Path{this, name, 0}; }
    Path element(std::size_t i) const { return Path{this, nullptr, i}; }
    bool isTop() const { return parent == nullptr; }

    std::string text() const
    {
        if (isTop())
            return {};
        std::string head = parent->text();
        if (key)
            return head.empty() ? std::string(key) : head + '.' + key;
        return head + '[' + std::to_string(index) + ']';
    }
};

[[noreturn]] void fail(const Path& at, const char* expected)
{
    throw DecodeError(at.text(), expected);
}

// The member's value, or null when the key is missing or holds JSON null:
// both mean the field holds nothing.
const Value* present(const Value& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::optional<std::int64_t> readInteger(const Value& object, const char* key, const Path& here)
{
    const Value* v = present(object, key);
    if (!v)
        return std::nullopt;
    // The parser keeps 12 apart from 12.0 and 1e3 (those are reals); a plain
    // literal that is not negative arrives unsigned and may exceed int64.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            fail(here.member(key), "an integer within the signed 64-bit range");
        return std::int64_t(u);
    }
    if (v->is_number_integer())
        return v->get<std::int64_t>();
    fail(here.member(key), "an integer");
}

std::optional<std::string> readText(const Value& object, const char* key, const Path& here)
{
    const Value* v = present(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        fail(here.member(key), "a string");
    return v->get_ref<const std::string&>();
}

std::optional<Nothing> readNothing(const Value& object, const char* key, const Path& here)
{
    if (present(object, key))
        fail(here.member(key), "null");
    return std::nullopt;
}

template<class Record, class Decode>
std::optional<Record> readRecord(const Value& object, const char* key, const Path& here, Decode decode)
{
    const Value* v = present(object, key);
    if (!v)
        return std::nullopt;
    const Path at = here.member(key);
    if (!v->is_object())
        fail(at, "an object");
    return decode(*v, at);
}

template<class Record, class Decode>
std::optional<std::vector<Record>> readList(const Value& object, const char* key, const Path& here, Decode decode)
{
    const Value* v = present(object, key);
    if (!v)
        return std::nullopt;
    const Path at = here.member(key);
    if (!v->is_array())
        fail(at, "an array");
    std::vector<Record> list;
    list.reserve(v->size());
    std::size_t i = 0;
    for (const Value& element : *v) {
        const Path elementAt = at.element(i++);
        if (!element.is_object())
            fail(elementAt, "an object");
        list.push_back(decode(element, elementAt));
    }
    return list;
}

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
    r.data = readRecord<Data>(o, "data", here, decodeData);
    return r;
}

template<class Record, class Decode>
Record decodeTop(const Value& json, Decode decode)
{
    const Path top;
    if (!json.is_object())
        fail(top, "an object");
    return decode(json, top);
}

template<class T>
Value scalar(const std::optional<T>& field)
{
    return field ? Value(*field) : Value(nullptr);
}

template<class Record>
Value list(const std::vector<Record>& records)
{
    Value out = Value::array();
    for (const Record& r : records)
        out.push_back(r.toJson());
    return out;
}

} // namespace

DecodeError::DecodeError(std::string path, std::string expected)
    : std::runtime_error((path.empty() ? std::string("top level") : path) + ": expected " + expected)
    , m_path(std::move(path))
    , m_expected(std::move(expected))
{
}

Drafts Drafts::fromJson(const Value& json) { return decodeTop<Drafts>(json, decodeDrafts); }
Cards Cards::fromJson(const Value& json) { return decodeTop<Cards>(json, decodeCards); }
Share Share::fromJson(const Value& json) { return decodeTop<Share>(json, decodeShare); }
Report Report::fromJson(const Value& json) { return decodeTop<Report>(json, decodeReport); }
Data Data::fromJson(const Value& json) { return decodeTop<Data>(json, decodeData); }
ActivityReportEntity ActivityReportEntity::fromJson(const Value& json) { return decodeTop<ActivityReportEntity>(json, decodeEntity); }

// Scalars are always written (nothing as null); records and lists only when
// they hold a value.

Value Drafts::toJson() const
{
    Value o = Value::object();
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
