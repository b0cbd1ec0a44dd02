/*
 * mtx.cpp -- the router layer: settings, opening and closing, crosspoint
 * requests, the pending ring, the crosspoint table, the common idle, the
 * pipe's status hook and the dummy driver.
 *
 * A router's connection: MTX_NEW starts an asynchronous open (the pipe's
 * own re-open is off); opened -> selector 4; a failed attempt or a loss
 * puts the next non-zero IPv4 address first and retries from MTX_IDLE 10 s
 * later. The pipe layer reports the loss of a pipe without its own re-open
 * as closed, so a close the router did not ask for is taken as the loss.
 */
#include "routers/mtx.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "comm/serial.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "routers/mtxmakes.h"

MTX_HANDLERS gMTX_HANDLERS = {nullptr, nullptr, nullptr};

namespace {

constexpr const char *kLocation = "MTX MAIN";

// The one list of makes.
const MTX_MAKE *const kMakes[] = {
    &gMTX_MAKE_VIKINX, &gMTX_MAKE_MULTICAM, &gMTX_MAKE_KRAMER2000, &gMTX_MAKE_SD7308, &gMTX_MAKE_MARC,
    &gMTX_MAKE_SATURN, &gMTX_MAKE_SONYCART, &gMTX_MAKE_CVSW0808,   &gMTX_MAKE_SONYDFS, &gMTX_MAKE_DATAVIDEO,
    &gMTX_MAKE_LEITCH, &gMTX_MAKE_PESA, &gMTX_MAKE_QUARTZ, &gMTX_MAKE_VORTEX, &gMTX_MAKE_PHILIPS, &gMTX_MAKE_KLOTZ,
    &gMTX_MAKE_SIGMA, &gMTX_MAKE_KRAMERASCII, &gMTX_MAKE_GVGRCL, &gMTX_MAKE_PROBEL,
    &gMTX_MAKE_PROBELMCS, &gMTX_MAKE_TX5XX, &gMTX_MAKE_DEVMAN,
};

// A slot is free while make is null; the lookup and the setter both test make before they look at
// type.
struct Override {
    uint32_t type;
    const MTX_MAKE *make;
};
Override sOverride[4];

MTX_ROUTER *sRouters = nullptr;
// The list head handed to CLS_PIPE_NEW and CLS_PIPE_KILL, shared by the pipes of all routers here.
CLS_PIPE *sPipes = nullptr;
// Ids start at 1 and go up by one with each router. A pipe carries the id instead of a pointer, so
// a status that comes after the router has left the list finds nothing instead of freed memory.
uint32_t sNextId = 1;

// The common idle, registered once a process (a core made again has none).
bool idleHookThere()
{
    if (gCORE)
        for (const CP_CORE_HOOK &h : gCORE->hooks)
            if (h.proc == _MTX_IDLE_ALL) return true;
    return false;
}

const char *const kLevelNames[] = {"SDi", "A1", "A2", "A3", "A4"};

// Walks sRouters and gives null for an id that is not listed. The cast from links.next works
// because links is the first member of MTX_ROUTER; it must stay there.
MTX_ROUTER *routerOfId(uint32_t id)
{
    for (MTX_ROUTER *r = sRouters; r; r = reinterpret_cast<MTX_ROUTER *>(r->links.next))
        if (r->id == id) return r;
    return nullptr;
}

void message(MTX_ROUTER *r, const char *text, int32_t code)
{
    // A length-prefixed string holds at most 255 characters, so 256 bytes take the longest one and
    // its terminator.
    char name[256];
    STR_P2C(r->prefs.name, name);
    CP_CORE_MESSAGEC(text, code, name, kLocation, 0, code < 0 ? CP_MSG_LEVEL_ERROR : CP_MSG_LEVEL_MESSAGE);
}

// The dummy driver: every crosspoint is taken at once.
uint32_t dummyDriver(MTX_ROUTER *router, uint32_t selector, MTX_PREFS *, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                     uintptr_t, uintptr_t, void *)
{
    // With flags 0 the dummy has no pipe, no queue and no reading, so MTX_SET_CROSS calls it
    // directly and the request never waits.
    if (selector == MTX_SEL_DESCRIBE) {
        router->capabilities = MTX_CAP_DRIVER;
        router->flags = 0;
    } else if (selector == MTX_SEL_SET_CROSS) {
        // The table counts destinations from 0 and the request from 1. MTX_SET_CROSS has already
        // turned destination 0 away, so the subtraction cannot wrap. Because the dummy records the
        // crosspoint itself, the table follows even with MTX_OPT_REPLIES_ONLY, and the later
        // record by MTX_SET_CROSS finds the same source and does not call the hook twice.
        _MTX_STATE_SET(router, uint16_t(a1), uint16_t(a2 - 1), uint16_t(a3), 1);
    }
    return 1;
}

// Releases a router at any stage of its making, so the failure paths of MTX_NEW and MTX_DISPOSE
// share it. A router already listed must be unlinked first, or sRouters would keep a pointer to
// freed memory.
void freeRouter(MTX_ROUTER *r)
{
    if (r->pipe) CLS_PIPE_KILL(r->pipe, &sPipes);
    MEM_DISPOSE_PTR(&r->pending);
    MEM_DISPOSE_PTR(&r->table);
    MEM_DISPOSE_PTR(&r->priv);
    MEM_DISPOSE_PTR(&r);
}

/* ---- the pending ring --------------------------------------------------------------------------- */

MTX_PENDING_CROSS &pendingAt(MTX_ROUTER *r, uint16_t i)
{
    // Entry i counted from the oldest. With head 8 and capacity 10, entry 3 sits in slot (8 + 3) %
    // 10 = 1. The capacity must not be 0, so callers come here only with requests waiting.
    return r->pending[(r->pendingHead + i) % r->pendingCapacity];
}

// Room for one more: grows by 10 when count + 1 reaches the capacity, up to
// MTX_PENDING_MAX. 0 when full.
bool pendingRoom(MTX_ROUTER *r)
{
    // A new router has capacity 0, so its first request allocates 10 entries; the tenth finds 9
    // waiting and grows the ring to 20. The steps go on to 1020, and the last one is cut to 1024.
    if (r->pendingCount + 1 >= r->pendingCapacity && r->pendingCapacity < MTX_PENDING_MAX) {
        const uint16_t cap = uint16_t(std::min<uint32_t>(r->pendingCapacity + MTX_PENDING_GROW, MTX_PENDING_MAX));
        auto *grown = static_cast<MTX_PENDING_CROSS *>(
            MEM_NEW_PTR(uint32_t(cap * sizeof(MTX_PENDING_CROSS)), MEM_F_ALLOC | MEM_F_CLEAR));
        if (grown) {
            // Copies in queue order, not slot order, which unwraps the ring; that is why the head
            // goes back to 0 below. If the allocation failed, the old ring stays and is used until
            // it is really full.
            for (uint16_t i = 0; i < r->pendingCount; i++) grown[i] = pendingAt(r, i);
            MEM_DISPOSE_PTR(&r->pending);
            r->pending = grown;
            r->pendingCapacity = cap;
            r->pendingHead = 0;
        }
    }
    if (r->pendingCount < r->pendingCapacity) return true;
    // Logged once for each time the ring fills up; pendingDropHead clears the mark when the ring
    // has run empty, so a burst of refused requests gives one line.
    if (!r->queueFullTold) {
        r->queueFullTold = 1;
        message(r, "[MTX] Pending queue full, request refused", -1);
    }
    return false;
}

// Call only after pendingRoom has answered true: nothing here checks the capacity, and on a full
// ring the write would land on the oldest request.
void pendingAppend(MTX_ROUTER *r, uint16_t destination, uint16_t source, uint16_t level, uint32_t tag)
{
    MTX_PENDING_CROSS &p = r->pending[(r->pendingHead + r->pendingCount) % r->pendingCapacity];
    p = MTX_PENDING_CROSS{destination, source, level, {0, 0}, tag};
    r->pendingCount++;
}

// Needs at least one waiting request, since the count is lowered without a test.
void pendingDropHead(MTX_ROUTER *r)
{
    r->pendingHead = uint16_t((r->pendingHead + 1) % r->pendingCapacity);
    if (--r->pendingCount == 0) {
        r->pendingHead = 0;
        r->queueFullTold = 0;
    }
}

// The next non-zero address first (none: unchanged), the retry 10 s ahead.
void rotateAndRetry(CLS_PIPE *pipe)
{
    uint32_t *ip = pipe->address.ip;
    // With four zero addresses the loop below would never find a non-zero one and never end.
    // Otherwise {A, 0, B, 0} turns to {0, B, 0, A} and then to {B, 0, A, 0}, and a single address
    // comes round to the front again after four turns.
    if (ip[0] || ip[1] || ip[2] || ip[3]) {
        do {
            std::rotate(ip, ip + 1, ip + 4);
        } while (!ip[0]);
    }
    // Only the time is set here; MTX_IDLE makes the attempt, from pipe->address in its new order.
    _CLS_LATER(&pipe->reconnectTime, MTX_RETRY_SECONDS);
}


}  // namespace

/* ---- settings ------------------------------------------------------------------------------------ */

void MTX_INIT_PREFS(MTX_PREFS *prefs)
{
    if (!prefs) return;
    std::memset(prefs, 0, sizeof *prefs);
    prefs->type = MTX_TYPE_DUMMY;
    prefs->levels = 4;
    // Five levels are prepared although only four are in use, so raising levels to 5 finds a named
    // 64 x 64 level. Those from the sixth on stay zero, with no destinations or sources.
    for (uint16_t i = 0; i < 5; i++) {
        MTX_LEVEL &l = prefs->level[i];
        STR_C2P(kLevelNames[i], l.name);
        l.number = uint16_t(i + 1);
        l.destinations = 64;
        l.sources = 64;
    }
    prefs->interval1 = 30;
    prefs->interval2 = 30;
    prefs->poll = 2;
    prefs->value986 = 8;
    CLS_ADR_INIT(&prefs->connection);
}

int32_t MTX_EDIT_PREFS(MTX_PREFS *prefs)
{
    return prefs && gMTX_HANDLERS.editPrefs ? gMTX_HANDLERS.editPrefs(prefs) : 0;
}

// Every multi-byte field has to be listed here, or it is stored in host order and read wrongly on
// another kind of machine. Names, hwAddress and the reserved bytes need no swap, and the
// connection swaps its own fields.
void MTX_PREFS_SWIXEL(MTX_PREFS *p)
{
    p->type = CORE_BE(p->type);
    p->levels = CORE_BE(p->levels);
    for (MTX_LEVEL &l : p->level) {
        l.number = CORE_BE(l.number);
        l.destinations = CORE_BE(l.destinations);
        l.sources = CORE_BE(l.sources);
        l.flags = CORE_BE(l.flags);
        l.tableOffset = CORE_BE(l.tableOffset);
        l.inOffset = CORE_BE(l.inOffset);
        l.outOffset = CORE_BE(l.outOffset);
    }
    p->options = CORE_BE(p->options);
    p->interval1 = CORE_BE(p->interval1);
    p->interval2 = CORE_BE(p->interval2);
    p->pause = CORE_BE(p->pause);
    p->poll = CORE_BE(p->poll);
    p->value986 = CORE_BE(p->value986);
    CLS_ADR_SWIXEL(&p->connection);
    p->devId = CORE_BE(p->devId);
    p->deviceServer = CORE_BE(p->deviceServer);
}

// Adds one row whose offset counts from the start of the owner's record, base included. The row
// keeps a bare pointer to its name, so the name must live in a container whose push_back leaves
// the existing elements where they are; a vector could move them. Each call adds another name,
// also for a row built before.
void MTX_SETREC_ROWS::row(const std::string &name, uint32_t offset, uint8_t type, uint32_t size, int64_t min,
                          int64_t max, const CP_SETREC_ENUM *enums, uint32_t enumCount)
{
    static std::deque<std::string> names;   // the rows' names, never moved
    names.push_back(prefix + name);
    out->push_back({names.back().c_str(), base + offset, type, size, min, max, enums, enumCount, 0});
}

void MTX_SETREC_ROWS::connection(uint32_t c)
{
    // The first byte of a length-prefixed string is its length, so a field of 64 bytes takes at
    // most 63 characters; the other string rows follow the same rule.
    row("connectionHost", c + offsetof(CLS_ADR, host), CP_SETF_PSTR, 64, 0, 63);
    row("connectionPort", c + offsetof(CLS_ADR, port), CP_SETF_UINT, 2, 1, 65535);
    row("connectionKind", c + offsetof(CLS_ADR, kind), CP_SETF_ENUM, 2, 0, 0, gcCLS_ADR_KIND_NAMES, 4);
    row("connectionSerialPort", c + offsetof(CLS_ADR, serialPort), CP_SETF_PSTR, 33, 0, 32);
}

void MTX_PREFS_FIELDS_AT(uint32_t base, const char *prefix, std::vector<CP_SETREC_FIELD> *out)
{
    MTX_SETREC_ROWS rows{base, prefix, out};
    const auto row = [&](const std::string &name, uint32_t offset, uint8_t type, uint32_t size, int64_t min,
                         int64_t max) { rows.row(name, offset, type, size, min, max); };
    row("name", offsetof(MTX_PREFS, name), CP_SETF_PSTR, 64, 0, 63);
    row("type", offsetof(MTX_PREFS, type), CP_SETF_UINT, 4, 1, 65535);
    row("levels", offsetof(MTX_PREFS, levels), CP_SETF_UINT, 2, 1, MTX_LEVELS_MAX);
    // Rows are made for all 15 levels, whatever the record's levels says, because only the layout
    // is known here and not the values.
    for (uint32_t k = 0; k < MTX_LEVELS_MAX; k++) {
        const std::string l = "level" + std::to_string(k + 1) + ".";
        // Level 2 (k = 1) starts at 72 + 60 = 132, so its sources, 38 bytes further on, are at 170
        // from the start of the prefs.
        const uint32_t at = uint32_t(offsetof(MTX_PREFS, level) + k * sizeof(MTX_LEVEL));
        row(l + "name", at + offsetof(MTX_LEVEL, name), CP_SETF_PSTR, 34, 0, 33);
        row(l + "number", at + offsetof(MTX_LEVEL, number), CP_SETF_UINT, 2, 0, 65535);
        row(l + "destinations", at + offsetof(MTX_LEVEL, destinations), CP_SETF_UINT, 2, 0, 65535);
        row(l + "sources", at + offsetof(MTX_LEVEL, sources), CP_SETF_UINT, 2, 0, 65535);
        row(l + "flags", at + offsetof(MTX_LEVEL, flags), CP_SETF_UINT, 4, 0, 0xFFFFFFFFll);
        row(l + "tableOffset", at + offsetof(MTX_LEVEL, tableOffset), CP_SETF_INT, 2, -32768, 32767);
        row(l + "hwAddress", at + offsetof(MTX_LEVEL, hwAddress), CP_SETF_UINT, 1, 0, 255);
        row(l + "inOffset", at + offsetof(MTX_LEVEL, inOffset), CP_SETF_INT, 2, -1000, 1000);
        row(l + "outOffset", at + offsetof(MTX_LEVEL, outOffset), CP_SETF_INT, 2, -1000, 1000);
    }
    row("options", offsetof(MTX_PREFS, options), CP_SETF_UINT, 4, 0, 0xFFFFFFFFll);
    row("pause", offsetof(MTX_PREFS, pause), CP_SETF_UINT, 2, 0, 65535);
    row("poll", offsetof(MTX_PREFS, poll), CP_SETF_UINT, 2, 0, 65535);
    rows.connection(offsetof(MTX_PREFS, connection));
    row("devId", offsetof(MTX_PREFS, devId), CP_SETF_UINT, 2, 0, 65535);
    row("deviceServer", offsetof(MTX_PREFS, deviceServer), CP_SETF_UINT, 4, 0, 0xFFFFFFFFll);
}

void MTX_PREFS_STORED_FIELD_CHANGED(uint8_t *rec, uint32_t base, const CP_SETREC_FIELD *field)
{
    CLS_ADR_STORED_FIELD_CHANGED(rec, base + offsetof(MTX_PREFS, connection), field);
}

void MTX_PREFS_TO_STORED(const MTX_PREFS *prefs, uint8_t out[MTX_PREFS_SIZE])
{
    // The swap works in place, so it is done on a copy and the caller's prefs stay in host order.
    MTX_PREFS p = *prefs;
    MTX_PREFS_SWIXEL(&p);
    std::memcpy(out, &p, MTX_PREFS_SIZE);
}

void MTX_PREFS_FROM_STORED(const uint8_t in[MTX_PREFS_SIZE], MTX_PREFS *prefs)
{
    // Copying before swapping means the stored bytes may lie at any alignment inside the owner's
    // record.
    std::memcpy(prefs, in, MTX_PREFS_SIZE);
    MTX_PREFS_SWIXEL(prefs);
}

/* ---- makes -------------------------------------------------------------------------------------- */

const MTX_MAKE *MTX_MAKE_OF_TYPE(uint32_t type)
{
    // Overrides go first, so they hide a listed make of the same type. Among the listed makes the
    // first one that claims the type wins, and a zero entry in types matches nothing.
    for (const Override &o : sOverride)
        if (o.make && o.type == type) return o.make;
    for (const MTX_MAKE *m : kMakes)
        for (uint32_t t : m->types)
            if (t && t == type) return m;
    return nullptr;
}

// Affects routers opened afterwards; an open router keeps the make and driver that MTX_NEW gave
// it.
void _MTX_MAKE_OVERRIDE(uint32_t type, const MTX_MAKE *make)
{
    // Clearing the old slot first keeps at most one override for a type, and it is the whole job
    // when make is null. With all four slots taken by other types, a new override is not stored.
    for (Override &o : sOverride)
        if (o.make && o.type == type) o = Override{0, nullptr};
    if (!make) return;
    for (Override &o : sOverride)
        if (!o.make) {
            o = Override{type, make};
            return;
        }
}

// Runs inside the driver's describe call, before MTX_NEW allocates the private area and opens the
// connection, so the private size and the line settings are in place when they are needed.
uint32_t MTX_DESCRIBE(MTX_ROUTER *router, const MTX_MAKE *make)
{
    router->capabilities = make->capabilities;
    router->flags = make->flags;
    router->privateSize = make->privateSize;
    MTX_LINE_APPLY(&router->prefs.connection, &make->line);
    return 1;
}

void MTX_LINE_APPLY(const CLS_ADR *a, const MTX_LINE *l)
{
    if (a->kind != CLS_ADR_KIND_SERIAL) return;
    // The settings go to the port's own record, found by its name, and not to the prefs.
    C_CON *con = C_CON_FROM_INDEX(C_INDEX_FROM_NAME(a->serialPort));
    if (!con) return;
    if (l->baud) con->line.baud = l->baud;
    if (l->dataBits) con->line.dataBits = l->dataBits;
    if (l->parity) con->line.parity = l->parity;
    if (l->stopBits) con->line.stopBits = l->stopBits;
    if (l->flow) con->line.flow = l->flow;
    if (l->packet) con->bufferSize = l->packet;
}

// The answers matter to the callers: 0 to open makes MTX_NEW give up a router whose driver opens
// its own connection, 0 to a crosspoint means refused, and 0 to written is what _MTX_TXD_BUF takes
// as success.
uint32_t MTX_DEFAULT_ANSWER(uint32_t selector)
{
    switch (selector) {
    case MTX_SEL_OPEN:
    case MTX_SEL_CLOSE:
    case MTX_SEL_MAY_READ:
    case MTX_SEL_BYTES_IN:
        return 1;
    default:
        return 0;
    }
}

/* ---- opening and closing ------------------------------------------------------------------------ */

MTX_ROUTER *MTX_FIRST(void) { return sRouters; }

MTX_ROUTER *MTX_NEW(const uint8_t *name, MTX_PREFS *prefs, int32_t options, MTX_HOOK hook, uint32_t refcon)
{
    if (!prefs) return nullptr;
    // 1. The record, its make, its own copy of the prefs.
    auto *r = static_cast<MTX_ROUTER *>(MEM_NEW_PTR(sizeof(MTX_ROUTER), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!r) return nullptr;
    // The make is chosen by the type as passed in; a change of type by the describe step does not
    // choose again.
    r->make = MTX_MAKE_OF_TYPE(prefs->type);
    r->driver = r->make ? r->make->driver : dummyDriver;
    r->hook = hook;
    r->refcon = refcon;
    r->id = sNextId++;
    r->prefs = *prefs;
    // 63 characters and the length byte fill the 64-byte name field.
    if (name && name[0]) STR_LEFT(r->prefs.name, name, 63);
    // 2. Describe.
    if (!_MTX_DRVR_CALL(r, MTX_SEL_DESCRIBE, 0, 0, 0, 0, 0)) {
        // The describe step comes before the private area exists, because it is what sets
        // privateSize; a driver gets a null private pointer in this one call.
        freeRouter(r);
        return nullptr;
    }
    *prefs = r->prefs;
    // Tested after the describe step because the driver may have changed the number. The loops
    // below and the table's size rely on 1 to 15.
    if (r->prefs.levels < 1 || r->prefs.levels > MTX_LEVELS_MAX) {
        message(r, "[MTX] Router has no usable number of levels", -int32_t(r->prefs.levels));
        freeRouter(r);
        return nullptr;
    }
    // 3. The private area.
    if (r->privateSize) {
        r->priv = MEM_NEW_PTR(r->privateSize, MEM_F_ALLOC | MEM_F_CLEAR);
        if (!r->priv) {
            freeRouter(r);
            return nullptr;
        }
    }
    // 4. The crosspoint table.
    int32_t width = 0;
    // All rows share the width of the widest level. A level of 64 destinations with offset 10
    // needs 74 entries, so a level of 32 without offset gets 74 as well.
    for (uint16_t k = 0; k < r->prefs.levels; k++) {
        const MTX_LEVEL &l = r->prefs.level[k];
        if (l.destinations + l.tableOffset > 0) width = std::max(width, l.destinations + l.tableOffset);
    }
    r->rowWidth = uint16_t(std::min(width, 65535));
    // At least one entry, so that a router without destinations still has a table and a null table
    // can only mean that memory ran out.
    const uint32_t entries = std::max<uint32_t>(1, uint32_t(r->rowWidth) * r->prefs.levels);
    r->table = static_cast<MTX_XPT_STATE *>(MEM_NEW_PTR(entries * sizeof(MTX_XPT_STATE), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!r->table) {
        freeRouter(r);
        return nullptr;
    }
    for (uint16_t k = 0; k < r->prefs.levels; k++) {
        const MTX_LEVEL &l = r->prefs.level[k];
        // With offset 10 the first entry is numbered 11 and the 64th 74. Entries past the level's
        // destinations keep the 0 of the cleared memory.
        for (uint32_t i = 0; i < l.destinations && i < r->rowWidth; i++)
            r->table[k * r->rowWidth + i].destination = uint16_t(int32_t(i) + 1 + l.tableOffset);
    }
    // 5. The connection: the layer's pipe, or the driver's own. Listed
    // first: a serial pipe reports its opening before its open returns.
    MEM_LLD_LINK_BEFORE(r, &sRouters);
    if (r->flags & MTX_F_PIPE) {
        r->pipe = CLS_PIPE_NEW(&sPipes, r->prefs.connection.kind, _MTX_PIPE_STATUS, r->id, 0, 0);
        if (!r->pipe) {
            MEM_LLD_UNLINK(r, &sRouters);
            freeRouter(r);
            return nullptr;
        }
        // The pipe must not re-open by itself: the retry and the change of address are done by
        // _MTX_PIPE_STATUS and MTX_IDLE, and two parties would open the same pipe.
        r->pipe->flags &= ~CLS_PIPE_F_RECONNECT;
        CLS_ADR a = r->prefs.connection;
        // Not even started (no such port, no host): the next try in 10 s,
        // not on every step.
        if (!CLS_PIPE_OPEN_ASYNC(r->pipe, &a)) {
            // MTX_IDLE takes the address for its retry from the pipe, so it is put there by hand
            // when the open did not start.
            r->pipe->address = a;
            _CLS_LATER(&r->pipe->reconnectTime, MTX_RETRY_SECONDS);
        }
    } else if (!_MTX_DRVR_CALL(r, MTX_SEL_OPEN, 0, 0, 0, 0, 0)) {
        // The router is already listed, so it leaves the list before its memory goes.
        MEM_LLD_UNLINK(r, &sRouters);
        freeRouter(r);
        return nullptr;
    }
    // 6. The common idle.
    if (options & MTX_NEW_F_IDLE) r->flags |= MTX_F_IDLE;
    // One hook steps all routers with this flag. A router without it moves only when its owner
    // calls MTX_IDLE, apart from the step that a queued request makes.
    if (r->flags & MTX_F_IDLE) {
        if (!idleHookThere()) {
            uint8_t hookName[16];
            STR_C2P("MTX API", hookName);
            CP_CORE_HOOK_REGISTER(_MTX_IDLE_ALL, 0, 3, hookName);
        }
    }
    // 7. Its status window.
    if (gMTX_HANDLERS.panelAttach) gMTX_HANDLERS.panelAttach(r);
    return r;
}

// The order matters. The window lets go first, and the driver hears of the close while its pipe
// and private area still exist. The disposing mark is set before the kill, so that a closed status
// coming from it neither logs a loss nor plans a retry. The pipe is then nulled, or freeRouter
// would kill it a second time.
int32_t MTX_DISPOSE(MTX_ROUTER **router)
{
    if (!router || !*router) return 0;
    MTX_ROUTER *r = *router;
    if (gMTX_HANDLERS.panelDetach) gMTX_HANDLERS.panelDetach(r);
    _MTX_DRVR_CALL(r, MTX_SEL_CLOSE, 0, 0, 0, 0, 0);
    r->disposing = 1;
    if (r->pipe) CLS_PIPE_KILL(r->pipe, &sPipes);
    r->pipe = nullptr;
    MEM_LLD_UNLINK(r, &sRouters);
    freeRouter(r);
    *router = nullptr;
    return 1;
}

/* ---- crosspoints --------------------------------------------------------------------------------- */

int32_t MTX_SET_CROSS(MTX_ROUTER *router, uint16_t destination, uint16_t source, uint16_t level, uint32_t tag)
{
    if (!router) return 0;
    if (destination == 0) {
        _MTX_DRVR_CALL(router, MTX_SEL_DEST_ZERO, source, 0, 0, 0, 0);
        return 0;
    }
    MTX_PREFS &p = router->prefs;
    // Level 0 passes and stands for all levels.
    if (level > p.levels) return 0;
    // A married chain is set from its last level back.
    if (level && (p.level[level - 1].flags & MTX_LEVEL_F_MARRY))
        MTX_SET_CROSS(router, destination, source, uint16_t(level + 1), tag);
    const bool record = !(p.options & MTX_OPT_REPLIES_ONLY);
    if (!(router->flags & MTX_F_QUEUE)) {
        // A write that waits yields to the idle hooks: no step of this
        // router runs its driver meanwhile.
        const uint8_t stepping = router->stepping;
        // MTX_IDLE returns at once while this is set. The old value is put back instead of 0,
        // because the call may itself come from inside a step, which must stay marked.
        router->stepping = 1;
        const uint32_t sent = _MTX_DRVR_CALL(router, MTX_SEL_SET_CROSS, source, destination, level, 0, 0);
        router->stepping = stepping;
        if (!sent) return 0;
        // Without a queue the table changes only after the driver has accepted the crosspoint; the
        // queued ways below record it as soon as it waits, before it is sent.
        if (record) _MTX_STATE_SET(router, source, uint16_t(destination - 1), level, 0);
        return 1;
    }
    if (level == 0 && (router->capabilities & MTX_CAP_ALL_LEVELS)) {
        if (!pendingRoom(router)) return 0;
        pendingAppend(router, destination, source, 0, tag);
        if (record) _MTX_STATE_SET(router, source, uint16_t(destination - 1), 0, 0);
        // Steps at once, so a driver that is not busy gets the request now and not at the next
        // idle. Inside a running step this does nothing, and the request waits for that step's own
        // drain loop or a later one.
        MTX_IDLE(router);
        return 1;
    }
    bool queued = false;
    // Level 0 on a driver without the all-levels command becomes one request a level: with 4
    // levels, four entries for levels 1 to 4. A level that finds no room is skipped, and the
    // answer is still 1 if another one was queued.
    for (uint16_t k = level ? level : 1; k <= (level ? level : p.levels); k++) {
        if (!pendingRoom(router)) continue;
        // Taken after pendingRoom, because growing moves the ring and would leave an earlier
        // pointer hanging.
        MTX_PENDING_CROSS *last = router->pendingCount ? &pendingAt(router, uint16_t(router->pendingCount - 1)) : nullptr;
        // Two levels crossed by one command: the other level's request for
        // the same crosspoint becomes one for all levels.
        if ((router->capabilities & MTX_CAP_ALL_LEVELS) && last && last->level != k && p.levels == 2 &&
            last->destination == destination && last->source == source) {
            // Example: level 2 waits with destination 5 and source 7, and the same crosspoint
            // arrives for level 1; the waiting entry turns into level 0 and one command does both.
            // This works only while the first request is still the newest in the ring. The entry
            // keeps its first tag.
            last->level = 0;
        } else {
            pendingAppend(router, destination, source, k, tag);
        }
        if (record) _MTX_STATE_SET(router, source, uint16_t(destination - 1), k, 0);
        queued = true;
    }
    if (!queued) return 0;
    MTX_IDLE(router);
    return 1;
}

MTX_XPT_STATE *_MTX_STATE_GET(MTX_ROUTER *router, uint16_t destinationIndex, uint16_t levelIndex)
{
    if (!router || !router->table || levelIndex >= router->prefs.levels || destinationIndex >= router->rowWidth)
        return nullptr;
    // Rows lie one after another: with a width of 74, the tenth destination of the third level is
    // entry 2 * 74 + 9 = 157.
    return &router->table[levelIndex * router->rowWidth + destinationIndex];
}

// The one place where a source enters the table and the owner hears of it. Level 0 covers every
// level, and a level above the router's number changes nothing.
void _MTX_STATE_SET(MTX_ROUTER *router, uint16_t source, uint16_t destinationIndex, uint16_t level, int32_t)
{
    if (!router) return;
    const uint16_t first = level ? level : 1, last = level ? level : router->prefs.levels;
    for (uint16_t k = first; k <= last && k <= router->prefs.levels; k++) {
        MTX_XPT_STATE *e = _MTX_STATE_GET(router, destinationIndex, uint16_t(k - 1));
        // Judged level by level: source 50 set on all levels leaves a level with 32 sources as it
        // was. An unchanged source is skipped too, so the time stays that of the last real change
        // and a router that repeats its state does not call the hook again.
        if (!e || source > router->prefs.level[k - 1].sources || source == e->source) continue;
        e->source = source;
        CPT_GET(&e->time);
        e->flags |= MTX_XPT_F_KNOWN;
        // The hook gets the address of this local copy, valid only during the call; a write
        // through it does not reach the table.
        uint16_t reported = source;
        if (router->hook)
            router->hook(router, MTX_EVENT_CROSS, reinterpret_cast<uintptr_t>(&reported), uintptr_t(destinationIndex) + 1,
                         k, 0, router->refcon);
    }
}

/* ---- stepping ------------------------------------------------------------------------------------ */

int32_t MTX_IDLE(MTX_ROUTER *router)
{
    if (!router) return 0;
    // A driver's write that waits can run the idle hooks and come back here; without this test the
    // driver would be entered again in the middle of its own call.
    if (router->stepping) return 1;
    router->stepping = 1;
    _MTX_DRVR_CALL(router, MTX_SEL_IDLE, 0, 0, 0, 0, 0);
    if (CLS_PIPE *pipe = router->pipe) {
        CLS_PIPE_IDLE(pipe);
        if (!(pipe->flags & (CLS_PIPE_F_OPEN | CLS_PIPE_F_OPENING)) && _CLS_PASSED(&pipe->reconnectTime)) {
            CLS_ADR a = pipe->address;
            // Started or not, the attempt must not repeat on every step: a failed start moves the
            // time on here, and a later failure does so through the status hook.
            if (!CLS_PIPE_OPEN_ASYNC(pipe, &a)) _CLS_LATER(&pipe->reconnectTime, MTX_RETRY_SECONDS);
        }
        uint32_t waiting = 0;
        if ((router->flags & MTX_F_READ) && router->pipe && CLS_PIPE_COUNT(router->pipe, &waiting) && waiting) {
            // Clamped to fit 16 bits, so 70000 waiting bytes are told as 65535. The number only
            // informs the driver: it is not read back and does not limit the read.
            uint16_t count = uint16_t(std::min<uint32_t>(waiting, 65535));
            if (_MTX_DRVR_CALL(router, MTX_SEL_MAY_READ, 0, 0, 0, reinterpret_cast<uintptr_t>(&count), 0)) {
                uint8_t bytes[MTX_READ_MAX];
                // At most 200 bytes a step; with 500 waiting, this step reads 200 at most and the
                // rest stays for later steps. A driver must therefore be ready for a message that
                // is split between two calls.
                uint32_t n = std::min<uint32_t>(waiting, MTX_READ_MAX);
                if (CLS_PIPE_READ(router->pipe, bytes, &n) && n)
                    _MTX_DRVR_CALL(router, MTX_SEL_BYTES_IN, 0, 0, 0, reinterpret_cast<uintptr_t>(bytes), n);
            } else {
                CLS_PIPE_FLUSH(router->pipe);
            }
        }
    }
    while (router->pendingCount && router->busy == 0) {
        // A copy and not a reference: the driver's write may let a new request in, and that can
        // grow the ring and free the old one.
        const MTX_PENDING_CROSS head = pendingAt(router, 0);
        // A refused request stays at the head and is tried again on the next step, so the order is
        // kept. A driver that sets busy while sending ends the loop after this request.
        if (!_MTX_DRVR_CALL(router, MTX_SEL_SET_CROSS, head.source, head.destination, head.level, 0, 0)) break;
        pendingDropHead(router);
    }
    router->stepping = 0;
    return 1;
}

void _MTX_IDLE_ALL(uint32_t)
{
    for (MTX_ROUTER *r = sRouters; r;) {
        MTX_ROUTER *next = reinterpret_cast<MTX_ROUTER *>(r->links.next);
        if (r->flags & MTX_F_IDLE) MTX_IDLE(r);
        r = next;
    }
}

/* ---- for drivers --------------------------------------------------------------------------------- */

uint32_t _MTX_DRVR_CALL(MTX_ROUTER *router, uint32_t selector, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                        uintptr_t a5)
{
    if (!router || !router->driver) return 0;
    return router->driver(router, selector, &router->prefs, a1, a2, a3, a4, a5, router->priv);
}

// Answers 1 only if the pipe took the bytes and the driver then answered 0 to the written
// selector, so any other answer there turns a finished write into a failure for the caller.
int32_t _MTX_TXD_BUF(MTX_ROUTER *router, const void *bytes, uint32_t length)
{
    if (!router || !router->pipe || !CLS_PIPE_WRITE_SYNC(router->pipe, bytes, length)) return 0;
    return _MTX_DRVR_CALL(router, MTX_SEL_WRITTEN, 0, 0, 0, reinterpret_cast<uintptr_t>(bytes), length) == 0;
}

MTX_ROUTER *_MTX_ROUTER_OF_ID(uint32_t id) { return routerOfId(id); }

// The cases run into each other on purpose: a close tells the driver, then logs like a loss, then
// plans the retry like a failed open. A failed open skips the log line, so a device that stays
// away does not add one every 10 seconds.
void _MTX_PIPE_STATUS(CLS_PIPE *pipe, uint16_t code, uint32_t owner)
{
    MTX_ROUTER *r = routerOfId(owner);
    if (!r || !pipe) return;
    switch (code) {
    case CLS_PIPE_S_OPENED:
        message(r, "Connection Opened", 0);
        _MTX_DRVR_CALL(r, MTX_SEL_OPEN, 0, 0, 0, 0, 0);
        break;
    case CLS_PIPE_S_REOPENED:
        message(r, "Connection Resumed", -1);
        _MTX_DRVR_CALL(r, MTX_SEL_REOPENED, 0, 0, 0, 0, 0);
        break;
    case CLS_PIPE_S_CLOSED:
        _MTX_DRVR_CALL(r, MTX_SEL_CLOSED, 0, 0, 0, 0, 0);
        if (r->disposing) break;
        [[fallthrough]];
    case CLS_PIPE_S_LOST:
        message(r, "Connection Suspended", -1);
        [[fallthrough]];
    case CLS_PIPE_S_OPEN_FAILED:
        rotateAndRetry(pipe);
        break;
    default:
        break;
    }
}

void MTX_DEBUG(const char *text, const void *bytes, uint32_t length)
{
    static const char *digits = "0123456789ABCDEF";
    char info[256];
    uint32_t o = 0;
    const auto *b = static_cast<const uint8_t *>(bytes);
    // Each byte takes up to three characters, and the test keeps one more for the terminator. So
    // 85 bytes fit, as 2 + 84 * 3 = 254 characters, and the rest is cut without a mark. The bytes
    // 2 and 175 give "02 AF".
    for (uint32_t i = 0; i < length && o + 3 < sizeof info; i++) {
        if (i) info[o++] = ' ';
        info[o++] = digits[b[i] >> 4];
        info[o++] = digits[b[i] & 15];
    }
    info[o] = 0;
    CP_CORE_MESSAGEC(text, 0, info, nullptr, 0, CP_MSG_LEVEL_3);
}

void MTX_REPORT(const char *text, const char *info) { CP_CORE_ERRORC(text, -1, info); }
