// The sequence server in a real server (keld --mask 0x35) and a station of
// this process through the sequence client: the Administrator's sequence
// and event (its reference value kept), a guest's 14 refused, a request
// too short answered with -1, and a forged user in a 14 replaced by the
// pipe's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/clmsess.h"
#include "app/matspec.h"
#include "db/cursops.h"
#include "db/cursor.h"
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

// Whether the owner heard its sequence close (the close's answer came).
bool closed()
{
    return std::any_of(gSeqHeard.begin(), gSeqHeard.end(),
                       [](const SeqHeard &h) { return h.code == KELDEVM_SEQ_HOOK_CLOSED; });
}

// The user of an ingest record the server wrote; 0 none yet.
uint32_t ingestUser()
{
    NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS,
                                      KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_EVENT], NTM_CURS_F_RAW);
    uint32_t user = 0;
    if (c && NTM_CURS_RECORD_COUNT(c, 0)) NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("USER"), 0, &user, sizeof user);
    if (c) NTM_CURS_DISPOSE(&c);
    return user;
}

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
    EXPECT_TRUE(pump(closed));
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

// A 14 whose owner data name another user: the server's sequence acts for
// the user proved on the pipe, as the ingest record its failed move leaves
// shows (a server with the hardware manager and no devices: no path).
TEST_F(SeqRemote, AForgedUserIsReplacedByThePipesOwn)
{
    ASSERT_NO_FATAL_FAILURE(start(true, "0x3D"));
    KELDACM_CLIENT_INFO *me = KELDCLM_GET_CURRENT_INFO();
    ASSERT_NE(me, nullptr);
    const KELDACM_CLIENT_INFO real = *me;
    ASSERT_NE(real.userId, 0u);
    me->userId = real.userId + 0x999;
    STR_C2P("Forged", me->userName);
    const uint32_t c = KELDEVM_SEQ_NEW(0, 0, 0, seqOwner, 0, TEST_PSTR("Forged"));
    *me = real;
    ASSERT_NE(c, 0u) << serverLog();
    KELD_MATERIAL_SPEC src{}, dst{};
    src.kind = 2;
    dst.kind = 1;
    src.component = dst.component = 7;
    ASSERT_EQ(KELDEVM_SEQ_ADD_EVENT(c, 1, TEST_PSTR("Rec"), KELDEVM_SEQ_POS_END, KELDEVM_SEQ_ADD_F_WAIT, 0, &src, 1,
                                    nullptr, 0, 0),
              1);
    KELDEVM_SEQ_SET_EVENT_DESTINATION(c, KELDEVM_SEQ_EVENT_LAST, KELDEVM_SEQ_DEST_F_WAIT, 0, &dst, 1);
    KELDEVM_SEQ_CONTROL(c, KELDEVM_SEQ_EVENT_LAST, KELDEVM_SEQ_CTL_CUE, 0);
    ASSERT_TRUE(pump([] { return ingestUser() != 0; })) << serverLog();
    EXPECT_EQ(ingestUser(), real.userId);
    EXPECT_EQ(KELDEVM_SEQ_CLOSE(c, 0), 1);
    EXPECT_TRUE(pump(closed));
}
