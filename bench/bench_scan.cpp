// The album's scan reply at library scale: 100,000 photos in 200 directories.
// Compares decoding the reply and converting it to ScanImageItems (as the
// plugin does, releasing the reply as it goes) against bare CBOR decoding of
// the same bytes, and reports the memory each needs.
// With --smoke: 4 directories of 25 photos, each benchmark once, and a failure
// when the reply does not convert to every photo of every directory.
#include "plugin/scan_image_plugn.h"
#include "runtime/channel/cbor_codec.h"
#include "runtime/channel/method_codec.h"

#include "bench_support.h"
#include "memory_probe.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

using namespace kelmoro;

namespace {

int g_directories = 200;
int g_perDirectory = 500;

// The host's success answer to "scan_image_picker", as bytes on the wire.
const QByteArray& replyBytes()
{
    static const QByteArray bytes = [] {
        Value dirs = Value::object();
        for (int d = 0; d < g_directories; ++d) {
            Value items = Value::array();
            for (int i = 0; i < g_perDirectory; ++i) {
                char path[96];
                std::snprintf(path, sizeof path,
                              "/storage/emulated/0/DCIM/Album%03d/IMG_20230506_%06d.jpg", d, i);
                Value item = Value::object();
                item["path"] = std::string("/data/thumbs") + path;
                item["size"] = std::int64_t(1000000 + d * 1000 + i);
                item["realPath"] = path;
                items.push_back(std::move(item));
            }
            dirs["Album" + std::to_string(d)] = std::move(items);
        }
        return MethodCodec::encodeSuccess(dirs);
    }();
    return bytes;
}

const std::uint8_t* raw()
{
    return reinterpret_cast<const std::uint8_t*>(replyBytes().constData());
}

void BM_BareCborDecode(benchmark::State& state)
{
    for (auto _ : state) {
        auto v = nlohmann::ordered_json::from_cbor(raw(), raw() + replyBytes().size());
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(state.iterations() * replyBytes().size());
}

void BM_ChannelCodecDecode(benchmark::State& state)
{
    for (auto _ : state) {
        auto v = MethodCodec::decodeReply(replyBytes());
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(state.iterations() * replyBytes().size());
}

void BM_DecodeAndConvert(benchmark::State& state)
{
    for (auto _ : state) {
        auto reply = MethodCodec::decodeReply(replyBytes());
        auto map = plugin::ScanImagePlugn::toScanImageMap(std::move(reply.value));
        benchmark::DoNotOptimize(map);
    }
    state.SetBytesProcessed(state.iterations() * replyBytes().size());
}

// The machine is shared: CPU time and the median of five runs are steadier than wall time.
void measured(benchmark::internal::Benchmark* b)
{
    b->MinTime(1)->Repetitions(5)->ReportAggregatesOnly(true);
}

// The reply converts to what the host sent: every directory with all its photos.
bool convertsWhole()
{
    const HostEnvelope reply = MethodCodec::decodeReply(replyBytes());
    if (!bench::check(reply.kind == HostEnvelope::Kind::Result,
                      "the scan reply did not decode as a result"))
        return false;
    const plugin::ScanImageMap map = plugin::ScanImagePlugn::toScanImageMap(reply.value);
    bool whole = int(map.size()) == g_directories;
    for (const auto& [key, items] : map)
        whole = whole && int(items.size()) == g_perDirectory;
    return bench::check(whole, "the scan reply did not convert to every photo of every directory");
}

// Keeps each benchmark's median CPU time so the ratios can be printed at the end.
class RatioReporter : public bench::Reporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (bench::isMedian(r))
                m_ms[r.run_name.function_name] = r.GetAdjustedCPUTime();
        bench::Reporter::ReportRuns(runs);
    }
    double ms(const std::string& name) const
    {
        auto it = m_ms.find(name);
        return it == m_ms.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace

int main(int argc, char** argv)
{
    bench::readSmoke(argc, argv);
    if (bench::smoke()) {
        g_directories = 4;
        g_perDirectory = 25;
    }
    bench::add("BM_BareCborDecode", BM_BareCborDecode, measured)->Unit(benchmark::kMillisecond);
    bench::add("BM_ChannelCodecDecode", BM_ChannelCodecDecode, measured)
        ->Unit(benchmark::kMillisecond);
    bench::add("BM_DecodeAndConvert", BM_DecodeAndConvert, measured)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    std::printf("scan reply: %d photos in %d directories, %.1f MB of CBOR\n",
                g_directories * g_perDirectory, g_directories,
                double(replyBytes().size()) / (1024.0 * 1024.0));
    if (!convertsWhole())
        return bench::exitStatus();

    using bench::measure;
    using bench::Memory;
    const Memory bare = measure([] {
        auto v = std::make_shared<Value>(
            nlohmann::ordered_json::from_cbor(raw(), raw() + replyBytes().size()));
        return [v]() mutable { v.reset(); };
    });
    const Memory converted = measure([] {
        auto map = std::make_shared<plugin::ScanImageMap>(
            plugin::ScanImagePlugn::toScanImageMap(MethodCodec::decodeReply(replyBytes()).value));
        return [map]() mutable { map.reset(); };
    });

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double base = reporter.ms("BM_BareCborDecode");
    const double codec = reporter.ms("BM_ChannelCodecDecode");
    const double full = reporter.ms("BM_DecodeAndConvert");
    if (base > 0) {
        std::printf(
            "\nmedian CPU time: bare %.1f ms, channel codec %.1f ms, decode + conversion %.1f ms\n",
            base, codec, full);
        std::printf("channel codec decode / bare CBOR decode:      %.2fx\n", codec / base);
        std::printf("decode + conversion / bare CBOR decode:       %.2fx (goal <= 1.5x)\n",
                    full / base);
        std::printf("decode + conversion / channel codec decode:   %.2fx\n", full / codec);
    }
    std::printf("\nmemory                         peak during   held after\n");
    std::printf("bare CBOR decode (JSON tree)   %8.1f MB   %8.1f MB\n", bare.peakMb, bare.heldMb);
    std::printf("decode + conversion (items)    %8.1f MB   %8.1f MB\n", converted.peakMb,
                converted.heldMb);
    if (bare.peakMb < 0)
        std::printf("(peak not available: /proc/self/clear_refs could not be written)\n");
    return bench::exitStatus();
}
