#pragma once

#include "runtime/value.h"

#include <string>

namespace kelmoro::test {

// The report endpoint's answer around `cards`: a success envelope with the
// share figures the samples use (5678 spent, beating `beat` %, ranked `rank`).
inline Value reportEnvelope(Value cards, int rank = 1234, qint64 beat = 73)
{
    return {{"error", 0},
            {"message", "ok"},
            {"extra", nullptr},
            {"data",
             {{"survey_record_id", "279"},
              {"report",
               {{"share", {{"total_cost", 5678}, {"beat", beat}, {"rank", rank}}},
                {"cards", std::move(cards)}}}}}};
}

// `count` content cards of `pictures` pictures each, their pictures at an
// address where nothing answers (the tests that use them publish no pictures).
inline Value sampleCards(int count, int pictures)
{
    Value cards = Value::array();
    for (int c = 0; c < count; ++c) {
        Value drafts = Value::array();
        for (int d = 0; d < pictures; ++d)
            drafts.push_back(
                {{"id", nullptr}, {"content", "c"}, {"image", "http://127.0.0.1:9/none.jpg"}});
        cards.push_back({{"id", c},
                         {"name", "n"},
                         {"guide", "看看同龄人怎么变美"},
                         {"protocol", "kelmoro://content?id=" + std::to_string(c)},
                         {"drafts", std::move(drafts)}});
    }
    return cards;
}

} // namespace kelmoro::test
