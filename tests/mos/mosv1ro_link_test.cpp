// Running orders of the version 1.x media object against the stand-in
// playout server (mos_playout.h) in a child process: the records in its
// base, the NCS's answers after every confirmation, refusals, the request
// time-out on a simulated clock and the running order as one event.
#include <algorithm>
#include <functional>
#include <memory>

#include "core/async.h"
#include "core/timers.h"
#include "db/clsclient.h"
#include "db/query.h"
#include "mos/mos_driver.h"
#include "mos/mos_playout.h"
#include "mos/mosglue.h"
#include "mos/mosro.h"
#include "mos/mosv1.h"
#include "mos/mosv1ro.h"
#include "mos/mosv1st.h"

namespace {

void roControlData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    if (!NTM_CLS_CLIENT_DATA(type, data, size, pipe)) MEM_DISPOSE_PTR(&data);
}
void roControlStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t) { NTM_CLS_CLIENT_STATUS(pipe, code); }

CPT sRoNow;
uint32_t roClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = sRoNow;
    return 1;
}

struct MosV1Ro : ::testing::Test {
    MosDriverWorld world;
    CP_FSSPEC modules{};
    std::unique_ptr<PlayoutProcess> playout;
    CLS_CLIENT *control = nullptr;
    MOS_CONNECTION *lower = nullptr;
    uint8_t status[130] = {0};

    void SetUp() override
    {
        world.enter();
        ASSERT_TRUE(CLS_INIT());
        NTM_CLS_INSTALL();
        _KELD_MOS_V1x_RO_PARTS_INSTALL();
        ASSERT_EQ(FT_PATH_TO_SPEC(TEST_TEMP_DIR("mosv1ro").c_str(), &modules, 1), 0);
        gKELD_MOS_OBJECTS = {_KELD_MOS_V1x_INIT, nullptr};
    }
    void TearDown() override
    {
        KELD_MOS_KILL();
        gKELD_MOS_OBJECTS = {};
        gKELD_MOS_V1X_PARTS = {};
        while (gCURSORS) {
            NTM_CURS *c = gCURSORS;
            NTM_CURS_DISPOSE(&c);
        }
        while (gCLSC) CLS_CLIENT_KILL(gCLSC);
        _CLS_KILL(0);
        playout.reset();
        CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
        world.leave();
        TEST_RESET_CORE();
    }

    // The stand-in with one station, and the glue linked to it, ready.
    void start(const std::function<void(KELD_MOS_SETTINGS &)> &more = {})
    {
        playout = std::make_unique<PlayoutProcess>(1);
        ASSERT_NE(playout->port, 0);
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        STR_C2P("127.0.0.1", a.host);
        a.port = int16_t(playout->port);
        control = CLS_CLIENT_INIT_AND_OPEN(&a, roControlData, nullptr, roControlStatus, 0);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(pump([&] { return CLS_CLIENT_IS_ONLINE(control) != 0; }));
        KELD_MOS_INIT(&modules);
        ASSERT_NE(gKELD_MOS, nullptr);
        KELD_MOS_SETTINGS &s = gKELD_MOS->settings;
        s.mediaObjects = KELD_MOS_OBJECT_V1X;
        s.playout.port = int16_t(playout->port);
        if (more) more(s);
        ASSERT_EQ(KELD_MOS_PREFS_SAVE(), 1);
        KELD_MOS_KILL();
        KELD_MOS_INIT(&modules);
        ASSERT_NE(_KELD_MOS_V1x_GET(), nullptr);
        lower = _MOS_CLS_CONNECTION_CREATE(gMOS, mosText("NCS1").data(), MOS_CONN_CLIENT_LOWER);
        ASSERT_NE(lower, nullptr);
        ASSERT_TRUE(pump([&] { return link() && link()->state == KELD_MOS_V1X_READY; }));
    }
    KELD_MOS_V1X *link() { return _KELD_MOS_V1x_GET(); }
    bool pump(const std::function<bool()> &done, double seconds = 20)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            KELD_MOS_IDLE();
            if (control) CLS_CLIENT_IDLE(control);
            _CP_ASYNC_TASKS();
            _OT_IDLE(0);
            _CLS_WAIT(1);
        }
        return true;
    }
    // A message as the driver hands it on: the connection waits for its answer.
    uint32_t message(uint32_t kind, uint32_t message, uintptr_t data, const char *roID)
    {
        const uint32_t rid = _MOS_REPLY_GET_ID();
        lower->pendingReplyId = rid;
        lower->pendingKind = kind;
        STR_C2P(roID, lower->pendingRoID);
        status[0] = 0;
        KELD_MOS_V1X *r = link();
        return _KELD_MOS_V1x_MEDIA_OBJECT_HOOK(gKELD_MOS, r->entry, message, data, reinterpret_cast<uintptr_t>(status),
                                               rid, reinterpret_cast<uintptr_t>(r));
    }
    bool answered(const std::string &reply)
    {
        return pump([&] { return std::count(world.replies.begin(), world.replies.end(), reply) > 0; });
    }
    // The driver's running order: stories S1 (items I1 with objID, I2) and S2.
    MOS_RUNNING_ORDER *driverRo(const char *roID, const char *objID, const char *channel = "")
    {
        MOS_RO_DESC desc{};
        STR_C2P(roID, desc.roID);
        STR_C2P("Evening news", desc.roSlug);
        STR_C2P(channel, desc.roChannel);
        MOS_RUNNING_ORDER *ro = MOS_RO_CREATE_WITH_DESC(&desc, 1, nullptr);
        if (!ro) return nullptr;
        MOS_STORY *s = MOS_RO_STORY_APPEND(ro, mosText("S1").data(), mosText("First").data(), nullptr);
        MOS_RO_STORY_ITEM_APPEND(ro, s, mosText("I1").data(), mosText("Clip").data(), mosText(objID).data(), nullptr,
                                 nullptr, 0, 100);
        MOS_RO_STORY_ITEM_APPEND(ro, s, mosText("I2").data(), mosText("Reader").data(), nullptr, nullptr, nullptr, 0,
                                 50);
        MOS_RO_STORY_APPEND(ro, mosText("S2").data(), mosText("Second").data(), nullptr);
        return ro;
    }
    // The playout server's records of a table, "field=value ..." per record
    // for the text and number fields asked.
    std::vector<std::string> records(uint32_t table, const std::vector<uint32_t> &texts,
                                     const std::vector<uint32_t> &numbers)
    {
        NTM_CURS *c = NTM_CURS_NEW(KELD_MOS_V1X_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY, control,
                                   nullptr, 0);
        std::vector<std::string> out;
        if (!c || !NTM_CURS_QUERY(c, nullptr, 1)) return out;
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            std::string line;
            for (uint32_t f : numbers) {
                uint32_t v = 0;
                NTM_CURS_FIELD_GET(c, 0, f, i, &v, sizeof v);
                line += std::to_string(v) + " ";
            }
            for (uint32_t f : texts) {
                uint8_t t[256] = {0};
                NTM_CURS_FIELD_GET(c, 0, f, i, t, sizeof t);
                line += STR_TEXT(t) + " ";
            }
            out.push_back(line);
        }
        NTM_CURS_DISPOSE(&c);
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(MosV1Ro, CreateWritesRecordsAnswersAfterEchoesAndDeleteRemovesThem)
{
    ASSERT_NO_FATAL_FAILURE(start());
    MOS_RUNNING_ORDER *drv = driverRo("RO1", "KELD1_OBJECT_0x0000002A");
    ASSERT_NE(drv, nullptr);
    EXPECT_EQ(message(MOS_EV_RO_CREATE, KELD_MOS_MSG_RO_CREATE, reinterpret_cast<uintptr_t>(drv), "RO1"),
              KELD_MOS_OBJ_POSTPONED);
    EXPECT_TRUE(world.replies.empty()) << "not before the playout server confirmed";
    ASSERT_TRUE(answered("roAck RO1 OK"));
    KELD_MOS_V1X_RO *ro = _KELD_MOS_V1x_RO_FIND(link(), mosText("ro1").data(), 0, 0);
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(ro->state, KELD_MOS_V1X_RO_IDLE);
    EXPECT_EQ(ro->flags, 0u);
    EXPECT_EQ(records(KELD_MOS_V1X_CSGM_TABLE, {KELD_MOS_V1X_F_MOSI, KELD_MOS_V1X_F_NAME},
                      {KELD_MOS_V1X_F_KIND, KELD_MOS_V1X_F_STAT}),
              (std::vector<std::string>{"3 1 RO1 Evening news "}));
    // Story, item, item, story; the item of our clip names it.
    const std::string seg = std::to_string(ro->segmentId) + " ";
    EXPECT_EQ(records(KELD_MOS_V1X_BLCK_TABLE, {KELD_MOS_V1X_F_MSid, KELD_MOS_V1X_F_MSii},
                      {KELD_MOS_V1X_F_SEGM, KELD_MOS_V1X_F_ORDR, KELD_MOS_V1X_F_CLIP, KELD_MOS_V1X_F_MSfl}),
              (std::vector<std::string>{seg + "1 0 0 S1  ", seg + "2 42 0 S1 I1 ", seg + "3 0 1 S1 I2 ",
                                        seg + "4 0 0 S2  "}));

    // The same roID again is refused while idle.
    EXPECT_EQ(message(MOS_EV_RO_CREATE, KELD_MOS_MSG_RO_CREATE, reinterpret_cast<uintptr_t>(drv), "RO1"),
              KELD_MOS_OBJ_REFUSED);
    EXPECT_EQ(STR_TEXT(status), "Running order allready exists");

    // A shorter running order drops the surplus blocks.
    MOS_STORY *s2 = reinterpret_cast<MOS_STORY *>(drv->stories->link.next);
    _MOS_RO_STORY_DISPOSE(drv, s2);
    EXPECT_EQ(message(MOS_EV_RO_REPLACE, KELD_MOS_MSG_RO_REPLACE, reinterpret_cast<uintptr_t>(drv), "RO1"),
              KELD_MOS_OBJ_POSTPONED);
    ASSERT_TRUE(pump([&] { return std::count(world.replies.begin(), world.replies.end(), "roAck RO1 OK") == 2; }));
    EXPECT_EQ(records(KELD_MOS_V1X_BLCK_TABLE, {KELD_MOS_V1X_F_MSii}, {KELD_MOS_V1X_F_ORDR}),
              (std::vector<std::string>{"1  ", "2 I1 ", "3 I2 "}));

    EXPECT_EQ(message(MOS_EV_RO_DELETE, KELD_MOS_MSG_RO_DELETE, reinterpret_cast<uintptr_t>(mosText("RO1").data()),
                      "RO1"),
              KELD_MOS_OBJ_POSTPONED);
    ASSERT_TRUE(pump([&] { return !_KELD_MOS_V1x_RO_FIND(link(), mosText("RO1").data(), 0, 0); }));
    EXPECT_EQ(std::count(world.replies.begin(), world.replies.end(), "roAck RO1 OK"), 3);
    EXPECT_TRUE(records(KELD_MOS_V1X_CSGM_TABLE, {KELD_MOS_V1X_F_MOSI}, {}).empty());
}

// Refusals: before a resync nothing is listed; during one a roCreate of a
// listed roID is taken without change and a roDelete refused.
TEST_F(MosV1Ro, ResyncStatesAcceptCreateAndRefuseDelete)
{
    ASSERT_NO_FATAL_FAILURE(start());
    MOS_RUNNING_ORDER *drv = driverRo("RO1", "");
    ASSERT_EQ(message(MOS_EV_RO_CREATE, KELD_MOS_MSG_RO_CREATE, reinterpret_cast<uintptr_t>(drv), "RO1"),
              KELD_MOS_OBJ_POSTPONED);
    ASSERT_TRUE(answered("roAck RO1 OK"));
    KELD_MOS_V1X_RO *ro = _KELD_MOS_V1x_RO_FIND(link(), mosText("RO1").data(), 0, 0);
    ASSERT_NE(ro, nullptr);
    ro->state = KELD_MOS_V1X_RO_LISTED;
    EXPECT_EQ(message(MOS_EV_RO_CREATE, KELD_MOS_MSG_RO_CREATE, reinterpret_cast<uintptr_t>(drv), "RO1"),
              KELD_MOS_OBJ_DONE);
    EXPECT_EQ(message(MOS_EV_RO_DELETE, KELD_MOS_MSG_RO_DELETE, reinterpret_cast<uintptr_t>(mosText("RO1").data()),
                      "RO1"),
              KELD_MOS_OBJ_REFUSED);
    EXPECT_EQ(STR_TEXT(status), "Cannot delete running order, still synchronizing");
    ro->state = KELD_MOS_V1X_RO_BUSY;
    const uint32_t appended = KELD_MOS_MSG_STORIES_APPENDED;
    EXPECT_EQ(message(MOS_EV_STORIES_APPENDED, appended, reinterpret_cast<uintptr_t>(drv), "RO1"),
              KELD_MOS_OBJ_REFUSED);
    EXPECT_EQ(STR_TEXT(status), "running order status error: updating");
    link()->state = KELD_MOS_V1X_LOST;
    EXPECT_EQ(message(MOS_EV_RO_CREATE, KELD_MOS_MSG_RO_CREATE, reinterpret_cast<uintptr_t>(drv), "RO1"),
              KELD_MOS_OBJ_REFUSED);
    EXPECT_EQ(STR_TEXT(status), "Connection lost with KELD Playout");
    EXPECT_TRUE(link()->flags & KELD_MOS_V1X_F_ERROR);
    link()->state = KELD_MOS_V1X_READY;
}

// With the add-to-playlist switch the running order goes to its station
// as one event; a request the playout server never completes is given up
// after 60 seconds and the NCS told so.
TEST_F(MosV1Ro, RunningOrderEventAndRequestTimeOut)
{
    ASSERT_NO_FATAL_FAILURE(start([](KELD_MOS_SETTINGS &s) { s.roAsOneEvent = 1; }));
    MOS_RUNNING_ORDER *drv = driverRo("RO1", "", "station 1");
    ASSERT_EQ(message(MOS_EV_RO_CREATE, KELD_MOS_MSG_RO_CREATE, reinterpret_cast<uintptr_t>(drv), "RO1"),
              KELD_MOS_OBJ_POSTPONED);
    ASSERT_TRUE(answered("roAck RO1 OK"));
    KELD_MOS_V1X_RO *ro = _KELD_MOS_V1x_RO_FIND(link(), mosText("RO1").data(), 0, 0);
    ASSERT_NE(ro, nullptr);
    ASSERT_NE(ro->station, nullptr);
    EXPECT_EQ(STR_TEXT(ro->station->name), "Station 1");
    // The insert heard: one event, its memo "MOS=RO1", kind 2, [NEW].
    std::string heard;
    ASSERT_TRUE(pump([&] {
        uint8_t timedOut = 0;
        uint32_t type = 0;
        void *r = CLS_CLIENT_SYNC_RETRIEVE_EXTENDED(control, kPlayoutHeard, nullptr, 0, kPlayoutHeardReply,
                                                    kPlayoutHeardReply, &timedOut, &type, 20,
                                                    CLS_RETRIEVE_NO_CANCEL);
        heard = r ? std::string(static_cast<char *>(r), MEM_GET_SIZE_PTR(r)) : "";
        MEM_DISPOSE_PTR(&r);
        return heard.find("\n30 ") != std::string::npos;
    }));
    const size_t at = heard.find("\n30 ") + 4;
    const std::string hex = heard.substr(at, heard.find('\n', at) - at);
    ASSERT_EQ(hex.size(), 2 * (56 + sizeof(PLAYOUT_EVENT)));
    const auto byte = [&](size_t i) { return uint8_t(std::stoul(hex.substr(2 * (56 + i), 2), nullptr, 16)); };
    EXPECT_EQ(byte(32), 7);
    EXPECT_EQ(std::string({char(byte(33)), char(byte(34)), char(byte(35)), char(byte(36))}), "MOS=");
    EXPECT_EQ(byte(250) * 256 + byte(251), PLAYOUT_EVENT_KIND_RO);
    EXPECT_EQ(byte(248) * 256 + byte(249), PLAYOUT_EVENT_F_NEW);

    // A playlist request left unanswered: 60 s of the simulated clock.
    CPT_GET(&sRoNow);
    CP_ASYNC_CLOCK_SET_SOURCE(roClock, 0);
    lower->pendingReplyId = _MOS_REPLY_GET_ID();
    lower->pendingKind = MOS_EV_STORIES_APPENDED;
    ro->replyId = lower->pendingReplyId;
    ro->state = KELD_MOS_V1X_RO_BUSY;
    ro->flags |= KELD_MOS_V1X_RO_F_PL_JOBS_INSERT;
    ro->insertId = 999;
    _KELD_MOS_V1x_RO_REQUEST_SENT(ro);
    CPT_ADD_SECONDS(&sRoNow, 59);
    pump([] { return false; }, 0.3);
    EXPECT_EQ(std::count(world.replies.begin(), world.replies.end(), "roAck RO1 Timeout waiting for KELD Playout"), 0);
    CPT_ADD_SECONDS(&sRoNow, 2);
    ASSERT_TRUE(answered("roAck RO1 Timeout waiting for KELD Playout"));
    EXPECT_EQ(ro->flags & KELD_MOS_V1X_RO_F_PENDING, 0u);
    EXPECT_EQ(ro->insertId, 0u);
    EXPECT_EQ(ro->state, KELD_MOS_V1X_RO_IDLE);
    EXPECT_TRUE(link()->flags & KELD_MOS_V1X_F_ERROR);
    TEST_FILED_MESSAGES();
}

}  // namespace
