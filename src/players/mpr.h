/*
 * mpr.h -- MPR_: the player layer. Every playout and recording device is a
 * player: a record with a kind, a name, a device id, its settings, a
 * description, a status block and a queue of commands; its kind's driver
 * (a main and a control function) speaks the device's own protocol.
 * Emulators are records of the same shape that answer a protocol as a
 * device would and hand what they receive to an attached player.
 *
 * Callers name players by their device id, never by pointer. Commands go
 * through MPR_CONTROL (mprcmd.cpp); the layer's start, end, records,
 * look-up, settings files and idle are in mpr.cpp.
 *
 * Kinds: each kind registers one constant descriptor (MPR_KIND_REGISTER)
 * with its driver pair, and the emulator main function where the kind has
 * emulators. A kind that registered nothing has no driver: its records are
 * listed, found and saved, but never opened. Setup flag 4 gives any kind
 * the simulation kind's pair.
 *
 * Driver contract: main(device, selector, argument) answers non-zero for
 * success and 0 for a selector it does not know; control(device, action)
 * is called once per action when it becomes current, answers non-zero when
 * it took the action, and then ends it exactly once with
 * _MPR_DEV_CONTROL_END, at once or later. Later completions test
 * _MPR_DEV_EXISTS and _MPR_ACTION_EXISTS first.
 *
 * Invariants:
 *  (1) a device record is in exactly one of the player and emulator lists;
 *      its id is unique among players (an emulator may share one).
 *  (2) the description's kind and id equal the setup's once opened.
 *  (3) a player takes commands only while `open` is set.
 *  (4) a player runs at most one action (`current`); queued actions start
 *      in order, each after the one before it ended.
 *  (5) action records are never freed while the layer runs: they go back
 *      to gMPRSYS->freeActions.
 *
 * Windows: the engine draws nothing. The monitor window, the panes and the
 * question windows of the window storey are reached through
 * gMPR_UI_HANDLERS, which that storey fills once; unfilled, the layer runs
 * without them.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "comm/server.h"
#include "core/applrecs.h"
#include "core/setrec.h"
#include "players/mprspec.h"
#include "players/mprrec.h"

struct MPR_DEVICE;
struct MPR_ACTION;
struct MPR_OPEN_CLIP;

/* ---- commands, selectors, results --------------------------------------------------- */

enum : uint16_t {
    MPR_CMD_NONE = 0,
    MPR_CMD_OPEN_PLAY = 1,
    MPR_CMD_CLOSE_PLAY = 2,
    MPR_CMD_FFD = 3,
    MPR_CMD_REW = 4,
    MPR_CMD_PLAY = 5,
    MPR_CMD_STOP = 6,
    MPR_CMD_STILL = 7,
    MPR_CMD_MODIFY_CLIP = 8,
    MPR_CMD_SHUTTLE = 9,
    MPR_CMD_STEP = 10,
    MPR_CMD_GOTO = 11,
    MPR_CMD_SELECT = 12,
    MPR_CMD_REVIEW = 13,
    MPR_CMD_TIMED_PLAY = 14,
    MPR_CMD_TIMED_STILL = 15,
    MPR_CMD_OPEN_RECORD = 16,
    MPR_CMD_RECORD_ON = 17,
    MPR_CMD_RECORD_OFF = 18,
    MPR_CMD_CLOSE_RECORD = 19,
    MPR_CMD_LIST_CLIPS = 20,
    MPR_CMD_KIND_21 = 21,
    MPR_CMD_EJECT = 22,
    MPR_CMD_DELETE_CLIP = 23,
    MPR_CMD_RELOAD = 24,
    MPR_CMD_FOLLOW = 25,
    MPR_CMD_SET_LIMITS = 26,
    MPR_CMD_GET_PROPERTY = 27,
    MPR_CMD_SET_PROPERTY = 28,
    MPR_CMD_KIND_29 = 29,
    MPR_CMD_KIND_30 = 30,
    MPR_CMD_EMU_CLIPS = 31,
    MPR_CMD_EMU_REMOVED = 32,
    MPR_CMD_EMU_ADDED = 33,
    MPR_CMD_UNANSWERED = 34,
    MPR_CMD_ABORT = 35,
};

// List selectors of command 20.
enum : uint16_t {
    MPR_LIST_DEVICE = 0,
    MPR_LIST_ADDED = 1,
    MPR_LIST_REMOVED = 2,
};

// Main-function selectors.
enum : int32_t {
    MPR_SEL_OPEN = 1,
    MPR_SEL_CLOSE = 2,
    MPR_SEL_IDLE = 3,
    MPR_SEL_DEFAULT_SETUP = 4,
    MPR_SEL_EDIT_SETUP = 5,
    MPR_SEL_RESET = 6,
    MPR_SEL_DESCRIBE = 7,
    MPR_SEL_IMMEDIATE = 8,
    MPR_SEL_EMU_MODE = 9,
    MPR_SEL_AUDIO_LEVELS = 10,
    MPR_SEL_EMU_CLIPS = 11,
    MPR_SEL_EMU_ADDED = 12,
    MPR_SEL_EMU_REMOVED = 13,
};

// Results of a command (0 success).
enum : int32_t {
    MPR_OK = 0,
    MPR_ERR_FAILED = -1,
    MPR_ERR_REMOTE_TIMEOUT = -325,
    MPR_ERR_REMOTE_CLOSED = -326,
    MPR_ERR_MAX_CLIPS = -327,
    MPR_ERR_SERVER_REFUSED = -328,
    MPR_ERR_CDA = -329,
    MPR_ERR_VTR = -330,
    MPR_ERR_SOUND = -331,
    MPR_ERR_CLIP_NOT_FOUND = -332,
    MPR_ERR_CLIP_NOT_OPEN = -333,
};

// Kinds the layer itself names.
enum : uint16_t {
    MPR_KIND_SOUND = 1,
    MPR_KIND_QUICKTIME = 2,
    MPR_KIND_CD = 3,
    MPR_KIND_TAPE = 6,
    MPR_KIND_NO_DRIVER = 12,
    MPR_KIND_REMOTE = 13,
    MPR_KIND_SIMULATION = 14,
    MPR_KIND_STREAM = 24,
    MPR_KIND_PROMPTER = 26,
    MPR_KIND_LAST = 31,
};

// MPR_INIT_EXT flags.
enum : int32_t {
    MPR_INIT_F_DEFAULT_PLAYERS = 0x1,
    MPR_INIT_F_MONITOR = 0x2,
    MPR_INIT_F_MONITOR_AT_ONCE = 0x8,
    MPR_INIT_F_HIFD = 0x10,
    MPR_INIT_F_SERVER = 0x20,
    MPR_INIT_F_SERVER_NEXT = 0x40,
    MPR_INIT_F_SERVER_AFTER = 0x80,
    MPR_INIT_F_MONITORS = 0x100,
};

constexpr uint16_t MPR_SERVER_PORT = 8035;
constexpr uint32_t MPR_START_DEADLINE_SECONDS = 10;
constexpr uint32_t MPR_POSITION_TEST_SECONDS = 1;
constexpr uint32_t MPR_CLIPDETECT_SECONDS = 5;

/* ---- driver interface --------------------------------------------------------------- */

typedef uint32_t (*MPR_MAIN)(MPR_DEVICE *device, int32_t selector, void *argument);
typedef uint32_t (*MPR_CONTROL_FN)(MPR_DEVICE *device, MPR_ACTION *action);
struct MPR_DRIVER {
    MPR_MAIN main;
    MPR_CONTROL_FN control;
};

// One per kind, constant, registered by the kind's file.
struct MPR_KIND_DESC {
    uint16_t kind;
    const char *name;
    MPR_DRIVER driver;
    MPR_MAIN emulatorMain;    // null: the kind has no emulator
};
// 1 registered; 0 for a kind outside 1..31, a descriptor without a main
// function, or a kind that has one already.
int32_t MPR_KIND_REGISTER(const MPR_KIND_DESC *desc);
// The table, by kind (index 0 unused).
extern const MPR_KIND_DESC *gMPR_KINDS[MPR_KIND_LAST + 1];

// The settings command's records: "MPR Device Setup" and "MPR Emulator
// Setup" (lists of setups), "MPR Server Setup" (the player server's
// settings); KELD_PLAYERS_REGISTER registers them.
extern CP_SETREC_DESC gcMPR_DEVICE_SETREC;
extern CP_SETREC_DESC gcMPR_EMULATOR_SETREC;
extern const CP_SETREC_DESC gcMPR_SERVER_SETREC;
// A kind's fields of its kind area (offsets from a setup's start, inside
// MPR_KIND_AREA_SIZE) and its hook after one was set (may be null), added
// to the entries emulators names (MPR_SETUP_FIELDS_*): 1 added, 0 refused
// (said). An emulator whose kind area holds a record of its own has a table
// for the emulators alone.
enum : int32_t {
    MPR_SETUP_FIELDS_PLAYERS = 0,
    MPR_SETUP_FIELDS_BOTH = 1,        // players' and emulators' entries
    MPR_SETUP_FIELDS_EMULATORS = 2,   // the emulators' entries alone
};
int32_t MPR_SETUP_ADD_FIELDS(const CP_SETREC_FIELD *fields, uint32_t count, CP_SETREC_CHANGED changed,
                             int32_t emulators);

// The completion owns the data block of these commands (a closed
// recording's specification, the properties read); any other block is lent
// for the call.
inline bool MPR_COMPLETION_OWNS_DATA(uint32_t command) { return command == 19 || command == 27; }
// (device id, result, command, clip reference, data, size, context).
typedef void (*MPR_COMPLETION_HOOK)(uint32_t device, int32_t result, uint32_t command, uint32_t clipRef, void *data,
                                    uint32_t size, uint32_t context);
// A virtual player's hook: (id, event, command, clip reference, data,
// refcon); event 1 asks before a command begins, non-zero refuses it.
typedef int32_t (*MPR_DEVICE_HOOK)(uint32_t device, int32_t event, uint32_t command, uint32_t clipRef, void *data,
                                   uint32_t refcon);
enum : int32_t {
    MPR_DEVHOOK_BEGIN = 1,
    MPR_DEVHOOK_STATUS = 2,    // data: the status block
};

/* ---- records ------------------------------------------------------------------------ */

struct MPR_OPEN_CLIP {
    MPR_OPEN_CLIP *next, *prev;
    MPR_DEVICE *device;
    uint32_t ref;
    uint32_t kindWord;
    MPR_CLIPSPEC spec;
    uint8_t kindArea1[68];
    uint32_t inPoint;
    uint32_t outPoint;
    uint8_t record;
    uint8_t kindBytes[3];
    uint8_t kindArea2[524];
    void *treeItem;
    uint8_t kindArea3[136];
};

struct MPR_ACTION {
    MPR_ACTION *next, *prev;
    MPR_DEVICE *device;
    MPR_OPEN_CLIP *clip;
    uint32_t clipRef;
    MPR_CLIPSPEC spec;
    MPR_POSITION position;
    int32_t result;            // -1 while running
    uint8_t running;
    uint8_t hasCondition;
    MPR_WHEN when;
    uint32_t startDeadline;    // ticks: starts regardless from then on
    uint32_t testMoment;       // ticks: a position condition is tested from then on
    float speed;
    uint16_t count;            // step count (10) or list selector (20)
    uint8_t follow[8];         // command 25
    MPR_TIMED timed;
    uint16_t command;
    void *property;            // 27: the caller's block; 28: the layer's MPR_PROPERTY copy
    void *dataCopy;            // 28: the whole data block copied
    uint8_t text[256];         // 24
    MPR_COMPLETION_HOOK completion;
    uint32_t context;
};

// (device id, status or null, description or null, context): each call
// carries exactly one of the two (mprstat.h).
typedef void (*MPR_STATUS_HOOK)(uint32_t device, const MPR_STATUS *status, const MPR_DESCRIPTION *description,
                                uint32_t context);
struct MPR_STATUS_HOOK_PAIR {
    MPR_STATUS_HOOK hook;
    uint32_t context;
};

// (the status's position, context 1, 2, 3): non-zero re-arms the timer.
typedef uint32_t (*MPR_TIMER_HOOK)(const uint32_t *position, uint32_t context1, uint32_t context2,
                                   uint32_t context3);
struct MPR_TIMER {
    MPR_TIMER *next, *prev;
    uint32_t id;
    uint8_t fired;
    uint32_t time;             // the position watched
    MPR_TIMER_HOOK hook;
    uint32_t mask;             // transport bits that must all be set
    uint32_t context[3];
};

struct MPR_DEVICE {
    MPR_DEVICE *next, *prev;
    MPR_ACTION *current;
    MPR_ACTION *queue;
    MPR_DESCRIPTION description;
    MPR_DEVICE_SETUP setup;
    MPR_STATUS status;
    uint32_t lastTimerPosition;
    uint8_t statusChanged;
    uint8_t emulator;
    uint8_t descriptionChanged;
    MPR_OPEN_CLIP *clips;
    void *treeItem;
    void *infoItem;
    MPR_CONTROL_FN control;
    MPR_MAIN main;
    MPR_DEVICE_HOOK deviceHook;
    uint32_t deviceHookRefcon;
    uint8_t open;
    uint8_t kindByte;
    uint8_t kindFlags;
    uint8_t inCompletion;
    uint32_t kindWords[5];
    void *kindPtr[2];
    MPR_TIMER *timers;
    std::vector<MPR_STATUS_HOOK_PAIR> statusHooks;
    uint32_t transportLastIdle;
    std::vector<MPR_CLIPSPEC> pendingAdded;
    std::vector<MPR_CLIPSPEC> pendingRemoved;
    void *emuClips;            // command 31: the layer's copy
    uint32_t emuClipsSize;
    void *emuAdded;            // command 33: the layer's copy
    void *emuRemoved;          // command 32: the layer's copy
    std::vector<MPR_CLIPSPEC> detectPrevious;
    uint32_t detectDeadline;
    uint8_t detectInFlight;
    uint8_t detectPreviousPresent;
};

struct MPRSYS {
    // The player server (the last one started; mprsrv.cpp keeps them all),
    // or the application's own server lent where the hardware manager runs
    // (given set: its idle and end stay the application's).
    KELD_MPR_SHARED shared;
    MPR_DEVICE *players;
    MPR_DEVICE *emulators;
    MPR_ACTION *freeActions;
    void *monitor;             // the window storey's, through gMPR_UI_HANDLERS
    uint32_t idleHook;
    uint32_t timerIds;
    uint8_t cmdText[256];
    CLS_SERVER_SETTINGS serverSettings;
    uint32_t monitorsQtPlayer;
    uint32_t pushDeadline;
};
extern MPRSYS *gMPRSYS;
extern uint32_t gMPRDEVID;
extern uint32_t gMPRCLIPREF;

/* ---- the window storey --------------------------------------------------------------- */

// Filled once by the window storey's register function; every entry may be null.
struct MPR_UI_HANDLERS {
    // Start-up flags 2, 8 and 0x100: the monitor window with its audio pane
    // and the "MPR Monitors" window; the monitor handle (null: none).
    void *(*monitorOpen)(int32_t flags);
    void (*monitorClose)(void *monitor);
    // The "MPR Monitors" window's cookie for command 28 'WIND' (0 none) and
    // its text item.
    uint32_t (*monitorsWindow)(void *monitor);
    void (*monitorsName)(void *monitor, int32_t item, const uint8_t *name);
    // Tree items of a device ('main' / '1emu' with its 'info' child) and of
    // an open clip ('clip' / 'clir').
    void (*deviceAdded)(void *monitor, MPR_DEVICE *device);
    void (*deviceRemoved)(void *monitor, MPR_DEVICE *device);
    void (*clipAdded)(void *monitor, MPR_DEVICE *device, MPR_OPEN_CLIP *clip);
    void (*clipRemoved)(void *monitor, MPR_DEVICE *device, MPR_OPEN_CLIP *clip);
    // Setup flag 1: a control pane and an audio pane for an opened player.
    void (*devicePanes)(MPR_DEVICE *device);
    // The player's panes let go of it (it is being removed).
    void (*panesDeviceRemoved)(MPR_DEVICE *device);
    // Start-up step 10: the monitor's panes on the first player (or none).
    void (*monitorAttach)(void *monitor, MPR_DEVICE *first);
    // Shut-down: the human-operator question windows ('MPRu').
    void (*questionsClose)(void);
    // Every pane attached to the status's (description's) device id takes it.
    void (*panesStatus)(const MPR_STATUS *status);
    void (*panesDescription)(const MPR_DESCRIPTION *description);
    // MPR_DEVICE2PANE: attaches the pane (null: the "Audio Controls" pane)
    // to the player and draws its status in full; 0 without such a pane.
    int32_t (*paneAttach)(void *pane, MPR_DEVICE *device);
    // Kind 15: a question window for the action, titled `title`, showing
    // `text` and the player's name; non-zero when it opened. Its answer
    // comes back through _MPR_DEV_HUMAN_ANSWER.
    int32_t (*humanAsk)(MPR_DEVICE *device, MPR_ACTION *action, const uint8_t *title, const uint8_t *text);
    // Kind 15, Abort: closes the player's question windows (each unanswered).
    void (*humanClose)(MPR_DEVICE *device);
    // The monitor's 'user' item of a station subscribed to the player (its
    // user name), and its removal.
    void *(*subscriberAdded)(void *monitor, MPR_DEVICE *device, const uint8_t *user);
    void (*subscriberRemoved)(void *monitor, void *item);
    // The pickers (ui/players/mprpick.h): a file the player plays, one of
    // its clips, a player of this station or of the station at an address.
    int32_t (*filePicker)(MPR_CLIPSPEC *clip, uint32_t device);
    int32_t (*chooseClip)(uint32_t device, MPR_CLIPSPEC *clip);
    uint32_t (*devicePicker)(CLS_ADR *address, uint8_t *name, uint16_t *kind, int32_t emulators);
    // The host dialog on the address, titled prompt (0 cancelled), and an alert.
    int32_t (*selectHost)(CLS_ADR *address, const uint8_t *prompt);
    void (*alert)(const uint8_t *text);
    // The monitor's tree drawn again (a player's texts or icon changed).
    void (*treeRedraw)(void *monitor);
};
extern MPR_UI_HANDLERS gMPR_UI_HANDLERS;

// A question window's answer (its items 3 done and 4 failed; closed
// unanswered): ends the asked command with 0 (the asked transport state
// shown), -330 or -1. 0 when that command is no longer current.
enum : int32_t {
    MPR_HUMAN_CLOSED = 0,
    MPR_HUMAN_DONE = 3,
    MPR_HUMAN_FAILED = 4,
};
int32_t _MPR_DEV_HUMAN_ANSWER(MPR_ACTION *action, MPR_DEVICE *device, int32_t answer);

/* ---- the layer ---------------------------------------------------------------------- */

int32_t MPR_INIT(int32_t flags);
int32_t MPR_INIT_EXT(int32_t flags, uint16_t port);
int32_t MPR_KILL(void);

uint32_t MPR_DEVICE_CREATE(const uint8_t *name, uint16_t kind, int32_t notAtStart);
uint32_t MPR_VIRTUAL_CREATE(const uint8_t *name, MPR_DEVICE_HOOK hook, uint32_t refcon, uint32_t capabilityMask,
                            uint32_t recordMask);
int32_t MPR_DEVICE_REMOVE(uint32_t device);
uint32_t MPR_EMU_SET_MODE(uint32_t emulator, uint16_t mode);
int32_t MPR_ATTACH_EMU2PLAYER(uint32_t emulator, uint32_t player);
uint32_t MPR_GET_VUMETER_LEVELS(uint32_t device, MPR_AUDIO_LEVELS *levels);

// Commands (mprcmd.cpp): 1 queued or answered, 0 refused.
uint32_t MPR_CONTROL(uint32_t device, uint16_t command, uint32_t clipRef, const void *data, const MPR_WHEN *when,
                     MPR_COMPLETION_HOOK completion, uint32_t context);
void MPR_ERROR2TEXT(int32_t code, uint8_t *text);

/* ---- for drivers -------------------------------------------------------------------- */

// Ends the device's current action; 0 when the device or its action is gone.
int32_t _MPR_DEV_CONTROL_END(MPR_DEVICE *device, int32_t result, uint32_t clipRef, void *data, uint32_t size);
// The same with a clip's specification: a copy the completion owns where
// the command's data is the completion's (MPR_COMPLETION_OWNS_DATA), else
// lent for the call.
int32_t _MPR_DEV_CONTROL_END_SPEC(MPR_DEVICE *device, int32_t result, uint32_t clipRef, const MPR_CLIPSPEC &spec);
int32_t _MPR_DEV_EXISTS(const MPR_DEVICE *device);
int32_t _MPR_ACTION_EXISTS(const MPR_ACTION *action);
// First player (emulator) by a non-empty name, a non-zero id or a non-zero kind.
MPR_DEVICE *_MPR_DEV_FIND(const uint8_t *name, uint32_t device, uint16_t kind);
MPR_DEVICE *_MPR_DEV_FIND_EMU(const uint8_t *name, uint32_t device, uint16_t kind);
// The player's name, " - " and the command's name (or number): the layer's buffer.
const uint8_t *_MPR_DEV_GETCMDSTR(const MPR_DEVICE *device, uint16_t command);
// The command's name for log lines, null for a command without one.
const char *MPR_COMMAND_NAME(uint16_t command);

/* ---- inside the layer ----------------------------------------------------------------- */

MPR_DEVICE *_MPR_DEV_CREATE_ONE(const MPR_DEVICE_SETUP *setup, int32_t withDefault, int32_t withEdit,
                                int32_t emulator);
int32_t _MPR_DEV_OPEN(MPR_DEVICE *device);
void _MPR_DEV_DISPOSE_ONE(MPR_DEVICE *device, int32_t keep);
uint32_t _MPR_NEW_DEVICE_ID(void);
int32_t _MPR_SAVE_SETUP(void);
// A new block (core/memory.h) of the setups in list order, or null for none.
MPR_DEVICE_SETUP *_MPR_GET_SETUP(uint32_t *count, int32_t emulators);
// Reads a settings file's records, in host order, each as stored (and
// swapped when a little-endian writer left it): whole records only; the
// rest is logged. Empty when the file is missing.
std::vector<MPR_DEVICE_SETUP> _MPR_READ_SETUPS(const uint8_t *key, int32_t twice);
void _MPR_IDLE(uint32_t refcon);

MPR_ACTION *_MPR_ACTION_CREATE(MPR_DEVICE *device);
void _MPR_ACTION_PUTBACK(MPR_DEVICE *device, MPR_ACTION *action);
void _MPR_ACTION_FAIL(MPR_DEVICE *device, MPR_ACTION *action);
int32_t _MPR_DEV_CONTROL_BEGIN(MPR_DEVICE *device, MPR_ACTION *action);
void _MPR_DEV_DOYOURTHINGS(MPR_DEVICE *device);
// Disposal's part of the queue: the current action failed (-1), the
// queued ones and the open clips freed. 0 when the failed action's
// completion removed the device itself.
int32_t _MPR_DEV_RELEASE_ACTIONS(MPR_DEVICE *device);
