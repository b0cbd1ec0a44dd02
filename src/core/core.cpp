/*
 * core.cpp -- the core record, the hook registry, yields, core variables,
 * the library's start-up and exit, and the dispatchers of the shell.
 *
 * Invariants:
 *  (1) hook and OS hook ids come from one counter starting at 1; 0 never
 *      names a hook.
 *  (2) pendingCount is the number of registered hooks whose mask has
 *      CP_HOOK_PENDING.
 *  (3) tableChanged is set by every registration and removal; a walk reads
 *      the entry count again before every step, so hooks appended during a
 *      walk run in the same walk.
 *  (4) a hook's busy byte is set only while its function runs; the walk
 *      clears it again, through the id when the table changed under it.
 *
 * Threading: main thread only. Other threads hand work back through the
 * asynchronous layer.
 */
#include "core/core.h"
#include "core/resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <unordered_set>

#include "core/async.h"
#include "core/calendar.h"
#include "core/cpt.h"
#include "core/desktop.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/input.h"
#include "core/message.h"
#include "core/mount.h"
#include "core/prefs.h"
#include "core/strings.h"
#include "core/timers.h"
#include "core/tools.h"

CP_CORE *gCORE;
uint8_t gNOSLEEP;
CP_CORE_HANDLERS gCP_CORE_HANDLERS;

// A name or text into a record field of cap bytes, cut to fit; the
// fallback stands in for a null src.
static void pcopy(uint8_t *dst, size_t cap, const uint8_t *src, const char *fallback)
{
    if (src) STR_LEFT(dst, src, uint32_t(cap - 1));
    else STR_C2P_MAX(fallback, dst, uint32_t(cap - 1));
}

// Appends an entry with the next id; 0 with the id given back when the
// table cannot grow.
template <class T> static uint32_t addEntry(std::vector<T> &table, T &entry)
{
    entry.id = ++gCORE->nextID;
    try {
        table.push_back(entry);
    } catch (...) {
        gCORE->nextID--;
        return 0;
    }
    gCORE->tableChanged = 1;
    return entry.id;
}

uint32_t CP_APP_HOOK_CALL(uint16_t code, uint32_t a, uint32_t b, uint32_t c, uint32_t d, void *p)
{
    return ap.appHook ? ap.appHook(code, a, b, c, d, p) : 0;
}

int32_t _CP_CORE_CREATE(void)
{
    if (gCORE) return 1;
    CP_CORE *c = new (std::nothrow) CP_CORE();
    if (!c) return 0;
    gCORE = c;
    CP_APBE_APPE_DEFAULT(&c->appearance);
    CP_APBE_BEHA_DEFAULT(&c->behaviour);
    return 1;
}

/* ---- hook registry -------------------------------------------------- */

uint32_t CP_CORE_HOOK_REGISTER_EXTENDED(CP_CORE_HOOK_PROC proc, uint32_t refcon, uint32_t mask,
                                        const uint8_t *name, uint16_t divider)
{
    if (!_CP_CORE_CREATE() || !proc) return 0;
    CP_CORE_HOOK h{};
    h.proc = proc;
    h.refcon = refcon;
    h.mask = mask;
    h.divider = divider ? divider : 1;
    h.active = 1;
    pcopy(h.name, sizeof h.name, name, "unknown hook");
    if (!addEntry(gCORE->hooks, h)) return 0;
    if (mask & CP_HOOK_PENDING) gCORE->pendingCount++;
    return h.id;
}

uint32_t CP_CORE_HOOK_REGISTER(CP_CORE_HOOK_PROC proc, uint32_t refcon, uint32_t mask, const uint8_t *name)
{
    return CP_CORE_HOOK_REGISTER_EXTENDED(proc, refcon, mask, name, 1);
}

void CP_CORE_HOOK_UNREGISTER(uint32_t id)
{
    if (!gCORE || !id) return;
    auto &hooks = gCORE->hooks;
    for (size_t i = 0; i < hooks.size(); i++) {
        if (hooks[i].id != id) continue;
        if (hooks[i].mask & CP_HOOK_PENDING) gCORE->pendingCount--;
        hooks.erase(hooks.begin() + ptrdiff_t(i));
        gCORE->tableChanged = 1;
        break;
    }
    auto &os = gCORE->osHooks;
    for (size_t i = 0; i < os.size(); i++) {
        if (os[i].id != id) continue;
        os.erase(os.begin() + ptrdiff_t(i));
        gCORE->tableChanged = 1;
        break;
    }
}

void CP_CORE_HOOK_CALL(uint32_t walkMask)
{
    if (!gCORE) return;
    auto &hooks = gCORE->hooks;
    size_t i = 0;
    while (i < hooks.size()) {
        CP_CORE_HOOK *h = &hooks[i];
        if (!h->active || (h->busy && !(h->mask & CP_HOOK_REENTRANT))) {
            i++;
            continue;
        }
        if (h->divider > 1) {
            if (++h->counter < h->divider) {
                i++;
                continue;
            }
            h->counter = 0;
        }
        if (!(walkMask & h->mask) || ((walkMask & CP_HOOK_NESTED) && !h->noSleep)) {
            i++;
            continue;
        }

        h->busy = 1;
        gCORE->tableChanged = 0;
        const uint32_t id = h->id;
        const CP_CORE_HOOK *array = hooks.data();
        const size_t count = hooks.size();
        const uint8_t wasRunning = ap.running;
        gNOSLEEP = 0;
        h->proc(h->refcon);

        // The walk goes on behind the hook's place in the table as it is
        // now: a hook that removed itself or an earlier entry makes no
        // successor miss its turn.
        size_t next = i + 1;
        if (gCORE->tableChanged || hooks.data() != array || hooks.size() != count) {
            next = i;   // removed itself: its successor moved into its place
            for (size_t j = 0; j < hooks.size(); j++)
                if (hooks[j].id == id) next = j + 1;
        }
        if (next > 0 && next - 1 < hooks.size() && hooks[next - 1].id == id) {
            hooks[next - 1].busy = 0;
            hooks[next - 1].noSleep = gNOSLEEP;
        }
        // A quit accepted inside the hook ends the walk. The busy byte is
        // cleared first, so the exit's idle walks still reach the hook.
        if (wasRunning == 1 && ap.running == 0) return;
        i = next;
    }
}

uint32_t CP_CORE_HOOK_REGISTER_OSHOOK(CP_CORE_OSHOOK_PROC proc, uint32_t refcon, const uint8_t *name)
{
    if (!_CP_CORE_CREATE() || !proc) return 0;
    CP_CORE_OSHOOK h{};
    h.proc = proc;
    h.refcon = refcon;
    pcopy(h.name, sizeof h.name, name, "unknown OS hook");
    return addEntry(gCORE->osHooks, h);
}

int32_t _CP_CORE_CALL_OSHOOK(CP_EVENT *event)
{
    if (!gCORE) return 0;
    CP_EVENT *ev = event;
    for (size_t i = 0; i < gCORE->osHooks.size(); i++) {
        const CP_CORE_OSHOOK h = gCORE->osHooks[i];
        if (h.proc(&ev, h.refcon)) return 1;
    }
    return 0;
}

// Exit walks: from the last entry to the first, every active entry whose
// mask is exactly `mask`, each exactly once even when a call changes the
// table (the walk then starts again from the end, skipping those done).
static void exitWalk(uint32_t mask)
{
    std::unordered_set<uint32_t> done;
    bool again = true;
    while (again) {
        again = false;
        for (size_t i = gCORE->hooks.size(); i-- > 0;) {
            const CP_CORE_HOOK h = gCORE->hooks[i];
            if (!h.active || h.mask != mask || done.count(h.id)) continue;
            done.insert(h.id);
            gCORE->tableChanged = 0;
            const size_t count = gCORE->hooks.size();
            h.proc(h.refcon);
            if (gCORE->tableChanged || gCORE->hooks.size() != count) {
                again = true;
                break;
            }
        }
    }
}

/* ---- yields and the core idle ---------------------------------------- */

void _CP_CORE_YIELD_TO_CORE(int32_t nested)
{
    CP_TIMERS_IDLE();
    if (!gCORE || !ap.running) return;
    uint32_t walk = ap.foreground ? CP_HOOK_FOREGROUND : CP_HOOK_BACKGROUND;
    if (nested) walk |= CP_HOOK_NESTED;
    const uint16_t extra = uint16_t(gCORE->behaviour.extraYields + ap.extraYields);
    if (extra) {
        gCORE->nested = 1;
        for (uint16_t i = 0; i < extra && ap.running; i++) CP_CORE_HOOK_CALL(walk);
        gCORE->nested = 0;
    }
    if (ap.running) CP_CORE_HOOK_CALL(walk);
}

void CP_CORE_YIELD_TO_ME(void) { _OS_NULL_EVENTS(); }

void CP_CORE_YIELD_TO_OS(void)
{
    _OS_SYS_NULL_EVENTS();
    CP_TIMERS_IDLE();
}

void CP_CORE_YIELD_TO_ALL(void)
{
    CP_CORE_YIELD_TO_OS();
    CP_CORE_YIELD_TO_ME();
}

void CP_CORE_YIELD_NO_SLEEP(void)
{
    gNOSLEEP = 1;
    __atomic_store_n(&ap.wake, 1, __ATOMIC_RELEASE);
}

int32_t CP_CORE_USER_ABORTED(void) { return TestUserAbort(); }

// The time of day as one word: hours, minutes, seconds and frame of the
// current time-code format, so the GUI idles at most once per frame. Reads
// the clock into ap.curTime.
static uint32_t timeOfDayWord(void)
{
    CPT now;
    CPT_GET(&now);
    const SMPTERec tc = CPT_TC(&now);
    return SMPTE_TO_WORD(&tc);
}

void _CP_CORE_IDLE(uint32_t)
{
    CP_APP_HOOK_CALL(CP_APP_HOOK_IDLE, 0, 0, 0, 0, nullptr);
    if (gSTD_APP_HANDLERS.NullAp) gSTD_APP_HANDLERS.NullAp();
    if (!gCORE || !ap.running) return;
    CP_TIMERS_IDLE();
    if (!gCORE->nested && !(ap.flags & CP_AP_F_FACELESS)) {
        const uint32_t tod = timeOfDayWord();
        if (tod != gCORE->lastGuiIdleTime) {
            gCORE->lastGuiIdleTime = tod;
            if (gCP_CORE_HANDLERS.guiIdle) gCP_CORE_HANDLERS.guiIdle();
        }
    }
    _CP_CORE_ERROR_IDLE();
}

/* ---- core variables --------------------------------------------------- */

static CP_CORE_VAR *findVar(uint32_t id)
{
    if (!gCORE) return nullptr;
    for (auto &v : gCORE->vars)
        if (v.id == id) return &v;
    return nullptr;
}

static int32_t registerVar(const uint8_t *name, uint32_t id, uint32_t value, const uint8_t *str)
{
    if (!_CP_CORE_CREATE()) return 0;
    CP_CORE_VAR_UNREGISTER(id);
    CP_CORE_VAR v{};
    v.id = id;
    v.value = value;
    // The company code's name defaults to the application's text for it.
    if (!name && id == CP_VAR_COMPANY) name = GETRESSTR(2050, 2);
    pcopy(v.name, sizeof v.name, name, "");
    if (str) pcopy(v.string, sizeof v.string, str, "");
    try {
        gCORE->vars.push_back(v);
    } catch (...) {
        return 0;
    }
    return 1;
}

int32_t CP_CORE_VAR_REGISTER(const uint8_t *name, uint32_t id, uint32_t value)
{
    return registerVar(name, id, value, nullptr);
}

int32_t CP_CORE_VAR_REGISTER_STRING(const uint8_t *name, uint32_t id, const uint8_t *value)
{
    if (!value || !id) return 0;
    return registerVar(name, id, 0, value);
}

int32_t CP_CORE_VAR_GET(uint32_t id, uint32_t *value)
{
    const CP_CORE_VAR *v = findVar(id);
    if (!v) return 0;
    if (value) *value = v->value;
    return 1;
}

int32_t CP_CORE_VAR_GET_STRING(uint32_t id, uint8_t *value)
{
    const CP_CORE_VAR *v = findVar(id);
    if (!v) return 0;
    if (value) memcpy(value, v->string, size_t(v->string[0]) + 1);
    return 1;
}

int32_t CP_CORE_VAR_UNREGISTER(uint32_t id)
{
    if (!gCORE) return 0;
    auto &vars = gCORE->vars;
    for (size_t i = 0; i < vars.size(); i++) {
        if (vars[i].id != id) continue;
        vars.erase(vars.begin() + ptrdiff_t(i));
        return 1;
    }
    return 0;
}

/* ---- accessors -------------------------------------------------------- */

CP_FSSPEC *CP_CORE_GET_CURAPPFILE(void) { return &ap.appFile; }
CP_FSSPEC *CP_CORE_GET_HOMEDIR(void) { return &ap.homeDir; }
CP_APBE_APPE *CP_CORE_GET_APPEARANCE(void) { return gCORE ? &gCORE->appearance : nullptr; }
CP_APBE_BEHA *CP_CORE_GET_BEHAVIOR(void) { return gCORE ? &gCORE->behaviour : nullptr; }

/* ---- crash check ------------------------------------------------------ */

static const uint8_t kCrashcheck[] = {10, 'C', 'r', 'a', 's', 'h', 'c', 'h', 'e', 'c', 'k'};

// The crash marker in the settings folder; 0 when there is no such folder.
static int32_t crashCheckSpec(CP_FSSPEC *spec)
{
    if (!FT_GET_SETTINGS_FOLDER(spec)) return 0;
    memcpy(spec->name, kCrashcheck, sizeof kCrashcheck);
    return 1;
}

/* ---- start-up and exit ------------------------------------------------ */

int32_t _CP_CORE_INIT(void)
{
    // 1. the core record
    if (!_CP_CORE_CREATE()) return 0;
    _CP_RES_INIT();   // the application's resources, before anything reads them
    // 2. the company code
    if (!findVar(CP_VAR_COMPANY)) {
        static const uint8_t kQZT[] = {4, 'Q', 'Z', 'T', ' '};
        CP_CORE_VAR_REGISTER_STRING(nullptr, CP_VAR_COMPANY, kQZT);
    }
    _CP_FS_OBJ_HOST_VARS_INIT();   // this machine's name and address
    // 3. crash check
    CP_FSSPEC crash;
    if (crashCheckSpec(&crash)) {
        FT_FILEREF *ref = nullptr;
        if (FT_FILE_EXISTS(&crash)) {
            CP_CORE_VAR_REGISTER(kCrashcheck, CP_VAR_CRASHCHECK, 1);
        } else if (FT_W_OPEN_EXTENDED(&crash, ap.creator, CP_FOURCC("pref"), &ref, 0, 0)) {
            FT_W_SET_EOF(ref, 0);
            FT_W_CLOSE_EXTENDED(&ref);
        }
    }
    // 4. date and time
    _DTU_INIT();
    CPT_GET(nullptr);
    // 5. appearance and behaviour: defaults, stored preferences, apply
    CP_APBE_APPE_DEFAULT(&gCORE->appearance);
    CP_APBE_BEHA_DEFAULT(&gCORE->behaviour);
    CP_APBE_READ(&gCORE->appearance, &gCORE->behaviour);
    CP_APBE_BEHA_APPLY(&gCORE->behaviour);
    CP_APBE_APPE_APPLY(&gCORE->appearance);
    // 6. unique ids, tick count and the desktop
    _INIT_TOOLS();
    CP_TIMERS_IDLE();
    _CP_DESKTOP_INIT();
    // 7. the GUI
    if (!(ap.flags & CP_AP_F_FACELESS)) {
        if (gCP_CORE_HANDLERS.guiInit) gCP_CORE_HANDLERS.guiInit();
        if ((gCORE->behaviour.windowFlags & CP_APBE_WF_BACKDROP) && gCP_CORE_HANDLERS.makeBackdrop)
            gCP_CORE_HANDLERS.makeBackdrop();
    }
    // 8. the application's libraries
    if (gSTD_APP_HANDLERS.InitLibs) gSTD_APP_HANDLERS.InitLibs();
    // 9.
    CP_APP_HOOK_CALL(CP_APP_HOOK_STARTED, 0, 0, 0, 0, nullptr);
    // 10. asynchronous layer
    _CP_ASYNC_INIT();
    // 11. error window and error log
    CP_APBE_BEHA_APPLY_LOG(&gCORE->behaviour);
    // 12. the "Core" idle hook
    static const uint8_t kCore[] = {4, 'C', 'o', 'r', 'e'};
    CP_CORE_HOOK_REGISTER_EXTENDED(_CP_CORE_IDLE, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kCore, 1);
    return 1;
}

int32_t _CP_CORE_EXIT(void)
{
    if (!gCORE) return 1;
    // 1.
    gCORE->exiting = 1;
    // 2. let pending work finish
    while (gCORE->pendingCount) {
        const uint32_t walk = ap.foreground ? CP_HOOK_FOREGROUND : CP_HOOK_BACKGROUND;
        CP_TIMERS_IDLE();
        CP_CORE_HOOK_CALL(walk);
    }
    // 3. early exit hooks
    exitWalk(CP_HOOK_EARLY_EXIT);
    // 4. preferences
    CP_APBE_STORE(&gCORE->appearance, &gCORE->behaviour);
    // 5.
    CP_APP_HOOK_CALL(CP_APP_HOOK_EXITING, 0, 0, 0, 0, nullptr);
    // 6. the unique-id counter
    _KILL_TOOLS();
    // 7. error window and error log
    _CP_CORE_ERROR_KILL();
    // 8. the GUI
    if (!(ap.flags & CP_AP_F_FACELESS) && gCP_CORE_HANDLERS.guiKill) gCP_CORE_HANDLERS.guiKill();
    // 9. late exit hooks
    exitWalk(CP_HOOK_LATE_EXIT);
    // 10. a clean end: no crash marker
    CP_FSSPEC crash;
    if (crashCheckSpec(&crash)) FT_DELETE(&crash);
    // 11. the desktop
    _CP_DESKTOP_KILL();
    return 1;
}

/* ---- quit, activation and dispatch ------------------------------------ */

int32_t CP_CORE_PROC_QUIT(void)
{
    if (!ap.running) return 1;
    const int32_t agreed = gSTD_APP_HANDLERS.KillAp ? gSTD_APP_HANDLERS.KillAp() : 1;
    if (agreed) {
        ap.running = 0;
        _OS_APP_QUIT();
        return 1;
    }
    ap.running = 1;
    return 0;
}

void CP_CORE_PROC_RELAUNCH(void) { _OS_APP_RELAUNCH(); }
void CP_CORE_OS_REBOOT(void) { _OS_SYS_REBOOT(); }
void CP_CORE_OS_SHUTDOWN(void) { _OS_SYS_SHUTDOWN(); }

void _CP_CORE_CONTEXT_SWITCH(int32_t active)
{
    const uint8_t a = active ? 1 : 0;
    if (a == ap.foreground) return;
    ap.foreground = a;
    if (!(ap.flags & CP_AP_F_FACELESS) && gCP_CORE_HANDLERS.showBackdrop) gCP_CORE_HANDLERS.showBackdrop(a);
    if (!(ap.flags & CP_AP_F_FACELESS) && a) _CP_DESKTOP_ACTIVATE();
    if (!(ap.flags & CP_AP_F_FACELESS) && gCP_CORE_HANDLERS.contextSwitch) gCP_CORE_HANDLERS.contextSwitch(a);
    CP_APP_HOOK_CALL(a ? CP_APP_HOOK_ACTIVATED : CP_APP_HOOK_DEACTIVATED, 0, 0, 0, 0, nullptr);
    if (gSTD_APP_HANDLERS.SuspendResumeEvent) gSTD_APP_HANDLERS.SuspendResumeEvent(a);
}

int32_t _CP_CORE_DISPATCH_KEY_HIT(uint16_t key)
{
    const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR();
    if (b && (b->keyFlags & 1)) return 1;
    // Shift or Command with "o": the window layers' order is checked first
    if ((ap.event.modifiers & (CP_MOD_CMD | CP_MOD_SHIFT)) && key == 'o' && gCP_CORE_HANDLERS.checkZOrder)
        gCP_CORE_HANDLERS.checkZOrder();
    if (gCP_CORE_HANDLERS.keyFilter && gCP_CORE_HANDLERS.keyFilter(&key)) return 1;
    CP_APP_HOOK_CALL(CP_APP_HOOK_KEY, key, 0, 0, 0, nullptr);
    if (gSTD_APP_HANDLERS.DoApKey) gSTD_APP_HANDLERS.DoApKey(key);
    if ((key == CP_KEY_ENTER || key == CP_KEY_RETURN || key == CP_KEY_ESCAPE) && gCP_CORE_HANDLERS.dialogKey && gCP_CORE_HANDLERS.dialogKey(key))
        return 1;
    if (gCP_CORE_HANDLERS.windKeyAll) gCP_CORE_HANDLERS.windKeyAll(key);
    return 1;
}

void _CP_CORE_DISPATCH_MENU_SETUP(void)
{
    CP_APP_HOOK_CALL(CP_APP_HOOK_MENU_SETUP, 0, 0, 0, 0, nullptr);
    if (gCP_CORE_HANDLERS.windowMenuSetup) gCP_CORE_HANDLERS.windowMenuSetup();
    if (gCP_CORE_HANDLERS.textMenusAdjust) gCP_CORE_HANDLERS.textMenusAdjust();
    if (gSTD_APP_HANDLERS.AdjustMenus) gSTD_APP_HANDLERS.AdjustMenus();
    if (gCP_CORE_HANDLERS.windSendEvent) gCP_CORE_HANDLERS.windSendEvent(CP_WM_MENUSETUP, 0, 0, 0, 1, nullptr);
}

int32_t _CP_CORE_DISPATCH_MENU_HIT(uint32_t menu, uint32_t item)
{
    if (menu == uint32_t(CP_MENU_ID_APPLE)) {
        if (item == 1) {
            if (gCP_CORE_HANDLERS.showHandyAbout) gCP_CORE_HANDLERS.showHandyAbout(0, 2000, GETRESSTR(2050, 1));
            return 1;
        }
        item -= 1;
    }
    const uint32_t command = gCP_CORE_HANDLERS.menuCommand ? gCP_CORE_HANDLERS.menuCommand(menu, item) : 0;
    uint32_t cmd = command;
    if (CP_APP_HOOK_CALL(CP_APP_HOOK_MENU_HIT, 0, 0, menu, item, &cmd)) return 1;
    if (gCP_CORE_HANDLERS.windSendEvent &&
        gCP_CORE_HANDLERS.windSendEvent(CP_WM_MENU, int16_t(menu), int16_t(item), 0, 1, nullptr))
        return 1;
    switch (menu) {
    case CP_MENU_ID_ARRANGE:
    case CP_MENU_ID_WINDOW:
        if (gCP_CORE_HANDLERS.handleWindowMenu) gCP_CORE_HANDLERS.handleWindowMenu(menu, item);
        break;
    case CP_MENU_ID_TEXT_STYLE:
    case CP_MENU_ID_TEXT_SIZE:
    case CP_MENU_ID_TEXT_FONT:
        if (gCP_CORE_HANDLERS.textMenus) gCP_CORE_HANDLERS.textMenus(menu, item);
        break;
    default:
        if (gSTD_APP_HANDLERS.HandleMenu) gSTD_APP_HANDLERS.HandleMenu(menu, item);
        break;
    }
    return 1;
}

void _CP_CORE_DISPATCH_ABOUTBOX(void)
{
    if (gSTD_APP_HANDLERS.AboutMe) gSTD_APP_HANDLERS.AboutMe();
}

int32_t _CP_CORE_DISPATCH_FILE_DROP(CP_FSSPEC *spec)
{
    if (CP_APP_HOOK_CALL(CP_APP_HOOK_OPEN_DOC, 0, 0, 0, 0, spec)) return 0;
    const int32_t r = gSTD_APP_HANDLERS.OpenDoc ? gSTD_APP_HANDLERS.OpenDoc(spec) : 0;
    if (r == 0) {   // nobody took it: said, not dropped silently
        std::string path;
        if (FT_SPEC_TO_PATH(spec, path)) path = STR_TEXT(spec->name);
        CP_CORE_MESSAGEC("No module opens this document", 0, path.c_str(), "CP", CP_MSG_F_ALWAYS_LOG, 0);
    }
    return r;
}

void _CP_CORE_DISPATCH_MOUSE_MOVED(CP_POINT where)
{
    ap.lastMouseMoveTick = gTICKS;
    if (!(ap.flags & CP_AP_F_FACELESS) && gCP_CORE_HANDLERS.tooltipsMouseMove)
        gCP_CORE_HANDLERS.tooltipsMouseMove(where);
}

void _CP_CORE_DISPATCH_MOUSE_WHEEL(int16_t delta, CP_POINT where, int32_t horizontal)
{
    if (gCP_CORE_HANDLERS.mouseWheel) gCP_CORE_HANDLERS.mouseWheel(delta, where, horizontal);
}
