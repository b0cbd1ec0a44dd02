/*
 * flx.h -- FLX_: the cassette robot driver.
 *
 * A cassette robot holds tapes in numbered bins and moves them between the
 * bins, an entry slot and up to six players. The driver speaks the robot's
 * framed byte protocol on a serial line or TCP: it initialises the robot,
 * keeps the list of cassettes found in bins and players, moves cassettes to
 * a player, back to their home bin and from the entry slot into a free
 * bin, switches the on-air lamp and tells its owner every change through
 * one hook. The owner keeps the robots in a list of its own, calls
 * FLX_IDLE for that list and issues the moves.
 *
 * Settings, 460 bytes, big-endian where stored (copied into the record):
 *   OFFSET SIZE DESCRIPTION
 *   0      456  CLS_ADR of the robot (stored form); kind 2 TCP, 3 serial
 *   456    1    u8, non-zero: the third initialisation message is 00 09 00
 *   457    1    reserved
 *   458    1    u8 the robot's unit address, put into every frame
 *   459    1    reserved
 *
 * Frame, both ways: 02 LEN 01 UNIT DATA.. CS. LEN counts 01 to the last
 * DATA byte; CS makes the 8-bit sum of LEN..CS zero. DATA starts with a
 * category (0 or 1) and a command. Outside frames 04 acknowledges, 05
 * refuses, 06 acknowledges with a notice.
 *
 * Connection states: 0 not connected, 1 ready to send, 2 writing, 3
 * waiting for an acknowledgement, 4 waiting for a reply message, 5 refused,
 * waiting 3 ticks before the next send.
 *
 * Bin numbers are 16-bit with a two-digit BCD low byte; addresses of 0x1000
 * and below in bin reports name players.
 *
 * Invariants:
 *  (1) a robot is in its owner's list from FLX_NEW to FLX_KILL; its cookie
 *      names it to its pipe for the same span.
 *  (2) every cassette of the list, the entry slot's and the players' slots
 *      are distinct records owned by the robot; a player slot only points
 *      at a cassette of the list.
 *  (3) the send and received queues hold at most FLX_QUEUE_MAX messages.
 *  (4) while the connection state is 0 nothing is queued to send.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/address.h"
#include "core/memory.h"
#include "core/setrec.h"

struct CLS_PIPE;

constexpr uint32_t FLX_SETTINGS_SIZE = 460;
constexpr uint32_t FLX_SET_INIT_FLAG = 456;
constexpr uint32_t FLX_SET_UNIT = 458;
constexpr uint32_t FLX_PLAYERS = 6;
constexpr uint32_t FLX_RANGES_MAX = 6;
constexpr uint32_t FLX_QUEUE_MAX = 256;
constexpr uint32_t FLX_FRAME_MAX = 258;   // STX, LEN, 255 bytes, CS
constexpr uint32_t FLX_LABEL_LENGTH = 34;
constexpr uint32_t FLX_CASS_BYTES = 52;   // FLX_CASS_TO_BYTES
constexpr uint16_t FLX_NO_PLAYER = 0xFFFF;
constexpr uint16_t FLX_PLAYER_ADDRESS_MAX = 0x1000;

// Bytes outside frames.
enum : uint8_t {
    FLX_STX = 0x02,
    FLX_ACK = 0x04,
    FLX_NAK = 0x05,
    FLX_NOTICE = 0x06,
};

enum : uint32_t {
    FLX_S_CLOSED = 0,
    FLX_S_READY = 1,
    FLX_S_WRITING = 2,
    FLX_S_WAIT_ACK = 3,
    FLX_S_WAIT_REPLY = 4,
    FLX_S_REFUSED = 5,
};

// Owner hook codes: hook(robot, code, a, b, refcon).
enum : int32_t {
    FLX_H_OPENED = 0,         // the owner then calls FLX_INIT
    FLX_H_CLOSED = 1,
    FLX_H_OPEN_FAILED = 2,
    FLX_H_READY = 3,          // a: unit
    FLX_H_CONTROLLER = 4,     // a: controller status byte (bit 0 door open)
    FLX_H_CLOSING = 5,        // the robot record is being closed
    FLX_H_REFUSED = 6,        // 05 or 06 received
    FLX_H_FILED = 9,          // a: unit, b: bin
    FLX_H_IN_PLAYER = 10,     // a: player, b: bin
    FLX_H_RETURNED = 11,      // a: player, b: bin
    FLX_H_FOUND_IN_BIN = 12,  // a: unit, b: bin
    FLX_H_FOUND_IN_PLAYER = 13,   // a: unit, b: player address & 7
    FLX_H_TAKEN_OUT = 14,     // a: unit, b: bin
    FLX_H_OTHER = 15,         // a: unit
};

// The stored settings.
struct FLX_SETTINGS {
    uint8_t adr[CLS_ADR_SIZE];   // stored form: CLS_ADR_FROM_STORED
    uint8_t initFlag;
    uint8_t reserved1;
    uint8_t unit;
    uint8_t reserved2;
};
static_assert(sizeof(FLX_SETTINGS) == FLX_SETTINGS_SIZE && offsetof(FLX_SETTINGS, initFlag) == FLX_SET_INIT_FLAG &&
              offsetof(FLX_SETTINGS, unit) == FLX_SET_UNIT);

// One queued message, sent (a whole frame) or received (LEN's bytes).
struct FLX_MSG {
    LLD links;
    uint16_t length;
    uint8_t bytes[FLX_FRAME_MAX];
};

struct FLX_CNXN {
    CLS_PIPE *pipe;
    uint32_t state;         // FLX_S_*
    uint16_t frameLength;   // LEN of the frame being received
    uint16_t received;      // 0 outside a frame, 1 once STX came, then 2 + bytes collected
    uint32_t deadline;      // ticks
    uint8_t buffer[256];
    FLX_MSG *inQ;
    FLX_MSG *outQ;
    uint8_t inFullLogged, outFullLogged;
};

struct FLX_CASS {
    LLD links;
    uint8_t type;        // 0 to 7
    uint8_t status7;
    uint8_t status6;
    uint8_t label[FLX_LABEL_LENGTH + 1];   // length-prefixed
    uint16_t attribute;  // the tape attribute byte
    uint16_t bin;        // home bin, 0 when none
    uint16_t player;     // FLX_NO_PLAYER when in no player
};

struct FLX_RANGE {
    uint16_t first, last;
    uint8_t typeMask;
};

struct FLX_SLOT {
    uint8_t remote;
    uint8_t loaded;
    FLX_CASS *cass;
    uint8_t typeMask;
};

struct FLX_CART;
typedef void (*FLX_HOOK)(FLX_CART *robot, int32_t code, int32_t a, int32_t b, uintptr_t refcon);

struct FLX_CART {
    LLD links;   // the owner's list
    FLX_SETTINGS settings;
    FLX_CNXN cnxn;
    uint8_t initialising;
    uint8_t online;
    uint8_t filingUnderWay;
    uint8_t toPlayerUnderWay[FLX_PLAYERS];
    uint8_t returnUnderWay[FLX_PLAYERS];
    uint8_t doorOpen;
    uint8_t controllerBit1;
    uint8_t filingPending;
    uint8_t doorOpenedSinceMove;
    FLX_RANGE ranges[FLX_RANGES_MAX];
    uint16_t rangeCount;
    FLX_CASS *cassettes;
    FLX_CASS *entry;    // waiting in the entry slot, or null
    FLX_SLOT players[FLX_PLAYERS];
    FLX_HOOK hook;
    uintptr_t refcon;
    uint32_t cookie;    // names the robot to its pipe
};

// Defaults into 460 stored bytes: zeros, the address initialised, unit 1.
void FLX_INIT_PREFS(uint8_t *settings);
// A robot on the stored settings at the end of the list, with its
// connection made but not opened; null when memory is short or no pipe of
// the address's kind could be made.
FLX_CART *FLX_NEW(FLX_CART **list, const uint8_t *settings, FLX_HOOK hook, uintptr_t refcon);
// Opens the connection when it is not: asynchronously for TCP, at once
// for a serial line. 1 when the open started (or is open), else 0.
int32_t FLX_CONNECT(FLX_CART *robot);
// Sends the four initialisation messages when connected and neither
// initialising nor online. 1, else 0.
int32_t FLX_INIT(FLX_CART *robot);
// One pass of every robot of the list.
void FLX_IDLE(FLX_CART **list);
// Hook 5, the connection killed, the cassettes freed, the robot unlinked
// and freed.
void FLX_KILL(FLX_CART **list, FLX_CART *robot);

int32_t FLX_SET_ON_AIR_LAMP(FLX_CART *robot, int32_t on);
// The moves: 1 when sent, 0 when refused (not online, the door open, the
// player not in the needed state or a move of it under way, no such
// cassette, or the message could not be queued).
int32_t FLX_CASS_2_PLAYER(FLX_CART *robot, uint16_t bin, uint16_t player);
int32_t FLX_CASS_RETURN(FLX_CART *robot, uint16_t player);
int32_t FLX_CASS_FILE(FLX_CART *robot);
// The first known cassette of that home bin, or null.
FLX_CASS *FLX_GET_BIN_CONTENTS(FLX_CART *robot, uint16_t bin);
FLX_CASS *FLX_FIND_CASS_BY_BIN_NR(FLX_CART *robot, uint16_t bin);
// A bin free for a cassette of the type mask, or 0.
uint16_t FLX_FIND_FREE_BIN(FLX_CART *robot, uint8_t typeMask);

// Frames n data bytes, queues the frame and tries to send. 0 without
// queueing when not connected or the queue is full.
int32_t FLX_CNXN_SEND_MSG(FLX_CART *robot, const uint8_t *data, uint32_t n);
// The receiver on given bytes (also the tests').
void FLX_CNXN_PARSE_DATA(FLX_CART *robot, const uint8_t *bytes, uint32_t count);

// A cassette as its 52 record bytes, big-endian: 0-7 zero, 8 type, 9
// status bit 7, 10 status bit 6, 11 the label (length-prefixed, 35 bytes),
// 46 attribute, 48 bin, 50 player field.
void FLX_CASS_TO_BYTES(const FLX_CASS *cass, uint8_t out[FLX_CASS_BYTES]);

// The settings' rows of a settings-record field table, the stored
// settings lying at `base` of their owner's record: the address's host,
// port and kind, its serial port, the initialisation flag and the unit.
#define FLX_SETREC_FIELDS(prefix, base)                                                                  \
    CLS_ADR_FIELDS(prefix, base),                                                                        \
        {prefix "SerialPort", (base) + offsetof(CLS_ADR, serialPort), CP_SETF_PSTR, 33, 0, 32, nullptr, 0, 0}, \
        {prefix "InitFlag", (base) + FLX_SET_INIT_FLAG, CP_SETF_UINT, 1, 0, 255, nullptr, 0, 0},          \
        {prefix "Unit", (base) + FLX_SET_UNIT, CP_SETF_UINT, 1, 0, 255, nullptr, 0, 0}
