/*
 * prmeng.h -- the proxy and render manager's engine: its record, start,
 * idle and end, the base 'KLDP' ("PRM DB"), "PRM Setup" and "PRM Hinted
 * Setup", the answers to 'mprm' requests and the to-do queue of proxies.
 *
 * The engine runs where the module mask holds bit 128 (KELD_MOD_PROXY);
 * elsewhere the start-up registers the module hook as a forwarding entry
 * (render.h).
 *
 * Base 'KLDP':
 *   'TODO' "To Proxy"      CLIP, BOOL (written 0), MCON, FLAG, DATE (when due), PXYT
 *   'RFUS' "RFUs"          NAME, DATA (address), FLAG (Cando kind mask), FROM (schedule)
 *   'PXYT' "Proxy Format"  NAME, DATA (a KELD_PRM_SETUP, 11548 bytes, big-endian)
 *   'RFUC' "RFU 2 Format"  RFUS, PXYT (not read by the engine)
 * The stations never write 'TODO'; 'PXYT', 'RFUS' and 'RFUC' only with
 * full access in the process rights word.
 *
 * Who may send (checked on the server, on every request): 3 and 9 any
 * logged-on station; 1, 5 and 6 a proved user with create in the process
 * rights; 4 a proved user with full access there. A refused request is
 * reported and comes back to its sender unanswered.
 *
 * "PRM Setup" and "PRM Hinted Setup" are big-endian in their files; the
 * engine keeps them native.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/fsspec.h"
#include "core/types.h"
#include "render/prmrec.h"

struct KELDACM_IMC_MSG;
struct NTM_BASE;
struct NTM_CURS;

constexpr uint32_t KELD_PRM_BASE_ID = CP_FOURCC("KLDP");
enum : uint32_t {
    KELDPRM_TABLE_TODO = CP_FOURCC("TODO"),
    KELDPRM_TABLE_RFUS = CP_FOURCC("RFUS"),
    KELDPRM_TABLE_PXYT = CP_FOURCC("PXYT"),
    KELDPRM_TABLE_RFUC = CP_FOURCC("RFUC"),
};
enum : uint32_t {
    KELDPRM_F_CLIP = CP_FOURCC("CLIP"),
    KELDPRM_F_BOOL = CP_FOURCC("BOOL"),
    KELDPRM_F_MCON = CP_FOURCC("MCON"),
    KELDPRM_F_FLAG = CP_FOURCC("FLAG"),
    KELDPRM_F_DATE = CP_FOURCC("DATE"),
    KELDPRM_F_PXYT = CP_FOURCC("PXYT"),
    KELDPRM_F_NAME = CP_FOURCC("NAME"),
    KELDPRM_F_DATA = CP_FOURCC("DATA"),
    KELDPRM_F_FROM = CP_FOURCC("FROM"),
    KELDPRM_F_RFUS = CP_FOURCC("RFUS"),
};

constexpr uint32_t KELD_PRM_HINTED_MAX = 8000;
constexpr uint32_t KELD_PRM_HINTED_SIZE = 8002;
struct KELD_PRM_HINTED_SETUP {
    uint16_t size;                          // bytes of settings in use
    uint8_t settings[KELD_PRM_HINTED_MAX];  // movie export settings of the hinted final flatten
};
static_assert(sizeof(KELD_PRM_HINTED_SETUP) == KELD_PRM_HINTED_SIZE);

// Timings of the to-do queue, in ticks and seconds.
constexpr uint32_t KELDPRM_TODO_START_SECONDS = 10;   // after start
constexpr uint32_t KELDPRM_TODO_WRITE_TICKS = 30;     // after a row written
constexpr uint32_t KELDPRM_TODO_PASS_SECONDS = 5;     // after a pass

// Items of the manager's texts (KELD_PRM_TEXT_LIST).
enum : int16_t {
    KELDPRM_TEXT_PANE_TITLE = 1,
    KELDPRM_TEXT_STARTED = 12,
    KELDPRM_TEXT_WAITING = 13,
    KELDPRM_TEXT_CONNECTED = 14,
    KELDPRM_TEXT_BUSY = 15,
    KELDPRM_TEXT_DEADLINE = 16,
    KELDPRM_TEXT_GROWING = 17,
    KELDPRM_TEXT_PROXY = 18,
    KELDPRM_TEXT_TRACKS = 19,
    KELDPRM_TEXT_TRANSCODER = 20,
    KELDPRM_TEXT_CHUNK = 21,
    KELDPRM_TEXT_CHUNK_DONE = 22,
    KELDPRM_TEXT_CHUNK_FAILED = 23,
    KELDPRM_TEXT_CHUNK_RUNNING = 24,
    KELDPRM_TEXT_MACHINES = 25,
    KELDPRM_TEXT_GENERATIONS = 26,
    KELDPRM_TEXT_JOBS = 27,
    KELDPRM_TEXT_TIMED_OUT = 28,
    KELDPRM_TEXT_DISCONNECTED = 30,
    KELDPRM_TEXT_UNREACHABLE = 31,
    KELDPRM_TEXT_RUNNING = 32,
    KELDPRM_TEXT_REFUSED = 33,
    KELDPRM_TEXT_DONE = 34,
    KELDPRM_TEXT_FAILED = 35,
    KELDPRM_TEXT_SETTINGS = 36,
};

struct KELDPRM_ENGINE;

// What the engine tells its monitor pane (src/ui/render fills it); a null
// entry is not there (a server without a display), and the engine goes on.
struct KELDPRM_UI_HANDLERS {
    void (*paneAdd)(KELDPRM_ENGINE *e);      // pane 'mprm', item list 3382, title item 1
    void (*paneRemove)(KELDPRM_ENGINE *e);
    // A list changed: KELDPRM_LIST_* bits.
    void (*listsRedraw)(KELDPRM_ENGINE *e, uint32_t lists);
};
extern KELDPRM_UI_HANDLERS gKELDPRM_UI;
enum : uint32_t {
    KELDPRM_LIST_MACHINES = 1,
    KELDPRM_LIST_GENERATIONS = 2,
    KELDPRM_LIST_JOBS = 4,
};
constexpr uint32_t KELDPRM_PANE_ID = CP_FOURCC("mprm");
constexpr int16_t KELDPRM_PANE_DITL = 3382;

// The proxy generations (filled by the generation's folder part). Null
// entries: no generation is started, and a to-do row stays.
struct KELDPRM_PARTS {
    // Starts a generation for a clip into a container with a format ('PXYT'
    // id, 0 the set-up) over the content pipe, answering `reply` (none: 0)
    // at `priority`; non-zero started, already running or ended at once,
    // 0 refused.
    int32_t (*genProxyForClip)(uint32_t clipId, uint32_t container, void *contentPipe, uint32_t format,
                               KELDACM_IMC_MSG *reply, int16_t priority);
    void (*generationsIdle)(void);
    void (*generationsKill)(void);
    // The proxy setup dialog on a 'PXYT' row's settings; 0 not edited.
    int32_t (*setupEdit)(void *hookParam);
};
extern KELDPRM_PARTS gKELDPRM_PARTS;

struct KELDPRM_ENGINE {
    NTM_BASE *base;
    CP_FSSPEC folder;                 // "PRM" in the modules folder
    KELD_PRM_SETUP setup;             // native
    NTM_CURS *todo;                   // local cursors
    NTM_CURS *rfus;
    uint32_t todoDeadline;            // ticks; 0 clear
    uint8_t reloadMachines;
    uint32_t jobCounter;
    uint32_t generationCounter;
    uint32_t externalJobs;            // chunk jobs with the external transcoder
    uint32_t redrawLists;             // KELDPRM_LIST_* to draw again at the idle's end
    std::vector<KELDPRM_MACHINE *> machines;   // in load order
    std::vector<KELDPRM_QUEUED_JOB *> jobs;    // in order of submission
    KELD_PRM_HINTED_SETUP hinted;     // native size
};
extern KELDPRM_ENGINE *gKELDPRM_ENG;

void KELDPRM_INIT(const CP_FSSPEC *modules);
void KELDPRM_KILL(void);
void KELDPRM_IDLE(void);
// A request (mode 2) in wire order; 1 taken (answered now or later).
int32_t KELDPRM_ENG_REQUEST(KELDACM_IMC_MSG *message, uint32_t code, const void *data, uint32_t size);
// On the server, before a request goes on to an engine a station serves: 1
// when its sender may not send it (said in the log).
int32_t KELDPRM_ENG_REFUSED_FOR_REMOTE(KELDACM_IMC_MSG *message, uint32_t code, void *data, uint32_t size);
int32_t KELDPRM_DB_INSTALL_HOOKS(void);

// The to-do pass of the idle (its first step): due rows to generations.
void _KELDPRM_TODO_PASS(KELDPRM_ENGINE *e);

// "PRM Setup" read from the folder (conversion mode: the extended read
// first); a missing file leaves it zero. The chunk length is not mended here.
int32_t KELDPRM_SETUP_READ(KELD_PRM_SETUP *setup, const CP_FSSPEC *folder);
int32_t KELDPRM_SETUP_WRITE(const KELD_PRM_SETUP *setup, const CP_FSSPEC *folder);

// The settings command's records.
struct CP_SETREC_DESC;
extern const CP_SETREC_DESC gcKELDPRM_SETUP_SETREC;
extern const CP_SETREC_DESC gcKELDPRM_HINTED_SETREC;

// The stations' writes of 'KLDP' (KELDACM_DB_RULE_REGISTER).
struct KELDACM_BASE_RULE;
extern const KELDACM_BASE_RULE gKELDPRM_DB_RULE;

// A debug line of the manager (module bit 128).
void _KELDPRM_DEBUG(const char *text, const uint8_t *detail, int32_t code);
