/*
 * hardware.h -- the hardware manager as the layers below call it, and its
 * bus hook for the module id 'mham'.
 *
 * KELDHAM_REGISTER fills the application's record of this folder
 * (gKELD_APPL_HARDWARE): the module hook, which the start-up registers
 * under 'mham' where the engine does not run, and the control surfaces'
 * global trigger (KELDHAM_TRIGGER). main calls it after
 * KELD_APPL_REGISTER; no other file of this folder fills a lower table.
 *
 * The hook converts, in place, a payload that arrived in the other byte
 * order into the wire order the engine reads (modes 3 and 4), on every
 * station:
 *
 *   request 1      at least 248 bytes, the specs it counts inside: the move request
 *   request 2      exactly 12 bytes: the control record
 *   requests 3, 8  exactly 324 bytes: container message, move link
 *   requests 4, 5  exactly 176 bytes: the AV monitor record
 *   requests 6, 7  at least 8 bytes: "HAM Setup"
 *   event 3300     at least 8200 bytes: the move state
 *
 * A payload that fails its condition is reported and left, and the hook
 * answers "not converted": the bus then offers the request flagged as in
 * the other order, which no engine reads. Requests and events themselves
 * (modes 1 and 2) go to the engine (hameng.h), declined while this
 * process runs none.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

void KELDHAM_REGISTER(void);

// (message, code, data, size, refcon, flags, mode): non-zero taken/converted.
int32_t KELDHAM_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon, uint32_t flags,
                         int32_t mode);
