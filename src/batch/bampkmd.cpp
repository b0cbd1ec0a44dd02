/*
 * bampkmd.cpp -- the packager's metadata engine (bampkmd.h): no metadata
 * job is made yet, so there is none to stop or abort.
 */
#include "batch/bampkmd.h"

int32_t KELD_BAM_PACK_MD_INIT(void) { return 1; }

void KELD_BAM_PACK_MD_KILL(void) {}

uint32_t KELD_BAM_PACK_MD_ADD(uint32_t, uint32_t, const KELD_BAM_PACK_MD_DESC *, KELD_BAM_PACK_MD_COMPLETION, uintptr_t,
                              uint32_t, uint32_t)
{
    return 0;
}

void KELD_BAM_PACK_MD_ABORT(uint32_t) {}
