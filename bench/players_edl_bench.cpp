// bench/players_edl_bench.cpp: an AVID and an EDT export of 10,000 events
// against writing the same bytes, line by line, with a plain fwrite loop.
//
// Ours builds each list and writes it whole through the replacing writer
// (a file beside it, synced and renamed over the old one); the peer opens
// the file, fwrites the lines the export made and closes it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/files.h"
#include "core/shell.h"
#include "core/dirs.h"
#include "core/strings.h"
#include "players/edl.h"
#include "ratio.h"

namespace {

// The ratio labels at the end spell this number out as text, so they have to follow a change here.
constexpr int kEvents = 10000;

// One scratch folder and one event list serve all four benchmarks. The constructor returns early
// when a step fails and leaves up false, which callers must test first; the destructor still runs
// then and clears the folder.
struct World {
    std::string dir;
    uint8_t dest[256] = {0};
    std::vector<EDL_ITEM> items;
    bool up = false;
    World()
    {
        _CP_CORE_CREATE();
        const char *tmp = getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. mkdtemp writes the final name over the X
        // characters, hence the writable string, and dir is set only after it succeeds, so the
        // destructor removes only a folder made here.
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-edl-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) return;
        dir = tmpl;
        CP_FSSPEC folder{};
        // These two calls report failure with a nonzero result, whereas EDL_EXPORT reports it with
        // zero.
        if (FT_PATH_TO_SPEC(dir.c_str(), &folder, 1) || FT_FSSpec2PATHNAME(&folder, dest)) return;
        std::string d = STR_TEXT(dest);
        if (d.back() != ':') d += ':';
        STR_SET_TEXT(dest, d, 255);
        items.resize(kEvents);
        // The values cycle at different lengths so that events differ: event 9999 is "Take 9999"
        // on "Reel 49" with start values 19, 39, 49 and 24. The end is the start with 5 added to
        // its seconds field.
        for (int i = 0; i < kEvents; i++) {
            EDL_ITEM &it = items[size_t(i)];
            STR_SET_TEXT(it.name, "Take " + std::to_string(i), 63);
            STR_SET_TEXT(it.reel, "Reel " + std::to_string(i % 50), 63);
            it.start = CPT{uint8_t(10 + i % 10), uint8_t(i % 60), uint8_t(i % 50), uint8_t(i % 25), 0};
            it.end = it.start;
            it.end.seconds = uint8_t(it.end.seconds + 5);
        }
        up = true;
        keld_bench::note("events: " + std::to_string(kEvents));
    }
    ~World()
    {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::vector<std::string> lines(const char *file) const
    {
        std::ifstream in(dir + "/" + file, std::ios::binary);
        const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> out;
        for (size_t from = 0; from < all.size();) {
            // Each piece keeps its line ending, so writing all pieces in order gives back the
            // file's exact bytes: "ab\r\ncd" splits into "ab\r\n" and "cd". A file that cannot be
            // opened yields no pieces.
            const size_t at = all.find("\r\n", from);
            const size_t end = at == std::string::npos ? all.size() : at + 2;
            out.push_back(all.substr(from, end - from));
            from = end;
        }
        return out;
    }
};

World &world()
{
    static World w;
    return w;
}

void ours(benchmark::State &st, uint32_t code)
{
    World &w = world();
    if (!w.up) {
        st.SkipWithError("no world");
        return;
    }
    // A length byte of 5 and then the name. The literal is in two parts because a hex escape takes
    // every hex digit that follows, and the B and e of Bench would be read into it.
    const uint8_t project[] = "\x05" "Bench";
    for (auto _ : st)
        if (!EDL_EXPORT(code, nullptr, w.dest, w.items.data(), kEvents, 0, project)) st.SkipWithError("export");
    st.SetItemsProcessed(int64_t(st.iterations()) * kEvents);
}

void peer(benchmark::State &st, uint32_t code, const char *file)
{
    World &w = world();
    const uint8_t project[] = "\x05" "Bench";
    // One untimed export makes the file whose lines the loop then writes, so the file argument
    // must be the name this code produces for the project.
    if (!w.up || !EDL_EXPORT(code, nullptr, w.dest, w.items.data(), kEvents, 0, project)) {
        st.SkipWithError("no world");
        return;
    }
    const std::vector<std::string> lines = w.lines(file);
    const std::string path = w.dir + "/plain";
    for (auto _ : st) {
        FILE *f = fopen(path.c_str(), "wb");
        if (!f) {
            st.SkipWithError("fopen");
            break;
        }
        for (const std::string &l : lines) fwrite(l.data(), 1, l.size(), f);
        fclose(f);
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * kEvents);
}

void BM_EdlAvidExport(benchmark::State &st) { ours(st, EDL_F_AVID); }
void BM_FwriteAvidLines(benchmark::State &st) { peer(st, EDL_F_AVID, "Bench.ALE"); }
void BM_EdlEdtExport(benchmark::State &st) { ours(st, EDL_F_EDT); }
void BM_FwriteEdtLines(benchmark::State &st) { peer(st, EDL_F_EDT, "Bench.EDL"); }

}  // namespace

// Wall time is measured because waiting for the disk does not show up as processor time.
// UseRealTime also adds "/real_time" to the names, which the ratio entries must repeat.
BENCHMARK(BM_EdlAvidExport)->UseRealTime();
BENCHMARK(BM_FwriteAvidLines)->UseRealTime();
BENCHMARK(BM_EdlEdtExport)->UseRealTime();
BENCHMARK(BM_FwriteEdtLines)->UseRealTime();
KELD_BENCH_RATIO("BM_EdlAvidExport/real_time", "BM_FwriteAvidLines/real_time",
                 "AVID list of 10,000 events: our export / a plain fwrite loop of its lines");
KELD_BENCH_RATIO("BM_EdlEdtExport/real_time", "BM_FwriteEdtLines/real_time",
                 "EDT list of 10,000 events: our export / a plain fwrite loop of its lines");
KELD_BENCH_MAIN();
