/*
 * comeng.h -- the content engine's module: its record, its start, idle and
 * stop, its modules, and the call points of the requests it serves.
 *
 * The engine runs only in the process whose module mask holds the content
 * bit; there KELDCOM_INIT makes gKELDCOM_ENG, and every other process
 * keeps it null (the 'mcom' hook then only converts byte order, comimc.h).
 *
 * The engine's servers are modules (KELDCOM_MODULE): one const descriptor
 * each, in the one ordered list gcKELDCOM_MODULE_LIST (engine.cpp), which
 * KELDCOM_REGISTER puts in place (gKELDCOM_MODULES; an empty place: that
 * server is not there). The list's order is the idle's. The start and the
 * stop, each stated once in comeng.cpp (kStart, kStop), run the modules'
 * init and kill between the engine's own steps:
 *
 * Start (KELDCOM_INIT), in this order:
 *   1 the sound layer; the module record
 *   2 the folder "COM" in the modules folder; the content base in it
 *   3 "COM Setup" (comsetup.h)
 *   4 the thing keys
 *   5 the directory server; 'mcom' on the bus; the timeline server; the
 *     project server (with the settings); the marker server; the
 *     containers' directory-server watch
 *   6 the flavour map: a cursor on the resource base's TMAP, all records
 *   7 the property server, the news feeds, the clip analysis
 *   8 the container maintenance and mirror tasks (intervals not 0)
 *   9 the XML import
 *  10 the archive-device emulator, and its start-up call when an archive
 *     bin is set
 * Stop (KELDCOM_KILL): the tasks, the archive emulator, the marker,
 * project and word-index servers, the settings file, the XML import, the
 * containers' watch, the directory server, the flavour map, the property
 * server, the material jobs, the timeline server, the thing keys, the
 * base, the news feeds, the clip analysis; then the record.
 *
 * The requests' work is in call points (gKELDCOM_REQUESTS), filled by the
 * registration; a null one does nothing, and a null request handler
 * leaves its request untaken.
 *
 * Invariants:
 *  (1) gKELDCOM_ENG is non-null exactly from step 1 of the start to the
 *      end of the stop.
 *  (2) the two task timers live no longer than the record: the stop ends
 *      them before it frees it.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "content/comrows.h"   // KELDCOM_LOCATION
#include "core/fsspec.h"
#include "devices/vacpemu.h"
#include "engine/comsetup.h"

struct NTM_BASE;
struct NTM_CURS;
struct CP_ASYNC_REC;
struct KELDACM_IMC_MSG;
struct KELDCOM_TRANS;
struct KELD_PROP_UPDATE;
struct KELDCOM_SBIN_QUERY;

// Transaction kinds: the requests that change the content base (comimc.h).
enum : uint32_t {
    KELDCOM_TRANS_DELETE = 0,
    KELDCOM_TRANS_ADD_MATERIAL = 1,
    KELDCOM_TRANS_ADD_REFERENCE = 2,
    KELDCOM_TRANS_CLIP_NAME = 3,
    KELDCOM_TRANS_GARBAGE = 4,
    KELDCOM_TRANS_KINDS = 5,
};

// The content engine's module record.
struct ComModule {
    NTM_BASE *base;                 // the content base; null when it could not be made
    CP_FSSPEC folder;               // "COM" in the modules folder
    KELDCOM_SETUP setup;            // big-endian
    NTM_CURS *flavourMap;           // the resource base's TMAP, all records
    CP_ASYNC_REC *maintenanceTimer; // repeating: container maintenance
    CP_ASYNC_REC *mirrorTimer;      // repeating: container mirror
    uint32_t garbageDeadline;       // tick deadline of the automatic collection, 0 none
    VACP_EMU *archiveEmulator;      // VACP emulator, null none
    uint32_t archiveProject;        // object id of the project opened for it
};
extern ComModule *gKELDCOM_ENG;

// A timeline edit's starting function (comtlsrv.h): (message, payload
// copy, size, foreign order, transaction) -> 1 when its job runs (and then
// holds the turn), 0 when it failed to start.
typedef int32_t (*KELD_COM_TL_STARTER)(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                        uint32_t transaction);

// One module of the engine: its start, its stop, its turn in the engine's
// idle, and what it hears from the other modules (each null: none). The
// others reach it through its place in gKELDCOM_MODULES only, so a module
// not in place hears nothing.
struct KELDCOM_MODULE {
    const char *name;
    void (*init)(ComModule *m, const CP_FSSPEC *modules);
    void (*kill)(ComModule *m);
    void (*idle)(ComModule *m);
    // The entries of one property broadcast (the word index).
    void (*propertyUpdate)(const KELD_PROP_UPDATE *entries, uint32_t count) = nullptr;
    // A thing the word index has worked (the smart bins, the thing keys).
    void (*thingChanged)(uint32_t thingType, uint32_t thing) = nullptr;
    void (*keysDirty)(uint32_t thing, uint32_t thingType) = nullptr;
    // The smart bins' query evaluation (the project server): start one,
    // end one and free its work.
    void (*queryStart)(KELDCOM_SBIN_QUERY *query) = nullptr;
    void (*queryKill)(KELDCOM_SBIN_QUERY *query) = nullptr;
    // What the base's triggers ask (comtrig.h): a container's state brought
    // up to date, and the directory server's watch of a folder container
    // (the containers); a sub clip's markers after its new trim in (the
    // marker server); a clip's default components from a copy of its
    // master material (the material jobs).
    void (*containerUpdate)(uint32_t container) = nullptr;
    void (*containerMount)(uint32_t container, const uint8_t *info, uint32_t flags, const uint8_t *name) = nullptr;
    void (*containerUnmount)(uint32_t container) = nullptr;
    void (*subClipInChanged)(uint32_t clip, uint32_t inFrames) = nullptr;
    void (*clipComponentsFromCopy)(uint32_t clip, uint32_t copy) = nullptr;
    // The timeline server's starting function of a request code (null:
    // the code is not taken).
    KELD_COM_TL_STARTER (*tlStarter)(uint32_t code) = nullptr;
};

// The modules, in the list's order.
enum : uint8_t {
    KELDCOM_MOD_KEYS,         // the thing keys and the base's triggers
    KELDCOM_MOD_DIRSRV,       // the directory server
    KELDCOM_MOD_TL,           // the timeline server
    KELDCOM_MOD_PROJECT,      // the project server
    KELDCOM_MOD_MARKER,       // the marker server
    KELDCOM_MOD_CONTAINERS,   // the containers' watch and their mirror jobs
    KELDCOM_MOD_FINDER,       // the word index (started by the framework)
    KELDCOM_MOD_CJOB,         // the material jobs
    KELDCOM_MOD_PROP,         // the property server and the related-clip searches
    KELDCOM_MOD_WCAP,         // the news feeds
    KELDCOM_MOD_CLAN,         // the clip analysis
    KELDCOM_MOD_XML,          // the XML import watch folders
    KELDCOM_MOD_ARCHIVE,      // the archive-device emulator and its project
    KELDCOM_MODULE_COUNT,
};

// The modules in place, by KELDCOM_MOD_*: null, that module is not there.
extern const KELDCOM_MODULE *gKELDCOM_MODULES[KELDCOM_MODULE_COUNT];

// The work of the engine's requests and tasks. Entries are filled by
// KELDCOM_REGISTER; null does nothing (a request handler: not taken).
struct KELDCOM_REQUESTS {
    /* tasks */
    void (*containerMaintenance)(ComModule *m);
    void (*containerMirror)(ComModule *m);
    /* requests: the hook's table in comimc.cpp says which code calls which */
    void (*containerSync)(uint32_t containerId);   // 0 every container
    // 1 queued; the job answers message when the flags ask for it
    int32_t (*materialJob)(KELDACM_IMC_MSG *message, uint32_t material, uint32_t flags, uint32_t clip);
    void (*reIndex)(uint32_t requester);
    void (*describeToProperties)(uint32_t thingType, uint32_t requester);
    int32_t (*propHandle)(KELDACM_IMC_MSG *message, uint32_t code, void *data, uint32_t size, uint32_t flags);
    int32_t (*propSwixel)(uint32_t code, void *data, uint32_t size);
    int32_t (*fetchRelated)(KELDACM_IMC_MSG *message, void *data, uint32_t size, uint32_t flags);
    int32_t (*fetchRelatedSwixel)(void *data, uint32_t size);
    void (*attachClipMaterial)(uint32_t first, uint32_t second, int32_t attach, uint32_t value);
    void (*setCreator)(const uint8_t *nameRecord);
    /* event 3340: thing id and type pairs, big-endian */
    void (*propThingDelete)(const uint8_t *pairs, uint32_t count);
    void (*projectThingDelete)(const uint8_t *pairs, uint32_t count);
    void (*keysThingDelete)(const uint8_t *pairs, uint32_t count);
    // Transactions by kind (KELDCOM_TRANS_*): the work on its turn, which
    // ends the turn (NTM_BASE_TRANSACTION_END) when done. Null: ended at once.
    void (*transWork[KELDCOM_TRANS_KINDS])(KELDCOM_TRANS *t);
};
extern KELDCOM_REQUESTS gKELDCOM_REQUESTS;

void KELDCOM_INIT(const CP_FSSPEC *modules);
void KELDCOM_KILL(void);
void KELDCOM_IDLE(void);
void KELDCOM_MENU(uint32_t menu, uint32_t item);

// A task interval: seconds in whole frames of the current time-code format
// (rounded down; the largest count when it does not fit).
uint32_t KELDCOM_SECONDS_TO_FRAMES(uint32_t seconds);
