/*
 * client.cpp -- CLS_CLIENT (see client.h).
 *
 * Invariants:
 *  (1) a client's pipe carries the client's handle as owner word; the
 *      status handler finds the client by it, so a handle of a killed
 *      client finds nothing;
 *  (2) the local event handler is installed exactly while gCLSC is not
 *      empty;
 *  (3) a synchronous wait's data chain entry lives on the wait's stack
 *      and is removed on every way out of the wait that leaves its pipe.
 */
#include "comm/client.h"

#include <cstring>

#include "comm/linkctl.h"
#include "comm/localchan.h"
#include "comm/server.h"
#include "core/appleevents.h"
#include "core/async.h"
#include "core/core.h"
#include "core/message.h"
#include "core/notice.h"
#include "core/resources.h"
#include "platform/ticks.h"

// Head of the list of clients: CLS_CLIENT_INIT appends to it, CLS_CLIENT_KILL unlinks from it, and
// localEvent walks it to find the pipe an event is meant for.
CLS_CLIENT *gCLSC = nullptr;
CLS_CLIENT_HANDLERS gCLS_CLIENT_HANDLERS;

namespace {
uint32_t sHandler = 0;

// Stands in when the owner gives no data procedure. A data procedure takes over the message block,
// so even one that ignores messages has to dispose of it.
void ignoreMessage(uintptr_t, uint32_t, void *data, uint32_t, CLS_PIPE *) { MEM_DISPOSE_PTR(&data); }

CLS_CLIENT *clientOf(uint32_t handle)
{
    return handle ? static_cast<CLS_CLIENT *>(CP_ASYNC_FIND_COOKIE(handle)) : nullptr;
}

bool hasOutput(const CLS_PIPE *pipe) { return pipe->outQueue || pipe->curOut; }

// Runs the client's own reaction first and the owner's procedure last, so an owner told of
// CLS_PIPE_S_SERVER_TIME already sees the new offset. Network events return early and never reach
// the owner.
void status(CLS_PIPE *pipe, uint16_t code, uint32_t owner)
{
    // The network thread queued events: a signal only.
    if (code == CLS_PIPE_S_NETWORK_EVENT) {
        _CLS_WAKE();
        return;
    }
    CLS_CLIENT *c = clientOf(owner);
    if (!c) return;
    if (code == CLS_PIPE_S_PEER_CONFIG) {
        // The last argument is true only for a local pipe while the event handler is installed,
        // since local events could not be received without it.
        CLS_PAD_QUEUE_CONFIG(pipe, 0, 0, 0, 0, 0, (pipe->flags & CLS_PIPE_F_LOCAL) && sHandler);
        CLS_PAD_SND_APP_CONFIG(pipe);
    } else if (code == CLS_PIPE_S_SERVER_TIME) {
        CPT now;
        _CLS_NOW(&now);
        c->serverAhead = CPT_COMPARE(&gSRV_TIME, &now, &c->offset) > 0;
    }
    if (c->status) c->status(pipe, code, c->user);
}

int16_t localEvent(const CP_AEVENT *event, CP_AEVENT *, uint32_t)
{
    const uint32_t handle = _CLS_PAD_AE_PIPE_HANDLE(event, "_CLS_CLIENT_AE");
    if (!handle) return CLS_AE_ERR_NO_PIPE;
    // The cast from links.next works because links is the first member of CLS_CLIENT; keep it
    // there.
    for (CLS_CLIENT *c = gCLSC; c; c = reinterpret_cast<CLS_CLIENT *>(c->links.next))
        if (c->pipe && c->pipe->handle == handle)
            return int16_t(_CLS_PAD_DISPATCH_AE(event, c->pipe, c->data, c->file, c->user));
    CP_CORE_MESSAGEC("Client not Found", CLS_AE_ERR_NO_PIPE, "", "_CLS_CLIENT_AE", 0, CP_MSG_LEVEL_ERROR);
    return CLS_AE_ERR_NO_PIPE;
}

// Makes the client's pipe when it has none.
bool makePipe(CLS_CLIENT *c, const CLS_ADR *adr)
{
    if (c->pipe) return true;
    c->pipe = CLS_PIPE_NEW(&c->pipeList, adr->kind, status, c->handle, 0, 0);
    if (!c->pipe) return false;
    if (c->reconnect) c->pipe->flags |= CLS_PIPE_F_RECONNECT;
    else c->pipe->flags &= ~CLS_PIPE_F_RECONNECT;
    return true;
}

// Clearing the pointer is what lets makePipe build a new pipe when the client is opened again.
void killPipe(CLS_CLIENT *c)
{
    if (c->pipe) CLS_PIPE_KILL(c->pipe, &c->pipeList);
    c->pipe = nullptr;
}

void pollingOn(CLS_CLIENT *c, const CLS_ADR *adr)
{
    if (c->pipe && adr->kind != CLS_ADR_KIND_APPLETALK) c->pipe->flags |= CLS_PIPE_F_POLLING;
}

// One pass of a waiting loop: the system runs, the pipe is idled and
// pumped; a pass that moved nothing waits for the network.
int32_t waitPass(CLS_CLIENT *c, bool deliver)
{
    CP_CORE_YIELD_TO_OS();
    CLS_PIPE_IDLE(c->pipe);
    if (c->pipe->flags & CLS_PIPE_F_LOCAL) CLS_LOCAL_IDLE();
    // Without deliver the data procedure is withheld, so a closing flush does not hand messages to
    // an owner that is letting go of the client. The file procedure is still passed.
    int32_t moved = deliver ? CLS_CLIENT_IDLE(c) : CLS_PROCESS_PIPE_PACKETS(c->pipe, nullptr, c->file, c->user);
    // The server may live in this process, idled by no one but this thread
    // (a close waiting for its last answer, a retrieve waiting for its reply).
    moved |= CLS_SERVERS_IDLE_ALL();
    if (!moved) CLS_WAIT_QUIET();
    return moved ? 1 : 0;
}

struct Wait {
    uint8_t received;
    uint32_t reply1, reply2;
    uint32_t type;
    void *data;
};

// Data chain entry of a synchronous wait; reference is the address of the Wait. It claims the
// first message of either reply type by returning 1 and keeps its block for the waiter. Anything
// else, including a second matching reply, gets 0 and is left to the usual delivery.
int32_t takeReply(uintptr_t reference, uint32_t type, void *data, uint32_t, CLS_PIPE *)
{
    auto *w = reinterpret_cast<Wait *>(reference);
    if (w->received || (type != w->reply1 && type != w->reply2)) return 0;
    w->type = type;
    w->data = data;
    w->received = 1;
    return 1;
}
}  // namespace

CLS_CLIENT *CLS_CLIENT_INIT(CLS_DATAPROC data, CLS_FILEPROC file, CLS_CLIENT_STATUSPROC statusProc, uintptr_t user)
{
    auto *c = new (std::nothrow) CLS_CLIENT{};
    if (!c) return nullptr;
    c->data = data ? data : ignoreMessage;
    c->file = file;
    c->status = statusProc;
    c->user = user;
    c->reconnect = 1;
    c->handle = CP_ASYNC_REGISTER_COOKIE(c);
    // When the local channel does not open, sHandler stays 0 and the client is made all the same;
    // the next CLS_CLIENT_INIT tries again.
    if (!sHandler && CLS_LOCAL_OPEN())
        sHandler = CP_AE_INSTALL_EVENT_HANDLER(CLS_AE_CLASS, CLS_AE_TO_CLIENT, localEvent, 0);
    MEM_LLD_LINK_END(c, &gCLSC);
    return c;
}

CLS_CLIENT *CLS_CLIENT_INIT_AND_OPEN(CLS_ADR *adr, CLS_DATAPROC data, CLS_FILEPROC file,
                                     CLS_CLIENT_STATUSPROC statusProc, uintptr_t user)
{
    CLS_CLIENT *c = CLS_CLIENT_INIT(data, file, statusProc, user);
    if (c && !CLS_CLIENT_OPEN(c, adr)) {
        CLS_CLIENT_KILL(c);
        return nullptr;
    }
    return c;
}

int32_t CLS_CLIENT_OPEN(CLS_CLIENT *c, CLS_ADR *adr)
{
    if (!c || !adr || !makePipe(c, adr)) return 0;
    if (CLS_PIPE_IS_OPEN(c->pipe)) return 1;
    bool ok = CLS_PIPE_OPEN(c->pipe, adr);
    // An AppleTalk name gets a second, more patient look-up, for instance interval 30 and 3
    // retries after the defaults 15 and 1. The new values stay in the caller's record.
    if (!ok && adr->kind == CLS_ADR_KIND_APPLETALK) {
        adr->lookupInterval = 30;
        adr->lookupRetries = 3;
        ok = CLS_PIPE_OPEN(c->pipe, adr);
    }
    if (!ok) {
        killPipe(c);
        return 0;
    }
    pollingOn(c, adr);
    return 1;
}

int32_t CLS_CLIENT_OPEN_ASYNC(CLS_CLIENT *c, CLS_ADR *adr)
{
    if (!c || !adr) return 0;
    // Remembers whether this call made the pipe: on failure only such a pipe is killed, and one
    // that was there before stays. CLS_CLIENT_OPEN, in contrast, kills the pipe either way.
    const bool made = !c->pipe;
    if (!makePipe(c, adr)) return 0;
    if (CLS_PIPE_IS_OPEN(c->pipe)) return 1;
    bool ok = CLS_PIPE_OPEN_ASYNC(c->pipe, adr);
    if (!ok && adr->kind == CLS_ADR_KIND_APPLETALK) {
        adr->lookupInterval = 30;
        adr->lookupRetries = 3;
        // The second AppleTalk attempt uses the synchronous open, even in this asynchronous call.
        ok = CLS_PIPE_OPEN(c->pipe, adr);
    }
    if (!ok && made) killPipe(c);
    pollingOn(c, adr);
    return ok;
}

int32_t CLS_CLIENT_IDLE(CLS_CLIENT *c)
{
    if (!c || !c->pipe) return 0;
    CLS_PIPE *pipe = c->pipe;
    int32_t moved = CLS_PIPE_IDLE(pipe);
    if (pipe->flags & CLS_PIPE_F_LOCAL) moved |= CLS_LOCAL_IDLE();
    if (!c->raw) return CLS_PROCESS_PIPE_PACKETS(pipe, c->data, c->file, c->user) | (moved ? 1 : 0);
    if (CLS_PIPE_IS_OPEN(pipe) && c->data) {
        uint32_t count = 0;
        if (CLS_PIPE_COUNT(pipe, &count) && count) {
            // A raw client gets a null block and just the number of waiting bytes; the data
            // procedure has to read them from the pipe itself.
            c->data(c->user, CLS_PAD_TYPE_RAW, nullptr, count, pipe);
            moved = 1;
        }
    }
    // Asked again because the data procedure may have closed the connection. Only the outgoing
    // side is processed here, as incoming bytes of a raw stream are not packets.
    if (CLS_PIPE_IS_OPEN(pipe)) moved |= CLS_PROCESS_PIPE_OUT_PACKETS(pipe, c->data, c->file, c->user);
    return moved ? 1 : 0;
}

int32_t CLS_CLIENT_WAIT_PASS(CLS_CLIENT *c)
{
    // Without a pipe the pass still yields and sleeps, so a caller looping on it does not spin.
    if (!c || !c->pipe) {
        CP_CORE_YIELD_TO_OS();
        CLS_WAIT_QUIET();
        return 0;
    }
    return waitPass(c, true);
}

void CLS_WAIT_QUIET(void) { _CLS_WAIT(gCLSSE ? CLS_WAIT_SERVING_MS : CLS_WAIT_SLICE_MS); }

int32_t CLS_CLIENT_IS_ONLINE(const CLS_CLIENT *c) { return c && c->pipe && CLS_PIPE_IS_OPEN(c->pipe); }

int32_t CLS_CLIENT_SEND_EXTENDED(CLS_CLIENT *c, const void *data, uint32_t type, uint32_t size, int32_t front,
                                 int32_t replace, CLS_PAD_COMPARE compare)
{
    // A message for an offline client is refused, not queued for a later connection.
    if (!CLS_CLIENT_IS_ONLINE(c)) return 0;
    return CLS_PAD_MAKE_EXTENDED(&CLS_PAD_OUT_QUEUE(c->pipe), c->pipe, data, size, type, c->pipe->maxPacket, 0,
                                 front, replace, compare);
}

int32_t CLS_CLIENT_SEND(CLS_CLIENT *c, const void *data, uint32_t type, uint32_t size)
{
    return CLS_CLIENT_SEND_EXTENDED(c, data, type, size, 0, 0, nullptr);
}

// Sends the request, then runs wait passes until takeReply has a reply. A null result with
// *timedOut 0 means the wait never began; 1 means it ended without a reply, be it by time, cancel
// or a lost connection.
void *CLS_CLIENT_SYNC_RETRIEVE_EXTENDED(CLS_CLIENT *c, uint32_t type, const void *data, uint32_t size,
                                        uint32_t reply1, uint32_t reply2, uint8_t *timedOut, uint32_t *typeOut,
                                        uint32_t seconds, uint32_t options)
{
    const uint16_t cursor = CP_BUSY_GET();
    if (timedOut) *timedOut = 0;
    if (typeOut) *typeOut = CLS_PAD_TYPE_CONFIG;   // 'NILL'
    if (!c || !c->pipe || c->pipe->kind == CLS_PIPE_KIND_DUMMY) return nullptr;
    if (!CLS_CLIENT_SEND_EXTENDED(c, data, type, size, 0, 0, nullptr)) return nullptr;
    Wait w{0, reply1, reply2, CLS_PAD_TYPE_NULL, nullptr};
    CLS_PIPE *pipe = c->pipe;
    // A handler run meanwhile may close or kill the client: its pipe and
    // the client itself are touched only while they are still there.
    const uint32_t handle = c->handle;
    // The handle is tested first: once the client is freed it finds nothing, and c->pipe is then
    // not read.
    auto stillOurs = [&] { return clientOf(handle) == c && c->pipe == pipe; };
    if (!CLS_PIPE_INSTALL_DATA_CHAIN(pipe, takeReply, reinterpret_cast<uintptr_t>(&w), 0)) return nullptr;
    if (!seconds) seconds = CLS_CLIENT_RETRIEVE_SECONDS;
    CPT limit, busy;
    _CLS_LATER(&limit, seconds);
    // The busy cursor appears after a tenth of the limit: with seconds 0 the limit becomes 60 and
    // the cursor comes after 6. A request larger than one packet shows it at once.
    _CLS_LATER(&busy, seconds / 10);
    bool busyShown = false;
    if (size > pipe->maxPacket) {
        CP_BUSY_SET(CLS_CURSOR_BUSY);
        busyShown = true;
    }
    for (;;) {
        if (w.received) {
            if (busyShown) CP_BUSY_SET(int16_t(cursor));
            if (stillOurs()) CLS_PIPE_UNINSTALL_DATA_CHAIN(pipe, takeReply, reinterpret_cast<uintptr_t>(&w));
            if (typeOut) *typeOut = w.type;
            return w.data;
        }
        waitPass(c, true);
        if (!stillOurs()) break;   // the owner closed or killed the client meanwhile
        if (!busyShown && _CLS_PASSED(&busy)) {
            CP_BUSY_SET(CLS_CURSOR_BUSY);
            busyShown = true;
        }
        // A reply that came in this very pass wins over a cancel, a passed limit or a lost
        // connection.
        if (w.received) continue;
        if ((!(options & CLS_RETRIEVE_NO_CANCEL) && CP_CORE_USER_ABORTED()) || _CLS_PASSED(&limit) ||
            !CLS_CLIENT_IS_ONLINE(c))
            break;
    }
    uint8_t text[256] = {0};
    GET_IND_STRING(text, CLS_CLIENT_STRINGS, CLS_CLIENT_STR_NO_REPLY);
    CP_NOTICE_MESSAGE(text, CLS_CLIENT_MESSAGE_SECONDS);
    if (busyShown) CP_BUSY_SET(int16_t(cursor));
    if (timedOut) *timedOut = 1;
    if (stillOurs()) CLS_PIPE_UNINSTALL_DATA_CHAIN(pipe, takeReply, reinterpret_cast<uintptr_t>(&w));
    return nullptr;
}

void *CLS_CLIENT_SYNC_RETRIEVE(CLS_CLIENT *c, uint32_t type, const void *data, uint32_t size, uint32_t reply1,
                               uint32_t reply2, uint8_t *timedOut, uint32_t *typeOut)
{
    return CLS_CLIENT_SYNC_RETRIEVE_EXTENDED(c, type, data, size, reply1, reply2, timedOut, typeOut, 0, 0);
}

// Pumps until the output is gone, the client is offline or 360 ticks have passed. The result is 1
// in each case, so it does not tell whether everything was sent.
int32_t CLS_CLIENT_FORCEIDLE(CLS_CLIENT *c)
{
    if (!c || !c->pipe) return 1;
    const uint32_t start = PLAT_TICKS();
    while (PLAT_TICKS() - start < CLS_CLIENT_FORCEIDLE_TICKS && CLS_CLIENT_IS_ONLINE(c) && hasOutput(c->pipe))
        waitPass(c, true);
    return 1;
}

void CLS_CLIENT_CLOSE(CLS_CLIENT *c)
{
    if (!c || !c->pipe) return;
    // A borrowed pipe is only let go, neither flushed nor closed, and the client returns to its
    // initial settings for a pipe of its own.
    if (c->borrowed) {
        c->pipe = nullptr;
        c->borrowed = 0;
        c->reconnect = 1;
        return;
    }
    CLS_PIPE *pipe = c->pipe;
    // Cleared before the flush, so that a connection lost while closing is not brought up again.
    pipe->flags &= ~CLS_PIPE_F_RECONNECT;
    if (!c->raw && CLS_PIPE_IS_OPEN(pipe) && pipe->kind != CLS_PIPE_KIND_DUMMY) {
        CP_BUSY_SET(CLS_CURSOR_FLUSH);
        CPT limit;
        // One limit of 30 seconds covers both loops: if the flush takes 20, the poll's answer has
        // 10 left.
        _CLS_LATER(&limit, CLS_CLIENT_CLOSE_SECONDS);
        auto going = [&] { return CLS_PIPE_IS_OPEN(pipe) && !CP_CORE_USER_ABORTED() && !_CLS_PASSED(&limit); };
        while (going() && hasOutput(pipe)) waitPass(c, false);
        // The reply to a last poll proves the server has everything.
        pipe->flags &= ~CLS_PIPE_F_POLL_ANSWERED;
        // Queued only after the answered flag is cleared; otherwise the answer to an earlier poll
        // would end the next loop at once.
        _CLS_PAD_MAKE_SYNC_PACK(&CLS_PAD_OUT_QUEUE(pipe), pipe, pipe->maxPacket, 0, nullptr);
        while (going() && !(pipe->flags & CLS_PIPE_F_POLL_ANSWERED)) waitPass(c, false);
        CP_BUSY_RESET();
    }
    CLS_PIPE_CLOSE(pipe);
    killPipe(c);
}

void CLS_CLIENT_KILL(CLS_CLIENT *c)
{
    if (!c) return;
    CLS_CLIENT_CLOSE(c);
    // Called while the client is still linked and its handle still valid, but its pipe is already
    // gone.
    if (gCLS_CLIENT_HANDLERS.killing) gCLS_CLIENT_HANDLERS.killing(c);
    MEM_LLD_UNLINK(c, &gCLSC);
    // Must precede the delete, so that a late status call or a wait still on the stack finds no
    // client by the handle.
    CP_ASYNC_UNREGISTER_COOKIE(c->handle);
    delete c;
    if (!gCLSC && sHandler) {
        CP_AE_REMOVE_EVENT_HANDLER(sHandler, 0, 0);
        sHandler = 0;
    }
}

// Applies the stored distance to the local clock. If the server said 12:00:05 when it was 12:00:00
// here, serverAhead is set and offset is 5 seconds, so at 12:10:00 the result is 12:10:05. Before
// any server time has arrived the offset is zero, and a null client also gives plain local time.
CPT CLS_CLIENT_GET_SERVER_TIME(CLS_CLIENT *c, CPT *out)
{
    CPT now;
    _CLS_NOW(&now);
    if (c) {
        CPD d = c->offset;
        if (c->serverAhead) CPT_ADD_DURATION(&now, &d);
        else CPT_SUB_DURATION(&now, &d);
        c->serverTime = now;
    }
    if (out) *out = now;
    return now;
}
