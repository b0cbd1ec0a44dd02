/*
 * project.h -- the project object: a station's live, read-only mirror of
 * one project of the content base ('KLDC'): the project record ('PROJ'),
 * the tree of its bins ('PBIN'), the items of one chosen bin (the links of
 * 'INBI' with the thing record each points to) and the ordered project
 * items ('PRIT') with their clips.
 *
 * The object reads through cursors on the content module's connection of
 * the application context (or of the client information record it was
 * given; none means the local base) and follows their notices; its owner
 * hears of everything through one hook, by the numbered messages below.
 * Bins and items are written by others (bin cursors, the project module's
 * requests); here only the display attributes and the project items'
 * order are written (binitems.h).
 *
 * Item lists: the link cursor's record list holds every link of the
 * current bin; its selection holds the visible items (links whose thing
 * has arrived), in display order. The project-item cursor's record list
 * holds the project items ordered by 'IDXx'.
 *
 * Invariants:
 *  (1) objects are named by ids from one counter; a call or a notice for
 *      an id of no open object does nothing. Cursor hooks and deferred
 *      calls carry the object id, never its address.
 *  (2) the six thing cursors keep the records appended so far in
 *      ascending id order (binitems.cpp bisects them); records after a
 *      kind's appended count are newer arrivals, in arrival order.
 *  (3) a bin is in the tree only when its parent is, and a hidden bin
 *      (bin filter) is never added, so its sub-tree is hidden too.
 *  (4) message 9 goes out once per bin query, message 1 twice per close.
 *
 * Main thread only: cursor notices and the core's deferred calls arrive
 * from the main loop.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpt.h"
#include "core/memory.h"
#include "content/comids.h"
#include "core/types.h"

struct NTM_CURS;
struct CP_ASYNC_REC;
struct KELDACM_CLIENT_INFO;

/* ---- thing kinds and bin icons ------------------------------------------------------ */

// One kind of thing a bin holds: where its records live and what of them
// the item list shows. Rows are searched in order by thing type.
struct KELD_COM_PROJECT_THING {
    uint32_t baseId;
    uint32_t tableId;
    uint32_t dateField;
    uint32_t displayField;   // the thing's own display attribute
    uint32_t thingType;
    uint16_t kind;           // also the item of the kind's name in KELD_COM_PROJECT_STRINGS
    uint16_t icon;           // colour icon id
};
constexpr uint32_t KELD_COM_PROJECT_KINDS = 6;
extern const KELD_COM_PROJECT_THING gKELD_COM_PROJECT_THINGS[KELD_COM_PROJECT_KINDS];
// The colour icons a bin can show, by the icon index of its settings.
constexpr uint32_t KELD_COM_PROJECT_ICON_COUNT = 18;
extern const uint16_t gKELD_COM_PROJECT_ICONS[KELD_COM_PROJECT_ICON_COUNT];
// The kind row of a thing type; -1 for none.
int32_t KELD_COM_PROJECT_KIND_OF(uint32_t thingType);

// Texts of the load failures (message 2) and the kinds' names.
constexpr int16_t KELD_COM_PROJECT_STRINGS = 3349;
enum : int16_t {
    KELD_COM_PROJECT_STR_NO_NODE = 9,       // a bin node could not be made
    KELD_COM_PROJECT_STR_NO_PROJECT = 12,
    KELD_COM_PROJECT_STR_REFUSED = 13,      // the owner refused another user's project
    KELD_COM_PROJECT_STR_NO_ROOT_BIN = 14,
    KELD_COM_PROJECT_STR_NO_BINS = 15,
    KELD_COM_PROJECT_STR_ROOT_MISSING = 30, // missing or hidden
    KELD_COM_PROJECT_STR_CURSOR_REFUSED = 32,   // the server refused a cursor (no right to browse)
};

/* ---- records ------------------------------------------------------------------------- */

// Bin types.
constexpr uint32_t KELD_BIN_ROOT = CP_FOURCC("bin0");
constexpr uint32_t KELD_BIN_STANDARD = CP_FOURCC("bin1");
constexpr uint32_t KELD_BIN_DYNAMIC = CP_FOURCC("bin2");
constexpr uint32_t KELD_BIN_SMART = CP_FOURCC("bin3");
constexpr uint32_t KELD_BIN_QUERY_FORM = CP_FOURCC("bin4");

// The root project and two of its bins.
constexpr uint32_t KELD_COM_ROOT_PROJECT = 1;
constexpr uint32_t KELD_COM_BIN_SEARCHES = 5;      // the root project's search bins
constexpr uint32_t KELD_COM_BIN_QUERY_FORMS = 7;   // its query forms

// Bin flags ('FLAG').
enum : uint32_t {
    KELD_BIN_F_1 = 0x1,
    KELD_BIN_F_2 = 0x2,
    KELD_BIN_F_4 = 0x4,
    KELD_BIN_F_8 = 0x8,
    KELD_BIN_F_16 = 0x10,
    KELD_BIN_F_32 = 0x20,              // query-form bins
    KELD_BIN_F_LOCKED = 0x80,
    KELD_BIN_F_100 = 0x100,
    KELD_BIN_F_THING_DISPLAY = 0x400,  // display attributes live on the things
};

/*
 * A bin's settings: the 512 bytes of its 'DATA' field, big-endian there.
 *   OFFSET SIZE DESCRIPTION
 *   0      4    bin type (as 'TYPE')
 *   4      2    icon index, 0 to 17
 *   6      2    0
 *   8      4    standard-bin options: bit 0 use the default container
 *   12     4    default container id ('MCON')
 *   16     496  0
 * Held in host order; KELD_COM_BIN_SETTINGS_SWIXEL on the way in and out.
 */
struct KELD_COM_BIN_SETTINGS {
    uint32_t type;
    uint16_t icon;
    uint16_t zero6;
    uint32_t options;
    uint32_t container;
    uint8_t reserved[496];
};
static_assert(sizeof(KELD_COM_BIN_SETTINGS) == 512 && offsetof(KELD_COM_BIN_SETTINGS, container) == 12);
enum : uint32_t { KELD_BIN_OPT_DEFAULT_CONTAINER = 0x1 };
// Host <-> big-endian; its own inverse.
void KELD_COM_BIN_SETTINGS_SWIXEL(KELD_COM_BIN_SETTINGS *s);

// The project record as the hook is handed it (messages 4 and 12).
struct KELD_COM_PROJECT_INFO {
    uint32_t id;
    uint8_t name[64];        // length-prefixed
    uint32_t flags;
    uint32_t rootBin;
    uint32_t owner;          // user id
    uint32_t timeline;
    CPT date;
};

// One bin. access: the reading user's thing access to it (bit 1 hidden).
struct KELD_COM_BIN_INFO {
    uint32_t id;
    uint32_t project;
    uint32_t owner;          // client id of search bins
    uint8_t name[64];        // length-prefixed
    uint32_t index;
    uint32_t type;           // KELD_BIN_*
    uint32_t flags;          // KELD_BIN_F_*
    uint32_t parent;         // 0 for a top bin
    uint32_t access;
    KELD_COM_BIN_INFO *children;   // nested lists only
    uint32_t childCount;
};
// A bin record in memory: its info, then its settings (messages 5 to 7).
struct KELD_COM_BIN_RECORD {
    KELD_COM_BIN_INFO info;
    KELD_COM_BIN_SETTINGS settings;
};

struct KELD_COM_PROJECT_OBJ;
struct KELD_COM_PROJECT_WAITING;
struct KELD_COM_PROJECT_FILTERS;
struct KELD_COM_PROJECT_COLUMNS;
// A node of the bin tree (core tree links first).
struct KELD_COM_BIN_NODE {
    MEM_NODE node;
    KELD_COM_PROJECT_OBJ *project;
    KELD_COM_BIN_RECORD bin;
};

/* ---- the owner's hook ------------------------------------------------------------------ */

// hook(object id, message, data, extra, refcon); data only during the call.
// Only message 3 uses the answer. The hook may close the object.
typedef uint32_t (*KELD_COM_PROJECT_HOOK)(uint32_t id, uint32_t message, void *data, uintptr_t extra,
                                          uintptr_t refcon);
enum : uint32_t {
    KELD_COM_PROJECT_MSG_CLOSING = 1,        // closing starts; again when the cursors are gone
    KELD_COM_PROJECT_MSG_LOAD = 2,           // u8 1 failed / 0 loaded; extra: the text
    KELD_COM_PROJECT_MSG_OTHER_OWNER = 3,    // u32 owner; answer 1 to go on
    KELD_COM_PROJECT_MSG_INFO = 4,           // KELD_COM_PROJECT_INFO; extra: current bin's info or 0
    KELD_COM_PROJECT_MSG_BIN_ADDED = 5,      // KELD_COM_BIN_RECORD
    KELD_COM_PROJECT_MSG_BIN_CHANGED = 6,
    KELD_COM_PROJECT_MSG_BIN_REMOVED = 7,
    KELD_COM_PROJECT_MSG_ITEMS_ADDED = 8,    // u32 visible count
    KELD_COM_PROJECT_MSG_ITEMS_DONE = 9,     // u32 visible count
    KELD_COM_PROJECT_MSG_LIST_RESET = 10,    // u32 count; extra 0 bin items, 1 project items
    KELD_COM_PROJECT_MSG_ITEM_CHANGED = 11,  // u32 visible index; extra 0 or a column's property
    KELD_COM_PROJECT_MSG_QUERY_STARTED = 12, // KELD_COM_PROJECT_INFO; extra the bin's info or 0
    KELD_COM_PROJECT_MSG_FILTERS = 13,
};

// Open flags.
enum : uint32_t {
    KELD_COM_PROJECT_F_COLUMNS = 0x1,   // property columns (itemcols.h)
    KELD_COM_PROJECT_F_HIDE_8 = 0x2,    // hide bins with flag 8 (users other than 1)
    KELD_COM_PROJECT_F_HIDE_2 = 0x4,
    KELD_COM_PROJECT_F_HIDE_4 = 0x8,
    KELD_COM_PROJECT_F_HIDE_16 = 0x20,
};

/* ---- the object -------------------------------------------------------------------------- */

// Deferred calls of an object.
enum : uint32_t {
    KELD_COM_PROJECT_DELAY_LINKS,
    KELD_COM_PROJECT_DELAY_THINGS,
    KELD_COM_PROJECT_DELAY_DISPLAY,
    KELD_COM_PROJECT_DELAY_REFILTER,   // a thing changed: the filters again
    KELD_COM_PROJECT_DELAY_COUNT,
};

struct KELD_COM_PROJECT_OBJ {
    KELD_COM_PROJECT_OBJ *next, *prev;
    uint32_t id;
    uint32_t currentBin;          // 0 none
    uint32_t pendingBin;          // asked for before the tree was there
    KELDACM_CLIENT_INFO *client;  // may be null
    uint32_t openFlags;
    uint32_t userProperty;        // selector 0
    KELD_COM_PROJECT_INFO info;   // info.id: the project shown
    KELD_COM_BIN_NODE *root;      // null until loaded
    KELD_COM_BIN_NODE *current;   // null when no bin is current
    NTM_CURS *project, *clip, *bins;
    NTM_CURS *links;              // the current bin's links
    uint32_t linksAppended;       // links whose things were asked for
    KELD_COM_PROJECT_WAITING *waiting;   // links not visible yet, by thing (project.cpp)
    NTM_CURS *prits;
    uint32_t pritsAnnounced;
    NTM_CURS *things[KELD_COM_PROJECT_KINDS];   // null for an absent kind
    uint8_t thingsAbsent[KELD_COM_PROJECT_KINDS];   // the event base's kind where there is none
    uint32_t thingsAppended[KELD_COM_PROJECT_KINDS];
    CP_ASYNC_REC *delay[KELD_COM_PROJECT_DELAY_COUNT];
    uint8_t queryDone;
    uint8_t closing;              // a close runs: notices are ignored
    uint8_t refused;              // the server refused one of its cursors: it never loads
    NTM_CURS *display;            // pending display-attribute writes of links
    KELD_COM_PROJECT_FILTERS *filters;   // filters and sort keys (itemfilt.cpp); null: none
    KELD_COM_PROJECT_COLUMNS *columns;   // property columns (itemcols.cpp); open bit 0
    uint8_t dateFormat[33];       // length-prefixed
    KELD_COM_PROJECT_HOOK hook;
    uintptr_t refcon;
};

// Objects in open order.
extern KELD_COM_PROJECT_OBJ *gKELD_COM_PROJECT;
extern uint32_t gKELD_COM_PROJECT_ID;

// Coalescing of arrivals: seconds a small arrival waits, and the batch
// sizes that go at once (links at or above, things above) and per fetch.
constexpr uint32_t KELD_COM_PROJECT_DELAY_SECONDS = 1;
constexpr uint32_t KELD_COM_PROJECT_BATCH = 256;

/* ---- calls ------------------------------------------------------------------------------- */

// Project 0xFFFFFFFF only makes the shared parts and answers 0. The id, 0
// on failure.
constexpr uint32_t KELD_COM_PROJECT_SHARED_ONLY = 0xFFFFFFFF;
uint32_t KELD_COM_PROJECT_OPEN(uint32_t projectId, KELDACM_CLIENT_INFO *client, uint32_t openFlags,
                               KELD_COM_PROJECT_HOOK hook, uintptr_t refcon);
void KELD_COM_PROJECT_CLOSE(uint32_t id);
int32_t KELD_COM_PROJECT_SELECT(uint32_t id, uint32_t projectId);
// 1 nothing had to change (or the tree is not there yet), the query's
// result when one started, 0 when none could.
uint32_t KELD_COM_PROJECT_ITEM_QUERY_BIN(uint32_t id, uint32_t binId);
int32_t KELD_COM_PROJECT_ITEM_QUERY_PRITS(uint32_t id);
enum : uint32_t { KELD_COM_PROJECT_PROP_USER = 0 };
int32_t KELD_COM_PROJECT_PROPERTY_SET(uint32_t id, uint32_t selector, const uint32_t *value);
// which non-zero: project items, else visible bin items; -1 for no object.
int32_t KELD_COM_PROJECT_ITEM_COUNT(uint32_t id, uint32_t which);

KELD_COM_PROJECT_OBJ *_KELD_COM_PROJECT_FIND(uint32_t id);
KELD_COM_BIN_NODE *_KELD_COM_PROJECT_BIN_FIND(KELD_COM_BIN_NODE *root, uint32_t binId);
// A bin record of the bin cursor's list into info and settings (zeroed first).
void _KELD_COM_PROJECT_RECORD_TO_BIN_INFO(NTM_CURS *c, uint32_t index, KELD_COM_BIN_RECORD *out);
// The object's current user: the client record's, else the property.
uint32_t _KELD_COM_PROJECT_USER(const KELD_COM_PROJECT_OBJ *p);
// Starts a deferred call of the object unless one is scheduled: after the
// coalescing delay, or at the next service of deferred calls (now).
void _KELD_COM_PROJECT_SCHEDULE(KELD_COM_PROJECT_OBJ *p, uint32_t which, int32_t now);
// Cancels one (its procedure hears a non-zero code and does nothing).
void _KELD_COM_PROJECT_CANCEL(KELD_COM_PROJECT_OBJ *p, uint32_t which);
// Sends a message to the hook when there is one; its answer.
uint32_t _KELD_COM_PROJECT_SEND_MESSAGE(KELD_COM_PROJECT_OBJ *p, uint32_t message, void *data, uintptr_t extra);
// 1 when the cursor runs a query or fetch.
int32_t _KELD_COM_PROJECT_BUSY(const NTM_CURS *c);

// The visible list was rebuilt: the links waiting for their things are
// indexed again from the record list.
void _KELD_COM_PROJECT_WAITING_RESET(KELD_COM_PROJECT_OBJ *p);

// A number field of a record (1, 2 or 4 bytes by its size); 0 when absent.
uint32_t _KELD_COM_PROJECT_WORD(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index);

// The parts shared by every object, made by the first open and freed by
// the last close: the ingest-schedule list (0 while the event manager has
// not registered its calls), the cursor of the templates, and one spare
// link record of the link cursors' size.
extern uint32_t gKELD_COM_PROJECT_EVM_CISO_ID;
extern NTM_CURS *gKELD_COM_PROJECT_NEW_FROM_TEMPLATE_CURS;
extern uint32_t gKELD_COM_PROJECT_I2B_REC_SIZE;
extern uint8_t *gKELD_COM_PROJECT_I2B_REC_SWAP;
// Closes every object and frees the shared parts (tests).
void _KELD_COM_PROJECT_RESET(void);
