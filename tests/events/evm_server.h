/*
 * evm_server.h -- a real server with the event manager's engine (keld
 * --mask 0x35: event, content, access and resource) and this process a
 * workstation logged on to it, its 'mevm' requests going to the server.
 */
#pragma once
#include "content/comids.h"
#include "content/content_server.h"
#include "events/events.h"
#include "events/evmdb.h"

struct EvmServer : ContentServer {
    // Logged on as the Administrator, or as the guest (mask: the server's module bits).
    void start(bool administrator, const char *mask = "0x35")
    {
        ASSERT_NO_FATAL_FAILURE(begin(mask));
        ASSERT_TRUE(administrator ? logOn("Administrator", adminPassword()) : logOn("", ""))
            << TEST_FILED_MESSAGES();
        // This station's 'mevm' entry, as the start-up registers it where the engine does not run.
        KELDEVM_REGISTER();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_EVENT, gKELD_APPL_EVENTS.engine.imcHook, 0, 0, 0, 0, 0);
    }
    // The state of a row of INGS written on the server by this station.
    static bool setIngsState(uint32_t id, uint32_t state)
    {
        NTM_CURS *c = NTM_CURS_NEW_BY_ID(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS,
                                         KELDACM_APPL_CONTEXT_GET()->conn[KELDACM_CONN_EVENT], id, NTM_CURS_F_RAW);
        const bool ok = c && NTM_CURS_RECORD_TO_SELECTION(c, nullptr, 0, 0) &&
                        NTM_CURS_FIELD_SET_BY_VAL(c, 1, CP_FOURCC("MSTA"), 0, state) &&
                        NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
        if (c) NTM_CURS_DISPOSE(&c);
        return ok;
    }
    void TearDown() override
    {
        gKELD_APPL_EVENTS = {};
        ContentServer::TearDown();
    }
};
