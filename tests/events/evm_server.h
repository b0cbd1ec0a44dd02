/*
 * evm_server.h -- a real server with the event manager's engine (keld
 * --mask 0x35) and this process as a station logged on to it, as the
 * Administrator or as the guest, its 'mevm' entry registered as the
 * start-up registers it where the engine does not run.
 */
#pragma once
#include "content/content_server.h"
#include "events/events.h"

struct EvmServer : ContentServer {
    void start(bool administrator)
    {
        ASSERT_NO_FATAL_FAILURE(begin("0x35"));
        ASSERT_TRUE(administrator ? logOn("Administrator", adminPassword()) : logOn("", ""))
            << TEST_FILED_MESSAGES();
        KELDEVM_REGISTER();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_EVENT, gKELD_APPL_EVENTS.imcHook, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        gKELD_APPL_EVENTS = {};
        ContentServer::TearDown();
    }
};
