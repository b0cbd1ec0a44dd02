/*
 * reccache.cpp -- the record cache of a table (see reccache.h).
 */
#include "db/reccache.h"

#include <algorithm>
#include <cstring>

#include "core/message.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/disk.h"
#include "db/idxsearch.h"
#include "db/index.h"

// The tick count the core last read (the timers' clock).
static uint32_t nowTick(void) { return gTIMER_TICK.load(std::memory_order_relaxed); }

// The private index's key field: the record number at offset 0.
static NTM_FIELD cacheField(void)
{
    NTM_FIELD f{};
    f.type = NTM_TYPE_ULONG;
    f.size = 4;
    f.fieldId = NTM_CACHE_INDEX_ID;
    STR_C2P("_Cache_", f.name);
    return f;
}

// A 5-byte "record" holding a key: the number and its fill flag.
struct CacheKey {
    uint8_t bytes[5];
    explicit CacheKey(uint32_t n)
    {
        memcpy(bytes, &n, 4);
        bytes[4] = NTM_FILL_FILLED;
    }
};

int32_t _NTM_DISK_CACHE_FIND(NTM_TABLE *t, uint32_t recordNumber, uint32_t *slot, uint8_t **buffer)
{
    if (!t || !t->cacheIndex || recordNumber == NTM_NONE) return 0;
    uint32_t b, e;
    CacheKey k(recordNumber);
    if (!NTM_IDX_FIND_FIRST_BY_KEY(t->cacheIndex, k.bytes, &b, &e)) return 0;
    const uint32_t s = NTM_IDX_ENTRY_VALUE(t->cacheIndex, NTM_IDX_ENTRY(t->cacheIndex, b, e));
    if (s >= t->cacheSlotCount) return 0;
    if (slot) *slot = s;
    if (buffer) *buffer = t->cacheSlots[s].record;
    return 1;
}

int32_t _NTM_DISK_CACHE_ADD_RECNUM(NTM_TABLE *t, uint32_t slot, uint32_t recordNumber)
{
    if (!t || !t->cacheIndex) return 0;
    CacheKey k(recordNumber);
    return _NTM_IDX_INSERT(t->cacheIndex, k.bytes, slot, 0, 0, 0, 0) != NTM_IDX_FAILED;
}

int32_t _NTM_DISK_CACHE_MOD_RECNUM(NTM_TABLE *t, uint32_t slot, uint32_t oldNumber, uint32_t newNumber)
{
    if (!t || !t->cacheIndex) return 0;
    if (oldNumber == newNumber) return 1;
    CacheKey o(oldNumber);
    _NTM_IDX_DELETE(t->cacheIndex, o.bytes, slot, 0);
    return _NTM_DISK_CACHE_ADD_RECNUM(t, slot, newNumber);
}

/* ---- the slots by last use ------------------------------------------------ */

// A before b, across a wrap of the tick count.
static bool tickBefore(uint32_t a, uint32_t b) { return int32_t(a - b) < 0; }

// List 0 holds the clean slots, list 1 the dirty ones.
static uint32_t listOf(const NTM_CACHE_SLOT &s) { return s.dirty ? 1 : 0; }

static void unlinkSlot(NTM_TABLE *t, uint32_t i, uint32_t list)
{
    NTM_CACHE_SLOT &s = t->cacheSlots[i];
    if (s.older != NTM_NONE) t->cacheSlots[s.older].newer = s.newer;
    else t->cacheFirst[list] = s.newer;
    if (s.newer != NTM_NONE) t->cacheSlots[s.newer].older = s.older;
    else t->cacheLast[list] = s.older;
    s.older = s.newer = NTM_NONE;
}

// Behind after (NTM_NONE: first) in the list.
static void linkBehind(NTM_TABLE *t, uint32_t i, uint32_t list, uint32_t after)
{
    NTM_CACHE_SLOT &s = t->cacheSlots[i];
    s.older = after;
    s.newer = after == NTM_NONE ? t->cacheFirst[list] : t->cacheSlots[after].newer;
    if (after == NTM_NONE) t->cacheFirst[list] = i;
    else t->cacheSlots[after].newer = i;
    if (s.newer == NTM_NONE) t->cacheLast[list] = i;
    else t->cacheSlots[s.newer].older = i;
}

// Into the list behind every slot whose tick is not later: looked for from
// the newest end, where a slot just used goes at once.
static void linkByTick(NTM_TABLE *t, uint32_t i, uint32_t list)
{
    uint32_t after = t->cacheLast[list];
    while (after != NTM_NONE && tickBefore(t->cacheSlots[i].tick, t->cacheSlots[after].tick))
        after = t->cacheSlots[after].older;
    linkBehind(t, i, list, after);
}

// The slot's tick and dirty mark changed: its place in the lists with them.
static void setUse(NTM_TABLE *t, uint32_t i, uint32_t tick, uint8_t dirty)
{
    NTM_CACHE_SLOT &s = t->cacheSlots[i];
    unlinkSlot(t, i, listOf(s));
    s.tick = tick;
    s.dirty = dirty;
    linkByTick(t, i, listOf(s));
}

// The slots of the dirty list a save made clean, into the clean list in
// the order of their ticks (both lists are in it: one walk of each).
static void mergeCleaned(NTM_TABLE *t)
{
    uint32_t at = NTM_NONE;   // of the clean list: the moved slot goes behind it
    for (uint32_t i = t->cacheFirst[1]; i != NTM_NONE;) {
        const uint32_t next = t->cacheSlots[i].newer;
        if (!t->cacheSlots[i].dirty) {
            unlinkSlot(t, i, 1);
            uint32_t n = at == NTM_NONE ? t->cacheFirst[0] : t->cacheSlots[at].newer;
            while (n != NTM_NONE && !tickBefore(t->cacheSlots[i].tick, t->cacheSlots[n].tick)) {
                at = n;
                n = t->cacheSlots[n].newer;
            }
            linkBehind(t, i, 0, at);
            at = i;
        }
        i = next;
    }
}

static void freeSlots(NTM_TABLE *t)
{
    for (uint32_t i = 0; i < t->cacheSlotCount; i++) MEM_DISPOSE_PTR(&t->cacheSlots[i].record);
    MEM_DISPOSE_PTR(&t->cacheSlots);
    t->cacheSlotCount = 0;
    t->cacheFirst[0] = t->cacheFirst[1] = t->cacheLast[0] = t->cacheLast[1] = NTM_NONE;
    _NTM_IDX_DISPOSE(t->cacheIndex);
    t->cacheIndex = nullptr;
    t->flushPending = 0;
}

void _NTM_DISK_CACHE_DISPOSE(NTM_TABLE *t)
{
    if (!t || !t->cacheSlots) return;
    _NTM_DISK_CACHE_SAVE(t);
    freeSlots(t);
}

int32_t _NTM_DISK_CACHE_CREATE(NTM_TABLE *t, uint32_t bytes)
{
    if (!t) return 0;
    _NTM_DISK_CACHE_DISPOSE(t);
    const uint32_t size = t->live.d.recordSize;
    if (bytes == 0 || size == 0) return 1;
    const uint32_t want = bytes / size + 1;
    const NTM_FIELD f = cacheField();
    t->cacheIndex = _NTM_IDX_CREATE_EXT(nullptr, &f, 0, 1);
    const uint64_t arrayBytes = uint64_t(want) * sizeof(NTM_CACHE_SLOT);
    if (arrayBytes <= 0xFFFFFFFFu)
        t->cacheSlots = static_cast<NTM_CACHE_SLOT *>(MEM_NEW_PTR(uint32_t(arrayBytes), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!t->cacheIndex || !t->cacheSlots) {
        freeSlots(t);
        CP_CORE_ERRORC("Out of memory", -1, "record cache");
        return 0;
    }
    _NTM_IDX_SET_MAX_BLOK_SIZE(t->cacheIndex, NTM_CACHE_BLOCK_BYTES);
    t->cacheFirst[0] = t->cacheFirst[1] = t->cacheLast[0] = t->cacheLast[1] = NTM_NONE;
    if (!t->flushTimer) t->flushTimer = CP_TIMER_NEW();
    for (uint32_t i = 0; i < want; i++) {
        NTM_CACHE_SLOT &s = t->cacheSlots[i];
        s.record = static_cast<uint8_t *>(MEM_NEW_PTR(size, MEM_F_ALLOC | MEM_F_CLEAR));
        if (!s.record || !_NTM_DISK_CACHE_ADD_RECNUM(t, i, NTM_NONE)) {
            MEM_DISPOSE_PTR(&s.record);
            CP_CORE_ERRORC("Out of memory", -1, "record cache");
            return 0;   // the slots made so far stay
        }
        s.recordNumber = NTM_NONE;
        s.older = s.newer = NTM_NONE;
        linkByTick(t, i, 0);
        t->cacheSlotCount = i + 1;
    }
    return 1;
}

uint8_t *_NTM_DISK_CACHE_GET_RECORD(NTM_TABLE *t, uint32_t recordNumber)
{
    if (!t || !t->cacheSlots) return nullptr;
    uint32_t slot;
    uint8_t *buf;
    if (!_NTM_DISK_CACHE_FIND(t, recordNumber, &slot, &buf)) {
        if (t->base) t->base->cacheMisses++;
        return nullptr;
    }
    setUse(t, slot, nowTick(), t->cacheSlots[slot].dirty);
    if (t->base) t->base->cacheHits++;
    return buf;
}

int32_t _NTM_DISK_CACHE_SAVE(NTM_TABLE *t)
{
    if (!t || !t->cacheIndex) return 0;
    if (t->base) t->base->cacheFlushes++;
    NTM_INDEX *x = t->cacheIndex;
    int32_t ok = 1;
    uint32_t b = 0, e = 0, value = NTM_NONE, id;
    if (NTM_IDX_WALK_FIRST(x, &b, &e, &id, nullptr)) {
        do {
            const uint8_t *entry = NTM_IDX_ENTRY(x, b, e);
            const uint32_t n = NTM_GET<uint32_t>(entry);
            if (n == NTM_NONE) break;   // free slots sort last
            value = NTM_IDX_ENTRY_VALUE(x, entry);
            if (value >= t->cacheSlotCount) continue;
            NTM_CACHE_SLOT &s = t->cacheSlots[value];
            if (!s.dirty) continue;
            if (_NTM_DISK_SAVE_RECORD_TO_FILE(t, s.record, s.recordNumber)) s.dirty = 0;
            else ok = 0;
        } while (NTM_IDX_WALK_FORWARD(x, &b, &e, nullptr, nullptr));
    }
    mergeCleaned(t);
    t->flushPending = 0;
    return ok;
}

// The first free slot (keyed NTM_NONE), or NTM_NONE.
static uint32_t freeSlot(NTM_TABLE *t)
{
    uint32_t b, e;
    CacheKey k(NTM_NONE);
    if (!NTM_IDX_FIND_FIRST_BY_KEY(t->cacheIndex, k.bytes, &b, &e)) return NTM_NONE;
    return NTM_IDX_ENTRY_VALUE(t->cacheIndex, NTM_IDX_ENTRY(t->cacheIndex, b, e));
}

// Clean before dirty; then the oldest tick; a later slot wins a tie: the
// latest slot of those with the tick at the head of the clean list, else
// of the dirty one.
static uint32_t chooseVictim(const NTM_TABLE *t)
{
    const uint32_t first = t->cacheFirst[0] != NTM_NONE ? t->cacheFirst[0] : t->cacheFirst[1];
    if (first == NTM_NONE) return 0;
    const uint32_t tick = t->cacheSlots[first].tick;
    uint32_t best = first;
    for (uint32_t i = t->cacheSlots[first].newer; i != NTM_NONE && t->cacheSlots[i].tick == tick; i = t->cacheSlots[i].newer)
        best = std::max(best, i);
    return best;
}

int32_t _NTM_DISK_CACHE_ADD_RECORD(NTM_TABLE *t, const uint8_t *record, uint32_t recordNumber, int32_t dirty)
{
    if (!t || !t->cacheSlots || !t->cacheSlotCount || !record || recordNumber == NTM_NONE) return 0;
    if (t->base) t->base->cacheAdds++;
    uint32_t slot = NTM_NONE;
    if (!_NTM_DISK_CACHE_FIND(t, recordNumber, &slot, nullptr)) slot = freeSlot(t);
    if (slot >= t->cacheSlotCount) {
        slot = chooseVictim(t);
        if (t->cacheSlots[slot].dirty) _NTM_DISK_CACHE_SAVE(t);
    }
    NTM_CACHE_SLOT &s = t->cacheSlots[slot];
    if (!_NTM_DISK_CACHE_MOD_RECNUM(t, slot, s.recordNumber, recordNumber)) return 0;
    memcpy(s.record, record, t->live.d.recordSize);
    s.recordNumber = recordNumber;
    const uint32_t delay = NTM_PREF_GET(t, NTM_PREF_WRITE_BACK);
    setUse(t, slot, nowTick(), dirty && delay != 0);
    if (!dirty) return 1;
    if (delay == 0) return _NTM_DISK_SAVE_RECORD_TO_FILE(t, s.record, recordNumber);
    if (!t->flushPending) {
        t->flushPending = 1;
        CP_TIMER_MARK(t->flushTimer, 0, delay);
    }
    return 1;
}

void _NTM_DISK_CACHE_DEL_RECORD(NTM_TABLE *t, uint32_t recordNumber)
{
    uint32_t slot;
    if (!_NTM_DISK_CACHE_FIND(t, recordNumber, &slot, nullptr)) return;
    NTM_CACHE_SLOT &s = t->cacheSlots[slot];
    _NTM_DISK_CACHE_MOD_RECNUM(t, slot, recordNumber, NTM_NONE);
    s.recordNumber = NTM_NONE;
    // Among the clean ones by its tick, as every slot (a free slot is taken
    // before any victim, but the lists' order must hold for those after it).
    if (s.dirty) setUse(t, slot, s.tick, 0);
}

void NTM_DISK_CACHE_CUT(NTM_TABLE *t, uint32_t count)
{
    if (!t || !t->cacheSlots) return;
    for (uint32_t i = 0; i < t->cacheSlotCount; i++) {
        const uint32_t n = t->cacheSlots[i].recordNumber;
        if (n != NTM_NONE && n >= count) _NTM_DISK_CACHE_DEL_RECORD(t, n);
    }
}
