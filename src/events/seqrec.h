/*
 * seqrec.h -- the sequence records of the event manager: the request a
 * station sends for a sequence ('mevm' codes 14 to 19), the reply it gets
 * back (also the head of event 3330) and the event information of one
 * event of a sequence; the codes, statuses, errors, flags, control codes
 * and properties they carry.
 *
 * Every record here crosses the network big-endian and is native in
 * memory; each *_SWIXEL converts every field and is its own inverse.
 * Length-prefixed names hold one length byte and up to size - 1
 * characters. Bytes no field covers are zero.
 *
 * KELDEVM_SEQ_MSG, 272 bytes (then, for codes 16 and 19, n material
 * specifications of 3880 bytes). Words 12 to 40 by code:
 *
 *   off  14 new            15 close  16 add event     17 control     18 property  19 destination
 *    12  destination id    mode      event flags      control flags  0            destination flags
 *    16  sequence flags              position         control code   property     event id
 *    20  application id              event kind       event id       event id     0
 *    24  client id                   clip id          value 1        value 1      destination id
 *    28  user word                   spec count       value 2        value 2      spec count
 *    32  creator word                source id
 *    36                              reference value
 *    40  user id
 *    52                                               float argument (control 12)
 *    56  sequence name               event name
 *   120  user name       184 machine name       248 duration (CPD, add)     264 time (CPT, property 2)
 *
 * KELDEVM_SEQ_REPLY, 348 bytes: 0 client sequence id, 4 server sequence
 * id, 8 u16 list kind (3330 only: 1 whole list, 2 one event), 12 count of
 * event records that follow (3330 only), 52 s32 result (0, -1), 56 error
 * text, 120 the event information of the event added last.
 *
 * KELDEVM_SEQ_EVT_INFO, 228 bytes, laid out in the structure below.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpt.h"

/* ---- 'mevm' codes of the sequences ---- */

enum : uint32_t {
    KELDEVM_MSG_SEQ_NEW = 14,
    KELDEVM_MSG_SEQ_CLOSE = 15,
    KELDEVM_MSG_SEQ_ADD_EVENT = 16,
    KELDEVM_MSG_SEQ_CONTROL = 17,
    KELDEVM_MSG_SEQ_SET_PROPERTY = 18,
    KELDEVM_MSG_SEQ_SET_DESTINATION = 19,
};

constexpr uint32_t KELDEVM_SEQ_MSG_SIZE = 272;
constexpr uint32_t KELDEVM_SEQ_REPLY_SIZE = 348;
constexpr uint32_t KELDEVM_SEQ_EVT_INFO_SIZE = 228;
constexpr uint32_t KELDEVM_SEQ_NAME_SIZE = 64;
constexpr uint32_t KELDEVM_SEQ_SPEC_SIZE = 3880;

// Event ids of the requests: the last event added, or the whole sequence.
constexpr uint32_t KELDEVM_SEQ_EVENT_LAST = 0xFFFFFFFF;
constexpr uint32_t KELDEVM_SEQ_EVENT_SEQUENCE = 0;
// Positions of an added event: at the head, at the end; n before the n-th.
constexpr uint32_t KELDEVM_SEQ_POS_HEAD = 0;
constexpr uint32_t KELDEVM_SEQ_POS_END = 0xFFFFFFFF;

// Sequence flags (code 14): the server closes the sequence once every
// event has finished.
constexpr uint32_t KELDEVM_SEQ_F_AUTO_CLOSE = 32;
// Close mode bit: the server sequence runs on without this station.
constexpr uint32_t KELDEVM_SEQ_CLOSE_DETACH = 1;
// Destination flags (code 19): wait for the reply; append the specs.
enum : uint32_t {
    KELDEVM_SEQ_DEST_F_WAIT = 2,
    KELDEVM_SEQ_DEST_F_APPEND = 8,
};
// Control flags (code 17): pre-empt moves that lock the event's devices.
constexpr uint32_t KELDEVM_SEQ_CTL_F_FORCE_UNLOCK = 1;

// List kinds of event 3330.
enum : uint16_t {
    KELDEVM_SEQ_LIST_FULL = 1,
    KELDEVM_SEQ_LIST_ONE = 2,
};

// Results of a reply.
constexpr int32_t KELDEVM_SEQ_RESULT_OK = 0;
constexpr int32_t KELDEVM_SEQ_RESULT_FAILED = -1;

/* ---- the event information's codes ---- */

enum : uint16_t {
    KELDEVM_SEQ_ST_NEW = 0,         // not yet prepared
    KELDEVM_SEQ_ST_IDLE = 1,        // prepared, no move
    KELDEVM_SEQ_ST_UNUSED = 2,      // not used by the server
    KELDEVM_SEQ_ST_CUED = 3,        // a move was requested or prepared
    KELDEVM_SEQ_ST_WAITING = 4,     // waiting for start
    KELDEVM_SEQ_ST_STARTING = 5,
    KELDEVM_SEQ_ST_ON_AIR = 6,      // recording or playing
    KELDEVM_SEQ_ST_OFF_AIR = 7,
    KELDEVM_SEQ_ST_COMPLETED = 8,   // completed or uncued
    KELDEVM_SEQ_ST_FINISHED = 9,    // finished and removed from the devices
    KELDEVM_SEQ_ST_COUNT = 10,
};

enum : uint16_t {
    KELDEVM_SEQ_ERR_NONE = 0,
    KELDEVM_SEQ_ERR_CONFIG = 1,   // the configuration is not set up for the job
    KELDEVM_SEQ_ERR_PATH = 2,     // no path, or its devices are in use
    KELDEVM_SEQ_ERR_DEVICE = 3,   // device error, time-out or preroll error
    KELDEVM_SEQ_ERR_COUNT = 4,
};

// Event flags (offset 156).
enum : uint32_t {
    KELDEVM_SEQ_EVF_DESTINATION = 1,   // a destination was set (code 19)
    KELDEVM_SEQ_EVF_ON_COMMAND = 2,    // the move waits for a start command (property 3)
    KELDEVM_SEQ_EVF_COMPONENTS = 4,    // the sources are the source id's components (property 4)
    KELDEVM_SEQ_EVF_NO_STOP = 8,       // no stop-playback action for clip players (property 5)
    KELDEVM_SEQ_EVF_DURATION = 16,     // the add request's duration is used (code 16, property 16)
    KELDEVM_SEQ_EVF_OPEN_ENDED = 32,   // property 7
};
// Given to KELDEVM_SEQ_ADD_EVENT, bit 2 of its flags also makes it wait for the reply.
constexpr uint32_t KELDEVM_SEQ_ADD_F_WAIT = KELDEVM_SEQ_EVF_ON_COMMAND;

// Control codes (code 17, offset 16).
enum : uint32_t {
    KELDEVM_SEQ_CTL_START = 4,         // event 0: release the hold and cue the first event
    KELDEVM_SEQ_CTL_CUE = 5,
    KELDEVM_SEQ_CTL_UNCUE = 6,
    KELDEVM_SEQ_CTL_STOP = 7,          // event 0: put the sequence on hold
    KELDEVM_SEQ_CTL_PREFLIGHT = 8,
    KELDEVM_SEQ_CTL_REMOVE = 9,
    KELDEVM_SEQ_CTL_START_WAITING = 10,
    KELDEVM_SEQ_CTL_ADVANCE = 11,
    KELDEVM_SEQ_CTL_MPR = 12,          // media-player command: value 1, float argument
};

// Properties (code 18, offset 16).
enum : uint32_t {
    KELDEVM_SEQ_PROP_OPTION = 1,          // 16: the option value (offset 6)
    KELDEVM_SEQ_PROP_START_TIME = 2,      // CPT at offset 264
    KELDEVM_SEQ_PROP_ON_COMMAND = 3,      // 16: event flag 2
    KELDEVM_SEQ_PROP_COMPONENTS = 4,      // 16: event flag 4
    KELDEVM_SEQ_PROP_NO_STOP = 5,         // 16: event flag 8
    KELDEVM_SEQ_PROP_NONE = 6,            // 16: no effect
    KELDEVM_SEQ_PROP_OPEN_ENDED = 7,      // 16: event flag 32
    KELDEVM_SEQ_PROP_NO_CROSSPOINTS = 8,  // 32
    KELDEVM_SEQ_PROP_SOURCE_WORDS = 9,    // 2 x 32 at offsets 24 and 28
    KELDEVM_SEQ_PROP_INGEST_ID = 10,      // 32: offset 220
    KELDEVM_SEQ_PROP_EMULATOR = 11,       // 32 (sent as a 16-bit value)
    KELDEVM_SEQ_PROP_TRIGGER = 12,        // 32
    KELDEVM_SEQ_PROP_INSERT_EDIT = 13,    // 16
    KELDEVM_SEQ_PROP_EXTEND = 14,         // 32: frames
    KELDEVM_SEQ_PROP_DURATION = 16,       // 16: event flag 16
};
// Width in bits of a property's value 1 (0: none of these), as the
// station reads it from the caller's pointer.
uint32_t KELDEVM_SEQ_PROPERTY_WIDTH(uint32_t property);

/* ---- the records ---- */

struct KELDEVM_SEQ_MSG {
    uint32_t clientSeqId;
    uint32_t serverSeqId;
    uint32_t zero8;
    uint32_t flags;      // 12: see the table above
    uint32_t code;       // 16
    uint32_t eventId;    // 20
    uint32_t value1;     // 24
    uint32_t value2;     // 28
    uint32_t sourceId;   // 32
    uint32_t refValue;   // 36
    uint32_t userId;     // 40
    uint8_t zero44[8];
    float argument;      // 52
    uint8_t name[KELDEVM_SEQ_NAME_SIZE];       // 56
    uint8_t userName[KELDEVM_SEQ_NAME_SIZE];   // 120
    uint8_t machine[KELDEVM_SEQ_NAME_SIZE];    // 184
    CPD duration;        // 248
    CPT time;            // 264
};
static_assert(sizeof(KELDEVM_SEQ_MSG) == KELDEVM_SEQ_MSG_SIZE && offsetof(KELDEVM_SEQ_MSG, userId) == 40 &&
              offsetof(KELDEVM_SEQ_MSG, argument) == 52 && offsetof(KELDEVM_SEQ_MSG, name) == 56 &&
              offsetof(KELDEVM_SEQ_MSG, machine) == 184 && offsetof(KELDEVM_SEQ_MSG, duration) == 248 &&
              offsetof(KELDEVM_SEQ_MSG, time) == 264);

struct KELDEVM_SEQ_EVT_INFO {
    uint32_t eventId;        // never 0 or -1
    uint16_t status;         // 4
    uint16_t option;         // 6: property 1
    uint16_t kind;           // 8
    uint16_t zero10;
    uint16_t error;          // 12
    uint8_t name[KELDEVM_SEQ_NAME_SIZE];   // 14
    uint16_t zero78;
    uint32_t clipId;         // 80
    uint32_t sourceId;       // 84
    uint32_t destinationId;  // 88
    uint8_t destinationName[KELDEVM_SEQ_NAME_SIZE];   // 92
    uint32_t flags;          // 156
    CPT start;               // 160
    uint32_t refValue;       // 168
    CPD duration;            // 172
    CPD recorded;            // 188: set when the move goes off air
    uint32_t pathSourceId;   // 204: the selected path's first source
    uint32_t playerId;       // 208: the move's player
    uint32_t moveId;         // 212: 0 none
    uint32_t timelinePlayerId;   // 216
    uint32_t ingestId;       // 220: property 10, 0 none
    uint32_t ingestState;    // 224: 6 or 7 last written, else 0
};
static_assert(sizeof(KELDEVM_SEQ_EVT_INFO) == KELDEVM_SEQ_EVT_INFO_SIZE &&
              offsetof(KELDEVM_SEQ_EVT_INFO, error) == 12 && offsetof(KELDEVM_SEQ_EVT_INFO, clipId) == 80 &&
              offsetof(KELDEVM_SEQ_EVT_INFO, flags) == 156 && offsetof(KELDEVM_SEQ_EVT_INFO, refValue) == 168 &&
              offsetof(KELDEVM_SEQ_EVT_INFO, duration) == 172 && offsetof(KELDEVM_SEQ_EVT_INFO, pathSourceId) == 204 &&
              offsetof(KELDEVM_SEQ_EVT_INFO, ingestState) == 224);

struct KELDEVM_SEQ_REPLY {
    uint32_t clientSeqId;   // 0 once detached by a close with mode bit 1
    uint32_t serverSeqId;
    uint16_t listKind;      // 8: 3330 only
    uint16_t zero10;
    uint32_t count;         // 12: 3330 only
    uint8_t zero16[36];
    int32_t result;         // 52
    uint8_t errorText[KELDEVM_SEQ_NAME_SIZE];   // 56
    KELDEVM_SEQ_EVT_INFO last;                  // 120
};
static_assert(sizeof(KELDEVM_SEQ_REPLY) == KELDEVM_SEQ_REPLY_SIZE && offsetof(KELDEVM_SEQ_REPLY, count) == 12 &&
              offsetof(KELDEVM_SEQ_REPLY, result) == 52 && offsetof(KELDEVM_SEQ_REPLY, last) == 120);

// Native <-> wire, every field.
void KELDEVM_SEQ_MSG_SWIXEL(KELDEVM_SEQ_MSG *m);
void KELDEVM_SEQ_EVT_INFO_SWIXEL(KELDEVM_SEQ_EVT_INFO *e);
void KELDEVM_SEQ_REPLY_SWIXEL(KELDEVM_SEQ_REPLY *r);   // with its event information

// A reply block or event 3330 written in the other order than the wire's,
// turned into wire order in place: in the block the words at 0, 4, 12 to
// 36 and 52, the half at 8; in the block's event information and each of
// the `count` records that follow, the words at 0, 80, 84, 88, 156, 164,
// 204 to 224, the halves at 4 to 12 and the duration at 172 (the other
// fields go as the writer left them). `count` is read before the block is
// converted; the caller has checked that `size` holds the records.
void KELDEVM_SEQ_FOREIGN_TO_WIRE(uint8_t *block, uint32_t count);

// The status and error texts (list 3381), length-prefixed in `text` (256
// bytes); an unknown code gives an empty text.
void KELDEVM_SEQ_STATUS_TO_STRING(const KELDEVM_SEQ_EVT_INFO *info, uint8_t *text);
void KELDEVM_SEQ_ERROR_TO_STRING(const KELDEVM_SEQ_EVT_INFO *info, uint8_t *text);
