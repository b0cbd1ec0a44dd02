// Flatten requests of a workstation of this process to a real server
// (keld --mask 0x35): a guest's request is refused with flattener id 0 and
// its entry forgotten; the Administrator's is taken, and its close (code
// 2) reaches the station as 3304 state 3, which removes the entry.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/byteorder.h"
#include "events/evm_server.h"
#include "events/evmflat.h"

namespace evmflatremote {

std::vector<uint32_t> gIds;
void flattenHook(uint32_t code, void *data, uintptr_t)
{
    if (code == 1 && data) gIds.push_back(*static_cast<const uint32_t *>(data));
}

struct FlattenRemote : EvmServer {
    void SetUp() override
    {
        EvmServer::SetUp();
        gIds.clear();
        _KELDEVM_TL_FLATTEN_CLIENT_RESET();
    }
    void TearDown() override
    {
        _KELDEVM_TL_FLATTEN_CLIENT_RESET();
        EvmServer::TearDown();
    }
};

TEST_F(FlattenRemote, AGuestIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    const uint8_t name[] = "\x04Take";
    ASSERT_EQ(KELDEVM_TL_FLATTEN_BEGIN(77, 0, 0, nullptr, nullptr, 0, 0, name, flattenHook, 0, 0, nullptr), 1);
    ASSERT_TRUE(pump([] { return !gIds.empty(); }, 20));
    EXPECT_EQ(gIds, std::vector<uint32_t>{0});
    EXPECT_TRUE(gEVMFLATTENERS.empty());
    // Looked for while the server runs: a stopped server drops the messages still waiting.
    EXPECT_TRUE(TEST_WAIT_UNTIL([&] { return serverLog().find("Flatten refused: no right to make clips") != std::string::npos; }, 30))
        << serverLog();
    EXPECT_EQ(KELD_TEST_STOP(server), 0);
}

TEST_F(FlattenRemote, TheAdministratorsFlattenerIsClosedByCodeTwo)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    ASSERT_EQ(KELDEVM_TL_FLATTEN_BEGIN(77, 0, 0, nullptr, nullptr, 0, 0, nullptr, flattenHook, 0, 0, nullptr), 1);
    ASSERT_TRUE(pump([] { return !gIds.empty(); }, 20));
    ASSERT_EQ(gIds.size(), 1u);
    ASSERT_NE(gIds[0], 0u);
    ASSERT_EQ(gEVMFLATTENERS.size(), 1u);
    EXPECT_EQ(gEVMFLATTENERS[0]->id, gIds[0]);
    uint8_t be[4];
    CORE_PUT_BE32(be, gIds[0]);
    EXPECT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_MSG_TL_FLATTEN_CLOSE, be, 4, nullptr, 0, 0), 1);
    EXPECT_TRUE(pump([] { return gEVMFLATTENERS.empty(); }, 20)) << "state 3 removes the entry";
}

}  // namespace evmflatremote
