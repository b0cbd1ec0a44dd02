/*
 * itemcols.cpp -- the property columns: the cache of values, its reads
 * through the thing properties client, and the property-change catcher.
 */
#include "content/itemcols.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "app/acmlink.h"
#include "app/imc.h"
#include "app/propform.h"
#include "content/project.h"
#include "content/thingprop.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "db/cursor.h"

namespace {

constexpr const char *kWhere = "[PCOL]";
constexpr uint32_t kFId = CP_FOURCC("ID  ");
constexpr uint32_t kFType = CP_FOURCC("TYPE");
// Integer division makes this 93 slots; it is only a reservation, and the vector can grow past it.
constexpr size_t kFirstSlots = 12000 / 128;   // room made at open

// One cached value. toRead marks a read still to be started; fetchNext clears it and stores the
// job, and completed sets the job back to 0. A read that could not start leaves both at 0 and the
// value empty.
struct Slot {
    uint32_t property, thing, type;
    uint32_t job;       // the read in flight, 0 none
    uint8_t toRead;
    uint8_t value[KELD_COM_PROJECT_VALUE_MAX + 1];   // length-prefixed
};

// Thing decides first, then property, then type: (5, 2, 9) comes before (5, 3, 1). Lookup and
// insertion both search by this order.
bool before(const Slot &s, uint32_t thing, uint32_t property, uint32_t type)
{
    if (s.thing != thing) return s.thing < thing;
    if (s.property != property) return s.property < property;
    return s.type < type;
}

uint8_t sCatcher;   // 'mcpe' is registered

}  // namespace

struct KELD_COM_PROJECT_COLUMNS {
    std::vector<uint32_t> ids;
    std::vector<Slot> slots;   // by thing, property, type
    uint32_t running = 0;

    Slot *find(uint32_t thing, uint32_t property, uint32_t type)
    {
        // This finds the first slot not before the key, which may be another key or the end; hence
        // the full comparison below. The 0 is a dummy the lambda ignores.
        auto it = std::lower_bound(slots.begin(), slots.end(), 0, [&](const Slot &s, int) {
            return before(s, thing, property, type);
        });
        return it != slots.end() && it->thing == thing && it->property == property && it->type == type ? &*it
                                                                                                        : nullptr;
    }
    Slot *byJob(uint32_t job)
    {
        // Slots are not ordered by job, so this is a plain scan. Job 0 never matches, since idle
        // slots carry it.
        for (Slot &s : slots)
            if (job && s.job == job) return &s;
        return nullptr;
    }
};

namespace {

KELD_COM_PROJECT_OBJ *openObject(uint32_t id)
{
    KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(id);
    return p && !p->closing ? p : nullptr;
}

void completed(int32_t status, uint32_t job, KELD_PROP_DATA *data, uint32_t refcon);

// Starts waiting reads while fewer than the most run.
void fetchNext(KELD_COM_PROJECT_OBJ *p)
{
    KELD_COM_PROJECT_COLUMNS *c = p->columns;
    for (size_t i = 0; c && i < c->slots.size() && c->running < KELD_COM_PROJECT_MAX_READS; i++) {
        if (!c->slots[i].toRead) continue;
        // Copied, because an answer handled inside the call can insert into or clear the slots and
        // leave a reference dangling. The object goes along as its id, so completed can find out
        // whether it still exists.
        const Slot s = c->slots[i];
        const uint32_t id = p->id;
        const uint32_t job = KELD_COM_PROP_GET_EXT(s.thing, s.type, s.property, nullptr, 0, completed, id, 0);
        // An answer while sending may have changed everything.
        if (!(p = openObject(id)) || !(c = p->columns) || i >= c->slots.size()) return;
        c->slots[i].toRead = 0;
        if (!job) continue;   // reported by the client; the value stays empty
        c->slots[i].job = job;
        c->running++;
    }
}

// The value's bytes as text, at most the cache's room; a length-prefixed
// value loses its length byte.
void valueText(const KELD_PROP_DATA *d, uint8_t *out)
{
    out[0] = 0;
    if (!d || !d->value || !d->size) return;
    const uint8_t *v = d->value;
    uint32_t n = d->size;
    // A first byte equal to the remaining size is taken for a length: 04 'a' 'b' 'c' 'd' has size
    // 5 and becomes the four letters. A lone zero byte becomes empty text the same way.
    if (v[0] == n - 1) {
        v++;
        n--;
    }
    while (n && !v[n - 1]) n--;
    n = std::min<uint32_t>(n, KELD_COM_PROJECT_VALUE_MAX);
    out[0] = uint8_t(n);
    memcpy(out + 1, v, n);
}

// Answers a read started by fetchNext, with the object's id as refcon: it stores the text, tells
// the owner where the item is visible, then starts waiting reads in the place that came free.
void completed(int32_t status, uint32_t job, KELD_PROP_DATA *data, uint32_t refcon)
{
    KELD_COM_PROJECT_OBJ *p = openObject(refcon);
    Slot *s = p && p->columns ? p->columns->byJob(job) : nullptr;
    if (!s) {
        // The object or its cache went since the read started.
        KELD_COM_PROP_DATA_DISPOSE(&data);
        return;
    }
    s->job = 0;
    KELD_COM_PROJECT_COLUMNS *c = p->columns;
    if (c->running) c->running--;
    const bool arrived = status == KELD_COM_PROP_VALUE || status == KELD_COM_PROP_EMPTY;
    if (arrived) valueText(data, s->value);
    KELD_COM_PROP_DATA_DISPOSE(&data);
    if (arrived) {
        // Copied before the message goes out, since its receiver may clear the slots and leave s
        // dangling.
        const uint32_t thing = s->thing, property = s->property;
        NTM_CURS *links = p->links;
        // A slot knows its thing but not its place, so the visible list is searched. The first
        // match ends the loop, so links is not used again after the message.
        for (uint32_t i = 0; links && i < links->selectionCount; i++) {
            if (_KELD_COM_PROJECT_WORD(links, 1, kFId, i) != thing) continue;
            uint32_t index = i;
            _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_ITEM_CHANGED, &index, property);
            break;
        }
        if (!(p = openObject(refcon))) return;
    }
    fetchNext(p);
}

bool registerCatcher()
{
    // The flag is set only on success, so after a failure the next open tries again.
    if (!sCatcher && KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROJECT_EVENTS, _KELD_COM_PROJECT_IMC_EVENT_CATCHER, 0,
                                                     0, 0, 0, 0))
        sCatcher = 1;
    return sCatcher != 0;
}

}  // namespace

bool _KELD_COM_PROJECT_COLUMNS_OPEN(KELD_COM_PROJECT_OBJ *p)
{
    if (!registerCatcher()) {
        CP_CORE_ERRORC("The property events of projects cannot be caught", -1, kWhere);
        return false;
    }
    auto *c = new (std::nothrow) KELD_COM_PROJECT_COLUMNS;
    uint32_t *ids = nullptr;
    const uint32_t n = KELDACM_APPL_PROPERTY_COLUMNS_GET(&ids);
    try {
        if (c) {
            c->slots.reserve(kFirstSlots);
            c->ids.assign(ids, ids + std::min(n, KELD_COM_PROJECT_MAX_COLUMNS));
        }
    } catch (const std::bad_alloc &) {
        delete c;
        c = nullptr;
    }
    MEM_DISPOSE_PTR(&ids);
    if (!c) {
        CP_CORE_ERRORC("Out of memory for the property columns of a project", -108, kWhere);
        return false;
    }
    p->columns = c;
    return true;
}

int32_t KELD_COM_PROJECT_PROPERTY_COLUMNS_SET(uint32_t id, const uint32_t *propertyIds, uint32_t count)
{
    KELD_COM_PROJECT_OBJ *p = openObject(id);
    if (!p || !p->columns || count > KELD_COM_PROJECT_MAX_COLUMNS || (count && !propertyIds)) return 0;
    // Slots are keyed by property, not by column, so those of dropped columns would otherwise stay
    // in the cache.
    _KELD_COM_PROJECT_PROPERTY_ABORT_ALL(p);
    p->columns->ids.assign(propertyIds, propertyIds + count);
    return 1;
}

int32_t _KELD_COM_PROJECT_PROPERTY_GET(KELD_COM_PROJECT_OBJ *p, int32_t list, uint32_t column, uint32_t index,
                                       void *buffer)
{
    KELD_COM_PROJECT_COLUMNS *c = p ? p->columns : nullptr;
    if (!c || column >= c->ids.size() || !p->links) return 0;
    const uint32_t thing = _KELD_COM_PROJECT_WORD(p->links, list, kFId, index);
    const uint32_t type = _KELD_COM_PROJECT_WORD(p->links, list, kFType, index);
    const uint32_t property = c->ids[column];
    // A slot answers 1 even while its read is waiting or running, then with empty text. The buffer
    // needs room for 100 bytes, length byte included.
    if (const Slot *s = c->find(thing, property, type)) {
        memcpy(buffer, s->value, s->value[0] + 1u);
        return 1;
    }
    if (!p->queryDone) return 0;
    Slot s{};
    s.property = property;
    s.thing = thing;
    s.type = type;
    s.toRead = 1;
    // Inserting here keeps the order that find relies on. It also moves slots, so pointers from
    // find do not survive it.
    auto at = std::lower_bound(c->slots.begin(), c->slots.end(), 0,
                               [&](const Slot &x, int) { return before(x, thing, property, type); });
    try {
        c->slots.insert(at, s);
    } catch (const std::bad_alloc &) {
        CP_CORE_ERRORC("Out of memory for the property columns of a project", -108, kWhere);
        return 0;
    }
    if (c->running < KELD_COM_PROJECT_MAX_READS) fetchNext(p);
    return 0;
}

void _KELD_COM_PROJECT_PROPERTY_ABORT_ALL(KELD_COM_PROJECT_OBJ *p)
{
    if (!p->columns) return;
    // With the slots gone, byJob no longer finds the jobs of late answers, and completed only
    // disposes of their data.
    p->columns->slots.clear();
    p->columns->running = 0;
}

void _KELD_COM_PROJECT_PROPERTY_UPDATE(KELD_COM_PROJECT_OBJ *p, const uint8_t *entries, uint32_t count)
{
    KELD_COM_PROJECT_COLUMNS *c = p->columns;
    if (!c) return;
    bool found = false;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t w[4];
        // Word 1 is the thing, 2 the type and 3 the property, while find takes the property before
        // the type. The copy spares the entries any need for alignment.
        memcpy(w, entries + size_t(i) * KELD_COM_PROPERTY_EVENT_SIZE, sizeof w);
        Slot *s = c->find(w[1], w[3], w[2]);
        if (!s) continue;
        s->value[0] = 0;
        s->toRead = 1;
        found = true;
    }
    // Reads start after the loop, because fetchNext can lead to the object's close, and c would be
    // gone for the entries left.
    if (found && c->running < KELD_COM_PROJECT_MAX_READS) fetchNext(p);
}

void _KELD_COM_PROJECT_COLUMNS_DISPOSE(KELD_COM_PROJECT_OBJ *p)
{
    delete p->columns;
    p->columns = nullptr;
}

int32_t _KELD_COM_PROJECT_IMC_EVENT_CATCHER(void *, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t,
                                            int32_t mode)
{
    if (mode == KELD_IMC_MODE_SWAP_EVENT) return KELD_COM_PROPERTY_EVENT_SWIXEL(code, data, size);
    if (mode != KELD_IMC_MODE_EVENT || code != KELD_COM_EVENT_PROPERTY || !data) return 0;
    const uint32_t count = size / KELD_COM_PROPERTY_EVENT_SIZE;
    // Ids are gathered first, because an update can close objects and break a walk along next.
    // Each id is looked up again before use.
    std::vector<uint32_t> ids;
    for (KELD_COM_PROJECT_OBJ *p = gKELD_COM_PROJECT; p; p = p->next) ids.push_back(p->id);
    for (uint32_t id : ids)
        if (KELD_COM_PROJECT_OBJ *p = openObject(id)) _KELD_COM_PROJECT_PROPERTY_UPDATE(p, static_cast<const uint8_t *>(data), count);
    return 0;
}

uint32_t _KELD_COM_PROJECT_PROPERTY_RUNNING(uint32_t id)
{
    const KELD_COM_PROJECT_OBJ *p = openObject(id);
    return p && p->columns ? p->columns->running : 0;
}

// Only the flag is cleared; nothing is unregistered here.
void _KELD_COM_PROJECT_EVENT_CATCHER_RESET(void) { sCatcher = 0; }
