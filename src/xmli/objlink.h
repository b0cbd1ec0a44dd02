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
 * server; the link record when it took the job, else empty. Rundowns
 * live in the event manager, which is not here: answered empty with a
 * log line. Any other container: empty.
 *
 * Main thread only; done at once on local cursors.
 */
#pragma once
#include <cstdint>

#include "xmli/objrec.h"

struct KELD_PREM_SRV_CXN;

constexpr uint32_t KELD_PREM_CLIP_BIN_FLAG = 1u << 26;

// A link or unlink (code) on the connection, answered with the header.
void KELD_PREM_LINK_START(KELD_PREM_SRV_CXN *cxn, uint32_t code, const KELD_PREM_LINK *link,
                          const KELD_PREM_HEADER *header);
