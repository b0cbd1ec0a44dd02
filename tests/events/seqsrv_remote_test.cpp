// The sequence server in a real server (keld --mask 0x35) and a station of
// this process through the sequence client: the Administrator's sequence
// and event (its reference value kept), a guest's 14 refused, and a request
// too short answered with -1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/matspec.h"
#include "core/byteorder.h"
#include "core/strings.h"
#include "events/evm_server.h"
#include "events/evmeng.h"
#include "events/seqapi.h"
#include "events/seqrec.h"

namespace {

struct SeqHeard {
    uint32_t code;
    uint32_t refValue;
};
std::vector<SeqHeard> gSeqHeard;

void seqOwner(uint32_t, uint32_t code, const KELDEVM_SEQ_EVT_INFO *data, uint32_t, const uint8_t *, uintptr_t)
{
    gSeqHeard.push_back({code, data ? data->refValue : 0});
}

struct SeqRemote : EvmServer {
    void SetUp() override
    {
        EvmServer::SetUp();
        gSeqHeard.clear();
        _KELDEVM_SEQ_RESET();
    }
    void TearDown() override
    {
        _KELDEVM_SEQ_RESET();
        EvmServer::TearDown();
    }
};

}  // namespace

TEST_F(SeqRemote, TheAdministratorMakesASequenceAndAnEvent)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    const uint32_t c = KELDEVM_SEQ_NEW(0, 0, 0, seqOwner, 0, TEST_PSTR("Remote"));
    ASSERT_NE(c, 0u) << serverLog();
    EXPECT_NE(KELDEVM_SEQ_SERVER_ID(c), 0u);
    ASSERT_EQ(gSeqHeard.size(), 1u);
    EXPECT_EQ(gSeqHeard[0].code, KELDEVM_SEQ_HOOK_CREATED);
    KELD_MATERIAL_SPEC src{};
    src.kind = 2;
    EXPECT_EQ(KELDEVM_SEQ_ADD_EVENT(c, 1, TEST_PSTR("Far"), KELDEVM_SEQ_POS_END, KELDEVM_SEQ_ADD_F_WAIT, 0, &src, 1,
                                    nullptr, 0, 0xCAFE),
              1);
    bool added = false;
    for (const SeqHeard &h : gSeqHeard)
        if (h.code == KELDEVM_SEQ_HOOK_ADDED) added = h.refValue == 0xCAFE;
    EXPECT_TRUE(added);
    EXPECT_EQ(KELDEVM_SEQ_CLOSE(c, 0), 1);
}

TEST_F(SeqRemote, AGuestMakesNoSequenceAndShortRequestsFail)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    EXPECT_EQ(KELDEVM_SEQ_NEW(0, 0, 0, seqOwner, 0, TEST_PSTR("Guest")), 0u);
    ASSERT_EQ(gSeqHeard.size(), 1u);
    EXPECT_EQ(gSeqHeard[0].code, KELDEVM_SEQ_HOOK_CLOSED);

    int32_t result = 0;
    auto replied = [](uint32_t, void *data, uint32_t size, uintptr_t refcon, int32_t, int32_t) {
        if (data && size >= KELDEVM_SEQ_REPLY_SIZE)
            *reinterpret_cast<int32_t *>(refcon) = int32_t(CORE_GET_BE32(static_cast<uint8_t *>(data) + 52));
    };
    std::vector<uint8_t> shortOne(40, 0);
    ASSERT_EQ(KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_MSG_SEQ_CONTROL, shortOne.data(),
                               uint32_t(shortOne.size()), replied, reinterpret_cast<uintptr_t>(&result),
                               KELDACM_IMC_F_WAIT),
              1);
    EXPECT_EQ(result, -1);
}
