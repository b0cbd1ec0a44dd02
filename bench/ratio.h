// bench/ratio.h: the ratio each benchmark program is about, printed after
// its runs so that a reader need not divide. A program names its pairs
// (ours, peer) by run name and ends with KELD_BENCH_MAIN(); the ratio is our
// real time per iteration over the peer's, from the same run (below 1: ours
// is faster). Notes (sizes, counts) are printed with the ratios.
#pragma once
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace keld_bench {

struct RatioPair {
    std::string ours, peer, label;
};

inline std::vector<RatioPair> &ratioPairs()
{
    static std::vector<RatioPair> pairs;
    return pairs;
}

inline std::vector<std::string> &notes()
{
    static std::vector<std::string> lines;
    return lines;
}

inline int addRatio(const char *ours, const char *peer, const char *label = "")
{
    ratioPairs().push_back({ours, peer, label});
    return 0;
}

inline void note(std::string line)
{
    for (const auto &l : notes())
        if (l == line) return;   // benchmarks run their set-up more than once
    notes().push_back(std::move(line));
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.error_occurred || r.iterations == 0) continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type != Run::RT_Iteration && !median) continue;
            const std::string name = r.run_name.str();
            if (median || !medians_.count(name)) {
                seconds_[name] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
                if (median) medians_[name] = true;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // A peer's time; a peer named "a + b" is the sum of both runs' times
    // (0 when one of them did not run).
    double peerSeconds(const std::string &names) const
    {
        double sum = 0;
        for (size_t at = 0;;) {
            const size_t plus = names.find(" + ", at);
            const auto it = seconds_.find(names.substr(at, plus == std::string::npos ? std::string::npos : plus - at));
            if (it == seconds_.end()) return 0;
            sum += it->second;
            if (plus == std::string::npos) return sum;
            at = plus + 3;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (ratioPairs().empty() && notes().empty()) return;
        std::printf("\n%-58s %10s\n", "ours / peer (real time per iteration)", "ratio");
        for (const RatioPair &p : ratioPairs()) {
            const auto a = seconds_.find(p.ours);
            const double peer = peerSeconds(p.peer);
            if (a == seconds_.end() || peer <= 0) continue;   // filtered out
            const std::string what = p.label.empty() ? p.ours + " / " + p.peer : p.label;
            const double r = a->second / peer;
            std::printf(r < 0.1 ? "%-58s %9.4fx\n" : "%-58s %9.2fx\n", what.c_str(), r);
        }
        for (const std::string &l : notes()) std::printf("%s\n", l.c_str());
        std::fflush(stdout);
    }

private:
    std::map<std::string, double> seconds_;
    std::map<std::string, bool> medians_;
};

inline int run(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace keld_bench

#define KELD_BENCH_CONCAT2(a, b) a##b
#define KELD_BENCH_CONCAT(a, b) KELD_BENCH_CONCAT2(a, b)
// KELD_BENCH_RATIO("BM_Ours", "BM_Peer" [, "label"]): print their ratio.
#define KELD_BENCH_RATIO(...) \
    static const int KELD_BENCH_CONCAT(kRatio_, __LINE__) [[maybe_unused]] = keld_bench::addRatio(__VA_ARGS__)
#define KELD_BENCH_MAIN() \
    int main(int argc, char **argv) { return keld_bench::run(argc, argv); }
