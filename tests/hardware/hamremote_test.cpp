// A move allocation from a logged-on workstation against a real server
// without the hardware engine (keld --mask 0x31): the server's 'mham' hook
// converts but takes no request, so the request comes back and the call
// answers 0 at once, not after the bus's wait for an answer.
#include <chrono>

#include "content/content_server.h"
#include "ham_fixture.h"

using namespace ham_test;

namespace {

struct HamRemote : ContentServer {
    void TearDown() override
    {
        gKELD_APPL_HARDWARE = {};
        ContentServer::TearDown();
    }
};

}  // namespace

TEST_F(HamRemote, AllocationWithoutAnEngineComesBackAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(begin("0x31"));
    ASSERT_TRUE(logOn("", "")) << TEST_FILED_MESSAGES();
    // This station's own 'mham' hook declines requests, as the start-up registers it.
    KELDHAM_REGISTER();
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_HARDWARE, gKELD_APPL_HARDWARE.engine.imcHook, 0, 0, 0, 0, 0);
    settle();
    MoveSample move;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(KELDHAM_MMOVE_ALLOCATE(KELDCLM_GET_CURRENT_INFO(), &move.header, move.sources, move.destinations), 0u);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, std::chrono::seconds(KELDACM_IMC_WAIT_SECONDS / 4)) << "it waited for the bus's time-out";
    EXPECT_EQ(_KELDACM_IMC_PENDING_COUNT(), 0u);
    EXPECT_EQ(move.header.clientId, KELDCLM_GET_CURRENT_INFO()->clientId);
    EXPECT_NE(move.header.clientId, 0u) << "the server gave this station a client id";
    EXPECT_NE(TEST_FILED_MESSAGES().find("The move request was not answered"), std::string::npos);
}
