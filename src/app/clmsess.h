/*
 * clmsess.h -- the client manager: the logged-on user of a workstation.
 *
 * The logon makes the client information every module passes with its
 * requests, asks for user name and password (the GUI's logon dialog),
 * registers the client with the access-manager server, applies the user's
 * groups, loads the user's preference blobs, installs the remote modules'
 * display hooks, registers the 'mcli' bus module, opens the system-message
 * window and starts the housekeeping of temporary files and the global
 * triggers. The logoff undoes it in its own order.
 *
 * Files, all in the settings folder:
 *   "KELD Client"      136 bytes of client preferences, read at logon,
 *                      written at logoff.
 *   "Client/Pref <user>.mac"   the user's preference blobs (clmprefs.h),
 *                      only when the "Client" folder exists.
 *   "Temporary Files"  u32 count, then 264-byte entries {8-byte creation
 *                      time, 256-byte length-prefixed name}, big-endian.
 *
 * Files that events of the server deliver (export files, packager texts)
 * go into the private folder "KELD Client Files" (0700) of the temporary
 * folder, each 0600 under a unique sanitised name; the temporary-file list
 * names only files of that folder, and an entry naming anything else is
 * dropped, never deleted.
 *
 * Notification codes of a logon attempt: 0 failed, 2 somebody was logged
 * on already, 3 the logon dialog was cancelled, 4 logged on.
 *
 * Invariants:
 *  (1) gFCL is null while nobody is logged on; it is set only by a logon
 *      that reached its end, and cleared only by the logoff.
 *  (2) gKELD_CLM_LOGON_IN_PROGRESS is set exactly while KELDCLM_LOGON runs
 *      past its start; a second logon meanwhile answers 1 and does nothing.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "app/acmrec.h"
#include "app/clmprefs.h"
#include "app/smwind.h"
#include "core/cpt.h"

struct CP_ASYNC_REC;
struct CPWIND;
struct N_RV;

constexpr uint32_t KELDCLM_IMC_ID = 0x6D636C69;        // 'mcli'
constexpr uint32_t KELDCLM_CLIENT_PREFS_SIZE = 136;
constexpr uint32_t KELDCLM_TEMP_ENTRY_SIZE = 264;
constexpr uint32_t KELDCLM_TEMP_FIRST_SECONDS = 60;
constexpr uint32_t KELDCLM_TEMP_EVERY_SECONDS = 300;
constexpr uint32_t KELDCLM_TEMP_KEEP_FRAMES = 7499;
constexpr uint32_t KELDCLM_COM_SETUP_SIZE = 1556;
constexpr uint32_t KELDCLM_COM_LANGUAGE = 1548;       // in "COM Setup"
constexpr uint32_t KELDCLM_COM_MATERIAL_WAIT = 532;   // in "COM Setup": seconds
constexpr uint32_t KELDCLM_PACK_HEADER = 264;         // packager record: data from here
constexpr uint32_t KELDCLM_URL_DETAIL = 255;
constexpr uint32_t KELDCLM_TRIGGER_KIND = 1;          // a press

enum : int32_t {
    KELDCLM_NOTE_FAILED = 0,
    KELDCLM_NOTE_BUSY = 2,
    KELDCLM_NOTE_CANCELLED = 3,
    KELDCLM_NOTE_LOGGED_ON = 4,
};

// Bus codes the client manager sends or takes.
enum : uint32_t {
    KELDCLM_COM_PREFS = 58,             // 'mcom': the content module's settings
    KELDCLM_EVENT_EXPORT = 3337,
    KELDCLM_EVENT_PACK_PRINT = 3345,
    KELDCLM_EVENT_PACK_CLIP = 3346,
    KELDCLM_EVENT_PACK_OPEN = 3351,
    KELDCLM_EVENT_SCRIPT_INFO = 3352,
    KELDCLM_EVENT_URL = 3359,
    KELDCLM_SMES_EXPORT_WRITTEN = 35,   // system messages to this client
    KELDCLM_SMES_EXPORT_FAILED = 36,
    KELDCLM_SMES_URL = 118,
    KELDCLM_SCRIPT_INFO_SIZE = 492,     // the payload of 3352
};

// Strings of the client manager (list 3330).
enum : int16_t {
    KELDCLM_STRINGS = 3330,
    KELDCLM_STR_LOGON_DISABLED = 1,
    KELDCLM_STR_LOGOFF = 2,
    KELDCLM_STR_LOGON = 3,
    KELDCLM_STR_REFUSED = 4,
    KELDCLM_STR_PACK_SAVE = 7,
    KELDCLM_STR_EXPORT_SAVE = 8,
};
constexpr uint32_t KELDCLM_REFUSED_ALERT_SECONDS = 10;

struct KELDCLM_TEMP_FILE {
    CPT created;
    uint8_t name[256];   // length-prefixed, one component
};
static_assert(sizeof(KELDCLM_TEMP_FILE) == KELDCLM_TEMP_ENTRY_SIZE);

// The client record (gFCL).
struct KELDCLM_SESSION {
    KELDACM_CLIENT_INFO info;
    std::vector<uint32_t> groups;        // the user's group ids (info.groupCount)
    KELDACM_SETTINGS merged;             // their settings merged at logon
    KELDCLM_PREFS prefs;
    CP_ASYNC_REC *tempTimer;
    std::vector<KELDCLM_TEMP_FILE> tempFiles;
    // the system-message window (smwindow.h)
    CPWIND *smWindow;
    CPWIND *smPrevious;
    uint8_t smPlaced;                    // shown once at its remembered place
    N_RV *smRows;
    KELDCLM_SMW smw;
};

typedef void (*KELDCLM_LOGON_NOTIFY)(int32_t code, uintptr_t refcon);

extern KELDCLM_SESSION *gFCL;
extern uint8_t gKELD_CLM_LOGON_IN_PROGRESS;
extern uint8_t gKELD_CLM_IMC_MODULE;

// mode < 0 also brings the application to the front. The notification
// code, or 1 while a logon runs already.
int32_t KELDCLM_LOGON(int32_t mode);
void KELDCLM_LOGOFF(void);
KELDCLM_SESSION *KELDCLM_GET_CURRENT(void);
KELDACM_CLIENT_INFO *KELDCLM_GET_CURRENT_INFO(void);
// 0xFFFFFFFF without a logged-on client or when the user has no group.
uint32_t KELDCLM_GET_THING_ACCESS(uint32_t type, uint32_t id);
// The logged-on user's preference blobs (clmprefs.h); info is not used.
uint8_t *KELDCLM_READ_PREFERENCE(const KELDACM_CLIENT_INFO *info, uint32_t key, uint32_t size);
void KELDCLM_SAVE_PREFERENCE(const KELDACM_CLIENT_INFO *info, uint32_t key, uint32_t size, const void *data);
uint32_t KELDCLM_PREFERENCE_SIZE(const KELDACM_CLIENT_INFO *info, uint32_t key);
// A one-shot notification of the next logon attempt's end; 0 for null.
int32_t KELDCLM_LOGON_NOTIFICATION_ADD(KELDCLM_LOGON_NOTIFY proc, uintptr_t refcon);
// The client menu's item 1: logs on or off. 1 when the item was the
// manager's (the menu's items themselves are the window storey's,
// ui/app/clmmenu.h).
int32_t KELDCLM_MENU_HANDLE(uint32_t menu, uint32_t item, uint32_t value);

// What the session tells its windows, filled by the window storey's
// register function (KELD_UI_APP_REGISTER); a null entry is not there
// (a server, a logon without a display), and the session goes on without.
struct KELDCLM_UI_HANDLERS {
    // The server refused the user: shown for seconds (already queued).
    void (*refusedAlert)(const uint8_t *text, uint32_t seconds);
    // An event's text onto the clipboard.
    void (*clipboardText)(const uint8_t *data, uint32_t size);
    // The user logged off: the client menu keeps item 1 only.
    void (*menuLoggedOff)(void);
    // The session's system-message window: made at logon, gone at logoff,
    // a message from the bus (host order), a local message (resource list,
    // index, type).
    int32_t (*sysMessOpen)(KELDCLM_SESSION *s);
    void (*sysMessKill)(KELDCLM_SESSION *s);
    void (*sysMessReceive)(const KELDACM_SYS_MESS *rec);
    void (*sysMessLocal)(int16_t list, int16_t index, int32_t type);
};
extern KELDCLM_UI_HANDLERS gKELDCLM_UI;
// The user's merged group settings into the application context again.
void KELDCLM_SETTINGS_APPLY(void);
// The automatic log-off's minutes: context word 34.
uint32_t KELDCLM_LOGOFF_MINUTES(void);

// A global trigger's control moved: a value other than 0 fires the
// hardware manager's trigger of the code (the low 16 bits of the 'TRIG'
// record's id).
void _KELDCLM_GLOBAL_TRIGGER_HIFD(void *control, void *link, uint32_t code, uintptr_t refcon, double value);

// The 'mcli' bus hook.
int32_t _KELDCLM_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon, uint32_t flags,
                          int32_t mode);
void _KELDCLM_LOGON_NOTIFICATIONS_CALL(int32_t code);

// Temporary files.
int32_t _KELDCLM_TEMP_FOLDER(CP_FSSPEC *out);
void _KELDCLM_TEMP_FILE_ADD(KELDCLM_SESSION *s, const uint8_t *name);
void _KELDCLM_TEMP_FILE_ADMIN_READ(KELDCLM_SESSION *s);
void _KELDCLM_TEMP_FILE_ADMIN_WRITE(const KELDCLM_SESSION *s);
// One pass of the housekeeping at `now`: entries old enough whose file is
// gone or is deleted now are dropped. 1 when the list changed.
int32_t _KELDCLM_TEMP_FILE_SWEEP(KELDCLM_SESSION *s, const CPT *now);
// A file of an event written into the private folder under a unique name
// made from `name`; its spec in out. 1 when written.
int32_t _KELDCLM_WRITE_EVENT_FILE(const uint8_t *name, const void *data, uint32_t size, uint32_t creator,
                                  uint32_t type, CP_FSSPEC *out);

// Fills the application's handlers of the client manager.
void KELDCLM_REGISTER(void);
// Back to nobody logged on (tests): the session freed without the logoff.
void _KELDCLM_RESET(void);
