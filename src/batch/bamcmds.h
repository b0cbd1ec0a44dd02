/*
 * bamcmds.h -- the script commands that need no machinery of their own:
 * message (8), delay (19), add to and remove from bins (11, 12), delete
 * (24), purge materials (10), new rundown (18), properties to variables
 * (26), launch URL (28), HTTP POST (29) and proxy (6), and the completions
 * of the commands whose work is done elsewhere (Final Cut Pro export,
 * packager, the common one of 'SET Properties').
 *
 * Each handler reads the run's current setup (KELDBAM_COMMAND_SETUP,
 * big-endian), object kind and object list, and answers 1 done, 2 failed
 * (its reason appended to the failure text) or 3 pending (it reports
 * through _KELDBAM_EXECUTE_ACTIONS_ASYNC_DONE). A command's pending state
 * is kept by runtime id and dropped when it reports.
 *
 * Web addresses: macro values go into a URL template percent-encoded, and
 * the scheme and host must stand in the template as written; a template
 * whose host a value would supply is refused ("Failed to create URL").
 * Launched here, only http and https addresses open; a POST goes only to
 * an http address.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/matspec.h"
#include "batch/bamcat.h"
#include "batch/bamdb.h"
#include "core/cpt.h"

struct KELDBAM_SCRIPT_RUNTIME;
struct KELDBAM_COMMAND_NODE;

// Setup fields (offsets in the command setup).
enum : uint32_t {
    KELDBAM_SETUP_MESSAGE = 368,            // 256, length-prefixed
    KELDBAM_SETUP_BIN_COUNT = 368,          // u32, at most KELDBAM_BINS_MAX
    KELDBAM_SETUP_BIN_IDS = 372,            // u32 each
    KELDBAM_SETUP_BIN_OPTIONS = 1396,       // u32 each, handed on with an add
    KELDBAM_SETUP_DELETE_FLAGS = 368,
    KELDBAM_SETUP_PURGE_CONTAINER = 368,    // 0 or -1: no criterion (a material goes by one that matches)
    KELDBAM_SETUP_PURGE_FLAVOUR = 436,      // 0 or -1: no criterion
    KELDBAM_SETUP_PURGE_KEEP = 504,         // bit 0: leave materials with their flag bit 0
    KELDBAM_SETUP_PURGE_KIND = 508,         // 0: any
    KELDBAM_SETUP_PURGE_ARCHIVE = 1192,     // 'ARCH': command 10 is an archive job
    KELDBAM_SETUP_PROP_COUNT = 372,
    KELDBAM_SETUP_PROP_IDS = 376,
    KELDBAM_SETUP_URL = 368,                // zero-terminated
    KELDBAM_SETUP_HTTP_HOST = 880,          // 256, length-prefixed
    KELDBAM_SETUP_HTTP_TIMEOUT = 1136,      // u16 seconds
    KELDBAM_SETUP_HTTP_TYPE = 3251,         // length-prefixed
    KELDBAM_SETUP_PROXY_CONTAINER = 368,
    KELDBAM_SETUP_PROXY_PRIORITY = 376,
    KELDBAM_SETUP_PROXY_FORMAT = 380,
};
constexpr uint32_t KELDBAM_BINS_MAX = 256;
constexpr uint32_t KELDBAM_PROPS_MAX = (KELDBAM_COMMAND_SETUP_SIZE - KELDBAM_SETUP_PROP_IDS) / 4;
constexpr uint32_t KELDBAM_URL_ROOM = 512, KELDBAM_HTTP_BODY_ROOM = 2048;
constexpr uint16_t KELDBAM_HTTP_TIMEOUT_MAX = 300, KELDBAM_HTTP_TIMEOUT_DEFAULT = 30;
constexpr uint32_t KELDBAM_PURGE_ARCHIVE_MARK = 0x41524348;   // 'ARCH'
// Purge: the delete flags of a material, and the rundown's resolve level.
constexpr uint32_t KELDBAM_PURGE_DELETE_FLAGS = 258;
constexpr uint32_t KELDBAM_RUNDOWN_RESOLVE_LEVEL = 2;
// The system message of a failed Final Cut Pro export.
constexpr uint32_t KELDBAM_SMES_FCP_FAILED = 36;

// The handlers (KELDBAM_COMMAND_PROC).
int32_t KELDBAM_CMD_MESSAGE_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);
int32_t KELDBAM_CMD_DELAY_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);
int32_t KELDBAM_CMD_BINS_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);
int32_t KELDBAM_CMD_DELETE_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);
int32_t KELDBAM_CMD_PURGE_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);
int32_t KELDBAM_CMD_RUNDOWN_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);
int32_t KELDBAM_CMD_PROPS_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);
int32_t KELDBAM_CMD_LAUNCH_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);
int32_t KELDBAM_CMD_HTTP_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);
int32_t KELDBAM_CMD_PROXY_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);

// Completions by runtime id (a gone run is ignored). The export's XML
// (null or empty: none made) goes to the run's station as event 3337.
void KELDBAM_FCP_EXPORT_DONE(uintptr_t runtimeId, const void *xml, uint32_t size);
// The packager's outcome: non-zero succeeded.
void KELDBAM_PACKAGER_DONE(int32_t ok, uintptr_t runtimeId);
// Command 7: the run's clips handed to the packager of its setup.
int32_t KELDBAM_CMD_PACKAGER_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);
// The packager's completion (group id, 0, success, the run's id).
void _KELDBAM_PACK_COMPLETION(uint32_t groupId, int32_t zero, int32_t success, uintptr_t runtimeId);
// Code 0 done, any other failed.
void KELDBAM_COMMON_DONE(int32_t code, uintptr_t runtimeId);

// A clip's materials read now on this station's content connection (the
// local base in the server), for a component as KELDCOM_CLIP2MATERIALS
// takes it; list holds each material once (consecutive specifications of
// one record are one material). Freed with the holder.
struct KELDBAM_CLIP_MATERIALS {
    KELD_MATERIAL_SPEC *specs = nullptr;
    uint16_t n = 0;
    uint8_t name[256] = {};
    CPD duration{};
    uint32_t from = 0, to = 0;
    std::vector<const KELD_MATERIAL_SPEC *> list;
    KELDBAM_CLIP_MATERIALS() = default;
    KELDBAM_CLIP_MATERIALS(const KELDBAM_CLIP_MATERIALS &) = delete;
    KELDBAM_CLIP_MATERIALS &operator=(const KELDBAM_CLIP_MATERIALS &) = delete;
    ~KELDBAM_CLIP_MATERIALS();
    // Whether the clip was read (it has a name).
    bool read(uint32_t clip, uint32_t component);
};

// The run of a runtime id, null when it is gone.
KELDBAM_SCRIPT_RUNTIME *KELDBAM_SCRIPT_RUN_BY_ID(uint32_t runtimeId);
// Logs under the batch module with the run's script name (or detail) as
// second text.
void KELDBAM_SCRIPT_LOG(const KELDBAM_SCRIPT_RUNTIME *run, const std::string &text, int32_t code = 0,
                        const std::string *detail = nullptr);
// A command's message to the station of the run with that runtime id, and
// its log line: nothing once the run is gone.
void KELDBAM_SCRIPT_SAY_BY_ID(uint32_t runtimeId, uint32_t level, const std::string &text);
void KELDBAM_SCRIPT_LOG_BY_ID(uint32_t runtimeId, const std::string &text, int32_t code = 0,
                              const std::string *detail = nullptr);
// A pending command's failure: the command's name, " - " and the reason.
void KELDBAM_SCRIPT_FAIL(KELDBAM_SCRIPT_RUNTIME *run, const std::string &reason);

// Whether a URL template's scheme and host stand in it as written (no
// macro of the command kind before the host's end) and its scheme, when
// given, is http or (https true) https.
bool _KELDBAM_URL_TEMPLATE_OK(const char *text, uint32_t kind, bool https);
// A property value as text: a 'TEXT' up to its zero, a 'STRG' within its
// length, any other kind its bytes up to a zero ("" for null).
struct KELD_PROP_DATA;
std::string KELDBAM_PROP_VALUE_TEXT(const KELD_PROP_DATA *value);
// Pending states dropped (tests).
void _KELDBAM_CMDS_RESET(void);
