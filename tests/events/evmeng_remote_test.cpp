// The event manager's engine in a real server (keld --mask 0x35) and a
// workstation of this process: "EVM Setup" read and written through
// 'mevm' codes 9 and 10, a guest's write refused, the test entry 11
// answered, the settings command reading what code 10 wrote, and the
// event base's display hooks installed by the workstation's logon.
#include <gtest/gtest.h>

#include <vector>

#include "events/evm_server.h"
#include "db/hooks.h"
#include "events/evmeng.h"
#include "events/evmhooks.h"

namespace {

struct Answer {
    uint32_t code = 0xFFFF;
    std::vector<uint8_t> data;
};

void replied(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t, int32_t)
{
    auto *a = reinterpret_cast<Answer *>(refcon);
    a->code = code;
    const auto *p = static_cast<const uint8_t *>(data);
    a->data.assign(p, p + (data ? size : 0));
}

Answer ask(uint32_t code, const std::vector<uint8_t> &payload = {})
{
    Answer a;
    EXPECT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, code, payload.empty() ? nullptr : payload.data(),
                               uint32_t(payload.size()), replied, reinterpret_cast<uintptr_t>(&a), KELDACM_IMC_F_WAIT),
              1)
        << "'mevm' " << code;
    return a;
}

}  // namespace

// A fresh server answers 9 with two zero bytes; the Administrator's 10
// shows in 9 and, once the server stopped, in "EVM Setup"; 10 of another
// size and 11 answer 0 and change nothing.
TEST_F(EvmServer, TheAdministratorSetsTheSetup)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    Answer a = ask(KELDEVM_MSG_SETUP_GET);
    EXPECT_EQ(a.code, KELDEVM_MSG_SETUP_GET);
    EXPECT_EQ(a.data, (std::vector<uint8_t>{0, 0}));
    EXPECT_TRUE(ask(KELDEVM_MSG_SETUP_SET, {1, 3}).data.empty());
    EXPECT_TRUE(ask(KELDEVM_MSG_SETUP_SET, {2, 4, 6}).data.empty());
    EXPECT_TRUE(ask(KELDEVM_MSG_SERVER_TEST, {0, 0, 0, 9}).data.empty());
    EXPECT_EQ(ask(KELDEVM_MSG_SETUP_GET).data, (std::vector<uint8_t>{1, 3}));
    EXPECT_EQ(KELD_TEST_STOP(server), 0);
    const KELD_TEST_CLI got = KELD_TEST_SETTINGS(dir + "/server", {"--get", "EVM Setup"});
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "EVM Setup.cleanup=1\nEVM Setup.retention=3\n");
}

// A guest's 10 is answered and not taken.
TEST_F(EvmServer, AGuestCannotSetTheSetup)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    EXPECT_TRUE(ask(KELDEVM_MSG_SETUP_SET, {1, 3}).data.empty());
    EXPECT_EQ(ask(KELDEVM_MSG_SETUP_GET).data, (std::vector<uint8_t>{0, 0}));
    // The server files one message an idle pass and drops what still waits
    // when it is stopped: the refusal is looked for while it runs.
    EXPECT_TRUE(TEST_WAIT_UNTIL([&] { return serverLog().find("no full access") != std::string::npos; }, 30))
        << serverLog();
    EXPECT_EQ(KELD_TEST_STOP(server), 0);
}

// A workstation without the engine installs the event base's display
// hooks when it logs on, not before.
TEST_F(EvmServer, TheLogonInstallsTheEventBasesHooks)
{
    const auto installed = [] {
        for (uint32_t i = 0; i < gNUM_NTMHOOKS; i++)
            if (gNTMHOOKS[i].code == NTM_HOOK_FIELD_TO_STRING && gNTMHOOKS[i].baseId == KELD_EVM_BASE_ID &&
                gNTMHOOKS[i].tableId == KELDEVM_TABLE_PLEV && gNTMHOOKS[i].fieldId == CP_FOURCC("MODE"))
                return true;
        return false;
    };
    ASSERT_NO_FATAL_FAILURE(begin("0x35"));
    KELDEVM_REGISTER();
    EXPECT_FALSE(installed());
    ASSERT_TRUE(logOn("Administrator", adminPassword())) << TEST_FILED_MESSAGES();
    EXPECT_TRUE(installed());
}

// The ingest states' colours; an unknown state is black. Without the
// engine, the module hook takes no request.
TEST(EvmEngine, StateColoursAndNoEngine)
{
    const struct {
        uint32_t state;
        uint16_t r, g, b;
    } cases[] = {{1, 26214, 26214, 61166}, {2, 21331, 42662, 21331}, {3, 43690, 43690, 43690},
                 {4, 34438, 17219, 34438}, {5, 13107, 13107, 13107}, {6, 56797, 0, 0},
                 {7, 45232, 24672, 0},     {0, 0, 0, 0},             {8, 0, 0, 0}};
    for (const auto &c : cases) {
        uint16_t rgb[3] = {1, 1, 1};
        KELD_EVM_ITEM_STATUS_TO_COLOR(c.state, rgb);
        EXPECT_EQ(std::vector<uint16_t>(rgb, rgb + 3), (std::vector<uint16_t>{c.r, c.g, c.b})) << c.state;
    }
    ASSERT_EQ(gKELDEVM_ENG, nullptr);
    EXPECT_EQ(KELDEVM_IMC_HOOK(nullptr, KELDEVM_MSG_SETUP_GET, nullptr, 0, 0, 0, KELD_IMC_MODE_REQUEST), 0);
}
