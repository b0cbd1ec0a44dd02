/*
 * appl.cpp -- the application's entry points into the core shell, the
 * start-up, idle and shut-down of the modules under the module mask, this
 * process's server and client hooks, and the application hook.
 *
 * Start-up order (KELD_APPL_INIT), each step under its bits:
 *   convert question, splash, re-index flag; "KELD Setup"; "KELD Modules";
 *   clock; byte-order converters; control surfaces, stream modules,
 *   players (2|8); resource (32), access (16) engines; registration with
 *   the access-manager server; content (1), hardware (8), event (4),
 *   batch (64), proxy (128): engine or bus hook; MOS (0x100); finder
 *   server (1); this process's server (16); the players' server (8);
 *   file transfer (0x200); master/slave (mask other than 2); XML
 *   interface; CD database (2), router glue (0x800), archive gateway
 *   (0x1000); object service gateway; monitor window.
 * Shut-down (KELD_APPL_KILL) undoes them in reverse.
 */
#include "app/appl.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/ftm.h"
#include "app/ms.h"
#include "app/rem.h"
#include "app/acmlink.h"
#include "app/applsetup.h"
#include "app/clmauto.h"
#include "app/clmsess.h"
#include "app/imc.h"
#include "app/swixel.h"
#include "comm/address.h"
#include "comm/client.h"
#include "comm/linkctl.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "core/apbe.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/dirs.h"
#include "core/files.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/prefs.h"
#include "core/setrec.h"
#include "core/smpte.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/timers.h"
#include "core/tools.h"
#include "db/clsclient.h"
#include "platform/display.h"
#include "platform/text1252.h"
#include "db/clsserver.h"
#include "players/freedb.h"
#include "players/mprsrv.h"
#include "platform/display.h"


uint32_t gKELD_APPL_FLAGS;
uint8_t gKELD_APPL_INITIALIZED;
uint8_t gKELD_APPL_QUIT;
uint8_t gKELD_APPL_DID_QUIT;
KELD_APPL_SETUP_REC gKELD_APPL_SETUP;
CLS_SERVER *gKELD_APPL_SRV;
CPWIND *gKELD_APPL_MON_WIND;
void *gKELD_RTC;
uint8_t gKELD_CONVERT;
uint8_t gKELD_REINDEX;
CP_POINT gKELD_LAST_MOUSEPOS;
uint32_t gKELD_CLIENT_LO_TIMEOUT;
uint8_t *gKELD_APPL_TEXT32K;
CP_FSSPEC gKELD_APPL_MODULES;

static const char kLocation[] = "KELD CLT";
static const uint8_t kModulesFolder[] = "\x0C" "KELD Modules";
static const char kConvertMarker[] = "_SWIXEL_";
// The Clips menu and its sub-menus' first id (ten of them).
static constexpr uint32_t kClipsMenu = 3342, kClipsSubMenus = 150;

void _KELD_APPL_RESET(void)
{
    gKELD_APPL_FLAGS = 0;
    gKELD_APPL_INITIALIZED = gKELD_APPL_QUIT = gKELD_APPL_DID_QUIT = 0;
    memset(&gKELD_APPL_SETUP, 0, sizeof gKELD_APPL_SETUP);
    gKELD_APPL_SRV = nullptr;
    gKELD_APPL_MON_WIND = nullptr;
    gKELD_RTC = nullptr;
    gKELD_CONVERT = gKELD_REINDEX = 0;
    gKELD_LAST_MOUSEPOS = {};
    gKELD_CLIENT_LO_TIMEOUT = 0;
    MEM_DISPOSE_PTR(&gKELD_APPL_TEXT32K);
    memset(&gKELD_APPL_MODULES, 0, sizeof gKELD_APPL_MODULES);
    gKELD_APPL_OPTIONS = {};
}

int32_t KELD_APPL_IS_MODULE_LOCAL(uint32_t bits) { return (gKELD_APPL_FLAGS & bits) != 0; }
CLS_SERVER *KELD_APPL_GET_SERVER(void) { return gKELD_APPL_SRV; }

void KELD_APPL_ABOUT(uint32_t seconds)
{
    if (gKELD_APPL_UI.about) gKELD_APPL_UI.about(seconds);
}

void KELD_APPL_BASE_MONITOR_UNTITLED(NTM_BASE *base)
{
    if (gKELD_APPL_UI.baseMonitorUntitled) gKELD_APPL_UI.baseMonitorUntitled(base);
}

int32_t KELD_APPL_IMC_DECLINE(void *, uint32_t, void *, uint32_t, uint32_t, uint32_t, int32_t) { return 0; }

/* ---- shell hooks ----------------------------------------------------------------- */

void STDSetAppParams(void)
{
    STR_C2P("KELD Zorezirevu Client", ap.appName);
    STR_C2P("KELD Zorezirevu Client", ap.settingsFolder);
    ap.creator = CP_FOURCC("KeLd");
    ap.menuBarID = KELD_APPL_MENUBAR_ID;
    ap.flags = CP_AP_F_SETTINGS_HERE;
    ap.appHook = KELD_APPL_APP_HOOK;
    if (gKELD_APPL_MEDIA.qtInit) gKELD_APPL_MEDIA.qtInit();
}

void STDInitLibs(void) {}

void STDInitAp(void)
{
    // Our one program is the workstation and the server: the start-up
    // runs under whichever mask the command line chose.
    KELD_APPL_INIT_PREPARE(gSHELL_OPTIONS.moduleMask ? gSHELL_OPTIONS.moduleMask : KELD_MOD_CLIENT_UI);
    KELD_APPL_INIT();
}

void STDNullAp(void) { KELD_APPL_IDLE(); }

// Nobody can answer a question when a signal asked to quit (the system
// decided) or when no display shows it (a headless process does as told).
static bool userCanAnswer(void) { return !PLAT_QUIT_SIGNALLED() && gPLAT_DISPLAY != &gPLAT_HEADLESS; }

int32_t STDKillAp(void)
{
    if (!gKELD_APPL_QUIT && gKELD_APPL_UI.askQuestion && userCanAnswer()) {
        uint8_t q[256];
        STR_C2P("Are you sure you want to quit this KELD Zorezirevu Client?", q);
        if (!gKELD_APPL_UI.askQuestion(q, 0, 0)) return 0;
    }
    gKELD_APPL_QUIT = 1;
    KELD_APPL_KILL();
    return 1;
}

void STDDoApKey(uint16_t) {}
void STDSuspendResumeEvent(int32_t) {}

void STDHandleMenu(uint32_t menu, uint32_t item)
{
    if (gKELD_APPL_UI.handleMenu) gKELD_APPL_UI.handleMenu(menu, item);
    // The Clips menu's clips and their sub-menus.
    const bool clips = menu == kClipsMenu || (menu >= kClipsSubMenus && menu < kClipsSubMenus + 10);
    if (clips && gKELD_APPL_GUI.clipMenuHandle) gKELD_APPL_GUI.clipMenuHandle(menu, item);
}

void STDAdjustMenus(void)
{
    if (gKELD_APPL_UI.adjustMenus) gKELD_APPL_UI.adjustMenus();
    if (gKELD_APPL_GUI.clipMenuSetup) gKELD_APPL_GUI.clipMenuSetup();
}
int32_t STDOpenDoc(CP_FSSPEC *) { return 0; }
void STDAboutMe(void) { KELD_APPL_ABOUT(0); }

uint32_t KELD_APPL_APP_HOOK(uint16_t code, uint32_t, uint32_t b, uint32_t c, uint32_t d, void *p)
{
    switch (code) {
    case CP_APP_HOOK_TOP_WINDOW:   // the timeline menu for the top window
        if (gKELD_APPL_GUI.tleTimelineMenuEnable) gKELD_APPL_GUI.tleTimelineMenuEnable(static_cast<CPWIND *>(p));
        return 0;
    case CP_APP_HOOK_MENU_SETUP:
        if ((gKELD_APPL_FLAGS & KELD_MOD_CLIENT_UI) && gKELD_APPL_UI.clientMenuAdjust) gKELD_APPL_UI.clientMenuAdjust();
        return 0;
    case CP_APP_HOOK_MENU_HIT: {   // menu, item, the item's value
        const uint32_t value = p ? *static_cast<uint32_t *>(p) : 0;
        if (gKELD_APPL_FLAGS & KELD_MOD_CLIENT_UI) KELDCLM_MENU_HANDLE(c, d, value);
        return 0;   // and the content menu's, with the content bit (with src/content)
    }
    case CP_APP_HOOK_ACTIVATED:
        if (gKELD_APPL_UI.sysMessShow) gKELD_APPL_UI.sysMessShow();
        return 0;
    case CP_APP_HOOK_APPEARANCE_DEFAULTS:
        CP_APBE_PRESET(static_cast<CP_APBE_APPE *>(p), 9);
        return 0;
    case CP_APP_HOOK_BEHAVIOUR_DEFAULTS:
        if (auto *beh = static_cast<CP_APBE_BEHA *>(p)) {
            beh->windowFlags = 4;
            beh->beamSync = 0;
        }
        return 0;
    case CP_APP_HOOK_TEXT_TO_OS:
    case CP_APP_HOOK_TEXT_FROM_OS:
        // Texts cross to and from the display in Windows Latin 1 here: the
        // platform layer itself converts them to UTF-8 where Linux shows or
        // returns text, so they pass through unchanged.
        return 0;
    case CLS_APP_HOOK_APP_CONFIG:
        // Timing settings of the access-manager server's pipe.
        if (!(gKELD_APPL_FLAGS & KELD_MOD_ACCESS) && p) _KELD_APPL_TIMING_SETTINGS(b, static_cast<const uint8_t *>(p));
        return 0;
    case 30:
    case 31:
        return 1;
    default:
        return 0;
    }
}

void _KELD_APPL_TIMING_SETTINGS(uint32_t pipe, const uint8_t *packet)
{
    const CLS_PIPE *acm = gKELDACM_CLIENT ? gKELDACM_CLIENT->pipe : nullptr;
    if (!acm || !pipe || acm->handle != pipe) return;
    const uint32_t flags = CORE_GET_BE32(packet);
    const uint32_t format = CORE_GET_BE32(packet + 4);
    if (!(flags & 1) || format == SMPTE_GET_FORMAT() || format >= SMPTE_FORMAT_COUNT) return;
    CP_CORE_MESSAGEC("Timing Settings Changed", int32_t(format + 1), "", kLocation, CP_MSG_F_ALWAYS_LOG,
                     CP_MSG_LEVEL_MESSAGE);
    SMPTE_SET_FORMAT(uint16_t(format));
}

/* ---- start-up ---------------------------------------------------------------------- */

void KELD_APPL_INIT_PREPARE(uint32_t mask)
{
    ap.appHook = KELD_APPL_APP_HOOK;
    gCP_CORE_HANDLERS.prefPanels = gKELD_APPL_UI.prefsDialog;
    gKELD_APPL_FLAGS = mask;
    if (!gKELD_APPL_TEXT32K) {
        gKELD_APPL_TEXT32K = static_cast<uint8_t *>(MEM_NEW_PTR(KELD_APPL_TEXT_SIZE, MEM_F_ALLOC | MEM_F_CLEAR));
        if (!gKELD_APPL_TEXT32K) CP_CORE_ERRORC("Out of memory for the text buffer", -108, kLocation);
    }
    if (mask == KELD_MOD_CLIENT_UI) KELD_APPL_INIT();
}

// The convert question: asked when the settings folder holds "_SWIXEL_"
// and the user held caps lock at start (or gave --convert).
static void askConvert(void)
{
    gKELD_CONVERT = 0;
    const char *dir = CP_SHELL_SETTINGS_DIR();
    if (!dir || !*dir) return;
    struct stat st;
    if (stat((std::string(dir) + "/" + kConvertMarker).c_str(), &st) != 0) return;
    if (!gKELD_APPL_OPTIONS.convert && !TEST_KEYMODIFIER(4)) return;
    if (!gKELD_APPL_UI.askQuestion || !userCanAnswer()) {
        // The command line asked already; nobody is here to ask again.
        gKELD_CONVERT = gKELD_APPL_OPTIONS.convert;
        return;
    }
    uint8_t q[256];
    STR_C2P("Do you want to convert your database and server settings to "
            "PowerPC (Mac, Big endian) format?",
            q);
    gKELD_CONVERT = gKELD_APPL_UI.askQuestion(q, 0, 0) ? 1 : 0;
}

static void modulesFolder(void)
{
    memset(&gKELD_APPL_MODULES, 0, sizeof gKELD_APPL_MODULES);
    // With --settings the process keeps its modules beside its settings, so
    // two processes on one machine keep apart; otherwise the home folder.
    CP_FSSPEC parent{};
    const char *dir = gSHELL_OPTIONS.settingsDir && *gSHELL_OPTIONS.settingsDir ? CP_SHELL_SETTINGS_DIR() : nullptr;
    if (dir && *dir) {
        if (FT_PATH_TO_SPEC(dir, &parent, 1) != 0) parent = {};
    } else if (CP_FSSPEC *home = CP_CORE_GET_HOMEDIR()) {
        parent = *home;
    }
    if (!FT_GET_DIR_ID(&parent, kModulesFolder, &gKELD_APPL_MODULES, 1))
        CP_CORE_ERRORC("Cannot make the modules folder", -1, "KELD Modules");
}

// An engine's start, or the module's hook on the bus when its bit is clear.
static void engineOrHook(uint32_t bit, const KELD_APPL_ENGINE &e, uint32_t id)
{
    if (KELD_APPL_IS_MODULE_LOCAL(bit)) {
        if (e.init) e.init(&gKELD_APPL_MODULES);
    } else if (gKELD_APPL_ACM.imcRegisterModule) {
        gKELD_APPL_ACM.imcRegisterModule(id, e.imcHook ? e.imcHook : KELD_APPL_IMC_DECLINE, 0, 0, 0, 0, 0);
    }
}

static void engineInit(uint32_t bit, const KELD_APPL_ENGINE &e)
{
    if (KELD_APPL_IS_MODULE_LOCAL(bit) && e.init) e.init(&gKELD_APPL_MODULES);
}

// The layer's procedures onto this process's server hooks.
static void serverData(uintptr_t, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    // The block is the receiver's: nobody took it, so it goes here.
    if (!_KELD_APPL_SERVER_PIPE_DATA(gKELD_APPL_SRV, type, data, size, pipe)) MEM_DISPOSE_PTR(&data);
}
static uint32_t serverFile(uintptr_t, uint16_t, CP_FSSPEC *, uint32_t type, uint32_t, CLS_PIPE *pipe, uint32_t,
                           const void *)
{
    return uint32_t(_KELD_APPL_SERVER_PIPE_FILE(gKELD_APPL_SRV, type, nullptr, 0, pipe));
}
static void serverStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t)
{
    if (code != CLS_PIPE_S_NETWORK_EVENT) _KELD_APPL_SERVER_PIPE_STATUS(pipe, code);
}

// This process's server from the settings of "KELD Setup"; it listens on
// loopback unless the command line opened it.
static void startServer(void)
{
    CLS_SERVER_SETTINGS set;
    static_assert(sizeof set == sizeof gKELD_APPL_SETUP.server);
    memcpy(&set, gKELD_APPL_SETUP.server, sizeof set);
    CLS_SERVER_SETTINGS_SWIXEL(&set);
    CLS_SET_LISTEN_ALL(gKELD_APPL_OPTIONS.listenAll);
    gKELD_APPL_SRV = CLS_SERVER_INIT(&set, serverData, serverFile, serverStatus, nullptr, 0);
    // Every station logs on to the access manager here before it is served.
    CLS_SERVER_SET_GUARD(gKELD_APPL_SRV, &KELDACM_SERVER_GUARD);
}

void KELD_APPL_INIT(void)
{
    if (gKELD_APPL_INITIALIZED) return;
    const uint32_t mask = gKELD_APPL_FLAGS;
    // 1.
    if (gKELD_APPL_UI.helpMenuAppend) gKELD_APPL_UI.helpMenuAppend();
    // 2-3.
    askConvert();
    if (!gKELD_CONVERT) KELD_APPL_ABOUT(KELD_APPL_SPLASH_SECONDS);
    uint32_t crashed = 0;
    gKELD_REINDEX = gKELD_CONVERT || CP_CORE_VAR_GET(CP_VAR_CRASHCHECK, &crashed) ? 1 : 0;
    // 4-6.
    KELD_APPL_SETUP_READ(&gKELD_APPL_SETUP, nullptr);
    modulesFolder();
    if (gKELD_APPL_DEVICES.rtcNew) gKELD_RTC = gKELD_APPL_DEVICES.rtcNew(gKELD_APPL_SETUP.rtc);
    // 7.
    KELD_DB_INSTALL_SWIXELS();
    // 8.
    if (mask & (KELD_MOD_CLIENT_UI | KELD_MOD_HARDWARE)) {
        if (gKELD_APPL_ROUTERS.hifdInit) gKELD_APPL_ROUTERS.hifdInit(-1);
        if (gKELD_APPL_MEDIA.mstInit) gKELD_APPL_MEDIA.mstInit(0);
        if (gKELD_APPL_PLAYERS.mprInit) gKELD_APPL_PLAYERS.mprInit(mask & KELD_MOD_HARDWARE ? 2 : 66);
    }
    // 9-10.
    engineInit(KELD_MOD_RESOURCE, gKELD_APPL_REM.engine);
    engineInit(KELD_MOD_ACCESS, gKELD_APPL_ACM.engine);
    const KELD_APPL_ACM_HANDLERS &acm = gKELD_APPL_ACM;
    if (acm.applRegister) acm.applRegister(mask, gKELD_APPL_SETUP.server, gKELD_APPL_SETUP.serverAdr);
    // 11.
    engineOrHook(KELD_MOD_CONTENT, gKELD_APPL_ENGINE.content, KELD_IMC_ID_CONTENT);
    if (!KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_CONTENT)) {
        if (gKELD_APPL_ENGINE.comTlRegisterModule) gKELD_APPL_ENGINE.comTlRegisterModule();
        else if (acm.imcRegisterModule)
            acm.imcRegisterModule(KELD_IMC_ID_TIMELINE, KELD_APPL_IMC_DECLINE, 0, 0, 0, 0, 0);
    }
    engineOrHook(KELD_MOD_HARDWARE, gKELD_APPL_HARDWARE.engine, KELD_IMC_ID_HARDWARE);
    engineOrHook(KELD_MOD_EVENT, gKELD_APPL_EVENTS.engine, KELD_IMC_ID_EVENT);
    engineOrHook(KELD_MOD_BATCH, gKELD_APPL_BATCH.engine, KELD_IMC_ID_BATCH);
    engineOrHook(KELD_MOD_PROXY, gKELD_APPL_RENDER, KELD_IMC_ID_PROXY);
    engineInit(KELD_MOD_MOS, gKELD_APPL_MOS.engine);
    if (KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_CONTENT) && gKELD_APPL_ENGINE.comFinderSrvInit)
        gKELD_APPL_ENGINE.comFinderSrvInit();
    // 12.
    if (KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_ACCESS)) {
        startServer();
        if (!gKELD_APPL_SRV) {
            char info[32];
            snprintf(info, sizeof info, "port %u", CORE_GET_BE16(gKELD_APPL_SETUP.server + KELD_SRV_TCP_PORT));
            CP_CORE_ERRORC("The server could not start", -1, info);
        } else if (gKELD_APPL_UI.statWinNew) {
            uint8_t title[256];
            GET_IND_STRING(title, KELD_APPL_STR_LIST, 5);
            gKELD_APPL_MON_WIND = gKELD_APPL_UI.statWinNew(gKELD_APPL_SRV, title);
        }
    }
    // 13.
    if (KELD_MPR_SHARED *m = gKELD_APPL_PLAYERS.mprShared ? gKELD_APPL_PLAYERS.mprShared() : nullptr)
        if (KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_HARDWARE) && !m->server) {
            m->server = gKELD_APPL_SRV;
            m->given = 1;
        }
    // 14.
    engineInit(KELD_MOD_FTM, gKELD_APPL_FTM.engine);
    if (mask != KELD_MOD_CLIENT_UI && gKELD_APPL_MS.init) gKELD_APPL_MS.init(&gKELD_APPL_MODULES);
    // 15. The splash closes on its own time-out.
    if (gKELD_APPL_XMLI.xmliInit) gKELD_APPL_XMLI.xmliInit();
    gKELD_APPL_INITIALIZED = 1;
    // 16.
    if (KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_CLIENT_UI)) FREEDB_INIT(0);
    engineInit(KELD_MOD_RTRGLUE, gKELD_APPL_ROUTERS.rtrglue);
    engineInit(KELD_MOD_DATIQ, gKELD_APPL_ROUTERS.datiq);
    // 17-18.
    if (gKELD_APPL_XMLI.premXmlSrvInit)
        gKELD_APPL_XMLI.premXmlSrvInit(KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_ACCESS) ? nullptr : &gKELD_APPL_SETUP);
    if (gKELD_APPL_UI.monitorShow) gKELD_APPL_UI.monitorShow();
    char info[48];
    snprintf(info, sizeof info, "module mask %u", mask);
    CP_CORE_MESSAGEC("Application started", 0, info, kLocation, 0, CP_MSG_LEVEL_MESSAGE);
}

/* ---- idle ---------------------------------------------------------------------------- */

// The automatic log-off of a workstation: only mouse movement counts. 0 and
// 0xFFFFFFFF (the server's own answer before the user's groups are applied)
// mean never, and so does a time a tick deadline cannot hold (about 414
// days: deadlines compare by a signed 32-bit difference).
static void autoLogoff(void)
{
    if (!gKELD_APPL_CLM.getCurrent || !gKELD_APPL_CLM.getCurrent()) return;
    const uint32_t minutes = gKELD_APPL_CLM.logoffMinutes ? gKELD_APPL_CLM.logoffMinutes() : 0;
    constexpr uint64_t kTicksPerMinute = 60 * 60;
    if (!minutes || minutes == KELD_APPL_LOGOFF_NEVER || uint64_t(minutes) * kTicksPerMinute >= 0x7FFFFFFFu) {
        gKELD_CLIENT_LO_TIMEOUT = 0;
        return;
    }
    if (ap.mouse.v != gKELD_LAST_MOUSEPOS.v || ap.mouse.h != gKELD_LAST_MOUSEPOS.h) {
        gKELD_CLIENT_LO_TIMEOUT = 0;
        gKELD_LAST_MOUSEPOS = ap.mouse;
    }
    if (!gKELD_CLIENT_LO_TIMEOUT) {
        gKELD_CLIENT_LO_TIMEOUT = TIMEOUT_MARK(uint32_t(uint64_t(minutes) * kTicksPerMinute), 0);
    } else if (TIMEOUT_IS_EXPIRED(gKELD_CLIENT_LO_TIMEOUT)) {
        gKELD_CLIENT_LO_TIMEOUT = 0;
        if (gKELD_APPL_CLM.logoff) gKELD_APPL_CLM.logoff();
    }
}

// A length-prefixed Windows Latin 1 text after the title's separator.
static void addPart(std::string &title, const uint8_t *text)
{
    std::string utf8;
    if (!text || !text[0] || !PLAT_1252_TO_UTF8(text + 1, text[0], utf8)) return;
    title += " - " + utf8;
}

std::string KELD_APPL_WINDOW_TITLE(void)
{
    const bool server = KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_ACCESS);
    std::string title = server ? "keld server" : "keld station";
    const KELDACM_CLIENT_INFO *info = gKELD_APPL_CLM.getCurrent && gKELD_APPL_CLM.getCurrent() &&
                                              gKELD_APPL_CLM.getCurrentInfo
                                          ? gKELD_APPL_CLM.getCurrentInfo()
                                          : nullptr;
    if (info) addPart(title, info->userName);
    uint8_t address[256] = {};
    if (!server) {
        // The server it is linked to, else the one it is set up for; a
        // station set up for none says nothing of it.
        const auto real = [](const CLS_ADR &a) {
            return a.kind == CLS_ADR_KIND_TCPIP || a.kind == CLS_ADR_KIND_APPLETALK || a.kind == CLS_ADR_KIND_SERIAL;
        };
        CLS_ADR adr = *_KELDACM_LINK_ADDRESS();
        if (!real(adr)) CLS_ADR_FROM_STORED(gKELD_APPL_SETUP.serverAdr, &adr);
        if (real(adr)) CLS_ADR_TO_STRING(&adr, address);
    } else if (gKELD_APPL_SRV && (gKELD_APPL_SRV->settings.transports & CLS_SERVER_T_TCPIP)) {
        // Where this server listens.
        const std::string at = std::string(gKELD_APPL_OPTIONS.listenAll ? "*" : "127.0.0.1") + ":" +
                               std::to_string(gKELD_APPL_SRV->settings.tcpPort);
        STR_C2P(at.c_str(), address);
    }
    addPart(title, address);
    return title;
}

// The desktop window's title follows the user and the server.
static void titleIdle(void)
{
    const std::string title = KELD_APPL_WINDOW_TITLE();
    if (title != PLAT_DISPLAY_TITLE()) PLAT_DISPLAY_SET_TITLE(title.c_str());
}

void KELD_APPL_IDLE(void)
{
    if (!gKELD_APPL_INITIALIZED) return;
    titleIdle();
    // 1. A server-ordered quit ends the front dialog first, one per idle.
    if (gKELD_APPL_QUIT && !gKELD_APPL_DID_QUIT) {
        if (!gKELD_APPL_UI.closeTopDialog || !gKELD_APPL_UI.closeTopDialog()) {
            gKELD_APPL_DID_QUIT = 1;
            CP_CORE_PROC_QUIT();
            return;
        }
    }
    // 2-4.
    if (KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_FTM) && gKELD_APPL_FTM.engine.idle) gKELD_APPL_FTM.engine.idle();
    if (gKELD_APPL_ACM.applIdle) gKELD_APPL_ACM.applIdle();
    if (gKELD_APPL_SRV) CLS_SERVER_IDLE(gKELD_APPL_SRV);
    // 5. Local engines in bit order.
    const struct { uint32_t bit; const KELD_APPL_ENGINE *e; } kIdle[] = {
        {KELD_MOD_CONTENT, &gKELD_APPL_ENGINE.content}, {KELD_MOD_EVENT, &gKELD_APPL_EVENTS.engine},
        {KELD_MOD_HARDWARE, &gKELD_APPL_HARDWARE.engine}, {KELD_MOD_ACCESS, &gKELD_APPL_ACM.engine},
        {KELD_MOD_RESOURCE, &gKELD_APPL_REM.engine},      {KELD_MOD_BATCH, &gKELD_APPL_BATCH.engine},
        {KELD_MOD_PROXY, &gKELD_APPL_RENDER},             {KELD_MOD_MOS, &gKELD_APPL_MOS.engine},
    };
    for (const auto &i : kIdle)
        if (KELD_APPL_IS_MODULE_LOCAL(i.bit) && i.e->idle) i.e->idle();
    // 6-7.
    if (gKELD_APPL_FLAGS != KELD_MOD_CLIENT_UI) {
        if (gKELD_APPL_MS.idle) gKELD_APPL_MS.idle();
        return;
    }
    autoLogoff();
}

/* ---- shut-down ----------------------------------------------------------------------- */

static void engineKill(uint32_t bit, const KELD_APPL_ENGINE &e)
{
    if (KELD_APPL_IS_MODULE_LOCAL(bit) && e.kill) e.kill();
}

void KELD_APPL_KILL(void)
{
    if (gKELD_APPL_INITIALIZED) {
        gKELD_APPL_INITIALIZED = 0;
        const uint32_t mask = gKELD_APPL_FLAGS;
        // 1-3.
        if (KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_CLIENT_UI)) {
            FREEDB_KILL();
            if (gKELD_APPL_CLM.logoff) gKELD_APPL_CLM.logoff();
        }
        if (gKELD_APPL_XMLI.xmliKill) gKELD_APPL_XMLI.xmliKill();
        if (gKELD_APPL_UI.monitorKill) gKELD_APPL_UI.monitorKill();
        if (mask != KELD_MOD_CLIENT_UI && gKELD_APPL_MS.kill) gKELD_APPL_MS.kill();
        // 4.
        engineKill(KELD_MOD_DATIQ, gKELD_APPL_ROUTERS.datiq);
        engineKill(KELD_MOD_RTRGLUE, gKELD_APPL_ROUTERS.rtrglue);
        engineKill(KELD_MOD_PROXY, gKELD_APPL_RENDER);
        engineKill(KELD_MOD_BATCH, gKELD_APPL_BATCH.engine);
        engineKill(KELD_MOD_EVENT, gKELD_APPL_EVENTS.engine);
        engineKill(KELD_MOD_CONTENT, gKELD_APPL_ENGINE.content);
        engineKill(KELD_MOD_HARDWARE, gKELD_APPL_HARDWARE.engine);
        engineKill(KELD_MOD_ACCESS, gKELD_APPL_ACM.engine);
        engineKill(KELD_MOD_RESOURCE, gKELD_APPL_REM.engine);
        engineKill(KELD_MOD_MOS, gKELD_APPL_MOS.engine);
        // 5-6.
        if (gKELD_APPL_ACM.applUnregister) gKELD_APPL_ACM.applUnregister();
        if (KELD_MPR_SHARED *m = gKELD_APPL_PLAYERS.mprShared ? gKELD_APPL_PLAYERS.mprShared() : nullptr)
            if (KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_HARDWARE) && gKELD_APPL_SRV && m->server == gKELD_APPL_SRV)
                m->server = nullptr;
        if (gKELD_APPL_SRV) CLS_SERVER_KILL(gKELD_APPL_SRV);
        gKELD_APPL_SRV = nullptr;
        if (gKELD_APPL_MON_WIND && gKELD_APPL_UI.statWinKill) gKELD_APPL_UI.statWinKill(&gKELD_APPL_MON_WIND);
        gKELD_APPL_MON_WIND = nullptr;
        // 7.
        engineKill(KELD_MOD_FTM, gKELD_APPL_FTM.engine);
        if (gKELD_APPL_PLAYERS.mprKill) gKELD_APPL_PLAYERS.mprKill(0);
    }
    // 8. Always.
    if (gKELD_APPL_DEVICES.rtcKill) gKELD_APPL_DEVICES.rtcKill(&gKELD_RTC);
    gKELD_RTC = nullptr;
}

/* ---- this process's server and the workstation's client ---------------------------- */

// The pipe layer's hooks hand the pipe and the server untyped.
int32_t _KELD_APPL_SERVER_PIPE_STATUS(void *pipe, int32_t code)
{
    CLS_PIPE *p = static_cast<CLS_PIPE *>(pipe);
    const auto &ntm = gKELD_APPL_NTM;
    const auto &mpr = gKELD_APPL_PLAYERS;
    const auto &acm = gKELD_APPL_ACM;
    if (gKELD_APPL_MON_WIND && gKELD_APPL_UI.statWinUpdate) gKELD_APPL_UI.statWinUpdate(gKELD_APPL_MON_WIND, p, code);
    if (ntm.serverStatus) ntm.serverStatus(p, code);
    if (KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_HARDWARE) && mpr.mprSrvStatus) mpr.mprSrvStatus(pipe, code);
    if (KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_ACCESS) && acm.srvStatus) acm.srvStatus(pipe, code);
    return 0;
}

int32_t _KELD_APPL_SERVER_PIPE_DATA(void *server, uint32_t type, void *data, uint32_t size, void *pipe)
{
    const auto &ntm = gKELD_APPL_NTM;
    const auto &mpr = gKELD_APPL_PLAYERS;
    const auto &acm = gKELD_APPL_ACM;
    // Each handler frees the blocks of the messages it recognises. Clock
    // requests come first: they are answered before any logon.
    if (gKELD_APPL_DEVICES.timLockServerMessage && gKELD_APPL_DEVICES.timLockServerMessage(server, type, data, pipe))
        return 1;
    int32_t r = ntm.serverData ? ntm.serverData(static_cast<CLS_SERVER *>(server), type, data, size,
                                                static_cast<CLS_PIPE *>(pipe))
                               : 0;
    if (!r && KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_HARDWARE) && mpr.mprSrvMsg)
        r = mpr.mprSrvMsg(server, type, data, size, pipe);
    if (!r && KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_ACCESS) && acm.srvData)
        r = acm.srvData(server, type, data, size, pipe);
    return r;
}

int32_t _KELD_APPL_SERVER_PIPE_FILE(void *server, uint32_t type, void *data, uint32_t size, void *pipe)
{
    const auto &acm = gKELD_APPL_ACM;
    if (KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_ACCESS) && acm.srvDataFile) acm.srvDataFile(server, type, data, size, pipe);
    return 0;
}

int32_t _KELD_APPL_CLIENT_UNI_STATUS(void *pipe, int32_t code)
{
    if (gKELD_APPL_NTM.clientStatus) gKELD_APPL_NTM.clientStatus(static_cast<CLS_PIPE *>(pipe), code);
    if (gKELD_APPL_ACM.clientStatus) gKELD_APPL_ACM.clientStatus(pipe, code);
    if (gKELD_APPL_XMLI.xmliServerState) {
        if (code == KELD_PIPE_OPENED || code == KELD_PIPE_REOPENED) gKELD_APPL_XMLI.xmliServerState(1);
        else if (code == KELD_PIPE_LOST || code == KELD_PIPE_CLOSED) gKELD_APPL_XMLI.xmliServerState(0);
    }
    return 0;
}

int32_t _KELD_APPL_CLIENT_UNI_DATA(void *client, uint32_t type, void *data, uint32_t size, void *pipe)
{
    const auto &ntm = gKELD_APPL_NTM;
    int32_t r = ntm.clientData ? ntm.clientData(type, data, size, static_cast<CLS_PIPE *>(pipe)) : 0;
    if (!r && gKELD_APPL_ACM.clientData) r = gKELD_APPL_ACM.clientData(client, type, data, size, pipe);
    // Nobody took it: the block is ours to free.
    if (!r) MEM_DISPOSE_PTR(&data);
    return r;
}

int32_t _KELD_APPL_CLIENT_UNI_FILE(void *, uint32_t, void *, uint32_t, void *) { return 0; }

/* ---- registration -------------------------------------------------------------------- */

void KELD_APPL_REGISTER(void)
{
    // The players' lent server checks its stations with this process's
    // access manager.
    gMPR_ACCESS = {
        .running = [] { return gKELDACM_ENG ? 1 : 0; },
        .pipeProved = KELDACM_PIPE_PROVED,
        .hardwareRights = [](uint32_t pipe) {
            return KELDACM_USER_RIGHTS(KELDACM_PIPE_USER(pipe), KELDACM_RIGHTS_HARDWARE);
        },
        // Aliases log on as the file transfers' connections do.
        .logonBegin = [](CLS_CLIENT *c) -> void * {
            auto *l = new (std::nothrow) FTM_LOGON{};
            if (l && _FTM_LOGON_BEGIN(l, c)) return l;
            delete l;
            return nullptr;
        },
        .logonData = [](void *l, CLS_CLIENT *c, uint32_t type, const void *data, uint32_t size,
                        int32_t *ended) -> int32_t {
            bool over = false;
            const int32_t r = _FTM_LOGON_DATA(static_cast<FTM_LOGON *>(l), c, type, data, size, &over,
                                              "[MPR] Another station did not take this station's logon: it serves "
                                              "it no players");
            *ended = over ? 1 : 0;
            return r;
        },
        .logonFree = [](void *l) { delete static_cast<FTM_LOGON *>(l); },
        .ownServerLogon = [](CLS_SERVER *server, CLS_PIPE *pipe, uint32_t type) -> int32_t {
            if (type == KELDACM_MSG_AUTH_START) _FTM_REFUSE_LOGON(server, pipe);
            return type == KELDACM_MSG_AUTH_START || type == KELDACM_MSG_APPL_REGISTER;
        },
    };
    static const STD_APP_HANDLERS h = {
        .SetAppParams = STDSetAppParams,
        .InitAp = STDInitAp,
        .NullAp = STDNullAp,
        .KillAp = STDKillAp,
        .DoApKey = STDDoApKey,
        .SuspendResumeEvent = STDSuspendResumeEvent,
        .HandleMenu = STDHandleMenu,
        .AdjustMenus = STDAdjustMenus,
        .OpenDoc = STDOpenDoc,
        .AboutMe = STDAboutMe,
        .InitLibs = STDInitLibs,
    };
    STD_APP_REGISTER(&h);
    // the access-manager link of every station and the access engine
    gKELD_APPL_ACM = {
        .imcRegisterModule = KELDACM_IMC_REGISTER_MODULE_EXT,
        .applRegister = KELDACM_APPL_REGISTER,
        .applIdle = KELDACM_APPL_IDLE,
        .applUnregister = KELDACM_APPL_UNREGISTER,
        .srvData = KELDACM_CLS_SRV_DATA,
        .srvStatus = KELDACM_CLS_SRV_STATUS,
        .srvDataFile = KELDACM_CLS_SRV_DATA_FILE,
        .clientData = KELDACM_CLIENT_DATA,
        .clientStatus = KELDACM_CLIENT_STATUS,
        .engine = {KELDACM_INIT, KELDACM_IDLE, KELDACM_KILL, nullptr},
        .prefs = gKELD_APPL_ACM.prefs,   // the window storey's panels
    };
    // the remote database protocol, both halves
    NTM_CLS_INSTALL();
    gKELD_APPL_NTM = {
        .serverData = NTM_CLS_SERVER_DATA,
        .serverStatus = NTM_CLS_SERVER_STATUS,
        .clientData = NTM_CLS_CLIENT_DATA,
        .clientStatus = NTM_CLS_CLIENT_STATUS,
        .installSwixel = nullptr,
    };
    // the settings records of this folder, for the command line's --get and --set
    CP_SETREC_REGISTER(&gcKELD_SETUP_SETREC);
    CP_SETREC_REGISTER(&gcFTM_SETTINGS_SETREC);
    CP_SETREC_REGISTER(&gcKELDACM_SETUP_SETREC);
    KELDREM_REGISTER();
    FTM_REGISTER();
    KELD_MS_REGISTER();
    // the client manager and its logon dialog (the logon without a window
    // when the command line named the user)
    KELDCLM_REGISTER();
    gKELD_APPL_CLM.logonDialog = KELDCLM_AUTO_LOGON_ON() ? KELDCLM_AUTO_LOGON_DIALOG : [](KELDACM_CLIENT_INFO *info) {
        return gKELD_APPL_UI.logonDialog ? gKELD_APPL_UI.logonDialog(info) : 0;
    };
}
