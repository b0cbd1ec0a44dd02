// The project element's item list of a bin of 10,000 clips: a click on the
// name column sorts the rows (the element's own sort, which restores the
// stored selection), and a 1,000-row selection is stored and restored
// across it. Against std::sort of the same names and a std::unordered_set
// of the same 1,000 ids looked up for every row, in the same run. Both
// start from the order the bin loaded in each time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/acmrec.h"
#include "content/binitems.h"
#include "content/project.h"
#include "content_schema.h"
#include "controls/rowview.h"
#include "core/async.h"
#include "core/files.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "gui/element.h"
#include "gui/view.h"
#include "gui/wind.h"
#include "gui_start.h"
#include "ratio.h"
#include "ui/content/projelem.h"
#include "ui/content/uicontent.h"

namespace {

using content_schema::T;
// kEvery is 10, so rows 0, 10, ... 9,990 make exactly 1,000. kSelected must divide kItems: 3,000
// would give a step of 3 and select 3,334 rows, and the checks against kSelected would fail.
constexpr uint32_t kItems = 10000, kSelected = 1000, kEvery = kItems / kSelected;
constexpr uint32_t kProject = 0x500, kRoot = 0x501, kBin = 0x502, kFirstClip = 0x100000;
constexpr uint32_t kNameColumn = 1;

uint32_t hostHook(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b));
}

// Names in no order, each once: "clip 0" to "clip 9999".
std::string nameOf(uint32_t k) { return "clip " + std::to_string((k * 7919u) % kItems); }

// The local bases, the window with the project element and a snapshot of the bin as it loaded. It
// is built once for all four benchmarks, which run only if failure has been cleared at the end of
// the constructor.
struct World {
    std::string dir;
    NTM_BASE *content = nullptr, *events = nullptr;
    KELDACM_CLIENT_INFO info{};
    KELD_GUI_COM_PROJECT_ELEMENT *element = nullptr;
    // Raw bytes of the cursor's records, which restore() copies back to undo a sort. Entry r of
    // names and ids belongs to record r in here.
    std::vector<uint8_t> loaded;     // the visible records as the bin loaded
    std::vector<std::string> names;  // their names, in that order
    std::vector<uint32_t> ids;       // their ids, in that order
    std::string failure = "not started";

    World()
    {
        if (!BENCH_GUI_START()) {
            failure = "no resources";
            return;
        }
        SMPTE_SET_FORMAT(SMPTE_F_25);
        KELD_UI_CONTENT_REGISTER();
        const char *tmp = getenv("TMPDIR");
        // mkdtemp writes the chosen name over the XXXXXX, so it needs the string's own writable
        // buffer.
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-projelem-bench-XXXXXX";
        if (!mkdtemp(tmpl.data())) return;
        // Set only once the folder exists, so the destructor has nothing to remove after an
        // earlier return.
        dir = tmpl;
        CP_FSSPEC folder{};
        if (FT_PATH_TO_SPEC(dir.c_str(), &folder, 1) != 0) return;
        content = NTM_BASE_NEW(&folder, (const uint8_t *)"\006COM DB", KELD_COM_BASE_ID);
        events = NTM_BASE_NEW(&folder, (const uint8_t *)"\006EVM DB", KELD_EVM_BASE_ID);
        // The tests stop at the first that holds, so a base that was not made never reaches the
        // schema call. That call returns nonzero on failure.
        if (!content || !events ||
            content_schema::CONTENT_SCHEMA_UP(content, {T("MEDI"), T("CLIP"), T("MARK"), T("TLIN"), T("PRIT"),
                                                        T("PROJ"), T("PBIN"), T("INBI"), T("NWFT")}) ||
            content_schema::CONTENT_SCHEMA_UP(events, {T("PLST")}, content_schema::kEventFields)) {
            failure = "no local bases";
            return;
        }
        NTM_BASE_MOUNT_EXT(content, 0, 0);
        NTM_BASE_MOUNT_EXT(events, 0, 0);
        if (!fill()) return;
        info.userId = KELDACM_USER_ADMIN;
        CPWIND *w = CP_WIND_NEW_EXT(0, CP_VIEW_K_DOCUMENT, hostHook, nullptr, 0, nullptr, 0);
        if (!w) return;
        CP_VIEW_SET_SIZE(w->view, 800, 600, 0);
        const CP_RECT host{0, 0, 600, 800};
        CP_ELEMENT_ADD(w, CP_ELEMENT_T_PLAIN, 1, &host, 0, nullptr, nullptr);
        CP_WIND_SHOW(w);
        element = KELD_GUI_COM_PROJECT_ELEMENT_ADD(w, 1, kProject, &info, KELD_GUI_COM_PROJECT_O_FOOTER, nullptr, 0);
        failure = "the element was not made";
        if (!element || !element->rv) return;
        // The project has to be loaded before a bin in it is selected, and the bin's rows then
        // arrive over further idle passes, hence two waits.
        pump([this] { return element->flags[KELD_GUI_COM_PROJECT_B_LOADED] != 0; }, 60);
        failure = "the bin did not load";
        if (!KELD_GUI_COM_PROJECT_BIN_SELECT(element, nullptr, kBin)) return;
        pump([this] { return element->rv->rowCount == kItems; }, 120);
        KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(element->object);
        // Both counts are checked because the copy below reads exactly kItems records, and a bin
        // that was only partly loaded would make it run past them.
        if (!p || p->links->selectionCount != kItems || element->rv->rowCount != kItems) return;
        const uint8_t *first = NTM_CURS_RECORD_GET_Nth(p->links, 1, 0);
        // Takes the records as one block, kItems times recordSize bytes from record 0, so it
        // relies on the cursor keeping them next to each other.
        loaded.assign(first, first + size_t(kItems) * p->links->desc.d.recordSize);
        for (uint32_t r = 0; r < kItems; r++) {
            // 256 bytes hold the longest Pascal string, a length byte and 255 characters.
            uint8_t name[256] = {};
            uint32_t id = 0;
            KELD_COM_PROJECT_ITEM_FIELD_GET(element->object, KELD_ITEM_F_NAME, r, name);
            KELD_COM_PROJECT_ITEM_FIELD_GET(element->object, KELD_ITEM_F_ID, r, &id);
            names.push_back(STR_TEXT(name));
            ids.push_back(id);
        }
        failure.clear();
    }
    ~World()
    {
        // Taken down from the top: the element, then the project objects it shows, then the bases
        // they read, and last the folder holding the bases' files.
        KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(&element);
        _KELD_COM_PROJECT_RESET();
        if (content) NTM_BASE_KILL(&content);
        if (events) NTM_BASE_KILL(&events);
        // With an error code remove_all reports a failed removal there instead of throwing, which
        // would end the program inside a destructor.
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }

    // Writes count records of a table with one insert. The cursor is opened without its automatic
    // query, given count blank records, filled record by record and then sent. The base is named
    // by its id, so it must exist before this is called.
    bool insert(uint32_t table, uint32_t count, const std::function<void(NTM_CURS *, uint32_t)> &fill)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_AUTO_QUERY, nullptr,
                                   nullptr, 0);
        // Set ahead of the work so that any false return already has its message. It stays after a
        // success too, until the constructor replaces it.
        failure = "the records were not written";
        if (!c || !NTM_CURS_SELECTION_CREATE(c, count, 0)) return false;
        for (uint32_t i = 0; i < count; i++) fill(c, i);
        const bool ok = NTM_CURS_SELECTION_INSERT(c, 1) != 0;
        NTM_CURS_DISPOSE(&c);
        return ok;
    }
    // Size 0 is for the Pascal string names, which carry their own length; numbers and structures
    // pass their size.
    static void set(NTM_CURS *c, uint32_t i, uint32_t field, const void *v, uint32_t size = 0, uint32_t flags = 0)
    {
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, i, v, size, NTM_CURS_SET_QUIET | flags);
    }

    // Project, root bin, the bin, the clips and the bin's links to them.
    bool fill()
    {
        // The && chain stops at the first table that fails, so no links are written for clips that
        // were not.
        return insert(T("PROJ"), 1,
                      [](NTM_CURS *c, uint32_t i) {
                          set(c, i, NTM_HEADER_ID, &kProject, 4);
                          set(c, i, T("PBIN"), &kRoot, 4);
                      }) &&
               insert(T("PBIN"), 2,
                      [](NTM_CURS *c, uint32_t i) {
                          // Record 0 is the root, with parent 0; record 1 is the bin the
                          // benchmarks use, with the root as its parent.
                          const uint32_t id = i ? kBin : kRoot, parent = i ? kRoot : 0;
                          KELD_COM_BIN_SETTINGS s{};
                          s.type = i ? KELD_BIN_STANDARD : KELD_BIN_ROOT;
                          // Has to come after the type is filled in, since it works on the
                          // structure that is then stored as it stands.
                          KELD_COM_BIN_SETTINGS_SWIXEL(&s);
                          set(c, i, NTM_HEADER_ID, &id, 4);
                          set(c, i, T("PROJ"), &kProject, 4);
                          set(c, i, T("PBIN"), &parent, 4);
                          set(c, i, T("DATA"), &s, sizeof s, NTM_CURS_SET_RAW_SIZE);
                      }) &&
               insert(T("CLIP"), kItems,
                      [](NTM_CURS *c, uint32_t i) {
                          const uint32_t id = kFirstClip + i;
                          set(c, i, NTM_HEADER_ID, &id, 4);
                          uint8_t name[64];
                          // 7,919 shares no factor with 10,000, so every number comes up once:
                          // clip 0 is "clip 0", clip 1 "clip 7919", clip 2 "clip 5838" (15,838
                          // less 10,000). The largest product, 9,999 * 7,919, is about 79 million
                          // and fits 32 bits.
                          STR_C2P(nameOf(i).c_str(), name);
                          set(c, i, T("NAME"), name);
                      }) &&
               insert(T("INBI"), kItems, [](NTM_CURS *c, uint32_t i) {
                   // The link's own "ID  " field holds the clip's id, and its type is 'clip' in
                   // lower case, a different code from the table's 'CLIP'.
                   const uint32_t clip = kFirstClip + i, type = CP_FOURCC("clip");
                   set(c, i, T("ID  "), &clip, 4);
                   set(c, i, T("PBIN"), &kBin, 4);
                   set(c, i, T("TYPE"), &type, 4);
               });
    }

    // Nothing here runs by itself: the jobs of both bases, the async tasks and the windows move on
    // only while this loops, with a millisecond's sleep a turn. It returns silently on a timeout,
    // so the constructor tests the result again.
    void pump(const std::function<bool()> &done, double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) {
            _NTM_JOB_IDLE_ALL(content);
            _NTM_JOB_IDLE_ALL(events);
            _CP_ASYNC_TASKS();
            _CP_WIND_IDLE_ALL();
            usleep(1000);
        }
    }

    // The rows back in their loaded order, every tenth one selected.
    void restore()
    {
        KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(element->object);
        // Sorting changes the order of the records but not their number or size, so the snapshot
        // fits exactly over them.
        memcpy(NTM_CURS_RECORD_GET_Nth(p->links, 1, 0), loaded.data(), loaded.size());
        element->flags[KELD_GUI_COM_PROJECT_B_RESTORING] = 1;   // no selection messages while setting up
        // Every row is set, to 0 as well as 1, because the pass before left its selected rows at
        // their sorted places.
        for (uint32_t r = 0; r < kItems; r++) N_RV_SET_SELECTED(element->rv, r, r % kEvery == 0 ? 1 : 0, 0);
        element->flags[KELD_GUI_COM_PROJECT_B_RESTORING] = 0;
    }
};

World &world()
{
    static World w;
    return w;
}

// The same rows selected after the sort, at their new places, and the
// first name in order.
bool sortedAndKept(World &w)
{
    uint8_t name[256] = {};
    KELD_COM_PROJECT_ITEM_FIELD_GET(w.element->object, KELD_ITEM_F_NAME, 0, name);
    // Only the first row's name is tested: "clip 0" is the one name whose number starts with 0, so
    // it sorts ahead of the rest.
    if (STR_TEXT(name) != "clip 0") return false;
    std::unordered_set<uint32_t> want;
    // Row numbers mean other clips after the sort, so the selection is compared by id, using the
    // ids noted in the loaded order.
    for (uint32_t r = 0; r < kItems; r += kEvery) want.insert(w.ids[r]);
    uint32_t kept = 0;
    for (uint32_t r = 0; r < kItems; r++) {
        uint32_t id = 0;
        KELD_COM_PROJECT_ITEM_FIELD_GET(w.element->object, KELD_ITEM_F_ID, r, &id);
        const bool on = N_RV_GET_SELECTED(w.element->rv, r) != 0;
        // Fails both ways, on a selected row that should not be and on a wanted one that is not.
        if (on != (want.count(id) != 0)) return false;
        kept += on;
    }
    // The loop above cannot notice a wanted id that is in no row at all; the total does.
    return kept == kSelected;
}

void BM_ElementSortsAndKeepsTheSelection(benchmark::State &st)
{
    World &w = world();
    if (!w.failure.empty()) {
        st.SkipWithError(w.failure.c_str());
        return;
    }
    for (auto _ : st) {
        st.PauseTiming();
        w.restore();
        st.ResumeTiming();
        // Must come before the sort, which moves the rows: the selection is noted while the
        // selected rows are still in their loaded places.
        _KELD_GUI_COM_PROJECT_SELECTION_STORE(w.element);
        _KELD_GUI_COM_PROJECT_SORT(w.element, kNameColumn, 0, 0);
    }
    // Looks at the state after the last pass only, outside the timing.
    if (!sortedAndKept(w)) st.SkipWithError("not sorted, or the selection was lost");
}

void BM_StdSortAndUnorderedSet(benchmark::State &st)
{
    World &w = world();
    if (!w.failure.empty()) {
        st.SkipWithError(w.failure.c_str());
        return;
    }
    std::vector<std::string> names;
    std::vector<uint8_t> selected(kItems);
    size_t kept = 0;
    for (auto _ : st) {
        st.PauseTiming();
        // The sort works in place, so without a new copy each later pass would sort names already
        // in order. The copying is not timed.
        names = w.names;
        st.ResumeTiming();
        // Made anew in each pass and inside the timing, as the counterpart of the element storing
        // its selection.
        std::unordered_set<uint32_t> stored;
        for (uint32_t r = 0; r < kItems; r += kEvery) stored.insert(w.ids[r]);
        std::sort(names.begin(), names.end());
        kept = 0;
        // The assignment yields the 0 or 1 just stored, so one statement marks the row and counts
        // it. The look-ups go through the ids in loaded order, not in the order of the sorted
        // names.
        for (uint32_t r = 0; r < kItems; r++) kept += (selected[r] = stored.count(w.ids[r]) ? 1 : 0);
        benchmark::DoNotOptimize(selected.data());
    }
    if (names.front() != "clip 0" || kept != kSelected) st.SkipWithError("not sorted");
}

// The selection alone: stored and restored over the loaded order, against
// the same set made and looked up for every row.
void BM_ElementStoresAndRestoresTheSelection(benchmark::State &st)
{
    World &w = world();
    if (!w.failure.empty()) {
        st.SkipWithError(w.failure.c_str());
        return;
    }
    // Once is enough, as nothing in the loop sorts. It is still needed, because the shared world
    // may have been left sorted by another benchmark.
    w.restore();
    for (auto _ : st) {
        _KELD_GUI_COM_PROJECT_SELECTION_STORE(w.element);
        _KELD_GUI_COM_PROJECT_SELECTION_RESTORE(w.element);
    }
    // Tests the number of stored entries, not which rows are selected.
    if (w.element->stored.size() != kSelected) st.SkipWithError("the selection was lost");
}

void BM_UnorderedSetLookUps(benchmark::State &st)
{
    World &w = world();
    if (!w.failure.empty()) {
        st.SkipWithError(w.failure.c_str());
        return;
    }
    std::vector<uint8_t> selected(kItems);
    size_t kept = 0;
    for (auto _ : st) {
        std::unordered_set<uint32_t> stored;
        for (uint32_t r = 0; r < kItems; r += kEvery) stored.insert(w.ids[r]);
        // Reset in each pass, so the check after the loop sees the count of one pass.
        kept = 0;
        for (uint32_t r = 0; r < kItems; r++) kept += (selected[r] = stored.count(w.ids[r]) ? 1 : 0);
        benchmark::DoNotOptimize(selected.data());
    }
    if (kept != kSelected) st.SkipWithError("the selection was lost");
}

}  // namespace

// The selection pair is reported in microseconds and the sorting pair below in milliseconds. The
// ratios find their benchmarks by name, so renaming a function means changing its string too.
BENCHMARK(BM_ElementStoresAndRestoresTheSelection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedSetLookUps)->Unit(benchmark::kMicrosecond);
KELD_BENCH_RATIO("BM_ElementStoresAndRestoresTheSelection", "BM_UnorderedSetLookUps",
                 "the element's stored selection alone / std::unordered_set, 1,000 of 10,000 rows");
BENCHMARK(BM_ElementSortsAndKeepsTheSelection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortAndUnorderedSet)->Unit(benchmark::kMillisecond);
KELD_BENCH_RATIO("BM_ElementSortsAndKeepsTheSelection", "BM_StdSortAndUnorderedSet",
                 "the element's name sort and kept selection / std::sort and std::unordered_set, 10,000 rows");

int main(int argc, char **argv)
{
    keld_bench::note("local bases; 10,000 clips in one bin, each name once; 1,000 rows selected");
    return keld_bench::run(argc, argv);
}
