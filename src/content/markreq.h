/*
 * markreq.h -- the marker requests on the marker module's bus id ('mcma'),
 * named once for the station's marker objects (markerobj.h) and the
 * content engine's marker server above them; and the marker types.
 *
 * Request payload (KELD_COM_MARKER_REQUEST, 176 bytes, big-endian):
 *   OFFSET SIZE DESCRIPTION
 *   0      4    field mask (KELD_COM_MARKER_F_*): the fields written
 *   4      64   creator's user name, length-prefixed (63)
 *   68     4    marker id; 96: the server writes the fresh id here
 *   72     4    clip id (CLIP)
 *   76     12   the sender's clip context (duration, start, material
 *               origin, in frames), not read
 *   88     4    time code (DATE): hours, minutes, seconds, frames
 *   92     4    marker type (TYPE, 16 bits); 6 loop, 4 sub-clip
 *   96     4    sub-clip id (SRCE)
 *   100    1    flag bits 0 to 2 (the rating)
 *   101    3    zero
 *   104    4    flag bits 3 to 31 (0x100 loop-in, 0x200 loop-out)
 *   108    64   remark (NAME), length-prefixed (63)
 *   172    4    96: length of the description that follows, its zero
 *               included, 0 none; other codes: not read
 *   176    n    96: the description, zero-terminated within its n bytes
 * A peer of the other byte order: the words at 0, 68, 72, 76, 92, 96, 104
 * and 172 are swapped.
 *
 * Answers: the code + 1 when done, + 2 when failed; 79's both are 80.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

constexpr uint32_t KELD_IMC_ID_MARKER = CP_FOURCC("mcma");

// Request codes.
enum : uint32_t {
    KELD_COM_MARKER_ADD = 73,
    KELD_COM_MARKER_CHANGE = 76,
    KELD_COM_MARKER_DELETE = 79,
    KELD_COM_MARKER_QUICK_ADD = 96,
};
// The failure answers a station reports (79's answer says nothing).
enum : uint32_t {
    KELD_COM_MARKER_ADD_FAILED = KELD_COM_MARKER_ADD + 2,
    KELD_COM_MARKER_CHANGE_FAILED = KELD_COM_MARKER_CHANGE + 2,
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

// Field mask bits; a new marker sends every bit.
enum : uint32_t {
    KELD_COM_MARKER_F_CLIP = 1,
    KELD_COM_MARKER_F_TC = 2,
    KELD_COM_MARKER_F_REMARK = 4,
    KELD_COM_MARKER_F_TYPE = 16,
    KELD_COM_MARKER_F_LOW_FLAGS = 32,
    KELD_COM_MARKER_F_SUB_CLIP = 64,
    KELD_COM_MARKER_F_FLAGS = 128,
    KELD_COM_MARKER_F_ALL = 0xFFFFFFFF,
};

// Marker types ('TYPE'): 2 and 3 are made by the station's marker
// objects, never stored.
enum : uint32_t {
    KELD_MARKER_TYPE_USER = 1,
    KELD_MARKER_TYPE_PERCENT = 2,
    KELD_MARKER_TYPE_INTERVAL = 3,
    KELD_MARKER_TYPE_SUB_CLIP = 4,
    KELD_MARKER_TYPE_TC_JUMP = 5,
    KELD_MARKER_TYPE_LOOP = 6,
    KELD_MARKER_TYPES = 7,   // 0 to 6
};
// 'FLAG': the rating in the low three bits, the loop ends above.
enum : uint32_t {
    KELD_MARKER_LOOP_IN = 0x100,
    KELD_MARKER_LOOP_OUT = 0x200,
    KELD_MARKER_LOW_FLAGS = 7,
    KELD_MARKER_RATING_MAX = 5,
};
