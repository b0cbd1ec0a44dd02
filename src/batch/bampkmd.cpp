/*
 * bampkmd.cpp -- the packager's metadata engine (bampkmd.h): no metadata
 * job is made yet, so there is none to stop or abort.
 */
#include "batch/bampkmd.h"

int32_t KELD_BAM_PACK_MD_INIT(void) { return 1; }

void KELD_BAM_PACK_MD_KILL(void) {}

void KELD_BAM_PACK_MD_ABORT(uint32_t) {}
