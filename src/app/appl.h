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
 * Start-up, idle and shut-down call the modules through one table,
 * gKELD_APPL_HANDLERS. A module that is not built yet leaves its entries
 * null and the step does nothing; each module fills its own entries in
 * one place before _Mac_RUN.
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
#include <cstdint>
#include <vector>

#include "app/applsetup.h"
#include "core/fsspec.h"
#include "core/shell.h"

struct KELD_SWIXEL_REQ;
struct KELDACM_CLIENT_INFO;
struct CLS_SERVER;
struct CPWIND;
struct PP_DIALOG;
struct KELD_PROP_DATA;

// (status, job, value block or null (the receiver's), refcon)
typedef void (*KELD_COM_PROP_COMPLETION)(int32_t status, uint32_t job, KELD_PROP_DATA *value, uint32_t refcon);

// (control, link data, the need's code, refcon, the control's value)
typedef void (*KELD_HIFD_NEED_HOOK)(void *control, void *link, uint32_t code, uintptr_t refcon, double value);

// A module's panel of the preferences dialog: adds it, saves what was
// confirmed, reloads what was cancelled. Null entries do nothing.
struct KELD_APPL_PREFS_MODULE {
    void (*add)(PP_DIALOG *dialog);
    void (*apply)(void);
    void (*reload)(void);
};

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

// (message, code, data, size, refcon, flags, mode) -> non-zero: handled.
typedef int32_t (*KELD_IMC_HOOK)(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon,
                                 uint32_t flags, int32_t mode);
// Client/server data and status procedures: data blocks belong to the
// procedure that answers non-zero.
typedef int32_t (*KELD_CLS_SRV_DATA)(void *server, uint32_t type, void *data, uint32_t size, void *pipe);
typedef int32_t (*KELD_CLS_CLIENT_DATA)(void *client, uint32_t type, void *data, uint32_t size, void *pipe);
typedef int32_t (*KELD_CLS_STATUS)(void *pipe, int32_t code);

// The media players' shared record: the server their player server uses
// and whether this application gave it.
struct KELD_MPR_SHARED {
    void *server;
    uint8_t given;
};

// One engine: its start, idle and end, and its bus hook, which converts the
// byte order of the module's messages also while the engine is not local
// and declines requests then (null: the application's declining hook).
struct KELD_APPL_ENGINE {
    void (*init)(const CP_FSSPEC *modules);
    void (*idle)(void);
    void (*kill)(void);
    KELD_IMC_HOOK imcHook;
};

/*
 * The modules start-up, idle and shut-down call. Null entries do nothing;
 * a null question answers as nobody can (the caller's default).
 */
struct KELD_APPL_HANDLERS {
    // standard dialogs
    int32_t (*askQuestion)(const uint8_t *question, uint32_t timeoutSecs, int32_t thirdButton);
    // media layer, clock, control surfaces, stream modules, players, CD database
    void (*qtInit)(void);
    void (*rtcInitPrefs)(uint8_t *settings);              // KELD_SETUP_RTC_SIZE bytes
    void *(*rtcNew)(const uint8_t *settings);
    void (*rtcKill)(void **clock);
    void (*hifdInit)(int32_t which);
    void (*mstInit)(int32_t flags);
    void (*mprInit)(int32_t mode);
    void (*mprKill)(int32_t flags);
    KELD_MPR_SHARED *(*mprShared)(void);
    KELD_CLS_SRV_DATA mprSrvMsg;
    KELD_CLS_STATUS mprSrvStatus;
    void (*freedbInit)(int32_t flags);
    void (*freedbKill)(void);
    // database engine: the byte-order hook (kind 1, every base, table and
    // field) and the engine's pipe handlers
    int32_t (*dbInstallSwixel)(int32_t (*hook)(const KELD_SWIXEL_REQ *req));
    KELD_CLS_SRV_DATA ntmServerData;
    KELD_CLS_STATUS ntmServerStatus;
    int32_t (*ntmClientData)(uint32_t type, void *data, uint32_t size, void *pipe);
    KELD_CLS_STATUS ntmClientStatus;
    // message bus, access-manager link and engine, client manager
    int32_t (*imcRegisterModule)(uint32_t id, KELD_IMC_HOOK hook, uint32_t p1, uint32_t p2, uint32_t p3,
                                 uint32_t refcon, int32_t announce);
    void (*acmApplRegister)(uint32_t mask, const uint8_t *serverSettings, const uint8_t *serverAdr);
    void (*acmApplIdle)(void);
    void (*acmApplUnregister)(void);
    KELD_CLS_SRV_DATA acmSrvData;
    KELD_CLS_STATUS acmSrvStatus;
    KELD_CLS_SRV_DATA acmSrvDataFile;
    KELD_CLS_CLIENT_DATA acmClientData;
    KELD_CLS_STATUS acmClientStatus;
    void *(*clmGetCurrent)(void);
    KELDACM_CLIENT_INFO *(*clmGetCurrentInfo)(void);
    void (*clmLogon)(int32_t mode);
    // the local system-message window: (resource list, index, type)
    void (*sysMessageLocal)(int16_t list, int16_t index, int32_t type);
    // the engines' clean-up of a client that left, and container files
    void (*remCleanupClient)(uint32_t clientId);
    void (*comCleanupClient)(uint32_t clientId);
    void (*comContainerRegisterFile)(const uint8_t *data, const uint8_t *file);
    void (*comContainerRegisterFileExt)(const uint8_t *spec, const uint8_t *file, const uint8_t *data,
                                        uint32_t extra);
    uint32_t (*logoffMinutes)(void);                      // word 34 of the application context
    void (*clmLogoff)(void);
    // the statistics window of this process's server
    void *(*statWinNew)(void *server, const uint8_t *title);
    void (*statWinUpdate)(void *window, void *pipe, int32_t code);
    void (*statWinKill)(void **window);
    // engines
    KELD_APPL_ENGINE content, event, hardware, access, resource, batch, proxy, mos, ftm, ms, rtrglue, datiq;
    void (*comTlRegisterModule)(void);                    // registers 'mcot'
    void (*comFinderSrvInit)(void);
    uint32_t (*propFlavor)(uint32_t property);            // a property's flavour; 0 none
    // XML interface, object service gateway, monitor window
    void (*xmliInit)(void);
    void (*xmliKill)(void);
    void (*xmliServerState)(int32_t up);
    void (*premXmlSrvInit)(const KELD_APPL_SETUP_REC *setup);
    void (*monitorShow)(void);
    // File > New: whether the top window's subsystem answers the new-item
    // broadcast (3326); Edit > Find: the finder window. Null: the item is
    // dimmed, as its subsystem is not there.
    int32_t (*fileNewFor)(CPWIND *top);
    void (*editFind)(void);
    void (*monitorKill)(void);
    // The client manager's calls into the GUI subsystems and the modules.
    // The logon dialog asks for user name and password and proves them
    // with KELDACM_CLIENT_VERIFY: 1 verified, 0 cancelled.
    int32_t (*clmLogonDialog)(KELDACM_CLIENT_INFO *info);
    // The display hooks of a remote module's tables; the hardware
    // module's local part.
    void (*comDbInstallHooks)(void);
    void (*evmDbInstallHooks)(void);
    void (*bamDbInstallHooks)(void);
    void (*hamLocalInit)(KELDACM_CLIENT_INFO *info);
    // The control surfaces' actions: a need of a group (names
    // length-prefixed) that the user can bind to a control; a kind 1
    // need's hook hears a press as a value other than 0. Removing takes
    // every need of the hook and refcon. The hardware manager's trigger
    // of a code.
    int32_t (*hifdAddNeeds)(const uint8_t *group, const uint8_t *action, uint32_t code, uint32_t kind,
                            KELD_HIFD_NEED_HOOK hook, uintptr_t refcon);
    int32_t (*hifdRemoveNeeds)(KELD_HIFD_NEED_HOOK hook, uintptr_t refcon);
    void (*hamTrigger)(uint32_t code);
    // The GUI: property view, specials of the client menu, closing its
    // windows, the finder window, the timeline menu and the content menu.
    void (*guiPropView)(KELDACM_CLIENT_INFO *info);
    void (*guiSpecialsAppend)(void *menu);
    int32_t (*guiSpecialsMenuHandle)(uint32_t item, KELDACM_CLIENT_INFO *info, uint32_t value);
    void (*guiCloseAll)(void);
    void (*guiFinderWindNew)(KELDACM_CLIENT_INFO *info);
    void (*tleTimelineMenuEnable)(void *window);
    void (*comMenu)(uint32_t menu, uint32_t item);
    // The batch manager's records on the 'mcli' bus module.
    void (*bamPackDataSwixel)(void *data, uint32_t size);
    void (*bamScriptInfoSwixel)(void *data, uint32_t size);
    void (*bamScriptInfoHandle)(void *data, uint32_t size);
    // Panels of the preferences dialog, in the dialog's order.
    KELD_APPL_PREFS_MODULE cddbPrefs, acmPrefs, mosPrefs, ftmPrefs, xmliPrefs, rtcPrefs;
    // The media players' picker: the chosen player's id (0 cancelled) and
    // its name (length-prefixed, 63 at most).
    uint32_t (*mprDevicePicker)(uint8_t *name);
    // The batch manager's trigger that sends things (ids of one kind) to a
    // thing at a date (null: now) for a client; its result.
    int32_t (*bamTriggerThings2ThingExt)(const uint32_t *things, uint32_t count, uint32_t kind, uint32_t target,
                                         uint32_t targetKind, const CPT *date, uint32_t clientId, uint32_t userId,
                                         KELDACM_CLIENT_INFO *info);
    // The content manager's property values (propform.h): a read answers
    // through its completion and gives its job id (0: not started); a write
    // is 1 when started; an abort drops a read's answer.
    uint32_t (*comPropGet)(uint32_t thing, uint32_t type, uint32_t property, uint32_t a, uint32_t b,
                           KELD_COM_PROP_COMPLETION done, uint32_t refcon, uint32_t c);
    int32_t (*comPropSet)(uint32_t thing, uint32_t type, const void *value, uint32_t size, uint32_t property,
                          uint32_t word);
    void (*comPropAbort)(uint32_t job);
    // Media formats: the format code of an existing file (0 when it is not
    // recognised), and the media files a movie references (1 when the
    // movie could be described; the list may stay empty).
    uint32_t (*dffFileFormatsDetect)(const CP_FSSPEC *file);
    int32_t (*dffDescribeReferences)(const CP_FSSPEC *movie, std::vector<CP_FSSPEC> *referenced);
};
extern KELD_APPL_HANDLERS gKELD_APPL_HANDLERS;

// Options of the command line that the application reads.
struct KELD_APPL_OPTIONS {
    uint8_t convert;     // --convert: stands for caps lock held at start
    uint8_t listenAll;   // --listen-all: this process's server listens beyond loopback
};
extern KELD_APPL_OPTIONS gKELD_APPL_OPTIONS;

// Application state.
extern uint32_t gKELD_APPL_FLAGS;
extern uint8_t gKELD_APPL_INITIALIZED;
extern uint8_t gKELD_APPL_QUIT;
extern uint8_t gKELD_APPL_DID_QUIT;
extern KELD_APPL_SETUP_REC gKELD_APPL_SETUP;
extern CLS_SERVER *gKELD_APPL_SRV;
extern void *gKELD_APPL_MON_WIND;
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
void DEVMAN_CL_ARCHIVE_MSG(int32_t code);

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
void KELD_APPL_KILL(void);
int32_t KELD_APPL_IS_MODULE_LOCAL(uint32_t bits);
CLS_SERVER *KELD_APPL_GET_SERVER(void);
void KELD_APPL_ABOUT(uint32_t seconds);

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
// the text buffer freed. The handler table is left alone.
void _KELD_APPL_RESET(void);
