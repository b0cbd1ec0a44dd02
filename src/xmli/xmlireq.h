/*
 * xmlireq.h -- KELD_XMLI_: the XML interface's request documents: the
 * request list, the walk over groups and jobs, errors, completion, abort,
 * the server connection state, and the start and end of the interface.
 *
 * A request document's root "KELDXMLInterface" holds group elements
 * ("database", "project", ...), each holding job elements. A request is
 * parsed into a tree of the object cache (kind 1); its jobs run one after
 * the other, each writing its results into that tree, and the tree goes
 * back as the reply. A request that fails at any point is answered by the
 * error document instead:
 *   <KELDXMLInterface externalID="..." version="1312">
 *       <error code="-12">text</error>
 *   </KELDXMLInterface>
 * (externalID only when the request had one). Replies come from the XML
 * writer: UTF-8 unless the request declared another encoding, the
 * declaration naming the encoding the bytes are in.
 *
 * Job contract: _KELD_XMLI_JOB_EXECUTE calls the job function of the
 * request's group, which reads its arguments from r->job and ends, at
 * once or from a later callback, in exactly one of
 * _KELD_XMLI_GROUP_JOB_NEXT (done, results in the tree) or
 * _KELD_XMLI_HANDLE_ERROR (failed: the whole request ends). A job waiting
 * for a callback keeps what it holds in r->data and names the request by
 * its id (_KELD_XMLI_REQUEST_FIND), never by its address.
 *
 * Invariants:
 *  (1) KELD_XMLI_REQUEST_HANDLE never calls a completion: parse errors and
 *      the start of the walk run from a deferred callback, so the caller
 *      has stored the id before any completion can come.
 *  (2) a request that got an id has exactly one completion, unless it is
 *      aborted without a reply; the done flag is set before it is called,
 *      and the request is disposed right after.
 *  (3) the first error wins; later errors change nothing.
 *  (4) jobs that finish at once do not nest: the walk loops, so a request
 *      of any number of them uses constant stack.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/memory.h"
#include "db/cursor.h"

struct XML_NODE;
struct XML_PARSER;
struct KELD_XMLI_OBJECT_CONTROLLER;

/* ---- groups and jobs ------------------------------------------------------------------ */

enum : uint32_t {
    KELD_XMLI_GROUP_DATABASE = 1,
    KELD_XMLI_GROUP_APPLICATION = 2,
    KELD_XMLI_GROUP_LOGGING = 3,
    KELD_XMLI_GROUP_SCRIPT = 4,
    KELD_XMLI_GROUP_CONTAINER = 5,
    KELD_XMLI_GROUP_PROJECT = 6,
    KELD_XMLI_GROUP_CLIP = 7,
    KELD_XMLI_GROUP_MATERIAL = 8,
    KELD_XMLI_GROUP_MARKER = 9,
    KELD_XMLI_GROUP_PROPERTY = 10,
    KELD_XMLI_GROUP_COUNT = 10,
};

enum : uint32_t {
    KELD_XMLI_JOB_SELECT = 1,
    KELD_XMLI_JOB_SELECT_BY_ID = 2,
    KELD_XMLI_JOB_UPDATE = 3,
    KELD_XMLI_JOB_INSERT = 4,
    KELD_XMLI_JOB_DELETE = 5,
    KELD_XMLI_JOB_ABOUT = 6,
    KELD_XMLI_JOB_CURRENT_USER = 8,
    KELD_XMLI_JOB_LOGON_USER = 9,
    KELD_XMLI_JOB_APPLICATION_FILE = 10,
    KELD_XMLI_JOB_SET_CROSS_POINT = 11,
    KELD_XMLI_JOB_SEND_TO = 12,
    KELD_XMLI_JOB_GET_DEFAULT_CONTAINER = 13,
    KELD_XMLI_JOB_GET_CONTAINER = 14,
    KELD_XMLI_JOB_ADD_OBJECT = 15,
    KELD_XMLI_JOB_REMOVE_OBJECT = 16,
    KELD_XMLI_JOB_GET_BIN_LIST = 17,
    KELD_XMLI_JOB_GET_BIN_TREE = 18,
    KELD_XMLI_JOB_GET_BIN_OBJECTS = 19,
    KELD_XMLI_JOB_VERIFY_NAME = 20,
    KELD_XMLI_JOB_CREATE_PLACEHOLDER = 21,
    KELD_XMLI_JOB_REGISTER = 22,
    KELD_XMLI_JOB_GET_MARKER_LIST = 23,
    KELD_XMLI_JOB_SET_MARKER = 24,
    KELD_XMLI_JOB_GET_PROPERTY = 25,
    KELD_XMLI_JOB_SET_PROPERTY = 26,
};

// Names of groups and jobs as they appear in documents; any other id
// gives "unknown".
const char *_KELD_XMLI_TOOLS_GROUP_TO_STRING(uint32_t groupId);
const char *_KELD_XMLI_TOOLS_JOB_TO_STRING(uint32_t jobId);

/* ---- error codes of replies ------------------------------------------------------------- */

enum : int32_t {
    KELD_XMLI_E_QUIT = -1,              // the application ends
    KELD_XMLI_E_ABORTED = -2,
    KELD_XMLI_E_MEMORY = -3,
    KELD_XMLI_E_CONNECTION_LOST = -4,
    KELD_XMLI_E_NOT_CONNECTED = -5,
    KELD_XMLI_E_PARSE = -10,            // the XML parser's own text
    KELD_XMLI_E_TREE = -11,             // the tree was not changed
    KELD_XMLI_E_ELEMENT = -12,          // an element is missing, unknown or empty
    KELD_XMLI_E_VALUE = -13,            // a name, id, time, date, path or value is not valid
    KELD_XMLI_E_CURSOR = -20,
    KELD_XMLI_E_QUERY_KEY = -21,
    KELD_XMLI_E_SELECTION = -22,
    KELD_XMLI_E_FIELD_SET = -23,
    KELD_XMLI_E_FIELD_CONVERT = -24,
    KELD_XMLI_E_OBJECT_MAKE = -30,
    KELD_XMLI_E_OBJECT_SELECT = -31,
    KELD_XMLI_E_OBJECT_FAILED = -32,
    KELD_XMLI_E_BIN_QUERY = -33,
    KELD_XMLI_E_OBJECT_TYPE = -34,
    KELD_XMLI_E_MESSAGE_SEND = -40,
    KELD_XMLI_E_NEGATIVE_ANSWER = -41,
    KELD_XMLI_E_CONTAINER_RESOLVE = -50,
    KELD_XMLI_E_SPEC_TO_PATH = -60,
    KELD_XMLI_E_PATH_TO_SPEC = -61,
    KELD_XMLI_E_FILE_MISSING = -62,
    KELD_XMLI_E_NO_CONTAINER = -70,
    KELD_XMLI_E_NO_PROJECT = -71,
    KELD_XMLI_E_NO_CLIP = -72,
    KELD_XMLI_E_NO_DESTINATION = -73,
    KELD_XMLI_E_NO_USER = -74,
    KELD_XMLI_E_NO_BIN = -75,
    KELD_XMLI_E_NOBODY_LOGGED_ON = -90,
    KELD_XMLI_E_LOGON_FAILED = -91,
    KELD_XMLI_E_ALREADY_LOGGED_ON = -92,
    KELD_XMLI_E_LOGON_ABORTED = -93,
    KELD_XMLI_E_LOGON_NOTIFICATION = -94,
    KELD_XMLI_E_NO_DEFAULT_CONTAINER = -100,
    KELD_XMLI_E_FILE_WITHOUT_CONTAINER = -101,
    KELD_XMLI_E_MATERIAL_ADD = -103,
    KELD_XMLI_E_CLIP_CREATE = -104,
    KELD_XMLI_E_MOVIE_NO_TRACKS = -105,
    KELD_XMLI_E_MOVIE_INFO = -106,
    KELD_XMLI_E_BIN_ADD = -107,
    KELD_XMLI_E_BIN_REMOVE = -108,
    KELD_XMLI_E_NOT_DROP_TARGET = -109,
    KELD_XMLI_E_SCRIPT_REFUSED = -110,
    KELD_XMLI_E_BIN_REFUSES = -111,
    KELD_XMLI_E_NO_BINS = -112,
    KELD_XMLI_E_BIN_SETTINGS = -113,
    KELD_XMLI_E_CLIP_EXISTS = -114,
    KELD_XMLI_E_MARKER_READ = -150,
    KELD_XMLI_E_MARKER_WRITE = -151,
    KELD_XMLI_E_CLIP_VARIABLES = -153,
    KELD_XMLI_E_PROPERTY_START = -160,
    KELD_XMLI_E_PROPERTY_FAILED = -161,
    KELD_XMLI_E_NO_PROPERTY = -162,
    KELD_XMLI_E_FLAVOR = -163,
    KELD_XMLI_E_PROPERTY_CONVERT = -164,
};

/* ---- the request ------------------------------------------------------------------------ */

// completion(request id, reply text, reply length, refcon, parser error,
// error code): the parser's error number only with code -10, else 0. The
// text is the interface's and is freed when the completion returns.
typedef void (*KELD_XMLI_COMPLETION)(uint32_t id, const void *text, uint32_t length, uintptr_t refcon,
                                     uint32_t parserError, int32_t error);

constexpr uint32_t KELD_XMLI_JOB_CURSORS = 4;
constexpr uint32_t KELD_XMLI_JOB_OBJECTS = 2;
constexpr uint32_t KELD_XMLI_JOB_COUNTERS = 4;

// What the job in progress holds; released by _KELD_XMLI_JOB_DATA_DISPOSE
// after each job and when the request goes.
struct KELD_XMLI_JOB_DATA {
    NTM_CURS *cursors[KELD_XMLI_JOB_CURSORS];                        // disposed
    KELD_XMLI_OBJECT_CONTROLLER *objects[KELD_XMLI_JOB_OBJECTS];     // back to the cache
    void *block;                                                     // a memory block, disposed
    uint32_t counters[KELD_XMLI_JOB_COUNTERS];
    void *state;                                                     // the job's own record
    void (*stateDispose)(void *state);                               // null: a memory block
};

struct KELD_XMLI_REQUEST {
    LLD link;
    uint32_t id;
    uint8_t done;                          // the completion was called
    uint8_t externalId[256];               // length-prefixed, empty for none
    KELD_XMLI_OBJECT_CONTROLLER *tree;     // kind 1: the parse tree
    uint32_t groupId;
    XML_NODE *group;
    uint32_t jobId;
    XML_NODE *job;                         // null: no job current
    KELD_XMLI_JOB_DATA data;
    int32_t error;                         // the first error, 0 none
    uint8_t errorText[256];                // length-prefixed
    uint32_t parserError;
    KELD_XMLI_COMPLETION completion;
    uintptr_t refcon;
    uint8_t running;                       // a job is executing inside the walk
    uint8_t advance;                       // it finished at once: the walk goes on
};

extern KELD_XMLI_REQUEST *gKELD_XMLIs;
extern uint32_t gKELD_XMLI_ID;
extern uint8_t gKELD_XMLI_SERVER_CONNECTED;
// The database jobs' shared work buffer; null while the interface is down.
constexpr uint32_t KELD_XMLI_FIELD_DATA_SIZE = 256;
extern uint8_t *gKELD_XMLI_FIELD_DATA;

constexpr const char *KELD_XMLI_ROOT = "KELDXMLInterface";
constexpr const char *KELD_XMLI_VERSION = "1312";
constexpr const char *KELD_XMLI_LOCATION = "KELD XMLI";

void KELD_XMLI_INIT(void);
void KELD_XMLI_KILL(void);
// The request's id, or 0 (no completion ever) when text or completion is
// missing or memory is short.
uint32_t KELD_XMLI_REQUEST_HANDLE(const void *text, uint32_t length, KELD_XMLI_COMPLETION completion,
                                  uintptr_t refcon);
// Nothing for an unknown or completed request. With a reply the error is
// set (0: -2; null text: "Request aborted by KELD") and the completion
// called; the request goes in every case.
void KELD_XMLI_REQUEST_ABORT(uint32_t id, int32_t withReply, int32_t code, const char *text);
// 0: every request in progress is answered -4 and every cached object goes.
void KELD_XMLI_SERVER_CONNECTION_STATE_SET(int32_t connected);

KELD_XMLI_REQUEST *_KELD_XMLI_REQUEST_FIND(uint32_t id);
// The request's parser (its tree).
XML_PARSER *_KELD_XMLI_REQUEST_XML(const KELD_XMLI_REQUEST *r);

// The walk: starts the first job, or the next after a job that succeeded.
void _KELD_XMLI_GROUP_JOB_NEXT(KELD_XMLI_REQUEST *r);
void _KELD_XMLI_JOB_EXECUTE(KELD_XMLI_REQUEST *r);
void _KELD_XMLI_JOB_DATA_DISPOSE(KELD_XMLI_REQUEST *r);
// A group's job function; the built ones are called from the switch of
// _KELD_XMLI_JOB_EXECUTE. _KELD_XMLI_JOB_OVERRIDE puts another in a
// group's place (null gives it back): tests run jobs of their own.
typedef void (*KELD_XMLI_JOB_PROC)(KELD_XMLI_REQUEST *r);
void _KELD_XMLI_JOB_OVERRIDE(uint32_t groupId, KELD_XMLI_JOB_PROC proc);

// First error wins; an empty or null text is "Unknown error"; cut to 255.
void _KELD_XMLI_ERROR_SET(KELD_XMLI_REQUEST *r, int32_t code, const char *text);
// Sets the error, answers and disposes the request.
void _KELD_XMLI_HANDLE_ERROR(KELD_XMLI_REQUEST *r, int32_t code, const char *text);
void _KELD_XMLI_CALL_COMPLETION(KELD_XMLI_REQUEST *r);
void _KELD_XMLI_DISPOSE(KELD_XMLI_REQUEST *r);

// A cursor for a job on the server that holds the base, over the
// context's connection of the module owning it: 'KLDC' content, 'KLDE'
// events, 'KLDA' access, 'KLDH' hardware, 'KLDR' resources, 'KLDB'
// scripts, 'KLDP' render manager; flags 1 and 0x20000 added. Null (and a
// message) for another base or when the module has no connection: a
// request reaches tables only through the server, which admits it.
NTM_CURS *_KELD_XMLI_CURS_NEW(uint32_t baseId, uint32_t tableId, uint32_t flags, NTM_CURS_HOOK_PROC hook,
                              uintptr_t refcon);
