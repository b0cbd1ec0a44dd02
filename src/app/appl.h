/*
 * appl.h -- the application's side of the core shell: its parameters, the
 * module mask and the start-up, idle and shut-down of the modules it
 * selects, the quit, and the application hook.
 *
 * One program serves every role of the system. The module mask, fixed
 * before start-up, says which engines run in this process: the workstation
 * runs with KELD_MOD_CLIENT_UI alone and every module's requests travel to
 * the access-manager server; the central server runs with engine bits.
 *
 * Start-up, idle and shut-down call the modules through one typed record
 * per module (gKELD_APPL_ACM, gKELD_APPL_MEDIA, ...). A module that is not
 * built yet leaves its record null and the step does nothing; each module
 * fills its own record in one place before _Mac_RUN.
 *
 * Invariants:
 *  (1) gKELD_APPL_FLAGS is set once by KELD_APPL_INIT_PREPARE and never
 *      changes while started.
 *  (2) KELD_APPL_INIT runs once; idle and kill do nothing before it ran,
 *      except that kill always kills the clock.
 *  (3) Kill stops the modules in the reverse of their start.
 *
 * Main thread only.
 */
#pragma once
#include <string>
#include <cstdint>
#include <vector>

#include "app/applsetup.h"
#include "app/tvremote.h"
#include "core/applrecs.h"
#include "core/fsspec.h"
#include "core/shell.h"

struct KELD_SWIXEL_REQ;
struct KELDACM_CLIENT_INFO;
struct CLS_SERVER;
struct CLS_PIPE;
struct CPT;
struct CPWIND;
struct PP_DIALOG;
struct KELD_PROP_DATA;
struct NTM_BASE;

// (status, job, value block or null (the receiver's), refcon)
typedef void (*KELD_COM_PROP_COMPLETION)(int32_t status, uint32_t job, KELD_PROP_DATA *value, uint32_t refcon);

// Module mask bits.
enum : uint32_t {
    KELD_MOD_CONTENT    = 0x1,
    KELD_MOD_CLIENT_UI  = 0x2,      // the workstation's user interface
    KELD_MOD_EVENT      = 0x4,
    KELD_MOD_HARDWARE   = 0x8,
    KELD_MOD_ACCESS     = 0x10,     // the access-manager server; this process's server
    KELD_MOD_RESOURCE   = 0x20,
    KELD_MOD_BATCH      = 0x40,
    KELD_MOD_PROXY      = 0x80,
    KELD_MOD_MOS        = 0x100,
    KELD_MOD_FTM        = 0x200,
    KELD_MOD_RENDERER   = 0x400,    // no start-up of its own here
    KELD_MOD_RTRGLUE    = 0x800,
    KELD_MOD_DATIQ      = 0x1000,
};

// Bus module ids of the engines' message hooks.
enum : uint32_t {
    KELD_IMC_ID_CONTENT  = 0x6D636F6D,   // 'mcom'
    KELD_IMC_ID_TIMELINE = 0x6D636F74,   // 'mcot'
    KELD_IMC_ID_HARDWARE = 0x6D68616D,   // 'mham'
    KELD_IMC_ID_EVENT    = 0x6D65766D,   // 'mevm'
    KELD_IMC_ID_BATCH    = 0x6D62616D,   // 'mbam'
    KELD_IMC_ID_PROXY    = 0x6D70726D,   // 'mprm'
};

// Module hook modes of the bus.
enum : int32_t {
    KELD_IMC_MODE_EVENT = 1,
    KELD_IMC_MODE_REQUEST = 2,
    KELD_IMC_MODE_SWAP_EVENT = 3,
    KELD_IMC_MODE_SWAP_REQUEST = 4,
};

// Status codes a client/server pipe reports.
enum : int32_t {
    KELD_PIPE_OPENED = 1, KELD_PIPE_REOPENED, KELD_PIPE_LOST, KELD_PIPE_CLOSED, KELD_PIPE_FAILED,
};

enum : uint32_t {
    KELD_APPL_TEXT_SIZE = 65536,        // gKELD_APPL_TEXT32K
    KELD_APPL_SPLASH_SECONDS = 3,
    KELD_APPL_MENUBAR_ID = 128,
    KELD_APPL_STR_LIST = 3490,          // 4 Help item, 5 server statistics title
};

/*
 * The calls start-up, idle and shut-down make into the modules, and the
 * modules into each other: one typed record per module, filled in one
 * place by that module's registration (KELD_APPL_REGISTER runs them all).
 * A null entry does nothing; a null question answers as nobody can (the
 * caller's default). _KELD_APPL_UNREGISTER empties every record (tests).
 */

/* ---- the application's own modules ---- */

// What the application asks of its windows: the standard dialogs, the
// monitor window, the statistics window of this process's server, the
// menus, the splash and the logon dialog. Filled by the window storey's
// register function (KELD_UI_APP_REGISTER); a null entry is not there (a
// server without a display, a test of the engines alone), and the
// application goes on without it.
struct KELD_APPL_UI_HANDLERS {
    int32_t (*askQuestion)(const uint8_t *question, uint32_t timeoutSecs, int32_t thirdButton);
    void (*monitorShow)(void);
    void (*monitorKill)(void);
    CPWIND *(*statWinNew)(CLS_SERVER *server, const uint8_t *title);
    void (*statWinUpdate)(CPWIND *window, CLS_PIPE *pipe, int32_t code);
    void (*statWinKill)(CPWIND **window);
    // The about window, closing itself after seconds (0: stays).
    void (*about)(uint32_t seconds);
    // An engine's own base titles its monitor window "-".
    void (*baseMonitorUntitled)(NTM_BASE *base);
    // The shell's menu entries: a menu's item chosen, the menus' state.
    void (*handleMenu)(uint32_t menu, uint32_t item);
    void (*adjustMenus)(void);
    // The client menu's state (a workstation's).
    void (*clientMenuAdjust)(void);
    // The application came to the front: the system-message window shows.
    void (*sysMessShow)(void);
    // The preferences dialog of the core's "pref" command.
    void (*prefsDialog)(const uint8_t *title);
    // The help menu's own item, at start.
    void (*helpMenuAppend)(void);
    // A quit ordered by the server ends the front dialog first: 1 when
    // there was one.
    int32_t (*closeTopDialog)(void);
    // The logon dialog (1 confirmed).
    int32_t (*logonDialog)(KELDACM_CLIENT_INFO *info);
};
extern KELD_APPL_UI_HANDLERS gKELD_APPL_UI;

// The database engine: its remote protocol, both halves (appl.cpp), and
// its byte-order hook (kind 1, every base, table and field; nobody
// installs it yet).
struct KELD_APPL_NTM_HANDLERS {
    int32_t (*serverData)(CLS_SERVER *server, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe);
    void (*serverStatus)(CLS_PIPE *pipe, int32_t code);
    int32_t (*clientData)(uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe);
    void (*clientStatus)(CLS_PIPE *pipe, int32_t code);
    int32_t (*installSwixel)(int32_t (*hook)(const KELD_SWIXEL_REQ *req));
};
extern KELD_APPL_NTM_HANDLERS gKELD_APPL_NTM;

// The access manager: the message bus, the link of every station and the
// engine with its server (appl.cpp).
struct KELD_APPL_ACM_HANDLERS {
    int32_t (*imcRegisterModule)(uint32_t id, KELD_IMC_HOOK hook, uint32_t p1, uint32_t p2, uint32_t p3,
                                 uint32_t refcon, int32_t announce);
    void (*applRegister)(uint32_t mask, const uint8_t *serverSettings, const uint8_t *serverAdr);
    void (*applIdle)(void);
    void (*applUnregister)(void);
    KELD_CLS_SRV_DATA srvData;
    KELD_CLS_STATUS srvStatus;
    KELD_CLS_SRV_DATA srvDataFile;
    KELD_CLS_CLIENT_DATA clientData;
    KELD_CLS_STATUS clientStatus;
    KELD_APPL_ENGINE engine;
    KELD_APPL_PREFS_MODULE prefs;
};
extern KELD_APPL_ACM_HANDLERS gKELD_APPL_ACM;

// The client manager (clmsess.cpp) and its logon dialog (appl.cpp), which
// asks for user name and password and proves them with
// KELDACM_CLIENT_VERIFY: 1 verified, 0 cancelled.
// Log-off minutes that mean "never" (0 means never too).
constexpr uint32_t KELD_APPL_LOGOFF_NEVER = 0xFFFFFFFF;
struct KELD_APPL_CLM_HANDLERS {
    void *(*getCurrent)(void);                  // the session logged on; null: nobody
    KELDACM_CLIENT_INFO *(*getCurrentInfo)(void);
    void (*logon)(int32_t mode);
    void (*logoff)(void);
    uint32_t (*logoffMinutes)(void);            // word 34 of the application context
    // the logged-on user's merged group settings into the application
    // context again (the server's registration answer replaced them)
    void (*settingsApply)(void);
    // the local system-message window: (resource list, index, type)
    void (*sysMessageLocal)(int16_t list, int16_t index, int32_t type);
    int32_t (*logonDialog)(KELDACM_CLIENT_INFO *info);
};
extern KELD_APPL_CLM_HANDLERS gKELD_APPL_CLM;

// The resource manager (rem.cpp): its engine and the clean-up of a client
// that left.
struct KELD_APPL_REM_HANDLERS {
    KELD_APPL_ENGINE engine;
    void (*cleanupClient)(uint32_t clientId);
};
extern KELD_APPL_REM_HANDLERS gKELD_APPL_REM;

// The file transfer manager (ftm.cpp, ftmprefs.cpp, ftmglue.cpp).
struct KELD_APPL_FTM_HANDLERS {
    KELD_APPL_ENGINE engine;
    KELD_APPL_PREFS_MODULE prefs;
};
extern KELD_APPL_FTM_HANDLERS gKELD_APPL_FTM;

// The mirroring server (ms.cpp).
extern KELD_APPL_ENGINE gKELD_APPL_MS;

/* ---- the folders still to come ----
 * Each folder above this one fills its record when it is built. A record
 * holds the calls this folder makes already (its tests stand in for the
 * folder); the calls it will make with the folder are listed beside it
 * and are added then, with their call sites.
 */

// src/content: the content client. A property's flavour (0 none); the
// content manager's property values (propform.h): a read answers through
// its completion and gives its job id (0: not started), a write is 1 when
// started, an abort drops a read's answer. Its tables' display and edit
// hooks where the engine is not (logon step 9); the last registration's
// result.
// With the folder:
//   void (*comMenu)(uint32_t menu, uint32_t item);   its menu's hits (content bit)
struct KELD_APPL_CONTENT_HANDLERS {
    int32_t (*comDbInstallHooks)(void);
    uint32_t (*comPropGet)(uint32_t thing, uint32_t type, uint32_t property, uint32_t a, uint32_t b,
                           KELD_COM_PROP_COMPLETION done, uint32_t refcon, uint32_t c);
    int32_t (*comPropSet)(uint32_t thing, uint32_t type, const void *value, uint32_t size, uint32_t property,
                          uint32_t word);
    void (*comPropAbort)(uint32_t job);
};
extern KELD_APPL_CONTENT_HANDLERS gKELD_APPL_CONTENT;

// src/engine: the content engine; the timeline's bus module ('mcot'), the
// finder's server, and the clean-up of a client that left (called by the
// access-manager server).
// Files other systems put into a container (names length-prefixed; the
// extended form with the create-clip record, big-endian, and a duration in
// frames, 0 none), called by the access-manager server: 1 taken.
struct KELD_APPL_ENGINE_HANDLERS {
    KELD_APPL_ENGINE content;
    // The property server's flavour of a property (the byte-order helper's
    // kinds), 0 unknown.
    uint32_t (*propFlavor)(uint32_t property);
    void (*comTlRegisterModule)(void);
    void (*comFinderSrvInit)(void);
    void (*comCleanupClient)(uint32_t clientId);
    int32_t (*comContainerRegisterFile)(const uint8_t *file, const uint8_t *container);
    int32_t (*comContainerRegisterFileExt)(const uint8_t *file, const uint8_t *container, const uint8_t *description,
                                           uint32_t duration);
};
extern KELD_APPL_ENGINE_HANDLERS gKELD_APPL_ENGINE;

// src/events: the event manager, and its tables' display hooks where
// its engine is not (logon step 9).
struct KELD_APPL_EVENTS_HANDLERS {
    KELD_APPL_ENGINE engine;
    void (*evmDbInstallHooks)(void);
};
extern KELD_APPL_EVENTS_HANDLERS gKELD_APPL_EVENTS;

// src/hardware: the hardware manager, its trigger of a code and its local
// part where the engine is not (logon step 9: this computer registered).
struct KELD_APPL_HARDWARE_HANDLERS {
    KELD_APPL_ENGINE engine;
    void (*hamTrigger)(uint32_t code);
    void (*hamLocalInit)(KELDACM_CLIENT_INFO *info);
};
extern KELD_APPL_HARDWARE_HANDLERS gKELD_APPL_HARDWARE;

// src/batch: the batch manager (its script triggers are app/bamtrig.h's).
// With the folder:
//   void (*bamPackDataSwixel)(void *data, uint32_t size);     its records on the 'mcli' bus module
// Its scripts reach the playout product link through tvRemote, which the
// content engine's registration fills (null entries without it).
// bamDbInstallHooks: its tables' display hooks (logon step 9);
// bamScriptInfoSwixel, bamScriptInfoHandle: a script's progress report
// (event 3352) converted, and handled for this station.
struct KELD_APPL_BATCH_HANDLERS {
    KELD_APPL_ENGINE engine;
    KELD_APPL_TV_REMOTE tvRemote;
    // A line of the backup product's log for the archive jobs (server id,
    // length-prefixed line); null: the scheduler drops it.
    void (*archiveJobMessage)(uint32_t server, const uint8_t *line);
    void (*bamDbInstallHooks)(void);
    void (*bamScriptInfoSwixel)(void *data, uint32_t size);
    void (*bamScriptInfoHandle)(void *data, uint32_t size);
};
extern KELD_APPL_BATCH_HANDLERS gKELD_APPL_BATCH;

// src/render: the proxy manager.
extern KELD_APPL_ENGINE gKELD_APPL_RENDER;

// src/mos: the newsroom interface: its engine and its preferences panels
// (mos bit).
struct KELD_APPL_MOS_HANDLERS {
    KELD_APPL_ENGINE engine;
    KELD_APPL_PREFS_MODULE mosPrefs;
};
extern KELD_APPL_MOS_HANDLERS gKELD_APPL_MOS;

// src/xmli: the XML interface and the object service's gateway, told the
// setup of the server to reach (null: this process is the server).
// xmliServerState: the station's connection to the access-manager server
// opened (1) or lost or closed (0).
// xmliPrefs: its preferences panel (the administrator's only).
struct KELD_APPL_XMLI_HANDLERS {
    KELD_APPL_PREFS_MODULE xmliPrefs;
    void (*xmliInit)(void);
    void (*xmliKill)(void);
    void (*xmliServerState)(int32_t up);
    void (*premXmlSrvInit)(const KELD_APPL_SETUP_REC *setup);
    // The object-service engine beside the access-manager server: its
    // start and end with that engine, and the server pipes' messages,
    // offered first (1: taken, the block freed; registered: the pipe's
    // application registered) and their lost and closed statuses.
    void (*premSrvInit)(const CP_FSSPEC *modules);
    void (*premSrvKill)(void);
    int32_t (*premSrvData)(CLS_SERVER *server, CLS_PIPE *pipe, uint32_t type, void *data, uint32_t size,
                           int32_t registered);
    void (*premSrvStatus)(CLS_PIPE *pipe, int32_t code);
};
extern KELD_APPL_XMLI_HANDLERS gKELD_APPL_XMLI;

// src/ui: the four GUI subsystems. File > New: whether the top window's
// subsystem answers the new-item broadcast (KELD_APPL_WM_FILE_NEW); Edit > Find: the finder
// window. Null: the item is dimmed, as its subsystem is not there.
// guiSpecialsAppend: the client menu's specials (logon step 14);
// guiSpecialsMenuHandle: a client menu item other than 1 (1 taken);
// guiCloseAll: their windows and control-surface actions, at logoff;
// clipMenuSetup, clipMenuHandle: the Clips menu at menu set-up, and a hit
// in it or its sub-menus (1 taken).
// fileSaveFor: whether the top window holds unsaved changes (File > Save).
// With the folder:
//   void (*guiPropView)(KELDACM_CLIENT_INFO *info);          at logon (step 10)
//   void (*guiFinderWindNew)(KELDACM_CLIENT_INFO *info);
// tleTimelineMenuEnable: the Timeline menu for the new top window;
// tleFileMenuNewGetText: File item 1's text for the top window (1: use it).
struct KELD_APPL_GUI_HANDLERS {
    int32_t (*fileNewFor)(CPWIND *top);
    void (*editFind)(void);
    void (*guiSpecialsAppend)(void);
    int32_t (*guiSpecialsMenuHandle)(uint32_t item, KELDACM_CLIENT_INFO *info, uint32_t value);
    void (*guiCloseAll)(void);
    void (*clipMenuSetup)(void);
    int32_t (*clipMenuHandle)(uint32_t menu, uint32_t item);
    int32_t (*fileSaveFor)(CPWIND *top);
    void (*tleTimelineMenuEnable)(CPWIND *window);
    int32_t (*tleFileMenuNewGetText)(CPWIND *window, uint8_t *text);
};
extern KELD_APPL_GUI_HANDLERS gKELD_APPL_GUI;

// Application state.
extern uint32_t gKELD_APPL_FLAGS;
extern uint8_t gKELD_APPL_INITIALIZED;
extern uint8_t gKELD_APPL_QUIT;
extern uint8_t gKELD_APPL_DID_QUIT;
extern KELD_APPL_SETUP_REC gKELD_APPL_SETUP;
extern CLS_SERVER *gKELD_APPL_SRV;
extern CPWIND *gKELD_APPL_MON_WIND;
extern void *gKELD_RTC;
extern uint8_t gKELD_CONVERT;
extern uint8_t gKELD_REINDEX;
extern CP_POINT gKELD_LAST_MOUSEPOS;
extern uint32_t gKELD_CLIENT_LO_TIMEOUT;
extern uint8_t *gKELD_APPL_TEXT32K;
extern CP_FSSPEC gKELD_APPL_MODULES;   // the "KELD Modules" folder

// Shell hooks.
void STDSetAppParams(void);
void STDInitAp(void);
void STDNullAp(void);
int32_t STDKillAp(void);
void STDDoApKey(uint16_t key);
void STDSuspendResumeEvent(int32_t active);
void STDHandleMenu(uint32_t menu, uint32_t item);
void STDAdjustMenus(void);
int32_t STDOpenDoc(CP_FSSPEC *spec);
void STDAboutMe(void);
void STDInitLibs(void);

// The application hook: 2 the timeline menu of a window (p), 4 menu
// set-up, 5 menu hit (c menu, d item, p the item's value), 10 the
// application came to the front, 13 and 14 appearance and behaviour
// defaults, 23 timing settings on a pipe (b the pipe's handle, p the
// packet), 30 and 31 answered 1; the rest 0.
uint32_t KELD_APPL_APP_HOOK(uint16_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d, void *p);
// The timing settings a server announced on a pipe: taken only from the
// access-manager server's pipe, when valid (flags bit 0) and new.
void _KELD_APPL_TIMING_SETTINGS(uint32_t pipe, const uint8_t *packet);

void KELD_APPL_INIT_PREPARE(uint32_t mask);
void KELD_APPL_INIT(void);
void KELD_APPL_IDLE(void);
// What the desktop window is called: "keld", the process's part (server
// or station), the user logged on and the server's address, in UTF-8,
// e.g. "keld station - Administrator - 127.0.0.1:6520".
std::string KELD_APPL_WINDOW_TITLE(void);
void KELD_APPL_KILL(void);
int32_t KELD_APPL_IS_MODULE_LOCAL(uint32_t bits);
CLS_SERVER *KELD_APPL_GET_SERVER(void);
void KELD_APPL_ABOUT(uint32_t seconds);
// The engines' own bases title their monitor windows "-" (where the
// windows are).
void KELD_APPL_BASE_MONITOR_UNTITLED(NTM_BASE *base);

// The hook of a module whose engine is not local: declines every request
// and converts nothing.
int32_t KELD_APPL_IMC_DECLINE(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon,
                              uint32_t flags, int32_t mode);

// This process's server hooks and the workstation's client hooks.
int32_t _KELD_APPL_SERVER_PIPE_STATUS(void *pipe, int32_t code);
int32_t _KELD_APPL_SERVER_PIPE_DATA(void *server, uint32_t type, void *data, uint32_t size, void *pipe);
int32_t _KELD_APPL_SERVER_PIPE_FILE(void *server, uint32_t type, void *data, uint32_t size, void *pipe);
int32_t _KELD_APPL_CLIENT_UNI_STATUS(void *pipe, int32_t code);
int32_t _KELD_APPL_CLIENT_UNI_DATA(void *client, uint32_t type, void *data, uint32_t size, void *pipe);
int32_t _KELD_APPL_CLIENT_UNI_FILE(void *client, uint32_t type, void *data, uint32_t size, void *pipe);

// Registers the shell hooks above and the application's own handlers.
void KELD_APPL_REGISTER(void);
// Back to the state before start-up (tests): every variable above zero,
// the text buffer freed. The modules' records are left alone.
void _KELD_APPL_RESET(void);
// Every module's record emptied, as before any registration (tests).
void _KELD_APPL_UNREGISTER(void);
