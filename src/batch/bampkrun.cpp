/*
 * bampkrun.cpp -- packager runs (bampkrun.h): no run fetches clips yet.
 */
#include "batch/bampkrun.h"

int32_t _KELD_BAM_PACK_GROUP_CLIP_CURS_HOOK(NTM_CURS *, int32_t, void *, uintptr_t) { return 0; }
