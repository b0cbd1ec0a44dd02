/*
 * tllevels.h -- the timeline element's hand-overs to its audio level
 * curves (the volume and pan value points of the audio tracks): each edit
 * the element sends is applied to the curves first, a snapshot of them
 * goes with the job's undo blocks, and a failed or undone job restores
 * them.
 *
 * The curves are not kept yet: every hand-over succeeds and keeps
 * nothing, no snapshot list is made, and no level job (a custom job of the
 * timeline object) is added.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "content/tljobs.h"
#include "core/cpt.h"

struct KELD_GUI_TIMELINE_ELEMENT;
struct KELD_GUI_TIMELINE_UNDO_DATA;
struct CPVIEW;
struct CPGDI;
struct CP_RECT;

// A level-curve edit kept as a custom job of the timeline object: its
// data, whose lock byte makes the next curve edit start a new undo step.
struct KELD_GUI_TIMELINE_LEVEL_JOB {
    uint32_t locked;   // 0 or 1: the element's own (any other word is not)
};

// The snapshot of the curves into block->levels; restored from it; freed.
int32_t _KELD_GUI_TIMELINE_RVP_SNAPSHOT(KELD_GUI_TIMELINE_ELEMENT *e, KELD_GUI_TIMELINE_UNDO_DATA *block);
int32_t _KELD_GUI_TIMELINE_RVP_RESTORE(KELD_GUI_TIMELINE_ELEMENT *e, KELD_GUI_TIMELINE_UNDO_DATA *block);
void _KELD_GUI_TIMELINE_RVP_DISPOSE(KELD_GUI_TIMELINE_UNDO_DATA *block);

// The edits, applied to the curves before the job goes.
int32_t _KELD_GUI_TIMELINE_RVP_TRACK_EDIT(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t kind, uint8_t ripple,
                                          const uint32_t *tracks, uint32_t count, const CPT &start, const CPT &end);
int32_t _KELD_GUI_TIMELINE_RVP_CONTENT_EDIT(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t kind, uint8_t ripple,
                                            const uint32_t *contents, uint32_t count);
int32_t _KELD_GUI_TIMELINE_RVP_MOVE(KELD_GUI_TIMELINE_ELEMENT *e, const CPD &offset, uint8_t backwards,
                                    const uint32_t *contents, uint32_t count);
int32_t _KELD_GUI_TIMELINE_RVP_CLIP_ADD(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t clipId, const CPT &placement,
                                        const CPD &duration, const KELD_COM_TL_ROUTING_DATA *pairs,
                                        uint16_t pairCount, const uint32_t *tracks, uint32_t trackCount);
int32_t _KELD_GUI_TIMELINE_RVP_PASTE(KELD_GUI_TIMELINE_ELEMENT *e, const void *data, uint32_t size, const CPT &at);
// A trim's entries (heads and tails of the contents, both sides in a roll).
int32_t _KELD_GUI_TIMELINE_RVP_TRIM(KELD_GUI_TIMELINE_ELEMENT *e, const KELD_COM_TL_CONTENT_MODIFY_INFO *entries,
                                    uint32_t count, uint8_t roll);
// The dialog's entries: the curves of audio contents that change tracks go with them.
int32_t _KELD_GUI_TIMELINE_RVP_RETRACK(KELD_GUI_TIMELINE_ELEMENT *e, const KELD_COM_TL_CONTENT_MODIFY_INFO *entries,
                                       uint32_t count);
// The level data of a range, for a duplicate: *out a new block or null.
int32_t _KELD_GUI_TIMELINE_RVP_COPY_RANGE(KELD_GUI_TIMELINE_ELEMENT *e, const CPT *start, const CPT *end,
                                          const uint32_t *tracks, uint32_t count, uint8_t **out, uint32_t *size);

// The level curve of a track drawn over a row (first and last as frames from 0); 0 when nothing was drawn.
int32_t _KELD_GUI_TIMELINE_RVP_TRACK_DRAW(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t levelTrack, CPVIEW *view, CPGDI *gdi,
                                          const CP_RECT *rect, uint32_t first, uint32_t last);
// A click or a drag (kind 3) on the level curve of a track: 1 when the curve took it.
int32_t _KELD_GUI_TIMELINE_RVP_TRACK_CLICK(KELD_GUI_TIMELINE_ELEMENT *e, uint32_t levelTrack, const void *drag);
