// The hardware engine in a real server (keld --mask 0x38), or in a process
// of its own beside one (--mask 0x08 beside 0x30), and this process a
// workstation: the setup requests by who sends them, a request of the wrong
// size, and "HAM Setup" as the settings command reads it.
#include "content/content_server.h"
#include "core/byteorder.h"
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

}  // namespace

