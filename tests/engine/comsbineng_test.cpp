// The smart-bin engine inside the project server: smart bins found and
// their filters loaded, full and incremental query requests, changed
// things gathered, the overload rule, one-shot bins, weights and validity.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "word_world.h"
#include "engine/comeng.h"
#include "engine/comsbineng.h"

namespace comsbineng_test {

constexpr uint32_t kClip = CP_FOURCC("clip");
constexpr uint32_t kFlag = CP_FOURCC("FLAG"), kName = CP_FOURCC("NAME"), kText = CP_FOURCC("TEXT"),
                   kStrg = CP_FOURCC("STRG");
constexpr uint32_t kSecond = 25;   // frames

// The queries the engine started, in order; none ends by itself.
std::vector<KELDCOM_SBIN_QUERY *> gStarted;

struct SmartBins : WordWorld {
    const KELDCOM_MODULE *savedProject = nullptr;

    void SetUp() override
    {
        WordWorld::SetUp();
        gStarted.clear();
        savedProject = gKELDCOM_MODULES[KELDCOM_MOD_PROJECT];
        // The project server, its queries heard by the test and never ending
        // by themselves.
        static KELDCOM_MODULE project;
        project = *gcKELDCOM_MODULE_LIST[KELDCOM_MOD_PROJECT];
        project.queryStart = [](KELDCOM_SBIN_QUERY *q) { gStarted.push_back(q); };
        project.queryKill = [](KELDCOM_SBIN_QUERY *q) {
            gStarted.erase(std::remove(gStarted.begin(), gStarted.end(), q), gStarted.end());
        };
        gKELDCOM_MODULES[KELDCOM_MOD_PROJECT] = &project;
    }
    void TearDown() override
    {
        WordWorld::TearDown();
        gKELDCOM_MODULES[KELDCOM_MOD_PROJECT] = savedProject;
        gStarted.clear();
    }
    // A smart bin with one filter "NAME starts with <text>".
    static uint32_t smartBin(const char *name, uint32_t flags = 0)
    {
        const uint32_t bin = put("PBIN", 0, {{"PROJ", 1}, {"PBIN", 2}, {"TYPE", KELD_BIN_SMART}, {"FLAG", flags}},
                                 {{"NAME", name}});
        filter(bin, 1, "news");
        return bin;
    }
    static uint32_t filter(uint32_t bin, uint16_t mode, const char *text)
    {
        return put("FLTR", 0, {{"PBIN", bin}, {"PROP", kName}, {"MODE", mode}, {"DATS", 1}}, {{"FROM", text}});
    }
    // The running query ends, keeping every kind.
    void finish(uint32_t bin)
    {
        KELDCOM_SBIN *b = _KELDCOM_SBIN_ENG_BIN_FIND(bin);
        ASSERT_NE(b, nullptr);
        ASSERT_FALSE(b->queries.empty());
        KELDCOM_SBIN_QUERY *q = b->queries.front();
        q->keptKinds = KELDCOM_SBIN_ALL_KINDS;
        KELDCOM_SBIN_ENG_QUERY_DONE(q);
        pump();
    }
    // (full, candidate clips) of each query of the bin, in order.
    static std::vector<std::pair<int, size_t>> queries(uint32_t bin)
    {
        std::vector<std::pair<int, size_t>> out;
        if (KELDCOM_SBIN *b = _KELDCOM_SBIN_ENG_BIN_FIND(bin))
            for (const KELDCOM_SBIN_QUERY *q : b->queries) out.emplace_back(q->full, q->candidates[0].size());
        return out;
    }
    static void changeClips(uint32_t first, uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++) KELDCOM_SBIN_ENG_THING_CHANGED(kClip, first + i);
    }
};

using Queries = std::vector<std::pair<int, size_t>>;

TEST_F(SmartBins, AnEngineWithoutSmartBinsSaysSo)
{
    begin();
    ASSERT_NE(gKELDCOM_SBIN_ENG, nullptr);
    EXPECT_EQ(logged("[SBIN] Engine started, no smart bins").size(), 1u);
    EXPECT_EQ(gKELDCOM_SBIN_ENG->starting, 0);
}

// A new smart bin gets its filters within 10 frames and a full query at
// once; the hourly query follows an hour later, not 4 s after the load.
TEST_F(SmartBins, ANewSmartBinIsQueriedFullyThenHourly)
{
    begin();
    const uint32_t bin = smartBin("Evening");
    pump();
    EXPECT_TRUE(queries(bin).empty());
    after(10);
    KELDCOM_SBIN *b = _KELDCOM_SBIN_ENG_BIN_FIND(bin);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->filters.size(), 1u);
    EXPECT_EQ(queries(bin), (Queries{{1, 0}}));
    EXPECT_EQ(logged("[SBIN] Filter re-query all").size(), 1u);
    finish(bin);
    after(5 * kSecond);
    EXPECT_TRUE(queries(bin).empty()) << "no start-up query after the full one";
    after(3600 * kSecond);
    EXPECT_EQ(queries(bin), (Queries{{1, 0}}));
}

// A changed or deleted filter row re-queries fully; a row with mode 0
// leaves the bin no filters, and it is not queried any more.
TEST_F(SmartBins, FilterChangesRequeryAndAnInvalidRowEmptiesTheSet)
{
    begin();
    const uint32_t bin = smartBin("Sport");
    const uint32_t second = filter(bin, 2, "goal");
    after(10);
    finish(bin);
    ASSERT_TRUE(queries(bin).empty());

    change("FLTR", second, {}, {{"FROM", "match"}});
    after(10);
    EXPECT_EQ(queries(bin), (Queries{{1, 0}})) << "changed row";
    finish(bin);

    remove("FLTR", second);
    after(10);
    EXPECT_EQ(queries(bin), (Queries{{1, 0}})) << "deleted row";
    EXPECT_EQ(_KELDCOM_SBIN_ENG_BIN_FIND(bin)->filters.size(), 1u);
    finish(bin);

    filter(bin, 0, "x");
    after(10);
    EXPECT_TRUE(_KELDCOM_SBIN_ENG_BIN_FIND(bin)->filters.empty());
    EXPECT_TRUE(queries(bin).empty());
    changeClips(1, 10);
    after(3600 * kSecond);
    EXPECT_TRUE(queries(bin).empty()) << "a bin without filters collects nothing";
}

// Nine changed things wait 5 s for one incremental round; the tenth
// starts the round at once.
TEST_F(SmartBins, ChangedThingsAreGatheredForFiveSecondsOrTen)
{
    begin();
    const uint32_t bin = smartBin("Weather");
    after(10);
    finish(bin);
    changeClips(100, 9);
    KELDCOM_SBIN_ENG_THING_CHANGED(kClip, 100);   // held once
    after(5 * kSecond - 1);
    EXPECT_TRUE(queries(bin).empty());
    after(1);
    EXPECT_EQ(queries(bin), (Queries{{0, 9}}));
    EXPECT_EQ(logged("[SBIN] All Filters re-query dirty things").back().detail, "( 9 / 0 / 0 / 0 / 0 / 0 )");
    finish(bin);

    changeClips(200, 9);
    EXPECT_TRUE(queries(bin).empty());
    changeClips(300, 1);
    EXPECT_EQ(queries(bin), (Queries{{0, 10}}));
    // Other kinds do not wake a bin that kept only clips.
    finish(bin);
    _KELDCOM_SBIN_ENG_BIN_FIND(bin)->kindMask = 1;
    for (uint32_t i = 0; i < 10; i++) KELDCOM_SBIN_ENG_THING_CHANGED(CP_FOURCC("mark"), i + 1);
    EXPECT_TRUE(queries(bin).empty());
}

// A bin holding four queries turns the next incremental request into a
// full one; behind a running full query it waits as "query again".
TEST_F(SmartBins, AFifthRequestBecomesAFullQuery)
{
    begin();
    const uint32_t bin = smartBin("Culture");
    after(10);
    ASSERT_EQ(queries(bin), (Queries{{1, 0}}));
    for (uint32_t round = 0; round < 3; round++) changeClips(1000 * (round + 1), 10);
    EXPECT_EQ(queries(bin), (Queries{{1, 0}, {0, 10}, {0, 10}, {0, 10}}));
    EXPECT_EQ(logged("[SBIN] Filter query queued").size(), 3u);
    changeClips(5000, 10);
    EXPECT_EQ(logged("[SBIN] Filter overload: query all").size(), 1u);
    EXPECT_EQ(logged("[SBIN] Filter busy: query again later").size(), 1u);
    EXPECT_EQ(queries(bin), (Queries{{1, 0}})) << "the waiting ones dropped";
    finish(bin);
    EXPECT_EQ(logged("[SBIN] Filter query again").size(), 1u);
    EXPECT_EQ(queries(bin), (Queries{{1, 0}}));
}

// A one-shot bin is filled once, then becomes an ordinary bin that keeps
// its items.
TEST_F(SmartBins, AOneShotBinBecomesAnOrdinaryBin)
{
    begin();
    const uint32_t bin = smartBin("Once", KELDCOM_SBIN_F_ONE_SHOT);
    put("INBI", 0, {{"PBIN", bin}, {"ID  ", 42}, {"TYPE", kClip}});
    after(10);
    ASSERT_EQ(queries(bin), (Queries{{1, 0}}));
    finish(bin);
    EXPECT_EQ(_KELDCOM_SBIN_ENG_BIN_FIND(bin), nullptr);
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, CP_FOURCC("PBIN"), nullptr, bin, NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(_KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("TYPE"), 0), KELD_BIN_STANDARD);
    NTM_CURS_DISPOSE(&c);
    c = NTM_CURS_NEW_BY_FIELD(KELD_COM_BASE_ID, CP_FOURCC("INBI"), nullptr, CP_FOURCC("PBIN"), &bin, NTM_CURS_F_RAW);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->recordCount, 1u);
    NTM_CURS_DISPOSE(&c);
}

TEST(SmartBinFilters, WeightsOrderTheFilters)
{
    struct Case {
        const char *property;
        uint32_t flavour;
        uint16_t mode, dateCalc;
        uint32_t weight;
    };
    const Case cases[] = {
        {"FLAV", 0, 1, 0, 0},   {"KIND", 0, 5, 2, 0},   {"DURA", 0, 3, 0, 1},   {"USER", 0, 1, 0, 1},
        {"FLAG", 0, 1, 0, 11},  {"DATE", 0, 1, 5, 11},  {"DATE", 0, 1, 6, 11},  {"DATE", 0, 1, 4, 1},
        {"NAME", 0, 1, 1, 6},   {"NUMB", 0, 1, 2, 21},  {"NAME", 0, 1, 0, 1},
        // other properties: mode rows by text surcharge
        {"NOTE", kStrg, 2, 0, 16}, {"NOTE", kStrg, 2, 1, 21}, {"NOTE", kText, 2, 2, 26},
        {"NOTE", kStrg, 3, 0, 16}, {"NOTE", kStrg, 4, 1, 26}, {"NOTE", kText, 3, 2, 31},
        {"NOTE", kStrg, 5, 0, 21}, {"NOTE", kStrg, 5, 1, 31}, {"NOTE", kText, 5, 2, 36},
        {"NOTE", kStrg, 1, 0, 11}, {"NOTE", kStrg, 6, 1, 16}, {"NOTE", kText, 10, 2, 21},
        {"NOTE", CP_FOURCC("UL  "), 5, 2, 21},   // a number: no surcharge
    };
    for (const Case &c : cases) {
        KELDCOM_SBIN_FILTER f{};
        f.property = WORD_FOURCC(c.property);
        f.flavour = c.flavour;
        f.mode = c.mode;
        f.dateCalc = c.dateCalc;
        EXPECT_EQ(_KELDCOM_SBIN_ENG_FILTER_WEIGH(&f), c.weight) << c.property << " mode " << c.mode << " calc " << c.dateCalc;
    }
}

TEST(SmartBinFilters, ValidityOfARow)
{
    const uint8_t empty[64] = {};
    const uint8_t text[64] = {3, 'a', 'b', 'c'};
    const uint32_t note = CP_FOURCC("NOTE");
    EXPECT_EQ(_KELDCOM_SBIN_ENG_FILTER_VALID(kFlag, 0, 0, nullptr, nullptr), 1) << "FLAG is always valid";
    EXPECT_EQ(_KELDCOM_SBIN_ENG_FILTER_VALID(note, kText, 0, text, text), 0) << "mode 0";
    EXPECT_EQ(_KELDCOM_SBIN_ENG_FILTER_VALID(note, kText, 1, text, nullptr), 1);
    EXPECT_EQ(_KELDCOM_SBIN_ENG_FILTER_VALID(note, kText, 1, empty, nullptr), 0) << "empty text";
    EXPECT_EQ(_KELDCOM_SBIN_ENG_FILTER_VALID(note, CP_FOURCC("UL  "), 1, empty, nullptr), 1) << "a zero number is set";
    EXPECT_EQ(_KELDCOM_SBIN_ENG_FILTER_VALID(note, kText, 8, text, nullptr), 0) << "a range needs both ends";
    EXPECT_EQ(_KELDCOM_SBIN_ENG_FILTER_VALID(note, kText, 8, text, text), 1);
    EXPECT_EQ(_KELDCOM_SBIN_ENG_FILTER_VALID(note, 0, 9, nullptr, nullptr), 1) << "9 and 10 need a property only";
    EXPECT_EQ(_KELDCOM_SBIN_ENG_FILTER_VALID(0x80000001u, 0, 10, text, text), 0) << "a negative property";
    EXPECT_EQ(_KELDCOM_SBIN_ENG_FILTER_VALID(note, kText, 3, nullptr, nullptr), 0);
}

}  // namespace comsbineng_test
