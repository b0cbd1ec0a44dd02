/*
 * core.h -- the core record gCORE, the hook registry, yields, core
 * variables and the dispatchers the shell calls.
 *
 * Nothing in the system runs periodically except through this registry: a
 * module that needs time registers a hook with CP_CORE_HOOK_REGISTER_EXTENDED
 * and is called in every idle pass that its mask selects. All of it runs on
 * the main thread.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/apbe.h"
#include "core/codes.h"
#include "core/fsspec.h"
#include "core/shell.h"
#include "core/types.h"

struct CPWIND;
struct CPELEMENT;

typedef void (*CP_CORE_HOOK_PROC)(uint32_t refcon);
// OS hook: (address of the event record's address, refcon) -> consumed.
typedef int32_t (*CP_CORE_OSHOOK_PROC)(CP_EVENT **event, uint32_t refcon);

// Hook mask bits.
enum : uint32_t {
    CP_HOOK_FOREGROUND = 0x1,
    CP_HOOK_BACKGROUND = 0x2,
    CP_HOOK_NESTED     = 0x8,   // walk mask only: a nested walk
    CP_HOOK_REENTRANT  = 0x10,
    CP_HOOK_PENDING    = 0x20000000,
    CP_HOOK_LATE_EXIT  = 0x40000000,
    CP_HOOK_EARLY_EXIT = 0x80000000,
};

struct CP_CORE_HOOK {
    CP_CORE_HOOK_PROC proc;
    uint32_t id;
    uint32_t refcon;
    uint8_t active;
    uint8_t busy;
    uint8_t noSleep;
    uint32_t mask;
    uint16_t divider;
    uint16_t counter;
    uint8_t name[36];
};

struct CP_CORE_OSHOOK {
    CP_CORE_OSHOOK_PROC proc;
    uint32_t id;
    uint32_t refcon;
    uint8_t name[36];
};

struct CP_CORE_VAR {
    uint8_t name[34];
    uint8_t string[66];
    uint32_t value;
    uint32_t id;
};

// Core variable ids used by the library.
enum : uint32_t {
    CP_VAR_HOSTNAME   = 6,
    CP_VAR_IP_ADDRESS = 7,
    CP_VAR_COMPANY    = 8,
    CP_VAR_CRASHCHECK = 9,
    CP_VAR_USER_NAME  = 10,   // the logged-on user (the application sets it at logon)
};

struct CP_CORE {
    CPWIND *savedFocusWindow;
    int16_t savedFocusIndex;
    std::vector<CP_CORE_HOOK> hooks;   // registration order
    uint16_t pendingCount;
    uint32_t nextID;
    uint8_t tableChanged;
    std::vector<CP_CORE_OSHOOK> osHooks;
    uint32_t errorLogID;
    uint8_t logEverything;
    uint8_t errorWindowOn;
    uint8_t exiting;
    uint8_t nested;
    uint32_t lastGuiIdleTime;
    std::vector<CP_CORE_VAR> vars;
    CPWIND *backdrop;
    CP_APBE_APPE appearance;
    CP_APBE_BEHA behaviour;
};
extern CP_CORE *gCORE;
extern uint8_t gNOSLEEP;

/*
 * Calls from the core up into the GUI foundation and the library modules
 * built above it. Each starts null; a null entry is simply not called (the
 * GUI is not there), and the callers treat it as "nothing to do".
 */
struct CP_CORE_HANDLERS {
    // start-up step 7 / exit step 8
    void (*guiInit)(void);               // appearance services, pens, views, drag, windows, menu bar
    void (*guiKill)(void);               // row-view input end, windows, views, pens, fonts
    void (*makeBackdrop)(void);          // window 2000 over the desktop
    void (*showBackdrop)(int32_t show);
    // idle
    void (*guiIdle)(void);               // tooltips, desktop, windows, text editors
    // dispatch
    int32_t (*keyFilter)(uint16_t *key); // window key filters; non-zero consumed
    int32_t (*dialogKey)(uint16_t key);  // Enter/Return/Escape on a front dialog; non-zero handled
    void (*windKeyAll)(uint16_t key);
    void (*checkZOrder)(void);
    int32_t (*windSendEvent)(int16_t msg, int16_t a, int16_t b, int32_t c, int32_t all, void *p);
    uint32_t (*menuCommand)(uint32_t menu, uint32_t item);
    void (*windowMenuSetup)(void);
    void (*handleWindowMenu)(uint32_t menu, uint32_t item);
    void (*textMenus)(uint32_t menu, uint32_t item);
    void (*textMenusAdjust)(void);
    void (*showHandyAbout)(int16_t pict, int16_t textID, const uint8_t *title);
    void (*tooltipsMouseMove)(CP_POINT where);
    void (*mouseWheel)(int16_t delta, CP_POINT where, int32_t horizontal);
    // A file (path) or text dropped from the desktop at a global point:
    // non-zero when an element took it; a file nothing took is opened.
    int32_t (*dropFromDesktop)(const char *path, const char *utf8Text, CP_POINT where);
    void (*contextSwitch)(int32_t active);  // backdrop, desktop, views, focus
    int32_t (*dragging)(void);              // a drag is in progress (CP_DRAG_DRAGGING)
    void (*prefPanels)(const uint8_t *title);   // the standard preference panels
    // after CP_APBE_APPE_APPLY copied the record into ap: face shades,
    // field colours, the look's fifth shade, recoloured views
    void (*appearanceApply)(const CP_APBE_APPE *a);
    // whether a font of that name is installed (the appearance defaults)
    int32_t (*fontInstalled)(const uint8_t *name);
};
extern CP_CORE_HANDLERS gCP_CORE_HANDLERS;

int32_t _CP_CORE_CREATE(void);
int32_t _CP_CORE_INIT(void);
int32_t _CP_CORE_EXIT(void);

uint32_t CP_CORE_HOOK_REGISTER_EXTENDED(CP_CORE_HOOK_PROC proc, uint32_t refcon, uint32_t mask,
                                        const uint8_t *name, uint16_t divider);
uint32_t CP_CORE_HOOK_REGISTER(CP_CORE_HOOK_PROC proc, uint32_t refcon, uint32_t mask,
                               const uint8_t *name);
void CP_CORE_HOOK_UNREGISTER(uint32_t id);
void CP_CORE_HOOK_CALL(uint32_t walkMask);
uint32_t CP_CORE_HOOK_REGISTER_OSHOOK(CP_CORE_OSHOOK_PROC proc, uint32_t refcon, const uint8_t *name);
int32_t _CP_CORE_CALL_OSHOOK(CP_EVENT *event);

void _CP_CORE_IDLE(uint32_t refcon);
void _CP_CORE_YIELD_TO_CORE(int32_t nested);
void CP_CORE_YIELD_TO_ME(void);
void CP_CORE_YIELD_TO_OS(void);
void CP_CORE_YIELD_TO_ALL(void);
void CP_CORE_YIELD_NO_SLEEP(void);
int32_t CP_CORE_USER_ABORTED(void);
CP_FSSPEC *CP_CORE_GET_CURAPPFILE(void);
CP_FSSPEC *CP_CORE_GET_HOMEDIR(void);
CP_APBE_APPE *CP_CORE_GET_APPEARANCE(void);
CP_APBE_BEHA *CP_CORE_GET_BEHAVIOR(void);

int32_t CP_CORE_VAR_REGISTER(const uint8_t *name, uint32_t id, uint32_t value);
int32_t CP_CORE_VAR_REGISTER_STRING(const uint8_t *name, uint32_t id, const uint8_t *value);
int32_t CP_CORE_VAR_GET(uint32_t id, uint32_t *value);
int32_t CP_CORE_VAR_GET_STRING(uint32_t id, uint8_t *value);
int32_t CP_CORE_VAR_UNREGISTER(uint32_t id);

int32_t CP_CORE_PROC_QUIT(void);
void CP_CORE_PROC_RELAUNCH(void);
void CP_CORE_OS_REBOOT(void);
void CP_CORE_OS_SHUTDOWN(void);
void _CP_CORE_CONTEXT_SWITCH(int32_t active);
int32_t _CP_CORE_DISPATCH_KEY_HIT(uint16_t key);
void _CP_CORE_DISPATCH_MENU_SETUP(void);
int32_t _CP_CORE_DISPATCH_MENU_HIT(uint32_t menu, uint32_t item);
void _CP_CORE_DISPATCH_ABOUTBOX(void);
int32_t _CP_CORE_DISPATCH_FILE_DROP(CP_FSSPEC *spec);
void _CP_CORE_DISPATCH_MOUSE_MOVED(CP_POINT where);
void _CP_CORE_DISPATCH_MOUSE_WHEEL(int16_t delta, CP_POINT where, int32_t horizontal);

// Calls the application hook when there is one; 0 otherwise.
uint32_t CP_APP_HOOK_CALL(uint16_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d, void *p);
