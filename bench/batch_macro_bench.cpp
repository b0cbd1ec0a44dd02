// bench/batch_macro_bench.cpp: a text of 1,000 script-variable
// macros resolved by a parser job, against std::regex finding the same
// markers and putting in the same values, in the same run; and the job on
// ten times the text, which should take about ten times as long.
#include <benchmark/benchmark.h>

#include <map>
#include <regex>
#include <string>

#include "batch/bamexec.h"
#include "batch/bamstr.h"
#include "core/async.h"
#include "core/core.h"
#include "core/strings.h"
#include "ratio.h"

namespace {

constexpr uint32_t kMacros = 1000, kVariables = 100;
constexpr uint32_t kClip = CP_FOURCC("clip");

std::string text(uint32_t macros)
{
    std::string t;
    for (uint32_t i = 0; i < macros; i++) t += "%scriptVar 'v" + std::to_string(i % kVariables) + "'%";
    return t;
}

std::string value(uint32_t k) { return "value-" + std::to_string(k); }

size_t gResolved;
void resolved(uint32_t, uint32_t, int32_t, int32_t, const char *t, uintptr_t) { gResolved = t ? strlen(t) : 0; }

void jobs(benchmark::State &st, uint32_t macros)
{
    _CP_CORE_CREATE();
    KELDBAM_SCRIPT_RUNTIME run{};
    for (uint32_t k = 0; k < kVariables; k++) {
        uint8_t name[256];
        STR_C2P(("v" + std::to_string(k)).c_str(), name);
        _KELD_BAM_SCRIPT_SET_VAR(&run, 1, 0, name, value(k).c_str());
    }
    const std::string t = text(macros);
    keld_bench::note("text: " + std::to_string(t.size()) + " bytes, macros: " + std::to_string(macros));
    for (auto _ : st) {
        gResolved = 0;
        const uint32_t parser = KELD_BAM_STR_PARSER_NEW(&run, KELD_BAM_STR_KIND_HTTP_POST);
        KELD_BAM_STR_PARSER_JOB_ADD(parser, 1, kClip, t.c_str(), resolved, 0);
        for (int i = 0; i < 3 && !gResolved; i++) _CP_ASYNC_TASKS();
        KELD_BAM_STR_PARSER_DISPOSE(parser);
        if (!gResolved || gResolved >= t.size()) st.SkipWithError("not resolved");
    }
}

void BM_ParserJob(benchmark::State &st) { jobs(st, kMacros); }
void BM_ParserJobTenTimes(benchmark::State &st) { jobs(st, 10 * kMacros); }

void BM_StdRegex(benchmark::State &st)
{
    std::map<std::string, std::string> values;
    for (uint32_t k = 0; k < kVariables; k++) values["v" + std::to_string(k)] = value(k);
    const std::string t = text(kMacros);
    const std::regex marker("%scriptVar '([^']*)'%");
    for (auto _ : st) {
        std::string out;
        out.reserve(t.size());
        auto last = t.cbegin();
        for (std::sregex_iterator it(t.begin(), t.end(), marker), end; it != end; ++it) {
            out.append(last, (*it)[0].first);
            const auto v = values.find((*it)[1].str());
            if (v != values.end()) out += v->second;
            last = (*it)[0].second;
        }
        out.append(last, t.cend());
        benchmark::DoNotOptimize(out);
        if (out.size() >= t.size()) st.SkipWithError("not resolved");
    }
}

}  // namespace

BENCHMARK(BM_ParserJob)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ParserJobTenTimes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_StdRegex)->Unit(benchmark::kMillisecond)->Iterations(5);
KELD_BENCH_RATIO("BM_ParserJob/iterations:5", "BM_StdRegex/iterations:5",
                 "a text of 1,000 script-variable macros / std::regex with the same values");
KELD_BENCH_RATIO("BM_ParserJobTenTimes/iterations:5", "BM_ParserJob/iterations:5",
                 "ten times the text / the text (linear: about 10)");
KELD_BENCH_MAIN();
