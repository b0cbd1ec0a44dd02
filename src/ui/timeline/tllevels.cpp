/*
 * tllevels.cpp -- the level curves' hand-overs; see tllevels.h.
 */
#include "ui/timeline/tllevels.h"

#include "ui/timeline/tlelem.h"

// Answers every hand-over with a fixed result and reads neither the element nor the details of the
// edit. Edits, snapshot, restore and range copy report 1, while drawing and clicks report 0. The
// only writes go to the undo block's levels pointer and the range copy's outputs, so no call
// depends on an earlier one.
int32_t _KELD_GUI_TIMELINE_RVP_SNAPSHOT(KELD_GUI_TIMELINE_ELEMENT *, KELD_GUI_TIMELINE_UNDO_DATA *block)
{
    if (block) block->levels = nullptr;
    return 1;
}

// The block is not read, so a null or already disposed one also gives 1.
int32_t _KELD_GUI_TIMELINE_RVP_RESTORE(KELD_GUI_TIMELINE_ELEMENT *, KELD_GUI_TIMELINE_UNDO_DATA *) { return 1; }

void _KELD_GUI_TIMELINE_RVP_DISPOSE(KELD_GUI_TIMELINE_UNDO_DATA *block)
{
    // Frees nothing, since the snapshot stores only null here; a second call on the same block
    // changes nothing.
    if (block) block->levels = nullptr;
}

int32_t _KELD_GUI_TIMELINE_RVP_TRACK_EDIT(KELD_GUI_TIMELINE_ELEMENT *, uint32_t, uint8_t, const uint32_t *, uint32_t,
                                          const CPT &, const CPT &)
{
    return 1;
}

int32_t _KELD_GUI_TIMELINE_RVP_CONTENT_EDIT(KELD_GUI_TIMELINE_ELEMENT *, uint32_t, uint8_t, const uint32_t *,
                                            uint32_t)
{
    return 1;
}

int32_t _KELD_GUI_TIMELINE_RVP_MOVE(KELD_GUI_TIMELINE_ELEMENT *, const CPD &, uint8_t, const uint32_t *, uint32_t)
{
    return 1;
}

int32_t _KELD_GUI_TIMELINE_RVP_CLIP_ADD(KELD_GUI_TIMELINE_ELEMENT *, uint32_t, const CPT &, const CPD &,
                                        const KELD_COM_TL_ROUTING_DATA *, uint16_t, const uint32_t *, uint32_t)
{
    return 1;
}

int32_t _KELD_GUI_TIMELINE_RVP_PASTE(KELD_GUI_TIMELINE_ELEMENT *, const void *, uint32_t, const CPT &) { return 1; }

int32_t _KELD_GUI_TIMELINE_RVP_COPY_RANGE(KELD_GUI_TIMELINE_ELEMENT *, const CPT *, const CPT *, const uint32_t *,
                                          uint32_t, uint8_t **out, uint32_t *size)
{
    // Each output may be null and is set on its own. The result is 1 even with no data, so a
    // caller must test the pointer or size before reading.
    if (out) *out = nullptr;
    if (size) *size = 0;
    return 1;
}

int32_t _KELD_GUI_TIMELINE_RVP_TRIM(KELD_GUI_TIMELINE_ELEMENT *, const KELD_COM_TL_CONTENT_MODIFY_INFO *, uint32_t,
                                    uint8_t)
{
    return 1;
}

int32_t _KELD_GUI_TIMELINE_RVP_RETRACK(KELD_GUI_TIMELINE_ELEMENT *, const KELD_COM_TL_CONTENT_MODIFY_INFO *, uint32_t)
{
    return 1;
}

// Without a level track set no curve is there to draw or to take a click.
int32_t _KELD_GUI_TIMELINE_RVP_TRACK_DRAW(KELD_GUI_TIMELINE_ELEMENT *, uint32_t, CPVIEW *, CPGDI *, const CP_RECT *,
                                          uint32_t, uint32_t)
{
    return 0;
}

int32_t _KELD_GUI_TIMELINE_RVP_TRACK_CLICK(KELD_GUI_TIMELINE_ELEMENT *, uint32_t, const void *) { return 0; }
