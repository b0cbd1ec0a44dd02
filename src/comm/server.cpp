/*
 * server.cpp -- CLS_SERVER and raw servers (see server.h).
 *
 * Invariants:
 *  (1) every pipe of a server carries the server's handle as owner word
 *      and lives in its pipe list from CLS_SERVER_INIT to CLS_SERVER_KILL;
 *  (2) the rotor is null or one of the server's pipes;
 *  (3) the local event handler is installed exactly while a packet server
 *      exists;
 *  (4) only an open pipe of a guarded server is watched or dropped; the
 *      pipe's cleanup at its close ends either.
 */
#include "comm/server.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/dnr.h"
#include "comm/linkctl.h"
#include "comm/localchan.h"
#include "core/appleevents.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/message.h"

CLS_SERVER *gCLSSE = nullptr;

namespace {
uint32_t sHandler = 0;
constexpr uint32_t LOOPBACK_NET = 0x7F000000, LOOPBACK_MASK = 0xFF000000;

CLS_SERVER *serverOf(uint32_t handle)
{
    return handle ? static_cast<CLS_SERVER *>(CP_ASYNC_FIND_COOKIE(handle)) : nullptr;
}
CLS_PIPE *nextPipe(const CLS_PIPE *p) { return reinterpret_cast<CLS_PIPE *>(p->links.next); }
CLS_SERVER *nextServer(const CLS_SERVER *s) { return reinterpret_cast<CLS_SERVER *>(s->links.next); }

bool ownsPipe(const CLS_SERVER *s, const CLS_PIPE *pipe) { return s->owned.count(pipe) != 0; }

// Whether a handler called meanwhile killed the server (its cookie went
// with it); the pointer is compared, never followed.
bool killed(const CLS_SERVER *s, uint32_t handle) { return serverOf(handle) != s; }

uint32_t pollSeconds(const CLS_SERVER_SETTINGS &s) { return s.pollInterval ? s.pollInterval : CLS_PIPE_POLL_DEFAULT; }

constexpr uint32_t REFUSAL_LOG_SECONDS = 10;

bool guarded(const CLS_SERVER *s)
{
    const CLS_SERVER_GUARD &g = s->guard;
    return g.admitSeconds || g.perPeer || g.reserved || g.heldBytes;
}

std::string peerText(const CLS_PIPE *p)
{
    uint8_t ip[32] = {0};
    CLS_IP2IPS(p->peerIP, ip);
    return std::string(reinterpret_cast<const char *>(ip + 1), ip[0]);
}

// One line per refusal, at most one a period; the lines left out are counted.
void logRefusal(CLS_SERVER *s, const char *why, const CLS_PIPE *p)
{
    if (s->refusalLogged.day && !_CLS_PASSED(&s->refusalLogged)) {
        s->refusalsUnlogged++;
        return;
    }
    char info[96];
    std::snprintf(info, sizeof info, "peer %s, %u more not logged", peerText(p).c_str(), s->refusalsUnlogged);
    CP_CORE_MESSAGEC(why, 0, info, "CLS_SERVER", CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
    s->refusalsUnlogged = 0;
    _CLS_LATER(&s->refusalLogged, REFUSAL_LOG_SECONDS);
}

// Whether a's deadline comes strictly before b's; no deadline comes last.
bool dueBefore(const CLS_PIPE *a, const CLS_PIPE *b)
{
    if (!a->admitBy.day) return false;
    if (!b->admitBy.day) return true;
    return !CPT_AFTER(&a->admitBy, &b->admitBy);
}

// A new connection on a guarded server: watched, or refused when its peer
// holds its share of watched pipes or the rest are kept for admitted ones.
// true: refused (to be closed at the next idle).
bool watchNew(CLS_SERVER *s, CLS_PIPE *pipe)
{
    const CLS_SERVER_GUARD &g = s->guard;
    uint32_t pipes = 0, open = 0, watched = 0, samePeer = 0;
    CLS_PIPE *firstDue = nullptr;   // the watched pipe whose time runs out first
    for (CLS_PIPE *p = s->pipes; p; p = nextPipe(p)) {
        pipes++;
        if (CLS_PIPE_IS_OPEN(p)) open++;
        if (p == pipe || !CLS_PIPE_IS_OPEN(p) || p->guard == CLS_SERVER_G_NONE) continue;
        watched++;
        if (pipe->peerIP && p->peerIP == pipe->peerIP) samePeer++;
        // Of two due at once the older goes; a pipe without a deadline (a
        // registered one waiting for its logon) is due after every timed one.
        if (p->guard == CLS_SERVER_G_WATCHED &&
            (!firstDue || dueBefore(p, firstDue) || (!dueBefore(firstDue, p) && p->watchedAs < firstDue->watchedAs)))
            firstDue = p;
    }
    pipe->heldMax = g.heldBytes;
    pipe->guard = CLS_SERVER_G_WATCHED;
    pipe->watchedAs = ++s->watchedCount;
    if (g.admitSeconds) _CLS_LATER(&pipe->admitBy, g.admitSeconds);
    // The reserve leaves a new connection one pipe at least: a server with
    // no more pipes than it keeps would let no station log on at all.
    const uint32_t reserved = std::min<uint32_t>(g.reserved, pipes - 1);
    const char *why = nullptr;
    if (g.perPeer && samePeer >= g.perPeer) {
        why = "Connection refused: its address holds its share of pipes";
    } else if (g.evictFirstDue && firstDue && (open >= pipes || (reserved && watched + reserved >= pipes))) {
        // The newcomer took the last free pipe, or the pipes not logged on
        // reach into the reserve: the one nearest its deadline goes, so
        // that the next finds a pipe too. Stations logging on while pipes
        // are free keep theirs, however many have logged on before them.
        logRefusal(s, "Connection closed: the oldest not logged on makes room for a new one", firstDue);
        firstDue->guard = CLS_SERVER_G_DROP;
        firstDue->flags |= CLS_PIPE_F_INPUT_REFUSED;
        CP_CORE_YIELD_NO_SLEEP();
    } else if (reserved && watched + reserved >= pipes) {
        why = "Connection refused: the last pipes are kept for stations logged on";
    }
    if (!why) return false;
    pipe->guard = CLS_SERVER_G_DROP;
    pipe->flags |= CLS_PIPE_F_INPUT_REFUSED;
    logRefusal(s, why, pipe);
    return true;
}

// A watched pipe past its time, or a dropped one: its output goes out once
// more, then it closes. true when it was closed.
bool guardStep(CLS_SERVER *s, CLS_PIPE *p)
{
    if (!CLS_PIPE_IS_OPEN(p) || p->guard == CLS_SERVER_G_NONE) return false;
    if (p->guard == CLS_SERVER_G_WATCHED) {
        if (!s->guard.admitSeconds || !p->admitBy.day || !_CLS_PASSED(&p->admitBy)) return false;
        logRefusal(s, "Connection closed: it did not log on in time", p);
        p->guard = CLS_SERVER_G_DROP;
        p->flags |= CLS_PIPE_F_INPUT_REFUSED;
    }
    if (!s->raw) CLS_PROCESS_PIPE_OUT_PACKETS(p, nullptr, nullptr, s->user);
    CLS_PIPE_CLOSE(p);
    return true;
}

// Status of a packet server's pipes.
void packetStatus(CLS_PIPE *pipe, uint16_t code, uint32_t owner)
{
    if (code == CLS_PIPE_S_NETWORK_EVENT) {   // a signal of activity only
        pipe->active = 1;
        CP_CORE_YIELD_NO_SLEEP();
        return;
    }
    CLS_SERVER *s = serverOf(owner);
    if (!s) return;
    const CLS_SERVER_SETTINGS &set = s->settings;
    if (code == CLS_PIPE_S_OPENED && guarded(s) && watchNew(s, pipe)) {
        // Refused: nothing is negotiated; the pipe closes at the next idle.
    } else if (code == CLS_PIPE_S_OPENED) {
        pipe->flags &= ~(CLS_PIPE_F_FILE_COMP_MASK | CLS_PIPE_F_FILE_CRYPT | CLS_PIPE_F_MSG_COMP_MASK |
                         CLS_PIPE_F_MSG_CRYPT);
        pipe->flags |= CLS_PIPE_F_SERVER | (uint32_t(set.fileCompression & 3) << CLS_PIPE_F_FILE_COMP_SHIFT) |
                       (set.fileCipher ? uint32_t(CLS_PIPE_F_FILE_CRYPT) : 0u) |
                       (uint32_t(set.msgCompression & 3) << CLS_PIPE_F_MSG_COMP_SHIFT) |
                       (set.msgCipher ? uint32_t(CLS_PIPE_F_MSG_CRYPT) : 0u);
        pipe->pollInterval = set.pollInterval;
        CLS_PAD_QUEUE_CONFIG(pipe, set.fileCompression, set.fileCipher, set.msgCompression, set.msgCipher,
                             pollSeconds(set), set.localDelivery && sHandler);
        CLS_PAD_SND_APP_CONFIG(pipe);
        _CLS_PAD_MAKE_SYNC_PACK(&CLS_PAD_OUT_QUEUE(pipe), pipe, pipe->maxPacket, 0, nullptr);
    } else if (code == CLS_PIPE_S_INPUT || code == CLS_PIPE_S_WRITE_DONE) {
        CP_CORE_YIELD_NO_SLEEP();
        pipe->active = 1;
    }
    if (s->status) s->status(pipe, code, s->user);
}

// Status of a raw server's pipes: the caller's procedure, and activity.
void rawStatus(CLS_PIPE *pipe, uint16_t code, uint32_t owner)
{
    if (code == CLS_PIPE_S_NETWORK_EVENT) {
        pipe->active = 1;
        CP_CORE_YIELD_NO_SLEEP();
        return;
    }
    if (code == CLS_PIPE_S_INPUT || code == CLS_PIPE_S_WRITE_DONE) pipe->active = 1;
    CLS_SERVER *s = serverOf(owner);
    if (s && (code == CLS_PIPE_S_CLOSED || code == CLS_PIPE_S_LOST || code == CLS_PIPE_S_OPENED)) {
        const uint32_t unsent = CLS_SERVER_RAW_QUEUED(s, pipe);
        if (unsent && code != CLS_PIPE_S_OPENED) {
            char info[32];
            snprintf(info, sizeof info, "%u bytes", unsigned(unsent));
            CLS_PIPE_REPORT(pipe, "Reply not written: connection closed", -1, info, "CLS_SERVER");
        }
        s->rawOut.erase(pipe);
        s->rawHeld.erase(pipe);
    }
    if (s && code == CLS_PIPE_S_OPENED && guarded(s)) watchNew(s, pipe);
    if (s && s->status) s->status(pipe, code, s->user);
}

int16_t localEvent(const CP_AEVENT *event, CP_AEVENT *, uint32_t)
{
    const uint32_t handle = _CLS_PAD_AE_PIPE_HANDLE(event, "_CLS_SERVER_AE");
    if (!handle) return CLS_AE_ERR_NO_PIPE;
    for (CLS_SERVER *s = gCLSSE; s; s = nextServer(s))
        for (CLS_PIPE *p = s->pipes; p; p = nextPipe(p))
            if (p->handle == handle) {
                p->active = 1;
                return int16_t(_CLS_PAD_DISPATCH_AE(event, p, s->data, s->file, s->user));
            }
    return 0;
}

// A new pipe of the server, among those it owns; null when it was not made.
CLS_PIPE *newPipe(CLS_SERVER *s, uint16_t kind, uint32_t port, const uint8_t *name, const uint8_t *type)
{
    CLS_PIPE *p = CLS_PIPE_NEW_EXTENDED(&s->pipes, kind, s->raw ? rawStatus : packetStatus, s->handle, 1, port, name,
                                        type);
    if (!p) return nullptr;
    try {
        s->owned.insert(p);
    } catch (...) {
        CP_CORE_ERRORC("Server pipe not made (memory)", -108, "CLS_SERVER");
        CLS_PIPE_KILL(p, &s->pipes);
        return nullptr;
    }
    return p;
}

CLS_SERVER *makeServer(CLS_SERVER_SETTINGS *settings, bool raw, CLS_DATAPROC data, CLS_FILEPROC file,
                       CLS_SERVER_STATUSPROC status, CLS_EAR_HOOK earHook, uintptr_t user)
{
    if (!settings || !CLS_INIT()) return nullptr;
    auto *s = new (std::nothrow) CLS_SERVER{};
    if (!s) return nullptr;
    if (!raw && !settings->pollInterval) settings->pollInterval = CLS_PIPE_POLL_DEFAULT;
    s->settings = *settings;
    s->raw = raw;
    s->data = data;
    s->file = raw ? nullptr : file;
    s->status = status;
    s->earHook = earHook ? earHook : CLS_SERVER_DEFAULT_EARHOOK;
    s->user = user;
    s->handle = CP_ASYNC_REGISTER_COOKIE(s);
    const uint16_t root = uint16_t(std::sqrt(double(settings->tcpPipes)));
    s->quota = raw || root < CLS_SERVER_QUOTA_MIN ? CLS_SERVER_QUOTA_MIN : root;
    if (!raw && !sHandler && CLS_LOCAL_OPEN())
        sHandler = CP_AE_INSTALL_EVENT_HANDLER(CLS_AE_CLASS, CLS_AE_TO_SERVER, localEvent, 0);

    CLS_SERVER_SETTINGS &set = s->settings;
    auto addPipe = [&](uint16_t kind, uint32_t port, const uint8_t *name, const uint8_t *type) {
        CLS_PIPE *p = newPipe(s, kind, port, name, type);
        if (p && !raw) p->flags |= CLS_PIPE_F_POLLING | CLS_PIPE_F_SERVER;
    };
    if (set.transports & CLS_SERVER_T_APPLETALK) {
        CLS_EAR_NEW(&s->ears, s->earHook, CLS_PIPE_KIND_APPLETALK, set.atName, set.atType, s, 0, set.atPipes);
        for (uint16_t i = 0; i < set.atPipes; i++) addPipe(CLS_PIPE_KIND_APPLETALK, 0, set.atName, set.atType);
    }
    if (set.transports & CLS_SERVER_T_TCPIP) {
        uint8_t dotted[64] = {0};
        CLS_GET_LOCAL_IPADR(dotted, nullptr);
        std::memset(set.localIP, 0, sizeof set.localIP);
        std::memcpy(set.localIP, dotted, std::min<size_t>(dotted[0], sizeof set.localIP - 1) + 1);
        set.localIP[0] = std::min<uint8_t>(dotted[0], sizeof set.localIP - 1);
        CLS_EAR_NEW(&s->ears, s->earHook, CLS_PIPE_KIND_TCPIP, nullptr, nullptr, s, uint16_t(set.tcpPort),
                    set.tcpPipes);
        for (uint16_t i = 0; i < set.tcpPipes; i++)
            addPipe(CLS_PIPE_KIND_TCPIP, uint16_t(set.tcpPort), nullptr, nullptr);
    }
    if (set.transports & CLS_SERVER_T_SERIAL) {
        const uint16_t n = std::min<uint16_t>(set.serialCount, CLS_SERVER_SERIAL_MAX);
        for (uint16_t i = 0; i < n; i++) addPipe(CLS_PIPE_KIND_SERIAL, set.serial[i], nullptr, nullptr);
    }
    *settings = set;
    MEM_LLD_LINK_END(s, &gCLSSE);
    return s;
}

// A pipe with nothing to do; one its transport's thread woke is not quiet,
// or the quota could leave its events waiting for several idles.
bool quiet(const CLS_PIPE *p)
{
    return !p->active && !p->curOut && !p->outQueue && !p->inQueue && !p->lastCount &&
           !(p->ops && p->ops->pending && p->ops->pending(p));
}

// A raw pipe's release waits while its data procedure runs, while its
// answer is owed (CLS_SERVER_RAW_HOLD) and while its answer is queued
// (CLS_SERVER_RAW_SEND, or as packets of the pipe's own queue).
void holdRaw(CLS_SERVER *s, CLS_PIPE *p)
{
    const bool queued = s->rawOut.count(p) || p->curOut || p->outQueue;
    CLS_PIPE_HOLD_RELEASE(p, s->rawServing == p || s->rawHeld.count(p) || queued ? 1 : 0);
}

// The next piece of a raw pipe's queue, once the last is written. true
// when it moved.
bool rawWrite(CLS_SERVER *s, CLS_PIPE *p)
{
    if (!s->rawOut.count(p)) return false;
    if (!CLS_PIPE_IS_OPEN(p)) {
        s->rawOut.erase(p);
        return false;
    }
    const uint32_t handle = s->handle;
    if (!CLS_PIPE_IS_WRITE_DONE(p)) return false;   // (it idles the pipe, whose close drops the queue)
    if (killed(s, handle)) return true;
    auto at = s->rawOut.find(p);
    if (at == s->rawOut.end()) return true;
    CLS_SERVER::RawOut &q = at->second;
    if (q.writing) {   // the pipe is done with the first piece
        q.bytes -= q.pieces.front().size();
        q.pieces.pop_front();
        q.writing = false;
    }
    if (q.pieces.empty()) {
        s->rawOut.erase(at);
        return true;
    }
    const std::string &piece = q.pieces.front();
    uint32_t n = uint32_t(piece.size());
    const bool written = CLS_PIPE_WRITE(p, piece.data(), &n) && n == piece.size();
    if (killed(s, handle) || (at = s->rawOut.find(p)) == s->rawOut.end()) return true;
    if (written) {
        at->second.writing = true;
    } else if (CLS_PIPE_IS_OPEN(p) && p->ops->writeDone && p->ops->writeDone(p) < 0) {   // the write failed
        // (A write the transport has no room for yet is tried again at the next idle.)
        CLS_PIPE_REPORT(p, "Reply not written: connection closed", -1, nullptr, "CLS_SERVER");
        s->rawOut.erase(at);
        CLS_PIPE_CLOSE(p);
    }
    return true;
}

// Serves a pipe (held by the caller); a handler may kill the server.
int32_t serve(CLS_SERVER *s, CLS_PIPE *p)
{
    const uint32_t handle = s->handle;
    p->active = 0;
    if (s->raw && CLS_PIPE_IS_OPEN(p)) holdRaw(s, p);   // (packets queued since the last idle hold it too)
    int32_t moved = CLS_PIPE_IDLE(p) ? 1 : 0;
    if (CLS_PIPE_IS_OPEN(p) && !killed(s, handle)) {
        if (s->raw) {
            // A request the far end sent before it stopped sending is
            // answered: the connection's release waits while the data
            // procedure runs, while its answer is owed and while it is queued.
            const CLS_PIPE *outer = s->rawServing;   // (a procedure may idle the server again)
            s->rawServing = p;
            holdRaw(s, p);
            uint32_t count = 0;
            if (s->data && CLS_PIPE_COUNT(p, &count) && count) {
                s->data(s->user, CLS_PAD_TYPE_RAW, nullptr, count, p);
                moved = 1;
            }
            if (!killed(s, handle)) moved |= CLS_PROCESS_PIPE_OUT_PACKETS(p, s->data, nullptr, s->user);
            if (!killed(s, handle) && rawWrite(s, p)) moved = 1;
            if (!killed(s, handle)) {
                s->rawServing = outer;
                holdRaw(s, p);
            }
        } else {
            moved |= CLS_PROCESS_PIPE_PACKETS(p, s->data, s->file, s->user);
        }
    }
    if (moved) p->active = 1;
    return moved;
}

uint32_t queueOn(CLS_SERVER *s, CLS_PIPE *p, const void *data, uint32_t type, uint32_t size, int32_t urgent,
                 int32_t front, int32_t replace, CLS_PAD_COMPARE compare, const CLS_PAD_PREPACKED *prepacked = nullptr)
{
    (void)s;
    return uint32_t(CLS_PAD_MAKE_EXTENDED(&CLS_PAD_OUT_QUEUE(p), p, data, size, type, p->maxPacket, urgent, front,
                                          replace, compare, prepacked));
}
}  // namespace

const CP_SETREC_ENUM gcCLS_COMPRESSION_NAMES[3] = {{"none", 0}, {"runlength", 1}, {"huffman", 2}};

void CLS_SERVER_SETTINGS_SWIXEL(CLS_SERVER_SETTINGS *s)
{
    if (!s) return;
    s->transports = CORE_BE(s->transports);
    s->atPipes = CORE_BE(s->atPipes);
    s->tcpPipes = CORE_BE(s->tcpPipes);
    s->tcpPort = CORE_BE(s->tcpPort);
    s->serialCount = CORE_BE(s->serialCount);
    for (uint16_t &index : s->serial) index = CORE_BE(index);
    s->tcpOptions = CORE_BE(s->tcpOptions);
    s->fileCipher = CORE_BE(s->fileCipher);
    s->fileCompression = CORE_BE(s->fileCompression);
    s->msgCompression = CORE_BE(s->msgCompression);
    s->msgCipher = CORE_BE(s->msgCipher);
    s->zero = CORE_BE(s->zero);
}

CLS_SERVER *CLS_SERVER_INIT(CLS_SERVER_SETTINGS *settings, CLS_DATAPROC data, CLS_FILEPROC file,
                            CLS_SERVER_STATUSPROC status, CLS_EAR_HOOK earHook, uintptr_t user)
{
    return makeServer(settings, false, data, file, status, earHook, user);
}

CLS_SERVER *CLS_SERVER_INIT_RAW(CLS_SERVER_SETTINGS *settings, CLS_DATAPROC data, CLS_SERVER_STATUSPROC status,
                                uintptr_t user)
{
    return makeServer(settings, true, data, nullptr, status, nullptr, user);
}

static int32_t idleServer(CLS_SERVER *s)
{
    const uint32_t handle = s->handle;
    CLS_EARS_IDLE(&s->ears);
    if (!s->raw && sHandler) CLS_LOCAL_IDLE();
    if (killed(s, handle)) return 1;
    if (!s->pipes) return 0;
    uint32_t budget = s->quota ? s->quota : s->settings.tcpPipes;
    if (!s->rotor || !ownsPipe(s, s->rotor)) s->rotor = s->pipes;
    CLS_PIPE *start = s->rotor, *p = start;
    int32_t moved = 0;
    do {
        CLS_PIPE *next = nextPipe(p) ? nextPipe(p) : s->pipes;
        {
            // A handler may kill the server, and its pipes with it: the
            // pipe's record stays until it is served, the idle ends then.
            const CLS_PIPE_HELD hold(p);
            if (guardStep(s, p)) {
                moved = 1;
            } else if (!quiet(p) || s->rawOut.count(p)) {
                moved |= serve(s, p);
            } else if (budget) {
                budget--;
                moved |= serve(s, p);
            }
        }
        if (killed(s, handle)) return 1;
        if (budget) s->rotor = next;
        p = next;
    } while (p != start);
    if (moved) CP_CORE_YIELD_NO_SLEEP();
    return moved;
}

// Servers being idled: a wait met inside one of their handlers serves none.
static uint32_t sServing;

int32_t CLS_SERVERS_IDLE_ALL(void)
{
    if (sServing) return 0;
    int32_t moved = 0;
    for (CLS_SERVER *s = gCLSSE; s; s = nextServer(s)) {
        const uint32_t handle = s->handle;
        moved |= CLS_SERVER_IDLE(s);
        // A handler may have killed servers: the rest waits for the next pass.
        bool listed = false;
        for (CLS_SERVER *o = gCLSSE; o && !listed; o = nextServer(o)) listed = o == s && o->handle == handle;
        if (!listed) break;
    }
    return moved;
}

int32_t CLS_SERVER_IDLE(CLS_SERVER *s)
{
    if (!s) return 0;
    sServing++;
    const int32_t moved = idleServer(s);
    sServing--;
    return moved;
}

void CLS_SERVER_KILL(CLS_SERVER *s)
{
    if (!s) return;
    while (s->ears) CLS_EAR_KILL(s->ears, &s->ears);
    while (s->pipes) CLS_PIPE_KILL(s->pipes, &s->pipes);
    s->owned.clear();
    s->rawOut.clear();
    s->rawHeld.clear();
    MEM_LLD_UNLINK(s, &gCLSSE);
    CP_ASYNC_UNREGISTER_COOKIE(s->handle);
    const bool raw = s->raw;
    delete s;
    bool packetServers = false;
    for (CLS_SERVER *o = gCLSSE; o; o = nextServer(o)) packetServers |= !o->raw;
    if (!raw && !packetServers && sHandler) {
        CP_AE_REMOVE_EVENT_HANDLER(sHandler, 0, 0);
        sHandler = 0;
    }
}

int32_t CLS_SERVER_SEND(CLS_SERVER *s, CLS_PIPE *pipe, const void *data, uint32_t type, uint32_t size)
{
    return CLS_SERVER_SEND_PREPACKED(s, pipe, data, type, size, nullptr);
}

int32_t CLS_SERVER_SEND_PREPACKED(CLS_SERVER *s, CLS_PIPE *pipe, const void *data, uint32_t type, uint32_t size,
                                  const CLS_PAD_PREPACKED *prepacked)
{
    if (!s || !pipe || !ownsPipe(s, pipe) || !CLS_PIPE_IS_OPEN(pipe)) return 0;
    return int32_t(queueOn(s, pipe, data, type, size, 0, 0, 0, nullptr, prepacked));
}

uint32_t CLS_SERVER_SEND_EXTENDED(CLS_SERVER *s, CLS_PIPE *pipe, const void *data, uint32_t type, uint32_t size,
                                  int32_t front, int32_t replace, CLS_PAD_COMPARE compare)
{
    if (!s) return 0;
    if (pipe) {
        if (!ownsPipe(s, pipe) || !CLS_PIPE_IS_OPEN(pipe)) return 0;
        return queueOn(s, pipe, data, type, size, 0, front, replace, compare);
    }
    for (CLS_PIPE *p = s->pipes; p; p = nextPipe(p))
        if (CLS_PIPE_IS_OPEN(p)) queueOn(s, p, data, type, size, 0, front, replace, compare);
    return 0;
}

uint32_t CLS_SERVER_BROADCAST_BUT_ONE(CLS_SERVER *s, CLS_PIPE *excluded, const void *data, uint32_t type,
                                      uint32_t size)
{
    if (!s) return 0;
    uint32_t result = 0;
    for (CLS_PIPE *p = s->pipes; p; p = nextPipe(p))
        if (p != excluded && CLS_PIPE_IS_OPEN(p)) result = queueOn(s, p, data, type, size, 1, 0, 0, nullptr);
    return result;
}

uint32_t CLS_SERVER_BROADCAST(CLS_SERVER *s, const void *data, uint32_t type, uint32_t size)
{
    return CLS_SERVER_BROADCAST_BUT_ONE(s, nullptr, data, type, size);
}

int32_t CLS_SERVER_IS_ADRES_OK(CLS_SERVER *s, CLS_ADR *adr)
{
    if (!s || !adr || adr->kind != CLS_ADR_KIND_TCPIP) return 0;
    if (!(s->settings.transports & CLS_SERVER_T_TCPIP) || adr->port != s->settings.tcpPort) return 0;
    if (!adr->resolved) {
        // A dotted address stands as it is; a host name is looked up.
        if (const uint32_t ip = CLS_IPS2IP(adr->host)) {
            adr->ip[0] = ip;
            adr->resolved = 1;
        } else if (!CLS_DNR_RESOLVE_ADRES(adr, 0)) {
            return 0;
        }
    }
    const uint32_t ip = adr->ip[0];
    if ((ip & LOOPBACK_MASK) == LOOPBACK_NET) return 1;
    if (!gCLS || !ip) return 0;
    if (ip == gCLS->mainIP || ip == CLS_GET_LOCAL_IPADR(nullptr, nullptr)) return 1;
    for (uint32_t i = 0; i < CLS_LOCAL_IP_MAX && gCLS->localIPs[i]; i++)
        if (gCLS->localIPs[i] == ip) return 1;
    return 0;
}

void CLS_SERVER_SET_GUARD(CLS_SERVER *s, const CLS_SERVER_GUARD *g)
{
    if (s) s->guard = g ? *g : CLS_SERVER_GUARD{};
}

int32_t CLS_SERVER_RAW_SEND(CLS_SERVER *s, CLS_PIPE *pipe, const void *data, uint32_t size)
{
    if (!s || !pipe || !ownsPipe(s, pipe) || !CLS_PIPE_IS_OPEN(pipe) || (size && !data)) return 0;
    if (!size) return 1;
    if (CLS_SERVER_RAW_QUEUED(s, pipe) + uint64_t(size) > CLS_SERVER_RAW_QUEUE_MAX) return 0;
    try {
        CLS_SERVER::RawOut &q = s->rawOut[pipe];
        const auto *bytes = static_cast<const char *>(data);
        for (uint32_t at = 0; at < size;) {
            const uint32_t n = std::min(size - at, CLS_SERVER_RAW_PIECE);
            q.pieces.emplace_back(bytes + at, n);
            q.bytes += n;
            at += n;
        }
    } catch (...) {
        CLS_PIPE_REPORT(pipe, "Reply not queued (memory)", -108, nullptr, "CLS_SERVER");
        return 0;
    }
    holdRaw(s, pipe);   // an answer given at a later idle holds the call's end too
    pipe->active = 1;
    CP_CORE_YIELD_NO_SLEEP();
    return 1;
}

void CLS_SERVER_RAW_HOLD(CLS_SERVER *s, CLS_PIPE *pipe, int32_t hold)
{
    if (!s || !s->raw || !pipe || !ownsPipe(s, pipe)) return;
    if (!hold || !CLS_PIPE_IS_OPEN(pipe)) {
        s->rawHeld.erase(pipe);
    } else {
        try {
            s->rawHeld.insert(pipe);
        } catch (...) {
            CLS_PIPE_REPORT(pipe, "Reply not held (memory)", -108, nullptr, "CLS_SERVER");
        }
    }
    if (CLS_PIPE_IS_OPEN(pipe)) holdRaw(s, pipe);
}

uint32_t CLS_SERVER_RAW_QUEUED(const CLS_SERVER *s, const CLS_PIPE *pipe)
{
    if (!s) return 0;
    const auto at = s->rawOut.find(pipe);
    return at == s->rawOut.end() ? 0 : uint32_t(at->second.bytes);
}

void CLS_SERVER_GUARD_DOOR(CLS_SERVER *s)
{
    if (!s) return;
    const uint16_t pipes = s->settings.tcpPipes;
    const CLS_SERVER_GUARD g = {.admitSeconds = CLS_SERVER_DOOR_SECONDS, .perPeer = 0,
                                .reserved = uint16_t(std::max(1, pipes / 2)), .heldBytes = 0, .evictFirstDue = 1};
    CLS_SERVER_SET_GUARD(s, &g);
}

void CLS_SERVER_PIPE_ADMIT(CLS_SERVER *s, CLS_PIPE *pipe, uint32_t seconds)
{
    if (!s || !pipe || !ownsPipe(s, pipe) || pipe->guard != CLS_SERVER_G_WATCHED) return;
    if (seconds == CLS_SERVER_ADMIT_UNTIMED) {
        pipe->admitBy = {};   // no deadline
        return;
    }
    if (seconds) {
        _CLS_LATER(&pipe->admitBy, seconds);
        return;
    }
    pipe->guard = CLS_SERVER_G_NONE;
    pipe->heldMax = 0;
}

void CLS_SERVER_PIPE_DROP(CLS_SERVER *s, CLS_PIPE *pipe)
{
    if (!s || !pipe || !ownsPipe(s, pipe) || !CLS_PIPE_IS_OPEN(pipe)) return;
    pipe->guard = CLS_SERVER_G_DROP;
    pipe->flags |= CLS_PIPE_F_INPUT_REFUSED;
    CP_CORE_YIELD_NO_SLEEP();
}

void *CLS_SERVER_DEFAULT_EARHOOK(CLS_EAR *ear, void *owner, int16_t code)
{
    auto *s = static_cast<CLS_SERVER *>(owner);
    if (!ear || !s) return nullptr;
    if (code == CLS_EAR_C_PIPE_LIST) return s->pipes;
    if (code != CLS_EAR_C_SUPPLY_PIPE) return nullptr;
    if (ear->kind == CLS_PIPE_KIND_TCPIP) {
        for (CLS_PIPE *p = s->pipes; p; p = nextPipe(p)) {
            if (p->kind != CLS_PIPE_KIND_TCPIP || CLS_PIPE_IS_OPEN(p)) continue;
            p->pollOutstanding = 0;
            _CLS_LATER(&p->nextPoll, p->pollInterval ? p->pollInterval : CLS_PIPE_POLL_DEFAULT);
            return p;
        }
        return nullptr;
    }
    if (ear->kind == CLS_PIPE_KIND_APPLETALK) {
        CLS_PIPE *p = newPipe(s, CLS_PIPE_KIND_APPLETALK, 0, s->settings.atName, s->settings.atType);
        if (p) p->flags |= CLS_PIPE_F_SERVER;
        return p;
    }
    return nullptr;
}
