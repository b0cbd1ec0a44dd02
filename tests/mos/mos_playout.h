// mos_playout.h -- the stand-in playout server (support/playout.h) taught
// the version 1.x media object's messages: this test program run again
// (MosV1Playout.DISABLED_Serve). It answers 'SInf' with its stations (one
// short in the count when KELD_TEST_PLAYOUT_SHORT is set), carries out a
// playlist insert or delete on its station table and then answers it with
// 41, and notes what it heard. A control client also asks 'Tmod' (u32 clip
// id sent as 'cMod' to every pipe).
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
#include "support/playout.h"

constexpr uint32_t kPlayoutChange = CP_FOURCC("Tmod");
static_assert(sizeof(PLAYOUT_EVENT) == sizeof(BASE_EVENT) && sizeof(KELD_MOS_V1X_PL_REQUEST) == kPlayoutRequestHeader);

// Events of the media object's layout as a new selection of a playlist cursor.
inline bool PLAYOUT_TEST_EVENTS_SELECT(NTM_CURS *c, const PLAYOUT_EVENT *events, uint32_t count)
{
    std::vector<BASE_EVENT> e(count);
    if (count) memcpy(e.data(), events, count * sizeof *events);
    return PLAYOUT_TEST_EVENTS_SELECT(c, e.data(), count);
}

// The version 1.x object's messages at the stand-in.
inline bool PLAYOUT_TEST_MOS_MESSAGE(CLS_PIPE *pipe, uint32_t type, const uint8_t *b, uint32_t size)
{
    std::vector<uint8_t> m;
    switch (type) {
    case KELD_MOS_V1X_MSG_STATIONS: {
        const uint32_t stations = PlayoutStandIn::stations;
        PlayoutStandIn::heard += "SInf\n";
        m.resize(4 + stations * sizeof(KELD_MOS_V1X_STATION_ENTRY));
        CORE_PUT_BE32(m.data(), stations + (std::getenv("KELD_TEST_PLAYOUT_SHORT") ? 1 : 0));
        for (uint32_t n = 1; n <= stations; n++) {
            uint8_t *e = m.data() + 4 + (n - 1) * sizeof(KELD_MOS_V1X_STATION_ENTRY);
            CORE_PUT_BE32(e, BASE_PLAYOUT_BASE_ID);
            CORE_PUT_BE32(e + 4, playoutStationTable(n));
            STR_C2P(playoutStationName(n).c_str(), e + 8);
        }
        PlayoutStandIn::send(pipe, KELD_MOS_V1X_MSG_STATIONS, m);
        return true;
    }
    case KELD_MOS_V1X_MSG_PL_INSERT:
    case KELD_MOS_V1X_MSG_PL_DELETE:
        PlayoutStandIn::heard += std::to_string(type) + " " + PlayoutStandIn::hex(b, size) + "\n";
        if (!PlayoutStandIn::apply(type == KELD_MOS_V1X_MSG_PL_INSERT, b, size)) PlayoutStandIn::heard += "not applied\n";
        if (size >= 20) m.assign(b + 16, b + 20);   // the request id
        PlayoutStandIn::send(pipe, KELD_MOS_V1X_MSG_PL_DONE, m);
        return true;
    case KELD_MOS_V1X_MSG_GATEWAY_STATUS:
        PlayoutStandIn::heard += "43 " + std::to_string(size ? b[0] : -1) + "\n";
        return true;
    case kPlayoutChange:
        if (size < 4) return true;
        m.assign(b, b + 4);
        CLS_SERVER_BROADCAST(PlayoutStandIn::server, m.data(), KELD_MOS_V1X_MSG_CLIP_CHANGED, 4);
        return true;
    default: return false;
    }
}

// The stand-in's body, run only in the child: each test program that
// starts a PlayoutProcess names it MosV1Playout.DISABLED_Serve.
inline void PLAYOUT_TEST_SERVE(void)
{
    if (!std::getenv("KELD_TEST_PLAYOUT")) GTEST_SKIP();
    MosDriverWorld world;
    world.enter();
    PlayoutStandIn::stations = PLAYOUT_TEST_STATIONS();
    PlayoutStandIn::handler = PLAYOUT_TEST_MOS_MESSAGE;
    NTM_BASE *base = playoutBase(TEST_TEMP_DIR("playout"), PlayoutStandIn::stations);
    ASSERT_NE(base, nullptr);
    PlayoutStandIn::serve(base);
    FAIL() << "the stand-in could not listen";
}

struct MosPlayoutProcess : PlayoutProcess {
    explicit MosPlayoutProcess(uint32_t stations, bool shortList = false)
        : PlayoutProcess("mos_tests", "MosV1Playout.DISABLED_Serve", stations,
                         shortList ? std::vector<std::string>{"KELD_TEST_PLAYOUT_SHORT=1"} : std::vector<std::string>{})
    {
    }
};

// A clip of the playout server written through a client of it: its id.
inline uint32_t PLAYOUT_TEST_CLIP(CLS_CLIENT *control, const char *name, uint32_t options, uint32_t frames,
                                  const char *proxy = "")
{
    NTM_CURS *c = MOS_TEST_CLIP_NEW(BASE_PLAYOUT_BASE_ID, control, CP_FOURCC("CLIP"), name);
    if (!c) return 0;
    uint8_t t[256];
    STR_C2P(proxy, t);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("PRXY"), 0, t, t[0] + 1u, 0);
    uint8_t opti[BASE_PLAYOUT_OPTI_SIZE] = {0};
    CORE_PUT_BE32(opti + KELD_MOS_V1X_OPTI_FLAGS_AT, options);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, CP_FOURCC("OPTI"), 0, opti, sizeof opti, 0);
    return MOS_TEST_CLIP_INSERT(c, frames);
}

struct MosPlayoutLink : ::testing::Test {
    MosDriverWorld world;
    std::string dir;
    CP_FSSPEC modules{};
    std::unique_ptr<MosPlayoutProcess> playout;
    CLS_CLIENT *control = nullptr;
    MOS_CONNECTION *lower = nullptr;
    // The running orders and stations in place: none, unless a test sets a
    // member or copies the real module in.
    KELD_MOS_V1X_RO_MODULE roModule{};

    void SetUp() override
    {
        world.enter();
        withWindows();
        ASSERT_TRUE(CLS_INIT());
        NTM_CLS_INSTALL();
        gKELD_MOS_V1X_RO = &roModule;
        dir = TEST_TEMP_DIR("mosv1");
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &modules, 1), 0);
        gKELD_MOS_OBJECTS = {&gcKELD_MOS_V1X_OBJECT, nullptr};
    }
    // The link's status window with its element kinds, for a fixture of
    // the window storey; a server's link runs without it.
    virtual void withWindows() {}
    void TearDown() override
    {
        KELD_MOS_KILL();
        gKELD_MOS_OBJECTS = {};
        gKELD_MOS_WINDOWS = {};
        gKELD_MOS_V1X_RO = nullptr;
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
        playout = std::make_unique<MosPlayoutProcess>(stations, shortList);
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
    std::string heard() { return PLAYOUT_TEST_HEARD(control); }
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
