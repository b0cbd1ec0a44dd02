/*
 * bamstr.h -- macro texts: "%name%", "%timestamp 'dd-mm-yyyy', 1%",
 * "%filename 'Proxy', leftString(8)%" ... found in a text, their arguments
 * parsed, their values post-processed by macro functions, and resolved by
 * parser jobs against one object of the database, the counters (CUNT) and
 * the variables of the running script.
 *
 * A macro is a name of gKELD_BAM_STR_MACROS between "%" signs ("%%" is no
 * macro), then arguments separated by commas: at most one quoted text
 * (with an optional "::" second text), at most one number, and any number
 * of macro functions, in any order. Which names count depends on the
 * command kind of the parser (KELD_BAM_STR_KIND_*).
 *
 * A parser job resolves its text from the first macro to the last: a
 * value put in is not searched again (the scan goes on after it), so a
 * text resolves in time linear in its length however its values read. A
 * macro with malformed arguments ends the resolution; names not allowed
 * stay as written. Missing records, counters or variables give empty
 * values. The object's record, its materials and the counters are read
 * through cursors of the base's manager when the job needs them (each
 * object once per parser); the completion always comes later, from a
 * deferred callback, with the resolved text.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct KELDBAM_SCRIPT_RUNTIME;
struct NTM_CURS;

// Command kinds: packager metadata, 'SET Properties', launch URL, HTTP POST.
enum : uint32_t {
    KELD_BAM_STR_KIND_METADATA = 0, KELD_BAM_STR_KIND_SET_PROPS = 1, KELD_BAM_STR_KIND_LAUNCH_URL = 2,
    KELD_BAM_STR_KIND_HTTP_POST = 3,
};
constexpr uint32_t KELD_BAM_STR_MACRO_COUNT = 28;
extern const char *const gKELD_BAM_STR_MACROS[KELD_BAM_STR_MACRO_COUNT];
// Macros by number.
enum : uint32_t {
    KELD_BAM_STR_M_NAME = 1, KELD_BAM_STR_M_CREATIONDATE = 3, KELD_BAM_STR_M_DURATION = 4,
    KELD_BAM_STR_M_FILENAME = 6, KELD_BAM_STR_M_TIMESTAMP = 8, KELD_BAM_STR_M_ID = 10,
    KELD_BAM_STR_M_COUNTER = 23, KELD_BAM_STR_M_TYPE = 24, KELD_BAM_STR_M_SCRIPT_VAR = 26,
    KELD_BAM_STR_M_SCRIPT_ITEM_VAR = 27,
};
constexpr uint32_t KELD_BAM_STR_BODY_MAX = 255;

// Macro functions by id (1-10) and their errors (-100 - id + 1, but for
// the string ends: leftString -104, rightString -105, midString -106).
enum : uint32_t {
    KELD_BAM_STR_F_STRIP = 1, KELD_BAM_STR_F_REPLACE, KELD_BAM_STR_F_LCASE, KELD_BAM_STR_F_UCASE,
    KELD_BAM_STR_F_LEFT, KELD_BAM_STR_F_MID, KELD_BAM_STR_F_RIGHT, KELD_BAM_STR_F_IS_NULL,
    KELD_BAM_STR_F_TRUNCATE_HEAD, KELD_BAM_STR_F_TRUNCATE_TAIL,
};
struct KELD_BAM_STR_FUNCTION {
    uint32_t id;
    uint8_t argument[256];   // length-prefixed
};

// The object kinds the parser jobs know, in the order of their index.
struct KELD_BAM_STR_THING {
    uint32_t thingType, baseId, tableId, dateField;   // dateField '????' none
    const char *typeName;
};
constexpr uint32_t KELD_BAM_STR_THING_COUNT = 7;
extern const KELD_BAM_STR_THING gKELD_BAM_STR_THINGS[KELD_BAM_STR_THING_COUNT];

// Whether a macro counts for a command kind.
int32_t _KELD_BAM_STR_MACRO_IS_FOR_COMMAND(uint32_t macro, uint32_t kind);

// The first macro of a zero-terminated text: its number (1-27), the place
// of its opening "%" and its length with both "%"; number, text and (when
// asked for) second text arguments and the functions. 0 for none or when
// the first recognised macro's arguments are malformed.
uint32_t KELD_BAM_STR_MACRO_FIND_IN_CSTRING(const char *text, uint16_t *position, uint16_t *length, int32_t *number,
                                            uint8_t *textArgument, uint8_t *secondText,
                                            std::vector<KELD_BAM_STR_FUNCTION> *functions, uint32_t *functionCount,
                                            uint32_t kind);
// The same from an offset of the text (position counted from the text's start).
uint32_t _KELD_BAM_STR_MACRO_FIND_FROM(const char *text, uint32_t from, uint32_t *position, uint32_t *length,
                                       int32_t *number, uint8_t *textArgument, uint8_t *secondText,
                                       std::vector<KELD_BAM_STR_FUNCTION> *functions, uint32_t kind);

// The functions in order on a value (updated in place); a failing one is
// logged with its code and leaves the value as it was.
void KELD_BAM_STR_MACRO_FUNCTIONS_HANDLE(const std::vector<KELD_BAM_STR_FUNCTION> &functions, std::string *value,
                                         int32_t isNull);
// An argument text without tabs, LF and CR, its escapes (backslash and n,
// r, t, quote or backslash) translated; a backslash before anything else
// drops both. At most max characters, into a length-prefixed string.
void KELD_BAM_STR_STRIP_TO_STRING(const char *text, uint8_t *out, uint32_t max);

// Completion of a job: (parser id, job id, 1, 0, resolved text or null,
// reference); the text is the job's and goes right after.
typedef void (*KELD_BAM_STR_DONE)(uint32_t parserId, uint32_t jobId, int32_t result, int32_t unused,
                                  const char *text, uintptr_t reference);

struct KELD_BAM_STR_PARSER;
struct KELD_BAM_STR_PARSER_JOB {
    KELD_BAM_STR_PARSER *parser;
    uint32_t jobId;
    uint32_t objectId, thingType;
    uint16_t kindIndex;
    std::string text;
    uint8_t hasText;
    KELD_BAM_STR_DONE done;
    uintptr_t reference;
};
struct KELD_BAM_STR_PARSER {
    uint32_t parserId;
    uint32_t kind;
    KELDBAM_SCRIPT_RUNTIME *run;
    std::vector<KELD_BAM_STR_PARSER_JOB *> jobs;
    NTM_CURS *things[KELD_BAM_STR_THING_COUNT];
    std::vector<std::pair<uint32_t, uint32_t>> fetched;   // (object id, thing type)
    uint8_t urlValues;   // values go in percent-encoded (jobs added meanwhile)
};
extern std::vector<KELD_BAM_STR_PARSER *> gKELD_BAM_STR_PARSERs;
extern uint32_t gKELD_BAM_STR_IDs;
extern NTM_CURS *gKELD_BAM_STR_PARSER_COUNTER_CURS;

// Logs the parser's start (text 3318/1, "V 1.0.2").
void KELD_BAM_STR_INIT(void);
// A parser for a run (null: no variables) and command kind: its id, 0 none.
uint32_t KELD_BAM_STR_PARSER_NEW(KELDBAM_SCRIPT_RUNTIME *run, uint32_t kind);
void KELD_BAM_STR_PARSER_DISPOSE(uint32_t parserId);
// While on, the jobs added put their values in percent-encoded (every
// byte but letters, digits and "-._~"): for a web address's parts.
void KELD_BAM_STR_PARSER_URL_VALUES(uint32_t parserId, int32_t on);
// A job on a copy of the text for an object: its id, 0 for no such
// parser, a missing argument or a kind outside gKELD_BAM_STR_THINGS.
uint32_t KELD_BAM_STR_PARSER_JOB_ADD(uint32_t parserId, uint32_t objectId, uint32_t thingType, const char *text,
                                     KELD_BAM_STR_DONE done, uintptr_t reference);
// The process-wide counters cursor closed (engine stop, tests).
void _KELD_BAM_STR_RESET(void);
