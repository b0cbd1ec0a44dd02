/*
 * shell.cpp -- the process: start-up, the event loop, the event-loop timer,
 * the event handler that turns platform events into the library's dispatch
 * calls, the Apple event handlers and shut-down.
 *
 * The platform's wait plays the system's event wait: while the main loop
 * waits, the repeating event-loop timer fires when it is due and runs a
 * null-event pass (_Mac_Timer). Other threads only ask for a wake-up
 * (_OS_APP_WAKEUP), which makes the timer fire at once.
 */
#include "core/shell.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/appleevents.h"
#include "core/core.h"
#include "core/files.h"
#include "core/input.h"
#include "core/message.h"
#include "core/prefs.h"
#include "core/strings.h"
#include "core/timers.h"
#include "platform/display.h"
#include "platform/fsys.h"
#include "platform/ticks.h"

CP_APP_RECORD ap;
CP_MACOS *gMACOS;
STD_APP_HANDLERS gSTD_APP_HANDLERS;
CP_SHELL_OPTIONS gSHELL_OPTIONS;

static std::atomic<double> sNextFire{0.0};   // seconds on the platform clock
static uint32_t sAEIds[4];
static std::string sSettingsDir;

void STD_APP_REGISTER(const STD_APP_HANDLERS *h)
{
    gSTD_APP_HANDLERS = h ? *h : STD_APP_HANDLERS{};
}

/* ---- system tests ------------------------------------------------------ */

// The answers a Mac OS X 10.4 system with colour drawing and drag and drop
// gave; this platform provides all of them.
int32_t TEST_GESTALT_VALUE(uint32_t selector, int32_t *answer)
{
    int32_t v;
    switch (selector) {
    case 0x64726167: v = 1; break;        // 'drag': Drag Manager present
    case 0x71642020: v = 0x0220; break;   // 'qd  ': colour drawing
    case 0x73797376: v = 0x1040; break;   // 'sysv'
    case 0x61707072: v = 1; break;        // 'appr': appearance services
    case 0x61707672: v = 0x0110; break;   // 'apvr'
    default: return 0;
    }
    if (answer) *answer = v;
    return 1;
}

int32_t TEST_GESTALT_FLAG(uint32_t selector, int32_t bit)
{
    int32_t v = 0;
    if (!TEST_GESTALT_VALUE(selector, &v) || bit < 0 || bit >= 32) return 0;
    return (uint32_t(v) >> bit) & 1;
}

int32_t HAS_CDQ(void) { return gMACOS && gMACOS->qdVersion > 255; }
int32_t DRAGANDROP(void) { return gMACOS && gMACOS->dragPresent; }
int32_t SYSTEM8UP(void) { return gMACOS && gMACOS->sysVersion > 2047; }
int32_t SYSTEM85UP(void) { return gMACOS && gMACOS->sysVersion > 2127; }
int32_t MAC_MAIN_OS_VERSION_GET(void) { return gMACOS ? gMACOS->sysVersion : 0; }
int32_t TestUserAbort(void) { return gMACOS ? gMACOS->userCancel : 0; }

/* ---- open files, home folder, settings folder -------------------------- */

uint64_t _Mac_OPEN_FILE_LIMIT_FOR(uint64_t hard)
{
    return hard >= 10240 ? 10240 : hard;
}

void _Mac_RAISE_OPEN_FILES(void)
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
    rl.rlim_cur = rlim_t(_Mac_OPEN_FILE_LIMIT_FOR(uint64_t(rl.rlim_max)));
    setrlimit(RLIMIT_NOFILE, &rl);   // a failure is ignored
}

static std::string baseName(const std::string &p)
{
    const size_t s = p.find_last_of('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}
static std::string dirName(const std::string &p)
{
    const size_t s = p.find_last_of('/');
    if (s == std::string::npos) return ".";
    return s == 0 ? "/" : p.substr(0, s);
}

void _Mac_HOME_FROM_EXE_DIR(const char *exeDir, char *out, size_t outSize)
{
    if (!out || !outSize) return;
    std::string d = exeDir ? exeDir : ".";
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    std::string home = d;
    if (baseName(d) == "MacOS") {
        const std::string contents = dirName(d);
        if (baseName(contents) == "Contents") home = dirName(dirName(contents));
    }
    snprintf(out, outSize, "%s", home.c_str());
}

// The specification of a path: (volume, folder id, name), or for a folder
// its own id; the path field keeps the text. Before the file layer knows
// the path, volume and folder stay 0 and the path field names the folder.
static void fillSpec(CP_FSSPEC *spec, const std::string &path, bool folder)
{
    CP_FSSPEC s{};
    if (FT_PATH_TO_SPEC(path.c_str(), &s, folder) == 0) {
        *spec = s;
        snprintf(spec->path, sizeof spec->path, "%s", path.c_str());
        return;
    }
    memset(spec, 0, sizeof *spec);
    snprintf(spec->path, sizeof spec->path, "%s", folder ? path.c_str() : dirName(path).c_str());
    if (!folder) {
        const std::string n = baseName(path);
        const size_t len = n.size() > 255 ? 255 : n.size();
        spec->name[0] = uint8_t(len);
        memcpy(spec->name + 1, n.data(), len);
    }
}

void _Mac_FIND_APPSPEC(void)
{
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return;
    buf[n] = 0;
    const std::string exe = buf;
    const std::string dir = dirName(exe);
    fillSpec(&ap.appFile, exe, false);
    char home[4096];
    _Mac_HOME_FROM_EXE_DIR(dir.c_str(), home, sizeof home);
    fillSpec(&ap.homeDir, home, true);
    // A left-over "#<name>" beside the executable is removed.
    const std::string stale = dir + "/#" + baseName(exe);
    struct stat st;
    if (stat(stale.c_str(), &st) == 0) unlink(stale.c_str());
}

const char *CP_SHELL_SETTINGS_DIR(void)
{
    // The preferences folder with the application's settings sub-folder
    // (or the --settings folder), made when missing.
    CP_FSSPEC folder;
    std::string dir;
    if (!FT_GET_SETTINGS_FOLDER(&folder)) {
        if (gSHELL_OPTIONS.settingsDir || ap.settingsFolder[0])
            CP_CORE_MESSAGEC("Settings folder not available", -1, gSHELL_OPTIONS.settingsDir, "CP", 0, 0);
        return "";
    }
    if (FT_SPEC_TO_PATH(&folder, dir)) return "";
    sSettingsDir = dir;
    return sSettingsDir.c_str();
}

/* ---- the event-loop timer ---------------------------------------------- */

namespace {
constexpr double kQuietMax = 0.25;
double sQuietGap;    // the gap after the last quiet pass; 0: at the idle interval
bool sKeepPace;      // asked for during the current pass
}  // namespace

void _Mac_SetIdleResolution(uint32_t n)
{
    if (!gMACOS || n == 0) return;
    gMACOS->idleInterval = 1.0 / double(n);
    gMACOS->timerInstalled = 1;
    sNextFire = PLAT_SECONDS();   // first firing after 0 seconds
    // A timer set up afresh runs at its pace: a quiet gap of an earlier one is not its.
    sQuietGap = 0;
    sKeepPace = false;
}

/*
 * A quiet process (no window: a headless server) sleeps between idle passes
 * that nobody asked to repeat. Work that wants the next pass at once asks
 * for it (CP_CORE_YIELD_NO_SLEEP, or _OS_APP_WAKEUP from a packet, a
 * thread's completion or a signal), and then the timer fires at once as
 * always. After a pass that asked for nothing, the gap to the next pass
 * doubles from the idle interval up to kQuietMax, so that a time-out or
 * retry a module polls is seen at most that late; a module that polls a
 * line each pass keeps the pace with _OS_APP_KEEP_PACE.
 */
void _OS_APP_KEEP_PACE(void) { sKeepPace = true; }

// After a timer pass: the time of the next one in a quiet process.
static void quietNextFire(double now)
{
    const bool asked = __atomic_load_n(&gMACOS->timerArmed, __ATOMIC_ACQUIRE) != 0;
    if (asked || sKeepPace || gMACOS->quit) {
        sQuietGap = 0;
        sKeepPace = false;
        return;
    }
    sQuietGap = std::min(kQuietMax, std::max(gMACOS->idleInterval, sQuietGap * 2));
    sNextFire = now + sQuietGap;
    // A wake-up from another thread since the test above wins: it armed
    // the timer before it cleared sNextFire.
    if (__atomic_load_n(&gMACOS->timerArmed, __ATOMIC_ACQUIRE)) {
        sNextFire = 0.0;
        sQuietGap = 0;
    }
}

void _Mac_Timer(void)
{
    if (!gMACOS) return;
    __atomic_store_n(&gMACOS->timerArmed, 0, __ATOMIC_RELEASE);
    if (gMACOS->quit) return;
    gMACOS->insideTimer = 1;
    _OS_NULL_EVENTS();
    gMACOS->insideTimer = 0;
}

void _OS_APP_WAKEUP(void)
{
    // Any thread may ask: the armed byte is taken atomically, so requests
    // coalesce and only the first posts a wake-up.
    if (!gMACOS || __atomic_exchange_n(&gMACOS->timerArmed, 1, __ATOMIC_ACQ_REL)) return;
    sNextFire = 0.0;
    __atomic_store_n(&ap.wake, 1, __ATOMIC_RELEASE);
    // One waiting is enough: a busy loop reads events only every few
    // firings, and a wake-up posted at each would pile up ahead of the
    // events behind them.
    PLAT_POST_WAKE();
}

double _OS_IDLE_INTERVAL(void)
{
    // Without the shell's timer: one tick.
    return gMACOS && gMACOS->timerInstalled && gMACOS->idleInterval > 0 ? gMACOS->idleInterval : 1.0 / 60;
}

int32_t _OS_APP_QUIT(void)
{
    if (gMACOS) gMACOS->quit = 1;
    return 1;
}

bool CP_CORE_IS_CANCEL_KEY(const PLAT_EVENT &e)
{
    if (e.kind != PLAT_EV_KEY_DOWN) return false;
    return e.keyCode == 27 || (e.keyCode == '.' && (e.modifiers & CP_MOD_CMD));
}

void _OS_SYS_NULL_EVENTS(void)
{
    // Escape or Command-period waiting in the input queue cancels: the key
    // is taken (it has done its work), every other event stays queued.
    if (!gMACOS) return;
    const PLAT_DISPLAY *d = gPLAT_DISPLAY;
    gMACOS->userCancel = d && d->takeWaiting && d->takeWaiting(CP_CORE_IS_CANCEL_KEY) > 0 ? 1 : 0;
}

void _OS_APP_RELAUNCH(void) {}
void _OS_SYS_REBOOT(void) {}
void _OS_SYS_SHUTDOWN(void) {}

void STDForceUpdate(void)
{
    // Views are drawn into their own buffers and composed when presented;
    // there are no pending update events to handle.
}

// The modifier keys held now, as the backend reads them.
static uint32_t heldModifiers(void)
{
    const PLAT_DISPLAY *d = gPLAT_DISPLAY;
    return d && d->modifiers ? d->modifiers() : 0;
}

void _OS_NULL_EVENTS(void)
{
    if (!gMACOS) return;
    __atomic_store_n(&ap.wake, 0, __ATOMIC_RELEASE);
    _CP_CORE_YIELD_TO_CORE(0);
    bool skipReload = false;
    if (__atomic_load_n(&ap.wake, __ATOMIC_ACQUIRE) || gMACOS->nullCountdown) {
        for (int i = 0; i < 3; i++) _CP_CORE_YIELD_TO_CORE(1);
        if (gMACOS->nullCountdown) {
            gMACOS->nullCountdown--;
            skipReload = true;
        }
    }
    if (!skipReload) gMACOS->nullCountdown = ap.countdownReload;
    if (__atomic_load_n(&ap.wake, __ATOMIC_ACQUIRE) || gMACOS->nullCountdown) _OS_APP_WAKEUP();
    // A drag follows Option and Command as they change, without key events.
    if (gCP_CORE_HANDLERS.dragging && gCP_CORE_HANDLERS.dragging()) _Mac_Carbon_KeyModifiers(heldModifiers());
}

/* ---- events ------------------------------------------------------------ */

static void toCurrentEvent(const PLAT_EVENT &e, uint16_t what)
{
    ap.event.what = what;
    ap.event.message = uint32_t(e.keyCode & 0xFF) | (uint32_t(e.scanCode & 0xFF) << 8);
    ap.event.when = e.when;
    ap.event.where = {e.v, e.h};
    ap.event.modifiers = e.modifiers;
}

// A process command ("cmds" kind 1); 1 when handled.
static int32_t handleCommand(uint32_t cmd)
{
    switch (cmd) {
    case 0x61626F75:   // 'abou'
        if (!gMACOS->commandBusy) {
            gMACOS->commandBusy = 1;
            _CP_CORE_DISPATCH_ABOUTBOX();
            gMACOS->commandBusy = 0;
        }
        return 1;
    case 0x70726566:   // 'pref'
        if (!gMACOS->commandBusy) {
            gMACOS->commandBusy = 1;
            if (gCP_CORE_HANDLERS.prefPanels) gCP_CORE_HANDLERS.prefPanels(GETRESSTR(2062, 1));
            gMACOS->commandBusy = 0;
        }
        return 1;
    case 0x71756974:   // 'quit'
        CP_CORE_PROC_QUIT();
        return 1;
    case 0x7377696E:   // 'swin': swallowed while a dialog is in front
        return gCP_INPUT_HANDLERS.topDialogExists && gCP_INPUT_HANDLERS.topDialogExists();
    default:
        break;
    }
    // The Edit commands go to the front window.
    static const struct { uint32_t cmd; uint32_t msg; } kEdit[] = {
        {0x636F7079, 53}, {0x70617374, 54}, {0x63757420, 55}, {0x73616C6C, 56},
        {0x636C6561, 57}, {0x756E646F, 58}, {0x7265646F, 59},
    };
    for (const auto &e : kEdit)
        if (e.cmd == cmd) {
            if (gCP_INPUT_HANDLERS.editMenu) gCP_INPUT_HANDLERS.editMenu(e.msg);
            return 1;
        }
    return 0;
}

static void dispatchEvent(const PLAT_EVENT &e)
{
    switch (e.kind) {
    case PLAT_EV_KEY_DOWN:
    case PLAT_EV_KEY_REPEAT:
    case PLAT_EV_KEY_UP: {
        const uint16_t what = e.kind == PLAT_EV_KEY_DOWN ? 3 : e.kind == PLAT_EV_KEY_UP ? 4 : 5;
        toCurrentEvent(e, what);
        if (gMACOS->popupActive) break;
        if (!_CP_CORE_CALL_OSHOOK(&ap.event) && e.kind != PLAT_EV_KEY_UP) _MacKeyEvent(&ap.event);
        break;
    }
    case PLAT_EV_MODIFIERS:
        _Mac_Carbon_KeyModifiers(e.modifiers);
        break;
    case PLAT_EV_ACTIVATE:
    case PLAT_EV_DEACTIVATE:
        _CP_CORE_CONTEXT_SWITCH(e.kind == PLAT_EV_ACTIVATE);
        break;
    case PLAT_EV_MOUSE_DOWN:
        toCurrentEvent(e, 1);
        _MacMouseDown(e.button ? e.button : 1);
        break;
    case PLAT_EV_MOUSE_UP:   // the current event stays the mouse-down
        _MacMouseUp(e.button ? e.button : 1);
        break;
    case PLAT_EV_MOUSE_MOVE:
        ap.mouse = {e.v, e.h};
        _CP_CORE_DISPATCH_MOUSE_MOVED(ap.mouse);
        break;
    case PLAT_EV_WHEEL:
        _CP_CORE_DISPATCH_MOUSE_WHEEL(int16_t(e.wheel & 0xFFFF), CP_POINT{e.v, e.h}, e.horizontal);
        break;
    case PLAT_EV_APPLE: {
        CP_AEVENT ae{};
        ae.eventClass = e.aeClass;
        ae.eventID = e.aeID;
        if (!e.text.empty()) ae.items.push_back(e.text);
        CP_AE_DISPATCH(&ae, nullptr);
        break;
    }
    case PLAT_EV_DROP_TEXT:
        if (gCP_CORE_HANDLERS.dropFromDesktop && !(ap.flags & CP_AP_F_FACELESS))
            gCP_CORE_HANDLERS.dropFromDesktop(nullptr, e.text.c_str(), CP_POINT{e.v, e.h});
        break;
    case PLAT_EV_DROP_FILE: {
        if (gCP_CORE_HANDLERS.dropFromDesktop && !(ap.flags & CP_AP_F_FACELESS) &&
            gCP_CORE_HANDLERS.dropFromDesktop(e.text.c_str(), nullptr, CP_POINT{e.v, e.h}))
            break;
        CP_AEVENT ae{};
        ae.eventClass = CP_FOURCC("aevt");
        ae.eventID = CP_FOURCC("odoc");
        ae.items.push_back(e.text);
        CP_AE_DISPATCH(&ae, nullptr);
        break;
    }
    case PLAT_EV_COMMAND:
        handleCommand(e.aeID);
        break;
    default:
        break;
    }
}

void _Mac_EventCycle(int32_t modal)
{
    if (!gMACOS) return;
    const bool timerRuns = gMACOS->timerInstalled && !gMACOS->insideTimer;
    const double timeout = (timerRuns && !modal) ? -1.0 : gMACOS->idleInterval;
    const double deadline = timeout < 0 ? 1e300 : PLAT_SECONDS() + timeout;
    PLAT_EVENT ev;
    bool got = false;
    // However often the timer is due, events are read every few passes.
    constexpr int kPassesPerRead = 4;
    int passes = 0;
    for (;;) {
        double now = PLAT_SECONDS();
        if (timerRuns && now >= sNextFire && passes < kPassesPerRead) {
            sNextFire = now + gMACOS->idleInterval;
            _Mac_Timer();
            if (gSHELL_OPTIONS.quietIdle) quietNextFire(now);
            passes++;
            if (gMACOS->quit) break;
            continue;
        }
        passes = 0;
        if (now >= deadline && timeout >= 0) break;
        double wait = timeout < 0 ? 1e9 : deadline - now;
        if (timerRuns && sNextFire - now < wait) wait = sNextFire - now;
        if (wait < 0) wait = 0;
        if (gPLAT_DISPLAY->wait(wait, &ev)) {
            if (ev.kind == PLAT_EV_WAKE) continue;
            got = true;
            break;
        }
        if (gMACOS->quit) break;
    }
    if (got) {
        sQuietGap = 0;   // a person at work: the idle runs at its pace again
        dispatchEvent(ev);
    }
    if ((!gMACOS->timerInstalled || gMACOS->insideTimer) && !gMACOS->quit) _OS_NULL_EVENTS();
}

void _Mac_MAIN(void)
{
    while (gMACOS && !gMACOS->quit) _Mac_EventCycle(0);
}

/* ---- Apple event handlers ---------------------------------------------- */

static int16_t aeOpenApp(const CP_AEVENT *, CP_AEVENT *, uint32_t) { return 0; }
static int16_t aePrintDocs(const CP_AEVENT *, CP_AEVENT *, uint32_t) { return 0; }
static int16_t aeQuit(const CP_AEVENT *, CP_AEVENT *, uint32_t)
{
    return CP_CORE_PROC_QUIT() ? 0 : CP_AE_ERR_USER_CANCELED;
}
static int16_t aeOpenDocs(const CP_AEVENT *e, CP_AEVENT *, uint32_t)
{
    for (const std::string &path : e->items) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            CP_CORE_MESSAGEC("Document not found", -43, path.c_str(), "CP", CP_MSG_F_ALWAYS_LOG, 0);
            return -43;   // file not found
        }
        if (S_ISDIR(st.st_mode)) {
            CP_CORE_MESSAGEC("A folder is not a document", PFS_ERR_NOT_FILE, path.c_str(), "CP", CP_MSG_F_ALWAYS_LOG, 0);
            continue;   // the other documents still open
        }
        CP_FSSPEC spec;
        fillSpec(&spec, path, false);
        if (_CP_CORE_DISPATCH_FILE_DROP(&spec)) return CP_AE_ERR_USER_CANCELED;
    }
    return 0;
}

int32_t _Mac_INIT(void)
{
    if (!(ap.flags & CP_AP_F_FACELESS) && gPLAT_DISPLAY->setCursor) gPLAT_DISPLAY->setCursor(0);
    PLAT_SCREEN s{};
    if (gPLAT_DISPLAY->screen && gPLAT_DISPLAY->screen(0, &s)) ap.screenRect = {s.top, s.left, s.bottom, s.right};
    const uint32_t aevt = CP_FOURCC("aevt");
    sAEIds[0] = CP_AE_INSTALL_EVENT_HANDLER(aevt, CP_FOURCC("oapp"), aeOpenApp, 0);
    sAEIds[1] = CP_AE_INSTALL_EVENT_HANDLER(aevt, CP_FOURCC("pdoc"), aePrintDocs, 0);
    sAEIds[2] = CP_AE_INSTALL_EVENT_HANDLER(aevt, CP_FOURCC("quit"), aeQuit, 0);
    sAEIds[3] = CP_AE_INSTALL_EVENT_HANDLER(aevt, CP_FOURCC("odoc"), aeOpenDocs, 0);
    return 1;
}

void _Mac_EXIT_CLEANUP(void)
{
    if (gMACOS) gMACOS->timerInstalled = 0;
    for (uint32_t &id : sAEIds) {
        CP_AE_REMOVE_EVENT_HANDLER(id, 0, 0);
        id = 0;
    }
}

/* ---- the process ------------------------------------------------------- */

// The program file's creation date: its birth time where the file system
// keeps one, else its modification time.
static void logReleaseStamp(void)
{
    struct statx sx;
    if (!ap.appFile.path[0] || statx(AT_FDCWD, ap.appFile.path, 0, STATX_BTIME | STATX_MTIME, &sx) != 0) return;
    struct tm lt;
    const time_t t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    localtime_r(&t, &lt);
    char stamp[32];
    strftime(stamp, sizeof stamp, "%y%m%d%H.%M", &lt);
    CP_CORE_MESSAGEC("Software Release", 0, stamp, nullptr, 0, 1);
}

int _Mac_RUN(void)
{
    // 1. open files
    _Mac_RAISE_OPEN_FILES();
    // 2. the shell record
    gMACOS = static_cast<CP_MACOS *>(calloc(1, sizeof(CP_MACOS)));
    if (!gMACOS) return 1;
    // 3. system tests
    int32_t v = 0;
    if (TEST_GESTALT_VALUE(CP_FOURCC("drag"), &v)) gMACOS->dragPresent = uint8_t(v & 1);
    TEST_GESTALT_VALUE(CP_FOURCC("qd  "), &gMACOS->qdVersion);
    if (TEST_GESTALT_VALUE(CP_FOURCC("sysv"), &v)) gMACOS->sysVersion = v & 0xFFFF;
    if (gMACOS->sysVersion <= 0x0FFF) return 1;
    // 4. the application record
    memset(&ap, 0, sizeof ap);
    ap.companyFolder[0] = 3;
    memcpy(ap.companyFolder + 1, "QZT", 3);
    // 5. the application's files
    _Mac_FIND_APPSPEC();
    // 6. the application's parameters
    if (gSTD_APP_HANDLERS.SetAppParams) gSTD_APP_HANDLERS.SetAppParams();
    // 7. handlers and the main screen
    _Mac_INIT();
    // 8. screen metrics (no menu bar of the system: height 0)
    const int16_t menuBar = 0;
    ap.screenRect.top = menuBar;
    ap.screenWidth = int16_t(ap.screenRect.right - ap.screenRect.left);
    ap.usableHeight = int16_t(ap.screenRect.bottom - menuBar);
    ap.running = 1;
    ap.foreground = 1;
    ap.desktopRect = ap.screenRect;
    // 9. the library
    _CP_CORE_INIT();
    // 10. modifiers
    _Mac_Carbon_KeyModifiers(heldModifiers());
    // 11. the application's modules (busy cursor meanwhile)
    if (gPLAT_DISPLAY->setCursor) gPLAT_DISPLAY->setCursor(4);
    if (gSTD_APP_HANDLERS.InitAp) gSTD_APP_HANDLERS.InitAp();
    if (gPLAT_DISPLAY->setCursor) gPLAT_DISPLAY->setCursor(0);
    // 12. release stamp
    logReleaseStamp();
    // The system opens the application, then the documents it was given.
    PLAT_EVENT e;
    e.kind = PLAT_EV_APPLE;
    e.aeClass = CP_FOURCC("aevt");
    e.aeID = CP_FOURCC("oapp");
    PLAT_POST_EVENT(e);
    for (int i = 0; i < gSHELL_OPTIONS.docCount; i++) {
        e.aeID = CP_FOURCC("odoc");
        e.text = gSHELL_OPTIONS.docs[i];
        PLAT_POST_EVENT(e);
    }
    // 13. the main loop
    _Mac_MAIN();
    // 14. the library's exit
    _CP_CORE_EXIT();
    // 15.
    _Mac_EXIT_CLEANUP();
    return 0;
}
