/*
 * tuner.h -- TUNER_: satellite receivers of seven makes behind one record.
 *
 * The owner (the hardware manager) makes a receiver from its settings,
 * tunes it and hears through one hook when it comes online, goes offline,
 * reaches the wanted tuning or fails to. The layer owns the connection (a
 * pipe of the address's kind), an out queue of frames written one reply at
 * a time, the reply deadline (10 s), the presets and bouquets kept in
 * preference files, and the symbol rate <-> bit rate conversion. Each make
 * is one file with one TUNER_MAKE descriptor listed in the layer's table
 * by its type; its driver builds frames, parses replies and decides when
 * the tuning is reached.
 *
 * TUNER_PARAMS, one tuning (the wanted one, the reported one, presets,
 * bouquets; the resource base's tuner channel 'TUNR'.'DATA'), 80 bytes,
 * native in memory, big-endian in the files and the base (TUNER_PARAMS_SWIXEL):
 *   OFFSET SIZE DESCRIPTION
 *   0      2    FEC: 0 none, 1 1/2, 2 2/3, 3 3/4, 4 5/6, 5 7/8
 *   2      2    spectral inversion: 0 normal, 1 inverted
 *   4      4    fields to apply (TUNER_F_*)
 *   8      26   name, length-prefixed, <= 25: a preset or service name
 *   34     2    modulation: 1 QPSK, 2 8PSK, 3 16QAM
 *   36     4    LNB (local oscillator) frequency, kHz
 *   40     4    service number
 *   44     4    symbol rate, kSym/s
 *   48     4    LNB power or polarisation code
 *   52     4    frequency, kHz
 *   56     4    filter width 27000 or 32000 (STR601)
 *   60     4    line standard 525, 625 or 0 (STR601)
 *   64     4    filter value 25500, 21500, 17500 or 13500 (STR601)
 *   68     4    rate of the STR601 commands "s" and "t"
 *   72     4    de-emphasis 50, 75 or 17 (STR601)
 *   76     1    flag of the STR601 command "k"
 *   77     3    zero
 *
 * Files: "<name> Presets" and "<name> Bouquets", each a plain array of
 * stored TUNER_PARAMS (count = size / 80); "<name> SNMP" holds the
 * TT1100's community word (TUNER_SNMP_SETUP).
 *
 * Driver messages (TUNER_M_*), driver(receiver, message, argument):
 *   OPEN      in TUNER_NEW before the pipe: data, masks, maybe state 1
 *   IDLE      ready, no reply awaited, queue empty: poll, check the tuning
 *   TIMEOUT   no reply within 10 s
 *   WRITTEN   a frame was written; argument: its bytes
 *   RECEIVED  argument: a length byte and up to 255 bytes
 *   SCAN      start a bouquet scan (TUNER_SCAN)
 *   TUNE      argument: the tuning; answer non-zero: a tuning is pending
 *
 * Owner hook codes (TUNER_H_*), filtered by _TUNER_CALL_HOOK:
 *   ONLINE   only when not online: online set, pending and queue cleared
 *   OFFLINE  only when online: queue and pending cleared, online cleared
 *   SCANNED  always
 *   TUNED    only while a tuning is pending; pending cleared
 *   FAILED   always; pending and queue cleared
 *
 * Invariants:
 *  (1) at most one frame is in flight (writing), out of the queue; it is
 *      freed at its write-done step, when the reply deadline passes with
 *      its write done, or when the pipe closes.
 *  (2) the queue holds at most TUNER_QUEUE_MAX frames; a frame beyond is
 *      refused (said) and the driver's write answers 0.
 *  (3) the receiver's bouquet block is its own; TUNER_NEW gives the
 *      caller's setup a copy of its own.
 *  (4) state 0 (closed) while the pipe is not open; a make without a pipe
 *      sets state 1 at open.
 *
 * A pipe that closes or is lost takes the receiver to state 0 and, when it
 * was online, offline; a lost pipe reopens by itself (CLS_PIPE_F_RECONNECT),
 * a failed attempt is tried again 10 s later.
 *
 * Threading: main thread only, from the core hook "Tuner" (every 100th
 * core idle); hooks are called from that idle and from the pipe's news, and
 * must not kill the receiver they are told about.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/address.h"

struct CLS_PIPE;
struct TUNER;

// Makes (TUNER_SETUP type).
enum : uint32_t {
    TUNER_TYPE_ROVER_DSR = 1,
    TUNER_TYPE_STR601 = 2,
    TUNER_TYPE_TT1100 = 3,
    TUNER_TYPE_TDR6 = 4,
    TUNER_TYPE_ALTEIA = 5,
    TUNER_TYPE_NTC2197 = 6,
    TUNER_TYPE_IRD2600 = 7,
    TUNER_TYPE_MAX = 7,
};

// TUNER_PARAMS fields to apply (the resource base's presence flags).
enum : uint32_t {
    TUNER_F_NAME = 0x1,
    TUNER_F_SERVICE = 0x2,
    TUNER_F_TUNING = 0x4,
    TUNER_F_SYMBOL_RATE = 0x200,
    TUNER_F_LNB_POWER = 0x400,
    TUNER_F_FEC = 0x800,
    TUNER_F_INVERSION = 0x1000,
    TUNER_F_LNB_FREQUENCY = 0x2000,
    TUNER_F_MODULATION = 0x4000,   // the channel editor's; no make reads it
};

constexpr uint32_t TUNER_PARAMS_SIZE = 80;
constexpr uint32_t TUNER_NAME_MAX = 25;
constexpr uint32_t TUNER_QUEUE_MAX = 64;
constexpr uint32_t TUNER_READ_MAX = 255;
constexpr uint32_t TUNER_REPLY_SECONDS = 10;
constexpr uint16_t TUNER_IDLE_DIVIDER = 100;
constexpr uint16_t TUNER_FEC_MAX = 5;

struct TUNER_PARAMS {
    uint16_t fec;
    uint16_t inversion;
    uint32_t fields;          // TUNER_F_*
    uint8_t name[26];         // length-prefixed
    uint16_t modulation;
    uint32_t lnbFrequency;    // kHz
    uint32_t service;
    uint32_t symbolRate;      // kSym/s
    uint32_t lnbPower;
    uint32_t frequency;       // kHz
    uint32_t filterWidth;
    uint32_t lineStandard;
    uint32_t filterValue;
    uint32_t strRate;
    uint32_t deemphasis;
    uint8_t strFlag;
    uint8_t reserved[3];
};
static_assert(sizeof(TUNER_PARAMS) == TUNER_PARAMS_SIZE && offsetof(TUNER_PARAMS, name) == 8 &&
              offsetof(TUNER_PARAMS, modulation) == 34 && offsetof(TUNER_PARAMS, lnbFrequency) == 36 &&
              offsetof(TUNER_PARAMS, frequency) == 52 && offsetof(TUNER_PARAMS, deemphasis) == 72 &&
              offsetof(TUNER_PARAMS, strFlag) == 76);
// Native <-> big-endian, in place (its own inverse).
void TUNER_PARAMS_SWIXEL(TUNER_PARAMS *p);

// The owner's settings (in memory; the address in its native form).
struct TUNER_SETUP {
    uint8_t name[32];         // length-prefixed; the stem of the files' names
    uint32_t type;            // TUNER_TYPE_*
    CLS_ADR address;          // kind: serial or TCP
    uint16_t bouquetCount;
    TUNER_PARAMS *bouquets;   // memory block (core/memory.h), or null
};

// The TT1100's "<name> SNMP" record: its community word, never logged.
struct TUNER_SNMP_SETUP {
    uint8_t community[32];    // length-prefixed; default "private"
};
constexpr uint32_t TUNER_SNMP_SETUP_SIZE = 32;
static_assert(sizeof(TUNER_SNMP_SETUP) == TUNER_SNMP_SETUP_SIZE);

enum : uint32_t {
    TUNER_S_CLOSED = 0,
    TUNER_S_READY = 1,
    TUNER_S_WRITING = 2,
};

enum : uint32_t {
    TUNER_M_OPEN = 0,
    TUNER_M_IDLE = 1,
    TUNER_M_TIMEOUT = 2,
    TUNER_M_WRITTEN = 3,
    TUNER_M_RECEIVED = 4,
    TUNER_M_SCAN = 5,
    TUNER_M_TUNE = 6,
};

enum : int32_t {
    TUNER_H_ONLINE = 0,
    TUNER_H_OFFLINE = 1,
    TUNER_H_SCANNED = 2,
    TUNER_H_TUNED = 3,
    TUNER_H_FAILED = 4,
};

typedef uint32_t (*TUNER_DRIVER)(TUNER *t, uint32_t message, uintptr_t argument);
typedef void (*TUNER_HOOK)(TUNER *t, int32_t code, uintptr_t argument, uintptr_t refcon);

// One make: its driver and the release of its data block (may be null).
struct TUNER_MAKE {
    const char *name;
    uint32_t type;
    TUNER_DRIVER driver;
    void (*close)(TUNER *t);
};

// One frame of the out queue.
struct TUNER_FRAME {
    TUNER_FRAME *next, *prev;   // LLD
    uint16_t wait;              // ticks before the next frame may be written
    uint16_t length;
    uint8_t bytes[1];           // length bytes
};

struct TUNER {
    TUNER_SETUP setup;
    uint32_t paramMask;         // the TUNER_F_* fields the make uses
    uint32_t scanMask;          // fields applied while scanning bouquets
    TUNER_PARAMS current;       // as the receiver reports it
    TUNER_PARAMS wanted;        // last given to TUNER_TUNE
    uint8_t tunePending;
    uint16_t presetCount;
    TUNER_PARAMS *presets;      // memory block, or null
    TUNER_HOOK hook;
    uintptr_t refcon;
    const TUNER_MAKE *make;
    uint32_t idleHook;
    CLS_PIPE *pipe;             // null for a make without a connection
    uint32_t state;             // TUNER_S_*
    TUNER_FRAME *queue;
    TUNER_FRAME *writing;       // the frame in flight, out of the queue
    uint8_t awaitingReply;
    uint32_t replyDeadline;     // ticks (core/timers.h)
    uint32_t gapDeadline;
    uint8_t online;
    void *data;                 // the make's, freed by its close
    uint32_t cookie;
};

// The makes, by type (null outside 1 to 7).
const TUNER_MAKE *TUNER_MAKE_OF(uint32_t type);

// A new receiver, or null for a type outside 1 to 7. The bouquets are read
// from their file; the caller's setup then holds a copy of its own of the
// bouquet block (a block it held is freed) and the count.
TUNER *TUNER_NEW(TUNER_SETUP *setup, TUNER_HOOK hook, uintptr_t refcon);
// The hook, the pipe, the make's data, the queue and the lists released;
// the variable cleared.
void TUNER_KILL(TUNER **t);
// 0 without a receiver or while closed; else the wanted tuning is copied,
// the make is told (TUNER_M_TUNE) and its answer (non-zero: pending) kept
// and returned.
uint32_t TUNER_TUNE(TUNER *t, const TUNER_PARAMS *tuning);
// Starts a bouquet scan (makes that have one): the make's answer.
uint32_t TUNER_SCAN(TUNER *t);
// Useful bit rate of a symbol rate (kSym/s) at an FEC: rate * 2 * 188/204
// * 1000 * the FEC's factor; 0 for an FEC outside 0 to 5.
uint32_t TUNER_SYMRATE_2_BANDWIDTH(uint32_t symbolRate, uint16_t fec);
uint32_t TUNER_BANDWIDTH_2_SYMRATE(uint32_t bitRate, uint16_t fec);
// Community word of a receiver's "<name> SNMP" file ("private" without one).
void TUNER_SNMP_COMMUNITY(const uint8_t *name, uint8_t *community);
int32_t TUNER_SNMP_COMMUNITY_WRITE(const uint8_t *name, const uint8_t *community);

/* ---- one pass and the makes' services ------------------------------------------------ */

// One pass of the receiver (its hook's; tests call it).
void _TUNER_IDLE(TUNER *t);
// Appends a frame; 1 queued, 0 refused (queue full, memory).
int32_t _TUNER_DRV_WRITE(TUNER *t, const void *bytes, uint16_t length, uint16_t wait);
int32_t _TUNER_DRV_WRITE_PSTR(TUNER *t, const uint8_t *text, uint16_t wait);
void _TUNER_CALL_HOOK(TUNER *t, int32_t code, uintptr_t argument);
int32_t _TUNER_PRESETS_ADD(TUNER *t, const TUNER_PARAMS *tuning);
int32_t _TUNER_PRESETS_WRITE(TUNER *t);
int32_t _TUNER_PRESETS_READ(TUNER *t);
// Empties the out queue (the frame in flight stays).
void _TUNER_QUEUE_EMPTY(TUNER *t);
