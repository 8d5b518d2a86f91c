#pragma once

#include "runtime/value.h"

namespace kelmoro::test {

// The report endpoint's answer around `cards`: a success envelope with the
// share figures the samples use (5678 spent, beating 73 %, ranked `rank`).
inline Value reportEnvelope(Value cards, int rank = 1234)
{
    return {{"error", 0},
            {"message", "ok"},
            {"extra", nullptr},
            {"data",
             {{"survey_record_id", "279"},
              {"report",
               {{"share", {{"total_cost", 5678}, {"beat", 73}, {"rank", rank}}},
                {"cards", std::move(cards)}}}}}};
}

} // namespace kelmoro::test
