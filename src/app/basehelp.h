/*
 * basehelp.h -- playlist helpers of the event manager's scheduler: a
 * playout event record from a record of a station's event table, the
 * set-up message of a playout server unpacked into a record with six
 * arrays, and the byte order of the event record and its data block.
 *
 * Playout event (424 bytes, big-endian on the wire; native: host order):
 *   OFFSET SIZE DESCRIPTION
 *   0      32   'NAME' event name, length-prefixed (31)
 *   32     100  'MEMO' remark, length-prefixed, cut to 99
 *   132    8    'TCIN' start time, CPT
 *   140    4    u32 record id (the first word of the record header 'NULL')
 *   144    8    'SCHE' schedule data (bytes)
 *   152    264  'EVNT' event data block (BASE_EVENT_DATA)
 *   416    8    the playout server's bytes
 *
 * Event data block (264 bytes; offsets within the block):
 *   0 u32 clip record id, 4 u32 second record id, 28 16 x u32 playout
 *   data, 92 u32 clip options, 96 u16 flags, 98 u16 kind, 100 u16 playout
 *   state, 102 u16 done mark, 104 u16 start mode, 108 u32 order number,
 *   116 the 148-byte trim block: 0 in and 4 out point (bytes hh mm ss ff),
 *   8 duration CPD, i32 words at 24, 28, 48, 52 and 108. Every other byte
 *   is the playout server's and is left alone.
 *
 * Set-up message: a 2308-byte header, then six arrays in order. The
 * header's last 48 bytes are six pairs of u32 (an address slot, then the
 * element count), at 2260 + 8 * i, of elements of 268, 52, 184, 88, 468
 * and 608 bytes. The record BASE_BUFF2PREFS makes is the header as
 * received (big-endian) with each address slot holding a handle of ours
 * (big-endian, 0 for none) to a block with a copy of that array.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpt.h"
#include "core/types.h"

struct NTM_CURS;

// The playout system's base and the tables the links read and write.
constexpr uint32_t BASE_PLAYOUT_BASE_ID = CP_FOURCC("BASS");
constexpr uint32_t BASE_PLAYOUT_CLIP_TABLE = CP_FOURCC("CLIP");
constexpr uint32_t BASE_PLAYOUT_COMM_TABLE = CP_FOURCC("COMM");
constexpr uint32_t BASE_PLAYOUT_CSGM_TABLE = CP_FOURCC("CSGM");   // block (segment) records
constexpr uint32_t BASE_PLAYOUT_BLCK_TABLE = CP_FOURCC("BLCK");   // a block's lines
// The clip tables' options block ('OPTI').
constexpr uint32_t BASE_PLAYOUT_OPTI_SIZE = 92;
// The trim block at the end of an event's data block.
constexpr uint32_t BASE_EVENT_TRIM_SIZE = 148;

constexpr uint32_t BASE_EVENT_SIZE = 424;
constexpr uint32_t BASE_EVENT_DATA_SIZE = 264;
constexpr uint32_t BASE_EVENT_MEMO_MAX = 99;
constexpr uint32_t BASE_PREFS_HEADER_SIZE = 2308;
constexpr uint32_t BASE_PREFS_ARRAYS = 6;
constexpr uint32_t BASE_PREFS_SLOTS = 2260;   // the first address slot
constexpr uint32_t BASE_PREFS_ELEMENT_SIZE[BASE_PREFS_ARRAYS] = {268, 52, 184, 88, 468, 608};

struct BASE_EVENT_DATA {
    uint32_t clipId;
    uint32_t secondId;
    uint8_t zero8[20];
    uint32_t playout[16];
    uint32_t clipOptions;
    uint16_t flags;
    uint16_t kind;
    uint16_t state;
    uint16_t done;
    uint16_t startMode;
    uint8_t zero106[2];
    uint32_t order;
    uint8_t zero112[4];
    uint8_t inPoint[4];
    uint8_t outPoint[4];
    CPD duration;
    int32_t inAdd;
    int32_t outTake;
    uint8_t trim32[16];
    int32_t inAdd2;
    int32_t outTake2;
    uint8_t trim56[52];
    int32_t outAdd;
    uint8_t trim112[36];
};
static_assert(sizeof(BASE_EVENT_DATA) == BASE_EVENT_DATA_SIZE && offsetof(BASE_EVENT_DATA, playout) == 28 &&
              offsetof(BASE_EVENT_DATA, order) == 108 && offsetof(BASE_EVENT_DATA, inPoint) == 116 &&
              offsetof(BASE_EVENT_DATA, inAdd) == 116 + 24 && offsetof(BASE_EVENT_DATA, inAdd2) == 116 + 48 &&
              offsetof(BASE_EVENT_DATA, outAdd) == 116 + 108);

struct BASE_EVENT {
    uint8_t name[32];
    uint8_t memo[100];
    CPT start;
    uint32_t recordId;
    uint8_t schedule[8];
    BASE_EVENT_DATA data;
    uint8_t tail[8];
};
static_assert(sizeof(BASE_EVENT) == BASE_EVENT_SIZE && offsetof(BASE_EVENT, start) == 132 &&
              offsetof(BASE_EVENT, recordId) == 140 && offsetof(BASE_EVENT, data) == 152);

// The record at index of the cursor's result (set 0) or selection (set 1)
// into the event; the result of the last field read.
int32_t BASE_RECORD_TO_EVENT(NTM_CURS *cursor, uint32_t index, BASE_EVENT *event, int32_t set);
// A new record (MEM block of BASE_PREFS_HEADER_SIZE bytes) from a set-up
// message of size bytes; null, reported, when the message is shorter than
// its header and arrays or memory runs out. BASE_PREFS_DISPOSE frees it
// with its arrays.
uint8_t *BASE_BUFF2PREFS(const void *message, uint32_t size);
// Array i of such a record and its element count; null when it has none.
const uint8_t *BASE_PREFS_ARRAY(const uint8_t *record, uint32_t i, uint32_t *count);
void BASE_PREFS_DISPOSE(uint8_t **record);
// Host order <-> big-endian, in place; each is its own inverse. The event's
// data block is converted by BASE_SWIXEL_BOB alone.
void BASE_SWIXEL_EVENT(BASE_EVENT *event);
void BASE_SWIXEL_BOB(BASE_EVENT_DATA *data);
