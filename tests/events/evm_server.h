/*
 * evm_server.h -- a real server with the event manager's engine (keld
 * --mask 0x35: event, content, access and resource) and this process a
 * workstation logged on to it, its 'mevm' requests going to the server.
 */
#pragma once
#include "content/content_server.h"
#include "events/events.h"

struct EvmServer : ContentServer {
    // Logged on as the Administrator, or as the guest (mask: the server's module bits).
    void start(bool administrator, const char *mask = "0x35")
    {
        ASSERT_NO_FATAL_FAILURE(begin(mask));
        ASSERT_TRUE(administrator ? logOn("Administrator", adminPassword()) : logOn("", ""))
            << TEST_FILED_MESSAGES();
        // This station's 'mevm' entry, as the start-up registers it where the engine does not run.
        KELDEVM_REGISTER();
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_EVENT, gKELD_APPL_EVENTS.imcHook, 0, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        gKELD_APPL_EVENTS = {};
        ContentServer::TearDown();
    }
};
