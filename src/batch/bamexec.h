/*
 * bamexec.h -- the script executor: one run of a script (IMPA of 'KLDB')
 * on a list of objects of one kind.
 *
 * A run reads its script row, its command rows (STEP) and the objects'
 * names, then steps through the command tree every 6 frames: depth first,
 * children in "Order", one command a step. A command is done (1), failed
 * (2, with a text) or pending (3, its handler reports later through
 * _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE). A failure stops the run unless the
 * script's flag bit 31 is set. An If (30) splits the objects between its
 * Then (31) and Else (32) children; leaving the If gives the following
 * commands all of its objects again. A command whose object kind is set
 * and differs from the run's is skipped with its children.
 *
 * Runs started for a station (client id not 0) report to it as event 3352;
 * every step is logged under module 64 with the script name.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "batch/bamdb.h"
#include "core/cpt.h"

struct CP_ASYNC_REC;

// Command results.
enum : int32_t { KELDBAM_CMD_DONE = 1, KELDBAM_CMD_FAILED = 2, KELDBAM_CMD_PENDING = 3 };

// Command types the executor itself handles.
enum : uint32_t {
    KELDBAM_CMD_IF = 30,
    KELDBAM_CMD_THEN = 31,
    KELDBAM_CMD_ELSE = 32,
    KELDBAM_CMD_BASIC_DM = 33,
};

// The If settings inside a command setup (big-endian): the mode byte (not
// 0: all expressions must hold), the count and the expressions.
constexpr uint32_t KELDBAM_IF_MODE = 372;
constexpr uint32_t KELDBAM_IF_COUNT = 376;
constexpr uint32_t KELDBAM_IF_FIRST = 380;
constexpr uint32_t KELDBAM_IF_EXPRESSION_SIZE = 326;
constexpr uint32_t KELDBAM_IF_MAX = (KELDBAM_COMMAND_SETUP_SIZE - KELDBAM_IF_FIRST) / KELDBAM_IF_EXPRESSION_SIZE;
static_assert(KELDBAM_IF_MAX == 24);
// An expression: first operand type and name, operator, second operand
// type and its name or fixed value.
enum : uint32_t {
    KELDBAM_IFX_TYPE1 = 0, KELDBAM_IFX_NAME1 = 2, KELDBAM_IFX_OPERATOR = 66,
    KELDBAM_IFX_TYPE2 = 68, KELDBAM_IFX_VALUE2 = 70,
};
enum : uint16_t { KELDBAM_IF_OPD_SCRIPT = 0, KELDBAM_IF_OPD_ITEM = 1, KELDBAM_IF_OPD_FIXED = 2 };
enum : uint16_t { KELDBAM_IF_EQUALS = 0, KELDBAM_IF_DIFFERS = 1, KELDBAM_IF_IS_NULL = 2, KELDBAM_IF_NOT_NULL = 3 };

// Script flag: go on after a failed command.
constexpr uint32_t KELDBAM_SCRIPT_F_CONTINUE = 0x80000000u;
// The step timer's period and the system message of an aborted script.
constexpr uint32_t KELDBAM_STEP_FRAMES = 6;
constexpr uint32_t KELDBAM_SMES_SCRIPT_ERROR = 73;
constexpr uint32_t KELDBAM_PACKAGER_STEPS = 5;
// Texts: the command names (item = type) and the bins' kind name.
constexpr int16_t KELDBAM_CMD_NAMES = 3319;
constexpr int16_t KELDBAM_EXEC_STRINGS = 3316;
constexpr int16_t KELDBAM_EXEC_STR_BIN = 3;

// Progress reports to the initiating station: event 3352, 492 bytes,
// big-endian.
constexpr uint32_t KELDBAM_INFO_SIZE = 492;
enum : uint32_t {
    KELDBAM_INFO_KEY = 0, KELDBAM_INFO_SCRIPT = 4, KELDBAM_INFO_COMMAND = 68, KELDBAM_INFO_OBJECT = 132,
    KELDBAM_INFO_TEXT = 196, KELDBAM_INFO_KIND = 452, KELDBAM_INFO_LEVEL = 456, KELDBAM_INFO_OBJECT_KIND = 460,
    KELDBAM_INFO_COMMAND_NO = 464, KELDBAM_INFO_COMMANDS = 468, KELDBAM_INFO_OBJECT_NO = 472,
    KELDBAM_INFO_OBJECTS = 476, KELDBAM_INFO_VALUE = 480, KELDBAM_INFO_TOTAL = 484, KELDBAM_INFO_TYPE = 488,
};
enum : uint32_t {
    KELDBAM_REPORT_CREATED = 1, KELDBAM_REPORT_COMMAND = 2, KELDBAM_REPORT_OBJECT = 3, KELDBAM_REPORT_PROGRESS = 4,
    KELDBAM_REPORT_FINISHED = 5, KELDBAM_REPORT_MESSAGE = 6, KELDBAM_REPORT_NAME = 7,
};
enum : uint32_t { KELDBAM_LEVEL_INFO = 1, KELDBAM_LEVEL_WARNING = 2, KELDBAM_LEVEL_ERROR = 3 };

// A node of a run's command tree; the root has type 0 and no setup.
struct KELDBAM_COMMAND_NODE {
    KELDBAM_COMMAND_NODE *next, *parent, *child;
    uint8_t skipChildren;
    std::vector<uint32_t> objects;   // If: its saved list; Then, Else: theirs
    uint32_t type;
    std::vector<uint8_t> setup;      // KELDBAM_COMMAND_SETUP_SIZE bytes, big-endian
    KELDBAM_OBJECT_SPEC object;      // zero: any kind
};

// A variable of a run: a script variable (scope 1) or an object's (0).
struct KELDBAM_SCRIPT_VAR {
    uint8_t scope;
    uint32_t objectId;
    uint8_t name[64];                // length-prefixed, compared with case
    uint32_t valueLength;
    std::string value;
};

struct KELDBAM_OBJECT_NAME {
    uint32_t id;
    uint8_t name[64];
};

struct KELDBAM_SCRIPT_RUNTIME {
    uint32_t scriptId;
    uint32_t runtimeId;
    uint32_t flags;                  // IMPA "Flags"
    uint8_t scriptName[64];
    uint8_t kindName[64];
    uint32_t objectKind;
    uint32_t clientId;               // 0: the server's own, no reports
    // Work area of the running command.
    uint32_t delayFrames;            // a delay is pending (0 none) ...
    CPT delayStart;                  // ... since then
    std::map<std::tuple<uint8_t, uint32_t, std::string>, KELDBAM_SCRIPT_VAR> variables;
    KELDBAM_COMMAND_NODE *root;
    std::vector<KELDBAM_OBJECT_NAME> names;
    uint32_t commands;               // STEP rows of the script
    CP_ASYNC_REC *timer;
    KELDBAM_COMMAND_NODE *current;
    uint32_t counter;                // commands finished or skipped
    std::vector<uint8_t> setup;      // the current command's
    uint32_t type;
    KELDBAM_OBJECT_SPEC object;
    std::vector<uint32_t> objects;
    uint8_t done, stop, progressSent;
    uint16_t objectIndex;
};
extern std::vector<KELDBAM_SCRIPT_RUNTIME *> gKELD_BAM_SCRIPTs;
extern uint32_t gKELD_BAM_SCRIPTS_IDs;

// Starts a run of a script on n objects (ids, copied) of a kind for a client
// (0 the server) and the user who caused it (0 none; name length-prefixed,
// null or empty none). 1: the run exists and reads its script; 0: it could
// not be made or its script cursor not opened. Later loading errors end the
// run, logged and reported.
int32_t KELDBAM_EXECUTE_ACTIONS(uint32_t sourceKind, uint32_t scriptId, uint32_t clientId, const uint32_t *ids,
                                uint32_t n, uint32_t userId, const uint8_t *userName);
// A pending command finished: result 1 done or 2 failed (text C string,
// null: "No error information available"). A gone run is ignored.
void _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE(KELDBAM_SCRIPT_RUNTIME *run, int32_t result, const char *text);

// Variables: script (flag 1, id unused) or item (flag 0) variables by name
// (length-prefixed). A null value removes the variable.
void _KELD_BAM_SCRIPT_SET_VAR(KELDBAM_SCRIPT_RUNTIME *run, int32_t script, uint32_t objectId, const uint8_t *name,
                              const char *value);
// The value, null when missing or empty; found tells which.
const char *_KELD_BAM_SCRIPT_GET_VAR(KELDBAM_SCRIPT_RUNTIME *run, int32_t script, uint32_t objectId,
                                     const uint8_t *name, int32_t *found);
KELDBAM_SCRIPT_VAR *_KELD_BAM_SCRIPT_FIND_VAR(KELDBAM_SCRIPT_RUNTIME *run, int32_t script, uint32_t objectId,
                                              const uint8_t *name);
// The resolved name of an object of the run, else "Unknown Object".
const uint8_t *_KELDBAM_SCRIPT_OBJECT_GET_NAME_BY_ID(const KELDBAM_SCRIPT_RUNTIME *run, uint32_t id);

// Reports to the run's station (none without a client id): kind, level,
// text (C string or null) and object number (0: the current index plus 1).
// A packager command's object report names its step (the text) of
// KELDBAM_PACKAGER_STEPS.
void _KELDBAM_SCRIPT_SEND_INFO(KELDBAM_SCRIPT_RUNTIME *run, uint32_t kind, uint32_t level, const char *text,
                               uint32_t objectNumber);
// A progress report, at most one a step.
void _KELDBAM_SCRIPT_SEND_PROGRESS(KELDBAM_SCRIPT_RUNTIME *run, uint32_t value, uint32_t total, const char *text);

// One command type: the kinds it takes (0-ended, none: any;
// KELDBAM_KIND_NONE: it takes none and always fails), a kind it is done for
// without action (0 none), its handler (null: not available) and the
// destination-properties pane of its settings (0 none).
typedef int32_t (*KELDBAM_COMMAND_PROC)(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);
struct KELDBAM_COMMAND_DESC {
    uint32_t type;
    uint32_t kinds[5];
    uint32_t doneKind;
    KELDBAM_COMMAND_PROC start;
    uint32_t pane;
};
constexpr uint32_t KELDBAM_KIND_NONE = 0xFFFFFFFFu;
// The descriptor of a type, null for none.
const KELDBAM_COMMAND_DESC *KELDBAM_COMMAND_DESC_OF(uint32_t type);
