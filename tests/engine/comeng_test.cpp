// The content engine's start, stop and idle: the order of its servers, the
// container tasks on simulated time, the automatic garbage collection, and
// a process without the content bit.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/applsetup.h"
#include "com_fixture.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/timers.h"
#include "db/trans.h"
#include "engine/comdb.h"
#include "engine/engine.h"

namespace comeng_test {

// The recorders are plain function pointers with no state of their own, so their log has to be at
// namespace scope. The tests compare its entries in order and clear it between phases.
std::vector<std::string> gCalls;

// Probes whether the engine answers on the bus: a setup request without data or a reply function
// gives 1 only if the hook takes it. Called from inside a recorder, it shows how far the start has
// come.
bool mcomTakes(void)
{
    return KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELDCOM_IMC_GET_SETUP, nullptr, 0, nullptr, 0, 0) == 1;
}

// The generic lambda captures nothing, so it converts to each function pointer type of the module
// table, whatever its parameters. The name must therefore be a literal, not a local variable.
#define REC(name) [](auto...) { gCalls.push_back(name); }

std::string gSettingsFile;
// Marks a call made when the settings file already has content, which places the write of that
// file among the stop calls.
std::string written(const char *name)
{
    return TEST_READ_FILE(gSettingsFile).empty() ? name : std::string(name) + " (written)";
}

// Every module stood in for by one that records its calls, in its place.
void recordAll(const std::string &settingsFile)
{
    gSettingsFile = settingsFile;
    gCalls.clear();
    // Static, because the module table keeps pointers to these entries after this function has
    // returned. An entry left null, such as the start of "finder", leaves no trace in the log.
    static const KELDCOM_MODULE recorders[KELDCOM_MODULE_COUNT] = {
        {"keys", REC("keys"), nullptr, nullptr},
        {"dirsrv", [](ComModule *, const CP_FSSPEC *) { gCalls.push_back(mcomTakes() ? "dirsrv (mcom)" : "dirsrv"); },
         REC("dirsrv.kill"), nullptr},
        {"tl", [](ComModule *, const CP_FSSPEC *) { gCalls.push_back(mcomTakes() ? "tl (mcom)" : "tl"); }, nullptr,
         nullptr},
        {"project",
         [](ComModule *m, const CP_FSSPEC *) {
             // The addresses match only if the engine handed to the module is the one the global
             // already points to.
             gCalls.push_back(&m->setup == &gKELDCOM_ENG->setup ? "project (setup)" : "project");
         },
         REC("project.kill"), nullptr},
        {"marker", REC("marker"), REC("marker.kill"), nullptr},
        {"containers", REC("containers"), REC("containers.kill"), nullptr},
        {"finder", nullptr, [](ComModule *) { gCalls.push_back(written("finder.kill")); }, nullptr},
        {"cjob", nullptr, nullptr, REC("cjob.idle")},
        {"prop", REC("prop"),
         [](ComModule *) { gCalls.push_back(gKELDCOM_ENG->base ? "prop.kill (base)" : "prop.kill"); }, nullptr},
        {"wcap", REC("wcap"), [](ComModule *m) { gCalls.push_back(m->base ? "wcap.kill (base)" : "wcap.kill"); },
         nullptr},
        {"clan", REC("clan"), REC("clan.kill"), REC("clan.idle")},
        {"xml", REC("xml"), [](ComModule *) { gCalls.push_back(written("xml.kill")); }, nullptr},
        {"archive", nullptr, REC("archive.close"), nullptr},
        {"deletion"},
        {"adding"},
    };
    for (uint8_t i = 0; i < KELDCOM_MODULE_COUNT; i++) gKELDCOM_MODULES[i] = &recorders[i];
}

// A settings file with these intervals (and the defaults otherwise).
void writeSetup(const std::string &dir, uint32_t maintenance, uint32_t mirror, uint8_t autoGarbage = 0)
{
    // The numbers are stored big-endian and the record is written byte for byte, so both intervals
    // are swapped here; the single byte needs no swap. The result of mkdir is ignored because
    // repeated calls find the folder already there.
    KELDCOM_SETUP s;
    KELDCOM_SETUP_DEFAULTS(&s);
    s.maintenanceSeconds = CORE_BE(maintenance);
    s.mirrorSeconds = CORE_BE(mirror);
    s.autoGarbage = autoGarbage;
    mkdir((dir + "/COM").c_str(), 0755);
    const auto *p = reinterpret_cast<const uint8_t *>(&s);
    TEST_WRITE_FILE(dir + "/COM/COM Setup", Bytes(p, p + sizeof s));
}

// Simulated time, which stands still until a test moves it. It is global because the clock source
// is a plain function.
CPT sNow;
uint32_t testClock(CPT *out, uint8_t, uint32_t, uintptr_t)
{
    *out = sNow;
    return 0;
}

TEST_F(ComEngine, ServersStartAndStopInTheirOrder)
{
    // The recorders have to be in the table before the start, which is when the first calls are
    // made.
    recordAll(path("COM Setup"));
    start();
    // "dirsrv" has no suffix and "tl" has one: the hook begins to take requests between these two
    // starts.
    const std::vector<std::string> started = {"keys", "dirsrv",     "tl (mcom)", "project (setup)", "marker",
                                              "containers", "prop", "wcap",      "clan",            "xml"};
    EXPECT_EQ(gCalls, started);
    EXPECT_NE(gKELDCOM_ENG->base, nullptr);
    gCalls.clear();
    KELDCOM_IDLE();
    EXPECT_EQ(gCalls, (std::vector<std::string>{"cjob.idle", "clan.idle"}));
    gCalls.clear();
    KELDCOM_KILL();
    // This is not the start order reversed. The suffixes fix two more steps: the settings file is
    // written after finder.kill and before xml.kill, and the base is still there for prop.kill but
    // gone for wcap.kill.
    const std::vector<std::string> stopped = {
        "archive.close", "marker.kill", "project.kill", "finder.kill", "xml.kill (written)", "containers.kill",
        "dirsrv.kill",   "prop.kill (base)", "wcap.kill", "clan.kill"};
    EXPECT_EQ(gCalls, stopped);
    EXPECT_EQ(gKELDCOM_ENG, nullptr);
    EXPECT_FALSE(mcomTakes()) << "the hook stays and takes nothing";
    // Stopped twice, started twice: nothing happens the second time.
    gCalls.clear();
    KELDCOM_KILL();
    KELDCOM_IDLE();
    EXPECT_TRUE(gCalls.empty());
    start();
    // The same pointer after a second start means that the running engine was kept, not replaced.
    ComModule *first = gKELDCOM_ENG;
    KELDCOM_INIT(&modules);
    EXPECT_EQ(gKELDCOM_ENG, first);
}

TEST_F(ComEngine, ContainerTasksRunEveryIntervalInWholeFrames)
{
    struct Case {
        const char *what;
        uint16_t format;
        uint32_t maintenance, mirror;
        uint32_t maintenanceFrames, mirrorFrames;   // 0: no task
    };
    // The expected count is seconds times frame rate, so 3600 s at 25 fps gives 90000 frames and
    // 60 s at 30 fps gives 1800. An interval of 0 makes no timer at all.
    const Case cases[] = {
        {"3600 s at 25 fps, no mirror", SMPTE_F_25, 3600, 0, 90000, 0},
        {"at 30 fps", SMPTE_F_30, 10, 60, 300, 1800},
        {"no maintenance, 1 s at 24 fps", SMPTE_F_24, 0, 1, 0, 24},
        {"1 s at 50 fps", SMPTE_F_50, 1, 0, 50, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Format and settings file come before the start, because the timers are checked straight
        // after it.
        SMPTE_SET_FORMAT(c.format);
        writeSetup(dir, c.maintenance, c.mirror);
        start();
        const ComModule *m = gKELDCOM_ENG;
        // Asserting first that a timer exists exactly when one is expected keeps the conditional
        // checks below from skipping a missing timer unnoticed.
        ASSERT_EQ(m->maintenanceTimer != nullptr, c.maintenanceFrames != 0);
        ASSERT_EQ(m->mirrorTimer != nullptr, c.mirrorFrames != 0);
        if (m->maintenanceTimer) {
            EXPECT_EQ(CPD_TO_FRAMES(&m->maintenanceTimer->interval), c.maintenanceFrames);
        }
        if (m->mirrorTimer) {
            EXPECT_EQ(CPD_TO_FRAMES(&m->mirrorTimer->interval), c.mirrorFrames);
        }
        // Without this stop the next start would find an engine running and keep the timers of the
        // previous case.
        KELDCOM_KILL();
    }
    // A rate of no whole frames rounds down.
    SMPTE_SET_FORMAT(SMPTE_F_2997);
    // Three seconds at 29.97 fps are 89.91 frames, cut to 89.
    EXPECT_EQ(KELDCOM_SECONDS_TO_FRAMES(3), 89u);
    EXPECT_EQ(KELDCOM_SECONDS_TO_FRAMES(0xFFFFFFFFu), 0xFFFFFFFFu) << "too many frames: the largest count";
}

TEST_F(ComEngine, TheTasksAreCalledOnTimeAndNotAfterTheStop)
{
    SMPTE_SET_FORMAT(SMPTE_F_25);
    sNow = CPT{10, 0, 0, 0, 150000};
    // Installed before the start, so that the timers count from simulated time.
    CP_ASYNC_CLOCK_SET_SOURCE(testClock, 0);
    // At 25 fps maintenance is due every 50 frames and the mirror every 25. Frame 24 therefore
    // brings nothing, frame 25 the mirror, and frame 50 both, maintenance first.
    writeSetup(dir, 2, 1);
    static std::vector<std::string> tasks;
    tasks.clear();
    static const KELDCOM_MODULE containers = {
        .name = "containers",
        .containerMaintenance = [](ComModule *m) {
            tasks.push_back(m == gKELDCOM_ENG ? "maintenance" : "maintenance of another");
        },
        .containerMirror = [](ComModule *) { tasks.push_back("mirror"); },
    };
    gKELDCOM_MODULES[KELDCOM_MOD_CONTAINERS] = &containers;
    start();
    const auto after = [](uint32_t frames) {
        CPT_ADD_FRAMES(&sNow, frames);
        _CP_ASYNC_TASKS();
    };
    after(24);
    EXPECT_TRUE(tasks.empty());
    after(1);
    EXPECT_EQ(tasks, (std::vector<std::string>{"mirror"}));
    after(25);
    EXPECT_EQ(tasks, (std::vector<std::string>{"mirror", "maintenance", "mirror"}));
    KELDCOM_KILL();
    // Each step of 50 frames spans one maintenance and two mirror intervals, so a surviving timer
    // would add to the list.
    for (int i = 0; i < 3; i++) after(50);
    EXPECT_EQ(tasks.size(), 3u) << "a stopped engine's tasks are gone";
    // Takes the test clock out again, so that later tests do not run on a time that stands still.
    CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
}

TEST_F(ComEngine, GarbageIsCollectedOnceItsDeadlinePassedWhenAutomatic)
{
    static int collections;
    collections = 0;
    // Not const, because the work function is put into its array slot by index after the
    // initialisation.
    static KELDCOM_MODULE collector = {.name = "deletion"};
    collector.transWork[KELDCOM_TRANS_GARBAGE] = [](KELDCOM_TRANS *t) {
        collections++;
        EXPECT_EQ(t->message, nullptr) << "nobody asked";
        NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, t->number);
    };
    gKELDCOM_MODULES[KELDCOM_MOD_DELETE] = &collector;
    for (uint8_t automatic : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(int(automatic));
        collections = 0;
        // Both container intervals are 0, so no container task runs beside the collection.
        writeSetup(dir, 0, 0, automatic);
        PLAT_TICKS_FIX(1, 1000);
        start();
        // The deadline lies 10 * 60 = 600 ticks ahead: the idle at tick 1000 comes too early, the
        // one at 1600 finds it passed.
        gKELDCOM_ENG->garbageDeadline = TIMEOUT_MARK(0, 10);
        KELDCOM_IDLE();
        turns();
        EXPECT_EQ(collections, 0) << "not yet";
        PLAT_TICKS_FIX(1, 1000 + 10 * 60);
        KELDCOM_IDLE();
        turns();
        // A second idle after the deadline shows that one deadline gives one collection, not one
        // per idle.
        KELDCOM_IDLE();
        turns();
        EXPECT_EQ(collections, automatic ? 1 : 0);
        // The automatic collection clears the deadline; without it the deadline stays set.
        EXPECT_EQ(gKELDCOM_ENG->garbageDeadline == 0, automatic == 1);
        KELDCOM_KILL();
    }
}

// A process without the content bit registers the hook on the bus and
// starts no engine.
TEST_F(ComEngine, WithoutTheContentBitTheHookIsRegisteredAndNoEngineStarts)
{
    CP_RES_RESET();   // no splash picture
    _KELD_APPL_RESET();
    gSHELL_OPTIONS.settingsDir = dir.c_str();
    STDSetAppParams();
    KELD_APPL_SETUP_REC setup;
    KELD_APPL_SETUP_DEFAULTS(&setup);
    const auto *p = reinterpret_cast<const uint8_t *>(&setup);
    TEST_WRITE_FILE(dir + "/KELD Setup", Bytes(p, p + sizeof setup));
    _KELD_APPL_UNREGISTER();
    KELDCOM_REGISTER();
    static std::vector<std::string> registered;
    registered.clear();
    // Stands in for the bus: it notes registrations under the content id only and answers 1 to
    // every module.
    gKELD_APPL_ACM.imcRegisterModule = [](uint32_t id, KELD_IMC_HOOK hook, uint32_t, uint32_t, uint32_t, uint32_t,
                                          int32_t) -> int32_t {
        if (id == KELD_IMC_ID_CONTENT) registered.push_back(hook == KELDCOM_IMC_HOOK ? "mcom" : "mcom, another hook");
        return 1;
    };
    // With recorders in every slot, a module started by mistake would show in the log.
    recordAll(path("COM Setup"));
    KELD_APPL_INIT_PREPARE(KELD_MOD_CLIENT_UI);
    KELD_APPL_INIT();
    EXPECT_EQ(registered, std::vector<std::string>{"mcom"});
    EXPECT_EQ(gKELDCOM_ENG, nullptr);
    EXPECT_TRUE(gCalls.empty());
    KELD_APPL_KILL();
    _KELD_APPL_UNREGISTER();
    _KELD_APPL_RESET();
    // The options hold a pointer into the fixture's folder string, so they are cleared before that
    // string goes away.
    gSHELL_OPTIONS = {};
    CP_RES_RESET();
}

// A modules folder where "COM" cannot be made: no base, no settings file,
// the engine still serves its defaults and answers what needs no base.
TEST_F(ComEngine, WithoutItsFolderTheEngineRunsOnDefaults)
{
    TEST_WRITE_FILE(dir + "/COM", Bytes{'x'});   // a file where the folder goes
    start();
    EXPECT_EQ(gKELDCOM_ENG->base, nullptr);
    ComOutcome &setup = send(KELDCOM_IMC_GET_SETUP, {});
    ASSERT_EQ(setup.data.size(), KELDCOM_SETUP_SIZE);
    // The reply carries the record in its stored big-endian form, so the field is read by offset
    // and converted.
    EXPECT_EQ(CORE_GET_BE32(setup.data.data() + offsetof(KELDCOM_SETUP, maintenanceSeconds)),
              KELDCOM_SETUP_MAINTENANCE_DEFAULT);
    // A change without a turn to run in is answered at once and not taken.
    ComOutcome &del = send(KELDCOM_IMC_DELETE, COM_BE32S({7, 0, CP_FOURCC("clip"), 0}));
    // Not taken, yet answered exactly once: the sender is not left waiting although nothing was
    // queued.
    EXPECT_EQ(del.taken, 0);
    EXPECT_EQ(del.answers, 1);
    EXPECT_EQ(KELDCOM_TRANS_COUNT(), 0u);
    const std::string log = TEST_FILED_MESSAGES();
    EXPECT_NE(log.find("Cannot make the engine folder"), std::string::npos) << log;
    EXPECT_NE(log.find("queues no transaction"), std::string::npos) << log;
    KELDCOM_KILL();
    // A normal stop writes the settings file below this path; here the blocking file must keep its
    // single byte.
    EXPECT_EQ(TEST_READ_FILE(dir + "/COM"), Bytes{'x'}) << "nothing written over it";
}

#undef REC

}  // namespace comeng_test
