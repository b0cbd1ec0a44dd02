/*
 * ioport.h -- IOPORT: GPI/GPO ports, numbered on/off channels.
 *
 * One programming interface over ten kinds of hardware: digital I/O
 * boards (simulated here: no board driver is present), a byte-wide
 * parallel box, and devices on a serial line or a TCP socket switched by
 * text or byte commands. Owners make a port from its settings, poll it
 * (the library's idle hook "I/O Port" polls every port too), drive
 * outputs by channel and hear every change through their hook.
 *
 * Settings, 772 bytes, big-endian where stored:
 *   OFFSET SIZE DESCRIPTION
 *   0      34   length-prefixed name (33 characters at most)
 *   34     2    i16 kind (IOPORT_K_*), 0 read as 1
 *   36     456  CLS_ADR of the device (stored form)
 *   492    264  8 length-prefixed output names of 32 characters
 *   756    2    i16 board number 0..7
 *   758    4    u32 output mask: bit p, byte port p is an output
 *   762    2    i16 debounce in ticks 0..100
 *   764    6    invert bits: bit b of byte p inverts channel 8p+b+1
 *   770    2    reserved, 0
 *
 * Channels count from 1: channel n is bit (n-1)%8 of byte port (n-1)/8.
 * Kind 5 names its channels by connector pin (IOPORT_1751_PIN_MAP).
 *
 * String table (kind 10): the preference file named after the port,
 * 48 channels x 2 entries x 64 bytes of length-prefixed text; entry
 * 2(n-1) is sent when channel n goes on, 2(n-1)+1 when it goes off.
 *
 * Invariants:
 *  (1) a port is in gIOPORTS from IOPORT_NEW to IOPORT_DISPOSE.
 *  (2) state bit b of byte p is the physical state of channel 8p+b+1
 *      (1 active); the logical state is it exclusive-or the invert bit.
 *  (3) only kinds 2 and 6 to 10 have a pipe; it reopens itself after a
 *      loss (now) or a close or failed attempt (3 s later).
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/address.h"
#include "core/memory.h"

struct CLS_PIPE;

constexpr uint32_t IOPORT_SETUP_SIZE = 772;
constexpr uint32_t IOPORT_CHANNELS = 48;             // state is kept for six byte ports
constexpr uint32_t IOPORT_NAME_MAX = 33;
constexpr uint32_t IOPORT_OUT_NAME_MAX = 32;
constexpr uint32_t IOPORT_OUT_NAMES = 8;
constexpr uint32_t IOPORT_ENTRY_SIZE = 64;            // one string table entry
constexpr uint32_t IOPORT_TABLE_SIZE = IOPORT_CHANNELS * 2 * IOPORT_ENTRY_SIZE;
constexpr int32_t IOPORT_MSG_CHANGE = 1010;           // the hook's one message
constexpr uint32_t IOPORT_READ_MAX = 64;              // device bytes read at one idle

enum : int16_t {
    IOPORT_K_NONE = 1,       // no hardware
    IOPORT_K_PARALLEL = 2,   // byte-wide box on a line
    IOPORT_K_DIO48 = 3,      // 48-channel board
    IOPORT_K_DIO16 = 4,      // 16 out, 16 in, 12 analogue out
    IOPORT_K_DIO_PINS = 5,   // 48-channel board numbered by pin
    IOPORT_K_LINES = 6,      // a serial connection's two control lines
    IOPORT_K_TEXT = 7,       // superimpose on/off and memory recall by text
    IOPORT_K_BYTES4 = 8,     // a 4-byte command
    IOPORT_K_TELNET = 9,     // Ethernet box on the Telnet com-port option
    IOPORT_K_STRINGS = 10,   // a text string per output change
};

// The settings in host order (IOPORT_SETUP_FROM_STORED / _TO_STORED).
struct IOPORT_SETUP {
    uint8_t name[IOPORT_NAME_MAX + 1];
    int16_t kind;
    CLS_ADR adr;
    uint8_t outNames[IOPORT_OUT_NAMES][IOPORT_OUT_NAME_MAX + 1];
    int16_t board;
    uint32_t outputMask;
    int16_t debounce;
    uint8_t invert[6];
};

struct IOPORT;
// (port, IOPORT_MSG_CHANGE, channel or pin, physical value, refcon)
typedef void (*IOPORT_HOOK)(IOPORT *port, int32_t message, int32_t channel, int32_t value, uintptr_t refcon);

struct IOPORT {
    LLD links;                          // gIOPORTS
    IOPORT_SETUP setup;
    CLS_PIPE *pipe;                     // kinds 2 and 6 to 10
    IOPORT_HOOK hook;
    uintptr_t refcon;
    uint8_t state[6];
    uint8_t bytePorts;
    uint32_t refreshBy;                 // kind 2: tick deadline of the next rewrite
    uint32_t debounceBy[IOPORT_CHANNELS];
    uint8_t pending[IOPORT_CHANNELS];
    uint8_t reported[IOPORT_CHANNELS];
    uint8_t *table;                     // kind 10: IOPORT_TABLE_SIZE bytes, or null
    uint32_t board;                     // kinds 3 to 5: the board handle, 0 closed
    uint8_t telnetState;                // kind 9: the frame parser's place
    uint8_t telnetType;                 // kind 9: the frame's type byte
    uint32_t cookie;                    // names the port to its pipe
};
extern IOPORT *gIOPORTS;

// The board operations (each answers 0 for success).
struct IOPORT_BOARD_OPS {
    int32_t (*deviceOpen)(uint32_t board, uint32_t *handle);
    int32_t (*deviceClose)(uint32_t *handle);
    int32_t (*readPortByte)(uint32_t handle, uint16_t port, uint16_t *value);
    int32_t (*writePortByte)(uint32_t handle, uint16_t port, uint16_t mask, uint16_t state);
    int32_t (*setPortMode)(uint32_t handle, uint16_t port, uint16_t mode);   // 1 out, 0 in
    int32_t (*aoConfig)(uint32_t handle, uint16_t channel, float maximum);
    int32_t (*aoBinaryOut)(uint32_t handle, uint16_t channel, uint16_t value);
    int32_t (*aoVoltageOut)(uint32_t handle, uint16_t channel, float volts);
    int32_t (*aoScale)(uint32_t handle, uint16_t channel, float volts, uint16_t *result);
};
extern IOPORT_BOARD_OPS gIOPORT_BOARD;

void IOPORT_SETUP_FROM_STORED(const uint8_t in[IOPORT_SETUP_SIZE], IOPORT_SETUP *out);
void IOPORT_SETUP_TO_STORED(const IOPORT_SETUP *in, uint8_t out[IOPORT_SETUP_SIZE]);
void IOPORT_DEFAULT_PREFS(IOPORT_SETUP *setup);

// Makes the port (the name goes into the setup's name field), reads its
// string table and opens its hardware; null when that fails.
IOPORT *IOPORT_NEW(const uint8_t *name, const IOPORT_SETUP *setup, IOPORT_HOOK hook, uintptr_t refcon);
void IOPORT_IDLE(IOPORT *port);
// 1, or 0 when the pointer was already null; the pointer is cleared.
int32_t IOPORT_DISPOSE(IOPORT **port);
// The logical state; false for a null port or a channel out of range.
int32_t IOPORT_GET_STATE(IOPORT *port, int32_t channel);
// 1 when handled, 0 when refused.
int32_t IOPORT_SET_OUTPUT(IOPORT *port, int32_t channel, int32_t value);

// The port's windows, filled by the window storey (null on a server).
struct IOPORT_HANDLERS {
    void *(*panelAttach)(IOPORT *port);
    void (*panelDettach)(IOPORT *port);
    int32_t (*prefs)(IOPORT_SETUP *setup);
};
extern IOPORT_HANDLERS gIOPORT_HANDLERS;

// Opens the port's status panel and returns its window (null: none).
void *IOPORT_PANEL_ATTACH(IOPORT *port);
// Closes the port's status panel, if it has one.
void IOPORT_PANEL_DETTACH(IOPORT *port);
// The settings dialog on a setup: 1 when the user confirmed.
int32_t IOPORT_PREFS(IOPORT_SETUP *setup);

// The string table named after a port, whole (missing entries empty):
// 1 read, 0 no file (the table all empty).
int32_t IOPORT_TABLE_READ(const uint8_t *name, uint8_t table[IOPORT_TABLE_SIZE]);
// Writes it as the port's file: 1 written, 0 not (said).
int32_t IOPORT_TABLE_WRITE(const uint8_t *name, const uint8_t table[IOPORT_TABLE_SIZE]);
// A settings record named after the port over its string table (fields
// up1..up48 and down1..down48): 1 registered (or before), 0 not (said).
int32_t IOPORT_SETREC_REGISTER(const uint8_t *name);

// Direction 0: channel to pin; otherwise pin to channel (0 and
// "IOPORT 1751: Invalid Pin Number" for a pin without a channel).
int32_t _IOPORT_1751_PIN_MAP(int32_t number, int32_t direction);
// An input line changed: reported now or through the debounce window.
void _IOPORT_IN_CHANGE(IOPORT *port, int32_t channel, int32_t value);
// Kind 10's escapes: the bytes an entry sends (length-prefixed in, count out).
uint32_t _IOPORT_EXPAND(const uint8_t *entry, uint8_t *out, uint32_t room);
