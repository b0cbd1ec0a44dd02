/*
 * mtx.h -- MTX: the router layer. Every routing switcher behind one small
 * interface: open a router from its settings record (MTX_NEW), set a
 * crosspoint (MTX_SET_CROSS), hear every crosspoint change through the
 * owner hook, close it (MTX_DISPOSE).
 *
 * A make is one file with one constant MTX_MAKE (its router types, words,
 * private size, line settings and driver), listed in mtxmakes.h; the layer
 * dispatches through it and never names a make's internals. A type no make
 * claims, and type 1, gets the dummy driver.
 *
 * The layer owns what all makes share: the settings record and its
 * defaults, the connection (a CLS_PIPE it opens and re-opens, or one the
 * driver opens itself), reading incoming bytes for the driver, the queue of
 * pending crosspoint requests that the driver drains when it is not busy,
 * married levels, and the table of the last known source of every
 * destination on every level.
 *
 * Settings record MTX_PREFS, 1548 bytes, stored inside its owners' records
 * (big-endian there, MTX_PREFS_SWIXEL crosses):
 *   OFFSET SIZE DESCRIPTION
 *   0      64   router name, length-prefixed (63)
 *   64     4    u32 router type: picks the make
 *   68     2    u16 number of levels, 1..15
 *   70     2    reserved
 *   72     900  15 x MTX_LEVEL, level 1 first
 *   972    4    u32 options: 2 a dialog check box nobody reads; 4 replies
 *                only (a set does not touch the table, replies do)
 *   976    2    u16 interval (not read)
 *   978    2    u16 interval (not read)
 *   980    2    reserved
 *   982    2    u16 pause after command, ticks
 *   984    2    u16 poll interval, ticks
 *   986    2    u16 value (not read)
 *   988    456  CLS_ADR connection (kind 2 TCP, 3 serial)
 *   1444   2    u16 Dev ID: the router's own number on the wire
 *   1446   2    reserved
 *   1448   4    u32 device-server device (type 23)
 *   1452   96   reserved
 * MTX_LEVEL, 60 bytes:
 *   0      34   level name, length-prefixed (33)
 *   34     2    u16 level number shown
 *   36     2    u16 destinations
 *   38     2    u16 sources
 *   40     4    reserved
 *   44     4    u32 flags: 8 marry next (a set here is also set on the next)
 *   48     2    reserved
 *   50     2    i16 table numbering offset (widens the row, shifts numbers)
 *   52     1    u8 hardware address (one-bit mask)
 *   53     1    reserved
 *   54     2    i16 input offset, added to sources on the wire
 *   56     2    i16 output offset, added to destinations on the wire
 *   58     2    reserved
 *
 * Invariants:
 *  (1) 1 <= prefs.levels <= 15 for every open router (MTX_NEW refuses more).
 *  (2) the table holds prefs.levels rows of rowWidth entries.
 *  (3) the pending queue is a ring: pending[(pendingHead + i) %
 *      pendingCapacity] for i < pendingCount, oldest first, at most
 *      MTX_PENDING_MAX entries.
 *
 * Main thread only: MTX_SET_CROSS, the idle hook, the pipe's status hook
 * and the drivers. Headless: the status window is the window storey's,
 * reached through gMTX_HANDLERS.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/address.h"
#include "comm/pipe.h"
#include "core/cpt.h"
#include "core/setrec.h"
#include "core/memory.h"
#include "core/timers.h"

constexpr uint32_t MTX_PREFS_SIZE = 1548;
constexpr uint32_t MTX_LEVEL_SIZE = 60;
constexpr uint16_t MTX_LEVELS_MAX = 15;
constexpr uint16_t MTX_READ_MAX = 200;        // bytes handed to a driver at a time
constexpr uint16_t MTX_PENDING_GROW = 10;
constexpr uint16_t MTX_PENDING_MAX = 1024;    // requests waiting on one router
constexpr uint32_t MTX_RETRY_SECONDS = 10;    // after a failed open or a loss

// Router types the layer itself names.
enum : uint32_t { MTX_TYPE_DUMMY = 1 };

// Options (prefs word at 972) and level flags.
enum : uint32_t {
    MTX_OPT_CHECKBOX     = 2,
    MTX_OPT_REPLIES_ONLY = 4,
    MTX_LEVEL_F_MARRY    = 8,
};
// MTX_NEW options.
enum : int32_t { MTX_NEW_F_IDLE = 1 };

// Driver capabilities and flags.
enum : uint32_t {
    MTX_CAP_DRIVER    = 1,
    MTX_CAP_2         = 2,
    MTX_CAP_16        = 16,
    MTX_CAP_ALL_LEVELS = 32,   // one command crosses all levels
};
enum : uint32_t {
    MTX_F_PIPE  = 1,   // the layer opens a pipe to the connection
    MTX_F_READ  = 2,   // the layer reads incoming bytes for the driver
    MTX_F_QUEUE = 4,   // requests go through the pending queue
    MTX_F_IDLE  = 8,   // stepped by the common idle
};
// Busy word values the layer names.
enum : uint32_t { MTX_BUSY_STATUS = 1, MTX_BUSY_CROSS = 2 };

// Driver selectors.
enum : uint32_t {
    MTX_SEL_SET_CROSS = 1,    // a1 source, a2 destination, a3 level
    MTX_SEL_DESCRIBE  = 3,
    MTX_SEL_OPEN      = 4,
    MTX_SEL_REOPENED  = 5,
    MTX_SEL_CLOSE     = 6,
    MTX_SEL_IDLE      = 7,
    MTX_SEL_WRITTEN   = 8,    // a4 bytes, a5 length
    MTX_SEL_CLOSED    = 9,
    MTX_SEL_MAY_READ  = 10,   // a4 -> u16 count waiting
    MTX_SEL_BYTES_IN  = 11,   // a4 bytes, a5 count
    MTX_SEL_DEST_ZERO = 12,   // a1 the source argument
};
// Owner hook codes.
enum : int32_t { MTX_EVENT_CROSS = 3 };   // a1 -> u16 source, a2 destination, a3 level, a4 0
// Crosspoint entry flags.
enum : uint32_t { MTX_XPT_F_KNOWN = 1 };

struct MTX_LEVEL {
    uint8_t name[34];
    uint16_t number;
    uint16_t destinations;
    uint16_t sources;
    uint8_t reserved1[4];
    uint32_t flags;          // MTX_LEVEL_F_*
    uint8_t reserved2[2];
    int16_t tableOffset;
    uint8_t hwAddress;
    uint8_t reserved3;
    int16_t inOffset;
    int16_t outOffset;
    uint8_t reserved4[2];
};
static_assert(sizeof(MTX_LEVEL) == MTX_LEVEL_SIZE && offsetof(MTX_LEVEL, flags) == 44 &&
              offsetof(MTX_LEVEL, tableOffset) == 50 && offsetof(MTX_LEVEL, inOffset) == 54);

struct MTX_PREFS {
    uint8_t name[64];
    uint32_t type;
    uint16_t levels;
    uint8_t reserved1[2];
    MTX_LEVEL level[MTX_LEVELS_MAX];
    uint32_t options;        // MTX_OPT_*
    uint16_t interval1;
    uint16_t interval2;
    uint8_t reserved2[2];
    uint16_t pause;          // ticks after a command
    uint16_t poll;           // ticks between polls
    uint16_t value986;
    CLS_ADR connection;
    uint16_t devId;
    uint8_t reserved3[2];
    uint32_t deviceServer;
    uint8_t reserved4[96];
};
static_assert(sizeof(MTX_PREFS) == MTX_PREFS_SIZE && offsetof(MTX_PREFS, level) == 72 &&
              offsetof(MTX_PREFS, options) == 972 && offsetof(MTX_PREFS, pause) == 982 &&
              offsetof(MTX_PREFS, connection) == 988 && offsetof(MTX_PREFS, devId) == 1444 &&
              offsetof(MTX_PREFS, deviceServer) == 1448);

struct MTX_PENDING_CROSS {
    uint16_t destination;   // from 1
    uint16_t source;
    uint16_t level;         // from 1; 0 all levels
    uint8_t reserved[2];
    uint32_t tag;           // kept with the request, not handed to the driver
};
static_assert(sizeof(MTX_PENDING_CROSS) == 12);

struct MTX_XPT_STATE {
    uint16_t source;        // 0 none
    uint16_t destination;   // index + 1 + the level's numbering offset; 0 past the level
    CPT time;               // of the last change
    uint8_t reserved1[4];
    uint32_t flags;         // MTX_XPT_F_*
    uint8_t reserved2[4];
};
static_assert(sizeof(MTX_XPT_STATE) == 24);

struct MTX_ROUTER;
struct MTX_MAKE;
// driver(router, selector, prefs, a1..a5, private area) -> answer
typedef uint32_t (*MTX_DRIVER)(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *prefs, uintptr_t a1, uintptr_t a2,
                               uintptr_t a3, uintptr_t a4, uintptr_t a5, void *priv);
// hook(router, code, a1, a2, a3, a4, refcon); the answer is not used.
typedef int32_t (*MTX_HOOK)(MTX_ROUTER *router, int32_t code, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                            uint32_t refcon);

struct MTX_ROUTER {
    LLD links;                   // the process's router list, newest first
    MTX_PREFS prefs;             // the router's own copy
    uint32_t capabilities;       // MTX_CAP_*
    uint32_t flags;              // MTX_F_*
    uint32_t busy;               // the driver's; queued requests wait while non-zero
    uint32_t privateSize;
    MTX_XPT_STATE *table;
    uint16_t rowWidth;
    uint8_t reserved[2];
    MTX_DRIVER driver;
    MTX_PENDING_CROSS *pending;  // ring, see invariant (3)
    uint16_t pendingCapacity;
    uint16_t pendingCount;
    MTX_HOOK hook;
    uint32_t refcon;
    CLS_PIPE *pipe;
    void *priv;                  // the driver's private area, zero-filled
    // The layer's own.
    uint16_t pendingHead;
    uint8_t queueFullTold;       // the full queue was logged
    uint8_t stepping;            // inside MTX_IDLE (a write that yields re-enters)
    uint8_t disposing;
    uint32_t id;                 // the pipe's owner word
    const MTX_MAKE *make;        // null: the dummy driver
};

// Line settings a make puts on its serial connection; 0 keeps the port's.
struct MTX_LINE {
    uint8_t baud, dataBits, parity, stopBits, flow;
    uint16_t packet;             // the pipe's maximum packet
};

// One make: the router types it drives and the words its describe step sets.
struct MTX_MAKE {
    const char *name;
    uint32_t types[4];           // 0 ends the list
    uint32_t capabilities;
    uint32_t flags;              // MTX_F_* (the layer adds MTX_F_IDLE)
    uint32_t privateSize;
    MTX_LINE line;
    MTX_DRIVER driver;
};

// The window storey's status window, filled by its window files; null:
// nothing opens (a server without a display, tests).
struct MTX_HANDLERS {
    void (*panelAttach)(MTX_ROUTER *router);
    void (*panelDetach)(MTX_ROUTER *router);
    // The setup dialog: 1 when the user confirmed the edited prefs.
    int32_t (*editPrefs)(MTX_PREFS *prefs);
};
extern MTX_HANDLERS gMTX_HANDLERS;

void MTX_INIT_PREFS(MTX_PREFS *prefs);
// The setup dialog on the prefs; 1 confirmed, 0 cancelled or no dialog.
int32_t MTX_EDIT_PREFS(MTX_PREFS *prefs);
// The settings command's rows for a stored MTX_PREFS at byte `base` of an
// owner's record, each named prefix + its field ("router.level2.sources"),
// appended to out; the names live as long as the process.
void MTX_PREFS_FIELDS_AT(uint32_t base, const char *prefix, std::vector<CP_SETREC_FIELD> *out);
// A settings record's rows for the settings command, for a record stored
// at byte `base` of an owner's record, each named prefix + its field; the
// names live as long as the process.
struct MTX_SETREC_ROWS {
    uint32_t base;
    const char *prefix;
    std::vector<CP_SETREC_FIELD> *out;
    void row(const std::string &name, uint32_t offset, uint8_t type, uint32_t size, int64_t min, int64_t max,
             const CP_SETREC_ENUM *enums = nullptr, uint32_t enumCount = 0);
    // A connection (CLS_ADR) at `offset`: host, port, kind and serial port.
    void connection(uint32_t offset);
};
// After a field of the stored prefs at `base` of rec was set.
void MTX_PREFS_STORED_FIELD_CHANGED(uint8_t *rec, uint32_t base, const CP_SETREC_FIELD *field);
// Host order <-> big-endian, in place (its own inverse).
void MTX_PREFS_SWIXEL(MTX_PREFS *prefs);
void MTX_PREFS_TO_STORED(const MTX_PREFS *prefs, uint8_t out[MTX_PREFS_SIZE]);
void MTX_PREFS_FROM_STORED(const uint8_t in[MTX_PREFS_SIZE], MTX_PREFS *prefs);

// name: length-prefixed or null (empty or null keeps the prefs' name);
// prefs: read, and rewritten with the driver's adjustments.
MTX_ROUTER *MTX_NEW(const uint8_t *name, MTX_PREFS *prefs, int32_t options, MTX_HOOK hook, uint32_t refcon);
// 1 sent or queued, 0 not. destination from 1 (0 goes to the driver's
// selector 12 and answers 0); level from 1, 0 all levels.
int32_t MTX_SET_CROSS(MTX_ROUTER *router, uint16_t destination, uint16_t source, uint16_t level, uint32_t tag);
int32_t MTX_IDLE(MTX_ROUTER *router);
void _MTX_IDLE_ALL(uint32_t refcon);
int32_t MTX_DISPOSE(MTX_ROUTER **router);
// The open routers, newest first.
MTX_ROUTER *MTX_FIRST(void);

// For drivers.
uint32_t _MTX_DRVR_CALL(MTX_ROUTER *router, uint32_t selector, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                        uintptr_t a5);
int32_t _MTX_TXD_BUF(MTX_ROUTER *router, const void *bytes, uint32_t length);
// origin 1 a router reply, 0 the layer's own request (changes nothing).
void _MTX_STATE_SET(MTX_ROUTER *router, uint16_t source, uint16_t destinationIndex, uint16_t level, int32_t origin);
MTX_XPT_STATE *_MTX_STATE_GET(MTX_ROUTER *router, uint16_t destinationIndex, uint16_t levelIndex);
void _MTX_PIPE_STATUS(CLS_PIPE *pipe, uint16_t code, uint32_t owner);
// The open router of an id (a driver's callbacks carry it); null when gone.
MTX_ROUTER *_MTX_ROUTER_OF_ID(uint32_t id);

// The line settings on the serial connection of an address (none for
// another kind or an unknown port).
void MTX_LINE_APPLY(const CLS_ADR *adr, const MTX_LINE *line);
// A make's describe step: its words and, on a serial connection, its line
// settings; answers 1.
uint32_t MTX_DESCRIBE(MTX_ROUTER *router, const MTX_MAKE *make);
// What a make answers for a selector it does not handle itself: 1 for
// open, close, may read and bytes in (read and dropped), else 0.
uint32_t MTX_DEFAULT_ANSWER(uint32_t selector);
// The make of a router type; null for the dummy driver.
const MTX_MAKE *MTX_MAKE_OF_TYPE(uint32_t type);
// Tests: the make of a type replaced (null puts the listed one back).
void _MTX_MAKE_OVERRIDE(uint32_t type, const MTX_MAKE *make);

// Offsets of a request's level, level 1's for all levels.
inline const MTX_LEVEL &MTX_LEVEL_OF(const MTX_PREFS *prefs, uint32_t level)
{
    return prefs->level[level >= 1 && level <= MTX_LEVELS_MAX ? level - 1 : 0];
}

// A deadline (0 none) that has passed is cleared and answers true.
inline bool MTX_DUE(uint32_t *deadline)
{
    if (!*deadline || !TIMEOUT_IS_EXPIRED(*deadline)) return false;
    *deadline = 0;
    return true;
}
// Writes a frame through _MTX_TXD_BUF.
template <size_t N> int32_t MTX_SEND(MTX_ROUTER *router, const uint8_t (&bytes)[N])
{
    return _MTX_TXD_BUF(router, bytes, uint32_t(N));
}
// A debug line of a driver, with the bytes in hexadecimal.
void MTX_DEBUG(const char *text, const void *bytes, uint32_t length);
// An error line of a driver ("[MTX] Sony CART Timeout").
void MTX_REPORT(const char *text, const char *info);
