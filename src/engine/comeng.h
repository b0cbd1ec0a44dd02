/*
 * comeng.h -- the content engine's module: its record, its start, idle and
 * stop, and its modules, which do the work of the requests it serves.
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
 * The requests' and the tasks' work is the owning module's (its
 * descriptor's members, reached through its place): where that module is
 * not in place, or has no such member, the work is not done and a request
 * that waits on it is not taken.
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
// idle, what it hears from the other modules, and the work of the engine's
// requests it does (each null: none). The others reach it through its place
// in gKELDCOM_MODULES only, so a module not in place hears nothing and does
// none of that work.
struct KELDCOM_MODULE {
    const char *name;
    void (*init)(ComModule *m, const CP_FSSPEC *modules) = nullptr;
    void (*kill)(ComModule *m) = nullptr;
    void (*idle)(ComModule *m) = nullptr;
    // The entries of one property broadcast (the word index).
    void (*propertyUpdate)(const KELD_PROP_UPDATE *entries, uint32_t count) = nullptr;
    // A thing the word index has worked (the smart bins, the thing keys).
    void (*thingChanged)(uint32_t thingType, uint32_t thing) = nullptr;
    void (*keysDirty)(uint32_t thing, uint32_t thingType) = nullptr;
    // The smart bins' query evaluation (the project server): start one,
    // end one and free its work.
    void (*queryStart)(KELDCOM_SBIN_QUERY *query) = nullptr;
    void (*queryKill)(KELDCOM_SBIN_QUERY *query) = nullptr;
    // The engine's requests and tasks it does ('mcom', the table in
    // comimc.cpp says which code calls which).
    /* the containers: one synchronised (0 every one), the two tasks' turns */
    void (*containerSync)(uint32_t containerId) = nullptr;
    void (*containerMaintenance)(ComModule *m) = nullptr;
    void (*containerMirror)(ComModule *m) = nullptr;
    /* the material jobs: 1 queued; the job answers message when the flags ask for it */
    int32_t (*materialJob)(KELDACM_IMC_MSG *message, uint32_t material, uint32_t flags, uint32_t clip) = nullptr;
    /* the word index */
    void (*reIndex)(uint32_t requester) = nullptr;
    /* the thing keys: descriptions moved into properties */
    void (*describeToProperties)(uint32_t thingType, uint32_t requester) = nullptr;
    /* the property server: its requests, their byte order (1 converted), the
       related clips, the copied materials and the clips' creators */
    int32_t (*propHandle)(KELDACM_IMC_MSG *message, uint32_t code, void *data, uint32_t size, uint32_t flags) = nullptr;
    int32_t (*propSwixel)(uint32_t code, void *data, uint32_t size) = nullptr;
    int32_t (*fetchRelated)(KELDACM_IMC_MSG *message, void *data, uint32_t size, uint32_t flags) = nullptr;
    int32_t (*fetchRelatedSwixel)(void *data, uint32_t size) = nullptr;
    void (*attachClipMaterial)(uint32_t first, uint32_t second, int32_t attach, uint32_t value) = nullptr;
    void (*setCreator)(const uint8_t *nameRecord) = nullptr;
    // Event 3340's deleted things: thing id and type pairs, big-endian
    // (told to the property server, the project server, the thing keys).
    void (*thingsDeleted)(const uint8_t *pairs, uint32_t count) = nullptr;
    // Transactions by kind (KELDCOM_TRANS_*): the work on its turn, which
    // ends the turn (NTM_BASE_TRANSACTION_END) when done. A kind no module
    // in place does is ended at once.
    void (*transWork[KELDCOM_TRANS_KINDS])(KELDCOM_TRANS *t) = {};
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
    KELDCOM_MOD_DELETE,       // deleting things and collecting garbage
    KELDCOM_MOD_ADD,          // adding materials, references and clip names
    KELDCOM_MODULE_COUNT,
};

// The modules in place, by KELDCOM_MOD_*: null, that module is not there.
extern const KELDCOM_MODULE *gKELDCOM_MODULES[KELDCOM_MODULE_COUNT];

// A member of the module in place called: its result, or the empty one
// (0, nothing) where that module is not there or has no such member.
template <auto MEMBER, class... ARGS> auto KELDCOM_MODULE_CALL(uint8_t id, ARGS... args)
{
    const KELDCOM_MODULE *mod = gKELDCOM_MODULES[id];
    using RESULT = decltype((mod->*MEMBER)(args...));
    if (!mod || !(mod->*MEMBER)) return RESULT();
    return (mod->*MEMBER)(args...);
}

void KELDCOM_INIT(const CP_FSSPEC *modules);
void KELDCOM_KILL(void);
void KELDCOM_IDLE(void);
void KELDCOM_MENU(uint32_t menu, uint32_t item);

// A task interval: seconds in whole frames of the current time-code format
// (rounded down; the largest count when it does not fit).
uint32_t KELDCOM_SECONDS_TO_FRAMES(uint32_t seconds);
