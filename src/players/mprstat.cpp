/*
 * mprstat.cpp -- status services, hooks, timers, pending clip lists,
 * automatic clip detection and the broadcast of a player's idle step (see
 * mprstat.h).
 */
#include "players/mprstat.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/cpt.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/timers.h"
#include "players/mprsrv.h"

namespace {

// Holds what a player tells the outside about itself: its status and description, the hooks and
// timers that follow them, and the lists of clips that came or went. Services find the player by
// id, alter its MPR_DEVICE and raise statusChanged where something really changed; they call no
// hooks themselves. _MPR_DEV_BROADCAST later turns those marks into calls, so several changes go
// out together. Hooks are outside code that may alter the hook list, the timers or the player, so
// the loops here walk copies and test that the player still exists after each call.
constexpr const char *kLocation = "MPR";

// Id 0 gives null without a search, so callers treat it like an unknown player.
MPR_DEVICE *player(uint32_t device) { return device ? _MPR_DEV_FIND(nullptr, device, 0) : nullptr; }

bool hasPair(const MPR_DEVICE *d, MPR_STATUS_HOOK hook, uint32_t context)
{
    // Hook and context together identify a pair: the same hook with another context is a separate
    // registration.
    for (const MPR_STATUS_HOOK_PAIR &p : d->statusHooks)
        if (p.hook == hook && p.context == context) return true;
    return false;
}

// Every pair registered now, each called while it is still registered
// (invariant 3). False when a hook removed the player.
bool callHooks(MPR_DEVICE *d, const MPR_STATUS *status, const MPR_DESCRIPTION *description)
{
    if (d->statusHooks.empty()) return true;
    // A hook may add or delete pairs, which would invalidate iterators into the live vector. A
    // pair added during the round waits for the next broadcast.
    const std::vector<MPR_STATUS_HOOK_PAIR> round = d->statusHooks;
    const uint32_t id = d->setup.deviceId;
    for (const MPR_STATUS_HOOK_PAIR &p : round) {
        // With A, B and C registered and A deleting B, the copy still holds B; this test skips it
        // and C still gets its call.
        if (!hasPair(d, p.hook, p.context)) continue;
        p.hook(id, status, description, p.context);
        // After false, callers must not touch d again.
        if (!_MPR_DEV_EXISTS(d)) return false;
    }
    return true;
}

MPR_TIMER *timerById(uint32_t id, MPR_DEVICE **owner)
{
    if (!gMPRSYS || !id) return nullptr;
    // Timer ids are shared by all players, so the search crosses every player's list. The owner is
    // written only on a hit.
    for (MPR_DEVICE *d = gMPRSYS->players; d; d = d->next)
        for (MPR_TIMER *t = d->timers; t; t = t->next)
            if (t->id == id) {
                if (owner) *owner = d;
                return t;
            }
    return nullptr;
}

// The position as a time stamp of day 0.
CPT stamp(uint32_t position)
{
    CPT t{};
    CPT_SET_TC(&t, SMPTE_FROM_WORD(position));
    return t;
}

// Step 1: the timers, when the position moved forward.
bool runTimers(MPR_DEVICE *d)
{
    // True means the player still exists, whether or not a timer fired; false means a timer hook
    // removed it.
    const uint32_t pos = d->status.position;
    if (pos == d->lastTimerPosition) return true;
    const CPT now = stamp(pos), before = stamp(d->lastTimerPosition);
    // Stored for backward moves too, so the next step is measured from the new place: after a jump
    // from 10:00 to 5:00, 5:01 counts as forward.
    d->lastTimerPosition = pos;
    // A backward move touches no timer. A fired one is re-armed only when a later forward step
    // still finds the position short of its time.
    if (CPT_COMPARE(&now, &before, nullptr) <= 0) return true;
    // Ids are kept instead of pointers because a hook may unregister, and so free, any timer in
    // the list.
    std::vector<uint32_t> ids;
    for (MPR_TIMER *t = d->timers; t; t = t->next) ids.push_back(t->id);
    const CPT at = now;
    for (uint32_t id : ids) {
        MPR_DEVICE *owner = nullptr;
        MPR_TIMER *t = timerById(id, &owner);
        if (!t || owner != d) continue;   // a hook removed it
        // Every bit of the mask must be set; mask 0 fits any transport state. A timer skipped here
        // keeps its fired mark.
        if ((t->mask & d->status.transport) != t->mask) continue;
        const CPT watched = stamp(t->time);
        // The position has not reached the timer's time, so the timer is armed again for the next
        // pass.
        if (!CPT_AFTER(&at, &watched)) {
            t->fired = 0;
            continue;
        }
        if (t->fired) continue;
        // Set before the call, so that MPR_TIMER_RESET from inside the hook is not overwritten
        // afterwards.
        t->fired = 1;
        const uint32_t position = pos;
        // All that the call needs is read first, since the hook may unregister its own timer and
        // free t.
        const MPR_TIMER_HOOK hook = t->hook;
        const uint32_t c1 = t->context[0], c2 = t->context[1], c3 = t->context[2];
        const uint32_t again = hook ? hook(&position, c1, c2, c3) : 0;
        if (!_MPR_DEV_EXISTS(d)) return false;
        // A non-zero answer re-arms the timer, which then fires again at the next forward step
        // past its time. It is looked up anew because t may be gone.
        if (again && (t = timerById(id, nullptr))) t->fired = 0;
    }
    return true;
}

void say(const char *text, uint32_t outPoint, const uint8_t *name)
{
    // The out point is sent as a frame count; 0 goes out as plain 0.
    const SMPTERec tc = SMPTE_FROM_WORD(outPoint);
    CP_CORE_MESSAGEC(text, outPoint ? int32_t(SMPTE_TIME2FRAMES(&tc)) : 0, STR_TEXT(name).c_str(), kLocation, 0,
                     CP_MSG_LEVEL_2);
}

// A list's entries by name: find answers the first entry (in list order)
// whose name compares equal, as a walk from the front would.
struct ByName {
    // Only a reference: the list must stay alive and unchanged while the index is in use.
    const std::vector<MPR_CLIPSPEC> &list;
    std::vector<uint32_t> order;
    explicit ByName(const std::vector<MPR_CLIPSPEC> &l) : list(l), order(l.size())
    {
        for (uint32_t i = 0; i < order.size(); i++) order[i] = i;
        // Stability keeps equal names in list order. Names B, A, B give the order 1, 0, 2, so a
        // search for B lands on entry 0.
        std::stable_sort(order.begin(), order.end(),
                         [this](uint32_t a, uint32_t b) { return STR_COMPARE(list[a].name, list[b].name) < 0; });
    }
    const MPR_CLIPSPEC *find(const uint8_t *name) const
    {
        const auto it = std::lower_bound(order.begin(), order.end(), name, [this](uint32_t i, const uint8_t *n) {
            return STR_COMPARE(list[i].name, n) < 0;
        });
        // lower_bound stops at the first name not less than the wanted one, which may be a
        // different name, so equality is tested as well.
        return it != order.end() && STR_COMPARE(list[*it].name, name) == 0 ? &list[*it] : nullptr;
    }
};

// The key of a pending entry: the device clip number at offset 72.
uint32_t keyOf(const MPR_CLIPSPEC &c) { return c.material[1]; }

// The latest report wins: the clip enters one list and leaves the other, so a clip added and then
// removed is pending only as removed.
void merge(std::vector<MPR_CLIPSPEC> &into, std::vector<MPR_CLIPSPEC> &other, const MPR_CLIPSPEC &spec)
{
    const uint32_t key = keyOf(spec);
    // Without a key nothing can be matched, so the entry is appended and the other list is left
    // alone.
    if (!key) {
        into.push_back(spec);
        return;
    }
    bool found = false;
    for (MPR_CLIPSPEC &e : into)
        if (keyOf(e) == key) {
            e = spec;
            found = true;
        }
    // Walks backwards so that an erase shifts only entries already visited.
    for (size_t i = other.size(); i-- > 0;)
        if (keyOf(other[i]) == key) other.erase(other.begin() + ptrdiff_t(i));
    if (!found) into.push_back(spec);
}

// On sets the bits when none is set, off clears them when any is set; a
// change marks the status changed.
void modifyBits(MPR_DEVICE *d, uint32_t &word, uint32_t bits, int32_t on)
{
    // With word 1 and bits 3, on changes nothing because one bit is already set, while off clears
    // the word to 0.
    if (!bits || (on ? (word & bits) != 0 : (word & bits) == 0)) return;
    word = on ? word | bits : word & ~bits;
    d->statusChanged = 1;
}

}  // namespace

/* ---- reads ------------------------------------------------------------------------------ */

int32_t MPR_GET_STATUS(uint32_t device, MPR_STATUS *status)
{
    MPR_DEVICE *d = player(device);
    if (!d) return 0;
    // The stored block itself gets the id, even when the caller passes no buffer and only asks
    // whether the player exists.
    if (!d->status.deviceId) d->status.deviceId = device;
    if (status) *status = d->status;
    return 1;
}

int32_t MPR_DESCRIBE(uint32_t device, MPR_DESCRIPTION *description)
{
    MPR_DEVICE *d = player(device);
    if (!d) return 0;
    if (description) {
        // Unlike MPR_GET_STATUS, the id is filled in only when a buffer is given.
        if (!d->description.deviceId) d->description.deviceId = device;
        *description = d->description;
    }
    return 1;
}

/* ---- hooks and timers ---------------------------------------------------------------------- */

int32_t MPR_ADD_STATUS_HOOK(uint32_t device, MPR_STATUS_HOOK hook, uint32_t context)
{
    MPR_DEVICE *d = player(device);
    if (!d || !hook) return 0;
    // Registering twice succeeds without a second entry, so one delete is enough to end the calls.
    if (hasPair(d, hook, context)) return 1;
    try {
        d->statusHooks.push_back({hook, context});
    } catch (const std::bad_alloc &) {
        return 0;
    }
    return 1;
}

int32_t MPR_DEL_STATUS_HOOK(uint32_t device, MPR_STATUS_HOOK hook, uint32_t context)
{
    MPR_DEVICE *d = player(device);
    if (!d) return 0;
    auto &v = d->statusHooks;
    const auto it = std::find_if(v.begin(), v.end(), [&](const MPR_STATUS_HOOK_PAIR &p) {
        return p.hook == hook && p.context == context;
    });
    if (it == v.end()) return 0;
    // Allowed from inside a hook, because callHooks walks its own copy.
    v.erase(it);
    return 1;
}

uint32_t MPR_TIMER_REGISTER(MPR_TIMER_HOOK hook, uint32_t time, uint32_t device, uint32_t mask, uint32_t context1,
                            uint32_t context2, uint32_t context3)
{
    MPR_DEVICE *d = player(device);
    if (!d) return 0;
    // The new timer starts unfired, so one whose time has already passed fires at the next forward
    // step that its mask allows.
    auto *t = new (std::nothrow) MPR_TIMER{};
    if (!t) return 0;
    // After the counter wraps, 0 and ids still held by a live timer are passed over.
    do {
        ++gMPRSYS->timerIds;
    } while (!gMPRSYS->timerIds || timerById(gMPRSYS->timerIds, nullptr));
    t->id = gMPRSYS->timerIds;
    t->time = time;
    t->hook = hook;
    t->mask = mask;
    t->context[0] = context1;
    t->context[1] = context2;
    t->context[2] = context3;
    // Appending at the end makes runTimers visit timers in the order of registration.
    MPR_TIMER **tail = &d->timers;
    MPR_TIMER *last = nullptr;
    while (*tail) {
        last = *tail;
        tail = &(*tail)->next;
    }
    t->prev = last;
    *tail = t;
    return t->id;
}

void MPR_TIMER_RESET(uint32_t timer)
{
    if (MPR_TIMER *t = timerById(timer, nullptr)) t->fired = 0;
}

void MPR_TIMER_UNREGISTER(uint32_t *timer)
{
    if (!timer || !*timer) return;
    MPR_DEVICE *d = nullptr;
    if (MPR_TIMER *t = timerById(*timer, &d)) {
        // A null prev marks the head, so the player's own list pointer has to move on.
        if (t->prev) t->prev->next = t->next;
        else d->timers = t->next;
        if (t->next) t->next->prev = t->prev;
        delete t;
    }
    *timer = 0;
}

void _MPR_TIMERS_FREE(MPR_DEVICE *d)
{
    while (MPR_TIMER *t = d->timers) {
        // The head moves on before the delete, so the list does not point at freed memory.
        d->timers = t->next;
        delete t;
    }
}

/* ---- for drivers ----------------------------------------------------------------------------- */

void _MPR_DEV_MODIFY_STATUS(MPR_DEVICE *d, int32_t, uint32_t bits, int32_t on)
{
    if (!d) return;
    uint32_t &w = d->status.transport;
    modifyBits(d, w, bits, on);
    // Starting from idle, switching playing on gives idle and playing, and the second test then
    // drops idle. Switching playing off leaves 0, which becomes idle again.
    if (w == 0) modifyBits(d, w, MPR_TR_IDLE, 1);
    else if ((w & MPR_TR_IDLE) && w != MPR_TR_IDLE) modifyBits(d, w, MPR_TR_IDLE, 0);
}

void _MPR_DEV_MODIFY_DEV_STATUS(MPR_DEVICE *d, uint32_t bits, int32_t on)
{
    if (d) modifyBits(d, d->status.deviceState, bits, on);
}

void _MPR_DEV_MODIFIED_CLIP_STATUS(MPR_DEVICE *d, const MPR_OPEN_CLIP *clip)
{
    if (!d || !clip) return;
    MPR_STATUS &s = d->status;
    // The count is capped at the array's size before it is used as a bound.
    const uint16_t n = s.playCount < MPR_OPEN_PLAY_MAX ? s.playCount : MPR_OPEN_PLAY_MAX;
    for (uint16_t i = 0; i < n; i++) {
        MPR_STATUS_CLIP &e = s.play[i];
        if (e.ref != clip->ref) continue;
        // Only a real difference marks the status, so repeated calls with the same points cause no
        // broadcast.
        if (e.inPoint != clip->inPoint) {
            e.inPoint = clip->inPoint;
            d->statusChanged = 1;
        }
        if (e.outPoint != clip->outPoint) {
            e.outPoint = clip->outPoint;
            d->statusChanged = 1;
        }
        return;
    }
}

/* ---- clip lists ------------------------------------------------------------------------------ */

int32_t MPR_CLIPLIST_CHANGED(uint32_t device, const MPR_CLIPSPEC *added, const MPR_CLIPSPEC *removed,
                             uint32_t addedCount, uint32_t removedCount)
{
    MPR_DEVICE *d = player(device);
    if (!d) return 0;
    // Additions go first, so a keyed clip named in both arrays ends in the removed list.
    if (added && addedCount) {
        for (uint32_t i = 0; i < addedCount; i++) merge(d->pendingAdded, d->pendingRemoved, added[i]);
        _MPR_DEV_MODIFY_DEV_STATUS(d, MPR_DS_CLIPS_ADDED, 1);
    }
    if (removed && removedCount) {
        for (uint32_t i = 0; i < removedCount; i++) merge(d->pendingRemoved, d->pendingAdded, removed[i]);
        _MPR_DEV_MODIFY_DEV_STATUS(d, MPR_DS_CLIPS_REMOVED, 1);
    }
    return 1;
}

void _MPR_DEV_AUTO_CLIPDETECT_COMPLETION(uint32_t device, int32_t result, uint32_t, uint32_t, void *data,
                                         uint32_t size, uint32_t)
{
    MPR_DEVICE *d = player(device);
    if (!d) return;
    // The wait for the next detection starts anew here, after a failure too.
    d->detectDeadline = TIMEOUT_MARK(0, MPR_CLIPDETECT_SECONDS);
    d->detectInFlight = 0;
    if (result != MPR_OK) return;   // the previous list stays
    const auto *in = static_cast<const MPR_CLIPSPEC *>(data);
    // Counts whole entries only; null data gives an empty list.
    std::vector<MPR_CLIPSPEC> now(in, in + (in ? size / sizeof(MPR_CLIPSPEC) : 0));
    // The first list is just the base for comparison: clips already on the device are not
    // announced.
    if (!d->detectPreviousPresent) {
        d->detectPrevious = std::move(now);
        d->detectPreviousPresent = 1;
        return;
    }
    std::vector<MPR_CLIPSPEC> announce;
    const ByName previous(d->detectPrevious);
    for (MPR_CLIPSPEC &c : now) {
        // An entry without an out point is not announced but stays in the list, so once it has one
        // it counts as growing.
        if (!c.outPoint) continue;
        const MPR_CLIPSPEC *was = previous.find(c.name);
        if (!was) {
            say("Autodetect - Clip is added to Device (without Growing)", c.outPoint, c.name);
            announce.push_back(c);
        } else if (was->outPoint != c.outPoint) {
            // The flag is kept in the list saved for the next round. Out points 100, 200, 200 for
            // a new clip give added, growing, no more growing; the last announces it again with
            // its final length.
            c.flags |= MPR_CLIP_F_GROWING;
            say("Autodetect - Clip is Added in Device (Growing)", c.outPoint, c.name);
        } else if (was->flags & MPR_CLIP_F_GROWING) {
            say("Autodetect - Clip is added to Device (no more Growing)", c.outPoint, c.name);
            announce.push_back(c);
        }
    }
    const ByName current(now);
    for (const MPR_CLIPSPEC &c : d->detectPrevious)
        if (!current.find(c.name)) say("Autodetect - Clip is removed from Device", 0, c.name);
    // Both indexes refer to these vectors, so neither may be used after this move.
    d->detectPrevious = std::move(now);
    for (const MPR_CLIPSPEC &c : announce) MPR_CLIPLIST_CHANGED(device, &c, nullptr, 1, 0);
}

/* ---- panes ----------------------------------------------------------------------------------- */

int32_t MPR_DEVICE2PANE(uint32_t device, void *pane)
{
    MPR_DEVICE *d = player(device);
    if (!d || !gMPR_UI_HANDLERS.paneAttach) return 0;
    return gMPR_UI_HANDLERS.paneAttach(pane, d) ? 1 : 0;
}

/* ---- the broadcast --------------------------------------------------------------------------- */

void _MPR_BROADCAST_STATUS(MPR_DEVICE *d)
{
    if (!d || !gMPRSYS) return;
    // The server hears of a status before the panes; for a description the order is the reverse.
    _MPR_SRV_DEV_STATUS_CHANGED(gMPRSYS, &d->status);
    if (gMPR_UI_HANDLERS.panesStatus) gMPR_UI_HANDLERS.panesStatus(&d->status);
}

void _MPR_BROADCAST_DESCRIPTION(MPR_DEVICE *d)
{
    if (!d || !gMPRSYS) return;
    if (gMPR_UI_HANDLERS.panesDescription) gMPR_UI_HANDLERS.panesDescription(&d->description);
    _MPR_SRV_DEV_DESC_CHANGED(gMPRSYS, &d->description);
}

void _MPR_MONITOR_REDRAW(void)
{
    if (gMPRSYS && gMPR_UI_HANDLERS.treeRedraw) gMPR_UI_HANDLERS.treeRedraw(gMPRSYS->monitor);
}

int32_t _MPR_DEV_BROADCAST(MPR_DEVICE *d)
{
    const uint32_t id = d->setup.deviceId;
    // The mark stays set while timers run, so a status change made by a timer hook goes out in
    // this same broadcast.
    if (d->statusChanged && !runTimers(d)) return 0;
    if (d->descriptionChanged) {
        d->descriptionChanged = 0;   // a change made by a hook goes out next time
        d->description.deviceId = id;
        if (!callHooks(d, nullptr, &d->description)) return 0;
        _MPR_BROADCAST_DESCRIPTION(d);
    }
    if (d->statusChanged) {
        // Cleared before the hooks run, so a change made by one of them raises the mark again for
        // the next idle step.
        d->statusChanged = 0;
        d->status.deviceId = id;
        if (!callHooks(d, &d->status, nullptr)) return 0;
        if (d->deviceHook) {
            d->deviceHook(id, MPR_DEVHOOK_STATUS, 0, 0, &d->status, d->deviceHookRefcon);
            if (!_MPR_DEV_EXISTS(d)) return 0;
        }
        _MPR_BROADCAST_STATUS(d);
    }
    d->transportLastIdle = d->status.transport;
    return 1;
}
