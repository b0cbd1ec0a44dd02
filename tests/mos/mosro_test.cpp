// The newsroom driver's running-order model: the application's filling
// calls and their refusals, window rows, moves and swaps.
#include <string>

#include "mos/mos_driver.h"
#include "mos/mosro.h"

namespace {

// Calls the model's functions directly, without any message, on the running order ro that the base
// fixture provides, and reads the results from the linked lists. order writes a space after each
// story ID, the last included, so three stories read "C B A ". The steps inside a test build on
// each other: an expectation holds only for the list its predecessors left, so a step cannot be
// moved or removed alone.
struct MosRunningOrders : MosRoModel {
    std::string order() const
    {
        std::string out;
        for (MOS_STORY *s = ro->stories; s; s = reinterpret_cast<MOS_STORY *>(s->link.next))
            out += STR_TEXT(s->storyID) + " ";
        return out;
    }
};

TEST_F(MosRunningOrders, FillingCallsRefuseDuplicatesAndEmptyIds)
{
    MOS_RO_DESC desc{};
    STR_C2P("RO1", desc.roID);
    STR_C2P("Other", desc.roSlug);
    // RO1 is taken by the fixture's running order. The refusal must leave that one untouched,
    // which its old slug shows.
    EXPECT_EQ(MOS_RO_CREATE_WITH_DESC(&desc, 0, nullptr), nullptr);
    EXPECT_EQ(STR_TEXT(ro->desc.roSlug), "Evening news");
    EXPECT_EQ(ro->ncsID[0], 0);   // no NCS given and none in the list
    STR_C2P("ro1", desc.roID);    // ids are case-sensitive
    MOS_RUNNING_ORDER *second = MOS_RO_CREATE_WITH_DESC(&desc, 0, mosText("NCS2").data());
    ASSERT_TRUE(second);
    EXPECT_EQ(gMOS->ros, second);   // newest first
    EXPECT_EQ(_MOS_RO_COUNT(gMOS), 2);
    EXPECT_EQ(MOS_RO_FIND_BY_ID(mosText("RO1").data()), ro);
    desc.roSlug[0] = 0;
    STR_C2P("RO3", desc.roID);
    // RO3 is a new ID, so the empty slug is the only reason for the refusal.
    EXPECT_EQ(MOS_RO_CREATE_WITH_DESC(&desc, 0, nullptr), nullptr);

    MOS_STORY *s = story("S1", 1);
    ASSERT_TRUE(s);
    EXPECT_EQ(story("S1", 0), nullptr);
    // The item S1-0 was made together with the story, so this second one is refused as a
    // duplicate.
    EXPECT_EQ(MOS_RO_STORY_ITEM_APPEND(ro, s, mosText("S1-0").data(), mosText("again").data(), nullptr, nullptr,
                                       nullptr, 0, 0),
              nullptr);
    EXPECT_EQ(STR_TEXT(s->items->mosID), "");   // the settings' MOS ID, empty here

    // An id past its field is cut to 128 characters.
    const std::string longId(200, 'x');
    uint8_t id[256];
    // All 200 characters fit into this buffer, so the cut to 128 happens in the append call and
    // not here.
    STR_SET_TEXT(id, longId, 255);
    MOS_STORY *cut = MOS_RO_STORY_APPEND(ro, id, mosText("slug").data(), nullptr);
    ASSERT_TRUE(cut);
    EXPECT_EQ(STR_TEXT(cut->storyID), std::string(128, 'x'));
}

TEST_F(MosRunningOrders, RowsCountStoriesWithoutItemsOnce)
{
    MOS_STORY *a = story("A", 2);
    MOS_STORY *b = story("B", 0);
    MOS_STORY *c = story("C", 3);
    // A story takes one row per item, and one row if it has none: 2 + 1 + 3 = 6.
    EXPECT_EQ(_MOS_RO_ITEM_COUNT(ro), 6);
    struct Row {
        uint32_t row;
        MOS_STORY *story;
        const char *item;
    } const rows[] = {{0, a, "A-0"}, {1, a, "A-1"}, {2, b, nullptr}, {3, c, "C-0"}, {5, c, "C-2"}};
    // Rows 0 and 1 belong to A, row 2 to B and rows 3 to 5 to C. Row 2 delivers a story and a null
    // item, so a caller has to test the item before using it.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.row);
        MOS_STORY *s = nullptr;
        MOS_ITEM *i = nullptr;
        ASSERT_EQ(_MOS_RO_ITEM_GET_Nth(ro, r.row, &s, &i), 1);
        EXPECT_EQ(s, r.story);
        if (r.item) {
            ASSERT_TRUE(i);
            EXPECT_EQ(STR_TEXT(i->itemID), r.item);
        } else {
            EXPECT_EQ(i, nullptr);
        }
    }
    // The rows run from 0 to 5, so 6 is the first one past the end.
    EXPECT_EQ(_MOS_RO_ITEM_GET_Nth(ro, 6, nullptr, nullptr), 0);
    EXPECT_EQ(_MOS_RO_STORY_GET_INDEX(ro, c), 2);

    MOS_ITEM *sub = _MOS_RO_ITEM_SUB_ITEM_ADD(a->items);
    ASSERT_TRUE(sub);
    EXPECT_EQ(_MOS_RO_SUB_ITEM_SUPER_LINE_ADD(sub, mosText("line 1").data()), 1);
    EXPECT_EQ(_MOS_RO_SUB_ITEM_SUPER_LINE_ADD(sub, mosText("line 2").data()), 1);
    EXPECT_EQ(STR_TEXT(sub->superLines[1]), "line 2");
    _MOS_RO_STORY_DISPOSE(ro, a);   // with its items, sub-item and lines
    // The two rows of A are gone, which leaves 6 - 2 = 4.
    EXPECT_EQ(_MOS_RO_ITEM_COUNT(ro), 4);
}

TEST_F(MosRunningOrders, MovesAndSwapsKeepTheList)
{
    MOS_STORY *a = story("A", 0);
    MOS_STORY *b = story("B", 0);
    MOS_STORY *c = story("C", 0);
    _MOS_RO_STORY_SWAP(ro, a, c);
    EXPECT_EQ(order(), "C B A ");
    _MOS_RO_STORY_SWAP(ro, c, b);   // neighbours
    EXPECT_EQ(order(), "B C A ");
    _MOS_RO_STORY_MOVE(ro, c, c);   // before itself
    EXPECT_EQ(order(), "B C A ");
    // A null target means the end of the list, and any other target is the story to insert before.
    _MOS_RO_STORY_MOVE(ro, b, nullptr);
    EXPECT_EQ(order(), "C A B ");
    _MOS_RO_STORY_MOVE(ro, b, c);
    EXPECT_EQ(order(), "B C A ");
    // Counted separately from order to show that the moves neither lost nor doubled a story.
    EXPECT_EQ(MEM_LLD_COUNT(ro->stories), 3u);

    MOS_STORY_CHANGE change;
    _MOS_PARAM_INIT(&change);
    // 0 is the position of the first story, so "no position" has to be -1.
    EXPECT_EQ(change.index, -1);
    EXPECT_EQ(change.secondIndex, -1);
    EXPECT_EQ(change.story, nullptr);

    _MOS_RO_DISPOSE(gMOS, ro);
    EXPECT_EQ(MOS_RO_FIND_BY_ID(mosText("RO1").data()), nullptr);
    // The running order no longer exists, so the fixture must not keep its address.
    ro = nullptr;
}

}   // namespace
