// The ingest schedule server in a real server (keld --mask 0x35): the
// Administrator's station adds a row for itself; a request naming another
// client id is refused and adds nothing; a guest's add is refused too.
#include <gtest/gtest.h>

#include <string>

#include "app/clmsess.h"
#include "events/evm_server.h"
#include "events/evmdb.h"
#include "events/evmisosrv.h"

namespace iso_remote {

struct IsoRemote : EvmServer {
    static int64_t add(uint32_t clientId)
    {
        KELD_EVM_ISO_ITEM_MSG m{};
        STR_C2P("Remote", m.name);
        CPT_GET(&m.start);
        m.start.day += 1;
        CPD_MAKE_FROM_FRAMES(&m.duration, 250);
        m.count = 1;
        m.clientId = clientId;
        m.userId = 77;   // the pipe's proved user replaces it
        static int64_t acked;
        acked = -1;
        KELDACM_IMC_SEND(KELD_IMC_ID_EVENT, KELDEVM_MSG_ISO_ADD, &m, sizeof m,
                         [](uint32_t code, void *, uint32_t, uintptr_t, int32_t, int32_t) { acked = code; }, 0,
                         KELDACM_IMC_F_WAIT);
        return acked;
    }
    // The INGS rows' USER words on the server.
    static std::vector<uint32_t> users()
    {
        std::vector<uint32_t> out;
        NTM_CURS *c = NTM_CURS_NEW_BY_ALL(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS,
                                          KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_EVENT], NTM_CURS_F_RAW);
        for (uint32_t i = 0; c && i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            uint32_t v = 0;
            NTM_CURS_FIELD_GET(c, 0, CP_FOURCC("USER"), i, &v, 4);
            out.push_back(v);
        }
        if (c) NTM_CURS_DISPOSE(&c);
        return out;
    }
};

TEST_F(IsoRemote, OnlyTheStationsOwnClientAddsAndAsItsProvedUser)
{
    ASSERT_NO_FATAL_FAILURE(start(true));
    const uint32_t me = KELDCLM_GET_CURRENT_INFO()->clientId;
    EXPECT_EQ(add(me + 1000), KELDEVM_MSG_ISO_ADD) << "refusals are acknowledged";
    EXPECT_TRUE(users().empty()) << serverLog();
    EXPECT_NE(serverLog().find("the client is not the pipe's"), std::string::npos) << serverLog();
    EXPECT_EQ(add(me), KELDEVM_MSG_ISO_ADD);
    EXPECT_EQ(users(), std::vector<uint32_t>{KELDACM_USER_ADMIN}) << serverLog();
}

TEST_F(IsoRemote, AGuestAddsNothing)
{
    ASSERT_NO_FATAL_FAILURE(start(false));
    EXPECT_EQ(add(KELDCLM_GET_CURRENT_INFO()->clientId), KELDEVM_MSG_ISO_ADD);
    // The refusal is acknowledged at once; its log line is written beside it.
    pump([this] { return serverLog().find("no right on the event base") != std::string::npos; }, 10);
    EXPECT_NE(serverLog().find("no right on the event base"), std::string::npos) << serverLog();
}

}  // namespace iso_remote
