// mos_playout.h -- a stand-in playout server for the version 1.x media
// object: this test program run again (MosV1Playout.DISABLED_Serve)
// serving a base 'BASS' with the playout server's tables through the
// database engine on a free loopback port. It answers 'SInf' with its
// stations (KELD_TEST_PLAYOUT_STATIONS of them, one short when
// KELD_TEST_PLAYOUT_SHORT is set), a playlist insert or delete with 41 and
// keeps what it heard; it carries out the playlist requests on its station
// tables (inserts with new record ids, deletes by id) before answering
// them, as the playout server does. A control client asks 'Tget' (answered 'Thrd': one
// line per message heard), 'Tmod' (u32 clip id sent as 'cMod' to every
// pipe) and 'Tunk' (a message of a type nobody knows to every pipe).
//
// MosPlayoutLink is the fixture of the tests that link the glue's version
// 1.x object in this process to the stand-in.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/client.h"
#include "comm/server.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/fsfile.h"
#include "core/objurl.h"
#include "db/base.h"
#include "db/clsclient.h"
#include "db/clsserver.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/job.h"
#include "db/ntm_engine.h"
#include "db/tabledef.h"
#include "mos/mos_clips.h"
#include "mos/mos_driver.h"
#include "mos/mosglue.h"
#include "mos/mosv1.h"
#include "mos/moswindows.h"

constexpr uint32_t kPlayoutHeard = CP_FOURCC("Tget"), kPlayoutHeardReply = CP_FOURCC("Thrd"),
                   kPlayoutChange = CP_FOURCC("Tmod"), kPlayoutUnknown = CP_FOURCC("Tunk");
// Station n (from 1) has its playlist in table 'PL0n' of 'BASS'.
inline uint32_t playoutStationTable(uint32_t n) { return CP_FOURCC("PL00") + n; }

inline std::vector<NTM_TABLE_FIELD_DEF> playoutFields(uint32_t stations)
{
    const uint32_t clip = KELD_MOS_V1X_CLIP_TABLE, comm = KELD_MOS_V1X_COMM_TABLE, csgm = KELD_MOS_V1X_CSGM_TABLE,
                   blck = KELD_MOS_V1X_BLCK_TABLE;
    const uint32_t ix = NTM_FIELD_F_INDEXED;
    std::vector<NTM_TABLE_FIELD_DEF> f = {
        {clip, CP_FOURCC("CLIP"), "Name", NTM_TYPE_STR63, 0, ix},
        {clip, CP_FOURCC("CATT"), "Category", NTM_TYPE_STR31, 0, 0},
        {clip, CP_FOURCC("PRXY"), "Proxy", NTM_TYPE_STR255, 0, 0},
        {clip, CP_FOURCC("OPTI"), "Options", NTM_TYPE_BLOB, KELD_MOS_V1X_OPTI_SIZE, 0},
        {clip, CP_FOURCC("DURA"), "Duration", NTM_TYPE_CPD, 0, 0},
        {clip, CP_FOURCC("CONT"), "Container", NTM_TYPE_STR31, 0, 0},
        {clip, CP_FOURCC("TRIM"), "Trim", NTM_TYPE_BLOB, sizeof(PLAYOUT_TRIM), 0},
        {clip, CP_FOURCC("TYPE"), "Type", NTM_TYPE_ULONG, 0, 0},
        {clip, CP_FOURCC("GRSR"), "Sequence", NTM_TYPE_STR63, 0, 0},
        {comm, CP_FOURCC("NUMB"), "Number", NTM_TYPE_STR31, 0, ix},
        {comm, CP_FOURCC("CLIP"), "Name", NTM_TYPE_STR63, 0, 0},
        {comm, CP_FOURCC("TRIM"), "Trim", NTM_TYPE_BLOB, sizeof(PLAYOUT_TRIM), 0},
        {comm, CP_FOURCC("OPTI"), "Options", NTM_TYPE_BLOB, KELD_MOS_V1X_OPTI_SIZE, 0},
        {comm, CP_FOURCC("TYPE"), "Type", NTM_TYPE_ULONG, 0, 0},
        {csgm, CP_FOURCC("KIND"), "Kind", NTM_TYPE_ULONG, 0, ix},
        {csgm, CP_FOURCC("STAT"), "Station", NTM_TYPE_ULONG, 0, 0},
        {csgm, CP_FOURCC("NAME"), "Name", NTM_TYPE_STR255, 0, 0},
        {csgm, CP_FOURCC("MOSI"), "roID", NTM_TYPE_STR255, 0, ix},
        {csgm, CP_FOURCC("TIME"), "Start", NTM_TYPE_CPT, 0, 0},
        {csgm, CP_FOURCC("DURa"), "Duration", NTM_TYPE_CPD, 0, 0},
        {csgm, CP_FOURCC("RTAI"), "Ready", NTM_TYPE_BOOL, 0, 0},
        {blck, CP_FOURCC("SEGM"), "Segment", NTM_TYPE_ULONG, 0, ix},
        {blck, CP_FOURCC("ORDR"), "Order", NTM_TYPE_ULONG, 0, 0},
        {blck, CP_FOURCC("MSid"), "storyID", NTM_TYPE_STR255, 0, 0},
        {blck, CP_FOURCC("MSsl"), "storySlug", NTM_TYPE_STR255, 0, 0},
        {blck, CP_FOURCC("MSii"), "itemID", NTM_TYPE_STR255, 0, 0},
        {blck, CP_FOURCC("MSis"), "itemSlug", NTM_TYPE_STR255, 0, 0},
        {blck, CP_FOURCC("MSst"), "itemEdStart", NTM_TYPE_CPT, 0, 0},
        {blck, CP_FOURCC("MSdu"), "itemEdDur", NTM_TYPE_CPD, 0, 0},
        {blck, CP_FOURCC("MStr"), "Trigger", NTM_TYPE_ULONG, 0, 0},
        {blck, CP_FOURCC("MSfl"), "Flags", NTM_TYPE_ULONG, 0, 0},
        {blck, CP_FOURCC("MSnu"), "Number", NTM_TYPE_STR31, 0, 0},
        {blck, CP_FOURCC("CLIP"), "Clip", NTM_TYPE_ULONG, 0, 0},
    };
    for (uint32_t n = 1; n <= stations; n++) {
        const uint32_t t = playoutStationTable(n);
        f.push_back({t, CP_FOURCC("NAME"), "Name", NTM_TYPE_STR31, 0, 0});
        f.push_back({t, CP_FOURCC("MEMO"), "Memo", NTM_TYPE_BLOB, 100, 0});
        f.push_back({t, CP_FOURCC("TCIN"), "Start", NTM_TYPE_CPT, 0, ix});
        f.push_back({t, CP_FOURCC("SCHE"), "Schedule", NTM_TYPE_BLOB, 8, 0});
        f.push_back({t, CP_FOURCC("EVNT"), "Event", NTM_TYPE_BLOB, sizeof(PLAYOUT_EVENT_DATA), 0});
        f.push_back({t, CP_FOURCC("ORDR"), "Order", NTM_TYPE_ULONG, 0, 0});
    }
    f.push_back({0, 0, nullptr, 0, 0, 0});
    return f;
}

// The stand-in's tables in a new base 'BASS' in dir; null when it failed.
inline NTM_BASE *playoutBase(const std::string &dir, uint32_t stations)
{
    CP_FSSPEC parent{};
    if (FT_PATH_TO_SPEC(dir.c_str(), &parent, 1) != 0) return nullptr;
    NTM_BASE *b = NTM_BASE_NEW(&parent, TEST_PSTR("Playout"), KELD_MOS_V1X_BASE_ID);
    if (!b) return nullptr;
    const std::vector<NTM_TABLE_FIELD_DEF> f = playoutFields(stations);
    std::vector<uint32_t> tables = {KELD_MOS_V1X_CLIP_TABLE, KELD_MOS_V1X_COMM_TABLE, KELD_MOS_V1X_CSGM_TABLE,
                                    KELD_MOS_V1X_BLCK_TABLE};
    for (uint32_t n = 1; n <= stations; n++) tables.push_back(playoutStationTable(n));
    for (uint32_t t : tables) {
        const char name[5] = {char(t >> 24), char(t >> 16), char(t >> 8), char(t), 0};
        if (!NTM_BASE_TABLE_UP(b, t, name, f.data(), 0, "stand-in table")) return nullptr;
    }
    return NTM_BASE_MOUNT(b) ? b : nullptr;
}

// An event (host order) into entry i of a playlist cursor's selection, in
// the playout server's record layout.
inline void PLAYOUT_TEST_EVENT_SET(NTM_CURS *c, uint32_t i, PLAYOUT_EVENT e)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("NAME"), i, e.name, e.name[0] + 1u, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("MEMO"), i, e.memo, sizeof e.memo, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("TCIN"), i, &e.start, sizeof e.start, 0);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("SCHE"), i, e.sche, sizeof e.sche, 0);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("ORDR"), i, e.data.order);
    _KELD_MOS_V1x_EVENT_DATA_SWIXEL(&e.data);   // stored as on the wire
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("EVNT"), i, &e.data, sizeof e.data, 0);
}

// Events (host order) as a new selection of a playlist cursor: whether it
// was made.
inline bool PLAYOUT_TEST_EVENTS_SELECT(NTM_CURS *c, const PLAYOUT_EVENT *events, uint32_t count)
{
    if (!NTM_CURS_SELECTION_CREATE(c, count, 1)) return false;
    for (uint32_t i = 0; i < count; i++) PLAYOUT_TEST_EVENT_SET(c, i, events[i]);
    return true;
}

struct PlayoutStandIn {
    static inline CLS_SERVER *server;
    static inline std::string heard;
    static inline uint32_t stations, announced;
    static inline NTM_BASE *base;

    // A playlist insert (30) or delete (34) carried out on its station's
    // table: whether every record was written.
    static bool apply(uint32_t type, const uint8_t *b, uint32_t size)
    {
        if (size < sizeof(KELD_MOS_V1X_PL_REQUEST)) return false;
        const uint32_t table = CORE_GET_BE32(b), count = CORE_GET_BE32(b + 4);
        const uint8_t *items = b + sizeof(KELD_MOS_V1X_PL_REQUEST);
        const uint32_t itemSize = type == KELD_MOS_V1X_MSG_PL_INSERT ? uint32_t(sizeof(PLAYOUT_EVENT)) : 4u;
        if (!count || size != sizeof(KELD_MOS_V1X_PL_REQUEST) + uint64_t(count) * itemSize) return false;
        NTM_CURS *c = NTM_CURS_NEW(KELD_MOS_V1X_BASE_ID, table, NTM_CURS_F_RAW, nullptr, nullptr, 0);
        if (!c) return false;
        bool ok;
        if (type == KELD_MOS_V1X_MSG_PL_DELETE) {
            std::vector<uint32_t> ids(count);
            for (uint32_t i = 0; i < count; i++) ids[i] = CORE_GET_BE32(items + 4 * i);
            ok = NTM_CURS_FETCH_BY_ID(c, ids.data(), count, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == count &&
                 NTM_CURS_RECORD_DELETE(c, 0, count) && NTM_CURS_DELETED_DELETE(c, 1) == 1;
        } else {
            // An event with a record id is one of the playlist's, moved.
            std::vector<PLAYOUT_EVENT> fresh;
            ok = true;
            for (uint32_t i = 0; ok && i < count; i++) {
                PLAYOUT_EVENT e;
                memcpy(&e, items + size_t(i) * sizeof e, sizeof e);
                _KELD_MOS_V1x_EVENT_SWIXEL(&e);
                if (!e.recordId) {
                    fresh.push_back(e);
                    continue;
                }
                NTM_CURS_DATA_DISPOSE(c, 0);
                NTM_CURS_DATA_DISPOSE(c, 1);
                ok = NTM_CURS_FETCH_BY_ID(c, &e.recordId, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1 &&
                     NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0);
                if (ok) PLAYOUT_TEST_EVENT_SET(c, 0, e);
                ok = ok && NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
            }
            if (ok && !fresh.empty()) {
                NTM_CURS_DATA_DISPOSE(c, 1);
                ok = PLAYOUT_TEST_EVENTS_SELECT(c, fresh.data(), uint32_t(fresh.size())) &&
                     NTM_CURS_SELECTION_INSERT(c, 1) == 1;
            }
        }
        NTM_CURS_DISPOSE(&c);
        return ok;
    }

    static void send(CLS_PIPE *pipe, uint32_t type, const std::vector<uint8_t> &m)
    {
        CLS_SERVER_SEND(server, pipe, m.data(), type, uint32_t(m.size()));
    }
    static void data(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
    {
        if (NTM_CLS_SERVER_DATA(server, type, data, size, pipe)) return;
        const auto *b = static_cast<const uint8_t *>(data);
        std::vector<uint8_t> m;
        switch (type) {
        case KELD_MOS_V1X_MSG_STATIONS: {
            heard += "SInf\n";
            m.resize(4 + stations * sizeof(KELD_MOS_V1X_STATION_ENTRY));
            CORE_PUT_BE32(m.data(), announced);
            for (uint32_t n = 1; n <= stations; n++) {
                uint8_t *e = m.data() + 4 + (n - 1) * sizeof(KELD_MOS_V1X_STATION_ENTRY);
                CORE_PUT_BE32(e, KELD_MOS_V1X_BASE_ID);
                CORE_PUT_BE32(e + 4, playoutStationTable(n));
                STR_C2P(("Station " + std::to_string(n)).c_str(), e + 8);
            }
            send(pipe, KELD_MOS_V1X_MSG_STATIONS, m);
            break;
        }
        case KELD_MOS_V1X_MSG_PL_INSERT:
        case KELD_MOS_V1X_MSG_PL_DELETE: {
            std::string hex;
            char h[3];
            for (uint32_t i = 0; i < size; i++) snprintf(h, sizeof h, "%02x", b[i]), hex += h;
            heard += std::to_string(type) + " " + hex + "\n";
            if (!apply(type, b, size)) heard += "not applied\n";
            m.assign(b + 16, b + 20);   // the request id
            send(pipe, KELD_MOS_V1X_MSG_PL_DONE, m);
            break;
        }
        case KELD_MOS_V1X_MSG_GATEWAY_STATUS: heard += "43 " + std::to_string(size ? b[0] : -1) + "\n"; break;
        case kPlayoutHeard: m.assign(heard.begin(), heard.end()), send(pipe, kPlayoutHeardReply, m); break;
        case kPlayoutChange:
            m.assign(b, b + 4);
            CLS_SERVER_BROADCAST(server, m.data(), KELD_MOS_V1X_MSG_CLIP_CHANGED, 4);
            break;
        case kPlayoutUnknown:
            m.assign(4, 7);
            CLS_SERVER_BROADCAST(server, m.data(), CP_FOURCC("Zzzz"), 4);
            break;
        default: break;
        }
        MEM_DISPOSE_PTR(&data);
    }
    static void status(CLS_PIPE *pipe, uint16_t code, uintptr_t) { NTM_CLS_SERVER_STATUS(pipe, code); }

    // In the child: never returns once it listened.
    static void serve(NTM_BASE *served)
    {
        base = served;
        const char *n = std::getenv("KELD_TEST_PLAYOUT_STATIONS");
        stations = n ? uint32_t(std::atoi(n)) : 0;
        announced = stations + (std::getenv("KELD_TEST_PLAYOUT_SHORT") ? 1 : 0);
        if (!CLS_INIT()) return;
        NTM_CLS_INSTALL();
        NTM_CLS_SERVER_SET_ADMISSION(TEST_NTM_ADMIT_ALL);
        CLS_SERVER_SETTINGS s{};
        s.transports = CLS_SERVER_T_TCPIP;
        s.tcpPipes = 8;
        s.tcpPort = int16_t(TEST_LOOPBACK_FREE_PORT(SOCK_STREAM));
        server = CLS_SERVER_INIT(&s, data, nullptr, status, nullptr, 0);
        if (!server) return;
        std::printf("\nPORT %d\n", int(uint16_t(s.tcpPort)));
        std::fflush(stdout);
        const double end = PLAT_SECONDS() + 300;
        while (PLAT_SECONDS() < end && TEST_CHILD_PEER_PARENT_THERE()) {
            CLS_SERVER_IDLE(server);
            _OT_IDLE(0);
            _NTM_JOB_IDLE_ALL(base);
            CP_TIMERS_IDLE();
            _CLS_WAIT(1);
        }
        std::_Exit(0);
    }
};

// The stand-in's body, run only in the child: each test program that
// starts a PlayoutProcess names it MosV1Playout.DISABLED_Serve.
inline void PLAYOUT_TEST_SERVE(void)
{
    if (!std::getenv("KELD_TEST_PLAYOUT")) GTEST_SKIP();
    MosDriverWorld world;
    world.enter();
    const char *n = std::getenv("KELD_TEST_PLAYOUT_STATIONS");
    NTM_BASE *base = playoutBase(TEST_TEMP_DIR("playout"), n ? uint32_t(std::atoi(n)) : 0);
    ASSERT_NE(base, nullptr);
    PlayoutStandIn::serve(base);
    FAIL() << "the stand-in could not listen";
}

struct PlayoutProcess : TEST_CHILD_PEER {
    explicit PlayoutProcess(uint32_t stations, bool shortList = false)
        : TEST_CHILD_PEER("mos_tests", "MosV1Playout.DISABLED_Serve", "KELD_TEST_PLAYOUT",
                          shortList ? std::vector<std::string>{"KELD_TEST_PLAYOUT_STATIONS=" + std::to_string(stations),
                                                               "KELD_TEST_PLAYOUT_SHORT=1"}
                                    : std::vector<std::string>{"KELD_TEST_PLAYOUT_STATIONS=" +
                                                               std::to_string(stations)})
    {
    }
};

// A client of the stand-in at port (the tests' control client), online;
// null when it did not come up within `seconds`.
inline CLS_CLIENT *PLAYOUT_TEST_CONTROL(uint16_t port, const std::function<void()> &idle, double seconds = 20)
{
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", a.host);
    a.port = int16_t(port);
    const auto data = [](uintptr_t, uint32_t type, void *d, uint32_t size, CLS_PIPE *pipe) {
        if (!NTM_CLS_CLIENT_DATA(type, d, size, pipe)) MEM_DISPOSE_PTR(&d);
    };
    const auto status = [](CLS_PIPE *pipe, uint16_t code, uintptr_t) { NTM_CLS_CLIENT_STATUS(pipe, code); };
    CLS_CLIENT *c = CLS_CLIENT_INIT_AND_OPEN(&a, data, nullptr, status, 0);
    if (!c) return nullptr;
    const double end = PLAT_SECONDS() + seconds;
    while (!CLS_CLIENT_IS_ONLINE(c)) {
        if (PLAT_SECONDS() > end) {
            CLS_CLIENT_KILL(c);
            return nullptr;
        }
        CLS_CLIENT_IDLE(c);
        if (idle) idle();
        _OT_IDLE(0);
        _CLS_WAIT(1);
    }
    return c;
}

// A clip of the playout server written through a client of it: its id.
inline uint32_t PLAYOUT_TEST_CLIP(CLS_CLIENT *control, const char *name, uint32_t options, uint32_t frames,
                                  const char *proxy = "")
{
    NTM_CURS *c = MOS_TEST_CLIP_NEW(KELD_MOS_V1X_BASE_ID, control, CP_FOURCC("CLIP"), name);
    if (!c) return 0;
    uint8_t t[256];
    STR_C2P(proxy, t);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("PRXY"), 0, t, t[0] + 1u, 0);
    uint8_t opti[KELD_MOS_V1X_OPTI_SIZE] = {0};
    CORE_PUT_BE32(opti + KELD_MOS_V1X_OPTI_FLAGS_AT, options);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("OPTI"), 0, opti, sizeof opti, 0);
    return MOS_TEST_CLIP_INSERT(c, frames);
}

// The playout server's records of a table, sorted: per record the number
// fields asked, then the text fields, each followed by a space.
inline std::vector<std::string> PLAYOUT_TEST_RECORDS(CLS_CLIENT *control, uint32_t table,
                                                     const std::vector<uint32_t> &texts,
                                                     const std::vector<uint32_t> &numbers)
{
    NTM_CURS *c =
        NTM_CURS_NEW(KELD_MOS_V1X_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY, control, nullptr, 0);
    std::vector<std::string> out;
    if (!c) return out;
    if (!NTM_CURS_QUERY(c, nullptr, 1)) {
        NTM_CURS_DISPOSE(&c);
        return out;
    }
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

struct MosPlayoutLink : ::testing::Test {
    MosDriverWorld world;
    std::string dir;
    CP_FSSPEC modules{};
    std::unique_ptr<PlayoutProcess> playout;
    CLS_CLIENT *control = nullptr;
    MOS_CONNECTION *lower = nullptr;

    void SetUp() override
    {
        world.enter();
        withWindows();
        ASSERT_TRUE(CLS_INIT());
        NTM_CLS_INSTALL();
        gKELD_MOS_V1X_PARTS = {};
        dir = TEST_TEMP_DIR("mosv1");
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        gKELD_MOS_OBJECTS = {_KELD_MOS_V1x_INIT, nullptr};
    }
    // The link's status window with its element kinds, for a fixture of
    // the window storey; a server's link runs without it.
    virtual void withWindows() {}
    void TearDown() override
    {
        KELD_MOS_KILL();
        gKELD_MOS_OBJECTS = {};
        gKELD_MOS_WINDOWS = {};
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

    // The glue with the version 1.x object linked to port, its playlist log
    // in the test's folder.
    void startGlue(uint16_t port, const std::function<void(KELD_MOS_SETTINGS &)> &more = {})
    {
        KELD_MOS_INIT(&modules);
        ASSERT_NE(gKELD_MOS, nullptr);
        KELD_MOS_SETTINGS &s = gKELD_MOS->settings;
        s.mediaObjects = KELD_MOS_OBJECT_V1X;
        s.playout.port = int16_t(port);
        s.logPlaylists = 1;
        std::filesystem::create_directories(dir + "/logs");
        CP_FSSPEC logs{};
        ASSERT_EQ(FT_PATH_TO_SPEC((dir + "/logs").c_str(), &logs, 1), 0);
        ASSERT_TRUE(CP_FS_OBJ_OBJURL_FROM_FSPEC(&logs, s.playlistLog.folder, 2));
        s.playlistLog.rotate = 0;
        STR_C2P("HOLD", s.placeholderContainer);
        if (more) more(s);
        ASSERT_EQ(KELD_MOS_PREFS_SAVE(), 1);
        KELD_MOS_KILL();
        KELD_MOS_INIT(&modules);
        ASSERT_NE(_KELD_MOS_V1x_GET(), nullptr);
        lower = _MOS_CLS_CONNECTION_CREATE(gMOS, mosText("NCS1").data(), MOS_CONN_CLIENT_LOWER);
        ASSERT_NE(lower, nullptr);
    }
    // The stand-in with its stations, our control client, and the glue.
    void start(uint32_t stations, bool shortList = false,
               const std::function<void(KELD_MOS_SETTINGS &)> &more = {})
    {
        playout = std::make_unique<PlayoutProcess>(stations, shortList);
        ASSERT_NE(playout->port, 0);
        control = PLAYOUT_TEST_CONTROL(uint16_t(playout->port), nullptr);
        ASSERT_NE(control, nullptr);
        ASSERT_NO_FATAL_FAILURE(startGlue(uint16_t(playout->port), more));
    }
    KELD_MOS_V1X *link() { return _KELD_MOS_V1x_GET(); }
    bool ready() { return link() && link()->state == KELD_MOS_V1X_READY; }

    bool pump(const std::function<bool()> &done, double seconds = 20)
    {
        const double end = PLAT_SECONDS() + seconds;
        while (!done()) {
            if (PLAT_SECONDS() > end) return false;
            KELD_MOS_IDLE();
            if (control) CLS_CLIENT_IDLE(control);
            _CP_ASYNC_TASKS();
            _CP_FS_FILE_IDLE(0);   // finished file jobs call back from here
            _OT_IDLE(0);
            _CLS_WAIT(1);
        }
        return true;
    }
    // What the stand-in has heard, one line per message.
    std::string heard()
    {
        uint8_t timedOut = 0;
        uint32_t type = 0;
        void *r = CLS_CLIENT_SYNC_RETRIEVE_EXTENDED(control, kPlayoutHeard, nullptr, 0, kPlayoutHeardReply,
                                                    kPlayoutHeardReply, &timedOut, &type, 20,
                                                    CLS_RETRIEVE_NO_CANCEL);
        std::string s = r ? std::string(static_cast<char *>(r), MEM_GET_SIZE_PTR(r)) : "no answer";
        MEM_DISPOSE_PTR(&r);
        return s;
    }
    void tell(uint32_t type, uint32_t value)
    {
        uint8_t b[4];
        CORE_PUT_BE32(b, value);
        ASSERT_TRUE(CLS_CLIENT_SEND(control, b, type, 4));
    }
    uint32_t clip(const char *name, uint32_t options, uint32_t frames, const char *proxy = "")
    {
        return PLAYOUT_TEST_CLIP(control, name, options, frames, proxy);
    }
};
