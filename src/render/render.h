/*
 * render.h -- the proxy and render manager as the layers below call it,
 * and its bus hook for the module id 'mprm'.
 *
 * KELDPRM_REGISTER fills the application's record of this folder
 * (gKELD_APPL_RENDER) with the engine's start, idle and end (prmeng.h)
 * and the module hook (and the proxy generations into gKELDPRM_PARTS), which the start-up registers under 'mprm' in every
 * process that does not run the engine (bit 128); it registers "PRM
 * Setup" and "PRM Hinted Setup" with the settings command and the render
 * base's rule for the stations' writes. main calls it after
 * KELD_APPL_REGISTER.
 *
 * The hook converts, in place, a payload of the other byte order into the
 * wire order (mode 4), by code:
 *
 *   1, 6    at least 60 bytes: the header's fifteen words, then as many
 *           ids as the count says and the payload holds
 *   3, 4    exactly 11548 bytes: KELD_SWIXEL_PRM_SETUP
 *   5       exactly 10516 bytes: KELD_RFU_SWIXEL
 *   7, 8    exactly 512 bytes: the proxy information's words
 *   10      a whole number of 68-byte entries: each entry's id
 *
 * A payload of another size is reported and left, and the hook answers 0
 * ("not converted"), as it does for a code it does not know and for 12:
 * a progress reply reaches its reply hook with the order it came in, and
 * KELDPRM_PROGRESS_READ converts its counts there. Events
 * (mode 1) are not the hook's; requests (mode 2) go to the engine where it
 * runs (a payload still in its sender's order is not read) and are
 * declined elsewhere, so the bus carries them on.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

void KELDPRM_REGISTER(void);

// (message, code, data, size, refcon, flags, mode): non-zero taken/converted.
int32_t KELDPRM_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon, uint32_t flags,
                         int32_t mode);
