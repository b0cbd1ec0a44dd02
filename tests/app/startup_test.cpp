// Start-up, idle and shut-down under the module mask, seen through the
// call points every module step goes through: which run, in which order,
// with which arguments; and the server and client hooks' hand-on order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/appl.h"
#include "comm/pipe.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/resources.h"
#include "core/strings.h"
#include "players/freedb.h"
#include "platform/headless.h"
#include "support/support.h"

namespace {

// The log the recorders append to. It lives at namespace scope because they are plain functions
// without captures, so a test must clear it before the stretch it wants to compare.
std::vector<std::string> gCalls;
KELD_MPR_SHARED gMpr;
// Only the addresses of these matter: they serve as opaque handles, and the tests check that the
// same handle comes back.
int gServer, gClock, gStatWin, gClient;

// The statistics window the recorder gives: never looked into.
CPWIND *statWin(void) { return reinterpret_cast<CPWIND *>(&gStatWin); }
// Read afresh whenever the logoff minutes are asked for, so a test can change the setting between
// two idles.
uint32_t gMinutes;

// Takes the highest byte first, so 0x6D636F6D reads "mcom" whatever the machine's byte order.
std::string fourcc(uint32_t id)
{
    return {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
}

// The generic lambda fits a call point with any argument list, but it returns nothing. Call points
// that must return a value are therefore given their own lambdas below.
#define REC(field, name) field = [](auto...) { gCalls.push_back(name); }
// The suffixes are joined to the name by literal concatenation, so the name has to be a string
// literal.
#define ENGINE(e, name)                                           \
    REC(e.init, name ".init");                                    \
    REC(e.idle, name ".idle");                                    \
    REC(e.kill, name ".kill")

// Every call point records its name (and what matters of its arguments).
void record()
{
    // Comes before the assignments, so that it cannot undo them.
    _KELD_APPL_UNREGISTER();
    REC(gKELD_APPL_MEDIA.qtInit, "qt");
    REC(gKELD_APPL_DEVICES.rtcInitPrefs, "rtc.prefs");
    // The comma operator logs the call first and then yields the clock's address as the result.
    gKELD_APPL_DEVICES.rtcNew = [](const uint8_t *) -> void * { return gCalls.push_back("rtc.new"), &gClock; };
    // Receives the address of the clock variable, not the clock. The two names tell a kill of the
    // live clock from one that finds no clock. The variable is left as it is, so clearing it is up
    // to the caller.
    gKELD_APPL_DEVICES.rtcKill = [](void **c) { gCalls.push_back(*c == &gClock ? "rtc.kill" : "rtc.kill(none)"); };
    REC(gKELD_APPL_ROUTERS.hifdInit, "hifd");
    REC(gKELD_APPL_MEDIA.mstInit, "mst");
    gKELD_APPL_PLAYERS.mprInit = [](int32_t mode) { gCalls.push_back("mpr.init " + std::to_string(mode)); };
    REC(gKELD_APPL_PLAYERS.mprKill, "mpr.kill");
    // Not logged. The shared block is handed out so that tests can look at the server that
    // start-up puts into it.
    gKELD_APPL_PLAYERS.mprShared = []() -> KELD_MPR_SHARED * { return &gMpr; };
    gKELD_APPL_NTM.installSwixel = [](auto...) -> int32_t { return gCalls.push_back("swixels"), 1; };
    // The entry is built from the id and two optional endings: a module registered unannounced
    // with the declining hook reads just "imc mham", one with its own hook "imc mham own hook".
    gKELD_APPL_ACM.imcRegisterModule = [](uint32_t id, KELD_IMC_HOOK hook, uint32_t, uint32_t, uint32_t, uint32_t,
                                          int32_t announce) -> int32_t {
        gCalls.push_back("imc " + fourcc(id) + (announce ? " announced" : "") +
                         (hook == KELD_APPL_IMC_DECLINE ? "" : " own hook"));
        return 1;
    };
    gKELD_APPL_ACM.applRegister = [](uint32_t mask, const uint8_t *, const uint8_t *) {
        gCalls.push_back("acm.register " + std::to_string(mask));
    };
    REC(gKELD_APPL_ACM.applIdle, "acm.applidle");
    REC(gKELD_APPL_ACM.applUnregister, "acm.unregister");
    REC(gKELD_APPL_CLM.logoff, "clm.logoff");
    gKELD_APPL_UI.statWinNew = [](auto...) -> CPWIND * { return gCalls.push_back("statwin"), statWin(); };
    REC(gKELD_APPL_UI.statWinKill, "statwin.kill");
    ENGINE(gKELD_APPL_ENGINE.content, "com");
    ENGINE(gKELD_APPL_EVENTS.engine, "evm");
    ENGINE(gKELD_APPL_HARDWARE.engine, "ham");
    ENGINE(gKELD_APPL_ACM.engine, "acm");
    ENGINE(gKELD_APPL_REM.engine, "rem");
    ENGINE(gKELD_APPL_BATCH.engine, "bam");
    ENGINE(gKELD_APPL_RENDER, "prm");
    ENGINE(gKELD_APPL_MOS.engine, "mos");
    ENGINE(gKELD_APPL_FTM.engine, "ftm");
    ENGINE(gKELD_APPL_MS, "ms");
    ENGINE(gKELD_APPL_ROUTERS.rtrglue, "rtrglue");
    ENGINE(gKELD_APPL_ROUTERS.datiq, "datiq");
    REC(gKELD_APPL_ENGINE.comFinderSrvInit, "com.finder");
    REC(gKELD_APPL_XMLI.xmliInit, "xmli");
    REC(gKELD_APPL_XMLI.xmliKill, "xmli.kill");
    // Tells by address whether the program's own setup record was passed or something else.
    gKELD_APPL_XMLI.premXmlSrvInit = [](const KELD_APPL_SETUP_REC *s) {
        gCalls.push_back(s == &gKELD_APPL_SETUP ? "prem.xml setup" : "prem.xml none");
    };
    REC(gKELD_APPL_UI.monitorShow, "monitor");
    REC(gKELD_APPL_UI.monitorKill, "monitor.kill");
}

// Runs start-up against recorders and a settings folder of its own. The settings files have to be
// on disk before start() is called, since that is where preparation and initialisation run.
class AppStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        CP_RES_RESET();   // no splash picture: these tests watch the modules only
        _KELD_APPL_RESET();
        dir = TEST_TEMP_DIR("startup");
        // The folder name is a fixture member, so its characters stay valid for the whole test; it
        // must not be changed after this.
        gSHELL_OPTIONS.settingsDir = dir.c_str();
        STDSetAppParams();
        // This process's server without transports: made, listening nowhere.
        KELD_APPL_SETUP_REC setup;
        KELD_APPL_SETUP_DEFAULTS(&setup);
        memset(setup.server + KELD_SRV_TRANSPORTS, 0, 4);
        // The file is the record's plain memory image, so it follows the struct's layout in this
        // build.
        const auto *p = reinterpret_cast<const uint8_t *>(&setup);
        TEST_WRITE_FILE(dir + "/KELD Setup", std::vector<uint8_t>(p, p + sizeof setup));
        // The CD database's settings are there: its start fetches no server list.
        FREEDB_PREFS db{};
        STR_C2P("127.0.0.1", db.host);
        const auto *q = reinterpret_cast<const uint8_t *>(&db);
        TEST_WRITE_FILE(dir + "/FreeDB", std::vector<uint8_t>(q, q + sizeof db));
        record();
        // Whatever was logged while setting up does not belong to the test.
        gCalls.clear();
        // The shared block is global and would otherwise carry the previous test's server over.
        gMpr = {};
    }
    void TearDown() override
    {
        // Runs while the recorders are still in place, also when the test has already stopped the
        // program; a repeated kill is harmless to the log because the tests have compared it by
        // now.
        KELD_APPL_KILL();
        _CLS_KILL(0);   // the layer's exit work: its network thread ends
        _KELD_APPL_UNREGISTER();
        _KELD_APPL_RESET();
        TEST_FILED_MESSAGES();
        CP_RES_RESET();
        TEST_RESET_CORE();
    }
    // Prepares, then initialises, and returns a copy of the log, so that a test can clear the log
    // and still hold the start-up calls.
    std::vector<std::string> start(uint32_t mask)
    {
        gCalls.clear();
        KELD_APPL_INIT_PREPARE(mask);
        KELD_APPL_INIT();
        return gCalls;
    }
    std::string dir;
};

using Calls = std::vector<std::string>;

TEST_F(AppStartup, WorkstationStartsNoEngineAndRegistersTheHooksUnannounced)
{
    // The mask itself shows up in the log as "acm.register 2". The six modules get the declining
    // hook and no announcement, which is why their entries have no ending.
    const Calls want = {
        "rtc.prefs", "rtc.new", "swixels", "hifd", "mst", "mpr.init 66", "acm.register 2",
        "imc mcom", "imc mcot", "imc mham", "imc mevm", "imc mbam", "imc mprm",
        "xmli", "prem.xml setup", "monitor",
    };
    // Whole lists are compared, so a missing, additional or misplaced call fails the test.
    EXPECT_EQ(start(KELD_MOD_CLIENT_UI), want);
    EXPECT_EQ(gKELD_APPL_INITIALIZED, 1);
    EXPECT_NE(gFREEDB, nullptr);   // the workstation's CD database client
    EXPECT_EQ(FREEDB_CONNECTIONS(), 0u);
    EXPECT_EQ(gKELD_RTC, &gClock);
    EXPECT_EQ(gKELD_APPL_SRV, nullptr);
    ASSERT_NE(gKELD_APPL_TEXT32K, nullptr);
    // Once only.
    gCalls.clear();
    // With the log emptied first, a second initialisation that repeated even one step would show.
    KELD_APPL_INIT();
    EXPECT_TRUE(gCalls.empty());
    // The workstation's idle: no engine, no master/slave.
    KELD_APPL_IDLE();
    EXPECT_EQ(gCalls, Calls{"acm.applidle"});
}

TEST_F(AppStartup, ContentWithTheClientStartsItsEngineAndMasterSlave)
{
    // PREPARE alone starts only the workstation's mask.
    gCalls.clear();
    KELD_APPL_INIT_PREPARE(KELD_MOD_CONTENT | KELD_MOD_CLIENT_UI);
    // start() below prepares a second time, so this also checks that preparing twice does not
    // disturb the calls that follow.
    EXPECT_EQ(gKELD_APPL_INITIALIZED, 0);
    // Compared with the workstation alone, "com.init" takes the place of the mcom and mcot
    // registrations, and "com.finder" and "ms.init" are added. The other four modules have no
    // engine here and still get the declining hook.
    const Calls want = {
        "rtc.prefs", "rtc.new", "swixels", "hifd", "mst", "mpr.init 66", "acm.register 3",
        "com.init", "imc mham", "imc mevm", "imc mbam", "imc mprm", "com.finder",
        "ms.init", "xmli", "prem.xml setup", "monitor",
    };
    EXPECT_EQ(start(KELD_MOD_CONTENT | KELD_MOD_CLIENT_UI), want);
    gCalls.clear();
    KELD_APPL_IDLE();
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the list at its commas into several macro arguments.
    EXPECT_EQ(gCalls, (Calls{"acm.applidle", "com.idle", "ms.idle"}));
    gCalls.clear();
    KELD_APPL_KILL();
    // Master/slave ends before the content engine it was started after. The access manager's
    // registration, the players and the clock, which were there before the engines, go last.
    EXPECT_EQ(gCalls, (Calls{"clm.logoff", "xmli.kill", "monitor.kill", "ms.kill", "com.kill",
                             "acm.unregister", "mpr.kill", "rtc.kill"}));
    EXPECT_EQ(gFREEDB, nullptr);
}

TEST_F(AppStartup, EveryEngineStartsInOrderAndStopsInReverse)
{
    // With every module's engine running there is no "imc" entry at all, the players start with
    // mode 2 instead of 66, and the XML server gets no setup record.
    const Calls want = {
        "rtc.prefs", "rtc.new", "swixels", "hifd", "mst", "mpr.init 2", "rem.init", "acm.init",
        "acm.register 8191", "com.init", "ham.init", "evm.init", "bam.init", "prm.init", "mos.init",
        "com.finder", "statwin", "ftm.init", "ms.init", "xmli", "rtrglue.init",
        "datiq.init", "prem.xml none", "monitor",
    };
    // 0x1FFF sets the 13 lowest bits, which is the 8191 in the "acm.register" entry.
    EXPECT_EQ(start(0x1FFF), want);
    ASSERT_NE(KELD_APPL_GET_SERVER(), nullptr);
    EXPECT_EQ(gKELD_APPL_MON_WIND, statWin());
    // The players' server is this process's.
    EXPECT_EQ(gMpr.server, KELD_APPL_GET_SERVER());
    EXPECT_EQ(gMpr.given, 1);

    gCalls.clear();
    KELD_APPL_IDLE();
    // Idle has an order of its own that follows neither start nor stop: ftm comes first, and evm
    // runs before ham although it starts after it.
    EXPECT_EQ(gCalls, (Calls{"ftm.idle", "acm.applidle", "com.idle", "evm.idle", "ham.idle",
                             "acm.idle", "rem.idle", "bam.idle", "prm.idle", "mos.idle", "ms.idle"}));

    gCalls.clear();
    KELD_APPL_KILL();
    // The order is fixed but no exact mirror of the start: com starts before ham and also stops
    // before it, and mos, the last of its group to start, stops after rem. Anyone moving a step
    // should go by this list.
    EXPECT_EQ(gCalls, (Calls{"clm.logoff", "xmli.kill", "monitor.kill", "ms.kill", "datiq.kill",
                             "rtrglue.kill", "prm.kill", "bam.kill", "evm.kill", "com.kill", "ham.kill", "acm.kill",
                             "rem.kill", "mos.kill", "acm.unregister", "statwin.kill", "ftm.kill",
                             "mpr.kill", "rtc.kill"}));
    // The players' block must let go of the server when the program stops, or it would keep a
    // pointer to something that has ended.
    EXPECT_EQ(gMpr.server, nullptr);
    EXPECT_EQ(gKELD_APPL_SRV, nullptr);
    EXPECT_EQ(gKELD_APPL_MON_WIND, nullptr);
    // Stopped: idle and a second kill do nothing but the clock.
    gCalls.clear();
    KELD_APPL_IDLE();
    KELD_APPL_KILL();
    // Killing the clock does not depend on having been initialised. The first kill cleared the
    // handle, so the second one passes an empty one, and idle adds nothing.
    EXPECT_EQ(gCalls, Calls{"rtc.kill(none)"});
}

TEST_F(AppStartup, TheClockDiesEvenWhenStartUpNeverRan)
{
    // The handle is set by hand and neither preparation nor initialisation runs, so the kill has
    // only the clock to deal with.
    gKELD_RTC = &gClock;
    KELD_APPL_IDLE();
    KELD_APPL_KILL();
    EXPECT_EQ(gCalls, Calls{"rtc.kill"});
    // The recorder does not touch the handle, so it is the kill that clears it.
    EXPECT_EQ(gKELD_RTC, nullptr);
}

TEST_F(AppStartup, EnginesHooksAreRegisteredWhenTheyHaveThem)
{
    // Any function other than the declining one will do; the recorder only compares addresses and
    // adds "own hook".
    gKELD_APPL_HARDWARE.engine.imcHook = [](void *, uint32_t, void *, uint32_t, uint32_t, uint32_t,
                                              int32_t) -> int32_t { return 0; };
    gKELD_APPL_ENGINE.comTlRegisterModule = [] { gCalls.push_back("com.tl"); };
    const Calls got = start(KELD_MOD_CLIENT_UI);
    // "com.tl" stands where the declining mcot registration would be: the engine's own
    // registration replaces it.
    const Calls want = {"imc mcom", "com.tl", "imc mham own hook", "imc mevm", "imc mbam", "imc mprm"};
    // Skips the seven entries from "rtc.prefs" to "acm.register 2" and takes the next six, the
    // registrations.
    EXPECT_EQ(Calls(got.begin() + 7, got.begin() + 13), want);
    // The declining hook declines every request and converts nothing.
    uint8_t data[4] = {1, 2, 3, 4};
    // The two swap modes are included because a hook that converted nothing must say so with 0 and
    // leave the bytes alone.
    for (int32_t mode : {KELD_IMC_MODE_EVENT, KELD_IMC_MODE_REQUEST, KELD_IMC_MODE_SWAP_EVENT,
                         KELD_IMC_MODE_SWAP_REQUEST})
        EXPECT_EQ(KELD_APPL_IMC_DECLINE(nullptr, 1, data, 4, 0, 8, mode), 0);
    EXPECT_EQ(data[0], 1);
}

// Only mouse movement keeps the user logged on; 5 idle minutes log off once.
TEST_F(AppStartup, AutomaticLogoffAfterTheUsersIdleMinutes)
{
    PLAT_HL_INSTALL(nullptr, 0);
    // Static, so that the lambdas below can use it without a capture and still be plain function
    // pointers.
    static bool sLoggedOn;
    sLoggedOn = true;
    gKELD_APPL_CLM.getCurrent = []() -> void * { return sLoggedOn ? &gClient : nullptr; };
    // Replaces the recorder from SetUp. Logging also ends the session, so the program sees no
    // current client afterwards, as it would after a real logoff.
    gKELD_APPL_CLM.logoff = [] {
        gCalls.push_back("clm.logoff");
        sLoggedOn = false;
    };
    gKELD_APPL_CLM.logoffMinutes = []() -> uint32_t { return gMinutes; };
    gMinutes = 5;
    start(KELD_MOD_CLIENT_UI);
    // Counts only the logoffs, because every idle logs other calls too.
    auto logoffs = [] {
        int n = 0;
        for (const auto &c : gCalls) n += c == "clm.logoff";
        return n;
    };
    gCalls.clear();
    for (int minute = 0; minute < 12; minute++) {
        // Twelve minutes go by, well over the limit of 5, but one mouse step a minute restarts the
        // count each time.
        ap.mouse.h = int16_t(ap.mouse.h + 1);   // the user moves the mouse
        PLAT_HL_TICKS(60 * 60);
        KELD_APPL_IDLE();
    }
    EXPECT_EQ(logoffs(), 0);
    // Without movement the 5 minutes run out within this loop; the remaining rounds would reveal a
    // second logoff.
    for (int minute = 0; minute < 12; minute++) {
        PLAT_HL_TICKS(60 * 60);
        KELD_APPL_IDLE();
    }
    EXPECT_EQ(logoffs(), 1);
    // Logged on again, without minutes nothing is armed.
    sLoggedOn = true;
    // Zero minutes switches the automatic logoff off rather than making it immediate.
    gMinutes = 0;
    gCalls.clear();
    for (int minute = 0; minute < 12; minute++) {
        PLAT_HL_TICKS(60 * 60);
        KELD_APPL_IDLE();
    }
    EXPECT_EQ(logoffs(), 0);
    PLAT_HL_UNINSTALL();
}

// The server's hooks offer a message to the database engine, then the
// players' server (hardware bit), then the access manager (access bit),
// stopping at the first taker; status goes to all of them.
TEST_F(AppStartup, ServerAndClientHooksHandMessagesOnInOrder)
{
    // The number of the recorder that takes the message: 1 for the database engine, 2 for the
    // players, 3 for the access manager, 0 for none.
    static int32_t sTaker;
    // The call is logged whether or not the message is taken; the comparison after the comma
    // becomes the return value.
    gKELD_APPL_NTM.serverData = [](auto...) -> int32_t { return gCalls.push_back("ntm"), sTaker == 1; };
    gKELD_APPL_PLAYERS.mprSrvMsg = [](auto...) -> int32_t { return gCalls.push_back("mpr"), sTaker == 2; };
    gKELD_APPL_ACM.srvData = [](auto...) -> int32_t { return gCalls.push_back("acm"), sTaker == 3; };
    gKELD_APPL_ACM.srvDataFile = [](auto...) -> int32_t { return gCalls.push_back("acm.file"), 0; };
    gKELD_APPL_NTM.serverStatus = [](auto...) { gCalls.push_back("ntm.status"); };
    gKELD_APPL_PLAYERS.mprSrvStatus = [](auto...) -> int32_t { return gCalls.push_back("mpr.status"), 0; };
    gKELD_APPL_ACM.srvStatus = [](auto...) -> int32_t { return gCalls.push_back("acm.status"), 0; };
    gKELD_APPL_UI.statWinUpdate = [](auto...) { gCalls.push_back("statwin.update"); };
    // Both bits are set, since otherwise the players' server or the access manager would be passed
    // over.
    start(KELD_MOD_HARDWARE | KELD_MOD_ACCESS);

    struct Case { int32_t taker; Calls calls; int32_t result; };
    // With taker 2 the engine declines, the players' server returns 1, the access manager is not
    // asked and the hook returns 1. Taker 3 and no taker log the same calls, so only the result
    // tells them apart.
    const Case cases[] = {
        {0, {"ntm", "mpr", "acm"}, 0},
        {1, {"ntm"}, 1},
        {2, {"ntm", "mpr"}, 1},
        {3, {"ntm", "mpr", "acm"}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.taker);
        sTaker = c.taker;
        gCalls.clear();
        EXPECT_EQ(_KELD_APPL_SERVER_PIPE_DATA(&gServer, 1, nullptr, 0, nullptr), c.result);
        EXPECT_EQ(gCalls, c.calls);
    }
    gCalls.clear();
    // The statistics window is told before the three receivers, and none of their results stops
    // the round.
    _KELD_APPL_SERVER_PIPE_STATUS(nullptr, KELD_PIPE_OPENED);
    EXPECT_EQ(gCalls, (Calls{"statwin.update", "ntm.status", "mpr.status", "acm.status"}));
    gCalls.clear();
    EXPECT_EQ(_KELD_APPL_SERVER_PIPE_FILE(&gServer, 1, nullptr, 0, nullptr), 0);
    // A file is offered to the access manager alone, unlike a data message.
    EXPECT_EQ(gCalls, Calls{"acm.file"});

    // The client: the engine first, then the access manager; a block nobody
    // took is freed here (the sanitizer sees a leak or a double free).
    gKELD_APPL_NTM.clientData = [](auto...) -> int32_t { return gCalls.push_back("ntm.client"), sTaker == 1; };
    // The block's pointer arrives by value, so disposing of it clears only this copy. Returning 1
    // is what tells the hook that the block is gone and must not be freed again.
    gKELD_APPL_ACM.clientData = [](void *, uint32_t, void *data, uint32_t, void *) -> int32_t {
        gCalls.push_back("acm.client");
        if (sTaker != 2) return 0;
        MEM_DISPOSE_PTR(&data);
        return 1;
    };
    // Taker 1 is left out because the engine's recorder would claim the block without freeing it.
    for (int32_t taker : {0, 2}) {
        sTaker = taker;
        gCalls.clear();
        void *block = MEM_NEW_PTR(16, MEM_F_ALLOC);
        // Each round needs a new block, as it is freed either way: by the hook when nobody takes
        // it, by the recorder with taker 2.
        EXPECT_EQ(_KELD_APPL_CLIENT_UNI_DATA(nullptr, 1, block, 16, nullptr), taker ? 1 : 0);
        EXPECT_EQ(gCalls, (Calls{"ntm.client", "acm.client"}));
    }
}

}  // namespace
