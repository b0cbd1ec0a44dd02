/*
 * fwvtr.h -- FWDV_DEVICE_VTR_*: deck control of a FireWire DV device over
 * AV/C: one command and its answer, the transport commands of the media
 * players, the deck task that polls transport and time code every frame,
 * and the search to a time code.
 *
 * The deck's part of a FireWire DV device is an FWDV_VTR, which the device
 * (FWDV_DEVICE) holds; the device fills in its bus control, flags, status
 * hook and lost flag, and the calls here keep the rest.
 *
 * AV/C frames: byte 0 command type (0x00 CONTROL, 0x01 STATUS), byte 1
 * subunit 0x20 (tape recorder/player 0), byte 2 opcode, then the operands.
 * An answer: byte 0 response code (0x08 not implemented, 0x0A rejected,
 * 0x0C stable), byte 2 the opcode field, bytes 3 on the operands.
 * Time code operands, BCD: frames, seconds, minutes, hours; read back the
 * frames are masked with 0x3F, seconds and minutes with 0x7F, hours with
 * 0x3F; four 0xFF bytes are no time code.
 *
 * Time codes are packed SMPTE times (hours << 24 | minutes << 16 |
 * seconds << 8 | frames, -1 for none) in the core's current SMPTE format.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>

#include "platform/dvbus.h"

struct FWDV_DEVICE;

// Status hook of a device: (device, message, sub-code, data, size, ref).
typedef int32_t (*FWDV_STATUS_HOOK)(FWDV_DEVICE *device, uint32_t message, uint32_t subCode, void *data,
                                    uint32_t size, void *refCon);
// Search and step completion: result 0 reached (or sent), -1 cancelled or refused.
typedef void (*FWDV_VTR_HOOK)(int32_t result, void *refCon);

// Status hook messages and sub-codes.
constexpr uint32_t FWDV_MSG_STATUS = 1;
constexpr uint32_t FWDV_SUB_TIME_CODE = 1;
constexpr uint32_t FWDV_SUB_STATUS = 2;

// Transport status word.
constexpr uint32_t FWDV_ST_PLAYING = 0x1;
constexpr uint32_t FWDV_ST_STOPPED = 0x2;
constexpr uint32_t FWDV_ST_NO_MEDIUM = 0x4;
constexpr uint32_t FWDV_ST_OFFLINE = 0x8;
constexpr uint32_t FWDV_ST_SHUTTLE = 0x10;
constexpr uint32_t FWDV_ST_STILL = 0x20;
constexpr uint32_t FWDV_ST_FAST_FORWARD = 0x40;
constexpr uint32_t FWDV_ST_REWIND = 0x80;
constexpr uint32_t FWDV_ST_SEARCHING = 0x100;   // a search to a time code runs
constexpr uint32_t FWDV_ST_RECORDING = 0x200;
constexpr uint32_t FWDV_ST_RECORD_PAUSE = 0x220;
constexpr uint32_t FWDV_ST_SELECTION_END = 0x400;

// Device flags this module reads.
constexpr uint32_t FWDV_DF_DECK = 0x1;
constexpr uint32_t FWDV_DF_TC_SEARCH = 0x20;   // the deck seeks a time code itself

constexpr uint32_t FWDV_NO_TIME = 0xFFFFFFFFu;

// Transport commands of FWDV_DEVICE_VTR_CONTROL.
enum : int32_t {
    FWDV_VTR_PLAY = 1,
    FWDV_VTR_STOP = 2,
    FWDV_VTR_PAUSE = 3,
    FWDV_VTR_SHUTTLE = 4,
    FWDV_VTR_EJECT = 5,
    FWDV_VTR_FAST_FORWARD = 6,
    FWDV_VTR_REWIND = 7,
    FWDV_VTR_RECORD = 8,
    FWDV_VTR_STEP = 9,
    FWDV_VTR_GOTO = 10,
    FWDV_VTR_CANCEL_SEARCH = 11,
};

// AV/C codes.
constexpr uint8_t AVC_CTYPE_CONTROL = 0x00;
constexpr uint8_t AVC_CTYPE_STATUS = 0x01;
constexpr uint8_t AVC_SUBUNIT_TAPE = 0x20;
constexpr uint8_t AVC_RESP_NOT_IMPLEMENTED = 0x08;
constexpr uint8_t AVC_RESP_REJECTED = 0x0A;
constexpr uint8_t AVC_RESP_STABLE = 0x0C;
constexpr uint8_t AVC_OP_LOAD_MEDIUM = 0xC1;
constexpr uint8_t AVC_OP_RECORD = 0xC2;
constexpr uint8_t AVC_OP_PLAY = 0xC3;
constexpr uint8_t AVC_OP_WIND = 0xC4;
constexpr uint8_t AVC_OP_TIME_CODE = 0x51;
constexpr uint8_t AVC_OP_FORWARD = 0x55;
constexpr uint8_t AVC_OP_BACKWARD = 0x56;
constexpr uint8_t AVC_OP_TRANSPORT_STATE = 0xD0;
// Operands.
constexpr uint8_t AVC_PLAY_NEXT_FRAME = 0x30;
constexpr uint8_t AVC_PLAY_FASTEST_FORWARD = 0x3F;
constexpr uint8_t AVC_PLAY_PREVIOUS_FRAME = 0x40;
constexpr uint8_t AVC_PLAY_FASTEST_REVERSE = 0x4F;
constexpr uint8_t AVC_PLAY_REVERSE = 0x65;
constexpr uint8_t AVC_PLAY_FORWARD = 0x75;
constexpr uint8_t AVC_PLAY_FORWARD_PAUSE = 0x7D;
constexpr uint8_t AVC_WIND_STOP = 0x60;
constexpr uint8_t AVC_WIND_REWIND = 0x65;
constexpr uint8_t AVC_WIND_FAST_FORWARD = 0x75;
constexpr uint8_t AVC_LOAD_EJECT = 0x60;
constexpr uint8_t AVC_RECORD_RECORD = 0x75;
constexpr uint8_t AVC_TC_CONTROL = 0x20;
constexpr uint8_t AVC_TC_STATUS = 0x71;
constexpr uint8_t AVC_STATE_INQUIRY = 0x7F;

constexpr uint32_t FWDV_AVC_RESPONSE_SIZE = 100;

// Search steps.
enum : uint16_t {
    FWDV_SEARCH_START = 0,
    FWDV_SEARCH_WAIT_MOVE = 1,
    FWDV_SEARCH_REWIND = 2,
    FWDV_SEARCH_BACKWARD = 3,
    FWDV_SEARCH_FORWARD = 4,
};

struct FWDV_VTR_SEARCH {
    uint16_t step;
    uint32_t target;             // packed
    uint32_t start;              // time code when the search began
    FWDV_VTR_HOOK hook;
    void *refCon;
    uint32_t stepDeadline;       // ticks
    uint32_t overshootDeadline;
    uint32_t lastDistance;       // frames; 0 = none measured yet
    uint8_t lastSpeed;           // last PLAY operand sent
};

struct FWDV_VTR {
    FWDV_DEVICE *device;         // what the status hook is given
    FWDV_STATUS_HOOK hook;
    void *refCon;
    uint32_t deviceFlags;        // FWDV_DF_*
    uint8_t connected;           // not lost, as the deck task last found it
    uint8_t searchActive;
    uint8_t lost;                // the device left the bus
    DVBUS_CONTROL *control;      // the bus's AV/C control; none: no deck control
    uint32_t status;             // transport status word
    uint32_t timeCode;           // packed, FWDV_NO_TIME for none
    uint8_t response[FWDV_AVC_RESPONSE_SIZE];
    uint32_t responseLength;
    FWDV_VTR_SEARCH search;
};

// One AV/C transaction; flag unused. 1 when the deck accepted it (a
// response of length 0 too); 0 for no deck, no control, a deck marked
// lost, a failed transaction (DVBUS_ERR_DEVICE_LOST and _NOT_READY also
// mark it lost) and a command it rejected or does not implement (reported).
int32_t FWDV_DEVICE_RAW_AVC_CONTROL(FWDV_VTR *v, const uint8_t *command, uint32_t length, int32_t flag);
// A transport command FWDV_VTR_*; timeCode (packed, may be null) for go
// to; hook and ref for step and go to; speed for play, shuttle and step.
int32_t FWDV_DEVICE_VTR_CONTROL(FWDV_VTR *v, int32_t command, int32_t unused1, const uint32_t *timeCode,
                                FWDV_VTR_HOOK hook, void *refCon, int32_t unused2, double speed);
// Packed time to four BCD operand bytes (frames first), and back (bcd is
// masked in place; four 0xFF bytes give FWDV_NO_TIME).
void _FWDV_TC2BCD(uint32_t packed, uint8_t bcd[4]);
void _FWDV_BCD2TC(uint8_t bcd[4], uint32_t *packed);
// Starts a search to target (packed): 1.
int32_t _FWDV_DEVICE_VTR_SEARCH(FWDV_VTR *v, uint32_t target, FWDV_VTR_HOOK hook, void *refCon);
// The deck task, every frame: transport state and time code into the
// status word and time code (changes go to the status hook), then a
// search step while a search is active.
void _FWDV_DEVICE_VTR_TASKS(FWDV_VTR *v);
void _FWDV_DEVICE_VTR_SEARCH_TASKS(FWDV_VTR *v);
