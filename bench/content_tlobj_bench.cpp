// The timeline object's range query on a track of 10,000 contents, against
// a scan of every content of the same cursor, in the same run. Both answer
// the contents of a 30-frame range at a position that walks along the
// track and build their ContentData; only the finding differs (bisecting
// the cursor sorted by start, or looking at every record).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/async.h"
#include "core/core.h"
#include "core/files.h"
#include "core/smpte.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "ratio.h"
#include "tl_rows.h"
#include "timeline_schema.h"

namespace {

constexpr uint32_t kContents = 10000;
// Content i starts at frame i * 20, so the last one starts at 199,980 and the track is 200,000
// frames long.
constexpr uint32_t kLength = 20;        // frames of each content, end to end
constexpr uint32_t kRange = 30;         // frames asked for: two or three contents
constexpr uint32_t kTimeline = 0x7100, kTrack = 0x7201, kComponent = 0xC001;
constexpr uint32_t kFirstContent = 0x100000, kFirstSource = 0x200000;

// The frame count is turned into a duration by the core, so the SMPTE format has to be set first.
// World's constructor does that before it builds any record.
CPD framesCpd(uint32_t n)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, n);
    return d;
}

// A position is made by adding a duration to a zeroed CPT, so n = 0 gives the start of the track.
CPT framesCpt(uint32_t n)
{
    CPT t{};
    CPD d = framesCpd(n);
    CPT_ADD_DURATION(&t, &d);
    return t;
}

using tl_rows::insert;
using tl_rows::set;

// Holds two temporary bases and one open timeline. object doubles as the success flag: it stays 0
// on each early return and is put back to 0 when the data does not arrive, and the benchmarks skip
// on 0.
struct World {
    std::string dir;
    NTM_BASE *content = nullptr, *resource = nullptr;
    uint32_t object = 0;

    World()
    {
        _CP_CORE_CREATE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-tlobj-bench-XXXXXX";
        // dir stays empty unless the folder was really made, and the destructor tests for that
        // before removing anything.
        if (!mkdtemp(tmpl.data())) return;
        dir = tmpl;
        CP_FSSPEC parent{};
        if (FT_PATH_TO_SPEC(dir.c_str(), &parent, 1) != 0 || !TIMELINE_SCHEMA_MAKE(&parent, &content, &resource))
            return;
        // Kept in an array so that the callbacks below have addresses to hand to set(): timeline,
        // component, track, in that order.
        const uint32_t ids[] = {kTimeline, kComponent, kTrack};
        bool ok = insert(KELD_COM_BASE_ID, KELD_COM_T_TIMELINE, 1,
                         [&](NTM_CURS *c, uint32_t i) { set(c, i, NTM_HEADER_ID, &ids[0], 4); }) &&
                  insert(KELDREM_BASE_ID, KELD_COM_T_COMPONENT, 1, [&](NTM_CURS *c, uint32_t i) {
                      set(c, i, NTM_HEADER_ID, &ids[1], 4);
                      const uint16_t number = 1;
                      set(c, i, KELD_COM_F_NUMB, &number, 2);
                  }) &&
                  insert(KELD_COM_BASE_ID, KELD_COM_T_TRACK, 1, [&](NTM_CURS *c, uint32_t i) {
                      set(c, i, NTM_HEADER_ID, &ids[2], 4);
                      set(c, i, KELD_COM_F_TLIN, &kTimeline, 4);
                      set(c, i, KELD_COM_F_COMP, &kComponent, 4);
                  }) &&
                  insert(KELD_COM_BASE_ID, KELD_COM_T_SOURCE, kContents, [&](NTM_CURS *c, uint32_t i) {
                      // Source i names clip 0xA000 + i, though this constructor inserts no clip
                      // records.
                      const uint32_t id = kFirstSource + i, clip = 0xA000 + i;
                      set(c, i, NTM_HEADER_ID, &id, 4);
                      set(c, i, KELD_COM_F_CLIP, &clip, 4);
                  }) &&
                  insert(KELD_COM_BASE_ID, KELD_COM_T_CONTENT, kContents, [&](NTM_CURS *c, uint32_t i) {
                      // Content i is tied to source i, one to one, and all contents sit on the one
                      // track.
                      const uint32_t id = kFirstContent + i, source = kFirstSource + i;
                      // The contents lie end to end with no gaps: content 3 starts at frame 60 and
                      // lasts 20, and content 4 starts at 80. They are written in order of start.
                      const CPD start = framesCpd(i * kLength), length = framesCpd(kLength);
                      set(c, i, NTM_HEADER_ID, &id, 4);
                      set(c, i, KELD_COM_F_TLTR, &kTrack, 4);
                      set(c, i, KELD_COM_F_TLTM, &source, 4);
                      set(c, i, KELD_COM_F_OFFS, &start, sizeof start);
                      set(c, i, KELD_COM_F_DURA, &length, sizeof length);
                  });
        if (!ok) return;
        object = KELD_COM_TL_OPEN(kTimeline, 0, 0, nullptr, 0);
        // The timeline is opened with no hook, so its data is polled for. The wait is bounded by a
        // number of passes, not by a clock, and each pass runs the jobs of both bases and the
        // async tasks.
        for (int pass = 0; object && pass < 100000 && !KELD_COM_TL_HAS_DATA(object, nullptr, nullptr); pass++) {
            _NTM_JOB_IDLE_ALL(content);
            _NTM_JOB_IDLE_ALL(resource);
            _CP_ASYNC_TASKS();
        }
        // The loop also ends when its passes run out, so the state is asked once more.
        if (!KELD_COM_TL_HAS_DATA(object, nullptr, nullptr)) object = 0;
    }
    ~World()
    {
        // The timeline object goes first, while the two bases it was loaded from are still open.
        _KELD_COM_TL_RESET();
        if (content) NTM_BASE_KILL(&content);
        if (resource) NTM_BASE_KILL(&resource);
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

World &world()
{
    static World w;
    return w;
}

// The finder is a template argument, so the query and the scan go through the very same loop and
// differ in that one call. Both must have this signature and hand back an array that the dispose
// call below accepts.
template <int32_t (*Find)(uint32_t, uint32_t, const CPT *, const CPT *, ContentData **, uint16_t *)>
void rangeQuery(benchmark::State &st)
{
    World &w = world();
    if (!w.object) {
        st.SkipWithError("the timeline did not load");
        return;
    }
    uint32_t at = 0, found = 0;
    for (auto _ : st) {
        // Building the two positions is inside the timed loop and costs both benchmarks the same.
        const CPT from = framesCpt(at), to = framesCpt(at + kRange);
        // Cleared for each query, so neither the pointer nor the count can carry over from the one
        // before.
        ContentData *d = nullptr;
        uint16_t n = 0;
        Find(w.object, kTrack, &from, &to, &d, &n);
        found += n;
        benchmark::DoNotOptimize(d);
        // The results are disposed of in the timed loop, so both sides pay for building and
        // freeing their ContentData.
        KELD_COM_TL_CONTENT_DISPOSE_DATA(&d);
        // 7919 shares no factor with 200,000, so all frames are visited before one repeats. Step
        // 25 lands on 197,975 and step 26 wraps to 5,894. A range near the end may run past the
        // track: from 199,990 it asks up to 200,020.
        at = (at + 7919) % (kContents * kLength);   // a prime step: every part of the track
    }
    // The mean number of contents per query. Close figures for the two benchmarks show that they
    // did the same work.
    st.counters["contents"] = double(found) / double(st.iterations());
}

void BM_TimelineRangeQuery(benchmark::State &st) { rangeQuery<KELD_COM_TL_TRACK_CONTENT_GET_DATA>(st); }
void BM_TimelineRangeScan(benchmark::State &st) { rangeQuery<_KELD_COM_TL_TRACK_CONTENT_GET_DATA_LINEAR>(st); }

}  // namespace

BENCHMARK(BM_TimelineRangeQuery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimelineRangeScan)->Unit(benchmark::kMicrosecond);
// The first two strings must match the registered names.
KELD_BENCH_RATIO("BM_TimelineRangeQuery", "BM_TimelineRangeScan",
                 "range query on a track of 10,000 contents / a scan of every content");

int main(int argc, char **argv)
{
    keld_bench::note("10,000 contents of 20 frames on one track, 30-frame ranges");
    return keld_bench::run(argc, argv);
}
