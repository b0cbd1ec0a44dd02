/*
 * tc100.h -- TC100: time-code readers.
 *
 * A reader takes the time of day from an outside time-code reader on a
 * serial line or a TCP connection, or from the computer clock, and hands
 * each new reading to its owner (the house clock, rtc.h) with a flag that
 * says whether it can be trusted. One type writes the time out instead.
 *
 * Settings, 492 bytes, big-endian where stored (inside the clock's):
 *   OFFSET SIZE DESCRIPTION
 *   0      4    u32, 1 in the defaults
 *   4      8    reserved, 0
 *   12     2    u16 reader type (TC100_T_*), default 3
 *   14     2    reserved, 0
 *   16     456  CLS_ADR of the reader's connection (stored form)
 *   472    20   reserved, 0
 *
 * Types: 1 and 2 answer the poll "L" with 'L' or 'V' and HH:MM:SS:FF;
 * 3 as well, after the set-up string "U23580000" CR "G" written once;
 * 4 a Geologic reader sending HH:MM:SS:FF CR by itself; 5 the computer
 * clock less 1500 frames (no connection); 6 writes the time of day out as
 * HH:MM:SS:FF CR; 7 a Miranda LR reader (HHMMSSFF " +" CR, polled by a
 * 32-byte set-up string). A serial line runs at 9600 8N1.
 *
 * Invariants:
 *  (1) a reader is in gTCHS from TC100_NEW to TC100_KILL, and its hook is
 *      registered for the same span.
 *  (2) only type 5 has no pipe; the pipe never reopens by itself: a loss
 *      schedules the reopen 3 s later (the pipe's idle carries it out).
 *  (3) lastTC is the last time code handed to the owner (0 at creation).
 *
 * Threading: main thread only, from the reader's core hook "TC100".
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/address.h"
#include "core/memory.h"
#include "core/smpte.h"

struct CLS_PIPE;

constexpr uint32_t TC100_SETTINGS_SIZE = 492;
constexpr uint32_t TC100_SET_ADR = 16;   // offset of the stored CLS_ADR

enum : uint16_t {
    TC100_T_POLL1 = 1,
    TC100_T_POLL2 = 2,
    TC100_T_POLL_SETUP = 3,
    TC100_T_GEOLOGIC = 4,
    TC100_T_COMPUTER = 5,
    TC100_T_OUTPUT = 6,
    TC100_T_MIRANDA = 7,
};

// Owner events.
enum : int32_t {
    TC100_EV_READING = 1,   // a new time code, with its locked flag
    TC100_EV_BEHIND = 4,    // the reader fell behind; no time code
};

// Settings in host order (TC100_SETTINGS_FROM_STORED / _TO_STORED).
struct TC100_SETTINGS {
    uint32_t version;
    uint8_t reserved1[8];
    uint16_t type;
    uint16_t reserved2;
    uint8_t adr[CLS_ADR_SIZE];   // stored form: CLS_ADR_FROM_STORED
    uint8_t reserved3[20];
};
static_assert(sizeof(TC100_SETTINGS) == TC100_SETTINGS_SIZE && offsetof(TC100_SETTINGS, type) == 12 &&
              offsetof(TC100_SETTINGS, adr) == TC100_SET_ADR);

struct _TC100;
// (reader, event, time code or null, locked, refcon)
typedef void (*TC100_CALLBACK)(_TC100 *reader, int32_t event, const uint32_t *tc, int32_t locked, uintptr_t refcon);

struct _TC100 {
    LLD links;                  // gTCHS
    uint32_t lastTC;            // SMPTE word of the last reading reported
    SMPTERec parsing;           // the time code being parsed
    uint32_t hook;              // the core hook "TC100"
    CLS_PIPE *pipe;             // none for type 5
    int16_t state;              // the parser's
    TC100_SETTINGS settings;    // host order
    TC100_CALLBACK callback;
    uintptr_t refcon;
    uint32_t unlockBy;          // tick deadline, 0 none
    uint32_t pollBy;            // tick deadline, 0: poll on the first idle
    uint8_t locked;
    uint32_t cookie;            // names the record to its hook and pipe
};
extern _TC100 *gTCHS;

// The 492 stored bytes and back (big-endian fields swapped).
void TC100_SETTINGS_FROM_STORED(const uint8_t in[TC100_SETTINGS_SIZE], TC100_SETTINGS *out);
void TC100_SETTINGS_TO_STORED(const TC100_SETTINGS *in, uint8_t out[TC100_SETTINGS_SIZE]);

// Defaults into 492 stored bytes: zeros, the address initialised, the
// first word 1, type 3.
void TC100_INIT_PREFS(uint8_t *settings);
// A reader on the stored settings; null when memory is short or no pipe
// could be made.
_TC100 *TC100_NEW(const uint8_t *settings, TC100_CALLBACK callback, uintptr_t refcon);
// 1, or 0 for a null address or reader; the pointer is cleared.
int32_t TC100_KILL(_TC100 **reader);
// One pass of the reader's work (its core hook calls it; tests too).
void TC100_IDLE(_TC100 *reader);

// Test access: the parsers on given bytes.
void _TC100_PARSE(_TC100 *reader, const uint8_t *bytes, uint32_t count);
