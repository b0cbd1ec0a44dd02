// Bin lists over a project object's tree, bin look-ups, bin records
// created and changed through the bin cursor, and deletes as requests.
#include "project_world.h"

#include "content/binlist.h"

namespace binlist_test {

struct BinLists : ProjectWorld {
    uint32_t object = 0;

    void SetUp() override
    {
        ProjectWorld::SetUp();
        sProjectRequests.clear();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROJECT, projectModule, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        ProjectWorld::TearDown();
        _KELDACM_IMC_RESET();
    }
    // Root 10 ('bin0') with 11 and 12; 13 (flag 0x20) under 11; the
    // dynamic bin 14 under 12.
    void openTree()
    {
        addProject(7, 10);
        addBin(11, 7, 10);
        addBin(12, 7, 10);
        addBin(13, 7, 11, KELD_BIN_F_32);
        addBin(14, 7, 12, 0, KELD_BIN_DYNAMIC);
        object = open(7);
        drain();
        ASSERT_EQ(sHeard.back(), "10:0/1") << "loaded";
    }
    // A flat list's ids.
    std::vector<uint32_t> flat(uint32_t mask)
    {
        uint32_t n = 99;
        KELD_COM_BIN_INFO *l = KELD_COM_PROJECT_BIN_LIST_GET(object, mask, &n, 0);
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < n; i++) {
            EXPECT_EQ(l[i].children, nullptr);
            ids.push_back(l[i].id);
        }
        KELD_COM_PROJECT_BIN_LIST_DISPOSE(&l);
        EXPECT_EQ(l, nullptr);
        return ids;
    }
    std::vector<uint32_t> deletesAsked()
    {
        std::vector<uint32_t> out;
        for (const ProjectRequestSeen &r : sProjectRequests) {
            EXPECT_EQ(r.code, KELD_COM_PROJECT_DELETE_BIN);
            out.push_back(r.word(KELD_COM_PROJECT_REQ_BIN));
        }
        return out;
    }
};

// Nested lists carry their sub-bins as child lists; flat lists put them
// after their parent, depth first, also below a bin the mask leaves out.
TEST_F(BinLists, NestedAndFlatListsFollowTheTree)
{
    openTree();
    uint32_t n = 0;
    KELD_COM_BIN_INFO *l = KELD_COM_PROJECT_BIN_LIST_GET(object, KELD_BIN_MASK_ROOT_AND_STANDARD, &n, 1);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(l[0].id, 10u);
    ASSERT_EQ(l[0].childCount, 2u);
    const KELD_COM_BIN_INFO *kids = l[0].children;
    EXPECT_EQ(kids[0].id, 11u);
    EXPECT_EQ(kids[0].childCount, 1u);
    EXPECT_EQ(kids[0].children[0].id, 13u);
    EXPECT_EQ(kids[1].id, 12u);
    EXPECT_EQ(kids[1].childCount, 0u) << "the dynamic bin is not of the mask";
    EXPECT_EQ(STR_TEXT(kids[1].name), "bin 12");
    EXPECT_EQ(kids[1].type, KELD_BIN_STANDARD);
    KELD_COM_PROJECT_BIN_LIST_DISPOSE(&l);

    const struct {
        uint32_t mask;
        std::vector<uint32_t> ids;
    } cases[] = {
        {1u << 1, {11, 13, 12}},
        {KELD_BIN_MASK_ALL, {10, 11, 13, 12, 14}},
        {1u << 2, {14}},
        {1u << 4, {}},
    };
    for (const auto &c : cases) EXPECT_EQ(flat(c.mask), c.ids) << "mask " << c.mask;
    EXPECT_EQ(KELD_COM_PROJECT_BIN_LIST_GET(object + 99, KELD_BIN_MASK_ALL, &n, 0), nullptr);
    EXPECT_EQ(n, 0u);
}

// Find by flags walks root and standard bins in tree order; info and
// settings of bin 0 are the current bin's.
TEST_F(BinLists, FindInfoAndSettings)
{
    openTree();
    EXPECT_EQ(KELD_COM_PROJECT_BIN_FIND(object, KELD_BIN_F_32), 13u);
    EXPECT_EQ(KELD_COM_PROJECT_BIN_FIND(object, 0), 10u) << "no bits: the first bin";
    EXPECT_EQ(KELD_COM_PROJECT_BIN_FIND(object, KELD_BIN_F_LOCKED), 0u);

    KELD_COM_BIN_INFO info{};
    KELD_COM_BIN_SETTINGS settings{};
    EXPECT_EQ(KELD_COM_PROJECT_BIN_GET_SETTINGS(object, 0, &settings), 0) << "no current bin";
    EXPECT_EQ(KELD_COM_PROJECT_BIN_GET_INFO(object, 0, &info), 0);
    EXPECT_EQ(KELD_COM_PROJECT_BIN_GET_INFO(object, 14, nullptr), 1);
    EXPECT_EQ(KELD_COM_PROJECT_BIN_GET_INFO(object, 99, nullptr), 0);
    KELD_COM_PROJECT_ITEM_QUERY_BIN(object, 14);
    drain();
    ASSERT_EQ(KELD_COM_PROJECT_BIN_GET_SETTINGS(object, 0, &settings), 1);
    EXPECT_EQ(settings.type, KELD_BIN_DYNAMIC);
    ASSERT_EQ(KELD_COM_PROJECT_BIN_GET_INFO(object, 0, &info), 1);
    EXPECT_EQ(info.id, 14u);
    EXPECT_EQ(info.parent, 12u);
}

// Deleting asks the project module bin by bin, sub-bins first, and only
// with force when there are sub-bins.
TEST_F(BinLists, DeleteAsksLeavesFirst)
{
    openTree();
    const struct {
        const char *what;
        uint32_t bin;
        int32_t force, result;
        std::vector<uint32_t> asked;
    } cases[] = {
        {"sub-bins without force", 11, 0, 0, {}},
        {"a leaf", 13, 0, 1, {13}},
        {"the whole tree", 10, 1, 1, {13, 11, 14, 12, 10}},
        {"bin 0", 0, 1, 0, {}},
        {"not in the tree", 99, 1, 0, {}},
    };
    for (const auto &c : cases) {
        sProjectRequests.clear();
        EXPECT_EQ(KELD_COM_PROJECT_BIN_DELETE(object, c.bin, c.force), c.result) << c.what;
        EXPECT_EQ(deletesAsked(), c.asked) << c.what;
    }
}

// A bin created and changed through the object's cursor reaches its tree
// through the echo: under the root for parent 0, then renamed.
TEST_F(BinLists, CreateAndModifyWriteTheBinRecord)
{
    openTree();
    KELD_COM_BIN_RECORD rec{};
    STR_C2P("Promos", rec.info.name);
    rec.info.type = KELD_BIN_STANDARD;
    rec.info.flags = KELD_BIN_F_THING_DISPLAY;
    rec.info.index = 3;
    rec.settings.type = KELD_BIN_STANDARD;
    rec.settings.icon = 5;
    rec.settings.container = 0x4711;
    sHeard.clear();
    const uint32_t made = KELD_COM_PROJECT_BIN_CREATE(object, 0, &rec);
    ASSERT_NE(made, 0u);
    drain();
    EXPECT_EQ(heardCount("5:" + std::to_string(made)), 1u);
    EXPECT_EQ(stored(F("PBIN"), made, F("PBIN")), 10u);
    EXPECT_EQ(stored(F("PBIN"), made, F("PROJ")), 7u);
    KELD_COM_BIN_SETTINGS s{};
    ASSERT_EQ(KELD_COM_PROJECT_BIN_GET_SETTINGS(object, made, &s), 1);
    EXPECT_EQ(s.icon, 5u);
    EXPECT_EQ(s.container, 0x4711u);

    KELD_COM_BIN_INFO info{};
    ASSERT_EQ(KELD_COM_PROJECT_BIN_GET_INFO(object, made, &info), 1);
    rec.info = info;
    STR_C2P("Trailers", rec.info.name);
    rec.info.parent = 11;
    EXPECT_EQ(KELD_COM_PROJECT_BIN_MODIFY(object, &rec), 1);
    drain();
    ASSERT_EQ(KELD_COM_PROJECT_BIN_GET_INFO(object, made, &info), 1);
    EXPECT_EQ(STR_TEXT(info.name), "Trailers");
    EXPECT_EQ(info.parent, 11u);
    EXPECT_EQ(flat(KELD_BIN_MASK_ALL), (std::vector<uint32_t>{10, 11, 13, made, 12, 14}));
    rec.info.id = 99;
    EXPECT_EQ(KELD_COM_PROJECT_BIN_MODIFY(object, &rec), 0) << "a bin not in the tree";
    TEST_FILED_MESSAGES();
}

}  // namespace binlist_test
