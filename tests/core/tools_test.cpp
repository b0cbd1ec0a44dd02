/*
 * Checks the core helpers by their results: BCD and byte-order conversion, fixed-point numbers,
 * sorting, binary search, bit access, the id counter, and key and mouse state. The sort tests hand
 * over callbacks and a struct that holds the data and counts the calls. The id tests share a
 * fixture that points the settings at a temporary folder; they play starts, exits and crashes by
 * calling _INIT_TOOLS with or without _KILL_TOOLS before it, and compare the ids handed out with
 * the four bytes on disk. One of them forks real processes that meet at a barrier in shared
 * memory.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <random>
#include <vector>

#include "core/appleevents.h"
#include "core/input.h"
#include "core/memory.h"
#include "core/shell.h"
#include "core/tools.h"
#include "platform/display.h"
#include "support/support.h"

TEST(ToolsBcd, ConvertsBothWays)
{
    // Each decimal digit fills one nibble: 59 becomes 5 << 4 | 9, which is 0x59.
    EXPECT_EQ(DEC2BCD_C(59), 0x59);
    EXPECT_EQ(BCD2DEC_C(0x99), 99);
    EXPECT_EQ(DEC2BCD_S(9876), 0x9876);
    EXPECT_EQ(BCD2DEC_S(0x0402), 402);
    EXPECT_EQ(DEC2BCD_L(12345678), 0x12345678u);
    EXPECT_EQ(BCD2DEC_L(0x12345678), 12345678u);
    EXPECT_EQ(BCD2DEC_L(DEC2BCD_L(99999999)), 99999999u);
}

TEST(ToolsByteOrder, SwapsAndSignExtends)
{
    // The bytes swap first, 0x0080 to 0x8000, and the 16-bit result is then widened with its sign,
    // giving 0xFFFF8000.
    EXPECT_EQ(M2I_S(0x0080), int32_t(0xFFFF8000u));
    EXPECT_EQ(M2I_S(0x3412), 0x1234);
    // Going through memcpy on bytes keeps the expected order the same on any host.
    const uint8_t in[4] = {0x11, 0x22, 0x33, 0x44};
    uint32_t v;
    memcpy(&v, in, 4);
    v = M2I_L(v);
    uint8_t out[4];
    memcpy(out, &v, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(M2I_LL(0x0102030405060708ull), 0x0807060504030201ull);
    float f = 1.5f, g = f;
    M2I_F(&g);
    // The bytes are compared, not the floats, because a swapped pattern is no longer a meaningful
    // number. A second swap must restore 1.5 exactly.
    EXPECT_NE(memcmp(&f, &g, 4), 0);
    M2I_F(&g);
    EXPECT_EQ(g, 1.5f);
    M2I_F(nullptr);
}

TEST(ToolsFixed, ScalesTheFractionBy65535)
{
    EXPECT_DOUBLE_EQ(FIXED_TO_FLOAT(1 << 16), 1.0);
    // 44100 << 16 does not fit a positive int32_t, so the argument is negative; the upper half
    // must still read as 44100.
    EXPECT_DOUBLE_EQ(FIXED_TO_FLOAT(int32_t(44100u << 16)), 44100.0);   // integer part unsigned
    // The fraction is divided by 65535, not 65536, so 0xFFFF already gives 1.0, the same as 1 <<
    // 16.
    EXPECT_DOUBLE_EQ(FIXED_TO_FLOAT(0xFFFF), 1.0);
    // 0.5 * 65535 is 32767.5, and the half is cut off, leaving 0x7FFF.
    EXPECT_EQ(FLOAT_TO_FIXED(0.5), 0x7FFF);
    EXPECT_EQ(FLOAT_TO_FIXED(1.0), 1 << 16);
    EXPECT_EQ(FLOAT_TO_FIXED(-1.0), -(1 << 16));
    // The magnitude is converted and then negated: 2.5 gives 2 << 16 | 0x7FFF, and the sign
    // applies to the whole.
    EXPECT_EQ(FLOAT_TO_FIXED(-2.5), -((2 << 16) | 0x7FFF));
}

namespace {
struct SortData {
    std::vector<int> v;
    int compares = 0, swaps = 0;
};
int32_t cmpInts(int32_t i, int32_t j, void *d)
{
    auto *s = static_cast<SortData *>(d);
    s->compares++;
    // The difference of two comparisons yields -1, 0 or 1 and cannot overflow as a subtraction of
    // the values could.
    return (s->v[size_t(i)] > s->v[size_t(j)]) - (s->v[size_t(i)] < s->v[size_t(j)]);
}
void swapInts(int32_t i, int32_t j, void *d)
{
    auto *s = static_cast<SortData *>(d);
    s->swaps++;
    std::swap(s->v[size_t(i)], s->v[size_t(j)]);
}
}  // namespace

TEST(ToolsSort, SortsRangesWithDuplicates)
{
    std::mt19937 rng(7);
    for (int n : {2, 3, 10, 257}) {
        SCOPED_TRACE(n);
        SortData d;
        // Only 16 different values occur, so the run of 257 items is bound to hold duplicates. The
        // fixed seed makes a failure repeatable.
        for (int i = 0; i < n; i++) d.v.push_back(int(rng() % 16));
        std::vector<int> want = d.v;
        std::sort(want.begin(), want.end());
        QSORT(0, n, cmpInts, swapInts, &d);
        EXPECT_EQ(d.v, want);
    }
    // From index 3 on: the items before stay where they are.
    SortData d{{9, 8, 7, 5, 1, 4, 1, 0}};
    // The second argument is the end of the range, not a length: indexes 3 to 7, holding 5 1 4 1
    // 0, are sorted.
    QSORT(3, 8, cmpInts, swapInts, &d);
    EXPECT_EQ(d.v, (std::vector<int>{9, 8, 7, 0, 1, 1, 4, 5}));
}

TEST(ToolsSort, CallsNothingForOneItemAndNeverSwapsEquals)
{
    SortData one{{4}};
    QSORT(0, 1, cmpInts, swapInts, &one);
    EXPECT_EQ(one.compares + one.swaps, 0);
    // Two equal items have to be compared, but exchanging them would be wasted work, so the swap
    // count stays 0.
    SortData two{{3, 3}};
    QSORT(0, 2, cmpInts, swapInts, &two);
    EXPECT_GT(two.compares, 0);
    EXPECT_EQ(two.swaps, 0);
    SortData same{{2, 2, 2, 2, 2, 2, 2}};
    QSORT(0, 7, cmpInts, swapInts, &same);
    EXPECT_EQ(same.swaps, 0);
}

// The key comes first and the array element second, so a positive result means the key lies
// further up. The two trailing values are not used.
static int32_t cmpKey(const void *key, const void *e, uint32_t, uint32_t)
{
    const int32_t k = *static_cast<const int32_t *>(key), x = *static_cast<const int32_t *>(e);
    return (k > x) - (k < x);
}

TEST(ToolsSearch, FindsFirstOfEqualsOrTheInsertionPoint)
{
    const int32_t arr[] = {1, 3, 5, 5, 5, 8, 9};
    struct Case {
        const char *what;
        int32_t key, lower, found, index;
    } cases[] = {
        {"first of three", 5, 0, 1, 2},
        {"first element", 1, 0, 1, 0},
        {"between: insertion point", 4, 0, 0, 2},
        {"below all", 0, 0, 0, 0},
        {"above all: the count", 10, 0, 0, 7},
        {"lower bound past the count", 5, 9, 0, 7},
        {"lower bound at the count", 5, 7, 0, 7},
        {"lower bound skips a match", 3, 2, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The index works both ways: it brings in the first position to search and takes back the
        // match or the insertion point. For key 5 the equals sit at 2, 3 and 4, and 2 must come
        // back. A lower bound of 9 is cut to the count, 7.
        int32_t idx = c.lower;
        EXPECT_EQ(BSEARCH_EXEXTENDED(&c.key, &idx, arr, 4, cmpKey, 0, 0, 7), c.found);
        EXPECT_EQ(idx, c.index);
    }
    int32_t idx = 3;
    // Without an array the result is 0 and the index is reset from 3 to 0, even though a count of
    // 7 is passed.
    EXPECT_EQ(BSEARCH_EXEXTENDED(&arr[0], &idx, nullptr, 4, cmpKey, 0, 0, 7), 0);
    EXPECT_EQ(idx, 0);

    // A growable array: the count comes from its block size.
    void *db = nullptr;
    for (int32_t v : arr) {
        ASSERT_TRUE(MEM_DB_ADD_AT_END(&db, 4, MEM_F_ALLOC));
        // The new element is the last one, so its offset is the count after growing, less one,
        // times the size of 4.
        memcpy(static_cast<uint8_t *>(db) + 4 * (MEM_DB_OBJCOUNT(db, 4) - 1), &v, 4);
    }
    const int32_t five = 5, ten = 10;
    idx = 0;
    // BSEARCH takes a comparison with two parameters, so the lambda fills in the other two for
    // cmpKey.
    EXPECT_EQ(BSEARCH(&five, &idx, db, 4, [](const void *k, const void *e) { return cmpKey(k, e, 0, 0); }), 1);
    EXPECT_EQ(idx, 2);
    idx = 0;
    // A count of 0 makes the search take the number of elements from the block; 10 lies above all
    // seven, so the index ends at 7.
    EXPECT_EQ(BSEARCH_EXEXTENDED(&ten, &idx, db, 4, cmpKey, 0, 0, 0), 0);
    EXPECT_EQ(idx, 7);
    MEM_DISPOSE_PTR(&db);
}

TEST(ToolsBits, GetSetAndFields)
{
    EXPECT_EQ(BB_GETBIT(0x0100, 8), 0);
    // The result is the masked bit in its place, not 0 or 1: bit 2 of 0x04 gives 4.
    EXPECT_EQ(BB_GETBIT(0x04, 2), 4);
    EXPECT_EQ(BB_GETBIT(0x80, 7), 0x80);
    EXPECT_EQ(BB_GETBITFIELDVALUE(0xF0, 4, 7), 15);
    // 0x18000 has bits 15 and 16 set. Bit 16 falls away, and 0x8000 >> 12 leaves 8.
    EXPECT_EQ(BB_GETBITFIELDVALUE(0x18000, 12, 15), 8);   // the mask is 16 bits wide
    EXPECT_EQ(BB_GETBITFIELDVALUE(0x8000, 15, 15), 1);
    uint16_t w = 0;
    BB_SETBIT(&w, 15);
    BB_SETBIT(&w, 0);
    EXPECT_EQ(w, 0x8001);
    EXPECT_EQ(GET_COMMON_DIVISOR(12, -18), 6);
    EXPECT_EQ(GET_COMMON_DIVISOR(-7, 0), 7);
    EXPECT_EQ(GET_COMMON_DIVISOR(0, 0), 0);
}

namespace {
// The counter's preference file in a settings folder of the test's own.
struct UidStore : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        dir = TEST_TEMP_DIR("uid");
        // The options keep a bare pointer into dir, so dir must not change while a test runs;
        // TearDown clears the options before the string goes.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
    }
    void TearDown() override { gSHELL_OPTIONS = {}; }
    std::string path() const { return dir + "/Last UniqueID"; }
    void store(uint32_t v) const
    {
        // The file holds the counter with its highest byte first: 0x12345678 is stored as 12 34 56
        // 78.
        TEST_WRITE_FILE(path(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
    uint32_t stored() const
    {
        const std::vector<uint8_t> b = TEST_READ_FILE(path());
        EXPECT_EQ(b.size(), 4u);
        return b.size() == 4 ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3] : 0;
    }
    std::string dir;
};
}  // namespace

TEST_F(UidStore, StartsFromTheClockWithoutAStoredValue)
{
    for (bool stored : {false, true}) {
        if (stored) store(0);   // a stored 0 counts as none
        // The lower bound is the shifted clock less one day. The window above it spans three days,
        // so seconds passing during the test do not matter.
        const uint32_t before = uint32_t(time(nullptr) - 86400 + 2082844800LL);
        _INIT_TOOLS();
        EXPECT_GT(gUID, before);
        EXPECT_LT(gUID, before + 3 * 86400);
    }
    store(0x12345678);
    _INIT_TOOLS();
    EXPECT_EQ(GET_UID(), 0x12345678u);
}

TEST_F(UidStore, NeverRepeatsAcrossACrashAndStaysDenseAcrossAnExit)
{
    store(5000);
    _INIT_TOOLS();
    const uint32_t a = GET_UIDS(10);
    // The ten ids 5000 to 5009 belong to the caller of GET_UIDS, so the next single id is 5010.
    const uint32_t b = GET_UID();
    EXPECT_EQ(a, 5000u);
    EXPECT_EQ(b - a, 10u);
    const uint32_t mark = stored();   // written before the first id left, ahead of it
    EXPECT_GT(mark, b + 100);
    for (int i = 0; i < 100; i++) GET_UID();
    EXPECT_EQ(stored(), mark);         // not once per id
    uint32_t last = b;
    for (int i = 0; i < 10000; i++) last = GET_UID();
    EXPECT_GT(stored(), last);
    // Crash: no exit write. The next start hands out nothing seen before.
    _INIT_TOOLS();
    // The start resumes from the stored mark, which lies ahead of the last id, so a crash leaves a
    // gap and only "greater" can be checked.
    EXPECT_GT(GET_UID(), last);
    // Clean exit: the file holds the next id, and the next start continues.
    const uint32_t c = GET_UID();
    _KILL_TOOLS();
    EXPECT_EQ(stored(), c + 1);
    _INIT_TOOLS();
    EXPECT_EQ(GET_UID(), c + 1);
}

TEST_F(UidStore, IdsTakenBeforeStartUpContinueTheStoredSeries)
{
    _KILL_TOOLS();   // as a fresh process: no counter loaded
    store(5000);
    const CP_AE_HANDLER none = [](const CP_AEVENT *, CP_AEVENT *, uint32_t) -> int16_t { return 0; };
    uint32_t last = 4999;
    for (int run = 0; run < 3; run++) {
        gUID = 0;   // a fresh process
        // The shell installs its event handlers before the core starts.
        const uint32_t early = CP_AE_INSTALL_EVENT_HANDLER(CP_FOURCC("aevt"), CP_FOURCC("oapp"), none, 0);
        // Start-up finds a counter that has already given out an id. It must go on from there and
        // not fall back to the stored value, or id would equal early.
        _INIT_TOOLS();
        const uint32_t id = GET_UID();
        EXPECT_GT(early, last) << run;
        EXPECT_GT(id, early) << run;
        last = id;
        CP_AE_REMOVE_EVENT_HANDLER(early, 0, 0);
        _KILL_TOOLS();
        EXPECT_GT(stored(), last) << run;
    }
}

// Programs sharing one settings folder take ids at the same moments: no id
// is handed out twice, and the stored counter ends past all of them.
TEST_F(UidStore, ProgramsSharingTheFolderNeverHandOutAnIdTwice)
{
    store(5000);
    constexpr int kPrograms = 4, kTakes = 12;
    constexpr uint32_t kRun = 3000;   // ids a take: a reservation every other take
    struct Shared {
        pthread_barrier_t barrier;
        uint32_t first[kPrograms][kTakes];
    };
    // The mapping is made shared and before the fork, so every child writes its results into pages
    // the parent can read.
    void *memory = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto *shared = new (memory) Shared{};
    pthread_barrierattr_t attr;
    pthread_barrierattr_init(&attr);
    // By default a barrier works within one process only; this attribute lets the forked children
    // wait on it.
    pthread_barrierattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    ASSERT_EQ(pthread_barrier_init(&shared->barrier, &attr, kPrograms), 0);
    std::vector<pid_t> programs;
    for (int p = 0; p < kPrograms; p++) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            _INIT_TOOLS();
            for (int t = 0; t < kTakes; t++) {
                // Each round starts together, so all four programs ask for ids at nearly the same
                // moment.
                pthread_barrier_wait(&shared->barrier);
                shared->first[p][t] = GET_UIDS(kRun);
            }
            // The first to leave stores its counter; the others' marks stay above it.
            if (p == 0) _KILL_TOOLS();
            // Program 0 reaches this barrier after its exit write, so the other three store their
            // counters later than it does.
            pthread_barrier_wait(&shared->barrier);
            if (p != 0) _KILL_TOOLS();
            // Leaves without running the exit handlers and test teardown the child copied from its
            // parent.
            _exit(0);
        }
        programs.push_back(pid);
    }
    for (pid_t pid : programs) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (int p = 0; p < kPrograms; p++)
        for (int t = 0; t < kTakes; t++) runs.push_back({shared->first[p][t], shared->first[p][t] + kRun});
    std::sort(runs.begin(), runs.end());
    // Runs are half-open, so 5000 to 8000 may be followed by one starting at 8000. Once sorted,
    // comparing neighbours is enough to find an overlap.
    for (size_t i = 1; i < runs.size(); i++)
        EXPECT_LE(runs[i - 1].second, runs[i].first) << "ids from " << runs[i].first << " handed out twice";
    EXPECT_GE(runs.front().first, 5000u);
    EXPECT_GE(stored(), runs.back().second);
    pthread_barrier_destroy(&shared->barrier);
    munmap(memory, sizeof(Shared));
}

TEST(ToolsInput, ModifiersAndDoubleClicks)
{
    TEST_RESET_CORE();
    gMACOS->modifiers = CP_MOD_OPTION | CP_MOD_CAPS;
    const int32_t want[] = {1, 0, 0, 0, 1, 0};
    // With option and caps set, only indexes 0 and 4 report 1.
    for (int16_t i = 0; i < 6; i++) EXPECT_EQ(TEST_KEYMODIFIER(i), want[i]) << i;
    EXPECT_EQ(TEST_KEYMODIFIER(-1), 0);

    auto post = [](PLAT_EVENT_KIND k) {
        PLAT_EVENT e;
        e.kind = k;
        e.button = 1;
        PLAT_POST_EVENT(e);
    };
    // Button not down at the call: 0, and input is flushed, other events kept.
    post(PLAT_EV_KEY_DOWN);
    post(PLAT_EV_WAKE);
    EXPECT_EQ(WAIT_DBLCLICK(), 0);
    PLAT_EVENT e;
    ASSERT_TRUE(PLAT_TAKE_EVENT(&e));
    EXPECT_EQ(e.kind, PLAT_EV_WAKE);
    EXPECT_FALSE(PLAT_TAKE_EVENT(&e));

    // The button counts as still down at the call, so the wait looks at the queue: the release and
    // the next press make the double click.
    gMACOS->buttons[0] = 1;
    post(PLAT_EV_MOUSE_UP);
    post(PLAT_EV_WAKE);
    post(PLAT_EV_MOUSE_DOWN);
    post(PLAT_EV_MOUSE_UP);
    post(PLAT_EV_MOUSE_DOWN);   // a third click is flushed
    EXPECT_EQ(WAIT_DBLCLICK(), 1);
    ASSERT_TRUE(PLAT_TAKE_EVENT(&e));
    EXPECT_EQ(e.kind, PLAT_EV_WAKE);
    EXPECT_FALSE(PLAT_TAKE_EVENT(&e));

    gMACOS->buttons[0] = 1;
    post(PLAT_EV_MOUSE_UP);   // released, never pressed again: the deadline passes
    EXPECT_EQ(WAIT_DBLCLICK(), 0);
}
