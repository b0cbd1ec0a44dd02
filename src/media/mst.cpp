/*
 * mst.cpp -- the stream module registry (mst.h).
 *
 * Lists: available (templates of on-demand modules), active (live
 * instances and modules without the on-demand flag), instantiators (one
 * per socket whose connection makes an instance). The default router's
 * event hook counts connections on instantiating sockets: a template's
 * first connection starts it and registers the next template; the idle
 * disposes of an instance whose count fell to 0, one per call.
 */
#include "media/mst.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/strings.h"

namespace {

// Slot order shared with sDeclared: slot i of one belongs to slot i of the other. MST_INIT walks
// the slots from 0, so this order also decides the ids: with only the second and fourth kinds
// declared, and both registering, they get 1 and 2.
constexpr uint16_t kOrder[] = {
    MST_KIND_AUDIO_PLAYER, MST_KIND_AUDIO_CODEC,     MST_KIND_AUDIO_DEMUX,  MST_KIND_DV_DEMUX,
    MST_KIND_AUDIO_VU,     MST_KIND_STREAM_TO_FILE,  MST_KIND_VIDEO_MONITOR, MST_KIND_VIDEO_TRANSCODER,
    MST_KIND_TVX_ENCODER,  MST_KIND_TVX_DECODER,     MST_KIND_DV_MUX,
};
// Borrowed pointers, null where a kind was not declared. They are read at each MST_INIT and
// survive _MST_RESET, so a descriptor must stay alive as long as the registry may be started
// again.
std::array<const MST_MODULE_DESC *, std::size(kOrder)> sDeclared{};

// Links one socket to its module. It owns neither: deleting a record leaves both the socket and
// the transcoder alone.
struct MstInstantiator {
    MST_TRANSCODER *tmpl;   // waiting, or none once instantiated
    MST_TRANSCODER *live;   // none until instantiated
    GVR_SOCKET *socket;
};

struct MstSys {
    std::vector<MST_TRANSCODER *> available, active;
    std::vector<MstInstantiator *> instantiators;
    uint32_t idleHook = 0;
};
MstSys *sMst;
uint32_t sLastId;   // ids never repeat while the registry lives

const uint8_t kHookName[] = "\x03MST";

void freeTranscoder(MST_TRANSCODER *t)
{
    delete[] t->priv;
    delete t;
}

// Only takes the pointer out of the list; freeing is left to the caller. A transcoder that is not
// in the list leaves it unchanged.
void unlink(std::vector<MST_TRANSCODER *> &list, MST_TRANSCODER *t)
{
    list.erase(std::remove(list.begin(), list.end(), t), list.end());
}

// Erasing shifts the later records down and invalidates iterators, so loops that delete through
// here run by index from the back.
void deleteRecord(MstInstantiator *rec)
{
    auto &v = sMst->instantiators;
    v.erase(std::remove(v.begin(), v.end(), rec), v.end());
    delete rec;
}

bool touches(const MstInstantiator *rec, const GVR_SOCKET *a, const GVR_SOCKET *b)
{
    return rec->socket && (rec->socket == a || rec->socket == b);
}

// The template's first connection: it goes live, and an on-demand module
// registers its next template.
void instantiate(MST_TRANSCODER *t)
{
    unlink(sMst->available, t);
    sMst->active.push_back(t);
    // The connection that triggered this is already counted here; the router hook does not add it
    // again for the same record.
    t->useCount = 1;
    // Every record of the module switches before MST_SEL_START runs, so a connection on another of
    // its sockets now counts on the instance.
    for (MstInstantiator *rec : sMst->instantiators)
        if (rec->tmpl == t) {
            rec->tmpl = nullptr;
            rec->live = t;
        }
    t->proc(t, MST_SEL_START, &t->description, t->priv, t->refcon, nullptr, 0);
    // Registering appends records to the vector walked above, so it has to come after that loop.
    // The instance keeps its id; the next template gets a new one.
    if (t->description.flags & MST_F_ON_DEMAND) MST_REGISTER_TRANSCODER(t->proc, t->refcon);
}

}   // namespace

const std::span<const uint16_t> MST_BUILTIN_ORDER(kOrder);

int32_t MST_MODULE_DECLARE(const MST_MODULE_DESC *d)
{
    if (!d || !d->proc) return 0;
    for (size_t i = 0; i < std::size(kOrder); i++)
        if (kOrder[i] == d->kind) {
            // Declaring a kind twice keeps the later descriptor. A registry that is already
            // running does not notice either.
            sDeclared[i] = d;
            return 1;
        }
    return 0;
}

GVR_SOCKET *MST_MODULE_SOCKET(MST_TRANSCODER *inst, MST_DESCRIPTION *d, const MST_SOCKET_PLAN &plan)
{
    if (!inst || !d || d->socketCount >= MST_MAX_SOCKETS) return nullptr;
    GVR_SOCKET_SETUP s{};
    // The id keeps names of different modules apart: name "Tap", id 3 and suffix " L" give "Tap3
    // L".
    STR_C2P((plan.name + std::to_string(d->id) + (plan.suffix ? plan.suffix : "")).c_str(), s.name);
    s.dataKind = plan.dataKind;
    s.owner = MST_OWNER;
    s.keys[1] = plan.key2;
    s.blockSize = plan.blockSize;
    s.tickDivider = plan.tickDivider;
    // The hook context stays valid when the template goes live, because going live keeps the same
    // MST_TRANSCODER object.
    GVR_SOCKET *sock = GVR_SOCKET_REGISTER(GVR_DEFAULT_ROUTER, plan.direction, plan.mode, &s, plan.options, plan.hook,
                                           reinterpret_cast<uintptr_t>(inst));
    if (!sock) return nullptr;
    // An entry is taken only once the socket exists, so a failed registration leaves no gap and
    // socketCount unchanged.
    MST_SOCKET_ENTRY &e = d->sockets[d->socketCount++];
    // The setup is read back from the router rather than copied from s, so the entry holds what
    // the router reports for the socket.
    GVR_SOCKET_GET_PROPERTY(sock, GVR_PROP_SETUP, &e.setup);
    GVR_SOCKET_FIND_INDEX(sock, GVR_DEFAULT_ROUTER, &e.port, &e.level);
    e.output = plan.direction == GVR_DIR_OUTPUT ? 1 : 0;
    e.socket = sock->serial;
    if (plan.instantiating) MST_REGISTER_INSTANCIATOR_SOCKET(inst, sock);
    return sock;
}

int32_t MST_SOUND_UNCOMPRESSED(uint32_t c)
{
    return c == CP_FOURCC("NONE") || c == CP_FOURCC("twos") || c == CP_FOURCC("sowt") || c == CP_FOURCC("raw ");
}

void _MST_MODULES_FORGET(void) { sDeclared.fill(nullptr); }

int32_t MST_INIT(void)
{
    if (sMst) return 1;
    sMst = new (std::nothrow) MstSys;
    if (!sMst) return 0;
    GVR_ROUTER_ADD_EVENT_HOOK(GVR_DEFAULT_ROUTER, _MST_GVR_ROUTER_HOOK, reinterpret_cast<uintptr_t>(sMst));
    // sMst must be set by now, since MST_REGISTER_TRANSCODER answers 0 without a registry. A
    // module that refuses is skipped and the others still register.
    for (const MST_MODULE_DESC *d : sDeclared)
        if (d) MST_REGISTER_TRANSCODER(d->proc, 0);
    sMst->idleHook =
        CP_CORE_HOOK_REGISTER_EXTENDED(_MST_IDLE_TASKS, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kHookName, 1);
    return 1;
}

void _MST_RESET(void)
{
    if (!sMst) return;
    for (MstInstantiator *rec : sMst->instantiators) delete rec;
    for (MST_TRANSCODER *t : sMst->available) freeTranscoder(t);
    for (MST_TRANSCODER *t : sMst->active) freeTranscoder(t);
    if (sMst->idleHook && gCORE) CP_CORE_HOOK_UNREGISTER(sMst->idleHook);
    GVR_ROUTER_ADD_EVENT_HOOK(GVR_DEFAULT_ROUTER, nullptr, 0);
    delete sMst;
    sMst = nullptr;
    sLastId = 0;
}

uint32_t MST_REGISTER_TRANSCODER(MST_MODULE_PROC proc, uintptr_t refcon)
{
    if (!proc || !sMst) return 0;
    MST_DESCRIPTION d{};
    // The first call has no instance and no private area: the module can only describe itself, and
    // the private size it gives decides the allocation below.
    if (!proc(nullptr, MST_SEL_DESCRIBE, &d, nullptr, refcon, nullptr, 0)) return 0;
    auto *t = new (std::nothrow) MST_TRANSCODER{};
    // At least one byte is allocated, so priv is never null for a registered module, even with a
    // private size of 0.
    uint8_t *priv = new (std::nothrow) uint8_t[d.privateSize ? d.privateSize : 1]();
    if (!t || !priv) {
        delete t;
        delete[] priv;
        return 0;
    }
    t->description = d;
    t->proc = proc;
    t->refcon = refcon;
    t->priv = priv;
    // The id is set before MST_SEL_REGISTERED because socket names are built from it. A module
    // that then fails has used its id up: after a failed 3 the next is 4.
    const uint32_t id = t->description.id = ++sLastId;
    auto &list = d.flags & MST_F_ON_DEMAND ? sMst->available : sMst->active;
    list.push_back(t);
    if (!proc(t, MST_SEL_REGISTERED, &t->description, t->priv, refcon, nullptr, 0)) {
        unlink(list, t);
        // The module may have recorded sockets before it failed; those records must go before t is
        // freed, or they would point at freed memory.
        for (size_t i = sMst->instantiators.size(); i-- > 0;)
            if (sMst->instantiators[i]->tmpl == t) deleteRecord(sMst->instantiators[i]);
        freeTranscoder(t);
        return 0;
    }
    return id;
}

int32_t MST_REGISTER_INSTANCIATOR_SOCKET(MST_TRANSCODER *inst, GVR_SOCKET *s)
{
    if (!sMst || !inst || !s) return 0;
    auto *rec = new (std::nothrow) MstInstantiator{inst, nullptr, s};
    if (!rec) return 0;
    sMst->instantiators.push_back(rec);
    return 1;
}

uint32_t MST_TRANSCODER_FIND_BY_KIND(uint16_t kind, uint32_t, uint32_t, MST_DESCRIPTION *out)
{
    if (!sMst) return 0;
    // Searches the records, not the available list, so a template without an instantiating socket
    // is not found. When 0 is returned, out is untouched.
    for (const MstInstantiator *rec : sMst->instantiators)
        if (rec->tmpl && !rec->live && rec->tmpl->description.kind == kind) {
            if (out) *out = rec->tmpl->description;
            return rec->tmpl->description.id;
        }
    return 0;
}

void MST_TRANSCODER_FREE(MST_TRANSCODER *t)
{
    if (t) freeTranscoder(t);
}

uint32_t MST_TRANSCODER_SET_PROPERTY(uint32_t id, uint32_t code, void *data)
{
    if (!sMst || !id) return 0;
    for (const MstInstantiator *rec : sMst->instantiators) {
        MST_TRANSCODER *t = rec->live && rec->live->description.id == id   ? rec->live
                            : rec->tmpl && rec->tmpl->description.id == id ? rec->tmpl
                                                                           : nullptr;
        // The first matching record answers, so a module with several sockets is called once. A 0
        // may be the module's own answer or mean that the id is unknown.
        if (t) return t->proc(t, MST_SEL_PROPERTY, &t->description, t->priv, t->refcon, data, code);
    }
    return 0;
}

uint32_t _MST_GVR_ROUTER_HOOK(GVR_ROUTER *, GVR_SOCKET *source, GVR_SOCKET *dest, uint32_t event, uint16_t,
                              uint16_t, uint16_t, uintptr_t)
{
    if (!sMst) return 1;
    // By index: a fresh template appends records (they touch new sockets only).
    for (size_t i = 0; i < sMst->instantiators.size(); i++) {
        // Records are separate heap objects, so rec stays valid when the vector grows during
        // instantiate.
        MstInstantiator *rec = sMst->instantiators[i];
        if (!touches(rec, source, dest)) continue;
        if (event == GVR_EVENT_CONNECTED) {
            // Counting is per record: if one connection joins two instantiating sockets of the
            // same module, the first record starts it at 1 and the second raises it to 2. The
            // disconnection takes both off again.
            if (rec->tmpl && rec->tmpl->useCount == 0) instantiate(rec->tmpl);
            else if (rec->live) rec->live->useCount++;
        } else if (event == GVR_EVENT_DISCONNECTED && rec->live && rec->live->useCount > 0) {
            rec->live->useCount--;
        }
    }
    return 1;
}

void _MST_IDLE_TASKS(uint32_t)
{
    if (!sMst) return;
    auto &recs = sMst->instantiators;
    const auto found = std::find_if(recs.begin(), recs.end(),
                                    [](const MstInstantiator *r) { return r->live && r->live->useCount == 0; });
    if (found != recs.end()) {
        // Copied out of the iterator, which the deletions below invalidate.
        MstInstantiator *rec = *found;
        MST_TRANSCODER *t = rec->live;
        for (size_t i = recs.size(); i-- > 0;)
            if (recs[i] != rec && recs[i]->live == t) deleteRecord(recs[i]);
        const uint32_t freeIt = t->proc(t, MST_SEL_DISPOSE, &t->description, t->priv, t->refcon, nullptr, 0);
        // Off the active list before it may be freed, so the idle loop below cannot reach it. With
        // an answer of 0 the instance lives on without idle calls.
        unlink(sMst->active, t);
        if (freeIt) freeTranscoder(t);
        deleteRecord(rec);
    }
    // By index: a module's idle may start or stop others.
    for (size_t i = 0; i < sMst->active.size(); i++) {
        MST_TRANSCODER *t = sMst->active[i];
        if (t->useCount > 0) t->proc(t, MST_SEL_IDLE, &t->description, t->priv, t->refcon, nullptr, 0);
    }
}
