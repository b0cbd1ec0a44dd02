/*
 * core.cpp -- the core record, the hook registry, yields and core
 * variables (start-up, exit and the dispatchers: corestart.cpp).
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
#include "core/corestart.h"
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

void _CP_CORE_HOOK_EXIT_WALK(uint32_t mask)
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
