/*
 * mprstat.h -- a player's status block and who hears of it: the
 * transport and device-state services drivers call, the status and
 * description reads, status hooks, position timers, the pending lists of
 * clips that appeared on or vanished from a device, automatic clip
 * detection and the broadcast that ends each idle step of a player.
 *
 * Broadcast, at the end of a player's idle step (_MPR_DEV_BROADCAST):
 *  1. timers, when the status changed and the position moved forward;
 *  2. the description, when it changed: status hooks (description only),
 *     the panes, the player server's subscribers;
 *  3. the status, when it changed: status hooks (status only), a virtual
 *     player's device hook (event 2), the panes, the subscribers;
 *  4. the transport bits are remembered.
 * Any number of changes between two idle steps gives one broadcast.
 *
 * Invariants:
 *  (1) a (hook, context) pair is registered at most once per player.
 *  (2) the transport word is 1 exactly when no other transport bit is set
 *      (kept by _MPR_DEV_MODIFY_STATUS; drivers that write it directly
 *      keep it themselves).
 *  (3) a broadcast calls every pair registered when it began and still
 *      registered when its turn comes, each once: a hook that removes
 *      itself or another never makes a later one miss the round.
 *  (4) timer ids are unique while the layer runs (the layer's counter,
 *      incremented before use, 0 skipped).
 *  (5) a pending list holds at most one entry per non-zero key (the
 *      device clip number at offset 72), and a key is in at most one of
 *      the two lists; keyless entries are appended each time. Bit 0x200
 *      (0x400) is set by a merge into the added (removed) list and cleared
 *      when command 20 fetches it (the completion then owns the array).
 *
 * Hooks run inside the layer's idle and must not remove the player whose
 * status they receive. Main thread only.
 */
#pragma once
#include <cstdint>

#include "players/mpr.h"

/* ---- reads ------------------------------------------------------------------------------ */

// For a player (not an emulator, open or not): copies its status block,
// first setting its device id when that is 0; 1, or 0 for an unknown id.
int32_t MPR_GET_STATUS(uint32_t device, MPR_STATUS *status);
// 1 for a player; with a buffer copies its description (its id set first
// when 0). 0 for an unknown id.
int32_t MPR_DESCRIBE(uint32_t device, MPR_DESCRIPTION *description);

/* ---- hooks and timers ---------------------------------------------------------------------- */

// 1 when the pair is (now) registered; 0 for an unknown id.
int32_t MPR_ADD_STATUS_HOOK(uint32_t device, MPR_STATUS_HOOK hook, uint32_t context);
// 1 when the pair was registered.
int32_t MPR_DEL_STATUS_HOOK(uint32_t device, MPR_STATUS_HOOK hook, uint32_t context);

// A timer firing when the player, with every bit of `mask` in its
// transport word, moves forward to or past `time`; its id, 0 for an
// unknown player or without memory.
uint32_t MPR_TIMER_REGISTER(MPR_TIMER_HOOK hook, uint32_t time, uint32_t device, uint32_t mask, uint32_t context1,
                            uint32_t context2, uint32_t context3);
// Re-arms the timer with that id.
void MPR_TIMER_RESET(uint32_t timer);
// Removes the timer whose id *timer holds and sets it to 0 (0 left alone).
void MPR_TIMER_UNREGISTER(uint32_t *timer);
// Disposal: the player's timers freed without a call.
void _MPR_TIMERS_FREE(MPR_DEVICE *device);

/* ---- clip lists ------------------------------------------------------------------------------ */

// Merges specifications into the pending lists (keyed by the device clip
// number, 0 = no key: appended); 1, or 0 for an unknown id.
int32_t MPR_CLIPLIST_CHANGED(uint32_t device, const MPR_CLIPSPEC *added, const MPR_CLIPSPEC *removed,
                             uint32_t addedCount, uint32_t removedCount);
// The completion of automatic clip detection's list command.
void _MPR_DEV_AUTO_CLIPDETECT_COMPLETION(uint32_t device, int32_t result, uint32_t command, uint32_t clipRef,
                                         void *data, uint32_t size, uint32_t context);

/* ---- panes ----------------------------------------------------------------------------------- */

// Attaches a player pane (null: the "Audio Controls" pane) and draws the
// status; 1, or 0 when the player or the pane is missing.
int32_t MPR_DEVICE2PANE(uint32_t device, void *pane);

/* ---- for drivers ----------------------------------------------------------------------------- */

// Transport bits (the channel is ignored): on sets them when none is set,
// off clears them when any is set; then 0 becomes 1 and 1 with another
// bit loses 1. Each change marks the status changed.
void _MPR_DEV_MODIFY_STATUS(MPR_DEVICE *device, int32_t channel, uint32_t bits, int32_t on);
// Device-state bits, the same way (no idle rule).
void _MPR_DEV_MODIFY_DEV_STATUS(MPR_DEVICE *device, uint32_t bits, int32_t on);
// The play entry of the open clip takes the clip's current in and out points.
void _MPR_DEV_MODIFIED_CLIP_STATUS(MPR_DEVICE *device, const MPR_OPEN_CLIP *clip);

/* ---- inside the layer ------------------------------------------------------------------------ */

// Steps 1 to 4 above; 0 when a hook removed the player after all.
int32_t _MPR_DEV_BROADCAST(MPR_DEVICE *device);
// The status (description) to the panes and the subscribers' marks.
void _MPR_BROADCAST_STATUS(MPR_DEVICE *device);
void _MPR_BROADCAST_DESCRIPTION(MPR_DEVICE *device);
// The monitor window's tree drawn again, where there is one.
void _MPR_MONITOR_REDRAW(void);
