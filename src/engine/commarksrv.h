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
 * Request payload (KELD_COM_MARKER_REQUEST, 176 bytes, big-endian):
 *   OFFSET SIZE DESCRIPTION
 *   0      4    field mask (KELD_COM_MARKER_F_*): the fields written
 *   4      64   creator's user name, length-prefixed (63)
 *   68     4    marker id; 96: the server writes the fresh id here
 *   72     4    clip id (CLIP)
 *   76     12   the sender's clip context, not read
 *   88     4    time code (DATE): hours, minutes, seconds, frames
 *   92     4    marker type (TYPE, 16 bits); 6 loop, 4 sub-clip
 *   96     4    sub-clip id (SRCE)
 *   100    1    flag bits 0 to 2
 *   104    4    flag bits 3 to 31 (0x100 loop-in, 0x200 loop-out)
 *   108    64   remark (NAME), length-prefixed (63)
 *   172    4    96: length of the description that follows, 0 none
 *   176    n    96: the description, zero-terminated within its n bytes
 * A peer of the other byte order: the words at 0, 68, 72, 76, 92, 96, 104
 * and 172 are swapped.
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

#include "core/types.h"

constexpr uint32_t KELD_IMC_ID_MARKER = CP_FOURCC("mcma");

// Request codes; the answers are code + 1 (done) and code + 2 (failed),
// 79's both 80.
enum : uint32_t {
    KELD_COM_MARKER_ADD = 73,
    KELD_COM_MARKER_CHANGE = 76,
    KELD_COM_MARKER_DELETE = 79,
    KELD_COM_MARKER_QUICK_ADD = 96,
};

// KELD_COM_MARKER_REQUEST.
enum : uint32_t {
    KELD_COM_MARKER_REQUEST_SIZE = 176,
    KELD_COM_MARKER_REQ_MASK = 0,
    KELD_COM_MARKER_REQ_CREATOR = 4,
    KELD_COM_MARKER_REQ_ID = 68,
    KELD_COM_MARKER_REQ_CLIP = 72,
    KELD_COM_MARKER_REQ_CONTEXT = 76,
    KELD_COM_MARKER_REQ_TC = 88,
    KELD_COM_MARKER_REQ_TYPE = 92,
    KELD_COM_MARKER_REQ_SUB_CLIP = 96,
    KELD_COM_MARKER_REQ_LOW_FLAGS = 100,
    KELD_COM_MARKER_REQ_FLAGS = 104,
    KELD_COM_MARKER_REQ_REMARK = 108,
    KELD_COM_MARKER_REQ_TEXT_SIZE = 172,
};

// Field mask bits.
enum : uint32_t {
    KELD_COM_MARKER_F_CLIP = 1,
    KELD_COM_MARKER_F_TC = 2,
    KELD_COM_MARKER_F_REMARK = 4,
    KELD_COM_MARKER_F_TYPE = 16,
    KELD_COM_MARKER_F_LOW_FLAGS = 32,
    KELD_COM_MARKER_F_SUB_CLIP = 64,
    KELD_COM_MARKER_F_FLAGS = 128,
};

// Marker types and the loop flags.
enum : uint32_t {
    KELD_MARKER_TYPE_SUB_CLIP = 4,
    KELD_MARKER_TYPE_LOOP = 6,
    KELD_MARKER_LOOP_IN = 0x100,
    KELD_MARKER_LOOP_OUT = 0x200,
    KELD_MARKER_LOW_FLAGS = 7,
};

extern uint8_t gKELD_COM_MARKER_SRV_IS_HERE;

// 1 already running or registered now; 0 when MARK is not local or 'mcma'
// could not be registered (then nothing is left).
int32_t KELD_COM_MARKER_SRV_INIT(void);
// Answers every job with its failure code and frees the state.
void KELD_COM_MARKER_SRV_KILL(void);
// A sub-clip's in point moved: its markers (SRCE) get the time code of
// that frame count in the current format. Nothing while MARK is not local.
void KELD_COM_MARKER_SRV_SUB_CLIP_IN_CHANGED(uint32_t subClip, uint32_t inFrames);

int32_t _KELD_COM_MARKER_SRV_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon,
                                      uint32_t flags, int32_t mode);

// Jobs waiting or running (tests); 0 when the server does not run.
uint32_t _KELD_COM_MARKER_SRV_JOB_COUNT(void);
