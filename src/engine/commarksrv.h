/*
 * commarksrv.h -- the marker server, 'mcma': adds, changes and deletes the
 * markers (MARK of the content base) for the stations' marker objects, one
 * request at a time in arrival order.
 *
 * It runs in the content engine's process only (gKELD_COM_MARKER_SRV_IS_HERE
 * says a local MARK cursor could be opened). A clip keeps at most one
 * loop-in and one loop-out marker (type 6, flag 0x100 or 0x200): an add of
 * a loop marker changes the clip's existing one of the same kind, and a
 * loop-in at or after the loop-out (in frames of the current time-code
 * format) leaves only the changed marker among the clip's loop markers.
 *
 * Requests: the payload of content/markreq.h, words big-endian.
 *
 *   CODE  WORK                                  SUCCESS  FAILURE  RIGHT
 *   73    add the marker of the id at 68        74       75       create
 *   76    change the marker 68                  77       78       modify
 *   79    delete the marker 68 (missing: done)  80       80       delete
 *   96    add with a fresh id and description   97       98       create
 * Other codes, a payload not of exactly its size (96: 176 + the length at
 * 172, its text ending in a zero), are not taken. The right is the user's
 * proved on the request's pipe, in the clips' word; a refusal is answered
 * with the failure code. After an insert a 96's description becomes the
 * marker's property 'DESC' ('TEXT'); with "COM Setup"'s marker-creator
 * switch on and a creator named, the name becomes its 'CREA' ('STRG').
 *
 * Invariants:
 *  (1) busy exactly while the first job of the list has started and is not
 *      answered; only the first job ever runs.
 *  (2) every taken request is answered once, also when the server stops.
 *
 * Main thread only: bus messages and the MARK cursor's completions.
 */
#pragma once
#include <cstdint>

#include "content/markreq.h"

extern uint8_t gKELD_COM_MARKER_SRV_IS_HERE;

// 1 already running or registered now; 0 when MARK is not local or 'mcma'
// could not be registered (then nothing is left).
int32_t KELD_COM_MARKER_SRV_INIT(void);
// Answers every job with its failure code and frees the state.
void KELD_COM_MARKER_SRV_KILL(void);
// A sub-clip's in point moved: its markers (SRCE) get the time code of
// that frame count in the current format, written on a later pass of the
// main loop (the call may come from a hook of the clip's own write), while
// the server still runs. Nothing while MARK is not local.
void KELD_COM_MARKER_SRV_SUB_CLIP_IN_CHANGED(uint32_t subClip, uint32_t inFrames);

int32_t _KELD_COM_MARKER_SRV_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon,
                                      uint32_t flags, int32_t mode);

// Jobs waiting or running (tests); 0 when the server does not run.
uint32_t _KELD_COM_MARKER_SRV_JOB_COUNT(void);
