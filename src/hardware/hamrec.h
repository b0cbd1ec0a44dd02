/*
 * hamrec.h -- the hardware manager's records: the material move request,
 * the move control and link records, the move state of event 3300, the
 * container message, the AV monitor record and "HAM Setup"; the message
 * codes of 'mham', the state, control and option codes, and the texts the
 * records and the transactions monitor carry.
 *
 * Every record here crosses the network big-endian and is native in
 * memory. The request, control and state records convert through the
 * application's converters (app/swixel.h); the others through their own
 * converters below. Each converter is its own inverse.
 *
 * Move request 'mham' code 1, a KELDHAM_MMOVE header (248 bytes), then
 * sourceCount material specifications, then destinationCount of them,
 * KELD_MATERIAL_SPEC_SIZE bytes each. A source and a destination belong
 * together when their component codes are equal.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/matspec.h"
#include "app/swixel.h"
#include "core/cpt.h"

/* ---- 'mham' message codes and sizes ---- */

enum : uint32_t {
    KELDHAM_MSG_MMOVE = 1,           // KELDHAM_MMOVE with its specs; reply code 1, u32 move id
    KELDHAM_MSG_CONTROL = 2,         // KELD_HAM_CONTROL; reply code 0
    KELDHAM_MSG_CONTAINER = 3,       // KELDHAM_CONTAINER_MSG; reply code 0
    KELDHAM_MSG_AVMON_CREATE = 4,    // KELDHAM_AVMON; reply code 4 with the completed record
    KELDHAM_MSG_AVMON_DISPOSE = 5,   // KELDHAM_AVMON; reply code 5
    KELDHAM_MSG_SETUP_GET = 6,       // no payload; reply code 6 with KELDHAM_SETUP
    KELDHAM_MSG_SETUP_SET = 7,       // KELDHAM_SETUP; reply code 0
    KELDHAM_MSG_LINK = 8,            // KELDHAM_MOVE_LINK; reply code 0
    KELDHAM_MSG_LAST = KELDHAM_MSG_LINK,
};

constexpr uint32_t KELDHAM_CONTAINER_MSG_SIZE = 324;
constexpr uint32_t KELDHAM_AVMON_SIZE = 176;
constexpr uint32_t KELDHAM_SETUP_SIZE = 8;
constexpr uint32_t KELDHAM_MMOVE_REPLY_SIZE = 4;   // the u32 move id
constexpr uint32_t KELDHAM_NAME_SIZE = 64;         // length-prefixed names of the records
constexpr uint32_t KELDHAM_TEXT_SIZE = 256;

/* ---- the move request ---- */

// Move modes (offset 4).
enum : int16_t {
    KELDHAM_MODE_AUTOMATIC = 0,   // the engine starts, runs and ends the move
    KELDHAM_MODE_MANUAL = 1,      // the engine prepares the devices, the caller runs them
};
// Start modes (offset 6): absolute start at `start` when its day is not 0;
// any other value starts once the move is ready.
constexpr int16_t KELDHAM_START_ABSOLUTE = 1;

// Option flags (offset 8). Other bits are carried, not read.
enum : uint32_t {
    KELDHAM_MMOVE_F_ASSIGN_ONLY = 0x4,        // set up the path, no media commands
    KELDHAM_MMOVE_F_WAIT_START = 0x8,         // wait for a start command
    KELDHAM_MMOVE_F_AUTO_DEALLOCATE = 0x10,   // de-allocated when the finish timer fires
    KELDHAM_MMOVE_F_ALL_OR_NOTHING = 0x20,
    KELDHAM_MMOVE_F_CHECK_ONLY = 0x40,        // scout and report, never lock or run
    KELDHAM_MMOVE_F_LOW_BANDWIDTH = 0x80,     // prefer the lowest source bandwidth
    KELDHAM_MMOVE_F_DEST_LOCATION = 0x100,
    KELDHAM_MMOVE_F_SOURCE_LOCATION = 0x200,
    KELDHAM_MMOVE_F_NO_STOP_PLAYBACK = 0x400,
    KELDHAM_MMOVE_F_SOURCE_ID = 0x800,
    KELDHAM_MMOVE_F_KEEP = 0x1000,            // outlives its client
    KELDHAM_MMOVE_F_OPEN_ENDED = 0x2000,
    KELDHAM_MMOVE_F_NO_CROSSPOINTS = 0x4000,
    KELDHAM_MMOVE_F_INSERT_EDIT = 0x8000,
    KELDHAM_MMOVE_F_PRE_EMPT = 0x10000,
};

struct KELDHAM_MMOVE {
    uint16_t destinationCount;
    uint16_t sourceCount;
    int16_t mode;                        // KELDHAM_MODE_*
    int16_t startMode;                   // KELDHAM_START_ABSOLUTE or other
    uint32_t flags;                      // KELDHAM_MMOVE_F_*
    uint8_t name[KELDHAM_NAME_SIZE];     // empty: the engine makes one
    uint32_t clientId;                   // of the requesting client
    uint32_t triggerCode;                // low 16 bits: the control-surface code that starts it
    uint32_t ownerId;                    // the requesting user's id, or the caller's own
    uint8_t ownerName[KELDHAM_NAME_SIZE];
    CPT start;                           // day 0: none
    CPD duration;                        // 0: the longest source
    uint32_t emulatorId;                 // media-player id of a triggering emulator, 0 none
    uint32_t carried;                    // converted with the header, not read
    uint8_t tunerChannel[KELDHAM_NAME_SIZE];   // empty: no tuner to set
};
static_assert(sizeof(KELDHAM_MMOVE) == KELD_SWXL_HAM_PACK_HEADER && offsetof(KELDHAM_MMOVE, flags) == 8 &&
              offsetof(KELDHAM_MMOVE, name) == 12 && offsetof(KELDHAM_MMOVE, clientId) == 76 &&
              offsetof(KELDHAM_MMOVE, ownerId) == 84 && offsetof(KELDHAM_MMOVE, ownerName) == 88 &&
              offsetof(KELDHAM_MMOVE, start) == 152 && offsetof(KELDHAM_MMOVE, duration) == 160 &&
              offsetof(KELDHAM_MMOVE, emulatorId) == 176 && offsetof(KELDHAM_MMOVE, tunerChannel) == 184);
static_assert(KELD_SWXL_MATERIAL_SIZE == sizeof(KELD_MATERIAL_SPEC));

// The request's length for its counts (at most 248 + 131070 specs: no wrap).
constexpr uint32_t KELDHAM_MMOVE_SIZE(uint32_t sources, uint32_t destinations)
{
    return KELD_SWXL_HAM_PACK_HEADER + (sources + destinations) * KELD_SWXL_MATERIAL_SIZE;
}

/* ---- the control record ---- */

enum : int16_t {
    KELDHAM_CTL_ADVANCE = 9,        // the first advanceable player action
    KELDHAM_CTL_START = 19,         // "HAM Start"
    KELDHAM_CTL_STOP = 20,          // "HAM Stop"
    KELDHAM_CTL_DEALLOCATE = 21,    // "HAM De-allocate"
    KELDHAM_CTL_DIRECT_MPR = 22,    // argument: player command; value: its value
    KELDHAM_CTL_TRIGGER = 23,       // move id field: the control-surface code
    KELDHAM_CTL_EXTEND = 24,        // value: frames added to the duration
};

struct KELD_HAM_CONTROL {
    uint32_t moveId;     // sub-code 23: the control-surface code
    int16_t subCode;     // KELDHAM_CTL_*
    int16_t argument;
    float value;
};
static_assert(sizeof(KELD_HAM_CONTROL) == KELD_SWXL_HAM_CONTROL_SIZE && offsetof(KELD_HAM_CONTROL, subCode) == 4 &&
              offsetof(KELD_HAM_CONTROL, value) == 8);

/* ---- the container message and the move link ---- */

enum : uint32_t {
    KELDHAM_CONTAINER_SET_MOUNTED = 1,
    KELDHAM_CONTAINER_UNMOUNT = 2,
    KELDHAM_CONTAINER_TAPE_MOVE = 3,
    KELDHAM_CONTAINER_SCHEDULE = 4,
    KELDHAM_CONTAINER_UNSCHEDULE = 5,
};

struct KELDHAM_CONTAINER_MSG {
    uint32_t componentId;   // the player or library; 0 in sub-code 5
    uint32_t containerId;
    uint32_t slotOrTask;    // sub-codes 1, 3: slot (0 none / look it up); 4, 5: task code
    uint32_t subCode;       // KELDHAM_CONTAINER_*
    uint8_t zero16[28];
    CPT from;               // sub-code 4
    CPT until;              // sub-code 4
    uint8_t name[KELDHAM_TEXT_SIZE];   // sub-code 1
    uint8_t zero316[8];
};
static_assert(sizeof(KELDHAM_CONTAINER_MSG) == KELDHAM_CONTAINER_MSG_SIZE &&
              offsetof(KELDHAM_CONTAINER_MSG, from) == 44 && offsetof(KELDHAM_CONTAINER_MSG, until) == 52 &&
              offsetof(KELDHAM_CONTAINER_MSG, name) == 60);

// 'mham' code 8, in the container message's layout.
struct KELDHAM_MOVE_LINK {
    uint32_t moveId;       // the running move
    uint32_t nextMoveId;   // starts when it ends
    uint8_t zero8[KELDHAM_CONTAINER_MSG_SIZE - 8];
};
static_assert(sizeof(KELDHAM_MOVE_LINK) == KELDHAM_CONTAINER_MSG_SIZE);

// Words 0 to 36, then the days at 56 and 48; the link's words too.
void KELDHAM_CONTAINER_MSG_SWIXEL(void *record);

/* ---- the AV monitor record ---- */

struct KELDHAM_AVMON {
    uint32_t videoPlayer;      // media-player ids, 0 none
    uint32_t streamPlayer;
    uint32_t prompterPlayer;
    uint32_t textPlayer;
    uint32_t clientId;
    uint8_t name[KELDHAM_NAME_SIZE];
    uint8_t localIp[KELDHAM_NAME_SIZE];   // dotted, empty when not offered
    uint16_t playerPort;                  // 0 when not offered
    uint16_t zero150;
    uint32_t computerId;                  // this computer's device row
    uint32_t destinationId;               // the rest set by the engine
    uint32_t videoComponent;
    uint32_t streamComponent;
    uint32_t prompterComponent;
    uint32_t textComponent;
};
static_assert(sizeof(KELDHAM_AVMON) == KELDHAM_AVMON_SIZE && offsetof(KELDHAM_AVMON, name) == 20 &&
              offsetof(KELDHAM_AVMON, localIp) == 84 && offsetof(KELDHAM_AVMON, playerPort) == 148 &&
              offsetof(KELDHAM_AVMON, computerId) == 152 && offsetof(KELDHAM_AVMON, textComponent) == 172);

void KELDHAM_AVMON_SWIXEL(void *record);

/* ---- "HAM Setup" ---- */

constexpr const char *KELDHAM_SETUP_NAME = "HAM Setup";
enum : uint32_t {
    KELDHAM_SETUP_F_MOUNTED = 1,          // containers must be mounted
    KELDHAM_SETUP_F_NO_FOREIGN_END = 2,   // no device-assignment path ending in a foreign location
    KELDHAM_SETUP_F_POOLS = 4,            // device pools enforced
};
constexpr uint16_t KELDHAM_SETUP_LEAD_DEFAULT = 10;   // sync-start lead, frames

struct KELDHAM_SETUP {
    uint32_t flags;       // KELDHAM_SETUP_F_*
    uint16_t leadFrames;
    uint16_t zero6;
};
static_assert(sizeof(KELDHAM_SETUP) == KELDHAM_SETUP_SIZE && offsetof(KELDHAM_SETUP, leadFrames) == 4);

void KELDHAM_SETUP_DEFAULTS(KELDHAM_SETUP *setup);
void KELDHAM_SETUP_SWIXEL(void *record);

/* ---- the move state of event 3300 (KELDACM_EVENT_MATERIAL_MOVE) ---- */

// Codes 0, 9, 15 and 16 are never sent.
enum : int16_t {
    KELDHAM_STATE_READY = 1,       // devices prepared; text: the paths' device names
    KELDHAM_STATE_NO_PATH = 2,
    KELDHAM_STATE_PATH = 3,        // one per selected path, and again at disposal
    KELDHAM_STATE_FAILED = 4,
    KELDHAM_STATE_DISPOSED = 5,
    KELDHAM_STATE_STARTING = 6,
    KELDHAM_STATE_STOPPED = 7,
    KELDHAM_STATE_REWOUND = 8,
    KELDHAM_STATE_WAITING = 10,
    KELDHAM_STATE_ON_AIR = 11,     // stamped
    KELDHAM_STATE_OFF_AIR = 12,    // stamped
    KELDHAM_STATE_COMPLETED = 13,
    KELDHAM_STATE_AVAILABLE = 14,  // material available on a step
    KELDHAM_STATE_CHECK_PATH = 17,
    KELDHAM_STATE_CHECK_NO_PATH = 18,
};

// The texts of the state records (offset 100).
constexpr const char *KELDHAM_TEXT_NO_PATH = "Can't find any path for requested transaction";
constexpr const char *KELDHAM_TEXT_IN_USE = "Material Move Fail, One or More Devices are in use";
constexpr const char *KELDHAM_TEXT_TIMEOUT = "Material Move Failed, Timeout";
constexpr const char *KELDHAM_TEXT_DEVICE_ERROR = "Material Move Failed, Device Error";
constexpr const char *KELDHAM_TEXT_PREROLL = "Material Move Fail, Preroll Errors";
constexpr const char *KELDHAM_TEXT_DISPOSED = "Material Move Disposed";
constexpr const char *KELDHAM_TEXT_STARTING = "Starting";
constexpr const char *KELDHAM_TEXT_STOP = "Stop";
constexpr const char *KELDHAM_TEXT_REWIND = "Rewind";
constexpr const char *KELDHAM_TEXT_WAIT_START = "Waiting for Start";
constexpr const char *KELDHAM_TEXT_WAIT_ABSOLUTE = "Waiting Absolute Start";
constexpr const char *KELDHAM_TEXT_ON_AIR = "ON-Air";
constexpr const char *KELDHAM_TEXT_OFF_AIR = "Off-Air";
constexpr const char *KELDHAM_TEXT_COMPLETED = "Completed";
constexpr const char *KELDHAM_TEXT_NOT_SET_UP = "The configuration is not set up for this Job";
constexpr const char *KELDHAM_TEXT_PATH_SEPARATOR = ", ";   // between the device names of code 1
constexpr const char *KELDHAM_PLAYER_NAME_PREFIX = "HAM #";   // then the move id, 8 upper-case hex digits

struct KELD_HAM_STATE {
    CPT stamp;               // codes 11 and 12 only
    uint32_t moveId;
    int16_t code;            // KELDHAM_STATE_*
    uint16_t zero14;
    CPD total;               // preroll + duration + postroll
    uint32_t playerId;       // the timeline player
    uint8_t playerName[KELDHAM_NAME_SIZE];
    uint8_t text[KELDHAM_TEXT_SIZE];
    KELD_MATERIAL_SPEC first;    // meaning by code
    KELD_MATERIAL_SPEC second;
    // From code 1 on: the first path's player.
    uint32_t pathPlayerId;
    uint8_t pathPlayerName[KELDHAM_NAME_SIZE];
    int16_t alias;           // 1: another station's, reached through an alias
    uint16_t zero8186;
    uint32_t componentId;    // that player's device component
    uint32_t sourceId1;      // of the selected path, 0 none
    uint32_t sourceId2;
};
static_assert(sizeof(KELD_HAM_STATE) == KELD_SWXL_HAM_STATE_SIZE && offsetof(KELD_HAM_STATE, moveId) == 8 &&
              offsetof(KELD_HAM_STATE, code) == 12 && offsetof(KELD_HAM_STATE, total) == 16 &&
              offsetof(KELD_HAM_STATE, playerName) == 36 && offsetof(KELD_HAM_STATE, text) == 100 &&
              offsetof(KELD_HAM_STATE, first) == 356 && offsetof(KELD_HAM_STATE, second) == 4236 &&
              offsetof(KELD_HAM_STATE, pathPlayerId) == 8116 && offsetof(KELD_HAM_STATE, alias) == 8184 &&
              offsetof(KELD_HAM_STATE, componentId) == 8188 && offsetof(KELD_HAM_STATE, sourceId2) == 8196);

// Whether a state record of this code carries the time stamp.
constexpr bool KELDHAM_STATE_STAMPED(int16_t code)
{
    return code == KELDHAM_STATE_ON_AIR || code == KELDHAM_STATE_OFF_AIR;
}
// A state record of a move, zeroed, with its code, its text (a C string,
// cut to its room; null: empty) and, for codes 11 and 12, `now`.
void KELDHAM_STATE_MAKE(KELD_HAM_STATE *state, uint32_t moveId, int16_t code, const char *text, const CPT *now);
// The timeline player's name of a move: "HAM #" and the id in 8 hex digits.
void KELDHAM_PLAYER_NAME(uint32_t moveId, uint8_t *name);

/* ---- the transactions monitor's texts ---- */

// The engine's states of a move.
enum : uint32_t {
    KELDHAM_MOVE_INIT = 0,
    KELDHAM_MOVE_SCOUTING = 1,
    KELDHAM_MOVE_PATH_DONE = 2,
    KELDHAM_MOVE_WAIT_USER = 3,
    KELDHAM_MOVE_LOCKING = 4,
    KELDHAM_MOVE_PREROLL = 5,
    KELDHAM_MOVE_POSTROLL = 6,
    KELDHAM_MOVE_KILL = 7,
    KELDHAM_MOVE_MANUAL = 8,
    KELDHAM_MOVE_AUTO = 9,
    KELDHAM_MOVE_STATE_COUNT = 10,
};
// Action classes: the phase of a move in which a device action runs.
enum : uint32_t {
    KELDHAM_ACTION_INIT = 0,      // set-up, during preroll
    KELDHAM_ACTION_PLAY = 1,      // timed, while the move plays
    KELDHAM_ACTION_CLEANUP = 2,   // when the move ends
    KELDHAM_ACTION_STOP = 3,      // when the timeline player stops
    KELDHAM_ACTION_REW = 4,       // when it is rewound
    KELDHAM_ACTION_CLASS_COUNT = 5,
};
constexpr const char *KELDHAM_ACTION_BUSY_TEXT = "[CMD BUSY] ";
constexpr const char *KELDHAM_ACTION_DONE_TEXT = "[DONE] ";

// A move state's text (" [Scouting...] " with the number of scouts);
// "" for a state past the table.
void KELDHAM_MOVE_STATE_TEXT(uint32_t state, uint32_t scouts, uint8_t *text);
// An action's monitor line: its class text (class 1: its offset on the
// move's timeline as time code, then " [PLAY] "), "[CMD BUSY] " while its
// command is outstanding, "[DONE] " once done, its name (length-prefixed).
void KELDHAM_ACTION_LINE(uint32_t actionClass, uint32_t offsetFrames, int32_t busy, int32_t done,
                         const uint8_t *name, uint8_t *line);
