/*
 * comeng.cpp -- the content engine's start, idle and stop (comeng.h).
 */
#include "engine/comeng.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "app/imc.h"
#include "app/remdata.h"
#include "content/comrows.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/dirs.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/timers.h"
#include "db/cursor.h"
#include "engine/comdb.h"
#include "engine/comimc.h"
#include "engine/comlower.h"
#include "media/smplay.h"

// Starts, idles and stops the content engine around one shared record, which is handed to the
// modules' init, idle and kill hooks. KELDCOM_INIT makes the record, opens the content base, reads
// the settings and then walks kStart; KELDCOM_KILL walks kStop and frees the record. Both tables
// mix module numbers with the engine's own steps, which startStep and stopStep tell apart. Two
// interval timers call the containers module between idles, and they carry the record's address,
// so they must end before it is freed.
ComModule *gKELDCOM_ENG;
const KELDCOM_MODULE *gKELDCOM_MODULES[KELDCOM_MODULE_COUNT];

static const uint8_t kEngineFolder[] = "\x03" "COM";
static const char *const kLanguages[] = {"Roman / WinLatin", "Cyrillic", "Hebrew"};

// Rounds down: 10 seconds at 29.97 frames per second are 299.7, giving 299. Products past the
// 32-bit range are held at UINT32_MAX, since converting such a double would be undefined.
uint32_t KELDCOM_SECONDS_TO_FRAMES(uint32_t seconds)
{
    const double frames = std::floor(double(seconds) * double(SMPTE_GETIT()[SMPTE_GET_FORMAT()].perSecond));
    return frames >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(frames);
}

// The two container tasks, the containers' work: an abort (the stop) is
// not a turn.
static int32_t maintenanceDue(int32_t result, uintptr_t refcon)
{
    if (!result)
        KELDCOM_MODULE_CALL<&KELDCOM_MODULE::containerMaintenance>(KELDCOM_MOD_CONTAINERS,
                                                                    reinterpret_cast<ComModule *>(refcon));
    return 0;
}
static int32_t mirrorDue(int32_t result, uintptr_t refcon)
{
    if (!result)
        KELDCOM_MODULE_CALL<&KELDCOM_MODULE::containerMirror>(KELDCOM_MOD_CONTAINERS,
                                                               reinterpret_cast<ComModule *>(refcon));
    return 0;
}

// The interval comes from the settings in big-endian order, and 0 means the task is not wanted. It
// is turned into frames once, here, with the format in force at that moment. On failure the timer
// is left null, which stopTask takes as nothing to end.
static void startTask(ComModule *m, CP_ASYNC_REC **timer, uint32_t secondsBE, CP_ASYNC_CALLBACK due, const char *what)
{
    const uint32_t seconds = CORE_BE(secondsBE);
    if (!seconds) return;
    CPD every{};
    CPD_MAKE_FROM_FRAMES(&every, KELDCOM_SECONDS_TO_FRAMES(seconds));
    if (!CP_ASYNC_NEW_INTERVAL(timer, 0, &every, due, reinterpret_cast<uintptr_t>(m))) {
        char info[64];
        snprintf(info, sizeof info, "%s every %u s", what, seconds);
        CP_CORE_MESSAGEC("[COM] Could not start a container task", -1, info, KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
        *timer = nullptr;
    }
}

static void stopTask(CP_ASYNC_REC **timer)
{
    if (*timer) CP_ASYNC_ABORT(*timer, CP_ASYNC_ABORTED);
    *timer = nullptr;
}

// The engine's own steps, numbered after the modules.
enum : uint8_t {
    // Numbering from the module count keeps these values clear of the module numbers. A step
    // without its own case falls to the default branch, which uses it as an index into
    // gKELDCOM_MODULES, so every value added here needs a case wherever its table is run.
    STEP_BUS = KELDCOM_MODULE_COUNT,   // 'mcom' on the bus
    STEP_FLAVOURS,                     // the flavour map
    STEP_TASKS,                        // the container tasks
    STEP_SETTINGS,                     // the settings file written (stop)
    STEP_BASE,                         // the content base closed (stop)
};

// The start after the record, the folder, the base and the settings; and
// the whole stop before the record goes.
static const uint8_t kStart[] = {
    KELDCOM_MOD_KEYS, KELDCOM_MOD_DIRSRV, STEP_BUS,         KELDCOM_MOD_TL,   KELDCOM_MOD_PROJECT,
    KELDCOM_MOD_MARKER, KELDCOM_MOD_CONTAINERS, STEP_FLAVOURS, KELDCOM_MOD_PROP, KELDCOM_MOD_WCAP,
    KELDCOM_MOD_CLAN, STEP_TASKS, KELDCOM_MOD_XML, KELDCOM_MOD_ARCHIVE,
};
// Not simply kStart reversed: the keys module starts first but stops just before the base. A
// module added to kStart gets its kill called only if it is entered here too.
static const uint8_t kStop[] = {
    STEP_TASKS,          // they hold the record: they end first
    KELDCOM_MOD_ARCHIVE, KELDCOM_MOD_MARKER, KELDCOM_MOD_PROJECT, KELDCOM_MOD_FINDER, STEP_SETTINGS,
    KELDCOM_MOD_XML,     KELDCOM_MOD_CONTAINERS, KELDCOM_MOD_DIRSRV, STEP_FLAVOURS, KELDCOM_MOD_PROP,
    KELDCOM_MOD_CJOB,    // before the base closes: the jobs hold its cursors
    KELDCOM_MOD_TL,      // as above
    KELDCOM_MOD_KEYS,    // as above
    STEP_BASE,           KELDCOM_MOD_WCAP, KELDCOM_MOD_CLAN,
};

static void startStep(ComModule *m, const CP_FSSPEC *modules, uint8_t step)
{
    switch (step) {
    case STEP_BUS:
        KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, KELDCOM_IMC_HOOK, 0, 0, 0, 0, 0);
        break;
    case STEP_FLAVOURS:
        m->flavourMap = NTM_CURS_NEW(KELDREM_BASE_ID, CP_FOURCC("TMAP"), NTM_CURS_F_RAW, nullptr, nullptr, 0);
        // Only reported: the start goes on with a null map, and the stop skips it.
        if (!m->flavourMap)
            CP_CORE_MESSAGEC("[COM] No flavour map: the resource base's file types are not open", -1, "TMAP",
                             KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
        break;
    case STEP_TASKS:
        startTask(m, &m->maintenanceTimer, m->setup.maintenanceSeconds, maintenanceDue, "maintenance");
        startTask(m, &m->mirrorTimer, m->setup.mirrorSeconds, mirrorDue, "mirror");
        break;
    default:
        // An empty slot in the module table, or a module without init, is passed over silently.
        if (const KELDCOM_MODULE *mod = gKELDCOM_MODULES[step]; mod && mod->init) mod->init(m, modules);
    }
}

// Each resource is checked before it is released, so the stop also works after a start in which
// the base, the flavour map or a timer failed.
static void stopStep(ComModule *m, uint8_t step)
{
    switch (step) {
    case STEP_TASKS:
        stopTask(&m->maintenanceTimer);
        stopTask(&m->mirrorTimer);
        break;
    case STEP_SETTINGS:
        KELDCOM_SETUP_WRITE(&m->setup, &m->folder);
        break;
    case STEP_FLAVOURS:
        if (m->flavourMap) NTM_CURS_DISPOSE(&m->flavourMap);
        break;
    case STEP_BASE:
        if (m->base) KELDCOM_DB_KILL(&m->base);
        KELDCOM_TRANS_FORGET_ALL();   // the base's queue went with it
        KELDCOM_ROWS_TURNS_DROP();
        break;
    default:
        if (const KELDCOM_MODULE *mod = gKELDCOM_MODULES[step]; mod && mod->kill) mod->kill(m);
    }
}

void KELDCOM_INIT(const CP_FSSPEC *modules)
{
    // A second start is ignored, so the running engine keeps its record.
    if (gKELDCOM_ENG) return;
    // 1.
    SM_INIT();
    ComModule *m = new (std::nothrow) ComModule{};
    if (!m) {
        CP_CORE_ERRORC("[COM] No memory for the content engine", -108, "");
        return;
    }
    // Published before the folder, base and modules are set up, so code called from the steps
    // below can already reach the record.
    gKELDCOM_ENG = m;
    // 2.
    if (!modules || !FT_GET_DIR_ID(modules, kEngineFolder, &m->folder, 1)) {
        // Neither this failure nor a base that will not open ends the start: m->base stays null,
        // and the settings and all the steps still follow.
        CP_CORE_ERRORC("[COM] Cannot make the engine folder", -1, "COM");
    } else if (!(m->base = KELDCOM_DB_INIT(&m->folder))) {
        CP_CORE_MESSAGEC("[COM] The content base could not be opened", -1, "COM DB", KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
    }
    // 3.
    KELDCOM_SETUP_READ(&m->setup, &m->folder);
    // Stored big-endian. Values 0 to 2 index kLanguages; 3 and above are logged as unknown and not
    // looked up.
    const uint32_t language = CORE_BE(m->setup.language);
    char info[64];
    snprintf(info, sizeof info, "language %u %s", language, language < 3 ? kLanguages[language] : "(unknown)");
    CP_CORE_MESSAGEC("[COM] Content engine starting", 0, info, KELDCOM_LOCATION, 0, CP_MSG_LEVEL_MESSAGE);
    // 4 to 10.
    for (uint8_t step : kStart) startStep(m, modules, step);
}

void KELDCOM_KILL(void)
{
    ComModule *m = gKELDCOM_ENG;
    if (!m) return;
    for (uint8_t step : kStop) stopStep(m, step);
    VACP_EMU_KILL(&m->archiveEmulator);   // where the archive module did not end it
    // Cleared only after the steps, so modules can still find the engine while they stop, and
    // before the delete, so the global does not point at freed memory.
    gKELDCOM_ENG = nullptr;
    delete m;
}

void KELDCOM_IDLE(void)
{
    ComModule *m = gKELDCOM_ENG;
    if (!m) return;
    // The emulator takes its turn before the modules, which follow in the order of their numbers,
    // not in that of kStart.
    if (m->archiveEmulator) VACP_EMU_IDLE(m->archiveEmulator);
    for (const KELDCOM_MODULE *mod : gKELDCOM_MODULES)
        if (mod && mod->idle) mod->idle(m);
    // A deadline of 0 means none is set. Clearing it before the request makes one expiry ask for a
    // single garbage run; the next needs a new deadline.
    if (m->setup.autoGarbage && m->garbageDeadline && TIMEOUT_IS_EXPIRED(m->garbageDeadline)) {
        m->garbageDeadline = 0;
        KELDCOM_TRANS_REQUEST(KELDCOM_TRANS_GARBAGE, nullptr, nullptr, 0);
    }
}

void KELDCOM_MENU(uint32_t, uint32_t) {}
