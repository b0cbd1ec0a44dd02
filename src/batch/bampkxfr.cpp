/*
 * bampkxfr.cpp -- the packager's encode requests and transfers (bampkxfr.h):
 * no request is made yet, so there is none to stop or abort.
 */
#include "batch/bampkxfr.h"

int32_t KELD_BAM_PACK_PROXY_INIT(void) { return 1; }

void KELD_BAM_PACK_PROXY_KILL(void) {}

void KELD_BAM_PACK_PROXY_ABORT(uint32_t) {}

void KELD_BAM_PACK_TRANSFER_ABORT(uint32_t) {}
