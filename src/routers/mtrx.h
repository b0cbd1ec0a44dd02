/*
 * mtrx.h -- MTRX: the older router interface. One MTRX_ROUTER per router
 * device the hardware manager configures for it: a cyclic list of status
 * polls, a queue of pending crosspoint commands, and one request-and-reply
 * exchange at a time over the router's connection, with reply deadlines,
 * pacing delays and a connected/disconnected judgement. Each router type's
 * frames and reply rules are one descriptor of mtrxwire.cpp.
 *
 * Settings record MTRX_SETTINGS, 544 bytes, stored big-endian inside the
 * hardware manager's device settings (MTRX_SETTINGS_SWIXEL crosses):
 *   OFFSET SIZE DESCRIPTION
 *   0      2    u16 inputs, 1..256
 *   2      2    u16 outputs, 1..256
 *   4      2    u16 layers, 1..4 (type 4: units)
 *   6      2    u16 replies only: a set does not touch the table
 *   8      2    u16 stable status delay, 0..150 ticks
 *   10     2    reserved
 *   12     456  CLS_ADR connection (its kind at 466)
 *   468    2    u16 router type (MTRX_TYPE_*)
 *   470    2    u16 addressing mode, 1 or 2 (type 2)
 *   472    2    u16 device number, 0..255
 *   474    34   router name, length-prefixed (33)
 *   508    2    u16 command delay, 0..100 ticks
 *   510    2    u16 packed: 0x8000 view read-only; (w >> 1) & 0x3FFF poll
 *                delay ticks, 0..4000; 1 the make option
 *   512    4    u8 unit address per unit
 *   516    4    u8 inputs per unit, 1..255
 *   520    4    u8 outputs per unit, 1..255
 *   524    8    i16 input offset per unit
 *   532    8    i16 output offset per unit
 *   540    2    u16 status chunk size, 0..64
 *   542    2    reserved
 *
 * Names file, in the preferences folder, named router name + inputs +
 * outputs + layers in decimal (one file name), type 'pref': u32 'NAME',
 * u32 40, u32 count, then count MTRX_NAME records big-endian: the layers'
 * names, then per layer its inputs' and its outputs' names. Taken only at
 * its exact size.
 *
 * Invariants:
 *  (1) table holds layers x outputs MTRX_XPT, layer-major.
 *  (2) a poll entry stays in the poll list (also while current); a command
 *      entry is in the pending queue, the free list, or is the current one.
 *  (3) entry.count <= 255; accumulatorCount <= MTRX_ACCUMULATOR_SIZE.
 *
 * Main thread only: MTRX_SET_CROSS and the idle hook "Matrice". No locks.
 * Headless: the router view is the window storey's, reached through
 * gMTRX_HANDLERS.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comm/address.h"
#include "comm/pipe.h"
#include "core/memory.h"
#include "core/setrec.h"
#include "routers/mtx.h"

constexpr uint32_t MTRX_SETTINGS_SIZE = 544;
constexpr uint32_t MTRX_NAME_SIZE = 40;
constexpr uint32_t MTRX_ACCUMULATOR_SIZE = 8000;
constexpr uint16_t MTRX_UNITS_MAX = 4;
constexpr uint16_t MTRX_CHUNK_DEFAULT = 8;
constexpr uint16_t MTRX_CHUNK_MAX = 64;
constexpr uint32_t MTRX_NAMES_TAG = 0x4E414D45;   // 'NAME'

// Router types (makes).
enum : uint16_t {
    MTRX_TYPE_NONE = 1,      // no device: crosspoints take effect after the poll delay
    MTRX_TYPE_SLX = 2,
    MTRX_TYPE_SILENT = 3,    // opens its connection, sends nothing
    MTRX_TYPE_DVS = 4,       // Sony DVS, up to four units
    MTRX_TYPE_5 = 5,
    MTRX_TYPE_QZT = 6,
    MTRX_TYPE_7 = 7,
    MTRX_TYPE_GVG7 = 8,
    MTRX_TYPE_LEITCH = 9,
    MTRX_TYPE_PESA = 10,
    MTRX_TYPE_11 = 11,
    MTRX_TYPE_12 = 12,
};

// Owner hook codes.
enum : int32_t {
    MTRX_EVENT_CONNECTED = 1001,
    MTRX_EVENT_DISCONNECTED = 1002,
    MTRX_EVENT_CROSS = 1009,   // a new source, b output - 1, c old source, d layer, e 0
};

// MTRX_SET_CROSS_EXTENDED options.
enum : int32_t {
    MTRX_CROSS_IF_CHANGED = 1,   // nothing to do when the table holds the source (one layer)
    MTRX_CROSS_NO_RECORD = 2,    // do not record it in the table now
};

// The packed word at 510.
enum : uint16_t {
    MTRX_PACKED_READ_ONLY = 0x8000,
    MTRX_PACKED_OPTION = 1,
};
inline uint16_t MTRX_POLL_DELAY(uint16_t packed) { return uint16_t((packed >> 1) & 0x3FFF); }

struct MTRX_SETTINGS {
    uint16_t inputs;
    uint16_t outputs;
    uint16_t layers;
    uint16_t repliesOnly;
    uint16_t stableDelay;
    uint8_t reserved10[2];
    CLS_ADR connection;
    uint16_t type;
    uint16_t addressing;
    uint16_t devNum;
    uint8_t name[34];
    uint16_t cmdDelay;
    uint16_t packed;
    uint8_t unitAdr[MTRX_UNITS_MAX];
    uint8_t numIn[MTRX_UNITS_MAX];
    uint8_t numOut[MTRX_UNITS_MAX];
    int16_t offsetIn[MTRX_UNITS_MAX];
    int16_t offsetOut[MTRX_UNITS_MAX];
    uint16_t chunkSize;
    uint8_t reserved542[2];
};
static_assert(sizeof(MTRX_SETTINGS) == MTRX_SETTINGS_SIZE);
static_assert(offsetof(MTRX_SETTINGS, connection) == 12 && offsetof(MTRX_SETTINGS, type) == 468 &&
              offsetof(MTRX_SETTINGS, connection) + offsetof(CLS_ADR, kind) == 466 &&
              offsetof(MTRX_SETTINGS, name) == 474 && offsetof(MTRX_SETTINGS, cmdDelay) == 508 &&
              offsetof(MTRX_SETTINGS, packed) == 510 && offsetof(MTRX_SETTINGS, unitAdr) == 512 &&
              offsetof(MTRX_SETTINGS, offsetIn) == 524 && offsetof(MTRX_SETTINGS, offsetOut) == 532 &&
              offsetof(MTRX_SETTINGS, chunkSize) == 540);

struct MTRX_XPT {
    uint16_t source;     // 0 none
    uint16_t pending;    // type 1
    uint8_t reserved[8];
    uint32_t deadline;   // type 1: when pending takes effect (ticks)
};
static_assert(sizeof(MTRX_XPT) == 16);

struct MTRX_NAME {
    uint8_t name[34];    // length-prefixed (33)
    uint16_t red, green, blue;
};
static_assert(sizeof(MTRX_NAME) == MTRX_NAME_SIZE);

enum : uint8_t { MTRX_ENTRY_POLL = 1, MTRX_ENTRY_COMMAND = 2 };

struct MTRX_QUEUE_ENTRY {
    LLD links;
    uint16_t firstOutput;    // polls
    uint16_t unit;           // layer index from 0
    uint8_t skipOnce;
    uint8_t releaseWhenWritten;
    uint8_t allLayers;
    uint32_t hold;           // hold deadline (ticks), 0 none
    uint8_t count;           // received bytes
    uint8_t bytes[255];
    uint16_t output;
    uint16_t source;
    uint8_t unitAddress;
    uint8_t kind;            // MTRX_ENTRY_*
};

struct MTRX_ROUTER;
typedef int32_t (*MTRX_HOOK)(MTRX_ROUTER *router, int32_t code, int32_t a, int32_t b, int32_t c, int32_t d,
                             int32_t e, uint32_t refcon);

struct MTRX_ROUTER {
    LLD links;
    MTRX_XPT *table;
    MTRX_NAME *names;
    MTRX_SETTINGS settings;
    CLS_PIPE *pipe;
    uint8_t connected;
    MTRX_HOOK hook;
    uint32_t refcon;
    uint32_t pollDeadline;
    uint32_t commandDeadline;
    MTRX_QUEUE_ENTRY *polls;      // cyclic order
    MTRX_QUEUE_ENTRY *cursor;     // null: the head next
    MTRX_QUEUE_ENTRY *pending;    // first in, first out
    MTRX_QUEUE_ENTRY *freeEntries;
    MTRX_QUEUE_ENTRY *current;
    uint8_t writePending;
    uint32_t replyDeadline;
    uint8_t tx[256];              // length-prefixed
    uint16_t accumulatorCount;    // types 8 and 9
    uint8_t accumulator[MTRX_ACCUMULATOR_SIZE];
    uint8_t polledOnce;           // type 8: the first poll was sent
    uint8_t stepping;             // MTRX_IDLE under way
};

// The window storey's router view, opened by the hardware manager for each
// router it makes with this interface and closed by MTRX_DISPOSE; null:
// nothing opens (a server without a display, tests).
struct MTRX_HANDLERS {
    void (*panelAttach)(MTRX_ROUTER *router);
    void (*panelDetach)(MTRX_ROUTER *router);
};
extern MTRX_HANDLERS gMTRX_HANDLERS;

void MTRX_DEFAULT_PREFS(MTRX_SETTINGS *settings);
// Host order <-> big-endian, in place (its own inverse).
void MTRX_SETTINGS_SWIXEL(MTRX_SETTINGS *settings);
// The settings command's rows for a stored MTRX_SETTINGS at byte `base` of
// an owner's record, each named prefix + its field; appended to out.
void MTRX_SETTINGS_FIELDS_AT(uint32_t base, const char *prefix, std::vector<CP_SETREC_FIELD> *out);
void MTRX_SETTINGS_STORED_FIELD_CHANGED(uint8_t *rec, uint32_t base, const CP_SETREC_FIELD *field);

// name: length-prefixed (33 kept); settings: read, chunk size adjusted.
MTRX_ROUTER *MTRX_NEW(const uint8_t *name, MTRX_SETTINGS *settings, MTRX_HOOK hook, uint32_t refcon);
int32_t MTRX_SET_CROSS(MTRX_ROUTER *router, uint16_t output, uint16_t source, uint16_t layer);
int32_t MTRX_SET_CROSS_EXTENDED(MTRX_ROUTER *router, uint16_t output, uint16_t source, uint16_t layer,
                                int32_t options);
int32_t MTRX_IDLE(MTRX_ROUTER *router);
void _MTRX_LIB_IDLE(uint32_t refcon);
int32_t MTRX_DISPOSE(MTRX_ROUTER **router);
void _MTRX_LIB_KILL(uint32_t refcon);
// The open routers, newest first.
MTRX_ROUTER *MTRX_FIRST(void);

// Layer from 1; input, output from 1 (0 none). Null for no names or layer 0.
const MTRX_NAME *MTRX_GET_NAME(const MTRX_NAME *names, uint16_t layer, uint16_t input, uint16_t output,
                               uint16_t layers, uint16_t inputs, uint16_t outputs);
// The names array of the names file (a memory block, the caller's to free
// with MEM_DISPOSE_PTR), or null when missing or not of its exact size.
MTRX_NAME *_MTRX_LOAD_NAMES(const MTRX_SETTINGS *settings);
int32_t _MTRX_SAVE_NAMES(const MTRX_SETTINGS *settings, const MTRX_NAME *names);
// The names file's key: name + inputs + outputs + layers (length-prefixed).
void _MTRX_NAMES_KEY(const MTRX_SETTINGS *settings, uint8_t key[256]);

// For the wire formats.
int32_t _MTRX_SET_LOCAL_CROSS(MTRX_ROUTER *router, uint16_t output, uint16_t source, uint16_t layer,
                              int32_t fromReply);
// Whether a command for (unit, output) waits in the pending queue.
bool _MTRX_IS_PENDING(const MTRX_ROUTER *router, uint16_t unit, uint16_t output);
void _MTRX_LOG(const MTRX_ROUTER *router, const char *text, int32_t code, bool error);

// A router type's wire format: frames and the reply rule.
enum : int32_t { MTRX_RX_WAIT = 0, MTRX_RX_COMPLETE = 1 };
struct MTRX_WIRE {
    uint16_t type;
    uint8_t accumulates;          // received bytes go into the router's accumulator
    uint16_t replyTicks;          // the reply deadline after the write
    MTX_LINE line;                // put on a serial connection before it opens (0 keeps the port's)
    // The frame of a poll or command into tx (length-prefixed); false: none.
    bool (*frame)(MTRX_ROUTER *router, MTRX_QUEUE_ENTRY *entry, uint8_t *tx);
    // The reply so far; MTRX_RX_COMPLETE ends the exchange.
    int32_t (*read)(MTRX_ROUTER *router, MTRX_QUEUE_ENTRY *entry);
};
// Null for a type without frames.
const MTRX_WIRE *MTRX_WIRE_OF_TYPE(uint16_t type);
// Type 8: one frame from the accumulator per step.
void _MTRX_GVG7_TAKE(MTRX_ROUTER *router);
