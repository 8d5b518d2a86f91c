#pragma once

// What every benchmark program shares. With --smoke a program runs a tiny
// workload once instead of measuring: CTest runs each program so, and a
// benchmark that no longer does its job fails the suite rather than printing
// an empty figure nobody reads. Failures are counted here, and the program's
// exit status tells them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kelmoro::bench {

namespace detail {
inline bool& smokeFlag()
{
    static bool on = false;
    return on;
}
inline int& failureCount()
{
    static int n = 0;
    return n;
}
} // namespace detail

// True in a smoke run: a small workload, each benchmark once, its work checked.
inline bool smoke()
{
    return detail::smokeFlag();
}

// Takes --smoke out of the arguments; call it first in main, before the
// arguments go to Qt or to the benchmark library.
inline void readSmoke(int& argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            detail::smokeFlag() = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
}

// Says on standard error that the workload did not do its job, and makes the
// program's exit status a failure.
inline void fail(const std::string& what)
{
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    std::fflush(stderr);
    ++detail::failureCount();
}

// Fails when `ok` is false; returns `ok`.
inline bool check(bool ok, const std::string& what)
{
    if (!ok)
        fail(what);
    return ok;
}

inline int exitStatus()
{
    return detail::failureCount() > 0 ? 1 : 0;
}

// Registers a benchmark. A real run takes the iteration and repetition
// settings that `measured` gives it; a smoke run does one iteration, once.
// Arguments and units are chained on the result as usual.
template<class Settings>
benchmark::internal::Benchmark* add(const char* name, void (*fn)(benchmark::State&),
                                    Settings measured)
{
    benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, fn);
    if (smoke())
        b->Iterations(1);
    else
        measured(b);
    return b;
}

inline benchmark::internal::Benchmark* add(const char* name, void (*fn)(benchmark::State&))
{
    return add(name, fn, [](benchmark::internal::Benchmark*) {});
}

// The run that stands for a benchmark in the summaries: the median of its
// repetitions, or in a smoke run its one run.
inline bool isMedian(const benchmark::BenchmarkReporter::Run& r)
{
    using Run = benchmark::BenchmarkReporter::Run;
    if (smoke())
        return r.run_type == Run::RT_Iteration;
    return r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
}

// The console report, which also counts the runs that ended in an error
// (state.SkipWithError) as failures.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred)
                fail(r.benchmark_name() + ": " + r.error_message);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace kelmoro::bench
