/*
 * bampkxfr.h -- the packager's encode requests and transfers as the
 * packager's records call them: starting and stopping the encode
 * requests, aborting one encode entry or one transfer request.
 *
 * Until the encode requests and transfers are built here, the start
 * succeeds, aborting does nothing and no request is ever running.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

// True when encode requests can be made.
int32_t KELD_BAM_PACK_PROXY_INIT(void);
// Every encode request disposed, nothing called.
void KELD_BAM_PACK_PROXY_KILL(void);
// The completion entry of that id removed from its request; unknown ids
// are ignored.
void KELD_BAM_PACK_PROXY_ABORT(uint32_t entryId);
// The transfer request of that id disposed, nothing called.
void KELD_BAM_PACK_TRANSFER_ABORT(uint32_t requestId);
