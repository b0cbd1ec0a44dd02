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

ComModule *gKELDCOM_ENG;
KELDCOM_SERVERS gKELDCOM_SERVERS;

static const uint8_t kEngineFolder[] = "\x03" "COM";
static const char *const kLanguages[] = {"Roman / WinLatin", "Cyrillic", "Hebrew"};

uint32_t KELDCOM_SECONDS_TO_FRAMES(uint32_t seconds)
{
    const double frames = std::floor(double(seconds) * double(SMPTE_GETIT()[SMPTE_GET_FORMAT()].perSecond));
    return frames >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(frames);
}

// The two container tasks: an abort (the stop) is not a turn.
static int32_t maintenanceDue(int32_t result, uintptr_t refcon)
{
    if (!result && gKELDCOM_SERVERS.containerMaintenance)
        gKELDCOM_SERVERS.containerMaintenance(reinterpret_cast<ComModule *>(refcon));
    return 0;
}
static int32_t mirrorDue(int32_t result, uintptr_t refcon)
{
    if (!result && gKELDCOM_SERVERS.containerMirror)
        gKELDCOM_SERVERS.containerMirror(reinterpret_cast<ComModule *>(refcon));
    return 0;
}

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

void KELDCOM_INIT(const CP_FSSPEC *modules)
{
    if (gKELDCOM_ENG) return;
    const KELDCOM_SERVERS &srv = gKELDCOM_SERVERS;
    // 1.
    SM_INIT();
    ComModule *m = new (std::nothrow) ComModule{};
    if (!m) {
        CP_CORE_ERRORC("[COM] No memory for the content engine", -108, "");
        return;
    }
    gKELDCOM_ENG = m;
    // 2.
    if (!modules || !FT_GET_DIR_ID(modules, kEngineFolder, &m->folder, 1)) {
        CP_CORE_ERRORC("[COM] Cannot make the engine folder", -1, "COM");
    } else if (!(m->base = KELDCOM_DB_INIT(&m->folder))) {
        CP_CORE_MESSAGEC("[COM] The content base could not be opened", -1, "COM DB", KELDCOM_LOCATION, 0,
                         CP_MSG_LEVEL_ERROR);
    }
    // 3.
    KELDCOM_SETUP_READ(&m->setup, &m->folder);
    const uint32_t language = CORE_BE(m->setup.language);
    char info[64];
    snprintf(info, sizeof info, "language %u %s", language, language < 3 ? kLanguages[language] : "(unknown)");
    CP_CORE_MESSAGEC("[COM] Content engine starting", 0, info, KELDCOM_LOCATION, 0, CP_MSG_LEVEL_MESSAGE);
    // 4.
    if (srv.keysInit) srv.keysInit(m);
    // 5.
    if (srv.dirSrvInit) srv.dirSrvInit(0);
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_CONTENT, KELDCOM_IMC_HOOK, 0, 0, 0, 0, 0);
    if (srv.tlRegister) srv.tlRegister();
    if (srv.projectInit) srv.projectInit(&m->setup);
    if (srv.markerInit) srv.markerInit();
    if (srv.containerStartup) srv.containerStartup();
    // 6.
    m->flavourMap = NTM_CURS_NEW(KELDREM_BASE_ID, CP_FOURCC("TMAP"), NTM_CURS_F_RAW, nullptr, nullptr, 0);
    if (!m->flavourMap)
        CP_CORE_MESSAGEC("[COM] No flavour map: the resource base's file types are not open", -1, "TMAP",
                         KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
    // 7.
    if (srv.propInit) srv.propInit();
    if (srv.wcapInit) srv.wcapInit(m);
    if (srv.clanInit) srv.clanInit(m);
    // 8.
    startTask(m, &m->maintenanceTimer, m->setup.maintenanceSeconds, maintenanceDue, "maintenance");
    startTask(m, &m->mirrorTimer, m->setup.mirrorSeconds, mirrorDue, "mirror");
    // 9.
    if (srv.xmlInit) srv.xmlInit(modules);
    // 10.
    m->archiveEmulator = VACP_EMU_NEW(m->setup.archiveAdr, srv.vacpHook, reinterpret_cast<uintptr_t>(m));
    if (m->archiveEmulator && m->setup.archiveBin.id && srv.vacpStartup)
        CP_ASYNC_NEW_DEFERRED_CALLBACK(0, reinterpret_cast<uintptr_t>(m), 0, 0, 0, srv.vacpStartup);
}

void KELDCOM_KILL(void)
{
    ComModule *m = gKELDCOM_ENG;
    if (!m) return;
    const KELDCOM_SERVERS &srv = gKELDCOM_SERVERS;
    // The tasks hold the record: they end first.
    stopTask(&m->maintenanceTimer);
    stopTask(&m->mirrorTimer);
    if (srv.archiveClose) srv.archiveClose(m);
    VACP_EMU_KILL(&m->archiveEmulator);
    if (srv.markerKill) srv.markerKill();
    if (srv.projectKill) srv.projectKill();
    if (srv.finderKill) srv.finderKill();
    KELDCOM_SETUP_WRITE(&m->setup, &m->folder);
    if (srv.xmlKill) srv.xmlKill();
    if (srv.containerShutdown) srv.containerShutdown();
    if (srv.dirSrvKill) srv.dirSrvKill();
    if (m->flavourMap) NTM_CURS_DISPOSE(&m->flavourMap);
    if (srv.propKill) srv.propKill();
    if (srv.cjobKill) srv.cjobKill();
    if (srv.tlKill) srv.tlKill();
    if (srv.keysKill) srv.keysKill();
    if (m->base) KELDCOM_DB_KILL(&m->base);
    KELDCOM_TRANS_FORGET_ALL();   // the base's queue went with it
    KELDCOM_ROWS_TURNS_DROP();
    if (srv.wcapKill) srv.wcapKill(m);
    if (srv.clanKill) srv.clanKill(m);
    gKELDCOM_ENG = nullptr;
    delete m;
}

void KELDCOM_IDLE(void)
{
    ComModule *m = gKELDCOM_ENG;
    if (!m) return;
    if (m->archiveEmulator) VACP_EMU_IDLE(m->archiveEmulator);
    if (gKELDCOM_SERVERS.cjobIdle) gKELDCOM_SERVERS.cjobIdle();
    if (gKELDCOM_SERVERS.clanIdle) gKELDCOM_SERVERS.clanIdle();
    if (m->setup.autoGarbage && m->garbageDeadline && TIMEOUT_IS_EXPIRED(m->garbageDeadline)) {
        m->garbageDeadline = 0;
        KELDCOM_TRANS_REQUEST(KELDCOM_TRANS_GARBAGE, nullptr, nullptr, 0);
    }
}

void KELDCOM_MENU(uint32_t, uint32_t) {}
