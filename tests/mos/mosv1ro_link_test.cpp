// Running orders of the version 1.x media object against the stand-in
// playout server (mos_playout.h) in a child process: the records in its
// base, the NCS's answers after every confirmation, refusals, the request
// time-out on a simulated clock and the running order as one event.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "core/async.h"
#include "core/timers.h"
#include "db/query.h"
#include "mos/mos_driver.h"
#include "mos/mos_playout.h"
#include "mos/mosglue.h"
#include "mos/mosro.h"
#include "mos/mosv1.h"
#include "mos/mosv1ro.h"
#include "mos/mosv1seq.h"
#include "mos/mosv1st.h"

namespace {

CPT sRoNow;
uint32_t roClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = sRoNow;
    return 1;
}

struct MosV1Ro : MosPlayoutLink {
    uint8_t status[130] = {0};

    void SetUp() override
    {
        MosPlayoutLink::SetUp();
        roModule = gcKELD_MOS_V1X_RO_MODULE;
    }
    // The stand-in with one station, and the glue linked to it, ready.
    void startReady(const std::function<void(KELD_MOS_SETTINGS &)> &more = {})
    {
        ASSERT_NO_FATAL_FAILURE(start(1, false, more));
        ASSERT_TRUE(pump([&] { return ready(); }));
    }
    // Events the playout system writes on station 1 (memo, playout state),
    // all at one start time; the link has seen them afterwards.
    void unpack(KELD_MOS_V1X_RO *ro, const std::vector<std::pair<const char *, uint16_t>> &memos)
    {
        std::vector<PLAYOUT_EVENT> events(memos.size());
        CPT start{};
        CPT_GET(&start);
        for (uint32_t i = 0; i < events.size(); i++) {
            PLAYOUT_EVENT &e = events[i];
            e = {};
            STR_C2P(memos[i].first + 4, e.name);
            STR_C2P(memos[i].first, e.memo);
            e.start = start;
            e.data.state = memos[i].second;
            e.data.order = i + 1;
        }
        NTM_CURS *c = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, playoutStationTable(1), NTM_CURS_F_RAW, control, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(PLAYOUT_TEST_EVENTS_SELECT(c, events.data(), uint32_t(events.size())));
        ASSERT_EQ(NTM_CURS_SELECTION_INSERT(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
        ASSERT_TRUE(pump([&] { return NTM_CURS_RECORD_COUNT(ro->station->cursor, 0) >= events.size(); }));
        ASSERT_TRUE(_KELD_MOS_V1x_STATION_PL_RO_IS_UNPACKED(ro->station, ro->roID));
    }
    // The playlist of station 1 in its order: "ORDR memo".
    std::vector<std::string> playlist()
    {
        return records(playoutStationTable(1), {KELD_MOS_V1X_F_MEMO}, {KELD_MOS_V1X_F_ORDR});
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
    std::vector<std::string> records(uint32_t table, const std::vector<uint32_t> &texts,
                                     const std::vector<uint32_t> &numbers)
    {
        return PLAYOUT_TEST_RECORDS(control, table, texts, numbers);
    }
};

// The stand-in, run only in the child.
TEST(MosV1Playout, DISABLED_Serve) { PLAYOUT_TEST_SERVE(); }

TEST_F(MosV1Ro, CreateWritesRecordsAnswersAfterEchoesAndDeleteRemovesThem)
{
    ASSERT_NO_FATAL_FAILURE(startReady());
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
    EXPECT_EQ(records(BASE_PLAYOUT_CSGM_TABLE, {KELD_MOS_V1X_F_MOSI, KELD_MOS_V1X_F_NAME},
                      {KELD_MOS_V1X_F_KIND, KELD_MOS_V1X_F_STAT}),
              (std::vector<std::string>{"3 1 RO1 Evening news "}));
    // Story, item, item, story; the item of our clip names it.
    const std::string seg = std::to_string(ro->segmentId) + " ";
    EXPECT_EQ(records(BASE_PLAYOUT_BLCK_TABLE, {KELD_MOS_V1X_F_MSid, KELD_MOS_V1X_F_MSii},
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
    EXPECT_EQ(records(BASE_PLAYOUT_BLCK_TABLE, {KELD_MOS_V1X_F_MSii}, {KELD_MOS_V1X_F_ORDR}),
              (std::vector<std::string>{"1  ", "2 I1 ", "3 I2 "}));

    EXPECT_EQ(message(MOS_EV_RO_DELETE, KELD_MOS_MSG_RO_DELETE, reinterpret_cast<uintptr_t>(mosText("RO1").data()),
                      "RO1"),
              KELD_MOS_OBJ_POSTPONED);
    ASSERT_TRUE(pump([&] { return !_KELD_MOS_V1x_RO_FIND(link(), mosText("RO1").data(), 0, 0); }));
    EXPECT_EQ(std::count(world.replies.begin(), world.replies.end(), "roAck RO1 OK"), 3);
    EXPECT_TRUE(records(BASE_PLAYOUT_CSGM_TABLE, {KELD_MOS_V1X_F_MOSI}, {}).empty());
}

// Refusals: before a resync nothing is listed; during one a roCreate of a
// listed roID is taken without change and a roDelete refused.
TEST_F(MosV1Ro, ResyncStatesAcceptCreateAndRefuseDelete)
{
    ASSERT_NO_FATAL_FAILURE(startReady());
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
    ASSERT_NO_FATAL_FAILURE(startReady([](KELD_MOS_SETTINGS &s) { s.roAsOneEvent = 1; }));
    MOS_RUNNING_ORDER *drv = driverRo("RO1", "", "station 1");
    ASSERT_EQ(message(MOS_EV_RO_CREATE, KELD_MOS_MSG_RO_CREATE, reinterpret_cast<uintptr_t>(drv), "RO1"),
              KELD_MOS_OBJ_POSTPONED);
    ASSERT_TRUE(answered("roAck RO1 OK"));
    KELD_MOS_V1X_RO *ro = _KELD_MOS_V1x_RO_FIND(link(), mosText("RO1").data(), 0, 0);
    ASSERT_NE(ro, nullptr);
    ASSERT_NE(ro->station, nullptr);
    EXPECT_EQ(STR_TEXT(ro->station->name), "Station 1");
    // The insert heard: one event, its memo "MOS=RO1", kind 2, [NEW].
    std::string h;
    ASSERT_TRUE(pump([&] { return (h = heard()).find("\n30 ") != std::string::npos; }));
    const size_t at = h.find("\n30 ") + 4;
    const std::string hex = h.substr(at, h.find('\n', at) - at);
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

// Graphics over a clip of the playout server: the NCS hears "OK" once the
// sequence file is in the graphics folder and the clip names it; the file is
// well-formed UTF-8.
TEST_F(MosV1Ro, SequenceFileIsWrittenBeforeTheAnswer)
{
    const std::string graphics = dir + "/graphics";
    std::filesystem::create_directories(graphics);
    ASSERT_NO_FATAL_FAILURE(startReady([&](KELD_MOS_SETTINGS &s) {
        s.createSequenceFiles = 1;
        ASSERT_EQ(FT_PATH_TO_SPEC(graphics.c_str(), &s.graphicsFolder, 1), 0);
    }));
    const uint32_t fire = clip("Fire", 0, 250);
    uint8_t objID[256];
    _KELD_MOS_V1x_RECORD_ID_TO_OBJECT_ID(fire, objID);
    MOS_RUNNING_ORDER *drv = driverRo("RO1", STR_TEXT(objID).c_str());
    ASSERT_NE(drv, nullptr);
    MOS_ITEM *item = drv->stories->items;
    for (const auto &[start, line] : {std::pair<int32_t, const char *>{0, "Caf\xE9"}, {50, "Harbour"}}) {
        MOS_ITEM *sub = _MOS_RO_ITEM_SUB_ITEM_ADD(item);
        ASSERT_NE(sub, nullptr);
        STR_C2P("lower third", sub->superTemplateId);
        sub->edStart = start;
        sub->edDur = 50;
        ASSERT_TRUE(_MOS_RO_SUB_ITEM_SUPER_LINE_ADD(sub, mosText(line).data()));
    }
    EXPECT_EQ(message(MOS_EV_RO_CREATE, KELD_MOS_MSG_RO_CREATE, reinterpret_cast<uintptr_t>(drv), "RO1"),
              KELD_MOS_OBJ_POSTPONED);
    ASSERT_TRUE(answered("roAck RO1 OK")) << TEST_FILED_MESSAGES();
    uint8_t name[64];
    _KELD_MOS_V1x_RO_SEQUENCE_FILE_NAME(fire, name);
    const std::string file = graphics + "/" + STR_TEXT(name);
    const std::vector<uint8_t> bytes = TEST_READ_FILE(file);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("ACTION=\"SHOW\" TEMPLATE=\"lower third\""), std::string::npos) << text;
    EXPECT_NE(text.find("ACTION=\"UPDATE\""), std::string::npos) << "one template meeting itself" << text;
    EXPECT_NE(text.find("Caf\xc3\xa9"), std::string::npos) << text;
    EXPECT_EQ(std::system(("xmllint --noout '" + file + "'").c_str()), 0);
    EXPECT_EQ(records(BASE_PLAYOUT_CLIP_TABLE, {KELD_MOS_V1X_F_GRSR}, {}),
              (std::vector<std::string>{STR_TEXT(name) + " "}));
    KELD_MOS_V1X_RO *ro = _KELD_MOS_V1x_RO_FIND(link(), mosText("RO1").data(), 0, 0);
    ASSERT_NE(ro, nullptr);
    EXPECT_EQ(ro->flags & KELD_MOS_V1X_RO_F_SEQUENCES, 0u);
    EXPECT_EQ(ro->sequences, nullptr);
}

// A running order unpacked on the station's playlist by the playout
// system: deleting its stories keeps the one on air (answered "OK" all the
// same) and takes the one played to its end off the playlist.
TEST_F(MosV1Ro, DeletingStoriesKeepsTheOneOnAir)
{
    ASSERT_NO_FATAL_FAILURE(startReady());
    MOS_RUNNING_ORDER *drv = driverRo("RO1", "", "station 1");
    ASSERT_EQ(message(MOS_EV_RO_CREATE, KELD_MOS_MSG_RO_CREATE, reinterpret_cast<uintptr_t>(drv), "RO1"),
              KELD_MOS_OBJ_POSTPONED);
    ASSERT_TRUE(answered("roAck RO1 OK"));
    KELD_MOS_V1X_RO *ro = _KELD_MOS_V1x_RO_FIND(link(), mosText("RO1").data(), 0, 0);
    ASSERT_TRUE(ro && ro->station);

    // The playout system's unpacking: the mark, then S1 on air, S2 done.
    ASSERT_NO_FATAL_FAILURE(unpack(ro, {{"MOS=RO1&unpacked", 0}, {"MOS=RO1&S1", PLAYOUT_STATE_ON_AIR},
                                        {"MOS=RO1&S2", PLAYOUT_STATE_DONE}}));

    MOS_STORY_CHANGE change{};
    _MOS_PARAM_INIT(&change);
    change.ro = drv;
    for (MOS_STORY *s = drv->stories; s; s = reinterpret_cast<MOS_STORY *>(s->link.next)) {
        change.story = s;
        EXPECT_EQ(message(MOS_EV_STORY_DELETING, KELD_MOS_MSG_STORY_DELETE, reinterpret_cast<uintptr_t>(&change),
                          "RO1"),
                  KELD_MOS_OBJ_DONE)
            << STR_TEXT(s->storyID);
    }
    while (drv->stories) _MOS_RO_STORY_DISPOSE(drv, drv->stories);
    EXPECT_EQ(message(MOS_EV_STORIES_DELETED, KELD_MOS_MSG_STORIES_DELETED, reinterpret_cast<uintptr_t>(drv), "RO1"),
              KELD_MOS_OBJ_POSTPONED);
    ASSERT_TRUE(pump([&] { return std::count(world.replies.begin(), world.replies.end(), "roAck RO1 OK") == 2; }));
    EXPECT_EQ(playlist(), (std::vector<std::string>{"1 MOS=RO1&unpacked ", "2 MOS=RO1&S1 "}));
}

// A story appended to an unpacked running order goes behind its last
// event; events of others that started at that time move behind the new
// ones, in their order. An "insclip" item whose number is not a 'COMM'
// record becomes a story event named by its slug, lasting its duration.
TEST_F(MosV1Ro, AppendedStoryGoesBeforeTheFollowers)
{
    ASSERT_NO_FATAL_FAILURE(startReady());
    MOS_RUNNING_ORDER *drv = driverRo("RO1", "", "station 1");
    while (drv->stories->link.next) _MOS_RO_STORY_DISPOSE(drv, reinterpret_cast<MOS_STORY *>(drv->stories->link.next));
    ASSERT_EQ(message(MOS_EV_RO_CREATE, KELD_MOS_MSG_RO_CREATE, reinterpret_cast<uintptr_t>(drv), "RO1"),
              KELD_MOS_OBJ_POSTPONED);
    ASSERT_TRUE(answered("roAck RO1 OK"));
    KELD_MOS_V1X_RO *ro = _KELD_MOS_V1x_RO_FIND(link(), mosText("RO1").data(), 0, 0);
    ASSERT_TRUE(ro && ro->station);
    ASSERT_NO_FATAL_FAILURE(
        unpack(ro, {{"MOS=RO1&unpacked", 0}, {"MOS=RO1&S1", 0}, {"MOS=RO9&A", 0}, {"MOS=RO9&B", 0}}));

    MOS_STORY *s3 = MOS_RO_STORY_APPEND(drv, mosText("S3").data(), mosText("Weather").data(), nullptr);
    MOS_ITEM *item = MOS_RO_STORY_ITEM_APPEND(drv, s3, mosText("W1").data(), mosText("Weather map").data(), nullptr,
                                              nullptr, nullptr, 0, 100);
    ASSERT_NE(item, nullptr);
    STR_C2P("insclip", item->elementType);
    STR_C2P("C42", item->insertClipId);
    MOS_STORY_CHANGE change{};
    _MOS_PARAM_INIT(&change);
    change.ro = drv;
    change.story = s3;
    EXPECT_EQ(message(MOS_EV_STORY_APPENDED, KELD_MOS_MSG_STORY_APPEND, reinterpret_cast<uintptr_t>(&change), "RO1"),
              KELD_MOS_OBJ_DONE);
    EXPECT_EQ(message(MOS_EV_STORIES_APPENDED, KELD_MOS_MSG_STORIES_APPENDED, reinterpret_cast<uintptr_t>(drv),
                      "RO1"),
              KELD_MOS_OBJ_POSTPONED);
    ASSERT_TRUE(pump([&] { return std::count(world.replies.begin(), world.replies.end(), "roAck RO1 OK") == 2; }));
    EXPECT_EQ(playlist(), (std::vector<std::string>{"1 MOS=RO1&unpacked ", "2 MOS=RO1&S1 ", "3 MOS=RO1&S3 ",
                                                    "4 MOS=RO1&S3&W1 ", "5 MOS=RO9&A ", "6 MOS=RO9&B "}));
    const int32_t at = _KELD_MOS_V1x_STATION_EVENT_FIND(ro->station, 0, ro->roID, mosText("S3").data(),
                                                        mosText("W1").data());
    ASSERT_GE(at, 0);
    PLAYOUT_EVENT e;
    ASSERT_TRUE(_KELD_MOS_V1x_BASE_RECORD_TO_EVENT(ro->station->cursor, uint32_t(at), &e, 0));
    EXPECT_EQ(e.data.kind, PLAYOUT_EVENT_KIND_STORY);
    EXPECT_EQ(STR_TEXT(e.name), "    Weather map");
    EXPECT_EQ(CPD_TO_FRAMES(&e.data.trim.duration), 50u) << "100 fields";
}

// A full resynchronisation: the running order the NCS still lists is
// rebuilt; the one it no longer lists leaves the playlist and the base, and
// the link is ready again.
TEST_F(MosV1Ro, ResyncDropsWhatTheNcsNoLongerLists)
{
    ASSERT_NO_FATAL_FAILURE(startReady([](KELD_MOS_SETTINGS &s) { s.roAsOneEvent = 1; }));
    MOS_RUNNING_ORDER *kept = nullptr;
    for (const char *id : {"RO1", "RO2"}) {
        MOS_RUNNING_ORDER *drv = driverRo(id, "", "station 1");
        if (!kept) kept = drv;
        ASSERT_EQ(message(MOS_EV_RO_CREATE, KELD_MOS_MSG_RO_CREATE, reinterpret_cast<uintptr_t>(drv), id),
                  KELD_MOS_OBJ_POSTPONED);
        ASSERT_TRUE(answered("roAck " + std::string(id) + " OK"));
    }
    ASSERT_TRUE(pump([&] { return playlist().size() == 2; })) << ::testing::PrintToString(playlist());

    _KELD_MOS_V1x_RO_RESYNC(link());
    EXPECT_EQ(link()->state, KELD_MOS_V1X_RESYNCHRONISING);
    message(MOS_EV_RO_LIST_ALL_ONE, KELD_MOS_MSG_RO_LIST_ALL_ONE, reinterpret_cast<uintptr_t>(&kept->desc), "RO1");
    message(MOS_EV_RO_LIST_ALL_END, KELD_MOS_MSG_RO_LIST_ALL_END, 0, "");
    // The unlisted one is taken off first (the newest is first in the list),
    // then the listed one is asked for.
    KELD_MOS_V1X_RO *ro1 = _KELD_MOS_V1x_RO_FIND(link(), mosText("RO1").data(), 0, 0);
    ASSERT_TRUE(pump([&] { return ro1->state == KELD_MOS_V1X_RO_REQUESTED; }));
    EXPECT_EQ(link()->state, KELD_MOS_V1X_RESYNCHRONISING);
    message(MOS_EV_RO_LIST, KELD_MOS_MSG_RO_LIST, reinterpret_cast<uintptr_t>(kept), "RO1");
    ASSERT_TRUE(pump([&] { return link()->state == KELD_MOS_V1X_READY; }));
    ASSERT_TRUE(pump([&] { return !_KELD_MOS_V1x_RO_FIND(link(), mosText("RO2").data(), 0, 0); }));
    EXPECT_EQ(records(BASE_PLAYOUT_CSGM_TABLE, {KELD_MOS_V1X_F_MOSI}, {}), (std::vector<std::string>{"RO1 "}));
    EXPECT_EQ(playlist(), (std::vector<std::string>{"0 MOS=RO1 "}));
    EXPECT_EQ(MOS_GET_MESSAGE_BLOCK(), 0);
}

// Playout states of station 1's events reach the NCS: an item's status
// through the status map, once per change of the mapped status; a story's
// air time summed over its events, once, after its last event is done;
// the running order's on-air report once its "unpacked" event is done.
TEST_F(MosV1Ro, PlayoutStatesAreReportedToTheNcs)
{
    ASSERT_NO_FATAL_FAILURE(startReady([](KELD_MOS_SETTINGS &s) {
        s.sendItemStatus = 1;
        s.octextRoMessages = 1;
    }));
    MOS_CONNECTION *upper = _MOS_CLS_CONNECTION_CREATE(gMOS, mosText("NCS1").data(), MOS_CONN_CLIENT_UPPER);
    ASSERT_NE(upper, nullptr);
    message(0, KELD_MOS_MSG_UPPER_OPENED, reinterpret_cast<uintptr_t>(mosText("NCS1").data()), "");
    MOS_RUNNING_ORDER *drv = driverRo("RO1", "", "station 1");
    STR_COPY(drv->ncsID, mosText("NCS1").data());   // the NCS that sent it
    ASSERT_EQ(message(MOS_EV_RO_CREATE, KELD_MOS_MSG_RO_CREATE, reinterpret_cast<uintptr_t>(drv), "RO1"),
              KELD_MOS_OBJ_POSTPONED);
    ASSERT_TRUE(answered("roAck RO1 OK"));
    KELD_MOS_V1X_RO *ro = _KELD_MOS_V1x_RO_FIND(link(), mosText("RO1").data(), 0, 0);
    ASSERT_TRUE(ro && ro->station);
    ASSERT_NO_FATAL_FAILURE(unpack(ro, {{"MOS=RO1&unpacked", 0}, {"MOS=RO1&S1", 0}, {"MOS=RO1&S1&I1", 0},
                                        {"MOS=RO1&S1&I2", 0}}));

    // The NCS's jobs queued on its upper port, as "kind what".
    auto jobs = [&] {
        std::vector<std::string> out;
        for (MOS_JOB *j = upper->jobs; j; j = reinterpret_cast<MOS_JOB *>(j->link.next)) {
            if (j->kind == MOS_JOB_RO_ITEM_STAT) {
                const auto *i = static_cast<const MOS_ITEM_STATUS *>(j->data);
                out.push_back("item " + STR_TEXT(i->storyID) + "/" + STR_TEXT(i->itemID) + " " +
                              std::to_string(i->status));
            } else if (j->kind == MOS_JOB_STORY_AIRED) {
                const auto *a = static_cast<const MOS_STORY_AIRED *>(j->data);
                out.push_back("aired " + STR_TEXT(a->storyID) + " " + std::to_string(a->duration));
            } else if (j->kind == MOS_JOB_ON_AIR) {
                out.push_back("on air " + STR_TEXT(static_cast<const MOS_ON_AIR *>(j->data)->roID));
            }
        }
        return out;
    };
    // One event of station 1 given a playout state (and its length in seconds).
    auto play = [&](const char *memo, uint16_t state, uint32_t seconds = 0) {
        NTM_CURS *c = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, playoutStationTable(1), NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY,
                                   control, nullptr, 0);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(NTM_CURS_QUERY(c, nullptr, 1));
        bool found = false;
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0) && !found; i++) {
            uint8_t m[100] = {0};
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("MEMO"), i, m, sizeof m);
            if (STR_TEXT(m) != memo) continue;
            found = true;
            PLAYOUT_EVENT_DATA d{};
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("EVNT"), i, &d, sizeof d);
            _KELD_MOS_V1x_EVENT_DATA_SWIXEL(&d);
            d.state = state;
            d.trim.duration = CPD{};
            d.trim.duration.seconds = uint8_t(seconds);
            _KELD_MOS_V1x_EVENT_DATA_SWIXEL(&d);
            ASSERT_TRUE(NTM_CURS_RECORD_TO_SELECTION(c, c, i, 0));
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("EVNT"), 0, &d, sizeof d, 0);
            ASSERT_EQ(NTM_CURS_SELECTION_MODIFY(c, 1), 1);
        }
        NTM_CURS_DISPOSE(&c);
        ASSERT_TRUE(found) << memo;
    };
    auto after = [&](size_t n) { return pump([&] { return jobs().size() >= n; }, 10); };

    ASSERT_NO_FATAL_FAILURE(play("MOS=RO1&S1&I1", 5));   // still ready: nothing to report
    ASSERT_NO_FATAL_FAILURE(play("MOS=RO1&S1&I1", PLAYOUT_STATE_ON_AIR));
    ASSERT_NO_FATAL_FAILURE(play("MOS=RO1&S1", PLAYOUT_STATE_ON_AIR));   // a story event has no item status
    ASSERT_TRUE(after(1)) << ::testing::PrintToString(jobs());
    ASSERT_NO_FATAL_FAILURE(play("MOS=RO1&S1&I1", PLAYOUT_STATE_DONE, 4));
    ASSERT_NO_FATAL_FAILURE(play("MOS=RO1&S1", PLAYOUT_STATE_DONE, 2));
    ASSERT_NO_FATAL_FAILURE(play("MOS=RO1&S1&I2", PLAYOUT_STATE_DONE, 3));
    ASSERT_TRUE(after(4)) << ::testing::PrintToString(jobs());
    ASSERT_NO_FATAL_FAILURE(play("MOS=RO1&unpacked", PLAYOUT_STATE_DONE));
    ASSERT_TRUE(after(5)) << ::testing::PrintToString(jobs());
    const std::string play12 = std::to_string(MOS_STATUS_PLAY), stop = std::to_string(MOS_STATUS_STOP);
    // 25 frames a second, counted twice: 9 s of the story's events.
    EXPECT_EQ(jobs(), (std::vector<std::string>{"item S1/I1 " + play12, "item S1/I1 " + stop, "item S1/I2 " + stop,
                                                "aired S1 450", "on air RO1"}));
}

}  // namespace
