// The playlist object: its event list rebuilt and timed from rows seeded
// in an event base and a content base of this process, the change hooks,
// and the playlist commands and event status messages as sent, read back
// by python's struct.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/pools.h"
#include "core/shell.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/record.h"
#include "events/evmplst.h"
#include "keld_paths.h"
#include "support/dblayout.h"
#include "support/support.h"

namespace plsttest {

constexpr uint32_t kEvents = CP_FOURCC("KLDE"), kContent = CP_FOURCC("KLDC");
constexpr uint32_t kPlaylist = 100;

uint32_t fcc(const char *s) { return TEST_DB_FOURCC(s); }
std::string str(const uint8_t *p) { return TEST_DB_TEXT(p); }

// One field's value as stored: a word, a text or a duration in frames.
struct Value {
    const char *field;
    std::vector<uint8_t> bytes;
};
Value u32(const char *field, uint32_t v)
{
    std::vector<uint8_t> b(4);
    memcpy(b.data(), &v, 4);
    return {field, b};
}
Value text(const char *field, const std::string &s)
{
    std::vector<uint8_t> b(1, uint8_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return {field, b};
}
Value dur(const char *field, uint32_t frames)
{
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, frames);
    std::vector<uint8_t> b(sizeof d);
    memcpy(b.data(), &d, sizeof d);
    return {field, b};
}

struct Sent {
    uint32_t code;
    std::vector<uint8_t> bytes;
};
std::vector<Sent> gPlstSent;

int32_t plstServer(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    gPlstSent.push_back({code, std::vector<uint8_t>(p, p + size)});
    return 1;
}

std::vector<int32_t> gCodes;
CPT gPlstNow;
uint32_t stillClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = gPlstNow;
    return 0;
}
void recordHook(KELDEVM_PLST *, int32_t code, uintptr_t refcon) { gCodes.push_back(code * 10 + int32_t(refcon)); }

struct Playlist : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        gPlstSent.clear();
        gCodes.clear();
        dir = TEST_TEMP_DIR("plst");
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
        events = NTM_BASE_NEW(&folder, TEST_PSTR("EVM DB"), kEvents);
        content = NTM_BASE_NEW(&folder, TEST_PSTR("COM DB"), kContent);
        ASSERT_TRUE(events && content);
        table(events, "PLST", {{"NAME", 10, 64}, {"DURA", 20, 16}, {"DATE", 19, 8}});
        table(events, "PLEV", {{"PLST", 1, 4}, {"IDXx", 2, 4}, {"NAME", 10, 64}, {"FROM", 2, 4}, {"TO  ", 2, 4},
                               {"PROJ", 1, 4}, {"CLIP", 1, 4}, {"FLAG", 3, 4}, {"FLAV", 2, 4}});
        table(content, "PROJ", {{"NAME", 10, 64}, {"CLIP", 1, 4}});
        table(content, "CLIP", {{"NAME", 10, 64}, {"FROM", 2, 4}, {"TO  ", 2, 4}, {"OFFS", 20, 16}, {"FLAG", 3, 4}});
        table(content, "PRIT", {{"PROJ", 1, 4}, {"IDXx", 2, 4}, {"NAME", 10, 64}, {"CLIP", 1, 4}, {"FLAG", 3, 4},
                                {"FLAV", 2, 4}, {"ID  ", 2, 4}});
        ASSERT_TRUE(NTM_BASE_MOUNT_EXT(events, 0, 0));
        ASSERT_TRUE(NTM_BASE_MOUNT_EXT(content, 0, 0));
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_EVENT, plstServer, 0, 0, 0, 0, 0);
        CP_ASYNC_CLOCK_SET_SOURCE(stillClock, 0);
    }
    void TearDown() override
    {
        while (gKELDEVM_PLSTS) KELDEVM_PLST_CLOSE(gKELDEVM_PLSTS);
        NTM_BASE_KILL(&events);
        NTM_BASE_KILL(&content);
        _KELDACM_IMC_RESET();
        _KELDEVM_PLST_RESET();
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        TEST_FILED_MESSAGES();
        gSHELL_OPTIONS = {};
        TEST_RESET_CORE();
    }
    static void table(NTM_BASE *b, const char *t, const std::vector<TEST_DB_NEW_FIELD> &fields)
    {
        TEST_DB_TABLE(b, t, fields);
    }
    static void row(uint32_t base, const char *t, uint32_t id, const std::vector<Value> &values)
    {
        NTM_CURS *c = NTM_CURS_NEW(base, fcc(t), NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
        ASSERT_NE(c, nullptr) << t;
        ASSERT_TRUE(NTM_CURS_SELECTION_CREATE(c, 1, 0));
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
        for (const Value &v : values)
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, fcc(v.field), 0, v.bytes.data(), uint32_t(v.bytes.size()), 0);
        EXPECT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1) << t << " " << id;
        NTM_CURS_DISPOSE(&c);
    }
    // The object's cursors loaded with every row of their tables.
    static void load(KELDEVM_PLST *o)
    {
        for (NTM_CURS **c : {&o->plev, &o->proj, &o->clip, &o->prit})
            if (*c) NTM_CURS_DISPOSE(c);
        o->plev = NTM_CURS_NEW_BY_ALL(kEvents, fcc("PLEV"), nullptr, 0);
        o->proj = NTM_CURS_NEW_BY_ALL(kContent, fcc("PROJ"), nullptr, 0);
        o->clip = NTM_CURS_NEW_BY_ALL(kContent, fcc("CLIP"), nullptr, 0);
        o->prit = NTM_CURS_NEW_BY_ALL(kContent, fcc("PRIT"), nullptr, 0);
    }
    // "type name/clip name start+length" for each event.
    static std::vector<std::string> listing(const KELDEVM_PLST *o)
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; const KELDEVM_PLST_EVENT *e = KELDEVM_PLST_EVENT_GET(o, i); i++)
            out.push_back(str(KELDEVM_PLST_ETYPE2STRING(e->type)) + " " + str(e->name) + "/" + str(e->clipName) +
                          " " + std::to_string(e->start) + "+" + std::to_string(e->out - e->in));
        return out;
    }
    // The bases' jobs run until nothing is left to do.
    void drain()
    {
        for (int i = 0; i < 20 && (events->readJobs || events->writeJobs || content->readJobs || content->writeJobs);
             i++) {
            TEST_DB_DRAIN(events);
            TEST_DB_DRAIN(content);
        }
    }
    // Drained, then 16 frames later again: a deferred rebuild has run.
    void settle()
    {
        drain();
        CPT_ADD_FRAMES(&gPlstNow, 16);
        for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
        drain();
    }
    static void seed()
    {
        row(kEvents, "PLST", kPlaylist, {text("NAME", "Evening")});
        const auto plev = [](uint32_t id, uint32_t order, std::vector<Value> v) {
            v.push_back(u32("PLST", kPlaylist));
            v.push_back(u32("IDXx", order));
            row(kEvents, "PLEV", id, v);
        };
        // In the base out of order: the rundown plays them by IDXx.
        plev(15, 5, {u32("PROJ", 501), u32("FROM", 5), u32("TO  ", 105)});
        plev(11, 1, {u32("PROJ", 500), text("NAME", "ignored")});
        plev(12, 2, {u32("CLIP", 601), text("NAME", "Opener"), u32("FROM", 10), u32("TO  ", 60), u32("FLAV", 3)});
        plev(13, 3, {u32("CLIP", 699), text("NAME", "Lost"), u32("TO  ", 25)});
        plev(14, 4, {text("NAME", "Nothing"), u32("TO  ", 1000)});
        row(kContent, "PROJ", 500, {text("NAME", "News"), u32("CLIP", 610)});
        row(kContent, "PROJ", 501, {text("NAME", "Weather")});
        row(kContent, "PRIT", 701, {u32("PROJ", 500), u32("IDXx", 2), text("NAME", "B"), u32("CLIP", 602)});
        row(kContent, "PRIT", 702, {u32("PROJ", 500), u32("IDXx", 1), text("NAME", "A"), u32("CLIP", 603),
                                    u32("ID  ", 72)});
        row(kContent, "PRIT", 703, {u32("PROJ", 500), u32("IDXx", 3), text("NAME", "C"), u32("CLIP", 604)});
        row(kContent, "PRIT", 704, {u32("PROJ", 501), u32("IDXx", 1), text("NAME", "no clip"), u32("CLIP", 698)});
        row(kContent, "CLIP", 601, {text("NAME", "Opener clip"), u32("FLAG", 9)});
        row(kContent, "CLIP", 602, {text("NAME", "b.mov"), dur("OFFS", 100)});
        row(kContent, "CLIP", 603, {text("NAME", "a.mov"), dur("OFFS", 50)});
        row(kContent, "CLIP", 604, {text("NAME", "c.mov"), u32("FROM", 4), u32("TO  ", 10), dur("OFFS", 30)});
        row(kContent, "CLIP", 610, {text("NAME", "final.mov"), dur("OFFS", 200)});
    }
    // The field's first `size` bytes as stored (empty without the row).
    static std::vector<uint8_t> get(uint32_t base, const char *t, uint32_t id, const char *field, size_t size)
    {
        std::vector<uint8_t> out(64);
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(base, fcc(t), nullptr, id, 0);
        if (!c) return {};
        const int32_t ok = NTM_CURS_FIELD_GET(c, 0, fcc(field), 0, out.data(), uint32_t(out.size()));
        NTM_CURS_DISPOSE(&c);
        out.resize(ok > 0 ? size : 0);
        return out;
    }
    static void drop(uint32_t base, const char *t, uint32_t id)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(base, fcc(t), nullptr, id, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0));
        EXPECT_EQ(NTM_CURS_SELECTION_DELETE(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    std::string dir;
    CP_FSSPEC folder{};
    NTM_BASE *events = nullptr, *content = nullptr;
};

// The seeded rundown as read.
const std::vector<std::string> kSeeded = {
    "Rundown Evening/ 0+375",         "Project News/ 0+200",     "Story Item A/a.mov 0+50",
    "Story Item B/b.mov 50+100",      "Story Item C/c.mov 150+16", "Final Version /final.mov 0+200",
    "Clip Opener/Opener clip 200+50", "Clip Lost/Lost 250+25",   "!ERROR! / 0+1000",
    "Project Weather/ 275+100",
};

// The rundown in playing order with its times: the project's story items
// by PRIT IDXx, its final version last and as long as the project; a clip
// missing from the content keeps the PLEV name; an event without clip or
// project adds no time; a project without story items keeps its PLEV in
// and out. Rebuilt after rows went, the events of the gone rows go too.
TEST_F(Playlist, TheRundownIsReadInOrderAndTimed)
{
    seed();
    KELDEVM_PLST *o = _KELDEVM_PLST_NEW(kPlaylist, 1, TEST_PSTR("Evening"), nullptr, 0);
    ASSERT_NE(o, nullptr);
    load(o);
    ASSERT_EQ(KELDEVM_PLST_REBUILD_FROM_CURSORS(o), 1);
    EXPECT_EQ(listing(o), kSeeded);
    const KELDEVM_PLST_INFO *info = KELDEVM_PLST_GET_INFO(o);
    EXPECT_EQ(info->eventCount, 10u);
    EXPECT_EQ(CPD_TO_FRAMES(&info->duration), 375u);
    const KELDEVM_PLST_EVENT *a = KELDEVM_PLST_EVENT_GET(o, 2);
    EXPECT_EQ(a->recordId, 702u);
    EXPECT_EQ(a->ownerEvent, 11u);
    EXPECT_EQ(a->storyItemId, 72u);
    EXPECT_EQ(KELDEVM_PLST_EVENT_GET(o, 5)->subOrder, KELDEVM_PLST_FINAL_SUBORDER);
    EXPECT_EQ(KELDEVM_PLST_EVENT_GET(o, 6)->channel, 3u);
    EXPECT_EQ(KELDEVM_PLST_EVENT_GET(o, 6)->clipFlags, 9u);
    EXPECT_EQ(KELDEVM_PLST_EVENT_GET(o, 10), nullptr);

    drop(kContent, "PRIT", 701);
    drop(kEvents, "PLEV", 12);
    drop(kContent, "CLIP", 610);
    load(o);
    ASSERT_EQ(KELDEVM_PLST_REBUILD_FROM_CURSORS(o), 1);
    const std::vector<std::string> after = {
        "Rundown Evening/ 0+191",    "Project News/ 0+66",   "Story Item A/a.mov 0+50",
        "Story Item C/c.mov 50+16",  "Clip Lost/Lost 66+25", "!ERROR! / 0+1000",
        "Project Weather/ 91+100",
    };
    EXPECT_EQ(listing(o), after);
}

// Opened from the bases: the playlist row, its PLEV rows by their key and
// the content they name fetched through the cursors' hooks give the same
// rundown and the hooks hear 2 once. Rebuild requests while a fetch runs
// wait 15 frames, one at a time; deleting the PLST row empties the list
// with 6; a playlist that is not there is a "Hefty Error" and never ready.
TEST_F(Playlist, OpenedFromTheBasesItFollowsThem)
{
    seed();
    row(kEvents, "PLEV", 30, {u32("PLST", kPlaylist + 1), u32("IDXx", 1), u32("CLIP", 601)});
    KELDEVM_PLST *o = KELDEVM_PLST_OPEN(kPlaylist, 1, recordHook, 0);
    ASSERT_NE(o, nullptr);
    drain();
    ASSERT_EQ(o->ready, 1);
    EXPECT_EQ(gCodes, std::vector<int32_t>{20});
    EXPECT_EQ(listing(o), kSeeded);

    gCodes.clear();
    TEST_FILED_MESSAGES();
    _KELDEVM_PLST_REBUILD(o);
    EXPECT_EQ(o->fetching, 1);
    for (int i = 0; i < 3; i++) _KELDEVM_PLST_REBUILD(o);
    const std::string heard = TEST_FILED_MESSAGES();
    EXPECT_NE(heard.find("[PLST] Playlist Query Again Later"), std::string::npos) << heard;
    EXPECT_NE(heard.find("[PLST] Playlist Query Already Scheduled"), std::string::npos) << heard;
    drain();
    EXPECT_NE(TEST_FILED_MESSAGES().find("[PLST] Playlist Re-Query Already Scheduled"), std::string::npos);
    EXPECT_TRUE(gCodes.empty());
    CPT_ADD_FRAMES(&gPlstNow, 16);
    for (int i = 0; i < 3; i++) _CP_ASYNC_TASKS();
    EXPECT_NE(TEST_FILED_MESSAGES().find("[PLST] Playlist Query Again Now"), std::string::npos);
    drain();
    EXPECT_EQ(gCodes, (std::vector<int32_t>{40, 30}));
    EXPECT_EQ(listing(o), kSeeded);

    gCodes.clear();
    drop(kEvents, "PLST", kPlaylist);
    drain();
    EXPECT_EQ(gCodes, std::vector<int32_t>{60});
    EXPECT_EQ(KELDEVM_PLST_GET_INFO(o)->eventCount, 0u);

    gCodes.clear();
    KELDEVM_PLST *missing = KELDEVM_PLST_OPEN(kPlaylist + 7, 1, recordHook, 1);
    ASSERT_NE(missing, nullptr);
    drain();
    EXPECT_NE(TEST_FILED_MESSAGES().find("Hefty Error"), std::string::npos);
    EXPECT_EQ(missing->ready, 0);
    KELDEVM_PLST_CLOSE(missing);
    EXPECT_EQ(gCodes, std::vector<int32_t>{41});
}

// A clip event's new name and a story item's new channel are written into
// their rows with every other field kept, and the echo rebuilds the list;
// other types write nothing. Story items added or deleted elsewhere
// rebuild it when they concern it. Event 3338 for this playlist rebuilds it,
// one for another playlist or of another size changes nothing; its swap
// turns the id.
TEST_F(Playlist, WritesAndChangeEventsReachTheObject)
{
    seed();
    KELDEVM_PLST *o = KELDEVM_PLST_OPEN(kPlaylist, 1, recordHook, 0);
    ASSERT_NE(o, nullptr);
    drain();
    ASSERT_EQ(listing(o), kSeeded);
    KELDEVM_PLST_EVENT clip = *KELDEVM_PLST_EVENT_GET(o, 6), item = *KELDEVM_PLST_EVENT_GET(o, 2);
    STR_C2P("Renamed", clip.name);
    clip.channel = 9;
    item.channel = 5;
    STR_C2P("not written", item.name);
    EXPECT_EQ(KELDEVM_PLST_EVENT_SET_DATA(o, &clip, KELDEVM_PLST_SET_NAME), 1);
    EXPECT_EQ(KELDEVM_PLST_EVENT_SET_DATA(o, &item, KELDEVM_PLST_SET_CHANNEL), 1);
    EXPECT_EQ(KELDEVM_PLST_EVENT_SET_DATA(o, KELDEVM_PLST_EVENT_GET(o, 1), 3), 0);
    settle();
    EXPECT_EQ(get(kEvents, "PLEV", 12, "NAME", 8), text("", "Renamed").bytes);
    EXPECT_EQ(get(kEvents, "PLEV", 12, "FLAV", 4), u32("", 3).bytes);
    EXPECT_EQ(get(kEvents, "PLEV", 12, "TO  ", 4), u32("", 60).bytes);
    EXPECT_EQ(get(kEvents, "PLEV", 12, "CLIP", 4), u32("", 601).bytes);
    EXPECT_EQ(get(kContent, "PRIT", 702, "FLAV", 4), u32("", 5).bytes);
    EXPECT_EQ(get(kContent, "PRIT", 702, "NAME", 2), text("", "A").bytes);
    EXPECT_EQ(get(kContent, "PRIT", 702, "CLIP", 4), u32("", 603).bytes);
    EXPECT_EQ(str(KELDEVM_PLST_EVENT_GET(o, 6)->name), "Renamed");

    // A story item added to a project of the list comes in; one of a
    // project it does not hold changes nothing; a deleted one goes.
    gCodes.clear();
    row(kContent, "PRIT", 705, {u32("PROJ", 999), u32("IDXx", 1), text("NAME", "elsewhere"), u32("CLIP", 602)});
    settle();
    EXPECT_TRUE(gCodes.empty());
    row(kContent, "PRIT", 706, {u32("PROJ", 500), u32("IDXx", 4), text("NAME", "D"), u32("CLIP", 603)});
    settle();
    EXPECT_EQ(gCodes, (std::vector<int32_t>{40, 30}));
    ASSERT_EQ(KELDEVM_PLST_GET_INFO(o)->eventCount, 11u);
    EXPECT_EQ(str(KELDEVM_PLST_EVENT_GET(o, 5)->name), "D");
    EXPECT_EQ(KELDEVM_PLST_EVENT_GET(o, 5)->start, 166u);
    drop(kContent, "PRIT", 706);
    settle();
    EXPECT_EQ(KELDEVM_PLST_GET_INFO(o)->eventCount, 10u);

    gCodes.clear();
    uint32_t other = kPlaylist + 1, shortId = kPlaylist;
    _KELDEVM_PLST_IMC_HOOK(nullptr, KELDACM_EVENT_PLAYLIST_DONE, &other, 4, 0, 0, KELD_IMC_MODE_EVENT);
    _KELDEVM_PLST_IMC_HOOK(nullptr, KELDACM_EVENT_PLAYLIST_DONE, &shortId, 3, 0, 0, KELD_IMC_MODE_EVENT);
    drain();
    EXPECT_TRUE(gCodes.empty());
    uint32_t id = kPlaylist;
    _KELDEVM_PLST_IMC_HOOK(nullptr, KELDACM_EVENT_PLAYLIST_DONE, &id, 4, 0, 0, KELD_IMC_MODE_EVENT);
    drain();
    EXPECT_EQ(gCodes, (std::vector<int32_t>{40, 30}));
    EXPECT_EQ(_KELDEVM_PLST_IMC_HOOK(nullptr, KELDACM_EVENT_PLAYLIST_DONE, &id, 4, 0, 0, KELD_IMC_MODE_SWAP_EVENT), 1);
    EXPECT_EQ(id, __builtin_bswap32(kPlaylist));
}

// Sixty projects, each with one story item: the items come from queries of
// at most 50 projects each and are all in the list.
TEST_F(Playlist, StoryItemsOfManyProjectsAreAllRead)
{
    row(kEvents, "PLST", kPlaylist, {text("NAME", "Long")});
    row(kContent, "CLIP", 601, {text("NAME", "x.mov"), dur("OFFS", 10)});
    constexpr uint32_t kProjects = 60;
    for (uint32_t i = 1; i <= kProjects; i++) {
        row(kEvents, "PLEV", 1000 + i, {u32("PLST", kPlaylist), u32("IDXx", i), u32("PROJ", 2000 + i)});
        row(kContent, "PROJ", 2000 + i, {text("NAME", "P" + std::to_string(i))});
        row(kContent, "PRIT", 3000 + i, {u32("PROJ", 2000 + i), u32("IDXx", 1), text("NAME", "S"), u32("CLIP", 601)});
    }
    KELDEVM_PLST *o = KELDEVM_PLST_OPEN(kPlaylist, 5, recordHook, 0);
    ASSERT_NE(o, nullptr);
    drain();
    ASSERT_EQ(o->ready, 1);
    EXPECT_EQ(KELDEVM_PLST_GET_INFO(o)->eventCount, 1 + 2 * kProjects);
    EXPECT_EQ(CPD_TO_FRAMES(&KELDEVM_PLST_GET_INFO(o)->duration), 10 * kProjects);
    const KELDEVM_PLST_EVENT *last = KELDEVM_PLST_EVENT_GET(o, 2 * kProjects);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->type, uint32_t(KELDEVM_PLST_ETYPE_STORY_ITEM));
    EXPECT_EQ(last->recordId, 3000 + kProjects);
}

// A new playlist: a PLST row with the name and a date, then opened as
// created (1); at level 2 nothing of the content is read.
TEST_F(Playlist, CreatedItIsAFreshRow)
{
    KELDEVM_PLST *o = KELDEVM_PLST_CREATE(TEST_PSTR("Fresh"), 2, recordHook, 0);
    ASSERT_NE(o, nullptr);
    drain();
    EXPECT_EQ(gCodes, std::vector<int32_t>{10});
    const uint32_t id = KELDEVM_PLST_GET_INFO(o)->recordId;
    EXPECT_NE(id, 0u);
    EXPECT_EQ(o->proj, nullptr);
    EXPECT_EQ(listing(o), std::vector<std::string>{"Rundown Fresh/ 0+0"});
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(kEvents, fcc("PLST"), nullptr, id, 0);
    ASSERT_NE(c, nullptr);
    uint8_t name[64] = {};
    NTM_CURS_FIELD_GET(c, 0, fcc("NAME"), 0, name, sizeof name);
    EXPECT_EQ(str(name), "Fresh");
    const NTM_FIELD *date = NTM_CURS_GET_FIELD(c, fcc("DATE"));
    ASSERT_NE(date, nullptr);
    EXPECT_TRUE(NTM_FIELD_FILLED(NTM_CURS_RECORD_GET_Nth(c, 0, 0), date));
    NTM_CURS_DISPOSE(&c);
}

// An empty playlist is its rundown event alone, of length 0.
TEST_F(Playlist, AnEmptyPlaylistIsItsRundownEvent)
{
    KELDEVM_PLST *o = _KELDEVM_PLST_NEW(kPlaylist, 1, TEST_PSTR("Empty"), nullptr, 0);
    ASSERT_NE(o, nullptr);
    load(o);
    ASSERT_EQ(KELDEVM_PLST_REBUILD_FROM_CURSORS(o), 1);
    EXPECT_EQ(listing(o), std::vector<std::string>{"Rundown Empty/ 0+0"});
}

// Hooks: the same pair attached twice is one entry; the first rebuild says
// opened (created for a new playlist), later ones 4 then 3 (level 2: 3
// only); a ready object calls a new hook at once; close sends 4, then 5
// only when it was ready. The label is the handle and the name cut at 60.
TEST_F(Playlist, HooksHearOpenChangeAndClose)
{
    KELDEVM_PLST *o = _KELDEVM_PLST_NEW(kPlaylist, 1, TEST_PSTR(std::string(70, 'x').c_str()), recordHook, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(KELDEVM_PLST_ATTACH(o, recordHook, 1), 1);
    EXPECT_EQ(o->hookCount, 1u);
    char hex[16];
    snprintf(hex, sizeof hex, "%08X - ", o->handle);
    EXPECT_EQ(str(o->label).substr(0, 11), hex);
    EXPECT_EQ(str(o->label).size(), 11u + 60u);
    EXPECT_EQ(str(o->label).substr(str(o->label).size() - 3), "...");
    load(o);
    KELDEVM_PLST_REBUILD_FROM_CURSORS(o);
    KELDEVM_PLST_ATTACH(o, recordHook, 2);
    KELDEVM_PLST_REBUILD_FROM_CURSORS(o);
    EXPECT_EQ(gCodes, (std::vector<int32_t>{21, 22, 41, 42, 31, 32}));
    EXPECT_EQ(KELDEVM_PLST_RELEASE(o, recordHook, 2), 1);
    EXPECT_EQ(KELDEVM_PLST_RELEASE(o, recordHook, 2), 0);
    gCodes.clear();
    KELDEVM_PLST_CLOSE(o);
    EXPECT_EQ(gCodes, (std::vector<int32_t>{41, 51}));

    gCodes.clear();
    KELDEVM_PLST *made = _KELDEVM_PLST_NEW(0, 2, TEST_PSTR("New"), recordHook, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->created, 1);
    load(made);
    KELDEVM_PLST_REBUILD_FROM_CURSORS(made);
    KELDEVM_PLST_REBUILD_FROM_CURSORS(made);
    KELDEVM_PLST *never = _KELDEVM_PLST_NEW(kPlaylist, 1, nullptr, recordHook, 3);
    EXPECT_EQ(gKELDEVM_PLSTS, made);
    EXPECT_EQ(made->next, never);
    KELDEVM_PLST_CLOSE(never);
    EXPECT_EQ(gCodes, (std::vector<int32_t>{10, 30, 43}));
}

// Type names, with "!ERROR!" outside the table.
TEST_F(Playlist, EventTypesHaveTheirNames)
{
    const std::map<uint32_t, std::string> want = {{0, "!ERROR!"},     {1, "Rundown"},       {2, "Project"},
                                                  {3, "Story Item"},  {4, "Final Version"}, {5, "Clip"},
                                                  {6, "Label"},       {7, "!ERROR!"}};
    for (const auto &[type, name] : want) EXPECT_EQ(str(KELDEVM_PLST_ETYPE2STRING(type)), name) << type;
}

// An add, a move and a delete in one block are 56 bytes; the one-command
// edits and the event status go to the playlist server as codes 4 and 12;
// status 1 and a malformed block send nothing.
TEST_F(Playlist, CommandsAndStatusGoOnTheWire)
{
    MEM_BUF *cmd = KELDEVM_PLST_CMD_PREPARE(kPlaylist, nullptr, KELDEVM_PLST_CMD_ADD, KELDEVM_PLST_THING_CLIP, 601, 12);
    ASSERT_NE(cmd, nullptr);
    ASSERT_EQ(KELDEVM_PLST_CMD_PREPARE(kPlaylist, cmd, KELDEVM_PLST_CMD_MOVE, 13, 11, 99), cmd);
    ASSERT_EQ(KELDEVM_PLST_CMD_PREPARE(kPlaylist, cmd, KELDEVM_PLST_CMD_DELETE, 14, 98, 97), cmd);
    EXPECT_EQ(KELDEVM_PLST_CMD_PREPARE(kPlaylist, cmd, 2, 1, 1, 1), nullptr);
    EXPECT_EQ(MEM_BUF_GET_DATASIZE(cmd), 56u);
    EXPECT_EQ(KELDEVM_PLST_CMD_EXECUTE(cmd), 1);
    KELDEVM_PLST_CMD_DISPOSE(&cmd);
    EXPECT_EQ(cmd, nullptr);

    KELDEVM_PLST *o = _KELDEVM_PLST_NEW(kPlaylist, 3, nullptr, nullptr, 0);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(KELDEVM_PLST_EVENT_ADD(o, KELDEVM_PLST_THING_PROJ, 500, 0), 1);
    EXPECT_EQ(KELDEVM_PLST_EVENT_MOVE(o, 15, 11), 1);
    EXPECT_EQ(KELDEVM_PLST_EVENT_DEL(o, 13), 1);
    KELDEVM_PLST_EVENT e{};
    e.project = 500;
    e.storyItemId = 72;
    e.clip = 603;
    EXPECT_EQ(KELDEVM_PLST_EVENT_STATUS(o, &e, 1, 0), 0);
    EXPECT_EQ(KELDEVM_PLST_EVENT_STATUS(o, &e, -3, 0xAB), 1);

    MEM_BUF *bad = MEM_BUF_NEW(32, 32);
    ASSERT_NE(bad, nullptr);
    const uint8_t empty[8] = {0, 0, 0, 100, 0, 0, 0, 0};
    MEM_BUF_ADD_MEM(bad, empty, sizeof empty);
    TEST_FILED_MESSAGES();
    EXPECT_EQ(KELDEVM_PLST_CMD_EXECUTE(bad), 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("[PLST] Malformed playlist command"), std::string::npos);
    KELDEVM_PLST_CMD_DISPOSE(&bad);

    ASSERT_EQ(gPlstSent.size(), 5u);
    const std::vector<uint32_t> codes = {4, 4, 4, 4, 12};
    const std::string dir = TEST_TEMP_DIR("plstwire");
    std::vector<std::string> argv = {"python3", KELD_SOURCE_DIR "/tests/events/plst_decode.py"};
    const char *names[] = {"block", "add", "move", "del", "status"};
    for (size_t i = 0; i < gPlstSent.size(); i++) {
        EXPECT_EQ(gPlstSent[i].code, codes[i]) << names[i];
        const std::string file = dir + "/" + names[i] + ".bin";
        TEST_WRITE_FILE(file, gPlstSent[i].bytes);
        argv.push_back(std::string(names[i]) + "=" + file);
    }
    const std::map<std::string, std::string> got = TEST_SPAWN_PAIRS(argv);
    const std::map<std::string, std::string> want = {
        {"block", "size=56 plst=100 n=3 1:1668049264:601:12 4:13:11:0 3:14:0:0"},
        {"add", "size=24 plst=100 n=1 1:1886547818:500:0"},
        {"move", "size=24 plst=100 n=1 4:15:11:0"},
        {"del", "size=24 plst=100 n=1 3:13:0:0"},
        {"status", "size=28 handle=" + std::to_string(o->handle) +
                       " plst=100 proj=500 item=72 clip=603 status=-3 extra=171 pad=000000"},
    };
    EXPECT_EQ(got, want);
}

}  // namespace plsttest
