// The version 1.x media object, started by the glue in this process,
// linked to a stand-in playout server in a child process (mos_playout.h).
// What the driver would send to an NCS waits on a lower-port connection or
// is recorded as the driver's replies; the tests pump the glue's idle.
#include <filesystem>
#include <functional>
#include <memory>

#include "comm/loopback.h"
#include "comm/pipe.h"
#include "comm/tcp.h"
#include "controls/controls.h"
#include "core/async.h"
#include "core/datetext.h"
#include "core/objurl.h"
#include "core/timers.h"
#include "db/clsclient.h"
#include "gui/element.h"
#include "gui/wind.h"
#include "mos/mos_driver.h"
#include "mos/mos_playout.h"
#include "mos/mosglue.h"
#include "mos/mosv1.h"
#include "ui/mos/uimos.h"

namespace {

constexpr uint32_t kField(const char (&s)[5]) { return CP_FOURCC(s); }

// A simulated clock for the reconnect delay.
CPT sNow;
uint32_t simulatedClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = sNow;
    return 1;
}

struct MosV1 : MosPlayoutLink {
    static inline std::vector<uint32_t> sStates;   // the link's state when the running orders were asked for
    static inline std::vector<uint32_t> sDone;     // request ids of message 41

    void withWindows() override
    {
        CP_CONTROLS_REGISTER();   // the status window's element kinds
        KELD_UI_MOS_REGISTER();   // the link starts with its status window
    }

    void SetUp() override
    {
        MosPlayoutLink::SetUp();
        sStates.clear();
        sDone.clear();
    }
    // The playlist log as written so far: closed, so that its writes are
    // on the disk (the next line opens it again and appends).
    std::string playlistLog()
    {
        _KELD_MOS_V1x_LOG_CLOSE();
        const std::vector<uint8_t> b = TEST_READ_FILE(dir + "/logs/MOSPlaylistLog.txt");
        return std::string(b.begin(), b.end());
    }
    size_t logCount(const std::string &text)
    {
        const std::string log = playlistLog();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) n++;
        return n;
    }
    // The log's writes reach the file through the core's file worker.
    bool logHas(const std::string &text, size_t times = 1)
    {
        return pump([&] { return logCount(text) >= times; }, 10);
    }

    // A clip's record as the playout server holds it, in the raw layout.
    NTM_CURS *fetch(uint32_t id)
    {
        NTM_CURS *c = NTM_CURS_NEW(BASE_PLAYOUT_BASE_ID, BASE_PLAYOUT_CLIP_TABLE, NTM_CURS_F_RAW, control, nullptr, 0);
        if (c) NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0);
        return c;
    }

    void clipDelete(uint32_t id)
    {
        NTM_CURS *c = fetch(id);
        ASSERT_TRUE(c && NTM_CURS_RECORD_COUNT(c, 0) == 1);
        ASSERT_TRUE(NTM_CURS_RECORD_DELETE(c, 0, 1));
        EXPECT_EQ(NTM_CURS_DELETED_DELETE(c, 1), 1);
        NTM_CURS_DISPOSE(&c);
    }
    static std::string describe(const MOS_OBJECT *o)
    {
        std::string s = std::to_string(o->status) + " " + STR_TEXT(o->objID) + " " + STR_TEXT(o->objSlug) + " " +
                        std::to_string(o->type) + "/" + std::to_string(o->objTB) + "/" + std::to_string(o->objDur) +
                        (o->onAir ? " READY" : "");
        if (o->paths[0].path[0])
            s += " " + STR_TEXT(o->paths[0].techDescription) + ":" + STR_TEXT(o->paths[0].prefix) +
                 STR_TEXT(o->paths[0].path);
        return s;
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
                line += n->object ? " [" + describe(n->object) + "]" : std::string(" end");
            out.push_back(line);
        }
        return out;
    }
    void clearSent()
    {
        while (lower->jobs) _MOS_CLS_CONNECTION_JOB_REMOVE(lower, lower->jobs);
    }
    static std::string objID(uint32_t id)
    {
        uint8_t t[256];
        _KELD_MOS_V1x_RECORD_ID_TO_OBJECT_ID(id, t);
        return STR_TEXT(t);
    }
    uint32_t hook(uint32_t message, uintptr_t data, uintptr_t x = 0, uintptr_t y = 0)
    {
        KELD_MOS_V1X *r = link();
        return _KELD_MOS_V1x_MEDIA_OBJECT_HOOK(gKELD_MOS, r->entry, message, data, x, y,
                                               reinterpret_cast<uintptr_t>(r));
    }
    // A mosReqObj as the driver hands it on: the connection waits for it.
    uint32_t request(const std::string &id)
    {
        const uint32_t rid = _MOS_REPLY_GET_ID();
        lower->pendingReplyId = rid;
        lower->pendingKind = MOS_EV_OBJECT_REQUEST;
        MOS_OBJECT o{};
        STR_C2P(id.c_str(), o.objID);
        return hook(KELD_MOS_MSG_OBJECT_REQUEST, reinterpret_cast<uintptr_t>(&o), 0, rid);
    }
};

}  // namespace

// The stand-in, run only in the child.
TEST(MosV1Playout, DISABLED_Serve) { PLAYOUT_TEST_SERVE(); }

TEST(MosV1Ids, ObjectIdsOfThisObject)
{
    const struct {
        const char *id;
        uint32_t record;
    } cases[] = {
        {"KELD1_OBJECT_0x0000002A", 42},   {"keld1_object_0x0000002a", 42},
        {"KELD1_OBJECT_0xFFFFFFFE", 0xFFFFFFFEu}, {"KELD1_OBJECT_0x2A", KELD_MOS_V1X_NO_RECORD},
        {"KELD2_OBJECT_0x0000002A", KELD_MOS_V1X_NO_RECORD}, {"KELD1_OBJECT_0x0000002G", KELD_MOS_V1X_NO_RECORD},
        {"", KELD_MOS_V1X_NO_RECORD},
    };
    for (const auto &c : cases) {
        uint8_t p[256];
        STR_C2P(c.id, p);
        EXPECT_EQ(_KELD_MOS_V1x_RECORD_ID_FROM_OBJECT_ID(p), c.record) << c.id;
    }
    EXPECT_EQ(_KELD_MOS_V1x_RECORD_ID_FROM_OBJECT_ID(nullptr), KELD_MOS_V1X_NO_RECORD);
    uint8_t id[256];
    _KELD_MOS_V1x_RECORD_ID_TO_OBJECT_ID(0xABCDEF01u, id);
    EXPECT_EQ(STR_TEXT(id), "KELD1_OBJECT_0xABCDEF01");
}

// Connect -> 'SInf' -> stations -> playlists fetched -> running orders ->
// ready; the NCSs' messages are held back until then.
TEST_F(MosV1, ConnectsFetchesStationsThenRunningOrdersThenIsReady)
{
    static std::vector<std::string> sAdded;
    sAdded.clear();
    roModule.stationAdd = [](KELD_MOS_V1X *, const uint8_t *name, uint32_t table, uint32_t base) {
        sAdded.push_back(STR_TEXT(name) + " " + std::to_string(table - CP_FOURCC("PL00")) +
                         (base == BASE_PLAYOUT_BASE_ID ? " BASS" : " ?"));
        return reinterpret_cast<KELD_MOS_V1X_STATION *>(uintptr_t(sAdded.size()));
    };
    roModule.roQuery = [](KELD_MOS_V1X *r) {
        sStates.push_back(r->state);
        _KELD_MOS_V1x_SET_READY(r);
    };
    ASSERT_NO_FATAL_FAILURE(start(2));
    EXPECT_EQ(MOS_GET_MESSAGE_BLOCK(), 1);
    ASSERT_TRUE(pump([&] { return sAdded.size() == 2; }));
    EXPECT_EQ(sAdded, (std::vector<std::string>{"Station 1 1 BASS", "Station 2 2 BASS"}));
    KELD_MOS_V1X *r = link();
    EXPECT_EQ(r->state, KELD_MOS_V1X_FETCHING_STATIONS);
    EXPECT_NE(r->objectSync, nullptr);
    EXPECT_NE(r->objectQuery, nullptr);
    EXPECT_NE(r->objectCreate, nullptr);
    // The playlists come in one by one; the last moves on to the running orders.
    _KELD_MOS_V1x_FETCH_DONE(r);
    EXPECT_EQ(r->state, KELD_MOS_V1X_FETCHING_STATIONS);
    EXPECT_TRUE(sStates.empty());
    _KELD_MOS_V1x_FETCH_DONE(r);
    EXPECT_EQ(sStates, (std::vector<uint32_t>{KELD_MOS_V1X_FETCHING_ROS}));
    EXPECT_EQ(r->state, KELD_MOS_V1X_READY);
    EXPECT_TRUE(r->flags & KELD_MOS_V1X_F_SYNCHRONISED);
    EXPECT_EQ(MOS_GET_MESSAGE_BLOCK(), 0);
    EXPECT_TRUE(logHas("Connection to KELD Playout Server opened.\r"));
    EXPECT_TRUE(logHas("Received list of stations (2). Fetching station(s)...\r"));
    EXPECT_EQ(heard(), "SInf\n");
}

// No stations: straight to the running orders; a list announcing more
// entries than it holds is dropped and the link waits.
TEST_F(MosV1, StationListsWithoutStationsOrTooShort)
{
    roModule.roQuery = [](KELD_MOS_V1X *r) {
        sStates.push_back(r->state);
        _KELD_MOS_V1x_SET_READY(r);
    };
    ASSERT_NO_FATAL_FAILURE(start(0));
    ASSERT_TRUE(pump([&] { return ready(); }));
    EXPECT_EQ(sStates, (std::vector<uint32_t>{KELD_MOS_V1X_FETCHING_ROS}));
    EXPECT_TRUE(logHas("Received list of stations (0).\r"));
    KELD_MOS_KILL();
    control = nullptr;
    while (gCLSC) CLS_CLIENT_KILL(gCLSC);

    static int sAdds;
    sAdds = 0;
    roModule.stationAdd = [](KELD_MOS_V1X *, const uint8_t *, uint32_t, uint32_t) {
        sAdds++;
        return static_cast<KELD_MOS_V1X_STATION *>(nullptr);
    };
    TEST_FILED_MESSAGES();
    ASSERT_NO_FATAL_FAILURE(start(2, true));
    ASSERT_TRUE(pump([&] { return heard().find("SInf") != std::string::npos; }));
    pump([] { return false; }, 0.5);
    EXPECT_EQ(link()->state, KELD_MOS_V1X_FETCHING_STATIONS);
    EXPECT_EQ(sAdds, 0);
    EXPECT_NE(TEST_FILED_MESSAGES().find("A station list from the playout server is too short"), std::string::npos);
}

// The gateway status goes out only when it changes, also across a
// re-opened connection; a message of an unknown type is dropped; stopping
// tells the playout server 0 before the connection closes.
TEST_F(MosV1, GatewayStatusOnChangeOnlyAndZeroAtStop)
{
    ASSERT_NO_FATAL_FAILURE(start(0));
    ASSERT_TRUE(pump([&] { return ready(); }));
    KELD_MOS_V1X *r = link();
    EXPECT_TRUE(r->flags & KELD_MOS_V1X_F_ERROR) << "an error until the running orders are known";
    // The status window's lights: the link red, the message block green.
    const auto colour = [&](uint32_t element) {
        CPELEMENT *e = CP_ELEMENT_FIND_BY_INDEX(r->window->elements, element);
        if (!e || e->type != CP_ELEMENT_T_PROGRESS) return std::string("not a light");
        const CP_RGB c = e->kindColour;
        return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
    };
    ASSERT_NE(r->window, nullptr);
    _KELD_MOS_V1x_WIND_UPDATE(r);
    EXPECT_EQ(colour(2), "65535,0,0");
    EXPECT_EQ(colour(3), "0,65535,0");
    r->flags &= ~KELD_MOS_V1X_F_ERROR;
    _KELD_MOS_V1x_WIND_UPDATE(r);
    EXPECT_EQ(colour(2), "0,65535,0");
    _KELD_MOS_V1x_WIND_UPDATE(r);
    ASSERT_TRUE(pump([&] { return heard() == "SInf\n43 2\n"; })) << heard();

    _KELD_MOS_V1x_CLIENT_STATUS_HOOK(r->client->pipe, CLS_PIPE_S_REOPENED, reinterpret_cast<uintptr_t>(r));
    ASSERT_TRUE(pump([&] { return ready(); }));
    EXPECT_TRUE(logHas("Connection to KELD Playout Server re-opened.\r"));

    TEST_FILED_MESSAGES();
    tell(kPlayoutUnknown, 0);
    ASSERT_TRUE(pump([] { return TEST_FILED_MESSAGES().find("is dropped") != std::string::npos; }));
    EXPECT_EQ(link()->state, KELD_MOS_V1X_READY);

    KELD_MOS_KILL();
    EXPECT_EQ(_KELD_MOS_V1x_GET(), nullptr);
    ASSERT_TRUE(pump([&] { return heard() == "SInf\n43 2\nSInf\n43 0\n"; })) << heard();
}

// Nobody listens: the attempt fails, and a new one starts every 15
// seconds of the (simulated) clock; meanwhile objects are refused.
TEST_F(MosV1, ReconnectsEveryFifteenSeconds)
{
    CPT_GET(&sNow);
    CP_ASYNC_CLOCK_SET_SOURCE(simulatedClock, 0);
    ASSERT_NO_FATAL_FAILURE(startGlue(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM)));
    KELD_MOS_V1X *r = link();
    ASSERT_TRUE(pump([&] { return r->state == KELD_MOS_V1X_RETRY_PENDING && r->reconnect; }));
    EXPECT_TRUE(logHas("Connection to KELD Playout Server failed!\r"));
    MOS_OBJECT o{};
    STR_C2P("KELD1_OBJECT_0x00000001", o.objID);
    EXPECT_EQ(hook(KELD_MOS_MSG_OBJECT_REQUEST, reinterpret_cast<uintptr_t>(&o), 0, 7), 0u);
    uint8_t status[130] = {0};
    EXPECT_EQ(hook(KELD_MOS_MSG_OBJECT_CREATE, reinterpret_cast<uintptr_t>(&o), reinterpret_cast<uintptr_t>(status)),
              0u);
    EXPECT_EQ(hook(KELD_MOS_MSG_LIST_BEGIN, 0, 0, 7), 0u);

    const std::string failedLine = "Connection to KELD Playout Server failed!\r";
    const auto attempts = [&] {
        const std::string log = playlistLog();
        size_t n = 0;
        for (size_t at = log.find(failedLine); at != std::string::npos; at = log.find(failedLine, at + 1)) n++;
        return n;
    };
    CPT_ADD_SECONDS(&sNow, 14);
    pump([] { return false; }, 0.5);
    EXPECT_EQ(r->state, KELD_MOS_V1X_RETRY_PENDING);
    EXPECT_EQ(attempts(), 1u);
    CPT_ADD_SECONDS(&sNow, 2);
    EXPECT_TRUE(pump([&] { return attempts() == 2; }));
    EXPECT_EQ(r->state, KELD_MOS_V1X_RETRY_PENDING);
}

// Clips become objects: new (echo), changed ('cMod'), deleted, requested in
// order (an unknown one NACKed), a still, one not ready for air, a proxy
// path; mosObjCreate makes a placeholder clip that is not ready for air.
TEST_F(MosV1, ClipsAreOfferedAsObjects)
{
    ASSERT_NO_FATAL_FAILURE(start(0, false, [](KELD_MOS_SETTINGS &s) {
        s.proxyPathOn = 1;
        STR_C2P("QT", s.proxyDescription);
        STR_C2P("//srv/", s.proxyPrefix);
    }));
    ASSERT_TRUE(pump([&] { return ready(); }));
    const uint32_t fire = clip("Fire", 0, 250, "fire.mov");
    const uint32_t logo = clip("Logo", KELD_MOS_V1X_OPTI_STILL, 1);
    const uint32_t rushes = clip("Rushes", KELD_MOS_V1X_OPTI_NOT_READY, 25);
    ASSERT_TRUE(pump([&] { return sent().size() == 3; }, 5))
        << sent().size() << " sent, " << MEM_LLD_COUNT(link()->queries) << " queued";
    EXPECT_EQ(sent(), (std::vector<std::string>{"3 " + objID(fire) + " Fire 3/50/500 READY QT://srv/fire.mov",
                                                "3 " + objID(logo) + " Logo 1/0/1 READY",
                                                "3 " + objID(rushes) + " Rushes 3/50/50"}));
    clearSent();

    // Requests are answered in the order they came, found or not.
    EXPECT_EQ(request("KELD2_OBJECT_0x00000001"), 0u) << "not this object's";
    EXPECT_EQ(request(objID(0x00FFFFFF)), 1u);
    ASSERT_TRUE(pump([&] { return !world.replies.empty(); }));
    EXPECT_EQ(request(objID(logo)), 1u);
    ASSERT_TRUE(pump([&] { return world.replies.size() == 2; }));
    EXPECT_EQ(world.replies, (std::vector<std::string>{"mosAck " + objID(0x00FFFFFF) + " 0 2 Object not found",
                                                       "mosObj " + objID(logo)}));

    tell(kPlayoutChange, fire);
    ASSERT_TRUE(pump([&] { return sent().size() == 1; }));
    EXPECT_EQ(sent()[0], "4 " + objID(fire) + " Fire 3/50/500 READY QT://srv/fire.mov");
    clearSent();
    clipDelete(rushes);
    ASSERT_TRUE(pump([&] { return sent().size() == 1; }));
    EXPECT_EQ(sent()[0], "7 " + objID(rushes) + "  0/0/0");
    clearSent();

    MOS_OBJECT o{};
    STR_C2P("Breaking", o.objSlug);
    STR_C2P("News", o.objGroup);
    o.objDur = 100;
    uint8_t status[130] = {0};
    ASSERT_EQ(hook(KELD_MOS_MSG_OBJECT_CREATE, reinterpret_cast<uintptr_t>(&o), reinterpret_cast<uintptr_t>(status)),
              1u);
    const uint32_t made = _KELD_MOS_V1x_RECORD_ID_FROM_OBJECT_ID(o.objID);
    ASSERT_NE(made, KELD_MOS_V1X_NO_RECORD);
    ASSERT_TRUE(pump([&] { return sent().size() == 1; }));
    EXPECT_EQ(sent()[0], "3 " + STR_TEXT(o.objID) + " Breaking 3/50/100") << "not ready for air";
    NTM_CURS *c = fetch(made);
    ASSERT_TRUE(c && NTM_CURS_RECORD_COUNT(c, 0) == 1);
    uint8_t t[256] = {0};
    NTM_CURS_FIELD_GET(c, 0, kField("CONT"), 0, t, sizeof t);
    EXPECT_EQ(STR_TEXT(t), "HOLD");
    NTM_CURS_FIELD_GET(c, 0, kField("CATT"), 0, t, sizeof t);
    EXPECT_EQ(STR_TEXT(t), "News");
    NTM_CURS_DISPOSE(&c);
}

// During a list-mode listing every clip is appended before the end; with
// a second media object listing, only the second to finish ends it.
TEST_F(MosV1, AListingAppendsEveryClipBeforeItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(start(0));
    ASSERT_TRUE(pump([&] { return ready(); }));
    const uint32_t a = clip("A", 0, 25), b = clip("B", 0, 25), s = clip("S", KELD_MOS_V1X_OPTI_STILL, 1);
    ASSERT_TRUE(pump([&] { return sent().size() == 3; }));
    clearSent();
    const auto other = [](KELD_MOS_GLUE *, KELD_MOS_MEDIA_OBJECT *, uint32_t message, uintptr_t, uintptr_t,
                          uintptr_t, uintptr_t) -> uint32_t { return message == KELD_MOS_MSG_LIST_BEGIN ? 1 : 0; };
    KELD_MOS_MEDIA_OBJECT *entry = _KELD_MOS_MEDIA_OBJECT_ADD(gKELD_MOS, other, 1);
    ASSERT_NE(entry, nullptr);
    gMOS->settings.detailLog = 1;
    const std::string all = " [4 " + objID(a) + " A 3/50/50 READY] [4 " + objID(b) + " B 3/50/50 READY] [4 " +
                            objID(s) + " S 1/0/1 READY]";
    for (const bool alone : {false, true}) {
        if (alone) _KELD_MOS_MEDIA_OBJECT_REMOVE(gKELD_MOS, entry);
        clearSent();
        world.logLines.clear();
        const uint32_t rid = _MOS_REPLY_GET_ID();
        auto *list = static_cast<MOS_LIST_ALL *>(MEM_NEW_PTR(sizeof(MOS_LIST_ALL), MEM_F_ALLOC | MEM_F_CLEAR));
        ASSERT_TRUE(_MOS_CLS_CONNECTION_JOB_ADD(lower, MOS_JOB_MOS_LIST_ALL, list, rid));
        lower->pendingReplyId = rid;   // the listing's log lines go to its connection
        lower->pendingKind = MOS_EV_ALL_OBJECTS_LIST;
        uint8_t st[130] = {0};
        ASSERT_EQ(_KELD_MOS_HOOK("KELD", mosText("NCS1").data(), MOS_EV_ALL_OBJECTS_LIST, 0,
                                 reinterpret_cast<uintptr_t>(st), rid, reinterpret_cast<uintptr_t>(gKELD_MOS)),
                  MOS_ANSWER_DONE);
        ASSERT_TRUE(pump([&] { return !link()->queries && !link()->listReplyId && sent().size() == 1 &&
                                      sent()[0].size() > all.size(); }))
            << (sent().empty() ? "" : sent()[0]);
        if (!alone) {
            EXPECT_EQ(sent()[0], "list:" + all) << "the other object has not finished";
            std::string log;
            for (const std::string &l : world.logLines) log += l;
            EXPECT_NE(log.find("3 object(s) appended to queue <mosListAll>"), std::string::npos) << log;
            EXPECT_NE(log.find("processed, waiting for other Media Object(s)"), std::string::npos) << log;
            ASSERT_EQ(_KELD_MOS_LIST_ALL_CAN_SEND_DONE(), 1);
            MOS_REQUEST_ALL_DONE(rid);
        }
        EXPECT_EQ(sent()[0], "list:" + all + " end");
    }
}

// Playlist requests leave as the playout server reads them (python3's
// struct on the bytes it heard); ids wrap to 1; 41 completes by id; the
// playlist log lays the lists and events out.
TEST_F(MosV1, PlaylistRequestsAndTheirLog)
{
    roModule.roRequestDone = [](KELD_MOS_V1X *, uint32_t id) { sDone.push_back(id); };
    ASSERT_NO_FATAL_FAILURE(start(0));
    ASSERT_TRUE(pump([&] { return ready(); }));
    KELD_MOS_V1X *r = link();
    PLAYOUT_EVENT e{};
    STR_C2P("Noon news", e.name);
    STR_C2P("MOS=RO1&S1&I1", e.memo);
    e.start = CPT{10, 0, 0, 0, 730000};
    e.recordId = 0x2A;
    e.data.clipId = 0x11223344;
    e.data.secondId = 9;
    e.data.clipOptions = 0x00050004;
    e.data.flags = PLAYOUT_EVENT_F_NEW | PLAYOUT_EVENT_F_DEL;
    e.data.kind = PLAYOUT_EVENT_KIND_RO;
    e.data.state = 3;
    e.data.startMode = PLAYOUT_START_TIMED;
    e.data.order = 7;
    CPD_MAKE_FROM_FRAMES(&e.data.trim.duration, 250);
    e.data.trim.inAdd2 = -5;
    r->requestCounter = 0xFFFFFFFF;
    uint32_t insertId = 0, deleteId = 0;
    ASSERT_EQ(_KELD_MOS_V1x_SEND_PL_INSERT(r, playoutStationTable(1), &e, 1, &insertId), 1);
    const uint32_t ids[] = {0x2A, 0x2B};
    ASSERT_EQ(_KELD_MOS_V1x_SEND_PL_DELETE(r, playoutStationTable(1), ids, 2, &deleteId), 1);
    EXPECT_EQ(insertId, 1u);
    EXPECT_EQ(deleteId, 2u);
    ASSERT_TRUE(pump([&] { return sDone.size() == 2; }));
    EXPECT_EQ(sDone, (std::vector<uint32_t>{1, 2}));

    const std::string h = heard();
    const size_t at30 = h.find("\n30 "), at34 = h.find("\n34 ");
    ASSERT_NE(at30, std::string::npos) << h;
    ASSERT_NE(at34, std::string::npos) << h;
    const std::string insert = h.substr(at30 + 4, h.find('\n', at30 + 1) - at30 - 4);
    const std::string remove = h.substr(at34 + 4, h.find('\n', at34 + 1) - at34 - 4);
    const std::string script = R"(
import struct, sys
ins, rem = (bytes.fromhex(x) for x in sys.argv[1].split(","))
t, n, rid = struct.unpack(">I I 8x I 36x", ins[:56])
ev = ins[56:]
name = ev[1:1 + ev[0]].decode(); memo = ev[33:33 + ev[32]].decode()
h, m, s, f, day = struct.unpack(">4B i", ev[132:140])
rec, = struct.unpack(">I", ev[140:144])
clip, second = struct.unpack(">2I", ev[152:160])
opts, flags, kind, state, done, mode = struct.unpack(">I 5H", ev[244:258])
order, = struct.unpack(">I", ev[260:264])
frames, = struct.unpack(">I", ev[268 + 8 + 12:268 + 8 + 16])
inadd, = struct.unpack(">i", ev[268 + 48:268 + 52])
dt, dn, drid = struct.unpack(">I I 8x I 36x", rem[:56])
ids = struct.unpack(">2I", rem[56:64])
print(len(ins), hex(t), n, rid, name, memo, h, m, s, f, day, hex(rec), hex(clip), second, hex(opts), flags, kind,
      state, done, mode, order, frames, inadd, len(rem), dn, drid, [hex(i) for i in ids])
)";
    EXPECT_EQ(mosRunPython(script, insert + "," + remove),
              "480 0x504c3031 1 1 Noon news MOS=RO1&S1&I1 10 0 0 0 730000 0x2a 0x11223344 9 0x50004 6 2 3 0 2 7 "
              "250 -5 64 2 2 ['0x2a', '0x2b']\n");

    _KELD_MOS_V1x_LOG_INSERT_LIST(&e, 1);
    _KELD_MOS_V1x_LOG_DELETE_LIST(ids, 2);
    e.data.flags = 0;
    _KELD_MOS_V1x_LOG_PLAYLIST_EVENTS(&e, 1);
    uint8_t duration[256];
    CPD_TO_STRING(&e.data.trim.duration, duration);
    const std::string line = "0000002a\t3\t0\t2\t10:00:00:00\t7\t" + STR_TEXT(duration) + "\tNoon news\tMOS=RO1&S1&I1";
    EXPECT_TRUE(logHas("\r\r\rEvents to insert: 1\r\r" + line + "\t[NEW][DEL]\r"));
    EXPECT_TRUE(logHas("\r\r\rEvents to delete: 2\r\r0000002a, 0000002b"));
    EXPECT_TRUE(logHas("\rPlaylist events: 1\r\r" + line + "\r")) << playlistLog();
}
