/*
 * hammove.h -- the life of one material move inside the hardware engine:
 * its record (KELDHAM_TRANSACTION), made from a 'mham' request, stepped by
 * the engine's idle through its states, run on its own timeline (a
 * virtual player "HAM #xxxxxxxx" on which frame 3000 is the move's start),
 * controlled by the control sub-codes, and disposed when it ends, when a
 * device it uses fails or when its client quits.
 *
 * States (KELDHAM_MOVE_*, hamrec.h) and what the idle does in each:
 *   0 Init        spawn the scouts: 1 when one was spawned, else 2
 *   1 Scouting    walk one scout a pass; 2 when all are walked
 *   2 Path done   select the paths: 4, or 8 / 7 (no path), 7 (check only)
 *   3 Wait user   nothing
 *   4 Locking     lock, set the routers and tuners, build the actions: 5
 *   5 Preroll     the set-up actions; 6 (dispose pending), 8 manual, 9 auto
 *   6 Postroll    the cleanup actions: 7
 *   7 Kill        unlock, dispose, leave the list
 *   8 Manual      the caller runs the devices until it de-allocates
 *   9 Auto        the timeline (10 stopping, 11 rewinding, 12 playing,
 *                 13 idle) until no timed action is left: 6
 *
 * Timeline timers on the virtual player: 'STRT' at 3000 (on air), 'STOP'
 * at 3000 + duration (off air), 'DONE' at 3000 + duration + postroll
 * (completed; flag 0x10: the move asks for its own de-allocation), 'NEXT'
 * (a linked move is started). Flag 0x2000 has no stop or finish timer.
 *
 * Invariants:
 *  (1) move ids come from the engine's counter: unique, never 0.
 *  (2) the players' hooks and timers name a move by its id, never by
 *      pointer: a hook for a move that left the list does nothing.
 *  (3) a move is unlocked at most once; sub-code 21 acts at most once.
 *  (4) at most KELDHAM_MOVES_PER_CLIENT moves of one client live at once.
 *
 * Who may control a move (the engine's request hook): a station's record
 * for a move of another client needs full access to the hardware;
 * sub-code 22 to a player (move id 0) and 23 need a logged-on station with
 * the right to modify it. Refusals are logged.
 *
 * Scouting is hamscout.cpp's, path analysis, selection and locking
 * hampath.cpp's, the device actions hamaction.cpp's.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/matspec.h"
#include "core/cpt.h"
#include "hardware/hamgraph.h"
#include "hardware/hamrec.h"
#include "players/mprspec.h"

struct KELDACM_IMC_MSG;

constexpr uint32_t KELDHAM_MOVES_PER_CLIENT = 256;
constexpr uint32_t KELDHAM_POSTROLL_FRAMES = 75;
constexpr uint32_t KELDHAM_TIMELINE_START = 3000;   // the move's first frame on its timeline
constexpr uint32_t KELDHAM_TIMELINE_TAIL = 250;     // the timeline's end past start + duration + postroll
constexpr uint32_t KELDHAM_OPEN_END_SECONDS = 3600; // a move without a start holds its devices this long
constexpr uint32_t KELDHAM_PATH_STEPS_MAX = 101;
constexpr uint32_t KELDHAM_SYSMSG_PREROLL = 34;
constexpr uint16_t KELDHAM_EMU_FOLLOW_PLAY = 1;     // emulator modes
constexpr uint16_t KELDHAM_EMU_FOLLOW_RECORD = 2;
constexpr uint32_t KELDHAM_VIRTUAL_CAPS = 0x41;
constexpr uint32_t KELDHAM_SYNC_START_FRAMES = 5;   // a triggered start lies this far ahead

// Timeline states of an automatic move.
enum : uint8_t {
    KELDHAM_TL_STOPPING = 10,
    KELDHAM_TL_REWINDING = 11,
    KELDHAM_TL_PLAYING = 12,
    KELDHAM_TL_IDLE = 13,
};

// Timer tags.
constexpr uint32_t KELDHAM_TAG_START = 0x53545254;    // 'STRT'
constexpr uint32_t KELDHAM_TAG_STOP = 0x53544F50;     // 'STOP'
constexpr uint32_t KELDHAM_TAG_DONE = 0x444F4E45;     // 'DONE'
constexpr uint32_t KELDHAM_TAG_NEXT = 0x4E455854;     // 'NEXT'

// Action kinds.
enum : uint32_t {
    KELDHAM_ACT_MARKER = 0,
    KELDHAM_ACT_CROSSPOINT = 1,
    KELDHAM_ACT_PLAYER = 2,
    KELDHAM_ACT_TAPE_IN = 3,
    KELDHAM_ACT_TAPE_RETURN = 4,
    KELDHAM_ACT_AVAILABLE = 5,
};

// Where a scout's walk stands in one node (hamscout.cpp): a walk keeps
// its own stack and goes on at the next idle pass when its slice is used.
struct KELDHAM_SCOUT_FRAME {
    KELDHAM_NODE *node;
    uint8_t stage;
    uint32_t index;              // the next wire, or the next router output
    KELDHAM_NODE *next;          // a transcoder track node whose sibling tracks are being tried
    uint32_t track;              // the next of its component's tracks
};

struct KELDHAM_PATH_STEP {
    KELDHAM_NODE *node;
    KELD_MATERIAL_SPEC input;    // what enters the node
    KELD_MATERIAL_SPEC output;   // what leaves it
    int16_t routerSource;        // on a router output: the input that feeds it
    uint32_t readyMark;          // ticks, 0 none
};

// Path flags.
enum : uint32_t {
    KELDHAM_PATH_F_FILE = 1,        // a transcoder step reads or writes a file or network stream
    KELDHAM_PATH_F_SIGNAL = 2,      // a step's input or output is an external signal or network stream
    KELDHAM_PATH_F_NO_SIGNAL = 4,
};

// A scout while scouting, a found path after.
struct KELDHAM_PATH {
    KELDHAM_NODE *start;
    KELD_MATERIAL_SPEC source, destination;
    uint8_t finished, noRecursion;
    uint16_t depth;
    std::vector<KELDHAM_PATH_STEP> steps;
    uint32_t bandwidth, pathFlags, duration, penalty;
    uint8_t deviceText[256];
    uint8_t selected, excluded;
    uint32_t playClip, recordClip;
    uint32_t sourceId1, sourceId2;
    // The walk of a scout (its stack of frames), begun at its first pass.
    std::vector<KELDHAM_SCOUT_FRAME> walk;
    uint8_t begun;
};

struct KELDHAM_TRANSACTION;

struct KELDHAM_ACTION {
    uint32_t id;                 // names it to the player layer's completions and timers
    KELDHAM_PATH *path;
    size_t step;                 // index into path->steps
    KELDHAM_TRANSACTION *move;
    uint32_t componentId;
    uint32_t actionClass;        // KELDHAM_ACTION_*
    uint32_t kind;               // KELDHAM_ACT_*
    uint32_t offset, preroll, extra;   // frames
    int16_t layer, output;
    uint32_t timer;
    int16_t command;
    uint32_t playerId;
    uint8_t playSide, recordSide, clipDevice, fileServer, done, busy, wait;
    CPT notBefore;
    int32_t result;
    MPR_CLIPSPEC clip;
    uint8_t name[256];
};

struct KELDHAM_TRANSACTION {
    uint32_t id;
    uint8_t name[256];
    uint32_t state;              // KELDHAM_MOVE_*
    uint8_t timeline;            // KELDHAM_TL_*
    KELDHAM_MMOVE header;        // host order
    std::vector<KELD_MATERIAL_SPEC> sources, destinations;
    std::vector<std::unique_ptr<KELDHAM_PATH>> scouts;
    uint16_t scoutIndex;
    std::vector<std::unique_ptr<KELDHAM_PATH>> paths;
    uint16_t localMode;
    uint8_t deviceList[256];
    uint8_t disposePending, manualOverride, playSent, waitingReported, prepared, cleanupDone, onAir, offAir,
        completed, deallocRequested, pathUnlocked, pathLocked;
    uint32_t preroll, postroll, duration;   // frames
    uint32_t startTimer, stopTimer, finishTimer, nextTimer;
    uint32_t nextMove;
    std::vector<std::unique_ptr<KELDHAM_ACTION>> actions;
    uint32_t masterPlayer, masterFirst, masterSecond;
    uint32_t playerId;           // the timeline player
    uint8_t playerName[KELDHAM_NAME_SIZE];
    uint32_t chaseTimer, chaseTime, chasePlayer;
    // The player report of the state records from code 1 on.
    int16_t reportAlias;
    uint32_t reportSource1, reportSource2, reportPlayer, reportComponent;
    uint8_t reportName[KELDHAM_NAME_SIZE];
    CPT start, end;
    // A synchronised start armed by a control surface.
    uint8_t syncArmed;
    CPT syncStart;
    uint32_t syncLead;
    uint32_t lastClipPlayer, lastClip;
};

/* ---- the lifecycle (hammove.cpp) ---- */

// The new move's id, 0 when none was made. Host order; the arrays hold
// the header's counts.
uint32_t _KELDHAM_MMOVE_ALLOCATE(const KELDHAM_MMOVE *header, const KELD_MATERIAL_SPEC *sources,
                                 const KELD_MATERIAL_SPEC *destinations);
// 'mham' code 1 as the engine's request hook hands it over (wire order).
uint32_t _KELDHAM_MMOVE_ALLOCATE_REQUEST(KELDACM_IMC_MSG *m, const void *data, uint32_t size);
void KELDHAM_MMOVE_IDLE(void);
// pipe: the station's a record came from, 0 this process's own.
void _KELDHAM_MMOVE_CONTROL(const KELD_HAM_CONTROL *control, uint32_t pipe);
void _KELDHAM_MMOVE_LINK(const KELDHAM_MOVE_LINK *link);
KELDHAM_TRANSACTION *_KELDHAM_MMOVE_FIND(uint32_t id);
int32_t _KELDHAM_MMOVE_SANITY_CHECK(const KELDHAM_TRANSACTION *move, const KELDHAM_ACTION *action);
void _KELDHAM_MMOVE_BROADCAST_STATE(int16_t code, KELDHAM_TRANSACTION *move, const char *text,
                                    const KELD_MATERIAL_SPEC *first, const KELD_MATERIAL_SPEC *second);
void _KELDHAM_MMOVE_DISPOSE(KELDHAM_TRANSACTION *move);
void _KELDHAM_MMOVE_DISPOSE_BY_DEVCOMPONENT_ERROR(const KELDHAM_DEVCOMPONENT *component);
void _KELDHAM_MMOVE_DISPOSE_BY_CLIENT_ERROR(uint32_t clientId);
// Every move disposed at once (the engine stops).
void _KELDHAM_MMOVE_DISPOSE_ALL(void);
void _KELDHAM_MMOVE_CONTAINER_MOUNTED(uint32_t container, uint32_t componentId, int32_t failed);
void _KELDHAM_MMOVE_CONTAINER_UNMOUNTED(uint32_t container, uint32_t componentId);
int32_t _KELDHAM_MMOVE_SETROUTERS(KELDHAM_TRANSACTION *move);
int32_t _KELDHAM_MMOVE_SETTUNERS(KELDHAM_TRANSACTION *move);
void _KELDHAM_MMOVE_TIMELINE_REWIND(KELDHAM_TRANSACTION *move);
// Whether a move scouts or keeps a path through the node.
int32_t _KELDHAM_MMOVE_NODE_REFERRED(const KELDHAM_NODE *node);
// The control surface's trigger: the moves bound to the code start together.
void _KELDHAM_HIFD_HOOK(uint32_t code, float value);
void _KELDHAM_MMOVE_REPORT_PATH_SELECTION(KELDHAM_TRANSACTION *move, const KELDHAM_PATH_STEP *step, const char *text,
                                          int32_t error);

int32_t _KELDHAM_MMOVE_JOB_SELECT_PATH(KELDHAM_TRANSACTION *move);
int32_t _KELDHAM_MMOVE_JOB_PATHLOCK(KELDHAM_TRANSACTION *move);
int32_t _KELDHAM_MMOVE_JOB_PREPARE(KELDHAM_TRANSACTION *move);
int32_t _KELDHAM_MMOVE_JOB_AUTO(KELDHAM_TRANSACTION *move);
int32_t _KELDHAM_MMOVE_JOB_MANUAL(KELDHAM_TRANSACTION *move);

/* ---- scouting (hamscout.cpp) ---- */

// The found paths one move keeps at most: a route beyond ends the walk.
constexpr uint32_t KELDHAM_PATHS_MAX = 4096;
// Frames of a scout's walk stepped in one idle pass.
constexpr uint32_t KELDHAM_SCOUT_SLICE = 4096;
constexpr uint32_t KELDHAM_SYSMSG_NO_SOURCE = 31;
constexpr uint32_t KELDHAM_FLAVOUR_NETWORK_STREAM = 0x74767866;   // 'tvxf'

// Sides of a match.
enum : int32_t {
    KELDHAM_SIDE_SOURCE = 0,
    KELDHAM_SIDE_DESTINATION = 1,
};

// A line into the scouting trace ("\r" ends it); nothing while it is off.
void _KELDHAM_TRACE(const std::string &line);
// A debug line of the hardware module (texts cut at 255 characters).
void _KELDHAM_DEBUG(const std::string &text, const std::string &detail, int32_t code);
int32_t _KELDHAM_MMOVE_SCOUT_SPAWN(KELDHAM_TRANSACTION *move);
int32_t _KELDHAM_MMOVE_SCOUT_SPAWN_ONE(KELDHAM_TRANSACTION *move, const KELD_MATERIAL_SPEC *source,
                                       const KELD_MATERIAL_SPEC *destination, KELDHAM_NODE *start,
                                       int32_t noRecursion);
// One slice of the scout's walk; the scout is finished when it is walked whole.
int32_t _KELDHAM_MMOVE_SCOUT_ONE(KELDHAM_TRANSACTION *move, KELDHAM_PATH *scout);
int32_t _KELDHAM_MMOVE_SCOUT_PUSH_NODE(KELDHAM_PATH *scout, KELDHAM_NODE *node);
int32_t _KELDHAM_MMOVE_SCOUT_REMOVE_NODE(KELDHAM_PATH *scout, const KELDHAM_NODE *node);
int32_t _KELDHAM_MMOVE_SCOUT_REMOVE_UNTILL_NODE(KELDHAM_PATH *scout, const KELDHAM_NODE *node);
// index: the running count of the connector's wires (advanced), null the first.
KELDHAM_WIRE *_KELDHAM_MMOVE_SCOUT_FIND_WIRE(uint32_t connector, uint32_t *index);
KELDHAM_NODE *_KELDHAM_MMOVE_SCOUT_FIND_NODE_BY_WIRE(const KELDHAM_WIRE *wire);
KELDHAM_NODE *_KELDHAM_MMOVE_SCOUT_FIND_NEXT_NODE(const KELDHAM_NODE *node, uint32_t *index);
int32_t _KELDHAM_MATCH_SPECTONODE(const KELD_MATERIAL_SPEC *spec, const KELDHAM_NODE *node, int32_t side,
                                  const KELDHAM_TRANSACTION *move);
void _KELDHAM_MMOVE_SCOUT_ADD_PATH(KELDHAM_TRANSACTION *move, const KELDHAM_PATH *scout);
void _KELDHAM_MMOVE_SCOUT_CLEANUP(KELDHAM_TRANSACTION *move);

/* ---- path analysis, selection and locking (hampath.cpp) ---- */

constexpr uint32_t KELDHAM_SYSMSG_NO_DEVICE = 32;
constexpr uint32_t KELDHAM_SYSMSG_LOCAL_MODE = 33;
constexpr uint32_t KELDHAM_READY_SECONDS = 30;
constexpr uint32_t KELDHAM_IGNORE_SECONDS = 60;

int32_t _KELDHAM_MMOVE_PATH_ANALIZE(KELDHAM_TRANSACTION *move, KELDHAM_PATH *path);
int32_t _KELDHAM_MMOVE_PATH_SELECT(KELDHAM_TRANSACTION *move);
// QSORT's comparisons and exchange over the paths (a KELDHAM_TRANSACTION's).
int32_t _KELDHAM_MMOVE_PATH_SELECT_COMPARE_PENALTIES(int32_t i, int32_t j, void *paths);
int32_t _KELDHAM_MMOVE_PATH_SELECT_COMPARE(int32_t i, int32_t j, void *paths);
int32_t _KELDHAM_MMOVE_PATH_SELECT_COMPAREHI(int32_t i, int32_t j, void *paths);
void _KELDHAM_MMOVE_PATH_SELECT_SWAP(int32_t i, int32_t j, void *paths);
KELDHAM_PATH *_KELDHAM_MMOVE_PATH_FIND_BY_DEST_AND_NOT_LOCKED(KELDHAM_TRANSACTION *move, uint32_t destination);
int32_t _KELDHAM_MMOVE_PATH_HAVE_ALL_COMPONENTS(KELDHAM_TRANSACTION *move, int32_t clear);
int32_t _KELDHAM_MMOVE_PATH_READY(KELDHAM_TRANSACTION *move, uint8_t *timedOut);
int32_t _KELDHAM_MMOVE_PATH_ISLOCKED(KELDHAM_TRANSACTION *move, const KELDHAM_NODE *node, int32_t skipOwn);
int32_t _KELDHAM_MMOVE_PATH_CHECK_LOCK(KELDHAM_TRANSACTION *move, const KELDHAM_PATH *path);
// 1 when every node is locked; a move once unlocked locks no more.
int32_t _KELDHAM_MMOVE_PATH_LOCK(KELDHAM_TRANSACTION *move);
void _KELDHAM_MMOVE_PATH_UNLOCK(KELDHAM_TRANSACTION *move);
void _KELDHAM_MMOVE_IN_USE_GPI(uint32_t connector, int32_t up);

/* ---- the device actions (hamaction.cpp) ---- */

int32_t _KELDHAM_MMOVE_ACTIONS_BUILD_ONE_PREFLIGHT(KELDHAM_TRANSACTION *move, KELDHAM_PATH_STEP *step,
                                                   KELDHAM_PATH *path, size_t index);
int32_t _KELDHAM_MMOVE_ACTIONS_BUILD_ONE(KELDHAM_TRANSACTION *move, KELDHAM_PATH_STEP *step, KELDHAM_PATH *path,
                                         size_t index);
// 1 when the action was started or finished, 0 when not executed or failed.
int32_t _KELDHAM_MMOVE_ACTION_EXECUTE(KELDHAM_TRANSACTION *move, KELDHAM_ACTION *action);

int32_t _KELDHAM_MMOVE_BUILD_ACTIONS(KELDHAM_TRANSACTION *move);
int32_t _KELDHAM_MMOVE_ACTIONS_EXECUTE(KELDHAM_TRANSACTION *move, uint32_t actionClass, int32_t *error);
int32_t _KELDHAM_MMOVE_ACTIONS_EXECUTE_CHECK(KELDHAM_TRANSACTION *move, uint32_t actionClass, int32_t *result);
void _KELDHAM_MMOVE_ACTIONS_RESET(KELDHAM_TRANSACTION *move, uint32_t actionClass);
int32_t _KELDHAM_MMOVE_ACTIONS_EXISTS(const KELDHAM_TRANSACTION *move, uint32_t actionClass);
