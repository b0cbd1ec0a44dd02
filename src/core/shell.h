/*
 * shell.h -- the process: application record `ap`, shell record gMACOS,
 * the event loop, the event-loop timer and the Apple event handlers.
 *
 * The application (the code the library serves) talks to the shell through
 * its entry points, registered in STD_APP_HANDLERS before _Mac_RUN, and
 * through the application hook kept in ap.appHook.
 */
#pragma once
#include <cstdint>

#include "core/codes.h"
#include "core/cpt.h"
#include "core/fsspec.h"
#include "core/types.h"

struct CPWIND;
struct CPMENUBAR;

// (code, a, b, c, d, p) -> answer; codes 1..18.
typedef uint32_t (*CP_APP_HOOK)(uint16_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d, void *p);

// The event record the shell converts every event into.
struct CP_EVENT {
    uint16_t what;
    uint32_t message;
    uint32_t when;     // ticks
    CP_POINT where;
    uint16_t modifiers;
};

enum : uint32_t {
    CP_AP_F_FACELESS      = 1u << 0,  // no user interface at all
    CP_AP_F_SETTINGS_HERE = 1u << 3,  // settings beside the application
};

// Application record. Zero-filled by main before anything touches it.
struct CP_APP_RECORD {
    CP_APP_HOOK appHook;
    CPWIND *errorWindow;
    uint32_t flags;
    uint8_t appName[64];        // length-prefixed, 63 characters
    uint8_t companyFolder[34];  // "QZT"
    uint8_t settingsFolder[34]; // sub-folder inside the company folder
    int16_t menuBarID;
    CPMENUBAR *menuBar;         // the current menu bar (gui/menu.h)
    uint32_t creator;
    CP_FSSPEC homeDir;
    CP_FSSPEC appFile;
    int16_t screenWidth;
    int16_t usableHeight;
    CP_RECT screenRect;
    CP_RECT desktopRect;
    CPT curTime;                // the last clock reading (CPT_GET)
    // appearance values (derived from the appearance record)
    CP_RGB faceShade[6];
    CP_RGB dimmedText, text, face, highlight, field, field2, tooltip;
    uint8_t fontName[5][64];
    uint16_t fontSize[5];
    uint16_t look;
    uint8_t propThumbs;
    uint8_t newElementFlag400;
    uint8_t appearanceServices;
    uint8_t running;
    uint8_t foreground;
    uint8_t wake;
    uint32_t lastMouseMoveTick;
    CP_POINT mouse;
    uint16_t idleSpeed;
    uint16_t countdownReload;
    uint16_t extraYields;       // always 0
    CP_EVENT event;
    int16_t clickCount;
    uint32_t lastClickTick;
    uint16_t lastKey;           // the last key the windows' filters saw
};
extern CP_APP_RECORD ap;

// Shell record. Allocated zero-filled by main; never freed.
struct CP_MACOS {
    uint8_t dragPresent;
    uint8_t commandBusy;
    uint8_t quit;
    uint8_t buttons[4];
    uint8_t timerArmed;
    uint8_t userCancel;
    int32_t qdVersion;
    int32_t sysVersion;
    uint32_t nullCountdown;
    uint32_t popupActive;
    uint32_t modifiers;
    uint8_t timerInstalled;
    double idleInterval;        // seconds
    uint8_t insideTimer;
};
extern CP_MACOS *gMACOS;

// The application's entry points (called by the shell and the core).
struct STD_APP_HANDLERS {
    void (*SetAppParams)(void);
    void (*InitAp)(void);
    void (*NullAp)(void);
    int32_t (*KillAp)(void);
    void (*DoApKey)(uint16_t key);
    void (*SuspendResumeEvent)(int32_t active);
    void (*HandleMenu)(uint32_t menu, uint32_t item);
    void (*AdjustMenus)(void);
    int32_t (*OpenDoc)(CP_FSSPEC *spec);
    void (*AboutMe)(void);
    void (*InitLibs)(void);
};
extern STD_APP_HANDLERS gSTD_APP_HANDLERS;
void STD_APP_REGISTER(const STD_APP_HANDLERS *h);

// Command-line options of the Linux program (what the original took from
// its environment).
struct CP_SHELL_OPTIONS {
    const char *settingsDir;   // --settings DIR; null: the user's config folder
    uint32_t moduleMask;       // --mask N
    int headless;              // --headless
    int quietIdle;             // no window: passes nobody asked to repeat are spaced out (_Mac_EventCycle)
    int docCount;
    char **docs;               // paths to open, delivered as "odoc"
};
extern CP_SHELL_OPTIONS gSHELL_OPTIONS;

// The process (start-up steps, main loop, exit). Returns the exit status.
int _Mac_RUN(void);
int32_t _Mac_INIT(void);
void _Mac_EXIT_CLEANUP(void);
void _Mac_MAIN(void);
void _Mac_EventCycle(int32_t modal);
void _Mac_Timer(void);
void _Mac_SetIdleResolution(uint32_t n);
void _Mac_FIND_APPSPEC(void);
void _OS_NULL_EVENTS(void);
void _OS_APP_WAKEUP(void);
// A module that polls something each pass (an open serial line) keeps the
// idle timer at its rate in a quiet process; called from an idle pass.
void _OS_APP_KEEP_PACE(void);
// Seconds from one idle pass to the next: how long a loop that waits and
// serves the idle itself may sleep between its passes.
double _OS_IDLE_INTERVAL(void);
int32_t _OS_APP_QUIT(void);
// Looks for Escape or Command-period among the waiting input events (and
// takes it): CP_CORE_USER_ABORTED answers it until the next look.
void _OS_SYS_NULL_EVENTS(void);
// Escape, or Command and period: the user cancels what runs.
struct PLAT_EVENT;
bool CP_CORE_IS_CANCEL_KEY(const PLAT_EVENT &e);
void _OS_APP_RELAUNCH(void);
void _OS_SYS_REBOOT(void);
void _OS_SYS_SHUTDOWN(void);
void STDForceUpdate(void);
int32_t TestUserAbort(void);
int32_t HAS_CDQ(void);
int32_t DRAGANDROP(void);
int32_t SYSTEM8UP(void);
int32_t SYSTEM85UP(void);
int32_t MAC_MAIN_OS_VERSION_GET(void);
int32_t TEST_GESTALT_FLAG(uint32_t selector, int32_t bit);
int32_t TEST_GESTALT_VALUE(uint32_t selector, int32_t *answer);

// Raises the soft open-file limit: 10240, or the hard limit when lower.
// Returns the soft limit to set for a given hard limit (testable).
uint64_t _Mac_OPEN_FILE_LIMIT_FOR(uint64_t hard);
void _Mac_RAISE_OPEN_FILES(void);

// Resolves the home folder from the executable's folder: a folder "MacOS"
// inside "Contents" means a bundle, and the home is the folder holding it.
// Writes the home folder path (C string) into out.
void _Mac_HOME_FROM_EXE_DIR(const char *exeDir, char *out, size_t outSize);
// The settings folder (C string path), created on demand; empty when none.
const char *CP_SHELL_SETTINGS_DIR(void);
