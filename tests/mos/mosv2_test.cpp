// The version 2 media object on a real content engine in this process,
// started by the glue from its stored settings: running orders reach the
// glue's hook as the driver gives them, clips are written into the content
// base, and what the driver would send waits on a lower-port connection.
#include <algorithm>

#include "app/imc.h"
#include "content/comids.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "engine/comeng.h"
#include "mos/mos_clips.h"
#include "mos/mos_driver.h"
#include "mos/mosglue.h"
#include "mos/mosro.h"
#include "mos/mosv2.h"

namespace {

constexpr uint32_t kV2Clip = CP_FOURCC("CLIP");
constexpr uint32_t kV2Name = CP_FOURCC("NAME"), kV2Id = CP_FOURCC("ID  "), kV2Ro = CP_FOURCC("MOSR");

std::string v2Text(const NTM_CURS *c, uint32_t field, uint32_t i)
{
    uint8_t t[256] = {0};
    NTM_CURS_FIELD_GET(c, 0, field, i, t, sizeof t);
    return STR_TEXT(t);
}

struct MosV2 : ::testing::Test {
    MosDriverWorld world;
    std::string dir;
    CP_FSSPEC modules{};
    MOS_CONNECTION *lower = nullptr;

    void SetUp() override
    {
        world.enter();
        _KELDACM_IMC_RESET();
        std::ranges::fill(gKELDCOM_MODULES, nullptr);
        dir = TEST_TEMP_DIR("mosv2");
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        KELDCOM_INIT(&modules);
        ASSERT_NE(gKELDCOM_ENG, nullptr);
        gKELD_MOS_OBJECTS = {nullptr, &gcKELD_MOS_V2_OBJECT};
        // The settings as the panel leaves them: the version 2 object, and
        // story containers for the channel "NEWS".
        KELD_MOS_INIT(&modules);
        ASSERT_NE(gKELD_MOS, nullptr);
        gKELD_MOS->settings.mediaObjects = KELD_MOS_OBJECT_V2;
        gKELD_MOS->settings.storyContainerOn = 1;
        STR_C2P("NEWS", gKELD_MOS->settings.storyContainerChannel);
        ASSERT_EQ(KELD_MOS_PREFS_SAVE(), 1);
        KELD_MOS_KILL();
        ASSERT_NO_FATAL_FAILURE(restart());
    }
    void TearDown() override
    {
        KELD_MOS_KILL();
        gKELD_MOS_OBJECTS = {};
        KELDCOM_KILL();
        std::ranges::fill(gKELDCOM_MODULES, nullptr);
        _KELDACM_IMC_RESET();
        world.leave();
        TEST_RESET_CORE();
    }
    void restart()
    {
        KELD_MOS_KILL();
        KELD_MOS_INIT(&modules);
        ASSERT_NE(_KELD_MOS_2_GET(), nullptr);
        lower = _MOS_CLS_CONNECTION_CREATE(gMOS, mosText("NCS1").data(), MOS_CONN_CLIENT_LOWER);
        ASSERT_NE(lower, nullptr);
    }

    // The driver's event through the glue's hook.
    int32_t event(uint32_t code, uintptr_t a, uintptr_t c = 0)
    {
        uint8_t status[130] = {0};
        return _KELD_MOS_HOOK("KELD", mosText("NCS1").data(), code, a, reinterpret_cast<uintptr_t>(status), c,
                              reinterpret_cast<uintptr_t>(gKELD_MOS));
    }
    // A running order of the driver's model with stories "id:slug".
    MOS_RUNNING_ORDER *ro(const char *roID, const char *slug, const char *channel,
                          std::initializer_list<std::pair<const char *, const char *>> stories)
    {
        MOS_RO_DESC d{};
        STR_C2P(roID, d.roID);
        STR_C2P(slug, d.roSlug);
        STR_C2P(channel, d.roChannel);
        MOS_RUNNING_ORDER *r = MOS_RO_CREATE_WITH_DESC(&d, 0, mosText("NCS1").data());
        for (const auto &[id, name] : stories)
            MOS_RO_STORY_APPEND(r, mosText(id).data(), mosText(name).data(), nullptr);
        return r;
    }
    // The base's rows: running orders "ID=Name", stories "ID=Name@roID".
    std::vector<std::string> rows(uint32_t table)
    {
        // Stories go with their running order in the base's next turns.
        for (int i = 0; i < 10; i++) _NTM_JOB_IDLE_ALL(NTM_BASE_FIND(KELD_MOS_2_BASE_ID));
        std::vector<std::string> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_MOS_2_BASE_ID, table, nullptr, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            std::string row = v2Text(c, kV2Id, i) + "=" + v2Text(c, kV2Name, i);
            if (table != kV2Ro) {
                uint32_t owner = 0;
                NTM_CURS_FIELD_GET(c, 0, kV2Ro, i, &owner, 4);
                char at[16];
                snprintf(at, sizeof at, "@%u", owner);
                row += at;
            }
            out.push_back(row);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        std::sort(out.begin(), out.end());
        return out;
    }
    uint32_t roRecord(const char *roID)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_MOS_2_BASE_ID, kV2Ro, nullptr, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
        uint32_t id = 0;
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++)
            if (v2Text(c, kV2Id, i) == roID) id = NTM_CURS_RECORD_GET_ID(c, 0, i);
        if (c) NTM_CURS_DISPOSE(&c);
        return id;
    }
    // The suffix of the stories of a running order.
    std::string stories(const char *roID) { return "@" + std::to_string(roRecord(roID)); }

    // A clip of the content base, written as a station would.
    uint32_t clip(const char *name, uint32_t flags, uint32_t frames)
    {
        return MOS_TEST_CONTENT_CLIP(nullptr, name, flags, frames);
    }
    void clipChange(uint32_t id, const char *name) { MOS_TEST_CONTENT_CLIP_RENAME(nullptr, id, name); }
    void clipDelete(uint32_t id) { MOS_TEST_CONTENT_CLIP_DELETE(nullptr, id); }
    // The content base's jobs run (an object listing's query).
    void drain()
    {
        for (int i = 0; i < 50; i++) _NTM_JOB_IDLE_ALL(gKELDCOM_ENG->base);
    }

    static std::string describe(const MOS_OBJECT *o)
    {
        return std::to_string(o->status) + " " + STR_TEXT(o->objID) + " " + STR_TEXT(o->objSlug) + " " +
               std::to_string(o->objDur);
    }
    // What waits on the lower port: objects sent, "list: ... end" listings.
    std::vector<std::string> sent()
    {
        std::vector<std::string> out;
        for (MOS_JOB *j = lower->jobs; j; j = reinterpret_cast<MOS_JOB *>(j->link.next)) {
            if (j->kind == MOS_JOB_MOS_OBJ) out.push_back(describe(static_cast<MOS_OBJECT *>(j->data)));
            if (j->kind != MOS_JOB_MOS_LIST_ALL) continue;
            std::string line = "list:";
            const auto *l = static_cast<MOS_LIST_ALL *>(j->data);
            for (const MOS_LIST_ALL_NODE *n = l->nodes; n; n = reinterpret_cast<MOS_LIST_ALL_NODE *>(n->link.next))
                line += n->object ? " " + describe(n->object) : std::string(" end");
            out.push_back(line);
        }
        return out;
    }
    void clearSent()
    {
        while (lower->jobs) _MOS_CLS_CONNECTION_JOB_REMOVE(lower, lower->jobs);
    }
    std::string objID(uint32_t id)
    {
        uint8_t t[256];
        _KELD_MOS_2_RECORD_ID_TO_OBJECT_ID(id, t);
        return STR_TEXT(t);
    }
};

}  // namespace

// Only the story container's running orders are recorded, each answered
// "OK"; another channel leaves the base as it was. A roReplace rewrites the
// stories; a deleted running order takes its stories with it.
TEST_F(MosV2, RunningOrdersOfTheStoryContainerAreRecorded)
{
    EXPECT_EQ(event(MOS_EV_RO_CREATE, reinterpret_cast<uintptr_t>(ro("RO9", "Sports", "SPORT", {{"S1", "Goal"}}))),
              MOS_ANSWER_DONE);
    EXPECT_TRUE(rows(kV2Ro).empty());
    EXPECT_TRUE(rows(CP_FOURCC("MOSS")).empty());

    MOS_RUNNING_ORDER *news = ro("RO1", "Noon", "NEWS", {{"A", "Fire"}, {"B", "Rain"}, {"C", "Stocks"}});
    EXPECT_EQ(event(MOS_EV_RO_CREATE, reinterpret_cast<uintptr_t>(news)), MOS_ANSWER_DONE);
    EXPECT_EQ(rows(kV2Ro), (std::vector<std::string>{"RO1=Noon"}));
    const std::string at = stories("RO1");
    EXPECT_EQ(rows(CP_FOURCC("MOSS")), (std::vector<std::string>{"A=Fire" + at, "B=Rain" + at, "C=Stocks" + at}));

    // The replacement drops A and C, renames B, adds D and the slug.
    STR_C2P("Noon news", news->desc.roSlug);
    MOS_STORY *b = reinterpret_cast<MOS_STORY *>(news->stories->link.next);
    _MOS_RO_STORY_DISPOSE(news, news->stories);
    _MOS_RO_STORY_DISPOSE(news, reinterpret_cast<MOS_STORY *>(b->link.next));
    STR_C2P("Rain, later", b->storySlug);
    MOS_RO_STORY_APPEND(news, mosText("D").data(), mosText("Sport").data(), nullptr);
    EXPECT_EQ(event(MOS_EV_RO_REPLACE, reinterpret_cast<uintptr_t>(news)), MOS_ANSWER_DONE);
    EXPECT_EQ(rows(kV2Ro), (std::vector<std::string>{"RO1=Noon news"}));
    EXPECT_EQ(roRecord("RO1"), std::stoul(at.substr(1))) << "the running order keeps its record";
    EXPECT_EQ(rows(CP_FOURCC("MOSS")), (std::vector<std::string>{"B=Rain, later" + at, "D=Sport" + at}));

    EXPECT_EQ(event(MOS_EV_RO_DELETE, reinterpret_cast<uintptr_t>(mosText("RO1").data())), MOS_ANSWER_DONE);
    EXPECT_TRUE(rows(kV2Ro).empty());
    EXPECT_TRUE(rows(CP_FOURCC("MOSS")).empty());
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Cannot"), std::string::npos);
}

// The base only mirrors the driver's running orders: a write that fails is
// logged, and the NCS still hears "OK".
TEST_F(MosV2, ADatabaseFailureIsLoggedAndAnsweredDone)
{
    MOS_RUNNING_ORDER *news = ro("RO1", "Noon", "NEWS", {});
    ASSERT_EQ(event(MOS_EV_RO_CREATE, reinterpret_cast<uintptr_t>(news)), MOS_ANSWER_DONE);
    TEST_FILED_MESSAGES();
    // The running order's record is no longer in the object's cursor.
    ASSERT_TRUE(NTM_CURS_DATA_REMOVE_ONE(_KELD_MOS_2_GET()->runningOrders, 0, 0));
    STR_C2P("Noon news", news->desc.roSlug);
    EXPECT_EQ(event(MOS_EV_RO_REPLACE, reinterpret_cast<uintptr_t>(news)), MOS_ANSWER_DONE);
    const std::string filed = TEST_FILED_MESSAGES();
    EXPECT_NE(filed.find("Cannot record a running order"), std::string::npos) << filed;
    EXPECT_NE(filed.find("RO1"), std::string::npos) << filed;
    EXPECT_EQ(rows(kV2Ro), (std::vector<std::string>{"RO1=Noon"}));
}

// A replaced story keeps its record (the replacement's stories arrive as
// insertions); a story appended, inserted or deleted follows at once.
TEST_F(MosV2, StoryEventsFollowTheDriver)
{
    MOS_RUNNING_ORDER *news = ro("RO1", "Noon", "NEWS", {{"A", "Fire"}});
    ASSERT_EQ(event(MOS_EV_RO_CREATE, reinterpret_cast<uintptr_t>(news)), MOS_ANSWER_DONE);
    const std::string at = stories("RO1");
    MOS_STORY_CHANGE change{};
    _MOS_PARAM_INIT(&change);
    change.ro = news;
    change.story = news->stories;
    EXPECT_EQ(event(MOS_EV_STORY_REPLACING, reinterpret_cast<uintptr_t>(&change)), MOS_ANSWER_DONE);
    EXPECT_EQ(rows(CP_FOURCC("MOSS")), (std::vector<std::string>{"A=Fire" + at}));

    change.story = MOS_RO_STORY_APPEND(news, mosText("E").data(), mosText("Flood").data(), nullptr);
    EXPECT_EQ(event(MOS_EV_STORY_INSERTED, reinterpret_cast<uintptr_t>(&change)), MOS_ANSWER_DONE);
    EXPECT_EQ(rows(CP_FOURCC("MOSS")), (std::vector<std::string>{"A=Fire" + at, "E=Flood" + at}));

    change.story = news->stories;
    EXPECT_EQ(event(MOS_EV_STORY_DELETING, reinterpret_cast<uintptr_t>(&change)), MOS_ANSWER_DONE);
    EXPECT_EQ(rows(CP_FOURCC("MOSS")), (std::vector<std::string>{"E=Flood" + at}));
}

// Rows left from an earlier run are gone once the object has started; the
// start asks the content module for its graphics container (a big-endian
// word).
TEST_F(MosV2, AStartDeletesTheEarlierRunsRows)
{
    ASSERT_EQ(event(MOS_EV_RO_CREATE, reinterpret_cast<uintptr_t>(ro("RO1", "Noon", "NEWS", {{"A", "Fire"}}))),
              MOS_ANSWER_DONE);
    ASSERT_EQ(rows(kV2Ro).size(), 1u);
    CORE_PUT_BE32(reinterpret_cast<uint8_t *>(&gKELDCOM_ENG->setup.graphicsContainer), 0x01020304u);
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(_KELD_MOS_2_GET()->graphicsContainer, 0x01020304u);
    EXPECT_TRUE(rows(kV2Ro).empty());
    EXPECT_TRUE(rows(CP_FOURCC("MOSS")).empty());
    EXPECT_EQ(_KELD_MOS_2_GET()->containers, nullptr);
}

// Published clips (flag 0x10) are sent as NEW and UPDATED; an unpublished
// one never, but the deletion of any clip sends DELETED for its objID.
TEST_F(MosV2, ClipsBecomeObjects)
{
    CPT now{};
    CPT_GET(&now);   // the stamps the base writes
    const uint32_t shown = clip("Fire at the docks", KELD_MOS_2_CLIP_PUBLISHED | 1, 250);
    const uint32_t hidden = clip("Rushes", 1, 100);
    ASSERT_NE(shown, 0u);
    EXPECT_EQ(sent(), (std::vector<std::string>{"3 " + objID(shown) + " Fire at the docks 500"}));
    clearSent();
    clipChange(shown, "Fire at the docks, update");
    clipChange(hidden, "Rushes 2");
    EXPECT_EQ(sent(), (std::vector<std::string>{"4 " + objID(shown) + " Fire at the docks, update 500"}));
    clearSent();
    clipDelete(hidden);
    EXPECT_EQ(sent(), (std::vector<std::string>{"7 " + objID(hidden) + "  0"}));

    // The object's other values, from the record: a clip never changed
    // gives its creation as its change.
    const uint32_t fresh = clip("Flood", KELD_MOS_2_CLIP_PUBLISHED, 10);
    NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kV2Clip, nullptr, fresh, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO);
    ASSERT_NE(c, nullptr);
    MOS_OBJECT o{};
    _KELD_MOS_2_RECORD_TO_OBJECT(&c->desc, NTM_CURS_RECORD_GET_Nth(c, 0, 0), MOS_STATUS_NEW, &o);
    NTM_CURS_DISPOSE(&c);
    EXPECT_EQ(o.type, uint32_t(MOS_OBJ_TYPE_VIDEO));
    EXPECT_EQ(o.objTB, 50u);
    EXPECT_EQ(o.created.day, now.day);
    EXPECT_EQ(memcmp(&o.changed, &o.created, sizeof(CPT)), 0);
    uint8_t id[256];
    _KELD_MOS_2_RECORD_ID_TO_OBJECT_ID(0xABCDEF01u, id);
    EXPECT_EQ(STR_TEXT(id), "KELD2_OBJECT_0xABCDEF01");
}

// A list-mode listing that two objects accepted ends only after the second
// has appended its objects; the version 2 object appends its published
// clips as UPDATED.
TEST_F(MosV2, AListingEndsAfterBothObjects)
{
    const uint32_t shown = clip("Fire", KELD_MOS_2_CLIP_PUBLISHED, 25);
    clip("Rushes", 0, 25);
    clearSent();
    static uint32_t sOtherReply;
    sOtherReply = 0;
    const auto other = [](KELD_MOS_GLUE *, KELD_MOS_MEDIA_OBJECT *, uint32_t message, uintptr_t, uintptr_t,
                          uintptr_t y, uintptr_t) -> uint32_t {
        if (message == KELD_MOS_MSG_LIST_BEGIN) sOtherReply = uint32_t(y);
        return message == KELD_MOS_MSG_LIST_BEGIN ? 1 : 0;
    };
    KELD_MOS_MEDIA_OBJECT *entry = _KELD_MOS_MEDIA_OBJECT_ADD(gKELD_MOS, other, 1);
    ASSERT_NE(entry, nullptr);
    auto *list = static_cast<MOS_LIST_ALL *>(MEM_NEW_PTR(sizeof(MOS_LIST_ALL), MEM_F_ALLOC | MEM_F_CLEAR));
    const uint32_t rid = _MOS_REPLY_GET_ID();
    ASSERT_EQ(event(MOS_EV_ALL_OBJECTS_LIST, 0, rid), MOS_ANSWER_DONE);
    ASSERT_TRUE(_MOS_CLS_CONNECTION_JOB_ADD(lower, MOS_JOB_MOS_LIST_ALL, list, rid));
    EXPECT_EQ(sOtherReply, rid);
    drain();
    const std::string fire = "4 " + objID(shown) + " Fire 50";
    EXPECT_EQ(sent(), (std::vector<std::string>{"list: " + fire})) << "the other object has not finished";
    ASSERT_EQ(_KELD_MOS_LIST_ALL_CAN_SEND_DONE(), 1);
    MOS_REQUEST_ALL_DONE(rid);
    EXPECT_EQ(sent(), (std::vector<std::string>{"list: " + fire + " end"}));
    _KELD_MOS_MEDIA_OBJECT_REMOVE(gKELD_MOS, entry);

    // Alone, the object ends its listing itself; in object mode it sends.
    clearSent();
    list = static_cast<MOS_LIST_ALL *>(MEM_NEW_PTR(sizeof(MOS_LIST_ALL), MEM_F_ALLOC | MEM_F_CLEAR));
    const uint32_t alone = _MOS_REPLY_GET_ID();
    ASSERT_EQ(event(MOS_EV_ALL_OBJECTS_LIST, 0, alone), MOS_ANSWER_DONE);
    ASSERT_TRUE(_MOS_CLS_CONNECTION_JOB_ADD(lower, MOS_JOB_MOS_LIST_ALL, list, alone));
    drain();
    EXPECT_EQ(sent(), (std::vector<std::string>{"list: " + fire + " end"}));
    clearSent();
    ASSERT_EQ(event(MOS_EV_ALL_OBJECTS, 0), MOS_ANSWER_DONE);
    drain();
    EXPECT_EQ(sent(), (std::vector<std::string>{fire}));
}
