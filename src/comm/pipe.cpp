/*
 * pipe.cpp -- the layer's state, pipes over the transport table, ears and
 * the dummy transport.
 *
 * Opened and closed, as the transports report them:
 *   opened: poll outstanding cleared, next poll now, OPENING cleared; with
 *           RECONNECT_PENDING the owner hears REOPENED (and the flag goes),
 *           else OPENED.
 *   closed: OPENING cleared; with RECONNECT_PENDING the next attempt is due
 *           in 10 s and the owner hears LOST, else CLOSED; then the cleanup.
 *
 * The reconnect step (CLS_PIPE_IDLE): with RECONNECT_PENDING, not OPENING and
 * the reconnect time reached, the stored address is reused (resolved set;
 * a transport that must re-resolve clears it instead), an asynchronous open
 * starts when it is resolved, and the next try is due in 10 s.
 */
#include "comm/pipe.h"

#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "comm/address.h"
#include "comm/adsp.h"
#include "comm/dnr.h"
#include "comm/serial.h"
#include "comm/serpipe.h"
#include "comm/tcp.h"
#include "core/apbe.h"
#include "core/async.h"
#include "core/core.h"
#include "core/cpt.h"
#include "core/input.h"
#include "core/message.h"
#include "core/strings.h"
#include "core/timers.h"

// Carries bytes between an owner and a peer by sending each pipe call through a table of function
// pointers chosen when the pipe is made, and turns what the transports report into status codes
// for the owner. The shared state in gCLS is built on demand: making a pipe or an ear starts the
// layer, and _CLS_KILL tears it down. A pipe's life runs from creation through open, reads, writes
// and idle calls to close or kill, and the idle call also drives reconnecting. Because an owner
// may kill a pipe from inside a status call, code that reads the pipe after such a call holds it
// first, and the last release frees the record.
CLS_GLOBALS *gCLS;
void (*gCLS_PIPE_PACKET_CLEANUP)(CLS_PIPE *pipe);

namespace {
// Bit value 8 of the behaviour settings' word 6 switches the name cache off.
constexpr uint32_t kBehaNoNameCache = 8;
// These names carry their length in the first byte: 4 for "User", 9 for "Host Name" and 10 for "IP
// Address". Changing a text means changing its prefix as well.
const uint8_t kHookName[] = "\x04" "User";
const uint8_t kVarHostName[] = "\x09" "Host Name";
const uint8_t kVarAddress[] = "\x0a" "IP Address";

// Indexed by pipe kind. Slot 0 stays empty, so kind 0 is refused in the same way as a kind beyond
// the table.
const CLS_PIPE_TRANSPORT *sTransports[CLS_PIPE_KIND_COUNT] = {
    nullptr, &gCLS_ADSP_TRANSPORT, &gCLS_TCP_TRANSPORT, &gCLS_SERIAL_TRANSPORT, &gCLS_DUMMY_TRANSPORT,
};

std::mutex sWaitLock;
std::condition_variable sWaitCond;
// Guarded by sWaitLock. It stays set until a wait takes it, so several wake-ups before one wait
// count as one.
bool sWoken;
CLS_SLEEPER sSleeper;   // main thread

const CLS_PIPE_TRANSPORT *transportOf(uint16_t kind)
{
    return kind < CLS_PIPE_KIND_COUNT ? sTransports[kind] : nullptr;
}

void pipeError(const char *text, int32_t code, const char *where) { CP_CORE_ERRORC(text, code, where); }
}  // namespace

/* ---- time and waiting --------------------------------------------------------------- */

void _CLS_NOW(CPT *now) { CP_ASYNC_CLOCK_TIME(now); }

void _CLS_LATER(CPT *t, uint32_t seconds)
{
    _CLS_NOW(t);
    CPT_ADD_SECONDS(t, seconds);
}

int32_t _CLS_PASSED(const CPT *t)
{
    CPT now;
    _CLS_NOW(&now);
    return CPT_AFTER(&now, t);
}

void _CLS_WAIT_SET_SLEEPER(CLS_SLEEPER sleep) { sSleeper = sleep; }

// A wake-up asked for since the last wait, taken.
static bool takeWake(void)
{
    std::lock_guard<std::mutex> g(sWaitLock);
    // Reads and clears the flag in one step under the lock, so one wake-up cannot end two waits.
    return std::exchange(sWoken, false);
}

// Chooses one of three ways to wait: the installed sleeper, the wait offered by _OT_WAIT_OWN, or
// the condition variable. With a sleeper installed the wake flag is neither read nor cleared.
void _CLS_WAIT(uint32_t ms)
{
    if (sSleeper) {
        // The network's threads move in the time slept.
        _OT_SETTLE();
        return sSleeper(ms);
    }
    if (_OT_WAIT_OWN(ms, takeWake)) return;
    std::unique_lock<std::mutex> g(sWaitLock);
    // The predicate is tested before blocking, so a wake-up that came just before this call
    // returns at once instead of costing the full time. It also sends spurious wake-ups back to
    // sleep.
    sWaitCond.wait_for(g, std::chrono::milliseconds(ms), [] { return sWoken; });
    sWoken = false;
}

// Wakes both kinds of real wait, because the caller cannot know which one the main thread is in.
// The flag is set before either signal, so a waiter that checks it finds the request.
void _CLS_WAKE(void)
{
    {
        std::lock_guard<std::mutex> g(sWaitLock);
        sWoken = true;
    }
    sWaitCond.notify_all();
    _OT_WAKE_OWN();
}

/* ---- the layer ------------------------------------------------------------------------ */

int32_t CLS_INIT(void)
{
    if (gCLS) return 1;
    gCLS = new (std::nothrow) CLS_GLOBALS{};
    if (!gCLS) {
        pipeError("Communications layer not started (memory)", -108, "CLS_INIT");
        return 0;
    }
    if (const CP_APBE_BEHA *b = CP_CORE_GET_BEHAVIOR()) gCLS->cacheDisabled = (b->logFlags & kBehaNoNameCache) ? 1 : 0;
    gCLS->tcpAvailable = _OT_INIT() ? 1 : 0;
    gCLS->serialAvailable = C_INIT() ? 1 : 0;
    gCLS->atAvailable = 0;   // no AppleTalk stack on this system
    if (gCLS->tcpAvailable) {
        // mainIP is zero from the allocation and is not filled in by this function, so it is read
        // only after _OT_INIT has run.
        uint8_t dotted[32];
        CLS_IP2IPS(gCLS->mainIP, dotted);
        CP_CORE_VAR_REGISTER_STRING(kVarAddress, CP_VAR_IP_ADDRESS, dotted);
    }
    uint8_t machine[256];
    CLS_GET_MACHINE_NAME(machine);
    CP_CORE_VAR_REGISTER_STRING(kVarHostName, CP_VAR_HOSTNAME, machine);
    // The flag is tested so that a cache already loaded during the steps above is not read a
    // second time.
    if (!gCLS->cacheLoaded) CLS_DNR_CACHE_READ();
    gCLS->idleHook = CP_CORE_HOOK_REGISTER_EXTENDED(_CLS_IDLE, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kHookName, 1);
    gCLS->killHook = CP_CORE_HOOK_REGISTER_EXTENDED(_CLS_KILL, 0, CP_HOOK_LATE_EXIT, kHookName, 1);
    return 1;
}

void _CLS_IDLE(uint32_t)
{
    if (gCLS) CLS_DNR_IDLE();
}

void _CLS_KILL(uint32_t)
{
    // Leaves quietly when the layer is already gone, so an explicit call followed by the exit hook
    // is harmless.
    if (!gCLS) return;
    // The flags drop first, so code reached from the shutdown below already sees the transports as
    // unavailable.
    gCLS->tcpAvailable = gCLS->serialAvailable = gCLS->atAvailable = 0;
    _OT_KILL();
    _CLS_DNR_KILL();
    if (gCLS->idleHook) CP_CORE_HOOK_UNREGISTER(gCLS->idleHook);
    if (gCLS->killHook) CP_CORE_HOOK_UNREGISTER(gCLS->killHook);
    delete gCLS;
    // Back to null, so idle calls do nothing and a later CLS_INIT builds new state instead of
    // using the freed record.
    gCLS = nullptr;
}

// Asking starts the layer if needed, so the answer is about the running system and not about
// whether CLS_INIT was called earlier.
int32_t CLS_TCPIP_AVAILABLE(void) { return CLS_INIT() && gCLS->tcpAvailable; }
int32_t CLS_ADSP_AVAILABLE(void) { return CLS_INIT() && gCLS->atAvailable; }

void CLS_SET_LISTEN_ALL(int32_t on)
{
    if (CLS_INIT()) gCLS->listenAll = on ? 1 : 0;
}

// Changes only the table. Existing pipes keep the transport they stored when they were made, while
// ears look theirs up on each call and so follow the change. A null t leaves the kind without a
// transport, and making a pipe of it then fails.
const CLS_PIPE_TRANSPORT *CLS_PIPE_SET_TRANSPORT(uint16_t kind, const CLS_PIPE_TRANSPORT *t)
{
    if (kind == 0 || kind >= CLS_PIPE_KIND_COUNT) return nullptr;
    const CLS_PIPE_TRANSPORT *old = sTransports[kind];
    sTransports[kind] = t;
    return old;
}

const CLS_PIPE_TRANSPORT *CLS_PIPE_GET_TRANSPORT(uint16_t kind) { return transportOf(kind); }

/* ---- the dummy transport ------------------------------------------------------------------ */

namespace {
int32_t dummyRead(CLS_PIPE *pipe, void *, uint32_t *size)
{
    *size = 0;
    return CLS_PIPE_IS_OPEN(pipe);
}
// Leaves the size untouched, which means the whole buffer was taken: writing 500 bytes to an open
// dummy pipe reports 500 accepted, and they go nowhere.
int32_t dummyWrite(CLS_PIPE *pipe, const void *, uint32_t *) { return CLS_PIPE_IS_OPEN(pipe); }
int32_t dummyCount(CLS_PIPE *pipe, uint32_t *count)
{
    *count = 0;
    return CLS_PIPE_IS_OPEN(pipe);
}
// Never busy, so a waiting write on a dummy pipe returns without entering its wait loop.
int16_t dummyWriteDone(CLS_PIPE *) { return 0; }
int32_t dummyOpenAsync(CLS_PIPE *pipe)
{
    // Set before the message, so the owner already finds the pipe open when it hears of it. The
    // close below clears the bit before its message for the same reason.
    pipe->flags |= CLS_PIPE_F_OPEN;
    CLS_PIPE_MSG_OPENED(pipe);
    return 1;
}
int32_t dummyOpen(CLS_PIPE *pipe, CLS_ADR *) { return dummyOpenAsync(pipe); }
int32_t dummyClose(CLS_PIPE *pipe)
{
    pipe->flags &= ~CLS_PIPE_F_OPEN;
    CLS_PIPE_MSG_CLOSED(pipe);
    return 1;
}
}  // namespace

const CLS_PIPE_TRANSPORT gCLS_DUMMY_TRANSPORT = {
    .name = "dummy",
    .init = nullptr,
    .read = dummyRead,
    .write = dummyWrite,
    .count = dummyCount,
    .writeDone = dummyWriteDone,
    .open = dummyOpen,
    .openAsync = dummyOpenAsync,
    .close = dummyClose,
    .idle = nullptr,
    .kill = nullptr,
    .earInit = nullptr,
    .earKill = nullptr,
    .earIdle = nullptr,
    .resolveOnReconnect = 0,
    .pending = nullptr,
    .holdRelease = nullptr,
};

/* ---- messages from the transports --------------------------------------------------------- */

void CLS_PIPE_STATUS(CLS_PIPE *pipe, uint16_t code)
{
    if (pipe && pipe->status) pipe->status(pipe, code, pipe->owner);
}

// Takes the pipe back to its unconnected state but keeps what outlasts a connection: the address,
// the reconnect bits, the data chain and the counters. It can run more than once on the same pipe,
// for instance at a close, again at the kill and again at the last release.
static void cleanup(CLS_PIPE *pipe)
{
    pipe->peerIP = 0;
    pipe->peerPlatform = 0;
    pipe->flags &= ~(CLS_PIPE_F_MSG_CRYPT | CLS_PIPE_F_MSG_COMP_MASK | CLS_PIPE_F_FILE_CRYPT |
                     CLS_PIPE_F_FILE_COMP_MASK | CLS_PIPE_F_LOCAL | CLS_PIPE_F_INPUT_REFUSED);
    pipe->guard = 0;
    pipe->admitBy = {};
    pipe->heldMax = 0;
    pipe->pollOutstanding = 0;
    // The peer may have changed the limit during the connection; the next one starts again from
    // the transport's own value.
    pipe->maxPacket = pipe->initialMaxPacket;
    std::memset(pipe->peerPSN, 0, sizeof pipe->peerPSN);
    pipe->peerPipe = 0;
    if (gCLS_PIPE_PACKET_CLEANUP) {
        gCLS_PIPE_PACKET_CLEANUP(pipe);
    } else {
        MEM_LLD_DISPOSE(&pipe->outQueue);
        MEM_LLD_DISPOSE(&pipe->inQueue);
        MEM_DISPOSE_PTR(&pipe->curOut);
        MEM_DISPOSE_PTR(&pipe->partIn);
        MEM_DISPOSE_PTR(&pipe->fileRequest);
        MEM_DISPOSE_PTR(&pipe->fileState);
    }
}

// Needs no hold, because the status call is the last thing done in either branch and the pipe is
// not read after it.
void CLS_PIPE_MSG_OPENED(CLS_PIPE *pipe)
{
    if (!pipe) return;
    pipe->pollOutstanding = 0;
    _CLS_NOW(&pipe->nextPoll);
    pipe->flags &= ~CLS_PIPE_F_OPENING;
    if (pipe->flags & CLS_PIPE_F_RECONNECT_PENDING) {
        // Cleared before the owner is told, so a close or a new loss from inside the status call
        // starts from a settled state.
        pipe->flags &= ~CLS_PIPE_F_RECONNECT_PENDING;
        CLS_PIPE_STATUS(pipe, CLS_PIPE_S_REOPENED);
    } else {
        CLS_PIPE_STATUS(pipe, CLS_PIPE_S_OPENED);
    }
}

void CLS_PIPE_MSG_CLOSED(CLS_PIPE *pipe)
{
    if (!pipe) return;
    const CLS_PIPE_HELD hold(pipe);   // its owner may kill it when it hears
    pipe->flags &= ~CLS_PIPE_F_OPENING;
    if (pipe->flags & CLS_PIPE_F_RECONNECT_PENDING) {
        // The time is set before the owner hears of the loss, so idle calls made from its status
        // procedure do not start an attempt at once.
        _CLS_LATER(&pipe->reconnectTime, CLS_RECONNECT_SECONDS);
        CLS_PIPE_STATUS(pipe, CLS_PIPE_S_LOST);
    } else {
        CLS_PIPE_STATUS(pipe, CLS_PIPE_S_CLOSED);
    }
    // Runs after the status call, so the owner can still read the peer's IP and the queued packets
    // while it hears of the end. If the owner killed the pipe there, the hold keeps the record
    // valid for this second cleanup.
    cleanup(pipe);
}

/* ---- pipes ------------------------------------------------------------------------------------- */

CLS_PIPE *CLS_PIPE_NEW_EXTENDED(CLS_PIPE **list, uint16_t kind, CLS_PIPE_STATUSPROC status, uint32_t owner,
                                int32_t listen, uint32_t port, const uint8_t *atName, const uint8_t *atType)
{
    if (!list || !CLS_INIT()) return nullptr;
    // Command and option held while a serial pipe is made: a dummy instead.
    const uint16_t mods = CP_CORE_GET_MODKEYS();
    if (kind == CLS_PIPE_KIND_SERIAL && (mods & CP_MODKEY_CMD) && (mods & CP_MODKEY_OPTION)) kind = CLS_PIPE_KIND_DUMMY;
    const CLS_PIPE_TRANSPORT *ops = transportOf(kind);
    if (!ops) {
        pipeError("No transport for the pipe's kind", kind, "CLS_PIPE_NEW_EXTENDED");
        return nullptr;
    }
    auto *pipe = new (std::nothrow) CLS_PIPE{};
    if (!pipe) {
        pipeError("Pipe not made (memory)", -108, "CLS_PIPE_NEW_EXTENDED");
        return nullptr;
    }
    MEM_LLD_LINK_BEFORE(pipe, list);
    pipe->kind = kind;
    pipe->owner = owner;
    pipe->status = status;
    // Fixed for the pipe's life, until a kill of a held pipe replaces it.
    pipe->ops = ops;
    CLS_ADR_INIT(&pipe->address);
    pipe->handle = CP_ASYNC_REGISTER_COOKIE(pipe);
    // Runs with the pipe already linked and its handle registered, so the transport's init can
    // rely on both. On failure both are undone before the record is freed, and the owner gets
    // null.
    if (ops->init && !ops->init(pipe, listen, port, atName, atType)) {
        CP_ASYNC_UNREGISTER_COOKIE(pipe->handle);
        MEM_LLD_UNLINK(pipe, list);
        delete pipe;
        return nullptr;
    }
    // Taken after init, because the transport sets maxPacket there. Only 16 bits are kept, so that
    // value has to stay below 65536.
    pipe->initialMaxPacket = uint16_t(pipe->maxPacket);
    return pipe;
}

CLS_PIPE *CLS_PIPE_NEW(CLS_PIPE **list, uint16_t kind, CLS_PIPE_STATUSPROC status, uint32_t owner, int32_t listen,
                       uint32_t port)
{
    return CLS_PIPE_NEW_EXTENDED(list, kind, status, owner, listen, port, nullptr, nullptr);
}

CLS_PIPE *CLS_PIPE_NEW_AND_OPEN(CLS_PIPE **list, CLS_PIPE_STATUSPROC status, uint32_t owner, CLS_ADR *adr)
{
    if (!adr) return nullptr;
    CLS_PIPE *pipe = CLS_PIPE_NEW(list, adr->kind, status, owner, 0, 0);
    if (!pipe) return nullptr;
    const CLS_PIPE_HELD hold(pipe);   // its owner may kill it when it hears the open's outcome
    if (CLS_PIPE_OPEN(pipe, adr)) return pipe;
    // With the hold above still in place this only ends the pipe; the record is freed when hold
    // goes out of scope at the return.
    CLS_PIPE_KILL(pipe, list);   // (nothing more for one its owner killed)
    return nullptr;
}

static bool tcpWithoutHost(const CLS_ADR *adr) { return adr->kind == CLS_ADR_KIND_TCPIP && !adr->host[0]; }

int32_t CLS_PIPE_OPEN(CLS_PIPE *pipe, CLS_ADR *adr)
{
    if (!pipe || !adr || tcpWithoutHost(adr) || !pipe->ops->open) return 0;
    const CLS_PIPE_HELD hold(pipe);   // its owner may kill it when it hears the outcome
    if (!pipe->ops->open(pipe, adr) || CLS_PIPE_IS_KILLED(pipe)) return 0;
    // The address is stored only after a successful open, so a failed one leaves the previous far
    // end in place. Callers may pass the pipe's own address, which needs no copy.
    if (adr != &pipe->address) pipe->address = *adr;
    return 1;
}

int32_t CLS_PIPE_OPEN_ASYNC(CLS_PIPE *pipe, CLS_ADR *adr)
{
    if (!pipe || !adr) return 0;
    // This answers 1 without looking at adr, so a different address passed during an attempt is
    // ignored, not queued.
    if (pipe->flags & CLS_PIPE_F_OPENING) return 1;   // one attempt at a time
    if (tcpWithoutHost(adr)) return 0;
    if (!adr->resolved && !CLS_DNR_RESOLVE_ADRES(adr, 0)) return 0;
    // Copied before the start, unlike in CLS_PIPE_OPEN, because openAsync takes no address and
    // works from pipe->address.
    if (adr != &pipe->address) pipe->address = *adr;
    return pipe->ops->openAsync ? pipe->ops->openAsync(pipe) : 0;
}

int32_t CLS_PIPE_READ(CLS_PIPE *pipe, void *buffer, uint32_t *size)
{
    if (!size) return 0;
    if (!pipe || !buffer || !pipe->ops->read) {
        *size = 0;
        return 0;
    }
    // A read for exactly the number of bytes last counted goes straight through; a read of another
    // size first gives the rest of the program a turn.
    if (*size != pipe->lastCount) CP_CORE_YIELD_NO_SLEEP();
    return pipe->ops->read(pipe, buffer, size);
}

int32_t CLS_PIPE_COUNT(CLS_PIPE *pipe, uint32_t *count)
{
    if (!count) return 0;
    *count = 0;
    if (!pipe || !pipe->ops->count || !pipe->ops->count(pipe, count)) {
        *count = 0;
        // The count is zeroed again above because a failing transport may have written to it.
        return 0;
    }
    // Capped so that it fits lastCount, which has 16 bits: 70000 waiting bytes are reported as
    // 65535, and the rest shows up in a later count.
    if (*count > CLS_PIPE_COUNT_MAX) *count = CLS_PIPE_COUNT_MAX;
    pipe->lastCount = uint16_t(*count);
    return 1;
}

static int16_t writeState(CLS_PIPE *pipe) { return pipe->ops->writeDone ? pipe->ops->writeDone(pipe) : 0; }

// A failed write also counts as done, since nothing is in progress any more; only state 1 means
// still writing. A null pipe answers 0.
int32_t CLS_PIPE_IS_WRITE_DONE(CLS_PIPE *pipe) { return pipe && writeState(pipe) != 1; }

// Starts one write and, if wait is set, stays until it has left state 1. The answer is the number
// of bytes the transport accepted, which may be fewer than size, or 0 when refused. The seconds
// matter only when waiting.
uint32_t CLS_PIPE_WRITE_EXTENDED(CLS_PIPE *pipe, const void *buffer, uint32_t size, int32_t wait, uint32_t seconds)
{
    if (!pipe) return 0;
    // Its owner may kill the pipe when it hears (the write's end, input):
    // the pipe's record stays until this returns, and the write fails.
    const CLS_PIPE_HELD hold(pipe);
    // Lets the transport handle waiting events first, so a previous write that has ended, or a
    // closed connection, is known before the checks below.
    CLS_PIPE_IDLE(pipe);
    if (!CLS_PIPE_IS_OPEN(pipe) || !buffer || !size || !pipe->ops->write) return 0;
    if (!seconds) seconds = CLS_WRITE_TIMEOUT;
    if (writeState(pipe) != 0) return 0;   // still writing, or failed until a new connection
    if (!CLS_PIPE_IS_OPEN(pipe)) {   // the far end's release, seen by the check, ended the call
        CLS_PIPE_REPORT(pipe, "Not written: connection closed", -1, nullptr, "CLS_PIPE_WRITE");
        return 0;
    }
    // Goes in as the size offered and comes back as the size taken.
    uint32_t accepted = size;
    if (!pipe->ops->write(pipe, buffer, &accepted) || CLS_PIPE_IS_KILLED(pipe)) return 0;
    if (!wait) return accepted;
    const uint32_t deadline = TIMEOUT_MARK(0, seconds);
    while (CLS_PIPE_IS_OPEN(pipe) && writeState(pipe) == 1) {
        CLS_PIPE_IDLE(pipe);
        CP_CORE_YIELD_TO_OS();
        // Giving up does not withdraw the bytes: the transport accepted them and may still send
        // them after this answers 0.
        if (TIMEOUT_IS_EXPIRED(deadline) || CP_CORE_USER_ABORTED()) return 0;
        // The state is read again after the idle call and the yield, so a write that ended there
        // does not cost another wait. The 5 ms is an upper bound, as _CLS_WAKE ends it early.
        if (writeState(pipe) == 1) _CLS_WAIT(5);
    }
    return CLS_PIPE_IS_KILLED(pipe) ? 0 : accepted;
}

// Does not wait. Success means that at least one byte was taken, so the caller compares *size with
// what it offered and sends the remainder later.
int32_t CLS_PIPE_WRITE(CLS_PIPE *pipe, const void *buffer, uint32_t *size)
{
    if (!size) return 0;
    *size = CLS_PIPE_WRITE_EXTENDED(pipe, buffer, *size, 0, CLS_WRITE_TIMEOUT);
    return *size != 0;
}

int32_t CLS_PIPE_WRITE_SYNC(CLS_PIPE *pipe, const void *buffer, uint32_t size)
{
    return CLS_PIPE_WRITE_EXTENDED(pipe, buffer, size, 1, CLS_WRITE_TIMEOUT) != 0;
}

// The first byte is the length and the text follows it. An empty text answers 0, because a write
// of no bytes is refused.
int32_t CLS_PIPE_WRITE_SYNC_PSTR(CLS_PIPE *pipe, const uint8_t *text)
{
    return text && CLS_PIPE_WRITE_SYNC(pipe, text + 1, text[0]);
}

// Throws away waiting input until none is left, the pipe closes or the time is up. With 2500 bytes
// waiting and no more arriving, it reads 1000, 1000 and 500. The time limit is what ends it when a
// peer keeps sending.
void CLS_PIPE_FLUSH(CLS_PIPE *pipe)
{
    if (!pipe) return;
    const uint32_t deadline = TIMEOUT_MARK(0, CLS_FLUSH_SECONDS);
    uint8_t scrap[CLS_FLUSH_CHUNK];
    uint32_t count = 0;
    while (CLS_PIPE_IS_OPEN(pipe) && CLS_PIPE_COUNT(pipe, &count) && count && !TIMEOUT_IS_EXPIRED(deadline)) {
        uint32_t n = count < CLS_FLUSH_CHUNK ? count : CLS_FLUSH_CHUNK;
        CLS_PIPE_READ(pipe, scrap, &n);
        CLS_PIPE_IDLE(pipe);
    }
}

int32_t CLS_PIPE_IDLE(CLS_PIPE *pipe)
{
    if (!pipe) return 0;
    // While an attempt runs, OPENING holds back the next one even if the time has come. For
    // example, after a loss at second 0 the first attempt starts at second 10; if it fails at
    // once, the next is due about second 20.
    if ((pipe->flags & CLS_PIPE_F_RECONNECT_PENDING) && !(pipe->flags & CLS_PIPE_F_OPENING) &&
        _CLS_PASSED(&pipe->reconnectTime)) {
        CLS_ADR &a = pipe->address;
        a.lookupInterval = CLS_ADR_LOOKUP_INTERVAL;
        a.lookupRetries = CLS_ADR_LOOKUP_RETRIES;
        // The stored address is reused without a new look-up; a transport
        // whose names move (AppleTalk) resolves again.
        a.resolved = pipe->ops->resolveOnReconnect ? 0 : 1;
        if (a.resolved) CLS_PIPE_OPEN_ASYNC(pipe, &a);
        _CLS_LATER(&pipe->reconnectTime, CLS_RECONNECT_SECONDS);
        // The transport's own idle is skipped on the pass that handles a reconnect and runs again
        // from the next pass.
        return 0;
    }
    return pipe->ops->idle ? pipe->ops->idle(pipe) : 0;
}

void CLS_PIPE_HOLD_RELEASE(CLS_PIPE *pipe, int32_t hold)
{
    if (pipe && pipe->ops && pipe->ops->holdRelease) pipe->ops->holdRelease(pipe, hold);
}

int32_t CLS_PIPE_CLOSE(CLS_PIPE *pipe)
{
    if (!pipe) return 0;
    const uint32_t keep = pipe->flags & CLS_PIPE_F_RECONNECT;
    // With both bits off, the close message takes its final branch, not the reconnecting one. Only
    // the RECONNECT wish is put back afterwards; the pending bit stays off, so the idle call does
    // not reopen a pipe its owner closed.
    pipe->flags &= ~(CLS_PIPE_F_RECONNECT | CLS_PIPE_F_RECONNECT_PENDING);
    const int32_t r = pipe->ops->close ? pipe->ops->close(pipe) : 0;
    pipe->flags |= keep;
    return r;
}

// What a killed pipe still held calls: nothing, so it reads as closed and empty.
static const CLS_PIPE_TRANSPORT kKilledTransport = {
    .name = "killed",
    .init = nullptr,
    .read = nullptr,
    .write = nullptr,
    .count = nullptr,
    .writeDone = nullptr,
    .open = nullptr,
    .openAsync = nullptr,
    .close = nullptr,
    .idle = nullptr,
    .kill = nullptr,
    .earInit = nullptr,
    .earKill = nullptr,
    .earIdle = nullptr,
    .resolveOnReconnect = 0,
    .pending = nullptr,
    .holdRelease = nullptr,
};

// Ends the pipe in a fixed order: the transport first, while its record and the queues still
// exist, then the packet state, the data chain, the list and the handle. A second kill of a held
// pipe does nothing.
void CLS_PIPE_KILL(CLS_PIPE *pipe, CLS_PIPE **list)
{
    if (!pipe || pipe->killed) return;
    if (pipe->ops->kill) pipe->ops->kill(pipe);
    cleanup(pipe);
    MEM_DISPOSE_PTR(&pipe->chain);
    pipe->chainCount = 0;
    if (list && pipe->links.prev) MEM_LLD_UNLINK(pipe, list);
    CP_ASYNC_UNREGISTER_COOKIE(pipe->handle);
    if (pipe->holds) {   // the code that called out frees it when it leaves
        pipe->killed = 1;
        pipe->flags = 0;
        // Other calls read pipe->ops without testing it for null, so a killed record needs a real
        // table whose entries are empty. With the status procedure cleared as well, the former
        // owner hears nothing more.
        pipe->ops = &kKilledTransport;
        pipe->transport = nullptr;
        pipe->status = nullptr;
        pipe->handle = 0;
        return;
    }
    delete pipe;
}

void CLS_PIPE_HOLD(CLS_PIPE *pipe)
{
    if (pipe) pipe->holds++;
}

void CLS_PIPE_LET_GO(CLS_PIPE *pipe)
{
    // Holds nest, so only the last release of a killed pipe goes on: from 2 holds it drops to 1
    // and returns, from 1 to 0 it frees the record. A live pipe merely loses its hold.
    if (!pipe || !pipe->holds || --pipe->holds || !pipe->killed) return;
    cleanup(pipe);   // what was queued on it after the kill
    delete pipe;
}

// Worth asking only while the caller holds the pipe; without a hold a killed pipe's record is
// already freed.
int32_t CLS_PIPE_IS_KILLED(const CLS_PIPE *pipe) { return pipe && pipe->killed ? 1 : 0; }

int32_t CLS_PIPE_IS_OPEN(const CLS_PIPE *pipe) { return pipe && (pipe->flags & CLS_PIPE_F_OPEN) ? 1 : 0; }

int32_t CLS_PIPE_REPORT_DUE(CLS_PIPE *pipe)
{
    if (pipe) {
        // A period starts with the first line after the previous one has run out, not at fixed
        // times. With 25 lines inside one period, 20 go out and 5 are counted; the next line after
        // it first writes "5 in the last 60 s". That summary waits for a next line to come.
        if (!pipe->reportUntil || TIMEOUT_IS_EXPIRED(pipe->reportUntil)) {
            if (pipe->reportsLeftOut) {
                char n[64];
                snprintf(n, sizeof n, "%u in the last %u s", unsigned(pipe->reportsLeftOut),
                         unsigned(CLS_PIPE_REPORT_SECONDS));
                CP_CORE_MESSAGEC("Pipe error lines left out", 0, n, nullptr, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_ERROR);
            }
            pipe->reportUntil = TIMEOUT_MARK(0, CLS_PIPE_REPORT_SECONDS);
            pipe->reportLines = 0;
            pipe->reportsLeftOut = 0;
        }
        if (pipe->reportLines >= CLS_PIPE_REPORT_LINES) {
            pipe->reportsLeftOut++;
            return 0;
        }
        pipe->reportLines++;
    }
    return 1;
}

void CLS_PIPE_REPORT(CLS_PIPE *pipe, const char *text, int32_t code, const char *info, const char *location)
{
    if (!CLS_PIPE_REPORT_DUE(pipe)) return;
    if (location) CP_CORE_MESSAGEC(text, code, info ? info : "", location, 0, CP_MSG_LEVEL_ERROR);
    else CP_CORE_ERRORC(text, code, info);
}
uint32_t CLS_PIPE_GET_USERDATA(const CLS_PIPE *pipe) { return pipe ? pipe->userData : 0; }
void CLS_PIPE_SET_USERDATA(CLS_PIPE *pipe, uint32_t word)
{
    if (pipe) pipe->userData = word;
}

// The kill unregisters the handle even while the pipe is held, so a stored handle stops finding
// the pipe at once. This makes handles fit to keep where a pointer could outlive its pipe.
CLS_PIPE *CLS_PIPE_FROM_HANDLE(uint32_t handle)
{
    return handle ? static_cast<CLS_PIPE *>(CP_ASYNC_FIND_COOKIE(handle)) : nullptr;
}

// Writes to out without knowing its size, so the caller supplies the room that the selector needs.
// An unknown selector answers 0 and leaves out untouched.
int32_t CLS_PIPE_GET_PROPERTY(const CLS_PIPE *pipe, uint16_t selector, void *out)
{
    if (!pipe || !out) return 0;
    switch (selector) {
    case CLS_PIPE_PROP_ADDRESS: std::memcpy(out, &pipe->address, sizeof pipe->address); return 1;
    case CLS_PIPE_PROP_ADDRESS_TEXT: CLS_ADR_TO_STRING(&pipe->address, static_cast<uint8_t *>(out)); return 1;
    case CLS_PIPE_PROP_PEER_IP: std::memcpy(out, &pipe->peerIP, sizeof pipe->peerIP); return 1;
    case CLS_PIPE_PROP_MSG_COMPRESSION:
    case CLS_PIPE_PROP_FILE_COMPRESSION: {
        const uint32_t shift =
            selector == CLS_PIPE_PROP_MSG_COMPRESSION ? CLS_PIPE_F_MSG_COMP_SHIFT : CLS_PIPE_F_FILE_COMP_SHIFT;
        // Each mode is a two-bit field in the flags. With flags 0x00400000 the file mode is
        // 0x00400000 >> 21 = 2, and the message mode is (0x00400000 >> 18) & 3 = 0.
        const uint16_t mode = uint16_t((pipe->flags >> shift) & 3);
        std::memcpy(out, &mode, sizeof mode);
        return 1;
    }
    default: return 0;
    }
}

// Appends one entry, growing the array by one each time. Duplicates are not looked for, so
// installing the same pair twice takes two uninstalls.
int32_t CLS_PIPE_INSTALL_DATA_CHAIN(CLS_PIPE *pipe, CLS_PIPE_DATAPROC function, uintptr_t reference, uint16_t skip)
{
    if (!pipe || !function) return 0;
    const uint32_t size = (pipe->chainCount + 1) * uint32_t(sizeof(CLS_PIPE_CHAIN));
    if (!pipe->chain) {
        pipe->chain = static_cast<CLS_PIPE_CHAIN *>(MEM_NEW_PTR(size, MEM_F_ALLOC | MEM_F_CLEAR));
        if (!pipe->chain) return 0;
    } else if (!MEM_SET_SIZE_PTR(&pipe->chain, size)) {
        return 0;
    }
    // The count rises only once the memory is there, so a failed install leaves the chain's length
    // as it was.
    pipe->chain[pipe->chainCount++] = CLS_PIPE_CHAIN{function, reference, skip};
    return 1;
}

// Removes the first entry where both function and reference match; skip plays no part.
void CLS_PIPE_UNINSTALL_DATA_CHAIN(CLS_PIPE *pipe, CLS_PIPE_DATAPROC function, uintptr_t reference)
{
    if (!pipe) return;
    for (uint32_t i = 0; i < pipe->chainCount; i++) {
        if (pipe->chain[i].function != function || pipe->chain[i].reference != reference) continue;
        // Closes the gap and keeps the order of the rest: removing entry 0 of 3 moves 2 entries
        // down.
        std::memmove(pipe->chain + i, pipe->chain + i + 1, (pipe->chainCount - i - 1) * sizeof(CLS_PIPE_CHAIN));
        if (--pipe->chainCount == 0) MEM_DISPOSE_PTR(&pipe->chain);
        return;
    }
}

/* ---- ears ---------------------------------------------------------------------------------------- */

CLS_EAR *CLS_EAR_NEW(CLS_EAR **list, CLS_EAR_HOOK hook, uint16_t kind, const uint8_t *atName, const uint8_t *atType,
                     void *owner, uint16_t port, uint16_t queueLength)
{
    if (!list || !CLS_INIT()) return nullptr;
    auto *ear = new (std::nothrow) CLS_EAR{};
    if (!ear) return nullptr;
    MEM_LLD_LINK_END(ear, list);
    ear->kind = kind;
    ear->owner = owner;
    ear->hook = hook;
    bool ok = false;
    if (kind == CLS_PIPE_KIND_TCPIP && !gCLS->tcpAvailable) {
        ok = false;
    } else if (kind == CLS_PIPE_KIND_TCPIP && queueLength == 0) {
        // Such an ear has no endpoint, so the idle and kill code pass over its transport calls.
        ok = true;   // an ear without a listening endpoint
    } else if (kind == CLS_PIPE_KIND_TCPIP || kind == CLS_PIPE_KIND_APPLETALK) {
        const CLS_PIPE_TRANSPORT *t = transportOf(kind);
        // Kinds other than TCP/IP and AppleTalk never get here; ok stays false and the ear is
        // taken back.
        ok = t && t->earInit && t->earInit(ear, port, queueLength, atName, atType);
    }
    if (!ok) {
        MEM_LLD_UNLINK(ear, list);
        delete ear;
        return nullptr;
    }
    return ear;
}

// Ears killed so far: a hook that killed any (its server's, say) ends the
// ears' idle, which never touches an ear again after it.
static uint32_t sEarKills;

void CLS_EAR_KILL(CLS_EAR *ear, CLS_EAR **list)
{
    if (!ear) return;
    // Counted before the transport is called, so a running CLS_EARS_IDLE notices the kill when
    // control returns to it.
    sEarKills++;
    const CLS_PIPE_TRANSPORT *t = transportOf(ear->kind);
    if (ear->endpoint && t && t->earKill) t->earKill(ear);
    if (list && ear->links.prev) MEM_LLD_UNLINK(ear, list);
    delete ear;
}

int32_t CLS_EARS_IDLE(CLS_EAR **list)
{
    if (!list) return 0;
    const uint32_t kills = sEarKills;
    for (CLS_EAR *e = *list, *next; e; e = next) {
        // Read before the idle call, because that call may free e. It may free the following ear
        // too, which is why next is used only if the kill count has not moved.
        next = reinterpret_cast<CLS_EAR *>(e->links.next);
        const CLS_PIPE_TRANSPORT *t = transportOf(e->kind);
        if (e->endpoint && t && t->earIdle) t->earIdle(e);
        if (sEarKills != kills) break;   // the rest waits for the next idle
    }
    return 0;
}
