// Property columns of a project object: when values are read, how many at
// once, what a property change and a bin change do, against a scripted
// content module answering the property reads.
#include "project_world.h"

#include "app/acmrec.h"
#include "app/propform.h"
#include "content/itemcols.h"
#include "content/propdata.h"
#include "content/thingprop.h"

namespace itemcols_test {

constexpr uint32_t kTitle = CP_FOURCC("TITL");
constexpr uint32_t kClip = CP_FOURCC("clip");

struct Read {
    uint32_t job, thing, property;
    KELDACM_IMC_MSG *message;
};
std::vector<Read> sReads;

int32_t contentModule(void *m, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t, int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || code != KELD_COM_PROP_GET_REQ || size < KELD_COM_PROP_REQUEST_SIZE) return 0;
    const auto *b = static_cast<const uint8_t *>(data);
    KELD_COM_PROP_INFO info;
    memcpy(&info, b + KELD_COM_PROP_HEAD_SIZE, sizeof info);
    uint32_t job;
    memcpy(&job, b + 4, sizeof job);
    sReads.push_back({job, info.thing, info.property, static_cast<KELDACM_IMC_MSG *>(m)});
    return 1;
}

struct ItemColumns : ProjectWorld {
    uint32_t id = 0;

    void SetUp() override
    {
        ProjectWorld::SetUp();
        sReads.clear();
        _KELD_COM_PROJECT_EVENT_CATCHER_RESET();
        _KELD_COM_PROP_RESET();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, contentModule, 0, 0, 0, 0, 0);
        KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
        ASSERT_NE(ctx, nullptr);
        memset(ctx->settings.propColumns, 0, sizeof ctx->settings.propColumns);
        ctx->settings.propColumns[2] = kTitle;   // the application's one column
    }
    void TearDown() override
    {
        ProjectWorld::TearDown();
        _KELD_COM_PROP_RESET();
        _KELDACM_IMC_RESET();
        _KELD_COM_PROJECT_EVENT_CATCHER_RESET();
        memset(KELDACM_APPL_CONTEXT_GET()->settings.propColumns, 0, sizeof(uint32_t) * 10);
    }
    // Bin 21 of project 20 with clips 700 on (count of them); bin 22 empty.
    void openBin(uint32_t count, uint32_t flags = KELD_COM_PROJECT_F_COLUMNS)
    {
        std::vector<uint32_t> clips;
        for (uint32_t i = 0; i < count; i++) clips.push_back(700 + i);
        addClips(clips);
        addProject(20, 200);
        addBin(21, 20, 200);
        addBin(22, 20, 200);
        addLinks(21, kClip, clips);
        id = open(20, flags);
        ASSERT_NE(id, 0u);
        drain();
        KELD_COM_PROJECT_ITEM_QUERY_BIN(id, 21);
        drain();
        advance(1);
        ASSERT_EQ(KELD_COM_PROJECT_ITEM_COUNT(id, 0), int32_t(count));
    }
    // The column text of a visible item; "-" when there is none yet.
    std::string column(uint32_t index, uint32_t column = 0)
    {
        uint8_t text[256] = {};
        if (!KELD_COM_PROJECT_ITEM_FIELD_GET(id, KELD_ITEM_F_COLUMN + column, index, text)) return "-";
        return STR_TEXT(text);
    }
    // The module answers read i: a text value, or the read failed.
    static void answer(size_t i, const char *value)
    {
        const Read &r = sReads[i];
        if (!value) {
            KELDACM_IMC_REPLY(r.message, KELD_COM_PROP_ANS_GET_FAILED, nullptr, 0, 0);
            return;
        }
        KELD_COM_PROP_INFO info{};
        info.thing = r.thing;
        info.thingType = kClip;
        info.property = r.property;
        info.size = uint32_t(strlen(value));
        std::vector<uint8_t> bytes(sizeof info);
        memcpy(bytes.data(), &info, sizeof info);
        bytes.insert(bytes.end(), value, value + strlen(value));
        KELDACM_IMC_REPLY(r.message, KELD_COM_PROP_ANS_VALUE, bytes.data(), uint32_t(bytes.size()), 0);
    }
    // Event 72 for one value, sent here or (foreign) relayed from a peer of
    // the other byte order.
    static void changed(uint32_t thing, bool foreign)
    {
        uint32_t entry[7] = {1, thing, kClip, kTitle, 0, 0, 0};
        if (!foreign) {
            ASSERT_EQ(KELDACM_IMC_BROADCAST_EVENT(KELD_COM_EVENT_PROPERTY, entry, sizeof entry, KELDACM_IMC_EF_LOCAL), 1);
            return;
        }
        std::vector<uint8_t> packet(KELDACM_IMC_EVENT_HEADER + sizeof entry);
        const uint32_t code = KELD_COM_EVENT_PROPERTY;
        const uint16_t order = KELDACM_IMC_NATIVE;   // read as the other order
        memcpy(packet.data(), &code, 4);
        memcpy(packet.data() + 4, &order, 2);
        for (uint32_t &w : entry) w = __builtin_bswap32(w);
        memcpy(packet.data() + KELDACM_IMC_EVENT_HEADER, entry, sizeof entry);
        void *block = MEM_COPY_MEM(packet.data(), uint32_t(packet.size()), MEM_F_ALLOC);
        ASSERT_EQ(_KELDACM_IMC_STATION_DATA(KELDACM_MSG_EVENT, block, uint32_t(packet.size())), 1);
    }
};

// At most ten columns, 0 clears them, and only with the columns open bit.
TEST_F(ItemColumns, ColumnsSet)
{
    openBin(1);
    const uint32_t ids[11] = {kTitle, CP_FOURCC("DESC")};
    EXPECT_EQ(KELD_COM_PROJECT_PROPERTY_COLUMNS_SET(id, ids, 11), 0);
    EXPECT_EQ(KELD_COM_PROJECT_PROPERTY_COLUMNS_SET(id, nullptr, 2), 0);
    EXPECT_EQ(KELD_COM_PROJECT_PROPERTY_COLUMNS_SET(id, ids, 2), 1);
    column(0, 1);
    ASSERT_EQ(sReads.size(), 1u);
    EXPECT_EQ(sReads[0].property, CP_FOURCC("DESC"));
    EXPECT_EQ(KELD_COM_PROJECT_PROPERTY_COLUMNS_SET(id, ids, 0), 1);
    EXPECT_EQ(column(0, 0), "-") << "no column left";
    const uint32_t other = KELD_COM_PROJECT_OPEN(20, nullptr, 0, worldHook, 0);
    EXPECT_EQ(KELD_COM_PROJECT_PROPERTY_COLUMNS_SET(other, ids, 1), 0) << "opened without columns";
}

// A value asked for before the bin's items are complete is not read; after
// message 9 it is, and its arrival is message 11 with the column's property.
TEST_F(ItemColumns, ReadsStartOnceTheItemsAreComplete)
{
    std::vector<std::string> asked;
    sOnMessage = [&](uint32_t object, uint32_t message) {
        if (message != KELD_COM_PROJECT_MSG_ITEMS_ADDED && message != KELD_COM_PROJECT_MSG_ITEMS_DONE) return;
        id = object;
        const std::string text = column(0);
        asked.push_back(std::to_string(message) + ":" + text + " reads " + std::to_string(sReads.size()));
    };
    openBin(1);
    sOnMessage = nullptr;
    EXPECT_EQ(asked, (std::vector<std::string>{"8:- reads 0", "9:- reads 1"}));
    ASSERT_EQ(sReads.size(), 1u);
    EXPECT_EQ(sReads[0].thing, 700u);
    EXPECT_EQ(sReads[0].property, kTitle);
    EXPECT_EQ(column(0), "") << "unread";
    sHeard.clear();
    answer(0, "Evening news");
    EXPECT_EQ(sHeard, (std::vector<std::string>{"11:0"}));
    EXPECT_EQ(column(0), "Evening news");
}

// Of 25 values asked for, 20 are read at once; each answer, a failed one
// too, lets the next start.
TEST_F(ItemColumns, AtMostTwentyReadsInFlight)
{
    openBin(25);
    for (uint32_t i = 0; i < 25; i++) column(i);
    ASSERT_EQ(sReads.size(), 20u);
    EXPECT_EQ(_KELD_COM_PROJECT_PROPERTY_RUNNING(id), 20u);
    answer(0, "One");
    EXPECT_EQ(sReads.size(), 21u);
    for (size_t i = 1; i < 21; i++) answer(i, nullptr);
    EXPECT_EQ(sReads.size(), 25u) << "failed reads free their places";
    EXPECT_EQ(_KELD_COM_PROJECT_PROPERTY_RUNNING(id), 4u);
    TEST_FILED_MESSAGES();
}

// A property change empties the cached value and reads it again, also from
// a peer of the other byte order; values not cached are not read.
TEST_F(ItemColumns, PropertyChangesReadAgain)
{
    openBin(2);
    column(0);
    answer(0, "Old");
    ASSERT_EQ(column(0), "Old");
    for (bool foreign : {false, true}) {
        SCOPED_TRACE(foreign ? "foreign" : "here");
        const size_t before = sReads.size();
        changed(700, foreign);
        EXPECT_EQ(column(0), "") << "drawn empty until read";
        ASSERT_EQ(sReads.size(), before + 1);
        EXPECT_EQ(sReads.back().thing, 700u);
        answer(before, "New");
        EXPECT_EQ(column(0), "New");
    }
    const size_t before = sReads.size();
    changed(701, false);
    EXPECT_EQ(sReads.size(), before) << "not in the cache";
}

// Switching bins forgets the cache; an answer for the old bin is dropped.
TEST_F(ItemColumns, SwitchingBinsDropsLateAnswers)
{
    openBin(2);
    column(0);
    column(1);
    ASSERT_EQ(sReads.size(), 2u);
    KELD_COM_PROJECT_ITEM_QUERY_BIN(id, 22);
    drain();
    sHeard.clear();
    answer(0, "Late");
    EXPECT_TRUE(sHeard.empty());
    EXPECT_EQ(_KELD_COM_PROJECT_PROPERTY_RUNNING(id), 0u);
    KELD_COM_PROJECT_ITEM_QUERY_BIN(id, 21);
    drain();
    advance(1);
    EXPECT_EQ(column(0), "-") << "asked for again, not taken from the old cache";
}

}  // namespace itemcols_test
