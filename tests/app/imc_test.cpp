// The message bus inside one process: hooks by module id, answers in
// parts, events, and the header's byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/acmlink.h"
#include "app/imc.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "support/support.h"

namespace {

std::vector<std::string> gSeen;
std::vector<uint32_t> gImcReplies;
std::vector<int32_t> gLast;
KELDACM_IMC_MSG *gKept;

int32_t hookA(void *, uint32_t code, void *, uint32_t, uint32_t refcon, uint32_t, int32_t mode)
{
    gSeen.push_back("A" + std::to_string(mode) + ":" + std::to_string(code) + "/" + std::to_string(refcon));
    return code == 1;
}
int32_t hookB(void *message, uint32_t code, void *, uint32_t, uint32_t, uint32_t, int32_t mode)
{
    gSeen.push_back("B" + std::to_string(mode) + ":" + std::to_string(code));
    if (mode != KELD_IMC_MODE_REQUEST || code == 1) return 0;
    gKept = static_cast<KELDACM_IMC_MSG *>(message);
    return 1;
}
void reply(uint32_t code, void *, uint32_t size, uintptr_t, int32_t, int32_t last)
{
    gImcReplies.push_back(code * 1000 + size);
    gLast.push_back(last);
}

struct Imc : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        _KELDACM_IMC_RESET();
        gSeen.clear();
        gImcReplies.clear();
        gLast.clear();
        gKept = nullptr;
        gKELD_APPL_FLAGS = KELD_MOD_CLIENT_UI;
    }
    void TearDown() override
    {
        _KELDACM_IMC_RESET();
        _KELDACM_LINK_RESET();
        gKELD_APPL_FLAGS = 0;
        TEST_FILED_MESSAGES();
        TEST_RESET_CORE();
    }
};
const uint32_t kMod = 0x6D746573;   // 'mtes'
}  // namespace

TEST_F(Imc, TheLastRegisteredHookIsOfferedFirst)
{
    KELDACM_IMC_REGISTER_MODULE_EXT(kMod, hookA, 0, 0, 0, 7, 0);
    KELDACM_IMC_REGISTER_MODULE_EXT(kMod, hookB, 0, 0, 0, 8, 0);
    // code 1: B declines, A takes it
    EXPECT_EQ(KELDACM_IMC_SEND(kMod, 1, nullptr, 0, reply, 0, 0), 1);
    EXPECT_EQ(gSeen, (std::vector<std::string>{"B2:1", "A2:1/7"}));
    // code 2: B keeps it and answers in three parts
    gSeen.clear();
    const uint8_t part[3] = {1, 2, 3};
    EXPECT_EQ(KELDACM_IMC_SEND(kMod, 2, part, 3, reply, 0, 0), 1);
    EXPECT_EQ(gSeen, (std::vector<std::string>{"B2:2"}));
    ASSERT_NE(gKept, nullptr);
    EXPECT_EQ(_KELDACM_IMC_PENDING_COUNT(), 2u);   // A answered nothing for code 1 either
    KELDACM_IMC_REPLY_EXT(gKept, 20, part, 1, 0, 0);
    KELDACM_IMC_REPLY_EXT(gKept, 0, part, 2, 0, 0);   // code 0: the request's own
    KELDACM_IMC_REPLY_EXT(gKept, 21, nullptr, 0, 0, 1);
    KELDACM_IMC_REPLY_EXT(gKept, 22, nullptr, 0, 0, 1);   // gone: nobody hears it
    EXPECT_EQ(gImcReplies, (std::vector<uint32_t>{20001, 2002, 21000}));
    EXPECT_EQ(gLast, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(_KELDACM_IMC_PENDING_COUNT(), 1u);
}

TEST_F(Imc, AnEntryWithoutAHookEndsEverySend)
{
    KELDACM_IMC_REGISTER_MODULE_EXT(kMod, hookA, 0, 0, 0, 0, 0);
    KELDACM_IMC_REGISTER_MODULE_EXT(kMod, nullptr, 0, 0, 0, 0, 0);
    EXPECT_EQ(KELDACM_IMC_SEND(kMod, 1, nullptr, 0, reply, 0, 0), 0);
    EXPECT_TRUE(gSeen.empty());
    EXPECT_EQ(_KELDACM_IMC_PENDING_COUNT(), 0u);
    // Not local and no server: nobody can take it, at once.
    EXPECT_EQ(KELDACM_IMC_SEND(0x6D787878, 1, nullptr, 0, reply, 0, 0), 0);
    EXPECT_TRUE(gImcReplies.empty());
}

TEST_F(Imc, FlagTwoSkipsTheLocalHooks)
{
    KELDACM_IMC_REGISTER_MODULE_EXT(kMod, hookA, 0, 0, 0, 0, 0);
    EXPECT_EQ(KELDACM_IMC_SEND(kMod, 1, nullptr, 0, reply, 0, KELDACM_IMC_F_NOT_LOCAL), 0);
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(Imc, EventsReachEveryHookOfThisProcess)
{
    KELDACM_IMC_REGISTER_MODULE_EXT(kMod, hookA, 0, 0, 0, 3, 0);
    KELDACM_IMC_REGISTER_MODULE_EXT(0x6D6F7468, hookB, 0, 0, 0, 0, 0);
    KELDACM_IMC_BROADCAST_EVENT(3336, "x", 1, KELDACM_IMC_EF_LOCAL);
    EXPECT_EQ(gSeen, (std::vector<std::string>{"B1:3336", "A1:3336/3"}));
    // To another client: not delivered here (nobody is logged on).
    gSeen.clear();
    KELDACM_IMC_BROADCAST_EVENT_TO_CLIENT(3336, nullptr, 0, 7, KELDACM_IMC_EF_LOCAL);
    EXPECT_TRUE(gSeen.empty());
}

// An event packet of the header alone comes with no data; a shorter one is
// dropped.
TEST_F(Imc, AHeaderOnlyEventHasNoData)
{
    static std::vector<std::pair<bool, uint32_t>> got;   // data given, size
    got.clear();
    KELDACM_IMC_REGISTER_MODULE_EXT(kMod,
                                    [](void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t,
                                       int32_t mode) -> int32_t {
                                        if (mode == KELD_IMC_MODE_EVENT && code == 3336) got.push_back({data != nullptr, size});
                                        return 0;
                                    },
                                    0, 0, 0, 0, 0);
    for (uint32_t size : {KELDACM_IMC_EVENT_HEADER, KELDACM_IMC_EVENT_HEADER - 1}) {
        auto *p = static_cast<uint8_t *>(MEM_NEW_PTR(size, MEM_F_ALLOC | MEM_F_CLEAR));
        CORE_PUT_BE32(p, 3336);
        CORE_PUT_BE16(p + 4, KELDACM_IMC_NATIVE);
        _KELDACM_IMC_STATION_DATA(KELDACM_MSG_EVENT, p, size);
    }
    EXPECT_EQ(got, (std::vector<std::pair<bool, uint32_t>>{{false, 0u}}));
}

// A lost server connection says so once when modules of this process are
// on the bus, and fails every request that went to the server.
TEST_F(Imc, ALostConnectionResetsTheLocalModules)
{
    _KELDACM_IMC_CONNECTION_LOST();
    EXPECT_EQ(TEST_FILED_MESSAGES().find("Resetting Registration"), std::string::npos) << "no module, no line";
    KELDACM_IMC_REGISTER_MODULE_EXT(kMod, hookA, 0, 0, 0, 0, 0);
    _KELDACM_IMC_CONNECTION_LOST();
    EXPECT_NE(TEST_FILED_MESSAGES().find("Resetting Registration of Local Modules"), std::string::npos);
}

// A header written little-endian (its flag read as 256) and one written
// big-endian read the same.
TEST_F(Imc, HeaderOfEitherOrder)
{
    KELDACM_IMC_HEADER h{};
    h.module = kMod;
    h.code = 3306;
    h.uid = 9;
    h.size = 4;
    h.order = KELDACM_IMC_NATIVE;
    KELDACM_IMC_HEADER be = h;
    _KELDACM_IMC_SWIXEL(&be);
    const auto *b = reinterpret_cast<const uint8_t *>(&be);
    EXPECT_EQ(b[48] << 8 | b[49], 1);
    EXPECT_EQ(b[8], 'm');
    _KELDACM_IMC_SWIXEL(&be);
    EXPECT_EQ(memcmp(&be, &h, sizeof h), 0);
    KELDACM_IMC_MODULE m{};
    m.module = kMod;
    m.number = 5;
    KELDACM_IMC_MODULE_SWIXEL(&m);
    EXPECT_EQ(reinterpret_cast<const uint8_t *>(&m)[35], 5);
}
