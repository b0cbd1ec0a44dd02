/*
 * gvrrouter.cpp -- routers, levels, ports and crosspoints (gvr.h).
 *
 * A router holds one level per data kind; on each level every output
 * socket is a numbered source port and every input socket a numbered
 * destination port. A crosspoint change runs in this order (level L,
 * destination D, its old source O, the new source S or none):
 *   1. find L, S (when not 0) and D; 0 when one is missing;
 *   2. when D has a source O: D hears 7 (peer O); the event hook hears 2
 *      while D lives; O hears 8 (peer D) while it has connections, and
 *      7 too when that was its last destination; a D that went away in
 *      these calls ends the change (answer 1);
 *   3. S's connection count rises; its first destination: S hears 5;
 *   4. D's source becomes S;
 *   5. the event hook hears 1; D hears 5 (peer S);
 *   6. D hears 3 with S's current description, when S has one;
 *   7. S hears 6 (peer D);
 *   8. the redraw flag is set; answer 1.
 * D leaves O before the first call of step 2, so a hook that disconnects
 * or unregisters inside it finds D already free; after every hook call
 * the ports are found again by serial (nothing freed is touched).
 */
#include "media/gvr.h"

#include <algorithm>
#include <cstring>

#include "core/strings.h"
#include "media/dataformat.h"

// Keeps the routing tables and carries data across them. GVR_ROUTER_ADD_PORT enters a socket on
// the level of its data kind; the crosspoint calls and GVR_ROUTER_DEL_PORT look ports up and hand
// the change to changeCross; _GVR_ROUTER_PUSH_DATA follows the destinations' source pointers to
// reach the receivers' hooks. Hooks may come back into these calls, so a port pointer holds only
// until the next hook, and code that goes on afterwards looks the port up again by serial. The
// tables have no lock of their own, so calls that walk or change them must not overlap.
GVR_MONITOR_HANDLERS gGVR_MONITOR;

namespace {

// The order matters to _GVR_ROUTER_PUSH_DATA, which serves a source from the first router here
// that has it.
std::vector<GVR_ROUTER *> sRouters;   // newest first
GVR_ROUTER *sDefault;                 // the first router made
// Both are raised before use, so the first number given is 1 and serial 0 can mean "no port". A
// reset leaves them running, so a serial kept from before it does not match a new port.
uint32_t sNextRouterId, sNextPortSerial;

// The length byte 0x0F counts the 15 characters. The literal is split because B is a hex digit and
// would otherwise become part of the escape.
const uint8_t kDefaultName[] = "\x0F" "Built-in Router";

// Copies a length-prefixed name into a 64-byte field: a source of length 200 is cut to 63
// characters and dst[0] becomes 63. No terminator is written, and bytes behind the name keep their
// old contents.
void copyName64(uint8_t *dst, const uint8_t *src)
{
    const uint8_t n = std::min<uint8_t>(src[0], 63);
    dst[0] = n;
    std::memcpy(dst + 1, src + 1, n);
}

// Ports go without any disconnect calls to the sockets, so this is for tearing down the whole
// layer, not for taking one router out of use.
void freeRouter(GVR_ROUTER *r)
{
    // The monitor closes first, while the levels and ports it may still look at exist.
    if (r->monitor && gGVR_MONITOR.close) gGVR_MONITOR.close(r);
    for (GVR_LEVEL *l : r->levels) {
        for (GVR_PORT *p : l->sources) delete p;
        for (GVR_PORT *p : l->dests) delete p;
        delete l;
    }
    // The interval carries r as its refcon, so it has to end before r is deleted.
    if (r->task && gASYNCS) CP_ASYNC_FINISHED(r->task);
    delete r;
}

// Finds the level of a data kind; with make set a missing one is added, and then none is returned
// only when memory runs out.
GVR_LEVEL *levelByKind(GVR_ROUTER *r, uint32_t kind, bool make)
{
    for (GVR_LEVEL *l : r->levels)
        if (l->dataKind == kind) return l;
    if (!make) return nullptr;
    auto *l = new (std::nothrow) GVR_LEVEL{};
    if (!l) return nullptr;
    uint8_t name[256];
    uint32_t index = 0;
    DEF_DATAFORMATS_TYPE2NAME(kind, nullptr, name);
    DEF_DATAFORMATS_TYPE2IDX(kind, &index);
    copyName64(l->name, name);
    l->dataKind = kind;
    // The level's number is the kind's index in the data format table, not its place in r->levels;
    // levelByNumber searches for this value.
    l->number = uint16_t(index);
    r->levels.push_back(l);
    r->rebuild = 1;
    return l;
}

GVR_LEVEL *levelByNumber(GVR_ROUTER *r, uint16_t number)
{
    for (GVR_LEVEL *l : r->levels)
        if (l->number == number) return l;
    return nullptr;
}

// GVR_ROUTER_ADD_PORT numbers from 1, so number 0 finds nothing; the crosspoint calls use 0 for
// "no source".
GVR_PORT *portByNumber(const std::vector<GVR_PORT *> &list, uint16_t number)
{
    for (GVR_PORT *p : list)
        if (p->number == number) return p;
    return nullptr;
}

GVR_PORT *portBySocket(const std::vector<GVR_PORT *> &list, const GVR_SOCKET *s)
{
    for (GVR_PORT *p : list)
        if (p->socket == s) return p;
    return nullptr;
}

// A port of the router by serial (either list of any level), or none
// when it went away; level receives its level.
GVR_PORT *portBySerial(GVR_ROUTER *r, uint32_t serial, GVR_LEVEL **level = nullptr)
{
    // changeCross passes 0 for a change without a new source and relies on getting none back.
    if (!serial) return nullptr;
    for (GVR_LEVEL *l : r->levels)
        for (const auto *list : {&l->sources, &l->dests})
            for (GVR_PORT *p : *list)
                if (p->serial == serial) {
                    // Written only on a hit; after a miss the caller's variable keeps its old
                    // value.
                    if (level) *level = l;
                    return p;
                }
    return nullptr;
}

// Sends a notice without data. The setup handed over is the peer's, not the receiver's own, and is
// null when the peer is gone; data deliveries pass the receiver's own setup instead.
uint32_t callHook(GVR_SOCKET *s, uint32_t selector, GVR_SOCKET *peer)
{
    if (!s->hook) return 0;
    uint32_t size = 0;
    return s->hook(selector, peer ? &peer->setup : nullptr, 0, nullptr, &size, nullptr, s->context, nullptr, 0);
}

// Takes the port numbers as values because a port may already be deleted when its event is
// reported.
void callEvent(GVR_ROUTER *r, GVR_SOCKET *source, GVR_SOCKET *dest, uint32_t event, uint16_t sourceNo,
               uint16_t destNo, uint16_t level)
{
    if (r->hook) r->hook(r, source, dest, event, sourceNo, destNo, level, r->refcon);
}

// Lets the result of a failed portBySerial go straight into callHook as "no peer".
GVR_SOCKET *socketOf(GVR_PORT *p) { return p ? p->socket : nullptr; }

// Steps 2 to 8 of a crosspoint change (see the file's header).
int32_t changeCross(GVR_ROUTER *r, uint16_t level, GVR_PORT *S, GVR_PORT *D)
{
    // Copied before the first hook runs; afterwards S and D may point to deleted ports.
    const uint32_t dSerial = D->serial, sSerial = S ? S->serial : 0;
    const uint16_t dNo = D->number;
    // Setting the same source again is not cut short: when D is S's one destination, S's count
    // falls from 1 to 0 and S hears 7, then it climbs back to 1 and S hears 5.
    if (GVR_PORT *O = D->source) {
        const uint32_t oSerial = O->serial;
        const uint16_t oNo = O->number;
        D->source = nullptr;
        D->socket->connections = 0;
        callHook(D->socket, GVR_SEL_DISCONNECTED, O->socket);
        D = portBySerial(r, dSerial);
        O = portBySerial(r, oSerial);
        if (D) callEvent(r, socketOf(O), D->socket, GVR_EVENT_DISCONNECTED, oNo, dNo, level);
        // Looked up once more because the event hook has run since the last lookup.
        O = portBySerial(r, oSerial);
        if (O && O->socket->connections) {
            // O's count still includes D during this call and is lowered afterwards.
            callHook(O->socket, GVR_SEL_DEST_REMOVED, socketOf(portBySerial(r, dSerial)));
            // With two destinations the count goes from 2 to 1 and O hears nothing more; when the
            // second one leaves it reaches 0 and O hears 7.
            if ((O = portBySerial(r, oSerial)) && --O->socket->connections == 0)
                callHook(O->socket, GVR_SEL_DISCONNECTED, socketOf(portBySerial(r, dSerial)));
        }
        if (!(D = portBySerial(r, dSerial))) {
            r->redraw = 1;
            return 1;
        }
    }
    // The hooks above may have removed S. D is then left without a source, and the change still
    // answers 1.
    S = portBySerial(r, sSerial);
    // The count rises before the hook, so S already sees itself connected. A second destination
    // takes it from 1 to 2 and makes no call here.
    if (S && ++S->socket->connections == 1) {
        callHook(S->socket, GVR_SEL_CONNECTED, D->socket);
        S = portBySerial(r, sSerial);
    }
    if (!(D = portBySerial(r, dSerial))) {   // went away in S's hook: undo S's count
        if (S) S->socket->connections--;
        r->redraw = 1;
        return 1;
    }
    D->source = S;
    // A destination has at most one source, so its count is 0 or 1, while a source counts its
    // destinations.
    D->socket->connections = S ? 1 : 0;
    if (S) {
        callEvent(r, S->socket, D->socket, GVR_EVENT_CONNECTED, S->number, dNo, level);
        // The event hook may have changed the crosspoint again; the comparison with D->source
        // keeps D from hearing about a connection that no longer stands.
        if ((D = portBySerial(r, dSerial)) && (S = portBySerial(r, sSerial)) && D->source == S)
            callHook(D->socket, GVR_SEL_CONNECTED, S->socket);
        // A size other than 0 marks a source that has been described; deliverOne in the socket
        // file sets it when a description is delivered.
        if ((D = portBySerial(r, dSerial)) && (S = portBySerial(r, sSerial)) && D->source == S &&
            S->socket->description.size != 0 && D->socket->hook) {
            // D's hook gets a local copy, so what it writes does not reach S's stored description,
            // and the bytes stay valid if the hook unregisters S.
            DATA_DESCRIPTION d = S->socket->description;
            uint32_t size = DD_SIZE;
            D->socket->hook(GVR_SEL_DESCRIPTION, &D->socket->setup, GVR_PUSH_F_DESCRIPTION, &d, &size, nullptr,
                            D->socket->context, nullptr, 0);
        }
        // S hears this even when D went away meanwhile; the peer is then null.
        if ((S = portBySerial(r, sSerial)))
            callHook(S->socket, GVR_SEL_DEST_ADDED, socketOf(portBySerial(r, dSerial)));
    }
    r->redraw = 1;
    return 1;
}

// Searches by address over all levels, whatever the socket's data kind. The level is written only
// on a hit.
GVR_PORT *firstPortOf(GVR_ROUTER *r, const GVR_SOCKET *s, bool source, GVR_LEVEL **level)
{
    for (GVR_LEVEL *l : r->levels)
        if (GVR_PORT *p = portBySocket(source ? l->sources : l->dests, s)) {
            if (level) *level = l;
            return p;
        }
    return nullptr;
}

// The first destination of the router connected to the port, or none.
GVR_PORT *connectedDest(GVR_ROUTER *r, const GVR_PORT *source, GVR_LEVEL **level)
{
    // All levels are searched because a crosspoint set by sockets may join ports of different
    // levels.
    for (GVR_LEVEL *l : r->levels)
        for (GVR_PORT *p : l->dests)
            if (p->source == source) {
                *level = l;
                // Gives one destination at a time; GVR_ROUTER_DEL_PORT disconnects it and asks
                // again until none is left.
                return p;
            }
    return nullptr;
}

// Calls one receiver's hook with data or a description. The hook is not tested here, so callers
// check it first.
uint32_t deliverTo(GVR_SOCKET *d, void *data, uint32_t size, uint32_t flags, MEM_OBJ *obj, const uint8_t *extraInfo,
                   uint32_t extraArg)
{
    if (extraInfo) {
        // The extra bytes go into the receiver's own setup and the hook gets that copy, so its
        // changes do not reach the next receiver.
        std::memcpy(d->setup.extraInfo, extraInfo, GVR_SIZEOF_EXTRA);
        flags |= GVR_PUSH_F_EXTRA;
    }
    const uint32_t selector = flags & GVR_PUSH_F_DESCRIPTION ? GVR_SEL_DESCRIPTION : GVR_SEL_DATA;
    // The hook gets a pointer to the size; a fresh variable keeps its changes from the caller.
    uint32_t sz = size;
    return d->hook(selector, &d->setup, flags, data, &sz, obj, d->context, extraInfo ? d->setup.extraInfo : nullptr,
                   extraArg);
}

// Both halves are needed: the option given at registration and the overflow flag set through
// GVR_PROP_OVERFLOW. An overflow without the option drops nothing.
bool dropping(const GVR_SOCKET *s) { return (s->options & GVR_OPT_DROP) && (s->flags & GVR_SF_OVERFLOW); }

}   // namespace

// Only the default router is made on demand; an unknown id gives none, whatever make says.
GVR_ROUTER *_GVR_ROUTER_LOOKUP(uint32_t routerId, int32_t make)
{
    if (routerId == GVR_DEFAULT_ROUTER || routerId == 0xFFFFFFFFu) {
        // GVR_ROUTER_NEW fills sDefault itself, so after a failure the line below answers null.
        if (!sDefault && make && _GVR_INIT()) GVR_ROUTER_NEW(kDefaultName);
        return sDefault;
    }
    for (GVR_ROUTER *r : sRouters)
        if (r->id == routerId) return r;
    return nullptr;
}

GVR_ROUTER *GVR_ROUTER_GET(uint32_t routerId)
{
    if (!_GVR_INIT()) return nullptr;
    return _GVR_ROUTER_LOOKUP(routerId, 1);
}

GVR_ROUTER *GVR_ROUTER_NEW(const uint8_t *name)
{
    if (!name || !_GVR_INIT()) return nullptr;
    auto *r = new (std::nothrow) GVR_ROUTER{};
    if (!r) return nullptr;
    r->id = ++sNextRouterId;
    copyName64(r->name, name);
    // New routers go to the front, which also decides which router a push finds first.
    sRouters.insert(sRouters.begin(), r);   // the monitor finds it while it opens
    if (gGVR_MONITOR.open) {
        if (!gGVR_MONITOR.open(r)) {
            // A refused router leaves before sDefault is set, so it does not become the default;
            // its id is used up.
            sRouters.erase(sRouters.begin());
            delete r;
            return nullptr;
        }
        CPD second{};
        CPD_MAKE_FROM_FRAMES(&second, 0);
        second.seconds = 1;
        // The one-second statistics interval exists only for routers made while a monitor was
        // installed.
        CP_ASYNC_NEW_INTERVAL(&r->task, 0, &second, _GVR_ROUTER_TASKS, reinterpret_cast<uintptr_t>(r));
    }
    if (!sDefault) sDefault = r;
    return r;
}

// _GVR_RESET runs this before it frees the sockets, while the ports' socket pointers still hold.
void _GVR_ROUTER_RESET(void)
{
    for (GVR_ROUTER *r : sRouters) freeRouter(r);
    sRouters.clear();
    sDefault = nullptr;
}

int32_t _GVR_ROUTER_TASKS(int32_t result, uintptr_t refcon)
{
    auto *r = reinterpret_cast<GVR_ROUTER *>(refcon);
    if (result == CP_ASYNC_ABORTED || !r || !r->monitor) return 0;
    for (GVR_LEVEL *l : r->levels)
        for (GVR_PORT *p : l->sources) {
            GVR_SOCKET *s = p->socket;
            // Reads and clears in one step, so bytes that another thread counts in between are not
            // lost. Two seconds of 48000 bytes set no change flag on the second one; a following
            // silent second does.
            const uint32_t now = s->secondRxd.exchange(0, std::memory_order_relaxed);
            if (now != s->lastSecond) r->statsChanged = 1;
            s->lastSecond = now;
        }
    return 0;
}

int32_t GVR_ROUTER_ADD_EVENT_HOOK(uint32_t routerId, GVR_EVENT_HOOK hook, uintptr_t refcon)
{
    GVR_ROUTER *r = _GVR_ROUTER_LOOKUP(routerId, 1);
    if (!r) return 0;
    // A router has one event hook: a later call replaces it, and a null hook turns the events off.
    r->hook = hook;
    r->refcon = refcon;
    return 1;
}

// Adding a socket twice is harmless: the second call finds the port and reports the same numbers.
int32_t GVR_ROUTER_ADD_PORT(GVR_ROUTER *r, GVR_SOCKET *s, uint16_t *port, uint16_t *level)
{
    if (!r || !s) return 0;
    GVR_LEVEL *l = levelByKind(r, s->setup.dataKind, true);
    if (!l) return 0;
    auto &list = s->direction == GVR_DIR_OUTPUT ? l->sources : l->dests;
    GVR_PORT *p = portBySocket(list, s);
    if (!p) {
        if (!(p = new (std::nothrow) GVR_PORT{})) return 0;
        // Takes the lowest free number: with ports 1, 2 and 4 the new one becomes 3, though it
        // stands last in the list.
        uint16_t number = 1;
        while (portByNumber(list, number)) number++;
        p->socket = s;
        p->number = number;
        // Numbers are used again after a port is removed, serials are not; that is why serials are
        // kept across hook calls.
        p->serial = ++sNextPortSerial;
        list.push_back(p);
        r->rebuild = 1;
    }
    if (port) *port = p->number;
    if (level) *level = l->number;
    return 1;
}

int32_t GVR_ROUTER_DEL_PORT(GVR_SOCKET *s)
{
    if (!s) return 0;
    const bool output = s->direction == GVR_DIR_OUTPUT;
    // Copied while s is known to be alive; a hook below may free it.
    const uint32_t socketSerial = s->serial, kind = s->setup.dataKind;
    // Walks by index because a hook may make a router, and growing the vector would invalidate
    // iterators.
    for (size_t i = 0; i < sRouters.size(); i++) {
        if (_GVR_SOCKET_FROM_SERIAL(socketSerial) != s) break;   // a hook unregistered it
        GVR_ROUTER *r = sRouters[i];
        GVR_LEVEL *l = levelByKind(r, kind, true);
        if (!l) continue;
        GVR_PORT *p = portBySocket(output ? l->sources : l->dests, s);
        if (!p) continue;
        const uint32_t serial = p->serial;
        if (output) {
            GVR_LEVEL *dl = nullptr;
            // An output with three destinations takes three passes; its count goes from 3 to 0 and
            // it hears 7 in the last one. The port is looked up before each pass because the hooks
            // of the previous one may have deleted it.
            while ((p = portBySerial(r, serial)))
                if (GVR_PORT *d = connectedDest(r, p, &dl)) changeCross(r, dl->number, nullptr, d);
                else break;
        } else if (p->source) {
            changeCross(r, l->number, nullptr, p);
        }
        GVR_LEVEL *owner = nullptr;
        if (!(p = portBySerial(r, serial, &owner))) continue;   // a hook took it
        auto &list = output ? owner->sources : owner->dests;
        // The remaining ports keep their numbers; the gap is filled by a later
        // GVR_ROUTER_ADD_PORT.
        list.erase(std::find(list.begin(), list.end(), p));
        delete p;
        r->rebuild = 1;
    }
    return 1;
}

// Source 0 disconnects the destination. Both numbers are looked up on the same level.
int32_t GVR_ROUTER_SET_CROSS(uint32_t routerId, uint16_t source, uint16_t dest, uint16_t level)
{
    GVR_ROUTER *r = _GVR_ROUTER_LOOKUP(routerId, 1);
    GVR_LEVEL *l = r ? levelByNumber(r, level) : nullptr;
    if (!l) return 0;
    GVR_PORT *S = source ? portByNumber(l->sources, source) : nullptr;
    GVR_PORT *D = portByNumber(l->dests, dest);
    // An unknown source is refused before D loses its old one.
    if ((source && !S) || !D) return 0;
    return changeCross(r, level, S, D);
}

int32_t GVR_ROUTER_SET_CROSS_BY_SOCKETS(uint32_t routerId, GVR_SOCKET *source, GVR_SOCKET *dest)
{
    GVR_ROUTER *r = _GVR_ROUTER_LOOKUP(routerId, 1);
    if (!r || r->levels.empty() || !dest) return 0;
    GVR_LEVEL *dl = nullptr;
    // Source and destination are searched apart and may sit on different levels; events report the
    // destination's.
    GVR_PORT *D = firstPortOf(r, dest, false, &dl);
    if (!D) return 0;
    GVR_PORT *S = source ? firstPortOf(r, source, true, nullptr) : nullptr;
    return changeCross(r, dl->number, S, D);
}

GVR_SOCKET *GVR_ROUTER_GET_CROSS(uint32_t routerId, uint16_t *source, uint16_t dest, uint16_t level)
{
    // Cleared first, so a missing level, port or connection leaves 0.
    if (source) *source = 0;
    GVR_ROUTER *r = _GVR_ROUTER_LOOKUP(routerId, 1);
    GVR_LEVEL *l = r ? levelByNumber(r, level) : nullptr;
    GVR_PORT *D = l ? portByNumber(l->dests, dest) : nullptr;
    if (!D || !D->source) return nullptr;
    if (source) *source = D->source->number;
    return D->source->socket;
}

uint32_t GVR_ROUTER_PUSH_TO_SOCKET(GVR_SOCKET *s, void *data, uint32_t size, uint32_t flags, MEM_OBJ *obj,
                                   const uint8_t *extraInfo)
{
    if (!s || !s->hook) return 0;
    // A dropped block answers 1 like a delivered one. Descriptions pass even during overflow, so
    // the receiver still learns about a new format.
    if (!(flags & GVR_PUSH_F_DESCRIPTION) && dropping(s)) return 1;
    deliverTo(s, data, size, flags, obj, extraInfo, 0);
    return 1;
}

uint32_t GVR_ROUTER_PUSH_WITHOUT_SOCKET(uint16_t level, uint16_t dest, void *data, uint32_t size, uint32_t flags,
                                        MEM_OBJ *obj, const uint8_t *extraInfo)
{
    // Does not make the default router: without one there is no port to push to.
    GVR_ROUTER *r = _GVR_ROUTER_LOOKUP(GVR_DEFAULT_ROUTER, 0);
    GVR_LEVEL *l = r ? levelByNumber(r, level) : nullptr;
    GVR_PORT *D = l ? portByNumber(l->dests, dest) : nullptr;
    if (!D || !D->socket->hook) return 0;
    return GVR_ROUTER_PUSH_TO_SOCKET(D->socket, data, size, flags, obj, extraInfo);
}

uint32_t _GVR_ROUTER_PUSH_DATA(GVR_SOCKET *source, void *data, uint32_t size, uint32_t flags, MEM_OBJ *obj,
                               const uint8_t *extraInfo, uint32_t extraArg)
{
    GVR_ROUTER *r = nullptr;
    GVR_PORT *S = nullptr;
    for (GVR_ROUTER *each : sRouters)
        if ((S = firstPortOf(each, source, true, nullptr))) {
            r = each;
            break;
        }
    if (!S) return 0;
    // The targets first: a hook may connect, disconnect or unregister.
    const uint32_t sSerial = S->serial;
    // Holds serials, not pointers, so an entry can be checked again just before its call.
    // Destinations connected during the delivery do not get this block.
    std::vector<uint32_t> targets;
    for (GVR_LEVEL *l : r->levels)
        for (GVR_PORT *d : l->dests)
            if (d->source == S && d->socket->hook) targets.push_back(d->serial);
    const bool description = flags & GVR_PUSH_F_DESCRIPTION;
    uint32_t any = 0;
    for (uint32_t serial : targets) {
        GVR_PORT *d = portBySerial(r, serial);
        if (!(S = portBySerial(r, sSerial))) break;
        // An earlier hook may have removed this destination or given it another source.
        if (!d || d->source != S || !d->socket->hook) continue;
        if (!description) {
            if (dropping(d->socket)) continue;
            // Counts data per receiver, not descriptions. With targets A, B and C, where B is
            // dropping and A's hook disconnects C, only A is served: the count rises by 1 and the
            // answer is 1.
            S->socket->deliveries++;
        }
        deliverTo(d->socket, data, size, flags, obj, extraInfo, extraArg);
        any = 1;
    }
    // 0 means that no hook was called, also when every target was dropping.
    return any;
}

int32_t GVR_SOCKET_FIND_INDEX(GVR_SOCKET *s, uint32_t routerId, uint16_t *port, uint16_t *level)
{
    if (port) *port = 0;
    if (level) *level = 0;
    GVR_ROUTER *r = s ? _GVR_ROUTER_LOOKUP(routerId, 1) : nullptr;
    // Looks only on the level of the socket's own data kind, which is made when the router does
    // not have it yet.
    GVR_LEVEL *l = r ? levelByKind(r, s->setup.dataKind, true) : nullptr;
    GVR_PORT *p = l ? portBySocket(s->direction == GVR_DIR_OUTPUT ? l->sources : l->dests, s) : nullptr;
    if (!p) return 0;
    if (port) *port = p->number;
    if (level) *level = l->number;
    return 1;
}
