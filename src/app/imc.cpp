/*
 * imc.cpp -- the message bus: module entries, pending messages, sends,
 * answers, events, and both ends of their travel over the access-manager
 * connection.
 */
#include "app/imc.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/acmlink.h"
#include "comm/client.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "core/byteorder.h"
#include "core/evlisten.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/message.h"

struct KELDACM_IMC_MSG {
    KELDACM_IMC_HEADER h;           // native
    KELDACM_IMC_REPLY_HOOK reply;
    uintptr_t refcon;
    uint8_t toServer;               // went out as 3306 on the station's connection
    uint32_t remotePipe;            // server: the station's pipe it went to as 3311
};

namespace {
struct Module {
    KELDACM_IMC_MODULE e;
    KELD_IMC_HOOK hook;
};
struct Remote {
    uint32_t module, hook, number, pipe;
};
// What the server keeps of a request from a station: the packet as it
// came, its header read, and the pipe to answer on.
struct Kept {
    std::vector<uint8_t> raw;
    KELDACM_IMC_HEADER h;
    uint32_t pipe;
};
// What a station keeps of a request for a module it announced.
struct StationRequest {
    uint32_t serverUid;
};

std::vector<KELDACM_IMC_MSG *> sPending;       // newest first
std::vector<Module> sModules;                  // newest first
std::vector<Remote> sRemote;                   // newest first
std::unordered_set<uint32_t> sWaiting;         // unique ids a send waits for
std::unordered_set<uint32_t> sAnswered;        // of those, the ones answered
uint32_t sNextUid;
uint32_t sModuleNumber;

const char kLocation[] = "KELD IMC";
const uint32_t kServerModules[] = {KELDACM_IMC_ID, 0x6D61736D /* 'masm' */};
// The manager engines' modules and the mask bit that runs each here.
struct EngineModule {
    uint32_t module, bit;
};
constexpr EngineModule kEngineModules[] = {
    {KELD_IMC_ID_CONTENT, KELD_MOD_CONTENT}, {KELD_IMC_ID_TIMELINE, KELD_MOD_CONTENT},
    {KELD_IMC_ID_HARDWARE, KELD_MOD_HARDWARE}, {KELD_IMC_ID_EVENT, KELD_MOD_EVENT},
    {KELD_IMC_ID_BATCH, KELD_MOD_BATCH}, {KELD_IMC_ID_PROXY, KELD_MOD_PROXY},
};


bool serverSide(void) { return KELD_APPL_IS_MODULE_LOCAL(KELD_MOD_ACCESS) && gKELDACM_ENG; }

KELDACM_IMC_MSG *findUid(uint32_t uid)
{
    for (KELDACM_IMC_MSG *m : sPending)
        if (m->h.uid == uid) return m;
    return nullptr;
}

bool isPending(const KELDACM_IMC_MSG *m) { return std::find(sPending.begin(), sPending.end(), m) != sPending.end(); }

KELDACM_IMC_MSG *create(KELDACM_IMC_REPLY_HOOK reply, uintptr_t refcon)
{
    auto *m = new (std::nothrow) KELDACM_IMC_MSG{};
    if (!m) return nullptr;
    m->h.uid = ++sNextUid;
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    m->h.applId = ctx ? ctx->applId : 0;
    m->h.order = KELDACM_IMC_NATIVE;
    m->reply = reply;
    m->refcon = refcon;
    sPending.insert(sPending.begin(), m);
    if (gKELDACM_ENG) gKELDACM_ENG->pending++;
    return m;
}

void dispose(KELDACM_IMC_MSG *m, bool answered)
{
    auto it = std::find(sPending.begin(), sPending.end(), m);
    if (it == sPending.end()) return;
    sPending.erase(it);
    if (answered && sWaiting.count(m->h.uid)) sAnswered.insert(m->h.uid);
    if (gKELDACM_ENG && gKELDACM_ENG->pending) gKELDACM_ENG->pending--;
    delete m;
}

// Header (native, written with flag 1 and big-endian) and payload.
std::vector<uint8_t> packet(KELDACM_IMC_HEADER h, const void *data, uint32_t size)
{
    h.link[0] = h.link[1] = 0;
    h.replyHook = h.replyRefcon = 0;   // the creator's own words stay at home
    h.size = data ? size : 0;
    h.order = KELDACM_IMC_NATIVE;
    _KELDACM_IMC_SWIXEL(&h);
    std::vector<uint8_t> out(KELDACM_IMC_HEADER_SIZE + (data ? size : 0));
    memcpy(out.data(), &h, sizeof h);
    if (data && size) memcpy(out.data() + sizeof h, data, size);
    return out;
}

// A header as it arrived: 1 when it was written in the other order (then
// swapped here). The order flag is read in both orders.
int32_t readHeader(const uint8_t *bytes, KELDACM_IMC_HEADER *h)
{
    memcpy(h, bytes, sizeof *h);
    // Flag 1 read big-endian: our order. Anything else (256 from a
    // little-endian writer) is the other order, whose words this host
    // already reads as they are.
    const bool foreign = CORE_GET_BE16(bytes + 48) != KELDACM_IMC_NATIVE;
    if (!foreign) _KELDACM_IMC_SWIXEL(h);
    h->order = KELDACM_IMC_NATIVE;
    return foreign ? 1 : 0;
}

// An event header: code and target in our order; 1 when it was written in
// the other order.
bool readEvent(const uint8_t *bytes, uint32_t *code, uint32_t *target)
{
    const bool foreign = CORE_GET_BE16(bytes + 4) != KELDACM_IMC_NATIVE;
    *code = CORE_GET_BE32(bytes);
    *target = CORE_GET_BE32(bytes + 6);
    if (foreign) {
        *code = CORE_BE(*code);
        *target = CORE_BE(*target);
    }
    return foreign;
}

CLS_SERVER *server(void) { return KELD_APPL_GET_SERVER(); }

bool sendToPipe(uint32_t pipe, const void *data, uint32_t type, uint32_t size)
{
    CLS_PIPE *p = CLS_PIPE_FROM_HANDLE(pipe);
    return server() && p && CLS_PIPE_IS_OPEN(p) && CLS_SERVER_SEND(server(), p, data, type, size);
}

bool stationOnline(void) { return gKELDACM_CLIENT && CLS_CLIENT_IS_ONLINE(gKELDACM_CLIENT); }

// Offers foreign data for conversion to the hooks of an id (all hooks
// with id 0) until one takes it.
bool convert(uint32_t id, uint32_t code, void *data, uint32_t size, int32_t mode)
{
    const std::vector<Module> modules = sModules;
    for (const Module &m : modules)
        if ((!id || m.e.module == id) && m.hook && m.hook(nullptr, code, data, size, m.e.refcon, 0, mode)) return true;
    return false;
}

// The local hooks of an id: -1 an entry without a hook ended the walk, 1
// a hook took it, 0 nobody did.
int32_t offerLocal(KELDACM_IMC_MSG *m, uint32_t id, uint32_t code, void *data, uint32_t size, uint32_t hookFlags)
{
    const std::vector<Module> modules = sModules;
    for (const Module &e : modules) {
        if (e.e.module != id) continue;
        if (!e.hook) return -1;
        if (e.hook(m, code, data, size, e.e.refcon, hookFlags, KELD_IMC_MODE_REQUEST)) return 1;
    }
    return 0;
}

// The gates of modules a station may serve (KELDACM_IMC_SET_REMOTE_GATE).
std::vector<std::pair<uint32_t, KELDACM_IMC_REMOTE_GATE>> sGates;

bool refusedForRemote(KELDACM_IMC_MSG *m, uint32_t id, uint32_t code, void *data, uint32_t size, bool foreign)
{
    for (const auto &g : sGates)
        if (g.first == id) return foreign || g.second(m, code, data, size);   // unconverted: unread, not sent on
    return false;
}

uint32_t myClientId(void)
{
    KELDACM_CLIENT_INFO *ci = gKELD_APPL_CLM.getCurrentInfo ? gKELD_APPL_CLM.getCurrentInfo() : nullptr;
    return ci ? ci->clientId : 0;
}

// The event being delivered: its target and whether the server's
// connection brought it.
uint32_t sDeliveryTarget;
int32_t sDeliveryFromServer;

void deliverLocally(uint32_t code, void *data, uint32_t size, uint32_t target, int32_t fromServer = 0)
{
    if (target && target != myClientId()) return;
    const uint32_t outerTarget = sDeliveryTarget;
    const int32_t outerFrom = sDeliveryFromServer;
    sDeliveryTarget = target;
    sDeliveryFromServer = fromServer;
    struct Restore {
        uint32_t t;
        int32_t f;
        ~Restore()
        {
            sDeliveryTarget = t;
            sDeliveryFromServer = f;
        }
    } restore{outerTarget, outerFrom};
    CP_EVENT_DELIVER(uint16_t(code & 0xFFFF), int32_t(size), data);
    const std::vector<Module> modules = sModules;
    for (const Module &m : modules)
        if (m.hook) m.hook(nullptr, code, data, size, m.e.refcon, 0, KELD_IMC_MODE_EVENT);
}

std::vector<uint8_t> eventPacket(uint32_t code, const void *data, uint32_t size, uint32_t target)
{
    std::vector<uint8_t> p(KELDACM_IMC_EVENT_HEADER + (data ? size : 0));
    CORE_PUT_BE32(p.data(), code);
    CORE_PUT_BE16(p.data() + 4, KELDACM_IMC_NATIVE);
    CORE_PUT_BE32(p.data() + 6, target);
    if (data && size) memcpy(p.data() + KELDACM_IMC_EVENT_HEADER, data, size);
    return p;
}

// Relays an event from the server: to the target client's pipe only, or
// to every logged-on pipe but the one it came from.
void serverRelay(const std::vector<uint8_t> &p, uint32_t target, uint32_t except)
{
    if (!server()) return;
    if (target) {
        if (const uint32_t pipe = _KELDACM_CLIENT_FIND_PIPE(target); pipe && pipe != except)
            sendToPipe(pipe, p.data(), KELDACM_MSG_EVENT, uint32_t(p.size()));
        return;
    }
    // A pipe nobody logged on to hears nothing.
    for (CLS_PIPE *to = server()->pipes; to; to = reinterpret_cast<CLS_PIPE *>(to->links.next))
        if (to->handle != except && KELDACM_BUS_ADMIT(to->handle, KELDACM_MSG_EVENT))
            sendToPipe(to->handle, p.data(), KELDACM_MSG_EVENT, uint32_t(p.size()));
}

int32_t broadcast(uint32_t code, const void *data, uint32_t size, uint32_t flags, uint32_t target)
{
    std::vector<uint8_t> copy(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + (data ? size : 0));
    deliverLocally(code, copy.empty() ? nullptr : copy.data(), uint32_t(copy.size()), target);
    if (flags & KELDACM_IMC_EF_LOCAL) return 1;
    const std::vector<uint8_t> p = eventPacket(code, data, size, target);
    if (serverSide()) serverRelay(p, target, 0);
    else if (stationOnline()) CLS_CLIENT_SEND(gKELDACM_CLIENT, p.data(), KELDACM_MSG_EVENT, uint32_t(p.size()));
    return 1;
}

// The server's answer to a station's request: 3308 with the answer.
void serverReply(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t, int32_t last)
{
    auto *k = reinterpret_cast<Kept *>(refcon);
    KELDACM_IMC_HEADER h = k->h;
    h.code = code;
    h.more = last ? 0 : 1;   // the asker keeps its message for the parts to come
    const std::vector<uint8_t> p = packet(h, data, size);
    sendToPipe(k->pipe, p.data(), KELDACM_MSG_IMC_REPLY, uint32_t(p.size()));
    if (last) delete k;
}

// A station's answer to a request for its announced module: 3312.
void stationReply(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t, int32_t last)
{
    auto *r = reinterpret_cast<StationRequest *>(refcon);
    std::vector<uint8_t> p(KELDACM_IMC_REPLY_HEADER + (data ? size : 0));
    CORE_PUT_BE32(p.data(), code);
    CORE_PUT_BE32(p.data() + 4, data ? size : 0);
    CORE_PUT_BE32(p.data() + 8, r->serverUid);
    CORE_PUT_BE16(p.data() + 12, KELDACM_IMC_NATIVE);
    p[15] = last ? 1 : 0;
    if (data && size) memcpy(p.data() + KELDACM_IMC_REPLY_HEADER, data, size);
    if (gKELDACM_CLIENT) CLS_CLIENT_SEND(gKELDACM_CLIENT, p.data(), KELDACM_MSG_REMOTE_REPLY, uint32_t(p.size()));
    if (last) delete r;
}

const Remote *remoteFor(uint32_t id)
{
    for (const Remote &r : sRemote)
        if (r.module == id) return &r;
    return nullptr;
}

// The server hands a request to the station that announced its module:
// -1 the entry has no hook, 1 sent, 0 not sent.
int32_t toRemote(const Remote &r, const KELDACM_IMC_HEADER &h, const void *data, uint32_t size)
{
    if (!r.hook) return -1;
    const std::vector<uint8_t> p = packet(h, data, size);
    if (sendToPipe(r.pipe, p.data(), KELDACM_MSG_REMOTE_REQUEST, uint32_t(p.size()))) {
        // Only that station may answer it.
        if (KELDACM_IMC_MSG *m = findUid(h.uid)) m->remotePipe = r.pipe;
        return 1;
    }
    CP_CORE_MESSAGEC("Could not send Command to Remote Module", -1, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
    return 0;
}

// A message nobody will answer goes; its reply hook hears -1 once.
void unanswered(KELDACM_IMC_MSG *m)
{
    const KELDACM_IMC_REPLY_HOOK reply = m->reply;
    const uintptr_t refcon = m->refcon;
    dispose(m, false);
    if (reply) reply(uint32_t(KELDACM_IMC_LOST), nullptr, 0, refcon, 0, 1);
}

bool waitFor(uint32_t uid)
{
    sWaiting.insert(uid);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(KELDACM_IMC_WAIT_SECONDS);
    while (KELDACM_IMC_MSG *m = findUid(uid)) {
        if (CP_CORE_USER_ABORTED() || std::chrono::steady_clock::now() > end) {
            dispose(m, false);
            break;
        }
        int32_t moved = gKELDACM_CLIENT ? CLS_CLIENT_IDLE(gKELDACM_CLIENT) : 0;
        if (server()) moved |= CLS_SERVER_IDLE(server());
        CP_CORE_YIELD_TO_OS();
        if (!moved) CLS_WAIT_QUIET();
    }
    const bool answered = sAnswered.erase(uid) > 0;
    sWaiting.erase(uid);
    return answered;
}
}  // namespace

/* ---- records ---------------------------------------------------------------------------- */

void _KELDACM_IMC_SWIXEL(KELDACM_IMC_HEADER *h)
{
    if (!h) return;
    KELDACM_SWAP(h->module);
    KELDACM_SWAP(h->code);
    KELDACM_SWAP(h->uid);
    KELDACM_SWAP(h->applId);
    KELDACM_SWAP(h->size);
    KELDACM_SWAP(h->order);
}

void KELDACM_IMC_MODULE_SWIXEL(KELDACM_IMC_MODULE *m)
{
    if (!m) return;
    KELDACM_SWAP(m->module);
    KELDACM_SWAP(m->hook);
    for (uint32_t &p : m->param) KELDACM_SWAP(p);
    KELDACM_SWAP(m->refcon);
    KELDACM_SWAP(m->number);
    KELDACM_SWAP(m->pipe);
}

/* ---- modules ------------------------------------------------------------------------------ */

int32_t KELDACM_IMC_REGISTER_MODULE_EXT(uint32_t id, KELD_IMC_HOOK hook, uint32_t p1, uint32_t p2, uint32_t p3,
                                        uint32_t refcon, int32_t announce)
{
    Module m{};
    m.e.module = id;
    m.e.hook = hook ? 1 : 0;
    m.e.param[0] = p1;
    m.e.param[1] = p2;
    m.e.param[2] = p3;
    m.e.refcon = refcon;
    m.e.number = sModuleNumber++;
    m.e.announce = announce ? 1 : 0;
    m.hook = hook;
    sModules.insert(sModules.begin(), m);
    if (announce && stationOnline()) _KELDACM_IMC_ANNOUNCE_MODULES();
    return 1;
}

void _KELDACM_IMC_ANNOUNCE_MODULES(void)
{
    for (Module &m : sModules) {
        if (!m.e.announce || m.e.registered || !gKELDACM_CLIENT) continue;
        KELDACM_IMC_MODULE wire = m.e;
        wire.pipe = 0;
        KELDACM_IMC_MODULE_SWIXEL(&wire);
        m.e.registered = CLS_CLIENT_SEND(gKELDACM_CLIENT, &wire, KELDACM_MSG_MODULE_ANNOUNCE, sizeof wire) ? 1 : 0;
    }
}

void KELDACM_IMC_SET_REMOTE_GATE(uint32_t id, KELDACM_IMC_REMOTE_GATE gate)
{
    sGates.erase(std::remove_if(sGates.begin(), sGates.end(), [&](const auto &g) { return g.first == id; }),
                 sGates.end());
    if (gate) sGates.emplace_back(id, gate);
}

void _KELDACM_IMC_ANNOUNCE_MODULES_AGAIN(void)
{
    for (Module &m : sModules) m.e.registered = 0;
    _KELDACM_IMC_ANNOUNCE_MODULES();
}

void _KELDACM_IMC_CONNECTION_LOST(void)
{
    // The local modules are announced again after the next registration.
    if (!sModules.empty())
        CP_CORE_MESSAGEC("Resetting Registration of Local Modules", -1, "", kLocation, CP_MSG_F_ALWAYS_LOG,
                         CP_MSG_LEVEL_MESSAGE);
    for (Module &m : sModules) m.e.registered = 0;
    // Every message that went to the server hears once that it is lost.
    for (;;) {
        auto it = std::find_if(sPending.begin(), sPending.end(), [](const KELDACM_IMC_MSG *m) { return m->toServer; });
        if (it == sPending.end()) break;
        unanswered(*it);
    }
}

/* ---- sending and answering ------------------------------------------------------------------ */

int32_t KELDACM_IMC_SEND(uint32_t id, uint32_t code, const void *data, uint32_t size, KELDACM_IMC_REPLY_HOOK reply,
                         uintptr_t refcon, uint32_t flags)
{
    KELDACM_IMC_MSG *m = create(reply, refcon);
    if (!m) return 0;
    m->h.module = id;
    m->h.code = code;
    m->h.size = data ? size : 0;
    const uint32_t uid = m->h.uid;
    // A hook here may answer inside the offer: a waiting send counts that.
    const bool wait = (flags & KELDACM_IMC_F_WAIT) != 0;
    if (wait) sWaiting.insert(uid);
    const auto failed = [&] {
        sWaiting.erase(uid);
        sAnswered.erase(uid);
        return 0;
    };
    int32_t taken = 0;
    if (!(flags & KELDACM_IMC_F_NOT_LOCAL)) {
        taken = offerLocal(m, id, code, const_cast<void *>(data), data ? size : 0, 0);
        if (taken < 0) {
            dispose(findUid(uid), false);
            return failed();
        }
    }
    if (!taken) {
        if (serverSide()) {
            const Remote *r = flags & KELDACM_IMC_F_NOT_REMOTE ? nullptr : remoteFor(id);
            if (!r || toRemote(*r, findUid(uid) ? findUid(uid)->h : m->h, data, size) != 1) {
                dispose(findUid(uid), false);
                return failed();
            }
        } else {
            KELDACM_IMC_MSG *p = findUid(uid);
            const std::vector<uint8_t> out = p ? packet(p->h, data, size) : std::vector<uint8_t>();
            if ((flags & KELDACM_IMC_F_NOT_SERVER) || !p || !stationOnline() ||
                !CLS_CLIENT_SEND(gKELDACM_CLIENT, out.data(), KELDACM_MSG_IMC_SEND, uint32_t(out.size()))) {
                dispose(p, false);
                return failed();
            }
            p->toServer = 1;
        }
    }
    if (wait) return waitFor(uid) ? 1 : 0;
    return 1;
}

int32_t KELDACM_IMC_REPLY_EXT(KELDACM_IMC_MSG *m, uint32_t code, const void *data, uint32_t size,
                              int32_t foreignOrder, int32_t last)
{
    if (!m || !isPending(m)) return 1;
    const KELDACM_IMC_REPLY_HOOK reply = m->reply;
    const uintptr_t refcon = m->refcon;
    const uint32_t c = code ? code : m->h.code;
    if (last) dispose(m, true);
    if (reply) reply(c, size ? const_cast<void *>(data) : nullptr, size, refcon, foreignOrder, last);
    return 1;
}

void KELDACM_IMC_RELEASE(KELDACM_IMC_MSG *m)
{
    if (m && isPending(m)) dispose(m, false);
}

int32_t KELDACM_IMC_REPLY(KELDACM_IMC_MSG *m, uint32_t code, const void *data, uint32_t size, int32_t foreignOrder)
{
    return KELDACM_IMC_REPLY_EXT(m, code, data, size, foreignOrder, 1);
}

uint32_t KELDACM_IMC_MSG_PIPE(const KELDACM_IMC_MSG *m) { return m ? m->h.pipe : 0; }

int32_t KELDACM_IMC_BROADCAST_EVENT(uint32_t code, const void *data, uint32_t size, uint32_t flags)
{
    return broadcast(code, data, size, flags, 0);
}

int32_t KELDACM_IMC_BROADCAST_EVENT_TO_CLIENT(uint32_t code, const void *data, uint32_t size, uint32_t clientId,
                                              uint32_t flags)
{
    return broadcast(code, data, size, flags, clientId);
}

/* ---- the station's end ------------------------------------------------------------------------ */

int32_t _KELDACM_IMC_STATION_DATA(uint32_t type, void *data, uint32_t size)
{
    auto *bytes = static_cast<uint8_t *>(data);
    switch (type) {
    case KELDACM_MSG_IMC_RETURN:
    case KELDACM_MSG_IMC_REPLY:
    case KELDACM_MSG_REMOTE_REQUEST: {
        if (!data || size < KELDACM_IMC_HEADER_SIZE) break;
        KELDACM_IMC_HEADER h;
        const int32_t foreign = readHeader(bytes, &h);
        if (h.size > size - KELDACM_IMC_HEADER_SIZE) break;   // the packet does not hold what it counts
        uint8_t *payload = h.size ? bytes + KELDACM_IMC_HEADER_SIZE : nullptr;
        if (type == KELDACM_MSG_IMC_RETURN) {
            // No module took it there: the sender hears so, as of a lost message.
            if (KELDACM_IMC_MSG *m = findUid(h.uid)) unanswered(m);
        } else if (type == KELDACM_MSG_IMC_REPLY) {
            if (KELDACM_IMC_MSG *m = findUid(h.uid))
                KELDACM_IMC_REPLY_EXT(m, h.code, payload, h.size, foreign, h.more ? 0 : 1);
        } else {
            if (foreign && payload) convert(h.module, h.code, payload, h.size, KELD_IMC_MODE_SWAP_REQUEST);
            auto *r = new (std::nothrow) StationRequest{h.uid};
            if (!r) break;
            if (!KELDACM_IMC_SEND(h.module, h.code, payload, h.size, stationReply, reinterpret_cast<uintptr_t>(r),
                                  KELDACM_IMC_F_NOT_REMOTE | KELDACM_IMC_F_NOT_SERVER))
                stationReply(0, nullptr, 0, reinterpret_cast<uintptr_t>(r), 0, 1);
        }
        break;
    }
    case KELDACM_MSG_EVENT: {
        if (!data || size < KELDACM_IMC_EVENT_HEADER) break;
        uint32_t code, target;
        const bool foreign = readEvent(bytes, &code, &target);
        const uint32_t n = size - KELDACM_IMC_EVENT_HEADER;
        uint8_t *payload = n ? bytes + KELDACM_IMC_EVENT_HEADER : nullptr;
        if (foreign && payload) convert(0, code, payload, n, KELD_IMC_MODE_SWAP_EVENT);
        if (code == KELDACM_EVENT_QUIT_STATIONS && !serverSide()) {
            gKELD_APPL_QUIT = 1;
            break;
        }
        deliverLocally(code, payload, n, target, 1);
        break;
    }
    default:
        return 0;
    }
    MEM_DISPOSE_PTR(&data);
    return 1;
}

uint32_t _KELDACM_IMC_EVENT_TARGET(int32_t *fromServer)
{
    if (fromServer) *fromServer = sDeliveryFromServer;
    return sDeliveryTarget;
}

/* ---- the server's end ------------------------------------------------------------------------- */

int32_t _KELDACM_IMC_SERVER_DATA(CLS_SERVER *srv, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    (void)srv;
    if (!pipe) return 0;
    const uint32_t handle = pipe->handle;
    auto *bytes = static_cast<uint8_t *>(data);
    switch (type) {
    case KELDACM_MSG_IMC_SEND: {
        if (!data || size < KELDACM_IMC_HEADER_SIZE) break;
        auto *k = new (std::nothrow) Kept{};
        if (!k) break;
        k->raw.assign(bytes, bytes + size);
        k->pipe = handle;
        const int32_t foreign = readHeader(bytes, &k->h);
        if (k->h.size > size - KELDACM_IMC_HEADER_SIZE) {
            delete k;
            break;
        }
        KELDACM_IMC_MSG *m = create(serverReply, reinterpret_cast<uintptr_t>(k));
        if (!m) {
            delete k;
            break;
        }
        m->h.module = k->h.module;
        m->h.code = k->h.code;
        m->h.size = k->h.size;
        m->h.pipe = handle;
        const uint32_t uid = m->h.uid;
        std::vector<uint8_t> payload(k->raw.begin() + KELDACM_IMC_HEADER_SIZE,
                                     k->raw.begin() + KELDACM_IMC_HEADER_SIZE + k->h.size);
        uint8_t *pl = payload.empty() ? nullptr : payload.data();
        uint32_t hookFlags = 0;
        if (foreign && pl && !convert(k->h.module, k->h.code, pl, k->h.size, KELD_IMC_MODE_SWAP_REQUEST))
            hookFlags = KELDACM_IMC_HF_FOREIGN;
        // A hook may answer and still decline: its last answer frees k.
        const KELDACM_IMC_HEADER head = k->h;
        const std::vector<uint8_t> raw = k->raw;
        int32_t taken = offerLocal(m, head.module, head.code, pl, head.size, hookFlags);
        const bool answered = !findUid(uid);
        if (!taken && !answered && !refusedForRemote(m, head.module, head.code, pl, head.size, hookFlags & KELDACM_IMC_HF_FOREIGN))
            if (const Remote *r = remoteFor(head.module)) {
                KELDACM_IMC_HEADER h = head;
                h.uid = uid;
                taken = toRemote(*r, h, pl, head.size);
            }
        if (taken != 1) {
            // Nobody takes it: the request goes back as it came.
            if (KELDACM_IMC_MSG *still = findUid(uid)) {
                dispose(still, false);
                delete k;
            }
            sendToPipe(handle, raw.data(), KELDACM_MSG_IMC_RETURN, uint32_t(raw.size()));
        }
        break;
    }
    case KELDACM_MSG_EVENT: {
        if (!data || size < KELDACM_IMC_EVENT_HEADER) break;
        uint32_t code, target;
        const bool foreign = readEvent(bytes, &code, &target);
        if (!KELDACM_EVENT_ADMIT(handle, code)) break;
        const uint32_t n = size - KELDACM_IMC_EVENT_HEADER;
        uint8_t *payload = n ? bytes + KELDACM_IMC_EVENT_HEADER : nullptr;
        if (!KELDACM_EVENT_STAMP(handle, code, payload, n, foreign)) break;
        serverRelay(std::vector<uint8_t>(bytes, bytes + size), target, handle);
        if (foreign && payload) convert(0, code, payload, n, KELD_IMC_MODE_SWAP_EVENT);
        deliverLocally(code, payload, n, target);
        break;
    }
    case KELDACM_MSG_MODULE_ANNOUNCE: {
        if (!data || size != KELDACM_IMC_MODULE_SIZE) break;
        KELDACM_IMC_MODULE e;
        memcpy(&e, bytes, sizeof e);
        KELDACM_IMC_MODULE_SWIXEL(&e);
        const Remote *other = remoteFor(e.module);
        bool ours = std::find(std::begin(kServerModules), std::end(kServerModules), e.module) != std::end(kServerModules);
        // A manager engine this server does not run may run on a station
        // (its hook here only declines); one it runs is its own.
        const auto engine = std::find_if(std::begin(kEngineModules), std::end(kEngineModules),
                                         [&](const EngineModule &x) { return x.module == e.module; });
        if (engine != std::end(kEngineModules)) ours = ours || KELD_APPL_IS_MODULE_LOCAL(engine->bit);
        else for (const Module &m : sModules) ours = ours || (m.e.module == e.module && m.hook);
        if (ours || (other && other->pipe != handle)) {
            CP_CORE_MESSAGEC("Module announcement refused: the id is taken", -1, "", kLocation, 0,
                             CP_MSG_LEVEL_ERROR);
            break;
        }
        // The same station announcing again (after its logon) keeps one entry.
        if (other) sRemote.erase(std::find_if(sRemote.begin(), sRemote.end(),
                                              [&](const Remote &x) { return &x == other; }));
        sRemote.insert(sRemote.begin(), Remote{e.module, e.hook, e.number, handle});
        CP_CORE_MESSAGEC("Added Remote Module", -1, "", kLocation, 0, CP_MSG_LEVEL_MESSAGE);
        break;
    }
    case KELDACM_MSG_REMOTE_REPLY: {
        if (!data || size < KELDACM_IMC_REPLY_HEADER) break;
        const bool foreign = CORE_GET_BE16(bytes + 12) != KELDACM_IMC_NATIVE;
        uint32_t code = CORE_GET_BE32(bytes), n = CORE_GET_BE32(bytes + 4), uid = CORE_GET_BE32(bytes + 8);
        if (foreign) {
            code = CORE_BE(code);
            n = CORE_BE(n);
            uid = CORE_BE(uid);
        }
        const int32_t last = bytes[15] ? 1 : 0;
        if (n > size - KELDACM_IMC_REPLY_HEADER) break;
        KELDACM_IMC_MSG *m = findUid(uid);
        if (m && m->remotePipe != handle) m = nullptr;   // another station's request
        if (!m) {
            CP_CORE_MESSAGEC("Local ICM Message not found", -1, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
            break;
        }
        if (!code && last) {
            // The station had nobody for it after all: back to the asker.
            if (m->reply == serverReply) {
                auto *k = reinterpret_cast<Kept *>(m->refcon);
                sendToPipe(k->pipe, k->raw.data(), KELDACM_MSG_IMC_RETURN, uint32_t(k->raw.size()));
                delete k;
            }
            dispose(m, false);
            break;
        }
        KELDACM_IMC_REPLY_EXT(m, code, n ? bytes + KELDACM_IMC_REPLY_HEADER : nullptr, n, foreign ? 1 : 0, last);
        break;
    }
    default:
        return 0;
    }
    MEM_DISPOSE_PTR(&data);
    return 1;
}

void _KELDACM_IMC_UNREGISTER_REMOTE_MODULE(uint32_t pipe)
{
    const size_t before = sRemote.size();
    std::erase_if(sRemote, [&](const Remote &r) { return r.pipe == pipe; });
    for (size_t i = sRemote.size(); i < before; i++)
        CP_CORE_MESSAGEC("Removed Remote Module", -1, "", kLocation, 0, CP_MSG_LEVEL_MESSAGE);
    // Requests kept for that pipe are answered nowhere now.
    for (;;) {
        auto it = std::find_if(sPending.begin(), sPending.end(), [&](const KELDACM_IMC_MSG *m) {
            return m->reply == serverReply && reinterpret_cast<Kept *>(m->refcon)->pipe == pipe;
        });
        if (it == sPending.end()) break;
        delete reinterpret_cast<Kept *>((*it)->refcon);
        dispose(*it, false);
    }
}

uint32_t _KELDACM_IMC_PENDING_COUNT(void) { return uint32_t(sPending.size()); }
uint32_t _KELDACM_IMC_REMOTE_COUNT(void) { return uint32_t(sRemote.size()); }

void _KELDACM_IMC_RESET(void)
{
    for (KELDACM_IMC_MSG *m : sPending) {
        if (m->reply == serverReply) delete reinterpret_cast<Kept *>(m->refcon);
        delete m;
    }
    sPending.clear();
    sModules.clear();
    sRemote.clear();
    sWaiting.clear();
    sAnswered.clear();
    sModuleNumber = 0;
}
