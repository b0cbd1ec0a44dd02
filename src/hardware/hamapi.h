/*
 * hamapi.h -- the hardware manager's calls: each packs one 'mham' request
 * (hamrec.h) big-endian and sends it on the message bus. Where the engine
 * runs in this process its hook answers at once; on a workstation the bus
 * carries the request to the server, which answers the same codes.
 *
 * Only the allocation waits for its answer (the u32 move id; 0 when the
 * move was refused, no engine took it, or the send failed). The others
 * answer whether the request was delivered (KELDACM_IMC_SEND's result);
 * what the engine made of it is not reported back. A call that cannot send
 * reports why through the core's message queue.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "hardware/hamrec.h"

struct KELDACM_CLIENT_INFO;

// The move id of a new move, 0 none. With a client information record the
// header's owner id and name are filled from the user when the owner id is
// 0 (in the caller's header), and its client id is always the record's.
// Sources and destinations: as many specs as the header's counts say.
uint32_t KELDHAM_MMOVE_ALLOCATE(KELDACM_CLIENT_INFO *info, KELDHAM_MMOVE *header, const KELD_MATERIAL_SPEC *sources,
                                const KELD_MATERIAL_SPEC *destinations);
// The allocation's reply routine: 4 bytes are the move id (refcon: the
// address of a u32), swapped when the reply came in the other order.
void _KELDHAM_MMOVE_ALLOCATE_HOOK(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder,
                                  int32_t last);

// Control sub-code 21; nothing for move id 0 (info is not used).
void KELDHAM_MMOVE_DEALLOCATE(KELDACM_CLIENT_INFO *info, uint32_t moveId);
// Sub-code 22: a media-player command with its value (move id 0: to the
// player whose id is the value).
int32_t KELDHAM_MMOVE_DIRECT_MPR_CONTROL(uint32_t moveId, int16_t command, float value);
// The caller's control record as it is; nothing for null.
void KELDHAM_MMOVE_CONTROL(void *ignored, const KELD_HAM_CONTROL *record);
// Code 8: `next` starts when `moveId` ends.
int32_t KELDHAM_MMOVE_LINK(uint32_t moveId, uint32_t next);
// Sub-code 23: starts the moves bound to the low 16 bits of the code.
int32_t KELDHAM_TRIGGER(uint32_t code);

// Container messages (code 3).
int32_t KELDHAM_SET_MOUNTED_CONTAINER(uint32_t componentId, uint32_t containerId, const uint8_t *name,
                                      uint32_t slot);
int32_t KELDHAM_UNMOUNT_CONTAINER(uint32_t componentId, uint32_t containerId);
// A tape move from its library slot into the player (slot 0: the engine looks it up).
int32_t KELDHAM_MOUNT_CONTAINER(uint32_t componentId, uint32_t containerId);
// From `start` until start + duration (both the start without a duration;
// both zero without a start), for a task code.
int32_t KELDHAM_SCHEDULE_CONTAINER(uint32_t componentId, uint32_t containerId, const CPT *start, const CPD *duration,
                                   uint32_t task);
int32_t KELDHAM_UNSCHEDULE_CONTAINER(uint32_t containerId, uint32_t task);
