#pragma once

#include "common/json/json_reader.h"
#include "runtime/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The decoded reputation document: the API envelope with the introduction
// and the expert categories under "data". Plain records, no Qt objects, so
// decoding runs without an application object (benchmarks, fuzzing).
namespace kelmoro::prestige {

using json::DecodeError;
using json::Nothing;

// One badge of a category and the level the user earned in it.
struct ExpertTags {
    std::optional<std::int64_t> tagId;
    std::optional<std::string> tagName;
    std::optional<std::string> grayBadge;
    std::optional<std::string> lightBadge;
    std::optional<std::int64_t> level;

    // Throws DecodeError; nothing is returned for a failed document.
    static ExpertTags fromJson(const Value& json);
    Value toJson() const;
    bool operator==(const ExpertTags&) const = default;
};

// One expert category and its badges in display order.
struct Reputations {
    std::optional<std::string> category;
    std::optional<std::vector<ExpertTags>> expertTags; // missing and empty stay apart

    static Reputations fromJson(const Value& json);
    Value toJson() const;
    bool operator==(const Reputations&) const = default;
};

// The introduction: a heading and its body.
struct Introduce {
    std::optional<std::string> question;
    std::optional<std::string> answer;

    static Introduce fromJson(const Value& json);
    Value toJson() const;
    bool operator==(const Introduce&) const = default;
};

// The payload: introductions and the categories.
struct Data {
    std::optional<std::vector<Introduce>> introduce;     // missing and empty stay apart
    std::optional<std::vector<Reputations>> reputations; // missing and empty stay apart

    static Data fromJson(const Value& json);
    Value toJson() const;
    bool operator==(const Data&) const = default;
};

// The whole response document: result code, message and the payload.
struct PrestigeEntity {
    std::optional<std::int64_t> error;
    std::optional<std::string> message;
    std::optional<Nothing> extra;
    std::optional<Data> data;

    static PrestigeEntity fromJson(const Value& json);
    Value toJson() const;
    bool operator==(const PrestigeEntity&) const = default;
};

} // namespace kelmoro::prestige
