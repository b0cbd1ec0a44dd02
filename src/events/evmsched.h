/*
 * evmsched.h -- the scheduler: servers (SERV), their stations (BCCH) and
 * the schedules (BCSC) that put rundowns on air, the schedule templates
 * (SCTP, STEV) it expands, and the RSS 2.0 feed files of its kind-2
 * servers (evmrss.cpp).
 *
 * Start (KELDEVM_SCHED_INIT): the SERV, BCCH and BCSC cursors; SERV is
 * queried; its completion queries BCCH, whose completion queries BCSC;
 * BCSC's records enable the active schedules and its completion replaces
 * the cursor by one that only watches the changes. A repeating one-second
 * interval then runs the idle: per station of a server with no query or
 * write outstanding, the four BCSC queries (activation inside the window,
 * deactivation outside it, due templates, clean-up of old inactive
 * schedules); then, per server, the first block whose playlist changed is
 * resolved and applied to its stations.
 *
 * SERV DATA (KELDEVM_SERV_DATA_SIZE bytes, big-endian), the offsets read
 * here; every text is read within its field:
 *   OFFSET SIZE  KIND  MEANING
 *   0      2     all   kind (KELDEVM_SCHED_KIND_*)
 *   4      456   1     network address of the playout system
 *   4      text  2     object address of the feed folder (zero-terminated)
 *   4      2     3     archive type (3: the backup product's log)
 *   8      4     5     container (MCON id) of the published material
 *   12     4     5     control protocol of the station requests
 *   16     456   5     address of the raw listener
 *   328    ...   5     settings of the automation driver
 *   367    pstr  3     path of the backup product's log file
 *   504    4     2     container (MCON id) of the enclosure material
 *   508    pstr  2     base address of the enclosures (100 bytes)
 *   608    pstr  2     style sheet name (100 bytes)
 *   708    4     2     flags; bit 0 podcast elements
 *   784    360   5     ten player slots of 36 bytes, each a u32 device id first
 *   2052   16    all   activation look-ahead (CPD)
 *   2068   16    all   activation look-behind (CPD)
 *   2084   16    all   age after which inactive past schedules go (CPD)
 *   2100   16    all   template look-ahead (CPD)
 *
 * Invariants:
 *  (1) every record the callbacks reach is found through a cookie
 *      (servers, blocks) or an id; a callback whose record is gone does
 *      nothing.
 *  (2) a server issues no new query while any query, activation write or
 *      deletion of its previous round is outstanding.
 *  (3) at most one block of a server is being resolved; an entry is in
 *      exactly one block, and a block without entries has bit
 *      KELDEVM_SCHED_BLOCK_EMPTY set until its next resolution removes it.
 *
 * Log lines go out as debug messages with module bit 4 ("[SCHED] ...").
 *
 * Main thread of the engine only.
 */
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/cpt.h"
#include "core/fsspec.h"

struct CP_ASYNC_REC;
struct KELDCOM_CLIP2MAT_RESULT;
struct KELDEVM_ENG;
struct KELDEVM_PLST;
struct CLS_CLIENT;
struct KELD_MATERIAL_SPEC;
struct MPR_CLIPSPEC;
struct MPR_STATUS;
struct NTM_CURS;

constexpr uint32_t KELDEVM_SCHED_DATA_SIZE = 2564;

// Server kinds (SERV DATA offset 0).
enum : uint16_t {
    KELDEVM_SCHED_KIND_NONE = 0,
    KELDEVM_SCHED_KIND_PLAYOUT = 1,
    KELDEVM_SCHED_KIND_RSS = 2,
    KELDEVM_SCHED_KIND_ARCHIVE = 3,
    KELDEVM_SCHED_KIND_OTHER = 4,
    KELDEVM_SCHED_KIND_PLAYER = 5,
};

// Offsets of SERV DATA.
enum : uint32_t {
    KELDEVM_SERV_KIND = 0,
    KELDEVM_SERV_ADDRESS = 4,
    KELDEVM_SERV_ADDRESS_SIZE = 456,
    KELDEVM_SERV_FOLDER = 4,
    KELDEVM_SERV_FOLDER_SIZE = 500,
    KELDEVM_SERV_ENCL_CONTAINER = 504,
    KELDEVM_SERV_BASE_URL = 508,
    KELDEVM_SERV_STYLE_SHEET = 608,
    KELDEVM_SERV_PSTR_SIZE = 100,
    KELDEVM_SERV_FLAGS = 708,
    KELDEVM_SERV_LOOK_AHEAD = 2052,
    KELDEVM_SERV_LOOK_BEHIND = 2068,
    KELDEVM_SERV_DELETE_AGE = 2084,
    KELDEVM_SERV_TEMPLATE_AHEAD = 2100,
};
static_assert(KELDEVM_SERV_TEMPLATE_AHEAD + 16 <= KELDEVM_SCHED_DATA_SIZE);
// Bit 0 of the flags at 708: the podcast elements.
constexpr uint32_t KELDEVM_SERV_F_PODCAST = 1;

// Change bits of a block.
enum : uint32_t {
    KELDEVM_SCHED_BLOCK_LIST = 0x1,    // its event list changed
    KELDEVM_SCHED_BLOCK_INFO = 0x2,    // its information changed
    KELDEVM_SCHED_BLOCK_EMPTY = 0x4,   // no schedule left
};

struct KELDEVM_SCHED_SERVER;
struct KELDEVM_SCHED_STATION;
struct KELDEVM_SCHED_BLOCK;

struct KELDEVM_SCHED_ENTRY {
    uint8_t name[64];   // station name, " - ", block name (63 at most)
    uint32_t recordId;  // BCSC
    KELDEVM_SCHED_BLOCK *block;
    KELDEVM_SCHED_STATION *station;
    CPT date;
    uint32_t changed;
};

struct KELDEVM_SCHED_BLOCK {
    uint8_t name[64];   // the playlist's name
    KELDEVM_SCHED_SERVER *server;
    uint32_t cookie;
    uint32_t playlistId;
    KELDEVM_PLST *playlist;
    uint8_t opened;     // its first rebuild is done
    std::vector<KELDEVM_SCHED_ENTRY *> entries;
    uint32_t changes;   // KELDEVM_SCHED_BLOCK_*
    // The feed (kind 2): events still to visit, answers still expected,
    // the author line written for the current channel or item, the text.
    uint32_t items;
    uint32_t pending;
    uint8_t author;
    uint8_t inItem;     // an item is open: "</item>" before the next
    uint32_t itemClip;  // the clip of the item being built
    std::string feed;
    uint32_t remoteId;  // kind 1: the block's CSGM record at the playout system
};

// The last event status reported for a running-order line (kind 1).
struct KELDEVM_SCHED_LINE_STATUS {
    uint32_t line;      // the line's event record id (its tag's third id)
    int32_t status;
};

struct KELDEVM_SCHED_STATION {
    KELDEVM_SCHED_SERVER *server;
    uint32_t recordId;  // BCCH
    uint8_t name[64];
    uint8_t data[64];   // the station's key at the outside system
    uint8_t ready;
    std::vector<KELDEVM_SCHED_LINE_STATUS> statuses;   // kind 1
    uint32_t remoteTable;                              // kind 1: the station's table
    NTM_CURS *lines;                                   // kind 1: that table, by TCIN then ORDR
};

struct CP_FS_FILE;
// The follower of a kind-3 server's log (archive type 3), evmtina.cpp.
struct KELDEVM_SCHED_TINA {
    CP_FSSPEC file;
    uint32_t position;   // read so far; KELDEVM_TINA_NOT_TAKEN before the first check
    CPT timeoutMark;     // a check that has not ended by then is given up
    uint8_t line[256];   // length-prefixed, 255 at most
    CPT quiet;           // no growth until then: the file is deleted
    uint8_t deleting;
    CP_FS_FILE *open;
};
constexpr uint32_t KELDEVM_TINA_NOT_TAKEN = 0xFFFFFFFF;
constexpr uint16_t KELDEVM_ARCHIVE_TINA = 3;
enum : uint32_t {
    KELDEVM_SERV_ARCHIVE_TYPE = 4,
    KELDEVM_SERV_TINA_PATH = 367,
    KELDEVM_SERV_TINA_PATH_SIZE = 137,   // up to the enclosure container's field
};

struct HITECH;
struct CLS_SERVER;
struct CLS_PIPE;
// The media-player server (kind 5), evmmprsrv.cpp.
enum : uint32_t {
    KELDEVM_SERV_MPR_CONTAINER = 8,      // MCON id of the published material, 0 any
    KELDEVM_SERV_MPR_PROTOCOL = 12,
    KELDEVM_SERV_MPR_LISTENER = 16,      // the raw listener's address (stored form)
    KELDEVM_SERV_MPR_HITECH = 328,       // the automation link's address (stored form)
    KELDEVM_SERV_MPR_SLOTS = 784,        // ten slots, each a u32 device id first
    KELDEVM_SERV_MPR_SLOT_SIZE = 36,
};
constexpr uint32_t KELDEVM_MPR_PROTOCOL_HITECH = 2;
constexpr uint32_t KELDEVM_MPR_SLOTS = 10;
// The raw listener: at most this many connections, each closed after a
// minute without data.
constexpr uint32_t KELDEVM_MPR_LISTENER_PIPES = 8, KELDEVM_MPR_LISTENER_IDLE_SECONDS = 60;
struct KELDEVM_SCHED_MPR;   // below, with the clip table

struct KELDEVM_SCHED_SERVER {
    uint32_t cookie;
    uint8_t data[KELDEVM_SCHED_DATA_SIZE];
    KELDEVM_ENG *engine;
    uint32_t recordId;  // SERV
    uint8_t name[64];
    std::vector<KELDEVM_SCHED_STATION *> stations;
    std::vector<KELDEVM_SCHED_BLOCK *> blocks;
    KELDEVM_SCHED_BLOCK *resolving;
    uint8_t active;
    uint8_t busy;
    CPT nextAttempt;
    NTM_CURS *clips;    // THID with SERV = this server
    uint32_t clipQueries;   // THID queries of the resolution outstanding
    uint32_t queries, writes, deletions;
    uint8_t applyNeeded;
    uint8_t awaiting;   // a message to the outside system waits for its answer
    KELDEVM_SCHED_TINA tina;
    HITECH *hitech;     // kind 5 with protocol 2
    KELDEVM_SCHED_MPR *mpr;   // kind 5
    CLS_CLIENT *client; // kind 1: the database client of the playout system
    uint32_t clientHook;
    uint8_t updateSent, deletionSent;   // kind 1: messages 30 and 34 unanswered
    NTM_CURS *segments, *segmentLines;  // kind 1: CSGM and BLCK of the playout system
};

struct KELDEVM_SCHED {
    KELDEVM_ENG *engine;
    NTM_CURS *serv, *stations, *schedules;
    uint8_t chain;      // the start-up chain: 0 servers asked, 1 stations, 2 schedules
    uint8_t watching;   // the schedule cursor only watches changes now
    uint32_t schedulesSeen;   // records of the first BCSC query handled
    CP_ASYNC_REC *interval;
    std::vector<KELDEVM_SCHED_SERVER *> servers;
    uint32_t applications;   // stations applied (tests)
};
extern KELDEVM_SCHED *gKELDEVM_SCHED;

void KELDEVM_SCHED_INIT(KELDEVM_ENG *engine);
void KELDEVM_SCHED_EXIT(KELDEVM_ENG *engine);
// The one-second pass (the interval's routine; status non-zero: aborted).
int32_t _KELDEVM_SCHED_IDLE(int32_t status, uintptr_t refcon);

/* ---- rundown schedules of the object service -------------------------------------- */

// Schedules the object service's servers write (BCSC by SERV = server,
// BCCH = channel, PLST = rundown), on the event base of this process.
// A put of a dated rundown: its dated entry gets the date ("[PUT] Modify
// Schedule") or is made with BOOL 0 ("[PUT] Create Schedule"); the
// activation window then activates it. 1 when written.
int32_t KELDEVM_SCHED_RUNDOWN_PUT(uint32_t server, uint32_t channel, uint32_t rundown, const CPT *date);
// A rundown marked on air (or off): its undated entry gets BOOL 1 (made
// when missing), or is deleted. 1 when written.
int32_t KELDEVM_SCHED_RUNDOWN_ON_AIR(uint32_t server, uint32_t channel, uint32_t rundown, int32_t onAir);

/* ---- shared by the scheduler's files ---------------------------------------------- */

// The server of a cookie, or null when it is gone.
KELDEVM_SCHED_SERVER *_KELDEVM_SCHED_SERVER_OF(uint32_t cookie);
KELDEVM_SCHED_BLOCK *_KELDEVM_SCHED_BLOCK_OF(uint32_t cookie);
// A "[SCHED] ..." debug line with its info (may be null) and code.
void _KELDEVM_SCHED_LOG(const char *text, const uint8_t *info, int32_t code = 0);
void _KELDEVM_SCHED_LOGC(const char *text, const char *info, int32_t code = 0);
uint16_t _KELDEVM_SCHED_KIND(const KELDEVM_SCHED_SERVER *s);
uint32_t _KELDEVM_SCHED_DATA_U32(const KELDEVM_SCHED_SERVER *s, uint32_t offset);
// A length-prefixed text of SERV DATA read within its field (max bytes
// in all); out holds 256 bytes.
void _KELDEVM_SCHED_DATA_PSTR(const KELDEVM_SCHED_SERVER *s, uint32_t offset, uint32_t max, uint8_t *out);
CPD _KELDEVM_SCHED_DATA_CPD(const KELDEVM_SCHED_SERVER *s, uint32_t offset);
// Applies every changed entry of the block (once per station).
void _KELDEVM_SCHED_APPLY_ALL(KELDEVM_SCHED_BLOCK *block);
// The block's resolution is over (the block goes when it has no entry).
void _KELDEVM_SCHED_RESOLVE_DONE(KELDEVM_SCHED_BLOCK *block);

// Templates (evmtmpl.cpp): the due template schedules of a query cursor,
// expanded; the work of this round of expansions goes on by itself.
void _KELDEVM_SCHED_TMPL_EXPAND(NTM_CURS *found);
// Template work still running (tests).
uint32_t _KELDEVM_SCHED_TMPL_WORK(void);
void _KELDEVM_SCHED_TMPL_KILL(void);

/* ---- the log follower (evmtina.cpp) ------------------------------------------------- */

// A kind-3 server's state at creation, its idle step and its disposal.
void _KELDEVM_SCHED_TINA_START(KELDEVM_SCHED_SERVER *s);
void _KELDEVM_SCHED_TINA_IDLE(KELDEVM_SCHED_SERVER *s, const CPT &now);
void _KELDEVM_SCHED_TINA_STOP(KELDEVM_SCHED_SERVER *s);

/* ---- the playout link (evmkeldtv.cpp) --------------------------------------------- */

// A running-order line of the station (tagged with the block's playlist)
// whose status changed: its event's status reported once per change
// ("Station Event Status Changed" and the playlist's event status); an
// event no longer in the playlist, or status 0, forgets the line.
// A kind-1 server's client made at creation, killed at disposal; the idle
// step opens it when offline (the server active, no attempt under way and
// its next-attempt time passed); new settings close it so that it opens
// again at once to the new address.
void _KELDEVM_SCHED_KELDTV_START(KELDEVM_SCHED_SERVER *s);
void _KELDEVM_SCHED_KELDTV_STOP(KELDEVM_SCHED_SERVER *s);
void _KELDEVM_SCHED_KELDTV_IDLE(KELDEVM_SCHED_SERVER *s, const CPT &now);
void _KELDEVM_SCHED_KELDTV_NEW_SETTINGS(KELDEVM_SCHED_SERVER *s);
void _KELDEVM_SCHED_SRV_CNTR_EVENT(KELDEVM_SCHED_STATION *st, KELDEVM_SCHED_BLOCK *b, const uint8_t *line);
// The link is up and no update or deletion waits for its answer: a block
// may be resolved.
int32_t _KELDEVM_SCHED_KELDTV_READY(const KELDEVM_SCHED_SERVER *s);
// The block's record and lines at the playout system brought in line
// (its thing keys are in the server's THID cursor); the resolution ends
// there, after the block was applied to its changed stations.
void _KELDEVM_SCHED_KELDTV_RESOLVE(KELDEVM_SCHED_BLOCK *block);
// The block merged into the station's running order: messages 30 and 34
// for what changed; 1 when something was sent.
int32_t _KELDEVM_SCHED_APPLY_KELDTV(KELDEVM_SCHED_BLOCK *block, KELDEVM_SCHED_STATION *station);
// A station made while the link is up is announced at once; a station
// that goes takes its table's cursor with it.
void _KELDEVM_SCHED_KELDTV_STATION_NEW(KELDEVM_SCHED_STATION *station);
void _KELDEVM_SCHED_KELDTV_STATION_GONE(KELDEVM_SCHED_STATION *station);

/* ---- the media-player server (evmmprsrv.cpp) ------------------------------------- */

// An entry of the clip table: the clip, and once resolved its material,
// length and the object address of its media file.
struct KELDEVM_MPR_CLIP {
    uint32_t clip;
    uint8_t name[64];    // length-prefixed, 63 at most
    uint32_t duration;   // frames
    uint32_t in, out;    // packed time codes
    uint32_t material;   // 0 while unresolved
    char address[500];   // object address of the media file
};
constexpr uint32_t KELDEVM_MPR_SPEC_FLAGS = 146;   // material, selection, object address
constexpr uint32_t KELDEVM_MPR_SPEC_TIMES = 3;     // in and out points set
constexpr uint32_t KELDEVM_MPR_FOLDER_AT = 632;    // the folder's address in a container's DATA
// A kind-5 server's players and the clips it offers them.
struct KELDEVM_SCHED_MPR {
    std::vector<KELDEVM_MPR_CLIP> table;    // ascending clip ids
    uint32_t walk;                          // the run resolves the ids below this one
    uint32_t resolving;                     // the clip being resolved, 0 none
    uint8_t again;                          // the keys changed while resolving
    NTM_CURS *containers;                   // MCON with KIND 3
    NTM_CURS *keys;                         // THID with SERV = this server
    uint8_t deletedAsked[KELDEVM_MPR_SLOTS], addedAsked[KELDEVM_MPR_SLOTS];
    uint32_t mask;                          // slots that have the current list
    void *specs;                            // the current clip specifications (a block)
    CLS_SERVER *listener;                   // protocols other than 2
    std::vector<std::pair<CLS_PIPE *, uint32_t>> quiet;   // listener pipes, seconds since data
};
// The table brought in line with the clip ids (ascending): entries of ids
// gone removed, new ids inserted unresolved, the rest kept.
void KELDEVM_SCHED_MPR_SYNC(std::vector<KELDEVM_MPR_CLIP> &table, const std::vector<uint32_t> &ids);
// The material a clip is published with: the first whose status is 2 or 6,
// that has none of the material flags 0x1, 0x10 and 0x200 and lies in the
// container (0: any); -1 when none.
int32_t KELDEVM_SCHED_MPR_PICK(const KELD_MATERIAL_SPEC *specs, uint32_t count, uint32_t container);
// The entry filled from the clip's material: duration, in and out (from
// the clip's start in frames), name; with the container's folder address
// (or null) the media file's address.
void KELDEVM_SCHED_MPR_FILL(KELDEVM_MPR_CLIP &entry, const KELD_MATERIAL_SPEC &material, uint32_t from,
                            uint32_t frames, const uint8_t *name, const char *folder);
// The players' clip specification of a resolved entry (host order).
void KELDEVM_SCHED_MPR_SPEC(const KELDEVM_MPR_CLIP &entry, MPR_CLIPSPEC *spec);
// A kind-5 server's players, clip keys and automation link (or raw
// listener) started at creation, stopped at disposal; the idle step
// serves the listener.
void _KELDEVM_SCHED_MPR_START(KELDEVM_SCHED_SERVER *s);
void _KELDEVM_SCHED_MPR_STOP(KELDEVM_SCHED_SERVER *s);
void _KELDEVM_SCHED_MPR_IDLE(KELDEVM_SCHED_SERVER *s);
// A player's status (the status hook's body, the server by its cookie).
void _KELDEVM_SCHED_SRV_MPR_STATUS(uint32_t device, const MPR_STATUS *status, uint32_t cookie);
// The slot of a player's device id, -1 when no slot holds it.
int32_t KELDEVM_SCHED_MPR_SLOT(const KELDEVM_SCHED_SERVER *s, uint32_t device);
// The automation's answer for a playlist: a pointer block of the link's
// 152-byte entries, one per event with a clip (entry 0 also the playlist's
// name and duration); null when it has no clip event.
void *KELDEVM_SCHED_MPR_ANSWER(const KELDEVM_PLST *playlist);
// The answer for the station whose key is number in decimal, from the
// first block scheduled on it; null when there is none.
void *KELDEVM_SCHED_MPR_RUNDOWN(const KELDEVM_SCHED_SERVER *s, int32_t number);

/* ---- the feed (evmrss.cpp) --------------------------------------------------------- */

// Text escaped for XML: the system's bytes (Windows Latin 1) as UTF-8,
// ' < > " & as entities, bytes XML does not allow dropped.
void KELDEVM_SCHED_UTF8_DATA_TO_BUF(const uint8_t *data, uint32_t size, std::string &out);
// A file name for a URL: A-Z a-z 0-9 - _ . kept, every other byte %XX.
void KELDEVM_SCHED_URLENC_PSTR_TO_BUF(const uint8_t *pstr, std::string &out);
// The enclosure's MIME type of a material flavour, or null.
const char *KELDEVM_SCHED_ENCLOSURE_TYPE(uint32_t flavour);
// The feed's head, steps 1 to 6, for a server's settings and a name.
void KELDEVM_SCHED_RSS_HEAD(const KELDEVM_SCHED_SERVER *s, const uint8_t *name, const CPT *now, std::string &out);
// A station's feed file name: one name component (no "/", NUL, "." or
// ".."), else 0.
int32_t KELDEVM_SCHED_RSS_FILE_NAME_OK(const uint8_t *pstr);
// Starts the feed of a resolved block.
void _KELDEVM_SCHED_PLST_RSS_START(KELDEVM_SCHED_BLOCK *block);
// Writes the block's feed into the station's file; 1 when written.
int32_t _KELDEVM_SCHED_APPLY_RSS(KELDEVM_SCHED_BLOCK *block, KELDEVM_SCHED_STATION *station);
