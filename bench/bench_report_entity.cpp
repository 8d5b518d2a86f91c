// Decoding a typical report (4 cards × 6 pictures): text parsing alone as the
// baseline, the record decoding on its own, both together, and the encoding.
// With --smoke each runs once, after a check that the report decodes whole
// and encodes back to itself.
#include "features/activity_report/service/activity_report_entity.h"

#include "bench_support.h"
#include "support/sample_report.h"

#include <benchmark/benchmark.h>

#include <string>

using kelmoro::Value;
using kelmoro::report::ActivityReportEntity;

namespace {

// Builds the same text on each call, so the benchmarks and the check in reportReadWhole() work on
// one and the same report.
std::string reportText()
{
    Value cards = Value::array();
    for (int c = 0; c < 4; ++c) {
        Value drafts = Value::array();
        // Contents are numbered through all cards: card 3, picture 5 gives 3 * 6 + 5 = 23, the
        // last. Each picture's id is null, so the decoder meets a null in every record.
        for (int d = 0; d < 6; ++d)
            drafts.push_back({{"id", nullptr},
                              {"content", "内容 " + std::to_string(c * 6 + d)},
                              {"image", "https://img.kelmoro.test/drafts/" + std::to_string(c) + "/"
                                            + std::to_string(d) + ".jpg?w=330"}});
        cards.push_back({{"id", 100 + c},
                         {"name", "卡片" + std::to_string(c)},
                         {"guide", "看看和你同龄的人都在用什么"},
                         {"protocol", "kelmoro://content/list?card=" + std::to_string(c)},
                         {"drafts", drafts}});
    }
    return kelmoro::test::reportEnvelope(cards, 1024).dump();
}

void BM_ParseTextOnly(benchmark::State& state)
{
    // Built ahead of the loop, so making and dumping the report is not timed.
    const std::string text = reportText();
    for (auto _ : state)
        benchmark::DoNotOptimize(Value::parse(text));
    // Counts UTF-8 bytes, not characters, over all rounds. BM_ParseAndDecode reports the same
    // measure, so the two rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Parses once, ahead of the loop, leaving only the step from Value to records in the time. No byte
// rate is set, as the loop reads no text.
void BM_DecodeRecords(benchmark::State& state)
{
    const Value json = Value::parse(reportText());
    for (auto _ : state)
        benchmark::DoNotOptimize(ActivityReportEntity::fromJson(json));
}

void BM_ParseAndDecode(benchmark::State& state)
{
    const std::string text = reportText();
    // The parsed Value is a temporary, so freeing it counts in each round too.
    for (auto _ : state)
        benchmark::DoNotOptimize(ActivityReportEntity::fromJson(Value::parse(text)));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Times building the Value tree from the records; dumping it to text is not part of it.
void BM_Encode(benchmark::State& state)
{
    const ActivityReportEntity e = ActivityReportEntity::fromJson(Value::parse(reportText()));
    for (auto _ : state)
        benchmark::DoNotOptimize(e.toJson());
}

// The work measured is the work meant: 4 cards of 6 pictures, and an encoding
// that decodes to the same report.
bool reportReadWhole()
{
    const ActivityReportEntity e = ActivityReportEntity::fromJson(Value::parse(reportText()));
    // Goes from the outside in and stops at the first absent level, so nothing absent is
    // dereferenced.
    const bool hasCards = e.data && e.data->report && e.data->report->cards;
    bool whole = hasCards && e.data->report->cards->size() == 4;
    // The size test above keeps indices 0 to 3 in range, and the loop ends at the first card that
    // fails.
    for (std::size_t c = 0; whole && c < 4; ++c) {
        const kelmoro::report::Cards& card = (*e.data->report->cards)[c];
        whole = card.drafts && card.drafts->size() == 6;
    }
    // The round trip is tried only once the first check has returned true.
    return kelmoro::bench::check(whole, "the report did not decode to 4 cards of 6 pictures")
           && kelmoro::bench::check(ActivityReportEntity::fromJson(e.toJson()) == e,
                                    "the encoded report decodes to another");
}

} // namespace

int main(int argc, char** argv)
{
    namespace bench = kelmoro::bench;
    bench::readSmoke(argc, argv);
    // Runs with or without --smoke; on a failure main returns before any benchmark is registered
    // or timed.
    if (!reportReadWhole())
        return bench::exitStatus();
    bench::add("BM_ParseTextOnly", BM_ParseTextOnly);
    bench::add("BM_DecodeRecords", BM_DecodeRecords);
    bench::add("BM_ParseAndDecode", BM_ParseAndDecode);
    bench::add("BM_Encode", BM_Encode);
    benchmark::Initialize(&argc, argv);
    bench::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return bench::exitStatus();
}
