/*
 * objlink.h -- KELD_PREM_LINK_: the object-service engine's link and
 * unlink requests: items into projects, clip bins and rundowns.
 *
 * Project ('proj'): the project's clip bin (a bin of the project whose
 * 'FLAG' has bit 26 set; made as "Clips", type 'bin1', under the root bin
 * when there is none) and its project items ('PRIT'). Link inserts an item
 * ('PROJ', 'CLIP' the item, 'IDXx' the position but at most one past the
 * last, 'ID  ' the link's item id, 'FLAV' the channel, 'NAME' the slug),
 * adds the item to the clip bin and renumbers the other items 1, 2, 3 ...
 * in their order around it; unlink deletes the item's project items,
 * takes it out of the clip bin and renumbers the rest. Answered empty.
 * Bin ('pbin'): the item added to or taken out of the bin by the project
 * server; the link record when it took the job, else empty. Rundown
 * ('plst'): the rundown's playlist object opened at resolve level 3 with
 * the first command for it ("[RUND] Opening rundown"); commands that come
 * while it opens, or before it rebuilt its list after the last command
 * sent, wait in its queue ("[RUND] Queueing rundown command") and run in
 * order once it is open ("[RUND] Rundown opened") and current. Link adds
 * an event for the item before the rundown's event at the link's position
 * (1 the first; past the end: appended); unlink deletes every event of the
 * item. Each command is answered empty and keeps the rundown open 30 s
 * more; the engine's idle then closes it ("[RUND] Closing rundown"). One
 * that never opens is closed at its time, its commands answered empty
 * with "[LINK] Error linking thing to rundown"; so is every command where
 * no event manager runs. Any other container: empty.
 *
 * Main thread only; projects and bins are done at once on local cursors.
 */
#pragma once
#include <cstdint>

#include "xmli/objrec.h"

struct KELD_PREM_SRV_CXN;

constexpr uint32_t KELD_PREM_CLIP_BIN_FLAG = 1u << 26;

constexpr uint32_t KELD_PREM_RUNDOWN_CLOSE_SECONDS = 30;

// A link or unlink (code) on the connection, answered with the header.
void KELD_PREM_LINK_START(KELD_PREM_SRV_CXN *cxn, uint32_t code, const KELD_PREM_LINK *link,
                          const KELD_PREM_HEADER *header);
// The rundown part of it.
void _KELD_PREM_RUNDOWN_LINK(KELD_PREM_SRV_CXN *cxn, uint32_t code, const KELD_PREM_LINK *link,
                             const KELD_PREM_HEADER *header);
// The engine's idle: rundowns whose time is up are closed. CLOSE_ALL at
// the engine's end; OPEN the number open.
void KELD_PREM_RUNDOWNS_IDLE(void);
void KELD_PREM_RUNDOWNS_CLOSE_ALL(void);
uint32_t KELD_PREM_RUNDOWNS_OPEN(void);
