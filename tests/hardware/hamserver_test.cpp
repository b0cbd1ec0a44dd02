// The hardware engine in a real server (keld --mask 0x38), or in a process
// of its own beside one (--mask 0x08 beside 0x30), and this process a
// workstation: the setup requests by who sends them, a request of the wrong
// size, "HAM Setup" as the settings command reads it, and this computer's
// device row at a logon (with 0x3D) by the user's resource rights.
#include "content/content_server.h"
#include "app/clmsess.h"
#include "app/remdata.h"
#include "comm/address.h"
#include "core/byteorder.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "hardware/hamrec.h"
#include "hardware/hardware.h"
#include "ham_fixture.h"

namespace {

using ham_test::Answer;
using ham_test::keep;

struct HamServer : ContentServer {
    void TearDown() override
    {
        gKELD_APPL_HARDWARE = {};
        ContentServer::TearDown();
    }
    void logOnAs(const std::string &user)
    {
        ASSERT_NO_FATAL_FAILURE(begin("0x38"));
        ASSERT_TRUE(logOn(user, user.empty() ? "" : adminPassword())) << TEST_FILED_MESSAGES();
        KELDHAM_REGISTER();   // the station's hook: conversions only
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, gKELD_APPL_HARDWARE.engine.imcHook, 0, 0, 0, 0, 0);
        settle();
    }
    // The answer to one request; calls stays 0 when none came.
    Answer ask(uint32_t code, const void *data, uint32_t size)
    {
        Answer a;
        EXPECT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_HARDWARE, code, data, size, keep, uintptr_t(&a), 0), 1);
        pump([&] { return a.calls > 0; }, 20);
        return a;
    }
};

TEST_F(HamServer, TheAdministratorSetsTheSetupAndTheSettingsCommandReadsIt)
{
    ASSERT_NO_FATAL_FAILURE(logOnAs("Administrator"));
    Answer a = ask(KELDHAM_MSG_SETUP_GET, nullptr, 0);
    ASSERT_EQ(a.data.size(), KELDHAM_SETUP_SIZE);
    EXPECT_EQ(CORE_GET_BE16(a.data.data() + 4), KELDHAM_SETUP_LEAD_DEFAULT);
    uint8_t set[KELDHAM_SETUP_SIZE] = {};
    CORE_PUT_BE32(set, KELDHAM_SETUP_F_POOLS);
    CORE_PUT_BE16(set + 4, 12);
    a = ask(KELDHAM_MSG_SETUP_SET, set, sizeof set);
    EXPECT_EQ(a.code, uint32_t(KELDHAM_MSG_SETUP_SET));
    a = ask(KELDHAM_MSG_SETUP_GET, nullptr, 0);
    ASSERT_EQ(a.data.size(), KELDHAM_SETUP_SIZE);
    EXPECT_EQ(CORE_GET_BE16(a.data.data() + 4), 12);
    // A control record of 11 bytes comes back untaken.
    uint8_t control[11] = {};
    a = ask(KELDHAM_MSG_CONTROL, control, sizeof control);
    EXPECT_EQ(a.code, uint32_t(-1)) << "the request came back";
    EXPECT_NE(serverLog().find("wrong size"), std::string::npos);
    KELD_TEST_STOP(server);
    const KELD_TEST_CLI r = KELD_TEST_SETTINGS(dir + "/server", {"--get", "HAM Setup.lead"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("12"), std::string::npos) << r.out;
}

TEST_F(HamServer, AGuestReadsTheSetupButMayNotSetIt)
{
    ASSERT_NO_FATAL_FAILURE(logOnAs(""));
    Answer a = ask(KELDHAM_MSG_SETUP_GET, nullptr, 0);
    ASSERT_EQ(a.data.size(), KELDHAM_SETUP_SIZE);
    uint8_t set[KELDHAM_SETUP_SIZE] = {};
    CORE_PUT_BE16(set + 4, 30);
    a = ask(KELDHAM_MSG_SETUP_SET, set, sizeof set);
    EXPECT_EQ(a.code, uint32_t(-1)) << "refused: it came back";
    a = ask(KELDHAM_MSG_SETUP_GET, nullptr, 0);
    ASSERT_EQ(a.data.size(), KELDHAM_SETUP_SIZE);
    EXPECT_EQ(CORE_GET_BE16(a.data.data() + 4), KELDHAM_SETUP_LEAD_DEFAULT);
    EXPECT_NE(serverLog().find("A request was refused"), std::string::npos) << serverLog();
}

// The engine on a machine of its own logs on with the command line's user
// and announces 'mham' once proved; a station's requests reach it through
// the server, which judges their sender: the engine hears each as its own.
struct HamEngineBeside : HamServer {
    pid_t engine = -1;
    void TearDown() override
    {
        KELD_TEST_STOP(engine);
        if (HasFailure()) ADD_FAILURE() << "the engine's log:\n" << engineLog();
        HamServer::TearDown();
    }
    void logOnBeside(const std::string &user)
    {
        ASSERT_NO_FATAL_FAILURE(begin("0x30"));
        engine = engineBeside("0x08");
        ASSERT_GT(engine, 0);
        ASSERT_TRUE(logOn(user, user.empty() ? "" : adminPassword())) << TEST_FILED_MESSAGES();
        KELDHAM_REGISTER();   // the station's hook: conversions only
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, gKELD_APPL_HARDWARE.engine.imcHook, 0, 0, 0, 0, 0);
        // Its first announcement, before the proof, is refused; the one after it is taken.
        ASSERT_TRUE(pump([&] { return serverLog().find("Added Remote Module") != std::string::npos; }, 60));
    }
    uint16_t lead()
    {
        const Answer a = ask(KELDHAM_MSG_SETUP_GET, nullptr, 0);
        EXPECT_EQ(a.data.size(), KELDHAM_SETUP_SIZE);
        return a.data.size() == KELDHAM_SETUP_SIZE ? CORE_GET_BE16(a.data.data() + 4) : 0;
    }
};

TEST_F(HamEngineBeside, TheAdministratorSetsTheSetupOfAnEngineOnAnotherMachine)
{
    ASSERT_NO_FATAL_FAILURE(logOnBeside("Administrator"));
    EXPECT_EQ(lead(), KELDHAM_SETUP_LEAD_DEFAULT);
    uint8_t set[KELDHAM_SETUP_SIZE] = {};
    CORE_PUT_BE16(set + 4, 30);
    EXPECT_EQ(ask(KELDHAM_MSG_SETUP_SET, set, sizeof set).code, uint32_t(KELDHAM_MSG_SETUP_SET));
    EXPECT_EQ(lead(), 30);
}

TEST_F(HamEngineBeside, TheServerRefusesAGuestsChangeForAnEngineOnAnotherMachine)
{
    ASSERT_NO_FATAL_FAILURE(logOnBeside(""));
    uint8_t set[KELDHAM_SETUP_SIZE] = {};
    CORE_PUT_BE16(set + 4, 30);
    EXPECT_EQ(ask(KELDHAM_MSG_SETUP_SET, set, sizeof set).code, uint32_t(-1)) << "refused: it came back";
    EXPECT_NE(serverLog().find("A request was refused"), std::string::npos) << serverLog();
    EXPECT_EQ(lead(), KELDHAM_SETUP_LEAD_DEFAULT);
}

// This computer's device row as another station finds it: its name, or
// "(none)"; with `rename` given, renamed to it first.
std::string computerName(CLS_CLIENT *c, const char *rename = nullptr)
{
    NTM_CURS *cur = NTM_CURS_NEW_WHERE(KELDREM_BASE_ID, CP_FOURCC("DEVE"), NTM_CURS_F_RAW, c, CP_FOURCC("DATE"),
                                       CLS_GET_HARDWARE_ADR(nullptr));
    if (!cur) return "(none)";
    std::string name = "(none)";
    if (NTM_CURS_RECORD_COUNT(cur, 0) == 1) {
        uint8_t t[256] = {};
        if (rename && NTM_CURS_RECORD_TO_SELECTION(cur, cur, 0, 0)) {
            STR_C2P(rename, t);
            NTM_CURS_FIELD_SET_EXTENDED(cur, 1, CP_FOURCC("NAME"), 0, t, 0, NTM_CURS_SET_QUIET);
            EXPECT_EQ(NTM_CURS_SELECTION_MODIFY(cur, 1), 1);
        }
        NTM_CURS_FIELD_GET(cur, rename ? 1 : 0, CP_FOURCC("NAME"), 0, t, sizeof t);
        name = STR_TEXT(t);
    }
    NTM_CURS_DISPOSE(&cur);
    return name;
}

// This computer's row (the server's engine made it at its start) renamed
// by another station, then this workstation logged on as `user`: the
// row's name after the logon, and what the station said meanwhile.
struct AfterLogon {
    std::string name, said;
};

// An editor whose groups give no rights in the resources logs on: the logon
// goes on, the row is left as it was and the refusal is said once. The
// Administrator's logon names the row again.
TEST_F(HamServer, AUserWithoutResourceRightsLogsOnUnregistered)
{
    const auto logOnAfterRename = [this](const char *user, const std::string &password) {
        AfterLogon r;
        KELDHAM_REGISTER();   // the logon's registration, as where the engine does not run
        CLS_CLIENT *admin = station("Administrator", adminPassword());
        EXPECT_NE(admin, nullptr);
        if (!admin) return r;
        EXPECT_TRUE(pump([&] { return computerName(admin) != "(none)"; }, 20)) << serverLog();
        EXPECT_EQ(computerName(admin, "Renamed"), "Renamed");
        TEST_FILED_MESSAGES();
        EXPECT_TRUE(logOn(user, password)) << TEST_FILED_MESSAGES();
        EXPECT_NE(KELDCLM_GET_CURRENT_INFO(), nullptr) << "logged on";
        r.said = TEST_FILED_MESSAGES();
        settle(2);
        r.name = computerName(admin);
        r.said += TEST_FILED_MESSAGES();
        return r;
    };
    constexpr const char *kPassword = "No resources";
    NTM_BASE *b = KELD_TEST_OPEN_ACCESS_BASE(dir + "/server");
    ASSERT_NE(b, nullptr);
    uint32_t rights[KELDACM_RIGHTS_WORDS] = {};
    rights[KELDACM_RIGHTS_HARDWARE] = NTM_ACCESS_BROWSE;
    ASSERT_TRUE(KELD_TEST_ADD_EDITOR(b, kPassword, rights));
    KELDACM_KILL();
    TEST_RESET_PROCESS();
    ASSERT_NO_FATAL_FAILURE(begin("0x3D"));
    const AfterLogon editor = logOnAfterRename("editor", kPassword);
    EXPECT_EQ(editor.name, "Renamed") << "not registered";
    size_t refusals = 0;
    for (size_t at = editor.said.find("[HAM] Cannot"); at != std::string::npos; at = editor.said.find("[HAM] Cannot", at + 1))
        refusals++;
    EXPECT_EQ(refusals, 1u) << editor.said;
}

TEST_F(HamServer, TheAdministratorsLogonNamesThisComputersRowAgain)
{
    ASSERT_NO_FATAL_FAILURE(begin("0x3D"));
    KELDHAM_REGISTER();
    CLS_CLIENT *admin = station("Administrator", adminPassword());
    ASSERT_NE(admin, nullptr);
    ASSERT_TRUE(pump([&] { return computerName(admin) != "(none)"; }, 20)) << serverLog();
    EXPECT_EQ(computerName(admin, "Renamed"), "Renamed");
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    uint8_t machine[256] = {};
    CLS_GET_MACHINE_NAME(machine);
    if (machine[0] > 63) machine[0] = 63;
    EXPECT_TRUE(pump([&] { return computerName(admin) == STR_TEXT(machine); }, 20)) << computerName(admin);
}

}  // namespace

