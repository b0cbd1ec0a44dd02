// Sorting the visible items of a project object's bin of 100,000 clips by
// name, then date: the core's QSORT with the object's compare and swap
// callbacks, against std::sort with the same compare over an index
// permutation applied to the records afterwards, in the same run. Both
// read the keys' values once ahead and start from the same order (the bin
// as it loaded) each time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "app/acmrec.h"
#include "content/binitems.h"
#include "content/itemfilt.h"
#include "content/project.h"
#include "content_schema.h"
#include "core/async.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "ratio.h"

namespace {

using content_schema::T;
constexpr uint32_t kItems = 100000;
constexpr uint32_t kProject = 0x500, kRoot = 0x501, kBin = 0x502, kFirstClip = 0x100000;

uint32_t sDone;
bool sLoaded;
// Called while pump() runs the jobs. It stores the latest news in the two statics, which the
// constructor polls to know when the project and then the bin are ready.
uint32_t hook(uint32_t, uint32_t message, void *data, uintptr_t, uintptr_t)
{
    if (message == KELD_COM_PROJECT_MSG_LOAD) sLoaded = true;
    if (message == KELD_COM_PROJECT_MSG_ITEMS_DONE) sDone = *static_cast<const uint32_t *>(data);
    return 0;
}

// Everything is local here: two bases in a temporary folder, one project object kept open for the
// whole run, and a byte copy of its visible records. Both benchmarks sort that same object in
// place, so each iteration has to begin with restore().
struct World {
    std::string dir;
    NTM_BASE *content = nullptr, *events = nullptr;
    KELDACM_CLIENT_INFO info{};
    uint32_t object = 0;
    std::vector<uint8_t> loaded;   // the visible records as the bin loaded
    // Not empty from the start, so a constructor that returns early is seen as a failure even
    // where no message was set.
    std::string failure = "not started";

    World()
    {
        _CP_CORE_CREATE();
        SMPTE_SET_FORMAT(SMPTE_F_25);
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-sort-bench-XXXXXX";
        // mkdtemp writes the final name over the X's in place, which is why a writable string is
        // passed. dir is set after it has succeeded, so the destructor removes nothing when no
        // folder was made.
        if (!mkdtemp(tmpl.data())) return;
        dir = tmpl;
        CP_FSSPEC folder{};
        if (FT_PATH_TO_SPEC(dir.c_str(), &folder, 1) != 0) return;
        content = NTM_BASE_NEW(&folder, (const uint8_t *)"\006COM DB", KELD_COM_BASE_ID);
        events = NTM_BASE_NEW(&folder, (const uint8_t *)"\006EVM DB", KELD_EVM_BASE_ID);
        // Either base missing, or a nonzero result from either schema call, ends the setup. The
        // null tests run first, so the schema calls get real bases.
        if (!content || !events ||
            content_schema::CONTENT_SCHEMA_UP(content, {T("MEDI"), T("CLIP"), T("MARK"), T("TLIN"), T("PRIT"),
                                                        T("PROJ"), T("PBIN"), T("INBI"), T("NWFT")}) ||
            content_schema::CONTENT_SCHEMA_UP(events, {T("PLST")}, content_schema::kEventFields)) {
            failure = "no local bases";
            return;
        }
        NTM_BASE_MOUNT_EXT(content, 0, 0);
        NTM_BASE_MOUNT_EXT(events, 0, 0);
        // fill() needs no message of its own here, because insert() has already set one.
        if (!fill()) return;
        info.userId = KELDACM_USER_ADMIN;
        object = KELD_COM_PROJECT_OPEN(kProject, &info, 0, hook, 0);
        pump([] { return sLoaded; }, 60);
        KELD_COM_PROJECT_ITEM_QUERY_BIN(object, kBin);
        pump([] { return sDone >= kItems; }, 120);
        KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(object);
        // pump() does not tell a finished load from a timeout, so the result is checked on the
        // object itself: it must exist and show all 100,000 links.
        if (!p || p->links->selectionCount != kItems) {
            failure = "the bin did not load";
            return;
        }
        const uint8_t *first = NTM_CURS_RECORD_GET_Nth(p->links, 1, 0);
        // One copy takes the whole visible set, counting on the records lying one after another
        // from the first. The size is worked out in size_t. The copy is made before any sort is
        // applied, so it holds the order of loading.
        loaded.assign(first, first + size_t(kItems) * p->links->desc.d.recordSize);
        // Name is added ahead of date, which makes date the key that settles equal names.
        KELD_COM_PROJECT_SORT_ADD(object, KELD_ITEM_F_NAME, 0);
        KELD_COM_PROJECT_SORT_ADD(object, KELD_ITEM_F_DATE, 0);
        failure.clear();
    }
    ~World()
    {
        // The project object is dropped while both bases still exist, then the bases are closed,
        // and the folder that holds their files goes last.
        _KELD_COM_PROJECT_RESET();
        if (content) NTM_BASE_KILL(&content);
        if (events) NTM_BASE_KILL(&events);
        // The error_code form of remove_all reports a failure through ec, so a file that cannot be
        // removed does not throw out of the destructor.
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }

    // Writes count records in chunks, each through a cursor of its own. fill gets the place inside
    // the chunk and the number over the whole table: record 25,000 arrives as i = 5,000 in the
    // third chunk. A count of 0 writes nothing and returns true.
    bool insert(uint32_t table, uint32_t count, const std::function<void(NTM_CURS *, uint32_t, uint32_t)> &fill)
    {
        constexpr uint32_t kChunk = 10000;
        for (uint32_t from = 0; from < count; from += kChunk) {
            // The last chunk takes what is left. 100,000 records make ten full chunks, and the two
            // bins make a single chunk of 2.
            const uint32_t n = std::min(kChunk, count - from);
            NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY, nullptr,
                                       nullptr, 0);
            // Set ahead of the steps that can fail, so each return of false below leaves this
            // message. The constructor clears it once all is done.
            failure = "the records were not written";
            if (!c || !NTM_CURS_SELECTION_CREATE(c, n, 0)) return false;
            for (uint32_t i = 0; i < n; i++) fill(c, i, from + i);
            // The result is kept so that the cursor can be disposed of before a failed insert
            // returns.
            const bool ok = NTM_CURS_SELECTION_INSERT(c, 1) != 0;
            NTM_CURS_DISPOSE(&c);
            if (!ok) return false;
        }
        return true;
    }
    // The quiet flag is added to whatever the caller passes. Callers give a size for fixed values
    // and leave it at 0 for names, which carry their own length byte.
    static void set(NTM_CURS *c, uint32_t i, uint32_t field, const void *v, uint32_t size = 0, uint32_t flags = 0)
    {
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, i, v, size, NTM_CURS_SET_QUIET | flags);
    }

    // Project, root bin, the bin, the clips (names and dates in no order,
    // names repeating so that dates decide) and the bin's links to them.
    bool fill()
    {
        return insert(T("PROJ"), 1,
                      [](NTM_CURS *c, uint32_t i, uint32_t) {
                          set(c, i, NTM_HEADER_ID, &kProject, 4);
                          set(c, i, T("PBIN"), &kRoot, 4);
                      }) &&
               insert(T("PBIN"), 2,
                      [](NTM_CURS *c, uint32_t i, uint32_t k) {
                          const uint32_t id = k ? kBin : kRoot, parent = k ? kRoot : 0;
                          KELD_COM_BIN_SETTINGS s{};
                          s.type = k ? KELD_BIN_STANDARD : KELD_BIN_ROOT;
                          // Must come before set() takes the bytes, so that the stored settings
                          // are in the converted form.
                          KELD_COM_BIN_SETTINGS_SWIXEL(&s);
                          set(c, i, NTM_HEADER_ID, &id, 4);
                          set(c, i, T("PROJ"), &kProject, 4);
                          set(c, i, T("PBIN"), &parent, 4);
                          set(c, i, T("DATA"), &s, sizeof s, NTM_CURS_SET_RAW_SIZE);
                      }) &&
               insert(T("CLIP"), kItems,
                      [](NTM_CURS *c, uint32_t i, uint32_t k) {
                          const uint32_t id = kFirstClip + k;
                          set(c, i, NTM_HEADER_ID, &id, 4);
                          uint8_t name[64];
                          // 7919 shares no factor with 20,000, so each run of 20,000 clips uses
                          // every number once in a scattered order, and each name occurs five
                          // times in all. Clips 0, 20,000, 40,000, 60,000 and 80,000 are all "clip
                          // 0".
                          STR_C2P(("clip " + std::to_string((k * 7919u) % 20000u)).c_str(), name);
                          set(c, i, T("NAME"), name);
                          // Clips of the same name get different last members here, so the second
                          // key has something to decide: the five called "clip 0" get 150000,
                          // 150230, 150095, 150325 and 150190.
                          const CPT date{uint8_t(k % 24), uint8_t(k % 60), 0, 0, int32_t(150000 + (k * 31u) % 365u)};
                          set(c, i, T("DATE"), &date, sizeof date);
                      }) &&
               insert(T("INBI"), kItems, [](NTM_CURS *c, uint32_t i, uint32_t k) {
                   const uint32_t clip = kFirstClip + k, type = CP_FOURCC("clip");
                   set(c, i, T("ID  "), &clip, 4);
                   set(c, i, T("PBIN"), &kBin, 4);
                   set(c, i, T("TYPE"), &type, 4);
               });
    }

    // Turns both bases' jobs and the async tasks until done() holds or the time runs out, sleeping
    // a millisecond between rounds. Nothing tells the caller which it was.
    void pump(const std::function<bool()> &done, double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) {
            _NTM_JOB_IDLE_ALL(content);
            _NTM_JOB_IDLE_ALL(events);
            _CP_ASYNC_TASKS();
            usleep(1000);
        }
    }

    // The visible records back in their loaded order.
    KELD_COM_PROJECT_OBJ *restore()
    {
        // Writes over the records in place, so the selection must still have the count and record
        // size it had when loaded was taken.
        KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(object);
        memcpy(NTM_CURS_RECORD_GET_Nth(p->links, 1, 0), loaded.data(), loaded.size());
        return p;
    }
};

World &world()
{
    static World w;
    return w;
}

// The first name in order, to check that a sort happened.
std::string firstName(uint32_t object)
{
    uint8_t name[256] = {};
    KELD_COM_PROJECT_ITEM_FIELD_GET(object, KELD_ITEM_F_NAME, 0, name);
    return STR_TEXT(name);
}

void BM_QsortWithTheObjectsCallbacks(benchmark::State &st)
{
    World &w = world();
    if (!w.failure.empty()) {
        st.SkipWithError(w.failure.c_str());
        return;
    }
    for (auto _ : st) {
        // Restoring is kept out of the measured time. Without it the second iteration would be
        // handed records that are already in order.
        st.PauseTiming();
        w.restore();
        st.ResumeTiming();
        KELD_COM_PROJECT_SORT_APPLY(w.object);
    }
    if (firstName(w.object) != "clip 0") st.SkipWithError("not sorted");
}

void BM_StdSortWithTheSameCompare(benchmark::State &st)
{
    World &w = world();
    if (!w.failure.empty()) {
        st.SkipWithError(w.failure.c_str());
        return;
    }
    // Allocated once, outside the loop, so the timing has the copying in it but not this
    // allocation.
    std::vector<uint8_t> sorted(w.loaded.size());
    for (auto _ : st) {
        st.PauseTiming();
        KELD_COM_PROJECT_OBJ *p = w.restore();
        st.ResumeTiming();
        // The same key reading as the sort's; the records stay put while
        // std::sort orders their indexes, then move once.
        _KELD_COM_PROJECT_SORT_KEYS_READ(p);
        // Signed 32-bit indexes, as the compare hook takes them. Building this list is timed,
        // being part of what sorting through a permutation costs.
        std::vector<int32_t> order(kItems);
        std::iota(order.begin(), order.end(), 0);
        // The hook answers below, at or above zero. Testing for below zero gives std::sort the
        // strict order it requires, with equal items false both ways round.
        std::sort(order.begin(), order.end(),
                  [p](int32_t a, int32_t b) { return _KELD_COM_PROJECT_SORT_COMPARE_HOOK(a, b, p) < 0; });
        // The keys were read for the records at their old places, so they are released once the
        // order is known and before anything moves.
        _KELD_COM_PROJECT_SORT_KEYS_FREE(p);
        const size_t size = p->links->desc.d.recordSize;
        uint8_t *records = NTM_CURS_RECORD_GET_Nth(p->links, 1, 0);
        // order[i] is the old place of the record that belongs at i: if order[0] is 20000, record
        // 20000 is copied to the front. A second buffer is needed because writing in place would
        // destroy records not yet copied.
        for (uint32_t i = 0; i < kItems; i++) memcpy(sorted.data() + i * size, records + size_t(order[i]) * size, size);
        memcpy(records, sorted.data(), sorted.size());
    }
    if (firstName(w.object) != "clip 0") st.SkipWithError("not sorted");
}

}  // namespace

BENCHMARK(BM_QsortWithTheObjectsCallbacks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortWithTheSameCompare)->Unit(benchmark::kMillisecond);
// The first two strings must match the registered names of the benchmarks.
KELD_BENCH_RATIO("BM_QsortWithTheObjectsCallbacks", "BM_StdSortWithTheSameCompare",
                 "QSORT with the project's callbacks / std::sort with the same compare, 100,000 items by name and date");

int main(int argc, char **argv)
{
    keld_bench::note("local bases; 100,000 clips in one bin, 20,000 names, dates over a year");
    return keld_bench::run(argc, argv);
}
