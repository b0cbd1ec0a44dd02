// The project object against local bases: loading, the bin filter, bin
// changes, the item query of a bin with its coalesced appends, and close.
#include "project_world.h"

#include "app/acmrec.h"
#include "db/curshook.h"

namespace project_test {

constexpr uint32_t kClipType = CP_FOURCC("clip");

using Lines = std::vector<std::string>;

// The bins added, in the order heard.
std::vector<uint32_t> binsAdded()
{
    std::vector<uint32_t> out;
    for (const std::string &l : sHeard)
        if (l.rfind("5:", 0) == 0) out.push_back(uint32_t(std::stoul(l.substr(2))));
    return out;
}

// Records of a thing cursor's layout with ids from `first`, delivered to
// it as a server delivers them outside a fetch.
void deliver(NTM_CURS *c, uint32_t first, uint32_t count)
{
    const uint32_t size = c->desc.d.recordSize;
    auto *block = static_cast<uint8_t *>(MEM_NEW_PTR(size * count, MEM_F_ALLOC | MEM_F_CLEAR));
    ASSERT_NE(block, nullptr);
    for (uint32_t i = 0; i < count; i++) {
        NTM_PUT<uint32_t>(block + size_t(i) * size, first + i);
        block[size_t(i) * size + NTM_HEADER_SIZE] = NTM_FILL_FILLED;
    }
    _NTM_CURS_LOCAL_QUERY_RECEIVE_EXT(nullptr, block, count, 1, c->seqId, 0);
}

// 0xFFFFFFFF makes the shared parts and no object; project 0 reads nothing
// until selected; the last close frees the shared parts.
TEST_F(ProjectWorld, SharedPartsAndAnEmptyProject)
{
    addProject(2, 20);
    EXPECT_EQ(open(KELD_COM_PROJECT_SHARED_ONLY), 0u);
    EXPECT_NE(gKELD_COM_PROJECT_NEW_FROM_TEMPLATE_CURS, nullptr);
    EXPECT_EQ(gKELD_COM_PROJECT, nullptr);

    const uint32_t id = open(0);
    ASSERT_NE(id, 0u);
    drain();
    EXPECT_EQ(sHeard, Lines{"10:0/1"}) << "project 0 reads no project, no bin";
    sHeard.clear();
    EXPECT_EQ(KELD_COM_PROJECT_SELECT(id, 2), 1);
    drain();
    EXPECT_EQ(sHeard, (Lines{"10:0/1", "4:2 bin 0", "5:20", "2:0 ", "10:0/1"}));
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id + 1, 0), -1);
    EXPECT_EQ(KELD_COM_PROJECT_SELECT(id + 1, 2), 0);

    sHeard.clear();
    KELD_COM_PROJECT_CLOSE(id);
    EXPECT_EQ(sHeard, (Lines{"1", "7:20", "1"}));
    EXPECT_EQ(gKELD_COM_PROJECT_NEW_FROM_TEMPLATE_CURS, nullptr);
    EXPECT_EQ(gKELD_COM_PROJECT_I2B_REC_SWAP, nullptr);
    KELD_COM_PROJECT_CLOSE(id);   // no longer open: nothing
    EXPECT_EQ(sHeard.size(), 3u);
}

// Project 1 owns its bins and every bin without a project; another
// project's bins stay out.
TEST_F(ProjectWorld, ProjectOneTakesTheBinsWithoutProject)
{
    addProject(1, 10);
    addBin(11, 1, 10);
    addBin(12, 0, 10);
    addBin(13, 2, 10);
    addBin(14, 0, 12);
    const uint32_t id = open(1);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(sHeard, Lines{}) << "nothing before the cursors answer";
    drain();
    EXPECT_EQ(Lines(sHeard.begin(), sHeard.begin() + 2), (Lines{"10:0/1", "4:1 bin 0"}))
        << "the project items' query answers first";
    std::vector<uint32_t> bins = binsAdded();
    std::sort(bins.begin() + 1, bins.end());
    EXPECT_EQ(bins, (std::vector<uint32_t>{10, 11, 12, 14}));
    EXPECT_EQ(heardFrom("2:"), (Lines{"2:0 ", "10:0/1"}));
}

// The owner question: asked for another user's project when the reader is
// above user 1; refused unless the hook answers 1.
TEST_F(ProjectWorld, AnotherUsersProjectAsksTheOwnerHook)
{
    struct Case {
        const char *what;
        uint32_t reader, owner, answer;
        Lines start;
    };
    const Case cases[] = {
        {"refused", 3, 5, 0, {"3:5", "2:1 The project belongs to another user."}},
        {"accepted", 3, 5, 1, {"3:5", "4:7 bin 0", "5:70", "2:0 "}},
        {"own project", 5, 5, 0, {"4:7 bin 0", "5:70", "2:0 "}},
        {"no owner", 3, 0, 0, {"4:7 bin 0", "5:70", "2:0 "}},
        {"administrator", 1, 5, 0, {"4:7 bin 0", "5:70", "2:0 "}},
        {"nobody", 0, 5, 0, {"4:7 bin 0", "5:70", "2:0 "}},
    };
    addProject(7, 70, 0);
    const KELDACM_USGR_ROW members[] = {{3, 7}, {5, 7}};   // a user without a group sees no bin
    _KELDACM_THING_ACCESS_SET_ROWS(nullptr, 0, members, 2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        modify(F("PROJ"), 7, Val(F("USER"), c.owner));
        sHeard.clear();
        sOwnerAnswer = c.answer;
        const uint32_t id = open(7);
        ASSERT_NE(id, 0u);
        KELD_COM_PROJECT_PROPERTY_SET(id, KELD_COM_PROJECT_PROP_USER, &c.reader);
        drain();
        const Lines from = heardFrom(c.start.front());
        ASSERT_GE(from.size(), c.start.size());
        EXPECT_EQ(Lines(from.begin(), from.begin() + long(c.start.size())), c.start);
        EXPECT_EQ(heardCount("2:1 The project belongs to another user."), c.answer || c.reader < 2 || !c.owner ||
                                                                                  c.owner == c.reader ? 0u : 1u);
        KELD_COM_PROJECT_CLOSE(id);
    }
}

// The bin filter: open bits against bin flags, a group's hidden bin, and a
// hidden bin's sub-tree; the administrator is not hidden flag 8.
TEST_F(ProjectWorld, BinFilterHidesBinsAndTheirSubTrees)
{
    addProject(3, 30);
    addBin(31, 3, 30, KELD_BIN_F_8);
    addBin(32, 3, 31);          // under a flag-8 bin
    addBin(33, 3, 30);
    addBin(34, 3, 30);          // hidden for group 7
    addBin(35, 3, 30, KELD_BIN_F_2);
    addBin(36, 3, 30, KELD_BIN_F_4);
    addBin(37, 3, 33, KELD_BIN_F_16);
    const KELDACM_HIDE_ROW hide{CP_FOURCC("pbin"), 34, 7, 0x2};
    const KELDACM_USGR_ROW members[] = {{3, 7}, {4, 8}};
    _KELDACM_THING_ACCESS_SET_ROWS(&hide, 1, members, 2);
    struct Case {
        const char *what;
        uint32_t user, flags;
        std::vector<uint32_t> shown;
    };
    const uint32_t all = KELD_COM_PROJECT_F_HIDE_8 | KELD_COM_PROJECT_F_HIDE_2 | KELD_COM_PROJECT_F_HIDE_4 |
                         KELD_COM_PROJECT_F_HIDE_16;
    const Case cases[] = {
        {"every switch", 3, all, {30, 33}},
        {"no switch: the group's row only", 3, 0, {30, 31, 32, 33, 35, 36, 37}},
        {"administrator", KELDACM_USER_ADMIN, KELD_COM_PROJECT_F_HIDE_8, {30, 31, 32, 33, 34, 35, 36, 37}},
        {"another group", 4, KELD_COM_PROJECT_F_HIDE_8, {30, 33, 34, 35, 36, 37}},
        {"no user: all", 0, all, {30, 31, 32, 33, 34, 35, 36, 37}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sHeard.clear();
        const uint32_t id = open(3, c.flags);
        ASSERT_NE(id, 0u);
        KELD_COM_PROJECT_PROPERTY_SET(id, KELD_COM_PROJECT_PROP_USER, &c.user);
        drain();
        std::vector<uint32_t> shown = binsAdded();
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, c.shown);
        KELD_COM_PROJECT_CLOSE(id);
    }
    // The root hidden: loading ends with its text.
    const KELDACM_HIDE_ROW rootHidden{CP_FOURCC("pbin"), 30, 7, 0x2};
    _KELDACM_THING_ACCESS_SET_ROWS(&rootHidden, 1, members, 2);
    sHeard.clear();
    const uint32_t id = open(3);
    const uint32_t user = 3;
    KELD_COM_PROJECT_PROPERTY_SET(id, KELD_COM_PROJECT_PROP_USER, &user);
    drain();
    EXPECT_EQ(sHeard.back(), "2:1 The project's root bin is missing or hidden.");
}

// Bins written while the project is open: a new bin arrives as message 5,
// a re-parented one as 6 (with its sub-tree), a deleted one as 7 for it
// and its sub-bins.
TEST_F(ProjectWorld, BinsFollowTheirRecords)
{
    addProject(4, 40);
    addBin(41, 4, 40);
    addBin(42, 4, 40);
    addBin(43, 4, 42);
    const uint32_t id = open(4);
    drain();
    sHeard.clear();
    addBin(44, 4, 41);
    drain();
    EXPECT_EQ(sHeard, Lines{"5:44"});
    sHeard.clear();
    modify(F("PBIN"), 42, Val(F("PBIN"), 41));
    drain();
    EXPECT_EQ(sHeard, Lines{"6:42"});
    const KELD_COM_BIN_NODE *n = _KELD_COM_PROJECT_BIN_FIND(_KELD_COM_PROJECT_FIND(id)->root, 43);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(reinterpret_cast<const KELD_COM_BIN_NODE *>(n->node.parent)->bin.info.id, 42u);
    EXPECT_EQ(reinterpret_cast<const KELD_COM_BIN_NODE *>(n->node.parent->parent)->bin.info.id, 41u);
    sHeard.clear();
    modify(F("PBIN"), 41, Val(F("PBIN"), 43));   // under its own descendant: ignored
    drain();
    EXPECT_EQ(sHeard, Lines{});
    remove(F("PBIN"), 42);
    drain();
    std::sort(sHeard.begin(), sHeard.end());
    EXPECT_EQ(sHeard, (Lines{"7:42", "7:43"}));
}

// A bin asked for before the tree exists is queried once loaded, then the
// project items are announced; asking again for the current bin changes
// nothing, bin 0 clears the list.
TEST_F(ProjectWorld, BinQueryBeforeAndAfterLoading)
{
    addProject(5, 50);
    addBin(51, 5, 50);
    addClips({501, 502, 503});
    addLinks(51, kClipType, {501, 502, 503});
    insertOne(F("PRIT"), 0, {Val(F("PROJ"), 5), Val(F("CLIP"), 501), Val(F("IDXx"), 1)});
    const uint32_t id = open(5);
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_QUERY_BIN(id, 51), 1u);
    drain();
    EXPECT_EQ(heardFrom("2:"),
              (Lines{"2:0 ", "10:0/0", "4:5 bin 51", "12:5 bin 51", "10:1/1", "8:3", "9:3"}));
    EXPECT_EQ(visible(id), (std::vector<uint32_t>{501, 502, 503}));
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id, 1), 1);
    EXPECT_EQ(_KELD_COM_PROJECT_FIND(id)->currentBin, 0u) << "the project items were announced after";

    sHeard.clear();
    EXPECT_NE(KELD_COM_PROJECT_ITEM_QUERY_BIN(id, 51), 0u);
    drain();
    EXPECT_EQ(sHeard, (Lines{"10:0/0", "4:5 bin 51", "12:5 bin 51", "8:3", "9:3"}));
    sHeard.clear();
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_QUERY_BIN(id, 51), 1u);
    drain();
    EXPECT_EQ(sHeard, Lines{});
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_QUERY_BIN(id, 0), 0u);
    EXPECT_EQ(sHeard, Lines{"10:0/0"});
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id, 0), 0);
    sHeard.clear();
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_QUERY_BIN(id, 99), 0u) << "a bin not in the tree";
    EXPECT_EQ(sHeard, (Lines{"10:0/0", "12:5 bin 0"}));
}

// Links arriving after the query: KELD_COM_PROJECT_BATCH at once, fewer
// after the delay; their things fetched at most KELD_COM_PROJECT_BATCH
// ids at a time; message 9 only once for the query.
uint32_t sFetches;
int32_t countFetches(NTM_CURS *, int32_t code, void *, uintptr_t)
{
    sFetches += code == NTM_CURS_MSG_QUERY_START;
    return 0;
}

TEST_F(ProjectWorld, LinksAppendAtOnceOrAfterTheDelay)
{
    const uint32_t n = KELD_COM_PROJECT_BATCH;
    addProject(6, 60);
    addBin(61, 6, 60);
    std::vector<uint32_t> clips;
    for (uint32_t i = 0; i < 3 * n; i++) clips.push_back(1000 + i);
    addClips(clips);
    const uint32_t id = open(6);
    drain();
    KELD_COM_PROJECT_ITEM_QUERY_BIN(id, 61);
    drain();
    EXPECT_EQ(heardCount("9:0"), 1u);
    ASSERT_TRUE(NTM_CURS_ADD_HOOK(_KELD_COM_PROJECT_FIND(id)->things[0], countFetches, 0));
    sFetches = 0;
    const auto slice = [&](uint32_t from, uint32_t to) {
        return std::vector<uint32_t>(clips.begin() + from, clips.begin() + to);
    };

    addLinks(61, kClipType, slice(0, n));
    drain();   // no time passes
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id, 0), int32_t(n));
    EXPECT_EQ(sFetches, 1u);

    addLinks(61, kClipType, slice(n, 2 * n - 1));
    drain();
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id, 0), int32_t(n)) << "waits for more";
    advance(0.5);
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id, 0), int32_t(n));
    advance(0.5);
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id, 0), int32_t(2 * n - 1));
    EXPECT_EQ(sFetches, 2u);

    addLinks(61, kClipType, slice(2 * n - 1, 3 * n));
    drain();
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id, 0), int32_t(3 * n));
    EXPECT_EQ(sFetches, 4u) << "n + 1 ids in two fetches";
    EXPECT_EQ(std::count_if(sHeard.begin(), sHeard.end(), [](const std::string &l) { return l[0] == '9'; }), 1);
}

// Things arriving outside a fetch: more than KELD_COM_PROJECT_BATCH at
// once, that many or fewer after the delay; only links whose thing came
// become visible.
TEST_F(ProjectWorld, ThingsAppendAtOnceOrAfterTheDelay)
{
    addProject(8, 80);
    addBin(81, 8, 80);
    const uint32_t n = KELD_COM_PROJECT_BATCH;
    std::vector<uint32_t> missing;   // links to clips not stored yet
    for (uint32_t i = 0; i < 2 * n + 1; i++) missing.push_back(3000 + i);
    addLinks(81, kClipType, missing);
    const uint32_t id = open(8);
    drain();
    KELD_COM_PROJECT_ITEM_QUERY_BIN(id, 81);
    drain();
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id, 0), 0);
    EXPECT_EQ(heardCount("9:0"), 1u);
    NTM_CURS *clips = _KELD_COM_PROJECT_FIND(id)->things[0];

    deliver(clips, 3000, n + 1);
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id, 0), int32_t(n + 1));
    deliver(clips, 3000 + n + 1, n);
    drain();
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id, 0), int32_t(n + 1)) << "waits for more";
    advance(1);
    EXPECT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id, 0), int32_t(2 * n + 1));
    EXPECT_EQ(heardCount("8:" + std::to_string(2 * n + 1)), 1u);
    // The appended things stay in id order for the look-ups.
    for (uint32_t i = 1; i < clips->recordCount; i++)
        ASSERT_LT(NTM_CURS_RECORD_GET_ID(clips, 0, i - 1), NTM_CURS_RECORD_GET_ID(clips, 0, i));
}

// Closing cancels what is scheduled: nothing runs for the object later;
// the hook hears 1, the bins going, 1.
TEST_F(ProjectWorld, CloseCancelsScheduledWork)
{
    addProject(9, 90);
    addBin(91, 9, 90, KELD_BIN_F_THING_DISPLAY);
    addClips({901, 902});
    addLinks(91, kClipType, {901});
    const uint32_t id = open(9);
    drain();
    KELD_COM_PROJECT_ITEM_QUERY_BIN(id, 91);
    drain();
    ASSERT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id, 0), 1);
    addLinks(91, kClipType, {902});                               // a link append waits
    ASSERT_TRUE(KELD_COM_PROJECT_ITEM_SET_DISPATTR(id, 0, 0x500));   // a write waits
    sHeard.clear();
    KELD_COM_PROJECT_CLOSE(id);
    EXPECT_EQ(sHeard, (Lines{"1", "7:91", "7:90", "1"}));
    advance(2);
    EXPECT_EQ(sHeard.size(), 4u);
    EXPECT_EQ(stored(F("CLIP"), 901, F("USER")), 0u) << "the display write did not run";
    EXPECT_EQ(asyncCount(), 0u);
}

// A hook may close the object in the middle of loading.
TEST_F(ProjectWorld, HookClosesTheObjectWhileLoading)
{
    addProject(11, 110);
    for (uint32_t b = 111; b < 116; b++) addBin(b, 11, 110);
    for (const uint32_t closeOn : {KELD_COM_PROJECT_MSG_INFO, KELD_COM_PROJECT_MSG_BIN_ADDED,
                                   KELD_COM_PROJECT_MSG_LOAD}) {
        SCOPED_TRACE(closeOn);
        sHeard.clear();
        sOnMessage = [closeOn](uint32_t id, uint32_t message) {
            if (message == closeOn) KELD_COM_PROJECT_CLOSE(id);
        };
        const uint32_t id = open(11);
        drain();
        EXPECT_EQ(_KELD_COM_PROJECT_FIND(id), nullptr);
        EXPECT_EQ(sHeard.back(), "1");
        EXPECT_EQ(heardCount("1"), 2u);
    }
}

// The visible items follow their records: a changed thing is told by its
// index, a deleted link leaves the list, a second link to a thing that is
// shown already comes when its thing comes again.
TEST_F(ProjectWorld, ItemsFollowTheirRecords)
{
    addProject(12, 120);
    addBin(121, 12, 120);
    addClips({1201, 1202, 1203});
    const std::vector<uint32_t> links = addLinks(121, kClipType, {1201, 1202, 1203});
    const uint32_t id = open(12);
    drain();
    KELD_COM_PROJECT_ITEM_QUERY_BIN(id, 121);
    drain();
    ASSERT_EQ(visible(id), (std::vector<uint32_t>{1201, 1202, 1203}));
    sHeard.clear();
    modify(F("CLIP"), 1202, Val(F("NAME"), "renamed"));
    drain();
    EXPECT_EQ(sHeard, Lines{"11:1"});
    uint8_t name[256];
    ASSERT_TRUE(KELD_COM_PROJECT_ITEM_FIELD_GET(id, KELD_ITEM_F_NAME, 1, name));
    EXPECT_EQ(STR_TEXT(name), "renamed");

    sHeard.clear();
    remove(F("INBI"), links[0]);
    drain();
    EXPECT_EQ(sHeard, Lines{"10:2/0"});
    EXPECT_EQ(visible(id), (std::vector<uint32_t>{1202, 1203}));
    EXPECT_EQ(NTM_CURS_RECORD_FIND_BY_ID(_KELD_COM_PROJECT_FIND(id)->things[0], 0, 1201), -1);

    addLinks(121, kClipType, {1203});
    advance(1);
    EXPECT_EQ(visible(id), (std::vector<uint32_t>{1202, 1203, 1203}));
    EXPECT_EQ(std::count_if(sHeard.begin(), sHeard.end(), [](const std::string &l) { return l[0] == '9'; }), 0)
        << "message 9 went out with the query";
}

// A bin's settings as its record stores them: big-endian, both ways; the
// bin's type comes from them.
TEST_F(ProjectWorld, BinSettingsBytes)
{
    KELD_COM_BIN_SETTINGS s{};
    s.type = KELD_BIN_SMART;
    s.icon = 0x8011;
    s.options = 0x80000001u;
    s.container = 0xCAFEF00Du;
    KELD_COM_BIN_SETTINGS disk = s;
    KELD_COM_BIN_SETTINGS_SWIXEL(&disk);
    const auto *b = reinterpret_cast<const uint8_t *>(&disk);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 16), (std::vector<uint8_t>{'b', 'i', 'n', '3', 0x80, 0x11, 0, 0, 0x80, 0, 0,
                                                                     1, 0xCA, 0xFE, 0xF0, 0x0D}));
    KELD_COM_BIN_SETTINGS_SWIXEL(&disk);
    EXPECT_EQ(memcmp(&disk, &s, sizeof s), 0);

    addProject(13, 130);
    insertOne(F("PBIN"), 131, {Val(F("NAME"), "smart"), Val(F("PBIN"), 130), Val(F("PROJ"), 13),
                               Val(F("TYPE"), KELD_BIN_STANDARD), Val(F("DATA"), settings(KELD_BIN_SMART, 5))});
    const uint32_t id = open(13);
    drain();
    const KELD_COM_BIN_NODE *n = _KELD_COM_PROJECT_BIN_FIND(_KELD_COM_PROJECT_FIND(id)->root, 131);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->bin.info.type, KELD_BIN_SMART) << "the settings' type wins over 'TYPE'";
    EXPECT_EQ(n->bin.settings.icon, 5);
    EXPECT_EQ(STR_TEXT(n->bin.info.name), "smart");
    EXPECT_EQ(n->bin.info.project, 13u);
}

// A cursor that cannot be opened fails the open: what was made is closed
// (the hook hears 1 twice) and the shared parts go with the last object.
// Without an event base (a server that keeps none) the project loads
// without playlists, and says nothing about them.
TEST_F(ProjectWorld, OpensWithoutTheEventBase)
{
    addProject(14, 140);
    NTM_BASE_KILL(&events);   // no playlists
    const uint32_t id = open(14);
    ASSERT_NE(id, 0u);
    drain();
    EXPECT_EQ(heardFrom("2:").front(), "2:0 ");
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Cannot open a cursor of a project"), std::string::npos);
}

}  // namespace project_test
