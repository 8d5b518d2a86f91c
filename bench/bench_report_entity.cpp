// Decoding a typical report (4 cards × 6 pictures): text parsing alone as the
// baseline, the record decoding on its own, both together, and the encoding.
#include "features/activity_report/service/activity_report_entity.h"

#include <benchmark/benchmark.h>

#include <string>

using kelmoro::Value;
using kelmoro::report::ActivityReportEntity;

namespace {

std::string reportText()
{
    Value cards = Value::array();
    for (int c = 0; c < 4; ++c) {
        Value drafts = Value::array();
        for (int d = 0; d < 6; ++d)
            drafts.push_back({{"id", nullptr},
                              {"content", "内容 " + std::to_string(c * 6 + d)},
                              {"image", "https://img.kelmoro.test/drafts/" + std::to_string(c) + "/" + std::to_string(d) + ".jpg?w=330"}});
        cards.push_back({{"id", 100 + c},
                         {"name", "卡片" + std::to_string(c)},
                         {"guide", "看看和你同龄的人都在用什么"},
                         {"protocol", "kelmoro://content/list?card=" + std::to_string(c)},
                         {"drafts", drafts}});
    }
    const Value doc = {{"error", 0},
                       {"message", "ok"},
                       {"extra", nullptr},
                       {"data", {{"survey_record_id", "279"},
                                 {"report", {{"share", {{"total_cost", 5678}, {"beat", 73}, {"rank", 1024}}},
                                             {"cards", cards}}}}}};
    return doc.dump();
}

void BM_ParseTextOnly(benchmark::State& state)
{
    const std::string text = reportText();
    for (auto _ : state)
        benchmark::DoNotOptimize(Value::parse(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseTextOnly);

void BM_DecodeRecords(benchmark::State& state)
{
    const Value json = Value::parse(reportText());
    for (auto _ : state)
        benchmark::DoNotOptimize(ActivityReportEntity::fromJson(json));
}
BENCHMARK(BM_DecodeRecords);

void BM_ParseAndDecode(benchmark::State& state)
{
    const std::string text = reportText();
    for (auto _ : state)
        benchmark::DoNotOptimize(ActivityReportEntity::fromJson(Value::parse(text)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseAndDecode);

void BM_Encode(benchmark::State& state)
{
    const ActivityReportEntity e = ActivityReportEntity::fromJson(Value::parse(reportText()));
    for (auto _ : state)
        benchmark::DoNotOptimize(e.toJson());
}
BENCHMARK(BM_Encode);

} // namespace

BENCHMARK_MAIN();
