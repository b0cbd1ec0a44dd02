// Running orders and station playlists of the version 1.x media object,
// the parts that need no playout server: the block walk of a driver
// running order, the rebuild's plan, memos, names, texts and trim times.
#include <string>
#include <vector>

#include "mos/mos_driver.h"
#include "mos/mosro.h"
#include "mos/mosv1ro.h"
#include "mos/mosv1st.h"

namespace {

// Turns the block walk of the inherited running order into one line of text, so that a test
// compares order and kind of all blocks at once. Story blocks print as the storyID, item blocks as
// "story/item", committed ones with "/commited" behind.
struct MosV1RunningOrder : MosRoModel {
    std::string walk(int32_t commit)
    {
        // The count sizes the array that the next call fills, so both must get the same commit
        // value; otherwise the array would not match the walk.
        const uint32_t n = _KELD_MOS_V1x_RO_COUNT_EVENTS(ro, commit);
        std::vector<KELD_MOS_V1X_BLOCK> blocks(n);
        // The walk answers 1 when it filled blocks and 0 for an empty running order, where n is 0
        // and the array has no elements.
        EXPECT_EQ(_KELD_MOS_V1x_RO_BLOCKS(ro, commit, blocks.data(), n), n ? 1 : 0);
        std::string out;
        for (const KELD_MOS_V1X_BLOCK &b : blocks) {
            out += STR_TEXT(b.story->storyID);
            if (b.item) out += "/" + STR_TEXT(b.item->itemID);
            if (b.commited) out += "/commited";
            out += " ";
        }
        return out;
    }
};

TEST_F(MosV1RunningOrder, BlocksAreStoriesThenItemsOrCommittedBlocks)
{
    story("S1", 2, "KELD1_OBJECT_0x0000002A");
    // Without items S2 gives just its story block in both walks. S3 loses its item block in the
    // committed walk and gains no "commited" one, since its object belongs elsewhere.
    story("S2", 0);
    story("S3", 1, "KELD2_OBJECT_0x00000001");   // another media object's
    EXPECT_EQ(walk(0), "S1 S1/S1-0 S1/S1-1 S2 S3 S3/S3-0 ");
    // Committed: a story of ours gets its "commited" block and no items.
    EXPECT_EQ(walk(1), "S1 S1/commited S2 S3 ");
}

TEST_F(MosV1RunningOrder, EmptyRunningOrderHasNoBlocks) { EXPECT_EQ(walk(0), ""); }

// The plan is two index lists: deletes point into the old stories, appends into the fresh ones.
// The flag of an old story marks it as locked. Locked stories at the head stay, and appending
// starts behind the last of them that the fresh list still has. With A and B locked and fresh X,
// A, C, B is not found, so A at index 1 marks the point: X is passed over and C, index 2, is
// appended.
TEST(MosV1Playlist, RebuildPlan)
{
    using Old = std::vector<KELD_MOS_V1X_OLD_STORY>;
    using Ids = std::vector<std::string>;
    using Idx = std::vector<uint32_t>;
    const struct {
        const char *name;
        Old old;
        Ids fresh;
        Idx deletes, appends;
    } cases[] = {
        {"nothing locked: all out, all in", {{"A", false}, {"B", false}}, {"A", "B"}, {0, 1}, {0, 1}},
        {"leading stories on air stay, the rest follows them",
         {{"A", true}, {"B", true}, {"C", false}},
         {"A", "B", "C", "D"},
         {2},
         {2, 3}},
        {"the NCS dropped the last locked story: the one before it marks the point",
         {{"A", true}, {"B", true}, {"C", false}},
         {"X", "A", "C"},
         {2},
         {2}},
        {"a locked story the NCS no longer lists stays without a job", {{"A", true}}, {"B"}, {}, {0}},
        {"the first story not locked: every old one goes", {{"A", false}, {"B", true}}, {"A", "B"}, {0, 1}, {0, 1}},
        {"a later locked story keeps its first new namesake off",
         {{"A", true}, {"B", false}, {"C", true}},
         {"A", "B", "C", "C"},
         {1},
         {1, 3}},
        {"empty playlist", {}, {"A"}, {}, {0}},
    };
    for (const auto &c : cases) {
        Idx deletes, appends;
        // Both lists are compared as whole vectors, so the order of the indexes counts too. In the
        // case with two fresh C, the locked old C uses up index 2 and just index 3 is appended.
        _KELD_MOS_V1x_SYNCRO_PLAN(c.old, c.fresh, &deletes, &appends);
        EXPECT_EQ(deletes, c.deletes) << c.name;
        EXPECT_EQ(appends, c.appends) << c.name;
    }
}

// Parsing takes the prefix in either case, splits at "&" and ignores what follows the third part.
// "unpacked" has no special treatment here: it comes out as the storyID.
TEST(MosV1Playlist, Memos)
{
    const struct {
        const char *memo;
        int32_t parsed;
        const char *ro, *story, *item;
    } cases[] = {
        {"MOS=RO1", 1, "RO1", "", ""},
        {"mos=RO1&S1&I1", 1, "RO1", "S1", "I1"},
        {"MOS=RO1&S1&commited&rest", 1, "RO1", "S1", "commited"},
        {"MOS=RO1&unpacked", 1, "RO1", "unpacked", ""},
        {"MO=RO1", 0, "", "", ""},
        {"", 0, "", "", ""},
    };
    for (const auto &c : cases) {
        KELD_MOS_V1X_MOS_IDS ids{};
        EXPECT_EQ(_KELD_MOS_V1x_MEMO_TO_MOS_IDs(mosText(c.memo).data(), &ids), c.parsed) << c.memo;
        // After a refused memo the ids are not looked at, so their content is left open.
        if (!c.parsed) continue;
        EXPECT_EQ(STR_TEXT(ids.roID), c.ro) << c.memo;
        EXPECT_EQ(STR_TEXT(ids.storyID), c.story) << c.memo;
        EXPECT_EQ(STR_TEXT(ids.itemID), c.item) << c.memo;
    }
    uint8_t memo[128];
    const std::string longId(100, 'x');
    _KELD_MOS_V1x_MEMO_MAKE(mosText("RO1").data(), mosText(longId.c_str()).data(), mosText("I1").data(), memo);
    // The memo is cut at 99 characters: 8 for "MOS=RO1&" and 91 of the story's 100. Nothing
    // remains for the item.
    EXPECT_EQ(STR_TEXT(memo), "MOS=RO1&" + longId.substr(0, 91));
    _KELD_MOS_V1x_MEMO_MAKE(mosText("RO1").data(), mosText("S1").data(), nullptr, memo);
    EXPECT_EQ(STR_TEXT(memo), "MOS=RO1&S1");
}

// The indent counts towards the limit of 31 characters: 2 spaces, 26 characters of the slug and 3
// dots. Byte 0 of the name holds that length.
TEST(MosV1Playlist, EventNamesAreCutWithDots)
{
    uint8_t name[64];
    _KELD_MOS_V1x_EVENT_NAME_MAKE("    ", mosText("Weather").data(), name);
    EXPECT_EQ(STR_TEXT(name), "    Weather");
    _KELD_MOS_V1x_EVENT_NAME_MAKE("  ", mosText("A story slug far longer than the name").data(), name);
    EXPECT_EQ(STR_TEXT(name), "  A story slug far longer th...");
    EXPECT_EQ(name[0], 31);
}

TEST(MosV1Playlist, Texts)
{
    uint8_t text[129];
    _KELD_MOS_V1x_RO_STATUS_ERROR_TEXT(KELD_MOS_V1X_RO_FETCHING, text);
    EXPECT_EQ(STR_TEXT(text), "running order status error: fetching");
    _KELD_MOS_V1x_RO_STATUS_ERROR_TEXT(KELD_MOS_V1X_RO_BUSY, text);
    EXPECT_EQ(STR_TEXT(text), "running order status error: updating");
    // A state without a word of its own falls back to its number.
    _KELD_MOS_V1x_RO_STATUS_ERROR_TEXT(KELD_MOS_V1X_RO_REBUILDING, text);
    EXPECT_EQ(STR_TEXT(text), "running order status error: status code: 5");
    // A null station is allowed: the text then says "unknown" and gives status 0, while the event
    // number is still the caller's.
    _KELD_MOS_V1x_STATION_LOCKED_TEXT(nullptr, 3, text);
    EXPECT_EQ(STR_TEXT(text), "Cannot replace a locked story (station:  unknown, event: 3, status #0)");
}

TEST(MosV1Playlist, TrimDuration)
{
    TEST_RESET_CORE();
    ASSERT_TRUE(_CP_CORE_CREATE());
    // The expected frame counts rest on 25 frames a second: from second 1 to second 3 makes 50.
    SMPTE_SET_FORMAT(SMPTE_F_25);
    const struct {
        const char *name;
        uint8_t in[4], out[4];
        int32_t inAdd1, outTake1, inAdd2, outTake2, outAdd;
        uint32_t frames;
    } cases[] = {
        {"plain", {0, 0, 1, 0}, {0, 0, 3, 0}, 0, 0, 0, 0, 0, 50},
        {"all corrections", {0, 0, 1, 0}, {0, 0, 3, 0}, 5, 2, 3, 1, 4, 43},
        {"a negative extra is ignored", {0, 0, 0, 0}, {0, 0, 2, 0}, 0, 0, 0, 0, -7, 50},
        {"out before in: still positive", {0, 0, 3, 0}, {0, 0, 1, 0}, 0, 0, 0, 0, 0, 50},
    };
    for (const auto &c : cases) {
        PLAYOUT_TRIM t{};
        memcpy(t.in, c.in, 4);
        memcpy(t.out, c.out, 4);
        t.inAdd1 = c.inAdd1;
        t.outTake1 = c.outTake1;
        t.inAdd2 = c.inAdd2;
        t.outTake2 = c.outTake2;
        t.outAdd = c.outAdd;
        // The result is written into the duration of the same trim record, which starts zeroed for
        // each case.
        _KELD_MOS_V1x_BASE_CALC_TRIM_DURATION(&t);
        EXPECT_EQ(CPD_TO_FRAMES(&t.duration), c.frames) << c.name;
    }
    TEST_FILED_MESSAGES();
    TEST_RESET_CORE();
}

}  // namespace
