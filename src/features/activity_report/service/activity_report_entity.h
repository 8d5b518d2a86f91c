#pragma once

#include "common/json/json_reader.h"
#include "runtime/value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The decoded report document: the API envelope with the report tree under
// "data". Plain records, no Qt objects, so decoding runs without an
// application object (benchmarks, fuzzing, worker code).
namespace kelmoro::report {

using json::DecodeError;
using json::Nothing;

// One picture of a content card.
struct Drafts {
    std::optional<Nothing> id;
    std::optional<std::string> content;
    std::optional<std::string> image;

    // Throws DecodeError; nothing is returned for a failed document.
    static Drafts fromJson(const Value& json);
    Value toJson() const;
    bool operator==(const Drafts&) const = default;
};

// One content card: pictures, caption and the address the host opens.
struct Cards {
    std::optional<std::int64_t> id;
    std::optional<std::string> name;
    std::optional<std::string> guide;
    std::optional<std::string> protocol;
    std::optional<std::vector<Drafts>> drafts; // missing and empty stay apart

    static Cards fromJson(const Value& json);
    Value toJson() const;
    bool operator==(const Cards&) const = default;
};

// The three figures of the top card.
struct Share {
    std::optional<std::int64_t> totalCost;
    std::optional<std::int64_t> beat;
    std::optional<std::int64_t> rank;

    static Share fromJson(const Value& json);
    Value toJson() const;
    bool operator==(const Share&) const = default;
};

// The report proper: the figures and the content cards in display order.
struct Report {
    std::optional<Share> share;
    std::optional<std::vector<Cards>> cards; // missing and empty stay apart

    static Report fromJson(const Value& json);
    Value toJson() const;
    bool operator==(const Report&) const = default;
};

// The report record and the survey record it belongs to.
struct Data {
    std::optional<std::string> surveyRecordId;
    std::optional<Report> report;

    static Data fromJson(const Value& json);
    Value toJson() const;
    bool operator==(const Data&) const = default;
};

// The whole response document: result code, message and the report record.
struct ActivityReportEntity {
    std::optional<std::int64_t> error;
    std::optional<std::string> message;
    std::optional<Nothing> extra;
    std::optional<Data> data;

    static ActivityReportEntity fromJson(const Value& json);
    Value toJson() const;
    bool operator==(const ActivityReportEntity&) const = default;
};

} // namespace kelmoro::report
