// Smart-bin queries evaluated on a seeded content base in this process:
// kinds, words any and all, date ranges and weekdays, incremental queries
// that remove and keep memberships, and the finish line.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "word_world.h"
#include "app/rem.h"
#include "core/byteorder.h"
#include "engine/comeng.h"
#include "engine/comprop.h"
#include "engine/comsbineng.h"
#include "engine/comsbinq.h"

namespace comsbinq_test {

// Builds small content bases, lets the smart-bin engine run real queries on them and compares the
// memberships it writes. A test first creates its things, then a bin with its filter rows;
// stepping the clock makes the engine load the filters and run the full query. The results are
// read back from the membership table, not from the engine's memory. Incremental queries are set
// off by reporting changed things and letting the gathering time pass. The second fixture adds the
// resource base, which property filters need for the flavour of their values.
constexpr uint32_t kClipT = CP_FOURCC("clip"), kProjT = CP_FOURCC("proj"), kMateT = CP_FOURCC("mate"),
                   kMarkT = CP_FOURCC("mark");
constexpr uint32_t kPropKind = CP_FOURCC("KIND"), kPropDate = CP_FOURCC("DATE"), kPropName = CP_FOURCC("NAME");

// A filter value: big-endian words, or a length-prefixed text.
struct SbqValue {
    // Zeroed throughout, so a value left as {} in a filter is a block of zero bytes and the part
    // behind a short value is defined.
    uint8_t bytes[KELDCOM_SBIN_FILTER_VALUE] = {};
    static SbqValue words(std::initializer_list<uint32_t> w)
    {
        SbqValue v;
        size_t i = 0;
        // Each number takes four bytes, high byte first: words({5}) starts with 00 00 00 05,
        // whatever the byte order of the machine.
        for (uint32_t x : w) CORE_PUT_BE32(v.bytes + 4 * i++, x);
        return v;
    }
    static SbqValue text(const char *t)
    {
        SbqValue v;
        STR_C2P(t, v.bytes);
        return v;
    }
};

struct SbqFilter {
    uint32_t property;
    uint16_t mode, dateCalc;
    SbqValue from, to;
};

// Things whose log lines and memberships the tests look at.
struct SbinQuery : WordWorld {
    uint32_t day = 0;   // today's day number
    const KELDCOM_MODULE *savedProject = nullptr;

    void SetUp() override
    {
        WordWorld::SetUp();
        // Read after the base fixture's SetUp, so that clip dates and date filters count from the
        // same day as the test clock.
        day = uint32_t(gWordNow.day);
        savedProject = gKELDCOM_MODULES[KELDCOM_MOD_PROJECT];
    }
    void TearDown() override
    {
        WordWorld::TearDown();
        // The module slot is put back after the base's teardown, so nothing done to it during the
        // test lasts.
        gKELDCOM_MODULES[KELDCOM_MOD_PROJECT] = savedProject;
    }
    // Writes the whole fixed-size block into record 1 of the selection, which must exist already.
    // A number's zero bytes would be lost if the value were passed as text.
    static void setBytes(NTM_CURS *c, const char *field, const uint8_t *bytes)
    {
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, WORD_FOURCC(field), 0, bytes, KELDCOM_SBIN_FILTER_VALUE, NTM_CURS_SET_QUIET);
    }
    // Builds the row by hand because FROM and TO are binary blocks, while put() is used here for
    // numbers and texts. A new cursor gets a selection of one empty record, its fields are set,
    // and the insert writes it to the table.
    static void filterRow(uint32_t bin, const SbqFilter &f)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, CP_FOURCC("FLTR"), NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                                   nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 1));
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("PBIN"), 0, bin);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("PROP"), 0, f.property);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("MODE"), 0, f.mode);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("DATS"), 0, f.dateCalc);
        setBytes(c, "FROM", f.from.bytes);
        setBytes(c, "TO  ", f.to.bytes);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    // A smart bin with the filters, after its first full query.
    uint32_t smartBin(std::initializer_list<SbqFilter> filters)
    {
        const uint32_t bin = put("PBIN", 0, {{"PROJ", 1}, {"PBIN", 2}, {"TYPE", KELD_BIN_SMART}}, {{"NAME", "Q"}});
        // The rows go in before the clock moves, so the first query sees the complete set of
        // filters and not a part of it.
        for (const SbqFilter &f : filters) filterRow(bin, f);
        // The engine picks up new filters within 10 frames and queries fully at once, so the
        // memberships can be read when this returns. Things a test wants found must therefore
        // exist before the bin.
        after(10);
        return bin;
    }
    // The day is given relative to today: -1 is yesterday, 1 tomorrow. Each word is linked as if
    // it came from the clip's name, though the name itself need not contain it.
    uint32_t clip(const char *name, int32_t dayOffset, std::initializer_list<const char *> words = {})
    {
        const uint32_t id = put("CLIP", 0, {}, {{"NAME", name}});
        dated("CLIP", id, dayOffset);
        for (const char *w : words) link(id, kClipT, w);
        return id;
    }
    void dated(const char *table, uint32_t id, int32_t dayOffset)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, WORD_FOURCC(table), nullptr, id, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
        ASSERT_NE(c, nullptr);
        // An existing record is changed through a copy in the selection; the table keeps the old
        // date until the modify below.
        ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
        // The last member is the day number. The others are the same for each clip, so date
        // filters can tell the clips apart by the day alone.
        const CPT t{12, 0, 0, 0, int32_t(day) + dayOffset};
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("DATE"), 0, &t, sizeof t, NTM_CURS_SET_QUIET);
        EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    // A word of the index linked to a thing (as the word index writes it).
    static void link(uint32_t thing, uint32_t type, const char *word)
    {
        // Looks for an existing row of the word first, so that "storm" on two clips is one word
        // with two links, and a search for it reaches both.
        uint32_t id = 0;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, CP_FOURCC("WORD"), nullptr, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < c->recordCount; i++)
            if (STR_TEXT(NTM_CURS_FIELD_GET_PTR(c, 0, CP_FOURCC("NAME"), i)) == word) id = NTM_CURS_RECORD_GET_ID(c, 0, i);
        if (c) NTM_CURS_DISPOSE(&c);
        if (!id) id = put("WORD", 0, {{"TYPE", 2}}, {{"NAME", word}});
        // The link names the thing by id and type together, since ids of different tables may be
        // equal.
        put("W2IT", 0, {{"WORD", id}, {"ID  ", thing}, {"TYPE", type}, {"KIND", kPropName}, {"STYP", CP_FOURCC("prop")}});
    }
    // The bin's memberships as (type, id).
    static std::set<std::pair<uint32_t, uint32_t>> members(uint32_t bin)
    {
        // Being a set, it hides a membership written twice; its size counts different things, not
        // rows.
        std::set<std::pair<uint32_t, uint32_t>> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_COM_BASE_ID, CP_FOURCC("INBI"), nullptr, NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < c->recordCount; i++)
            if (_KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("PBIN"), i) == bin)
                out.insert({_KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("TYPE"), i), _KELD_COM_PROJECT_WORD(c, 0, CP_FOURCC("ID  "), i)});
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
    static std::set<uint32_t> types(uint32_t bin)
    {
        std::set<uint32_t> out;
        for (const auto &[t, id] : members(bin)) out.insert(t);
        return out;
    }
    static std::set<uint32_t> clipsOf(uint32_t bin)
    {
        // Drops the type, so bins without a 'KIND' filter can be compared by clip ids even if they
        // hold other things.
        std::set<uint32_t> out;
        for (const auto &[t, id] : members(bin))
            if (t == kClipT) out.insert(id);
        return out;
    }
};

using Ids = std::set<uint32_t>;

// 'KIND' narrows the kinds: mode 1 from 9 keeps projects, mode 2 from 13
// drops materials.
TEST_F(SbinQuery, KindFiltersNarrowTheKinds)
{
    begin();
    clip("one", 0);
    put("PROJ", 0, {}, {{"NAME", "P"}});
    const uint32_t material = put("MEDI", 0, {}, {{"NAME", "M"}});
    put("MARK", 0, {{"CLIP", 1}}, {{"NAME", "m"}});
    // Lets the engine deal with the new rows before the bins are made.
    pump();

    const uint32_t projects = smartBin({{kPropKind, 1, 0, SbqValue::words({9}), {}}});
    EXPECT_EQ(types(projects), (Ids{kProjT}));
    const uint32_t noMaterials = smartBin({{kPropKind, 2, 0, SbqValue::words({13}), {}}});
    const auto got = types(noMaterials);
    EXPECT_FALSE(got.count(kMateT)) << material;
    EXPECT_TRUE(got.count(kClipT) && got.count(kMarkT) && got.count(kProjT));
    // One finish line for each of the two bins, both with additions.
    EXPECT_EQ(logged("[SBIN] Filter query finished (+").size(), 2u);
}

// Two words: mode 4 needs both, mode 3 either, mode 5 excludes either.
TEST_F(SbinQuery, WordsAnyAllAndExcluded)
{
    begin();
    const uint32_t both = clip("a", 0, {"storm", "coast"});
    const uint32_t storm = clip("b", 0, {"storm"});
    const uint32_t coast = clip("c", 0, {"coast"});
    const uint32_t none = clip("d", 0, {"market"});
    pump();
    // The capital letter and the comma are deliberate input: the text has to be split into two
    // words and matched to the index's lower-case "storm" and "coast".
    const SbqValue text = SbqValue::text("Storm, coast");
    const uint32_t all = smartBin({{kPropKind, 1, 0, SbqValue::words({8}), {}}, {0, 4, 0, text, {}}});
    const uint32_t any = smartBin({{kPropKind, 1, 0, SbqValue::words({8}), {}}, {0, 3, 0, text, {}}});
    const uint32_t neither = smartBin({{kPropKind, 1, 0, SbqValue::words({8}), {}}, {0, 5, 0, text, {}}});
    EXPECT_EQ(clipsOf(all), (Ids{both}));
    EXPECT_EQ(clipsOf(any), (Ids{both, storm, coast}));
    // Having one of the two words is enough to be excluded, so "b" and "c" go as well as "a", and
    // the clip with just "market" stays.
    EXPECT_EQ(clipsOf(neither), (Ids{none}));
}

// Date calculation 2: mode 1 from 0 is today; mode 8 from 1 to 7 the
// seven days before today. Weekdays: mask 0 nothing, 0x1F Monday to Friday.
TEST_F(SbinQuery, DateRangesAndWeekdays)
{
    begin();
    std::vector<uint32_t> byOffset;
    // Eleven clips, one a day from nine days ago to tomorrow, so each range has neighbours on both
    // sides that must stay out.
    for (int32_t d = -9; d <= 1; d++) byOffset.push_back(clip("x", d));
    // Turns a day offset into an index: -9 is element 0, today is element 9.
    const auto at = [&](int32_t d) { return byOffset[size_t(d + 9)]; };
    pump();
    const uint32_t today = smartBin({{kPropDate, 1, 2, SbqValue::words({0}), {}}});
    EXPECT_EQ(clipsOf(today), (Ids{at(0)}));
    // The values count days back and both ends belong to the range. Today (0) and the day eight
    // days back stay out.
    const uint32_t week = smartBin({{kPropDate, 8, 2, SbqValue::words({1}), SbqValue::words({7})}});
    EXPECT_EQ(clipsOf(week), (Ids{at(-7), at(-6), at(-5), at(-4), at(-3), at(-2), at(-1)}));

    const uint32_t nothing = smartBin({{kPropDate, 1, 5, SbqValue::words({0}), {}}});
    // Checks all kinds of member, not just clips, since an empty weekday mask must let nothing
    // through.
    EXPECT_TRUE(members(nothing).empty());
    const uint32_t workdays = smartBin({{kPropDate, 1, 5, SbqValue::words({0x1F}), {}}});
    Ids expected;
    // Worked out from the real day numbers, so the test holds on whatever weekday it runs. Bits 0
    // to 4 of 0x1F stand for weekdays 0 to 4, Monday to Friday.
    for (int32_t d = -9; d <= 1; d++)
        if (_KELDCOM_SBINQ_WEEKDAY(int32_t(day) + d) < 5) expected.insert(at(d));
    EXPECT_EQ(clipsOf(workdays), expected);
    // The expected set above uses the same weekday function as its measure, so this fixed day ties
    // the function to the calendar.
    EXPECT_EQ(_KELDCOM_SBINQ_WEEKDAY(3), 0u) << "day 3 is a Monday";
}

// An incremental query removes a thing that no longer passes (with the
// "removed" trigger) and keeps one that still passes without a new add; a
// query that changes nothing logs nothing.
TEST_F(SbinQuery, IncrementalQueriesRemoveAndKeep)
{
    begin();
    const uint32_t stays = clip("news today", 0);
    const uint32_t goes = clip("news later", 0);
    pump();
    const uint32_t bin = smartBin({{kPropName, 1, 1, SbqValue::text("news"), {}}});
    ASSERT_EQ(clipsOf(bin), (Ids{stays, goes}));
    // Counted here because the first full query has logged its own line; the later checks compare
    // against this number.
    const size_t finished = logged("[SBIN] Filter query finished").size();
    EXPECT_EQ(logged("[SBIN] Filter query finished").back().text, "[SBIN] Filter query finished (+2)");

    change("CLIP", goes, {}, {{"NAME", "sport"}});
    // Both clips are reported, but just one was changed, so the query must judge each again and
    // not simply drop what is reported.
    KELDCOM_SBIN_ENG_THING_CHANGED(kClipT, goes);
    KELDCOM_SBIN_ENG_THING_CHANGED(kClipT, stays);
    // 125 frames are 5 seconds at 25 a second. Two changed things are fewer than the ten that
    // would start a query at once, so the gathering time has to run out.
    after(5 * 25);
    EXPECT_EQ(clipsOf(bin), (Ids{stays}));
    ASSERT_EQ(logged("[SBIN] Filter query finished").size(), finished + 1);
    // The clip that still passes is not counted as an addition; otherwise the line would not be -1
    // alone.
    EXPECT_EQ(logged("[SBIN] Filter query finished").back().text, "[SBIN] Filter query finished (-1)");

    KELDCOM_SBIN_ENG_THING_CHANGED(kClipT, stays);
    after(5 * 25);
    EXPECT_EQ(clipsOf(bin), (Ids{stays}));
    EXPECT_EQ(logged("[SBIN] Filter query finished").size(), finished + 1) << "nothing changed, nothing logged";
}

constexpr uint32_t kPropNumber = CP_FOURCC("MOTY");   // a 'UL  ' definition of the resource base

// With the resource base, whose definitions give the filters' flavours.
struct SbinQueryFamilies : SbinQuery {
    void SetUp() override
    {
        SbinQuery::SetUp();
        // Started after the base fixture, whose modules folder it uses, and before the
        // registration. TearDown undoes these steps in reverse order.
        KELDREM_INIT(&modules);
        ASSERT_NE(gKELDREM_ENG, nullptr);
        KELDCOM_REGISTER();
    }
    void TearDown() override
    {
        KELDCOM_KILL();
        KELDREM_KILL();
        SbinQuery::TearDown();
    }
    // A number value of the thing as the property server keeps it.
    static void number(uint32_t thing, uint32_t type, uint32_t value)
    {
        // Converts the number to the stored form the queries compare: a key of fixed size and an
        // index text.
        KELD_PROP_STORED stored{};
        ASSERT_EQ(KELD_COM_PROP_DATA_TO_DATA_INDEX(CP_FOURCC("UL  "), reinterpret_cast<const uint8_t *>(&value), 4,
                                                   &stored),
                  1);
        // The key is written to the row below, so a value stored without one would make the number
        // comparisons meaningless.
        ASSERT_TRUE(stored.keyed);
        const uint32_t row = put("PLNK", 0, {{"PROP", kPropNumber}, {"FLAV", type}, {"FROM", thing}});
        // The row is opened again because the key and the index are raw bytes, which are set
        // through the selection.
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, CP_FOURCC("PLNK"), nullptr, row,
                                         NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NUMB"), 0, &stored.key, sizeof stored.key, NTM_CURS_SET_QUIET);
        // The index is length-prefixed, so its first byte is the count and one more byte is
        // written for the count itself.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("IDXx"), 0, stored.index, stored.index[0] + 1u, NTM_CURS_SET_QUIET);
        EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    // The ids of the bin's members of one type.
    static Ids of(uint32_t bin, uint32_t type)
    {
        Ids out;
        for (const auto &[t, id] : members(bin))
            if (t == type) out.insert(id);
        return out;
    }
};

// The families that look things up by links or keys, each behind a 'KIND'
// filter: number compares through the compare key, emptiness of a property
// and of an own field, servers through thing keys (deleted keys ignored),
// required and forbidden flag pairs, and markers of a clip.
TEST_F(SbinQueryFamilies, LinkAndKeyFamilies)
{
    begin();
    const uint32_t c1 = put("CLIP", 0, {{"FLAG", 0x3}}, {{"NAME", "alpha"}});
    const uint32_t c2 = put("CLIP", 0, {{"FLAG", 0x1}}, {{"NAME", "beta"}});
    // c3 has neither a name nor a number, which makes it the one that both "empty" cases must
    // find.
    const uint32_t c3 = put("CLIP", 0, {{"FLAG", 0x2}});
    const uint32_t c4 = put("CLIP", 0, {}, {{"NAME", "delta"}});
    number(c1, kClipT, 5);
    number(c2, kClipT, 10);
    number(c4, kClipT, 20);
    put("THID", 0, {{"FLAV", kClipT}, {"ID  ", c1}, {"SERV", 7}}, {{"TEXT", "k1"}});
    put("THID", 0, {{"FLAV", kClipT}, {"ID  ", c4}, {"SERV", 8}}, {{"TEXT", "k4"}});
    // c2 has a key on server 7 that is then marked deleted, so it must count as not being on that
    // server.
    const uint32_t gone = put("THID", 0, {{"FLAV", kClipT}, {"ID  ", c2}, {"SERV", 7}}, {{"TEXT", "k2"}});
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, CP_FOURCC("THID"), nullptr, gone, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
        const uint8_t deleted = 1;
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("FREE"), 0, &deleted, 1, NTM_CURS_SET_QUIET);
        EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    const uint32_t m1 = put("MARK", 0, {{"CLIP", c1}}, {{"NAME", "m1"}});
    put("MARK", 0, {{"CLIP", c2}}, {{"NAME", "m2"}});
    pump();

    SbqValue flags;   // kind 0 (clips): 0x1 required, 0x2 forbidden
    // c1 has 0x3 and fails on the forbidden bit; c3 with 0x2 and c4 without flags lack the
    // required one. That leaves c2 with 0x1.
    CORE_PUT_BE32(flags.bytes, 0x1);
    CORE_PUT_BE32(flags.bytes + 4, 0x2);
    const uint32_t kPropServer = CP_FOURCC("SRVR"), kPropFlags = CP_FOURCC("FLAG"), kPropClip = CP_FOURCC("CLIP");
    // The numbers are c1 = 5, c2 = 10 and c4 = 20. Greater than 5 and less than 10 leave out the
    // limit itself, while between 5 and 10 takes in both ends. c3 has no number and must not be
    // treated as 0, or it would turn up under "less".
    const struct {
        const char *what;
        uint32_t kind;   // 8 clips, 11 markers
        SbqFilter filter;
        Ids expected;
    } cases[] = {
        {"number equal", 8, {kPropNumber, 1, 0, SbqValue::words({10}), {}}, {c2}},
        {"number greater", 8, {kPropNumber, 6, 0, SbqValue::words({5}), {}}, {c2, c4}},
        {"number less", 8, {kPropNumber, 7, 0, SbqValue::words({10}), {}}, {c1}},
        {"number between", 8, {kPropNumber, 8, 0, SbqValue::words({5}), SbqValue::words({10})}, {c1, c2}},
        {"property empty", 8, {kPropNumber, 9, 0, {}, {}}, {c3}},
        {"property filled", 8, {kPropNumber, 10, 0, {}, {}}, {c1, c2, c4}},
        {"name empty", 8, {kPropName, 9, 0, {}, {}}, {c3}},
        {"name filled", 8, {kPropName, 10, 0, {}, {}}, {c1, c2, c4}},
        {"on server", 8, {kPropServer, 1, 0, SbqValue::words({7}), {}}, {c1}},
        {"not on server", 8, {kPropServer, 2, 0, SbqValue::words({7}), {}}, {c2, c3, c4}},
        {"flag pair", 8, {kPropFlags, 1, 0, flags, {}}, {c2}},
        {"markers of a clip", 11, {kPropClip, 1, 0, SbqValue::words({c1}), {}}, {m1}},
    };
    for (const auto &c : cases) {
        // Each case gets a bin of its own, so no result depends on an earlier one. The 'KIND'
        // filter keeps out things of other kinds that would pass the second filter.
        const uint32_t bin = smartBin({{kPropKind, 1, 0, SbqValue::words({c.kind}), {}}, c.filter});
        EXPECT_EQ(of(bin, c.kind == 8 ? kClipT : kMarkT), c.expected) << c.what;
        // of() looks at one type alone, so the total size is needed to notice a member of another
        // kind.
        EXPECT_EQ(members(bin).size(), c.expected.size()) << c.what << ": only the kind asked for";
    }
}

}  // namespace comsbinq_test
