// 'mcom' between a workstation and a real server: keld with the content,
// access and resource bits on a loopback port chosen at run time, and this
// test process as the logged-on station, whose own 'mcom' hook takes
// nothing, so every request is answered (or returned) by the server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/acmeng.h"
#include "app/acmlink.h"
#include "app/acmrows.h"
#include "app/clmsess.h"
#include "com_fixture.h"
#include "comm/client.h"
#include "core/files.h"
#include "db/job.h"
#include "db/record.h"
#include "content/comhooks.h"
#include "content/comids.h"
#include "content/content.h"
#include "content/content_server.h"
#include "db/hooks.h"
#include "engine/comprojsrv.h"
#include "engine/comtlsrv.h"
#include "support/appgui.h"

namespace mcom_remote_test {

uint32_t gStationTakes, gHookInstalls;

// The content client's installation of its hooks, as registered, counted.
int32_t (*gInstallHooks)(void);
int32_t countedInstall(void)
{
    gHookInstalls++;
    return gInstallHooks();
}

// The station's hook: the engine's, counting what it takes.
int32_t stationHook(void *m, uint32_t code, void *data, uint32_t size, uint32_t refcon, uint32_t flags, int32_t mode)
{
    const int32_t r = KELDCOM_IMC_HOOK(m, code, data, size, refcon, flags, mode);
    if (mode == KELD_IMC_MODE_REQUEST && r) gStationTakes++;
    return r;
}

struct McomRemote : ContentServer {
    std::vector<ComOutcome *> outcomes;

    void SetUp() override
    {
        ContentServer::SetUp();
        // The server's engine settings: Cyrillic word index.
        KELDCOM_SETUP s;
        KELDCOM_SETUP_DEFAULTS(&s);
        s.language = CORE_BE(uint32_t(1));
        mkdir((dir + "/server/KELD Modules").c_str(), 0755);
        mkdir((dir + "/server/KELD Modules/COM").c_str(), 0755);
        const auto *p = reinterpret_cast<const uint8_t *>(&s);
        TEST_WRITE_FILE(dir + "/server/KELD Modules/COM/COM Setup", Bytes(p, p + sizeof s));
    }
    // The server started, and this process its station with its own hook.
    void begin()
    {
        ASSERT_NO_FATAL_FAILURE(ContentServer::begin());
        gStationTakes = gHookInstalls = 0;
        KELD_CONTENT_REGISTER();
        gInstallHooks = gKELD_APPL_CONTENT.comDbInstallHooks;
        ASSERT_NE(gInstallHooks, nullptr);
        gKELD_APPL_CONTENT.comDbInstallHooks = countedInstall;
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, stationHook, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        ContentServer::TearDown();
        for (ComOutcome *o : outcomes) delete o;
    }
    // The guest when user is empty.
    bool loggedOn(const std::string &user, const std::string &password) { return logOn(user, password); }
    // A request to the server ('mcom' unless said), waited for until it is
    // answered or comes back: the send answers 1 for an answer, 0 for a return.
    ComOutcome &send(uint32_t code, const Bytes &payload, uint32_t module = KELD_IMC_ID_CONTENT)
    {
        return COM_TEST_SEND(outcomes, module, code, payload, KELDACM_IMC_F_WAIT);
    }
    // The server's log came to hold `text` (within 10 s).
    bool serverSaid(const std::string &text)
    {
        return TEST_WAIT_UNTIL([&] { return serverLog().find(text) != std::string::npos; }, 10);
    }
};

Bytes sized(size_t n, std::initializer_list<uint32_t> words)
{
    Bytes b = COM_BE32S(words);
    b.resize(n, 0);
    return b;
}

TEST_F(McomRemote, TheServerAnswersTheTableAndRefusesWrongSizes)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(loggedOn("Administrator", KELD_TEST_ADMIN_PASSWORD(dir + "/server"))) << TEST_FILED_MESSAGES();
    // The content base lives on the server: the logon installed its hooks here, once.
    EXPECT_EQ(gHookInstalls, 1u);
    EXPECT_EQ(std::count_if(gNTMHOOKS, gNTMHOOKS + gNUM_NTMHOOKS,
                            [](const NTM_HOOK &h) { return h.baseId == KELD_COM_BASE_ID; }),
              41);
    // The logon read the server's settings through 58.
    EXPECT_TRUE(KELD_TEST_PUMP_STATION([] { return gFCL->info.language == 1; }, 30));
    const Bytes setup = send(KELDCOM_IMC_GET_SETUP, {}).data;
    ASSERT_EQ(setup.size(), KELDCOM_SETUP_SIZE);
    EXPECT_EQ(CORE_GET_BE32(setup.data() + offsetof(KELDCOM_SETUP, language)), 1u);
    Bytes changed = setup;
    CORE_PUT_BE32(changed.data() + offsetof(KELDCOM_SETUP, defaultContainer), 0x00C0FFEE);

    const uint32_t kClip = CP_FOURCC("clip");
    Bytes text = {4, 'P', 'r', 'e', 'v', 0, 0};
    struct Case {
        const char *what;
        uint32_t code;
        Bytes payload;
        int answered;
        size_t replySize;   // answered with the request's code
    };
    const Case cases[] = {
        {"all containers", KELDCOM_IMC_SYNC_CONTAINERS, {}, 1, 0},
        {"thing 1: empty", KELDCOM_IMC_DELETE, COM_BE32S({1, 0, kClip, 0}), 1, 0},
        {"thing 9: after its turn", KELDCOM_IMC_DELETE, COM_BE32S({9, 0, kClip, 0}), 1, 0},
        {"short", KELDCOM_IMC_DELETE, Bytes(15), 0, 0},
        {"without bit 31", KELDCOM_IMC_MATERIAL_JOB, COM_BE32S({5, 0, 6, 0}), 1, 0},
        {"long", KELDCOM_IMC_MATERIAL_JOB, Bytes(17), 0, 0},
        {"the address", KELDCOM_IMC_GET_GRAPHICS_ADR, {}, 1, 456},
        {"short", KELDCOM_IMC_SET_GRAPHICS_ADR, Bytes(455), 0, 0},
        {"a word", KELDCOM_IMC_SET_GRAPHICS_CONTAINER, COM_BE32S({77}), 1, 0},
        {"reads it", KELDCOM_IMC_GET_GRAPHICS_CONTAINER, {}, 1, 4},
        {"short", KELDCOM_IMC_SET_CONTAINER, Bytes(3), 0, 0},
        {"text", KELDCOM_IMC_SET_PREVIEW_DEVICE, text, 1, 0},
        {"beyond the payload", KELDCOM_IMC_SET_PREVIEW_DEVICE, Bytes{9, 'x'}, 0, 0},
        {"length + 1", KELDCOM_IMC_GET_PREVIEW_DEVICE, {}, 1, 5},
        {"nothing counted", KELDCOM_IMC_ADD_MATERIAL, sized(16, {3, 0x80000000u, 0}), 1, 16},
        {"counted, not held", KELDCOM_IMC_ADD_MATERIAL, sized(16, {3, 0, 0x00010000}), 0, 0},
        {"reference", KELDCOM_IMC_ADD_REFERENCE, sized(576, {3, CP_FOURCC("mate")}), 1, 0},
        {"short", KELDCOM_IMC_ADD_REFERENCE, Bytes(575), 0, 0},
        {"the record back", KELDCOM_IMC_CLIP_NAME, sized(576, {3, 7}), 1, 576},
        {"long", KELDCOM_IMC_CLIP_NAME, Bytes(577), 0, 0},
        {"collect", KELDCOM_IMC_COLLECT_GARBAGE, {}, 1, 0},
        {"of 1555 bytes", KELDCOM_IMC_SET_SETUP, Bytes(changed.begin(), changed.end() - 1), 0, 0},
        {"whole", KELDCOM_IMC_SET_SETUP, changed, 1, 0},
        {"answered, then nobody's", KELDCOM_IMC_RE_INDEX, COM_BE32S({0}), 1, 0},
        {"none", KELDCOM_IMC_RE_INDEX, {}, 0, 0},
        {"answered", KELDCOM_IMC_MARKER_DESCRIPTIONS, COM_BE32S({0}), 1, 0},
        {"answered", KELDCOM_IMC_CLIP_DESCRIPTIONS, COM_BE32S({0}), 1, 0},
        {"detach", KELDCOM_IMC_DETACH_MATERIAL, Bytes(16), 1, 0},
        {"short", KELDCOM_IMC_ATTACH_MATERIAL, Bytes(15), 0, 0},
        {"creator", KELDCOM_IMC_SET_CREATOR, sized(576, {kClip, 4}), 1, 0},
        {"short", KELDCOM_IMC_SET_CREATOR, Bytes(575), 0, 0},
        {"above the table", KELDCOM_IMC_LAST_REQUEST + 1, {}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ComOutcome &o = send(c.code, c.payload);
        EXPECT_EQ(o.taken, c.answered);
        EXPECT_EQ(o.answers, c.answered);
        EXPECT_EQ(o.returned, 1 - c.answered) << "what the server did not take comes back";
        if (c.answered) {
            EXPECT_EQ(o.code, c.code);
            EXPECT_EQ(o.data.size(), c.replySize);
        }
    }
    EXPECT_EQ(gStationTakes, 0u) << "the station's hook takes nothing";
    // The settings as the server keeps them now: the whole 59, not the short one.
    EXPECT_EQ(send(KELDCOM_IMC_GET_SETUP, {}).data, changed);
    const std::vector<uint8_t> err = TEST_READ_FILE(dir + "/server.err");
    EXPECT_EQ(KELD_TEST_WAIT(server, 0), -1) << "the server lived through it: " << std::string(err.begin(), err.end());
}

TEST_F(McomRemote, AGuestReadsButChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(loggedOn("", "")) << TEST_FILED_MESSAGES();
    const Bytes setup = send(KELDCOM_IMC_GET_SETUP, {}).data;
    ASSERT_EQ(setup.size(), KELDCOM_SETUP_SIZE);
    Bytes changed = setup;
    changed[offsetof(KELDCOM_SETUP, autoGarbage)] = 1;
    struct Case {
        const char *what;
        uint32_t code;
        Bytes payload;
    };
    const Case refused[] = {
        {"settings", KELDCOM_IMC_SET_SETUP, changed},
        {"a word", KELDCOM_IMC_SET_GRAPHICS_CONTAINER, COM_BE32S({5})},
        {"a text", KELDCOM_IMC_SET_PREVIEW_DEVICE, Bytes{1, 'x'}},
        {"delete", KELDCOM_IMC_DELETE, COM_BE32S({9, 0, CP_FOURCC("clip"), 0})},
        {"add material", KELDCOM_IMC_ADD_MATERIAL, Bytes(16)},
        {"add a reference", KELDCOM_IMC_ADD_REFERENCE, Bytes(576)},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.code, c.payload).answers, 0);
    }
    EXPECT_EQ(send(KELDCOM_IMC_GET_SETUP, {}).data, setup);
    // The work on the base: each refused for the right it exercises, before
    // it starts (the re-index and the conversions come back unhandled
    // even when taken, so the server's log tells).
    const Case work[] = {
        {"sync every container", KELDCOM_IMC_SYNC_CONTAINERS, {}},
        {"a material job", KELDCOM_IMC_MATERIAL_JOB, COM_BE32S({9, KELDCOM_REQ_F_ATTACH, 0, 0})},
        {"collect garbage", KELDCOM_IMC_COLLECT_GARBAGE, {}},
        {"re-index", KELDCOM_IMC_RE_INDEX, COM_BE32S({0})},
        {"marker descriptions", KELDCOM_IMC_MARKER_DESCRIPTIONS, COM_BE32S({0})},
        {"clip descriptions", KELDCOM_IMC_CLIP_DESCRIPTIONS, COM_BE32S({0})},
        {"copy materials", KELDCOM_IMC_DETACH_MATERIAL, COM_BE32S({9, 0, 10, 0})},
        {"replace materials", KELDCOM_IMC_ATTACH_MATERIAL, COM_BE32S({9, 0, 10, 0})},
        {"set the creator", KELDCOM_IMC_SET_CREATOR, Bytes(576)},
    };
    for (const Case &c : work) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.code, c.payload).answers, 0);
        EXPECT_TRUE(serverSaid("code " + std::to_string(c.code) + ": no right for user"));
    }
}

// An editor whose group may browse and delete clips and only browse
// materials: each change needs its own right, in its own area.
TEST_F(McomRemote, EachChangeNeedsItsRightInItsArea)
{
    // The server's access base, made here first.
    settings = dir + "/server";
    gSHELL_OPTIONS.settingsDir = settings.c_str();
    STDSetAppParams();
    CP_FSSPEC modules{};
    ASSERT_EQ(FT_PATH_TO_SPEC((dir + "/server/KELD Modules").c_str(), &modules, 1), 0);
    KELDACM_INIT(&modules);
    ASSERT_NE(gKELDACM_ENG, nullptr);
    NTM_BASE *b = gKELDACM_ENG->base;
    uint32_t rights[KELDACM_RIGHTS_WORDS] = {};
    rights[KELDACM_RIGHTS_CLIPS] = NTM_ACCESS_BROWSE | NTM_ACCESS_DELETE;
    rights[KELDACM_RIGHTS_MATERIALS] = NTM_ACCESS_BROWSE;
    rights[KELDACM_RIGHTS_GENERAL] = NTM_ACCESS_BROWSE | NTM_ACCESS_MODIFY;
    ASSERT_TRUE(KELD_TEST_ADD_EDITOR(b, "Cut twice", rights));
    KELDACM_KILL();
    TEST_RESET_PROCESS();   // the station starts as a new process would

    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(loggedOn("editor", "Cut twice")) << TEST_FILED_MESSAGES();
    Bytes setup = send(KELDCOM_IMC_GET_SETUP, {}).data;
    ASSERT_EQ(setup.size(), KELDCOM_SETUP_SIZE);
    struct Case {
        const char *what;
        uint32_t code;
        Bytes payload;
        int answered;
    };
    const Case cases[] = {
        {"delete a clip", KELDCOM_IMC_DELETE, COM_BE32S({9, 0, CP_FOURCC("clip"), 0}), 1},
        {"delete a material", KELDCOM_IMC_DELETE, COM_BE32S({9, 0, CP_FOURCC("mate"), 0}), 0},
        {"settings: modify is not full access", KELDCOM_IMC_SET_SETUP, setup, 0},
        {"add material", KELDCOM_IMC_ADD_MATERIAL, Bytes(16), 0},
        {"add a reference", KELDCOM_IMC_ADD_REFERENCE, Bytes(576), 0},
        {"name a clip", KELDCOM_IMC_CLIP_NAME, Bytes(576), 1},
        {"a material job: modify is not given", KELDCOM_IMC_MATERIAL_JOB, COM_BE32S({9, 0, 10, 0}), 0},
        {"collect garbage: no delete on materials", KELDCOM_IMC_COLLECT_GARBAGE, {}, 0},
        {"sync every container: no full access", KELDCOM_IMC_SYNC_CONTAINERS, {}, 0},
        {"set the creator: no modify on clips", KELDCOM_IMC_SET_CREATOR, Bytes(576), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.code, c.payload).answers, c.answered);
    }
}

// 'mcot' on a station: its hook takes nothing, and the server's timeline
// server answers in its own byte order.
TEST_F(McomRemote, TheTimelineServerAnswersTheStation)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(loggedOn("Administrator", KELD_TEST_ADMIN_PASSWORD(dir + "/server"))) << TEST_FILED_MESSAGES();
    KELD_COM_TL_SRV_REGISTER_MODULE();
    EXPECT_EQ(gKELD_COM_TL_SRV_IS_HERE, 0);
    const Bytes record = sized(KELD_COM_TL_COMPLETION_SIZE, {5, 6});
    struct Case {
        const char *what;
        uint32_t code;
        Bytes payload;
        int32_t answered;
        uint32_t reply;
        Bytes data;
    };
    const Case cases[] = {
        {"dispose of no job", KELD_COM_TL_REQ_DISPOSE, sized(8, {5, 6}), 1, KELD_COM_TL_REQ_DISPOSE, {}},
        {"undo of no job", KELD_COM_TL_REQ_UNDO, sized(12, {5, 6, 9}), 1, KELD_COM_TL_UNDO_FAILED, record},
        {"redo of no job", KELD_COM_TL_REQ_REDO, sized(12, {5, 6, 9}), 1, KELD_COM_TL_REDO_FAILED, record},
        {"undo too short", KELD_COM_TL_REQ_UNDO, sized(8, {5, 6}), 1, KELD_COM_TL_UNDO_FAILED, record},
        {"no handler", 18, sized(8, {}), 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ComOutcome &o = send(c.code, c.payload, KELD_IMC_ID_TIMELINE);
        EXPECT_EQ(o.answers, c.answered);
        if (!c.answered) continue;
        EXPECT_EQ(o.code, c.reply);
        EXPECT_EQ(o.data, c.data);
    }
}

TEST_F(McomRemote, AGuestsUndoIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(loggedOn("", "")) << TEST_FILED_MESSAGES();
    KELD_COM_TL_SRV_REGISTER_MODULE();
    ComOutcome &o = send(KELD_COM_TL_REQ_UNDO, sized(12, {5, 6, 9}), KELD_IMC_ID_TIMELINE);
    EXPECT_EQ(o.code, KELD_COM_TL_UNDO_FAILED);
    EXPECT_EQ(o.data, sized(KELD_COM_TL_COMPLETION_SIZE, {5, 6}));
    // Refused before any job was looked for.
    EXPECT_TRUE(serverSaid("code 37: no right for user"));
}

// A bin change for the project server, 'mcop' on the same server.
Bytes binAdd(uint32_t bin, uint32_t thing)
{
    Bytes add(KELD_COM_PROJECT_REQUEST_SIZE, 0);
    CORE_PUT_BE32(add.data() + KELD_COM_PROJECT_REQ_BIN, bin);
    CORE_PUT_BE32(add.data() + KELD_COM_PROJECT_REQ_THING, thing);
    CORE_PUT_BE32(add.data() + KELD_COM_PROJECT_REQ_TYPE, CP_FOURCC("clip"));
    return add;
}

// A proved user's bin change is answered when done; a code the project
// server does not know comes back unhandled.
TEST_F(McomRemote, TheProjectServerAnswersAProvedUser)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(loggedOn("Administrator", KELD_TEST_ADMIN_PASSWORD(dir + "/server"))) << TEST_FILED_MESSAGES();
    ComOutcome &added = send(KELD_COM_PROJECT_ADD_ITEM, binAdd(3, 41), KELD_IMC_ID_PROJECT);   // a system bin
    EXPECT_EQ(added.taken, 1);
    EXPECT_EQ(added.answers, 1);
    EXPECT_EQ(added.code, KELD_COM_PROJECT_ADD_ITEM + 1);
    ComOutcome &unknown = send(60, binAdd(3, 41), KELD_IMC_ID_PROJECT);
    EXPECT_EQ(unknown.taken, 0);
    EXPECT_EQ(unknown.answers, 0);
}

// A guest is no proved user: his bin change is not taken.
TEST_F(McomRemote, TheProjectServerRefusesAGuest)
{
    ASSERT_NO_FATAL_FAILURE(begin());
    ASSERT_TRUE(loggedOn("", "")) << TEST_FILED_MESSAGES();
    ComOutcome &o = send(KELD_COM_PROJECT_ADD_ITEM, binAdd(3, 41), KELD_IMC_ID_PROJECT);
    EXPECT_EQ(o.taken, 0);
    EXPECT_EQ(o.answers, 0);
}

}  // namespace mcom_remote_test
