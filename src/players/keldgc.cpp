/*
 * keldgc.cpp -- the graphics-server link (see keldgc.h).
 */
#include "players/keldgc.h"

#include <cstring>
#include <new>

#include "comm/client.h"
#include "comm/pipe.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/pools.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/clsclient.h"
#include "db/cursor.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/query.h"

// Queues command packets for a graphics server, sends them one at a time and turns the server's
// answers into events for the connection's hook. The public command calls just append to the
// connection's queue; KELD_GC_IDLE sends the head, so it has to be called again and again for
// anything to leave. The head stays linked while it is in flight, until a reply reaches it through
// clientData and replied, or until its deadline passes. A done load stores the server's handle,
// which later commands on the same file put into their packets. KELD_GC_KILL must end each
// connection that KELD_GC_NEW returned, since the count of connections decides when the shared
// pool goes.
int32_t (*gKELD_GC_EDIT_PREF_WIND)(uint8_t *prefs);

namespace {

constexpr const char *kWhere = "KELD-SOURCE/GSRV";
constexpr uint32_t kPoolKeep = 16;

MEM_POOL *sPool;
// Connections alive, half-built ones included. KELD_GC_KILL disposes the pool when this falls to
// 0, and the next KELD_GC_NEW makes it again.
uint32_t sConnections;

void error(const char *text, int32_t code) { CP_CORE_ERRORC(text, code, kWhere); }

void call(KELD_GC_CONNECTION *c, int32_t event, uint32_t value)
{
    if (c->hook) c->hook(c, event, value, c->refcon);
}

uint32_t handleOf(const KELD_GC_CONNECTION *c, uint32_t fileRef)
{
    // Reference 0 marks a free pair, so it must not be searched for: it would match the first
    // empty slot.
    if (!fileRef) return 0;
    for (const KELD_GC_HANDLE_PAIR &p : c->handles)
        if (p.fileRef == fileRef) return p.handle;
    return 0;
}

void freeHandles(KELD_GC_CONNECTION *c, uint32_t fileRef)
{
    // Goes through the whole table instead of stopping at the first hit: a file loaded twice has
    // two pairs, and one left behind would still be found by handleOf.
    for (KELD_GC_HANDLE_PAIR &p : c->handles)
        if (p.fileRef == fileRef) p = {};
}

void keepHandle(KELD_GC_CONNECTION *c, uint32_t fileRef, uint32_t handle)
{
    // Takes the first free pair. With all 20 in use the handle is not kept, and handleOf then
    // answers 0 for that file.
    for (KELD_GC_HANDLE_PAIR &p : c->handles) {
        if (!p.fileRef) {
            p = {fileRef, handle};
            return;
        }
    }
}

// _KELD_GC_ENQUEUE_PACK: a cleared packet at the queue's end, or null
// when the pool gives none.
KELD_GC_QUEUED *enqueue(KELD_GC_CONNECTION *c, uint32_t code, uint32_t fileRef)
{
    if (!c || !sPool) return nullptr;
    auto *q = static_cast<KELD_GC_QUEUED *>(MEM_POOL_GET(sPool, 1));
    if (!q) {
        error("No memory for a graphics server packet", int32_t(code));
        return nullptr;
    }
    q->code = code;
    q->fileRef = fileRef;
    // The packet is linked before the caller has filled it. That works because sending happens in
    // KELD_GC_IDLE and not here; code that sends from this point would send an empty packet.
    MEM_LLD_LINK_END(q, &c->queue);
    return q;
}

void putName(uint8_t *at, const uint8_t *name, uint32_t max)
{
    // A null name leaves the zeros of the cleared target, which read as an empty name. The maximum
    // does not count the length byte, so the target needs max + 1 bytes.
    if (name) STR_COPY_MAX(at, name, max);
}

// A queued packet naming its file's server handle at 0 (null: none).
KELD_GC_QUEUED *handlePacket(KELD_GC_CONNECTION *c, uint32_t code, uint32_t fileRef)
{
    KELD_GC_QUEUED *q = enqueue(c, code, fileRef);
    // The handle is looked up when the command is queued, not when it is sent. A play queued
    // before its load was answered therefore carries handle 0; callers wait for
    // KELD_GC_EV_LOAD_DONE first.
    if (q) CORE_PUT_BE32(q->packet.bytes, handleOf(c, fileRef));
    return q;
}

void dropHead(KELD_GC_CONNECTION *c)
{
    KELD_GC_QUEUED *q = c->queue;
    if (!q) return;
    MEM_LLD_UNLINK(q, &c->queue);
    MEM_POOL_FREE(sPool, q);
}

int32_t cursorHook(NTM_CURS *cursor, int32_t code, void *, uintptr_t)
{
    // _KELD_GC_CURS: the file list is read again whenever the table is mounted.
    if (code == NTM_CURS_MSG_MOUNTED) {
        // The query is built from the cursor's own table description, so it follows the table as
        // it was mounted.
        NTM_CURS_SET_QUERY(cursor, NTM_QUERY_NEW(&cursor->desc));
        NTM_CURS_QUERY(cursor, nullptr, 0);
    }
    return 0;
}

// The reply to the packet in flight.
void replied(KELD_GC_CONNECTION *c, uint32_t type, uint32_t value)
{
    // The packet in flight is the queue's head by rule, so the reply needs no number to be
    // matched. A reply that comes while nothing is in flight is ignored.
    KELD_GC_QUEUED *q = c->inFlight ? c->queue : nullptr;
    if (!q) return;
    MEM_LLD_UNLINK(q, &c->queue);
    const uint32_t ref = q->fileRef;
    if (type == KELD_GC_SRV_DONE) {
        switch (q->code) {
        case KELD_GC_PACK_OPEN: call(c, KELD_GC_EV_OPEN_DONE, 0); break;
        case KELD_GC_PACK_LOAD:
            keepHandle(c, ref, value);
            call(c, KELD_GC_EV_LOAD_DONE, ref);
            break;
        case KELD_GC_PACK_EJECT:
            freeHandles(c, ref);
            call(c, KELD_GC_EV_EJECT_DONE, ref);
            break;
        case KELD_GC_PACK_PLAY: call(c, KELD_GC_EV_PLAY_DONE, ref); break;
        case KELD_GC_PACK_STOP: call(c, KELD_GC_EV_STOP_DONE, ref); break;
        case KELD_GC_PACK_MAKE: call(c, KELD_GC_EV_MAKE_DONE, ref); break;
        case KELD_GC_PACK_SELECT: call(c, KELD_GC_EV_SELECT_DONE, ref); break;
        case KELD_GC_PACK_NEXT: call(c, KELD_GC_EV_NEXT_DONE, ref); break;
        default: break;
        }
    } else {
        // Load, eject, stop and next have failure events of their own, which carry the file
        // reference. The other commands (open, play, make, select) share KELD_GC_EV_FAILED, which
        // carries the server's value, so the hook does not learn the file from it.
        switch (q->code) {
        case KELD_GC_PACK_LOAD: call(c, KELD_GC_EV_LOAD_FAILED, ref); break;
        case KELD_GC_PACK_EJECT:
            // The handle is forgotten after a failed eject too, so the file has to be loaded again
            // before it can be played.
            freeHandles(c, ref);
            call(c, KELD_GC_EV_EJECT_FAILED, ref);
            break;
        case KELD_GC_PACK_STOP: call(c, KELD_GC_EV_STOP_FAILED, ref); break;
        case KELD_GC_PACK_NEXT: call(c, KELD_GC_EV_NEXT_FAILED, ref); break;
        default: call(c, KELD_GC_EV_FAILED, value); break;
        }
    }
    c->inFlight = 0;
    MEM_POOL_FREE(sPool, q);
}

// _KELD_GC_CLI_DATA.
void clientData(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe)
{
    // Non-zero means that the remote database protocol took the packet. The data is then no longer
    // ours, and the dispose at the end must be skipped.
    if (NTM_CLS_CLIENT_DATA(type, data, size, pipe)) return;
    auto *c = reinterpret_cast<KELD_GC_CONNECTION *>(user);
    if (c && !c->closing && data && size == 4) {
        const uint32_t value = CORE_GET_BE32(static_cast<const uint8_t *>(data));
        switch (type) {
        case KELD_GC_SRV_DONE:
        case KELD_GC_SRV_FAILED: replied(c, type, value); break;
        case KELD_GC_SRV_STATUS: call(c, KELD_GC_EV_STATUS, value); break;
        case KELD_GC_SRV_POSITION: call(c, KELD_GC_EV_POSITION, value); break;
        default: break;
        }
    }
    // Reached for each packet the database protocol did not take, also for unknown types, wrong
    // sizes and a closing connection; an early return above would leak the data.
    MEM_DISPOSE_PTR(&data);
}

void queueOpen(KELD_GC_CONNECTION *c)
{
    KELD_GC_QUEUED *q = enqueue(c, KELD_GC_PACK_OPEN, 0);
    if (q) putName(q->packet.bytes, c->prefs + KELD_GC_PREFS_NAME, KELD_GC_NAME_MAX);
}

// _KELD_GC_CLI_STATUS.
void clientStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t user)
{
    NTM_CLS_CLIENT_STATUS(pipe, code);
    auto *c = reinterpret_cast<KELD_GC_CONNECTION *>(user);
    if (!c || c->closing) return;
    // Cases that break go on to the reconnect below; cases that return do not. A failed opening is
    // retried without an event, a lost or closed pipe first reports offline and then lost.
    switch (code) {
    case CLS_PIPE_S_OPENED:
        // The cursor is made at the first opening and kept over reconnects, which is why the
        // reopened case just sends the client name again.
        if (!c->cursor)
            c->cursor = NTM_CURS_NEW(KELD_GC_BASE, KELD_GC_TABLE, KELD_GC_CURSOR_FLAGS, c->client, cursorHook, 0);
        queueOpen(c);
        return;
    case CLS_PIPE_S_REOPENED: queueOpen(c); return;
    case CLS_PIPE_S_LOST:
    case CLS_PIPE_S_CLOSED:
        call(c, KELD_GC_EV_STATUS, KELD_GC_ST_OFFLINE);
        call(c, KELD_GC_EV_LOST, 0);
        break;
    case CLS_PIPE_S_OPEN_FAILED: break;
    default: return;
    }
    if (!pipe) return;
    pipe->flags |= CLS_PIPE_F_RECONNECT_PENDING;
    _CLS_LATER(&pipe->reconnectTime, KELD_GC_REOPEN_SECONDS);
}

}  // namespace

int32_t KELD_GC_INIT_PREF(uint8_t *prefs)
{
    if (!prefs) return 0;
    memset(prefs, 0, KELD_GC_PREFS_SIZE);
    putName(prefs + KELD_GC_PREFS_NAME, GETRESSTR(KELD_GC_STRINGS, KELD_GC_STR_CLIENT), KELD_GC_NAME_MAX);
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    CLS_ADR_TO_STORED(&a, prefs + KELD_GC_PREFS_ADDRESS);
    return 1;
}

int32_t KELD_GC_EDIT_PREF(uint8_t *prefs)
{
    return prefs && gKELD_GC_EDIT_PREF_WIND ? gKELD_GC_EDIT_PREF_WIND(prefs) : 0;
}

KELD_GC_CONNECTION *KELD_GC_NEW(const uint8_t *prefs, KELD_GC_HOOK hook, uintptr_t refcon)
{
    if (!prefs) return nullptr;
    auto *c = new (std::nothrow) KELD_GC_CONNECTION{};
    if (!c) {
        error("No memory for a graphics server connection", 0);
        return nullptr;
    }
    // Counted before anything below can fail, because KELD_GC_KILL, which also cleans up a
    // half-built connection, counts down once.
    sConnections++;
    if (!sPool) sPool = MEM_POOL_NEW(sizeof(KELD_GC_QUEUED), kPoolKeep, 0);
    c->hook = hook;
    c->refcon = refcon;
    // The prefs are copied, so the caller's block may go after this call; queueOpen reads the name
    // from the copy at each reopening.
    memcpy(c->prefs, prefs, KELD_GC_PREFS_SIZE);
    c->deadline = CP_TIMER_NEW();
    c->client = CLS_CLIENT_INIT(clientData, nullptr, clientStatus, reinterpret_cast<uintptr_t>(c));
    CLS_ADR_FROM_STORED(c->prefs + KELD_GC_PREFS_ADDRESS, &c->address);
    if (!sPool || !c->deadline || !c->client || !CLS_CLIENT_OPEN_ASYNC(c->client, &c->address)) {
        error("The graphics server connection could not be opened", 0);
        KELD_GC_KILL(&c);
        return nullptr;
    }
    return c;
}

void KELD_GC_KILL(KELD_GC_CONNECTION **variable)
{
    KELD_GC_CONNECTION *c = variable ? *variable : nullptr;
    if (!c) return;
    *variable = nullptr;
    // Must come before the cursor and the client are ended: clientData and clientStatus test it
    // and then leave the hook and the reconnect alone.
    c->closing = 1;
    if (c->cursor) NTM_CURS_DISPOSE(&c->cursor);
    if (c->client) CLS_CLIENT_KILL(c->client);
    c->client = nullptr;
    CP_TIMER_KILL(&c->deadline);
    while (c->queue) dropHead(c);
    delete c;
    // Last of all, as dropHead above gives its packets back to this pool.
    if (--sConnections == 0) MEM_POOL_DISPOSE(&sPool);
}

void KELD_GC_IDLE(KELD_GC_CONNECTION *c)
{
    if (!c) return;
    // A packet without a reply is dropped, not sent again, and the next one gets its turn in the
    // same call. The event's reference is 0 when the lost packet was an open.
    if (c->inFlight && CP_TIMER_EXPIRED(c->deadline)) {
        const uint32_t ref = c->queue ? c->queue->fileRef : 0;
        call(c, KELD_GC_EV_NO_REPLY, ref);
        dropHead(c);
        c->inFlight = 0;
    }
    if (c->queue && !c->inFlight) {
        // The deadline runs from sending, so time spent waiting in the queue does not count. A
        // failed send is logged and the packet stays in flight until this deadline, then ends as
        // KELD_GC_EV_NO_REPLY.
        CP_TIMER_MARK(c->deadline, 0, KELD_GC_REPLY_SECONDS);
        c->inFlight = 1;
        if (!CLS_CLIENT_SEND(c->client, c->queue->packet.bytes, c->queue->code, KELD_GC_PACKET_SIZE))
            error("A graphics server packet could not be sent", int32_t(c->queue->code));
    }
    if (c->client) CLS_CLIENT_IDLE(c->client);
}

int32_t KELD_GC_LOAD_FILE(KELD_GC_CONNECTION *c, uint32_t fileRef, const uint8_t *fileName)
{
    KELD_GC_QUEUED *q = enqueue(c, KELD_GC_PACK_LOAD, fileRef);
    if (!q) return 0;
    putName(q->packet.bytes, fileName, KELD_GC_FILE_NAME_MAX);
    return 1;
}

int32_t KELD_GC_EJECT_FILE(KELD_GC_CONNECTION *c, uint32_t fileRef)
{
    return handlePacket(c, KELD_GC_PACK_EJECT, fileRef) ? 1 : 0;
}

int32_t KELD_GC_PLAY_FILE(KELD_GC_CONNECTION *c, uint32_t fileRef, const uint8_t start[8])
{
    KELD_GC_QUEUED *q = handlePacket(c, KELD_GC_PACK_PLAY, fileRef);
    if (!q) return 0;
    // A null start leaves the eight bytes at zero.
    if (start) memcpy(q->packet.bytes + 4, start, 8);
    return 1;
}

int32_t KELD_GC_STOP_FILE(KELD_GC_CONNECTION *c, uint32_t fileRef)
{
    return handlePacket(c, KELD_GC_PACK_STOP, fileRef) ? 1 : 0;
}

int32_t KELD_GC_SELECT_FILE(KELD_GC_CONNECTION *c, uint32_t fileRef)
{
    return handlePacket(c, KELD_GC_PACK_SELECT, fileRef) ? 1 : 0;
}

int32_t KELD_GC_NEXT_FILE(KELD_GC_CONNECTION *c, uint32_t fileRef)
{
    return handlePacket(c, KELD_GC_PACK_NEXT, fileRef) ? 1 : 0;
}

int32_t KELD_GC_MAKE_FILE(KELD_GC_CONNECTION *c, uint32_t fileRef, const uint8_t *name)
{
    KELD_GC_QUEUED *q = handlePacket(c, KELD_GC_PACK_MAKE, fileRef);
    if (!q) return 0;
    // The name's maximum is 68 - 5 = 63: four bytes hold the handle and one the length.
    putName(q->packet.bytes + 4, name, KELD_GC_PACKET_SIZE - 5);
    return 1;
}
