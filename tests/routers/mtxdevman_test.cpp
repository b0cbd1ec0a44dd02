/*
 * mtxdevman_test.cpp -- routers reached through the device server, against
 * the device-server client's stand-in (a child of this program on a port
 * chosen at run time): a crosspoint becomes the server's command 43 with
 * destination, source, level and the extra parameter selector 12 set.
 */
#include "devices/devman_peer.h"
#include "routers/mtx_world.h"

using namespace mtx_test;

namespace {

constexpr uint16_t kCmdCross = 43;

struct MtxDevman : ::testing::Test {
    std::unique_ptr<DevmanServer> server;
    CLS_ADR adr;
    MTX_ROUTER *router = nullptr;
    DEVMAN_CL_CAPTURE_REC *asker = nullptr;   // the test's own capture, asking the stand-in
    void SetUp() override
    {
        TEST_RESET_CORE();
        ASSERT_TRUE(CLS_INIT());
        gHeard.clear();
        server = std::make_unique<DevmanServer>("routers_tests");
        ASSERT_NE(server->port, 0);
        adr = server->address();
    }
    void TearDown() override
    {
        MTX_DISPOSE(&router);
        _DEVMAN_CL_KILL(0);
        while (gCLSC) CLS_CLIENT_KILL(gCLSC);
        _CLS_KILL(0);
        server.reset();
    }
    void open(uint32_t device)
    {
        MTX_PREFS p = prefsOf(23, 2);
        p.connection = adr;
        p.deviceServer = device;
        router = MTX_NEW(nullptr, &p, 0, heardHook, 0);
        ASSERT_NE(router, nullptr);
        asker = DEVMAN_CL_CAPTURE(&adr, kDeck, nullptr, 2, nullptr, 0);
        ASSERT_NE(asker, nullptr) << TEST_FILED_MESSAGES();
    }
    // The last command the stand-in took: code, destination, source, level, extra.
    std::string lastCommand()
    {
        std::string s;
        for (uint32_t w = 0; w < 5; w++) {
            DEVMAN_CL_CMD c;
            DEVMAN_CL_CMD_INIT(&c, 0);
            c.command = kCmdLastWord;
            c.param[0] = w;
            s += (w ? " " : "") + std::to_string(DEVMAN_CL_CMD_EXTENDED(asker, &c, nullptr, 0, 0, nullptr, 0));
        }
        return s;
    }
};

TEST_F(MtxDevman, ACrosspointIsCommand43WithTheExtraParameter)
{
    open(kRouter);
    if (HasFatalFailure()) return;
    EXPECT_EQ(MTX_SET_CROSS(router, 3, 5, 2, 0), 1);
    EXPECT_EQ(lastCommand(), std::to_string(kCmdCross) + " 3 5 2 0");
    EXPECT_EQ(MTX_SET_CROSS(router, 0, 12, 0, 0), 0);
    EXPECT_EQ(MTX_SET_CROSS(router, 4, 6, 1, 0), 1);
    EXPECT_EQ(lastCommand(), std::to_string(kCmdCross) + " 4 6 1 12");
    // All levels: answered, nothing sent.
    EXPECT_EQ(MTX_SET_CROSS(router, 7, 8, 0, 0), 1);
    EXPECT_EQ(lastCommand(), std::to_string(kCmdCross) + " 4 6 1 12");
    EXPECT_EQ(heard(), "d3l2s5 d4l1s6 d7l1s8 d7l2s8");
}

TEST_F(MtxDevman, AfterARefusedCaptureCommandsAreIgnored)
{
    open(kShortRecord);
    if (HasFatalFailure()) return;
    EXPECT_NE(TEST_FILED_MESSAGES().find("device record of 2000 bytes"), std::string::npos);
    EXPECT_EQ(MTX_SET_CROSS(router, 3, 5, 2, 0), 1);
    EXPECT_EQ(lastCommand(), "0 0 0 0 0");
    EXPECT_EQ(MTX_DISPOSE(&router), 1);
}

}  // namespace

// The stand-in, run only in the child.
TEST(DevmanStandIn, DISABLED_Serve) { DEVMAN_STAND_IN_SERVE(); }
