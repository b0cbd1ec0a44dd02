/*
 * tcp.cpp -- the network engine on non-blocking sockets, and the TCP glue
 * that makes a peer a pipe transport and a listener an ear.
 *
 * Divisions, in order: the notifier (network thread), events on the main
 * thread, peers, listeners, the engine, the glue.
 *
 * Socket mapping: a bind complete is immediate (the local bind of an
 * outgoing connection and a listener's bind); a connect confirmation is
 * the first writable or error edge of a connecting socket; data is a
 * readable edge; an orderly release is end of file found by a count, a
 * read or the idle once the far end shut its side; a disconnect is a
 * socket error (refused and reset are OT_ERR_REFUSED). Our orderly release
 * is shutdown(SHUT_WR); an abortive disconnect is a close with SO_LINGER 0.
 * Memory released: the bytes the kernel took of a write. A count reads
 * ahead into the peer's input buffer (the count is what that buffer holds);
 * an end of file or failure met there is reported once its bytes are read.
 */
#include "comm/tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "comm/dnr.h"
#include "comm/server.h"
#include "core/core.h"
#include "core/message.h"
#include "core/timers.h"

OT_PEER *gOT_PEERS;
OT_EAR *gOT_EARS;

namespace {
CP_ASYNC_CRITSECT sRegion;
// The peers by cookie, for the threads that hold only a cookie (region
// held); made before the threads, so it outlasts them at exit.
std::unordered_map<uint32_t, OT_PEER *> sPeersByCookie;
int sEpoll = -1;
int sWakeFd = -1;
// A station's main thread waiting in the layer's wait takes the events of
// its own outgoing connections itself: each such socket is watched by this
// set too, ahead of the network thread's, both exclusively, so that an
// arrival wakes the main thread alone while it waits here (and the network
// thread otherwise). sOwnWakeFd ends the wait early (_CLS_WAKE).
int sOwnEpoll = -1;
int sOwnWakeFd = -1;
std::atomic<bool> sOwnWaits;
// The peers whose last arrival the main thread took in its own wait, by
// cookie: those of this wait, and those of the wait before (main thread).
std::vector<uint32_t> sShutChecks, sShutEarlier;
std::atomic<bool> sStop;
// The network thread. A process that ends without the layer's exit work
// (a test, an exit past the core's hooks) still stops and joins it here: a
// thread left joinable at exit would end the process with an abort.
struct NetThread {
    std::thread t;
    ~NetThread()
    {
        if (!t.joinable()) return;
        sStop = true;
        const uint64_t one = 1;
        if (sWakeFd >= 0 && write(sWakeFd, &one, sizeof one) < 0) {
        }
        t.join();
    }
};
NetThread sThread;
// The network thread's rounds that took a wake token (a settle's).
std::mutex sRoundLock;
std::condition_variable sRoundDone;
uint32_t sRounds;

// The sender: a thread that makes the sends, so that the main thread does
// not wait in the kernel's work of each one (on loopback, the receiving
// end's too). The main thread hands it a peer's stage as the peer's tail,
// under the region, and queues the peer; the sender sends what the tail
// holds then, outside the region, and reports the stage sent (or, for the
// tail of a write sent on the main thread, the bytes taken as memory
// released). A detach waits for a send on its endpoint under way, and one
// not begun is dropped, so no send reaches a closed or reused descriptor
// and no tail is read once its peer let it go.
struct Sender {
    std::thread t;
    std::mutex queueLock;
    std::condition_variable ready;
    std::deque<uint32_t> queue;   // peer cookies
    bool stop = false;
    bool busy = false;            // a peer taken off the queue and not yet done
    std::condition_variable settled;
    std::mutex sendLock;          // held across the send() itself
    int sendingFd = -1;           // region held
    std::atomic<bool> cancelled;
    void end()
    {
        if (!t.joinable()) return;
        {
            std::lock_guard<std::mutex> l(queueLock);
            stop = true;
        }
        ready.notify_one();
        t.join();
        queue.clear();
        stop = false;
    }
    ~Sender() { end(); }
};
Sender sSender;
std::atomic<bool> sCallsWaiting;
uint32_t sIdleHook;
uint32_t sListenSeq;
constexpr uint64_t kWakeToken = 0;
constexpr uint64_t kEarTag = uint64_t(1) << 63;
constexpr uint64_t kWatchTag = uint64_t(1) << 62;
constexpr uint32_t kPeerWatch = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;   // a peer's socket, as the network thread watches it
constexpr uint32_t kGenMask = 0x3FFFFFFF;   // a peer's generation below both tags
uint32_t sEngineRun;
bool sForked;   // a child of the process that runs the engine: its thread is not here
constexpr uint32_t kEpollBatch = 64;
constexpr uint32_t kReadLooks = 4000;   // looks at a network thread's read under way before giving up
constexpr uint32_t kLoopback = 0x7F000001;
const uint8_t kHookName[] = "\x0e" "Network Engine";

// A peer handed to the sender in the region is told to it once this thread
// has left the region: the sender, woken, takes the region at once, and
// would only wait for it.
thread_local uint32_t tRegionDepth;
thread_local bool tSenderToWake;
void wakeSender(void);

struct Region {
    Region()
    {
        CP_ASYNC_CRITSECT_ENTER(sRegion);
        tRegionDepth++;
    }
    ~Region()
    {
        const bool outer = --tRegionDepth == 0;
        CP_ASYNC_CRITSECT_LEAVE(sRegion);
        if (outer && tSenderToWake) wakeSender();
    }
    Region(const Region &) = delete;
    Region &operator=(const Region &) = delete;
};

// Kept writes of a peer (region held): the stage's pieces once a kept one
// is among them (empty otherwise: the stage goes as one run of copied
// bytes), the batch with the sender and where its sending stands, and the
// buffers to give back.
struct OT_KEEP {
    void *keep;
    OT_KEEP_RELEASE release;
};
}  // namespace
struct OT_KEPT {
    std::vector<iovec> stagePieces;
    std::vector<OT_KEEP> stageKeeps;
    std::vector<iovec> sendPieces;
    std::vector<OT_KEEP> sendKeeps;
    size_t sendPiece = 0;
    uint32_t sendPieceAt = 0;
    std::vector<OT_KEEP> done;
};
namespace {
constexpr uint32_t kPiecesMost = 512;      // a stage of this many pieces goes before the next
constexpr uint32_t kPiecesPerSend = 64;    // pieces given to one send

bool keptStage(const OT_PEER *p) { return p->kept && !p->kept->stagePieces.empty(); }
bool keptSend(const OT_PEER *p) { return p->kept && !p->kept->sendPieces.empty(); }

// The sender's batch sent: its buffers go back (region held).
void keptBatchSent(OT_PEER *p)
{
    if (!p->kept) return;
    OT_KEPT &k = *p->kept;
    k.done.insert(k.done.end(), k.sendKeeps.begin(), k.sendKeeps.end());
    k.sendKeeps.clear();
    k.sendPieces.clear();
    k.sendPiece = 0;
    k.sendPieceAt = 0;
}

// Every kept write of the peer dropped unsent (region held).
void keptDropAll(OT_PEER *p)
{
    keptBatchSent(p);
    if (!p->kept) return;
    OT_KEPT &k = *p->kept;
    k.done.insert(k.done.end(), k.stageKeeps.begin(), k.stageKeeps.end());
    k.stageKeeps.clear();
    k.stagePieces.clear();
}

// Gives the buffers of sent or dropped kept writes back (main thread).
void keptRelease(OT_PEER *p)
{
    std::vector<OT_KEEP> back;
    {
        Region r;
        if (!p->kept || p->kept->done.empty()) return;
        back.swap(p->kept->done);
    }
    for (const OT_KEEP &k : back) k.release(k.keep);
}

int32_t mapError(int err)
{
    switch (err) {
    case 0: return 0;
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE: return OT_ERR_REFUSED;
    case ETIMEDOUT: return OT_ERR_TIMEOUT;
    default: return -err;
    }
}

int socketError(int fd)
{
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
    return err;
}

void wakeMain(void)
{
    CP_ASYNC_THREAD_TASK_WAKE_MAIN(0);
    _CLS_WAKE();
}

// Appends an event (region held). Data and may-send wait at most once each.
void push(OT_PEER *p, uint32_t event, int32_t result)
{
    if (event == OT_EV_DATA && p->dataQueued) return;
    if (event == OT_EV_GODATA && p->goQueued) return;
    OT_EVENT *e = p->freeList;
    if (!e) {
        CP_CORE_MESSAGEC("OT_PEER_FIFO_EVENT cue Full", int32_t(event), nullptr, nullptr, 0, CP_MSG_LEVEL_2);
        return;
    }
    MEM_LLD_UNLINK(e, &p->freeList);
    e->event = event;
    e->result = result;
    MEM_LLD_LINK_END(e, &p->queue);
    if (event == OT_EV_DATA) p->dataQueued = 1;
    if (event == OT_EV_GODATA) p->goQueued = 1;
}

// Sends go to the sender while it runs in this process (not in a child
// forked from it).
bool senderRuns(void) { return sSender.t.joinable() && !sForked; }

// Hands the peer's tail to the sender (region held).
void queueSend(OT_PEER *p)
{
    if (p->sendQueued) return;
    p->sendQueued = 1;
    {
        std::lock_guard<std::mutex> l(sSender.queueLock);
        sSender.queue.push_back(p->cookie);
    }
    tSenderToWake = true;   // told once the region is left
}

void wakeSender(void)
{
    tSenderToWake = false;
    sSender.ready.notify_one();
}

// Gives the stage to the sender as the peer's tail, and the buffer it has
// sent to the writes that follow (region held, nothing of the last left);
// not toSender: the main thread sends it itself.
void handStage(OT_PEER *p, bool toSender = true)
{
    std::swap(p->stage, p->sendBuf);
    p->tail = p->sendBuf;
    p->remaining = p->staged;
    p->tailCounted = 0;
    p->staged = 0;
    p->stageFill = 0;
    p->flushWanted = 0;
    if (p->kept) {   // the last batch is sent: the pieces of this one go with it
        OT_KEPT &k = *p->kept;
        k.sendPieces.swap(k.stagePieces);
        k.sendKeeps.swap(k.stageKeeps);
        k.stagePieces.clear();
        k.stageKeeps.clear();
        k.sendPiece = 0;
        k.sendPieceAt = 0;
    }
    if (toSender) queueSend(p);
}

// A main-thread event for the peer itself, handled at its next idle.
void pushSelf(OT_PEER *p, uint32_t event, int32_t result)
{
    {
        Region r;
        push(p, event, result);
    }
    CP_CORE_YIELD_NO_SLEEP();
}

OT_PEER *findPeer(uint32_t cookie)
{
    const auto at = sPeersByCookie.find(cookie);
    return at == sPeersByCookie.end() ? nullptr : at->second;
}

OT_EAR *findEar(uint32_t cookie)
{
    for (OT_EAR *e = gOT_EARS; e; e = reinterpret_cast<OT_EAR *>(e->links.next))
        if (e->cookie == cookie) return e;
    return nullptr;
}

void setPeerOptions(OT_PEER *p, int fd)
{
    const int on = 1;
    if ((p->options & OT_PO_NODELAY) && setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        CP_CORE_ERRORC("Endpoint Option 'No Delay' failed", -errno, "OT_PEER_CREATE");
    if (p->options & OT_PO_KEEPALIVE) {
        const int idle = int(OT_KEEPALIVE_SECONDS);
        if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
            setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0)
            CP_CORE_ERRORC("Endpoint Option 'Keep Alive' failed", -errno, "OT_PEER_CREATE");
    }
}

// A close that resets the connection instead of ending it in order.
void abortiveClose(int fd)
{
    const linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}

// Gives the peer a new endpoint and watches it (region held); own: the
// main thread's waits watch it too.
void attach(OT_PEER *p, int fd, bool own = false)
{
    p->fd = fd;
    p->gen++;
    p->peerShut = 0;
    p->shutUnchecked = 0;
    p->uncheckedIdles = 0;
    p->eofQueued = 0;
    p->noMoreData = 0;
    p->dataEdges = 0;
    p->drainedEdges = 0;
    p->inputAt = p->inputEnd = 0;
    p->inputEnded = 0;
    p->inputError = 0;
    p->directReads = 0;
    p->arrivalsUnwatched = 0;
    p->netReads = 0;
    p->arrivalState = OT_AR_FREE;
    p->arrivalBehind = 0;
    p->arrivalLength = 0;
    epoll_event ev{};
    ev.events = kPeerWatch;
    ev.data.u64 = (uint64_t(p->gen & kGenMask) << 32) | p->cookie;
    p->watchKey = ev.data.u64;
    p->ownWatch = 0;
    // The main thread's watch comes first on the socket: while it waits it
    // takes the arrival, otherwise the arrival goes on to the network thread.
    // (An exclusive watch has no far-end-shut event: the end of file is then
    // found by the reads the data event brings.)
    if (own && sOwnEpoll >= 0) {
        epoll_event mine = ev;
        mine.events = EPOLLIN | EPOLLOUT | EPOLLET | EPOLLEXCLUSIVE;
        if (epoll_ctl(sOwnEpoll, EPOLL_CTL_ADD, fd, &mine) == 0) ev = mine, p->ownWatch = 1;
    }
    p->noShutEvent = (ev.events & EPOLLRDHUP) == 0;
    if (sEpoll >= 0) epoll_ctl(sEpoll, EPOLL_CTL_ADD, fd, &ev);
}

// No send of the peer's is under way or begins after this (region held):
// a send not begun is dropped; one under way is waited for (the sender
// takes no region while it sends).
void senderLetGo(OT_PEER *p)
{
    if (p->fd < 0 || sSender.sendingFd != p->fd) return;
    sSender.cancelled = true;
    std::lock_guard<std::mutex> l(sSender.sendLock);
}

// The network thread's read of the peer's socket under way is waited for
// (it takes no region while it reads), and none begins after this; what it
// read is dropped (region held).
void readerLetGo(OT_PEER *p)
{
    p->netReads = 0;
    while (p->arrivalState.load(std::memory_order_acquire) == OT_AR_NET) CP_ASYNC_RELAX();
    p->arrivalState.store(OT_AR_FREE, std::memory_order_relaxed);
    p->arrivalLength = 0;
}

// Drops the peer's endpoint (region held).
void detach(OT_PEER *p)
{
    if (p->fd < 0) return;
    senderLetGo(p);
    readerLetGo(p);
    if (sEpoll >= 0) epoll_ctl(sEpoll, EPOLL_CTL_DEL, p->fd, nullptr);
    if (sOwnEpoll >= 0) epoll_ctl(sOwnEpoll, EPOLL_CTL_DEL, p->fd, nullptr);
    if (p->abortive) abortiveClose(p->fd);
    else close(p->fd);
    p->fd = -1;
    p->gen++;
    p->abortive = 0;
    p->inputAt = p->inputEnd = 0;
}

// An accepted call on a free peer (region held).
void takeCall(OT_PEER *p, int fd, const sockaddr_in &from)
{
    setPeerOptions(p, fd);
    attach(p, fd);
    p->dialled = 0;
    p->listenSeq = ++sListenSeq ? sListenSeq : ++sListenSeq;
    p->remoteIP = ntohl(from.sin_addr.s_addr);
    p->remotePort = ntohs(from.sin_port);
    push(p, OT_EV_PASSCON, 0);
    p->woken = 1;
}

bool freeForCall(const OT_PEER *p, const OT_EAR *ear)
{
    return (p->options & OT_PO_TIED) && p->ear == ear && p->fd < 0 && p->kind == ear->kind && !p->listenSeq &&
           !(p->pending & OT_PA_DISPOSE);
}
}  // namespace

/* ---- the notifier (network thread) --------------------------------------------------- */

// Whether the far end has stopped sending, for a watch that is not told so:
// asked at each arrival, which its end of file may have joined.
static bool farEndShut(int fd)
{
    pollfd f{fd, POLLRDHUP, 0};
    return poll(&f, 1, 0) > 0 && (f.revents & (POLLRDHUP | POLLHUP));
}

// Asks the socket whether the far end has shut behind an arrival the main
// thread took, and records it as the network thread would have (region
// held). True when it had.
static bool askShut(OT_PEER *p)
{
    if (!p->shutUnchecked.exchange(0) || p->fd < 0 || p->peerShut || !farEndShut(p->fd)) return false;
    p->peerShut = 1;
    p->state |= OT_PS_DATA;
    push(p, OT_EV_DATA, 0);
    p->woken = 1;
    return true;
}

// own: taken by the main thread in its own wait.
static void peerEvent(uint64_t data, uint32_t events, bool own = false)
{
    const uint32_t cookie = uint32_t(data);
    const uint32_t gen = uint32_t(data >> 32);
    bool wake = false;
    OT_PEER *reader = nullptr;   // the arrival is read here, once out of the region
    int readFd = -1;
    {
        Region r;
        OT_PEER *p = findPeer(cookie);
        if (!p) {
            CP_CORE_MESSAGEC("OT_PEER_NOTIFY peer not found", -int32_t(events), nullptr, nullptr, 1, CP_MSG_LEVEL_2);
            return;
        }
        if ((p->gen & kGenMask) != gen || p->fd < 0) return;   // an endpoint since replaced
        bool failed = false;
        if ((p->state & OT_PS_CONNECTING) && !p->connectSeen) {
            if (events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) {
                const int err = socketError(p->fd);
                p->connectSeen = 1;
                push(p, err ? OT_EV_DISCONNECT : OT_EV_CONNECT, mapError(err));
                wake = true;
                failed = err != 0;
            }
            events &= ~uint32_t(EPOLLOUT | EPOLLERR);   // taken by the connect
        }
        if (!failed) {   // the edge may also carry the first data or the far end's release
            if (events & EPOLLERR) {
                if (const int err = socketError(p->fd)) push(p, OT_EV_DISCONNECT, mapError(err));
                wake = true;
            }
            if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) {
                if (events & (EPOLLRDHUP | EPOLLHUP)) {
                    p->peerShut = 1;
                    p->shutUnchecked = 0;
                } else if (p->noShutEvent && own) {   // asked only if no later arrival comes
                    p->shutUnchecked = 1;
                    p->uncheckedIdles = 0;
                    if (std::find(sShutChecks.begin(), sShutChecks.end(), cookie) == sShutChecks.end())
                        sShutChecks.push_back(cookie);
                } else if (p->noShutEvent) {
                    p->shutUnchecked = 0;
                    if (farEndShut(p->fd)) p->peerShut = 1;
                }
                p->state |= OT_PS_DATA;
                // The main thread reading large blocks itself reads on until
                // the socket is drained: the arrivals until then need no edge.
                if (!own && !p->ownWatch && p->directReads.load(std::memory_order_acquire) &&
                    !(events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) && !p->arrivalsUnwatched) {
                    epoll_event off{};
                    off.events = kPeerWatch & ~uint32_t(EPOLLIN);
                    off.data.u64 = p->watchKey;
                    if (epoll_ctl(sEpoll, EPOLL_CTL_MOD, p->fd, &off) == 0)
                        p->arrivalsUnwatched.store(1, std::memory_order_release);
                }
                p->dataEdges.fetch_add(1, std::memory_order_release);
                if (p->netReads.load(std::memory_order_acquire) && !p->directReads) {
                    uint8_t free = OT_AR_FREE;
                    if (p->arrivalState.compare_exchange_strong(free, OT_AR_NET)) {
                        reader = p;
                        readFd = p->fd;
                        p->arrivalEdges = p->dataEdges.load(std::memory_order_relaxed);
                    } else {
                        p->arrivalBehind = 1;   // the main thread reads these bytes itself
                    }
                }
                push(p, OT_EV_DATA, 0);
                wake = true;
            }
            // Room to send matters only to a tail waiting for it: the edge
            // each acknowledgement brings wakes nobody otherwise. The sender,
            // when it runs, is handed the tail at once (the main thread
            // would only hand it on).
            if ((events & EPOLLOUT) && p->remaining) {
                if (senderRuns() && !p->ownTail) {
                    queueSend(p);
                } else {
                    push(p, OT_EV_GODATA, 0);
                    wake = true;
                }
            }
        }
        if (wake) p->woken = 1;
    }
    if (reader) {   // the main thread waits for this read before the endpoint goes
        const ssize_t n = recv(readFd, reader->arrival, OT_ARRIVAL_SIZE, MSG_DONTWAIT);
        uint8_t to = OT_AR_FULL;
        reader->arrivalLength = n > 0 ? uint32_t(n) : 0;
        reader->arrivalEnded = n <= 0 ? 1 : 0;
        reader->arrivalError = 0;
        if (uint32_t(std::max<ssize_t>(n, 0)) == OT_ARRIVAL_SIZE) reader->arrivalBehind = 1;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) to = OT_AR_FREE;   // taken by a read before
        else if (n < 0) reader->arrivalError = mapError(errno);
        reader->arrivalState.store(to, std::memory_order_release);
    }
    // The main thread taking its own arrivals is awake: only its loop is told
    // (the layer's wait it is in ends anyway).
    if (wake && own) CP_ASYNC_THREAD_TASK_WAKE_MAIN(0);
    else if (wake) wakeMain();
}

static void earEvent(uint32_t cookie)
{
    for (;;) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        int earFd;
        {
            Region r;
            OT_EAR *ear = findEar(cookie);
            if (!ear || ear->fd < 0) return;
            earFd = ear->fd;
        }
        const int fd = accept4(earFd, reinterpret_cast<sockaddr *>(&from), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        Region r;
        OT_EAR *ear = findEar(cookie);
        if (!ear) {
            abortiveClose(fd);
            return;
        }
        OT_PEER *p = gOT_PEERS;
        while (p && !freeForCall(p, ear)) p = reinterpret_cast<OT_PEER *>(p->links.next);
        if (p) {
            takeCall(p, fd, from);
        } else if (ear->supply && MEM_DB_ADD_AT_END(&ear->calls, sizeof(OT_CALL), MEM_F_ALLOC)) {
            ear->calls[MEM_DB_OBJCOUNT(ear->calls, sizeof(OT_CALL)) - 1] = {fd, 0};
            sCallsWaiting = true;
        } else {
            abortiveClose(fd);   // no pipe for the call: refused at once
        }
    }
}

static void notifier(void)
{
    epoll_event evs[kEpollBatch];
    while (!sStop.load()) {
        const int n = epoll_wait(sEpoll, evs, int(kEpollBatch), -1);
        bool woke = false, token = false;
        for (int i = 0; i < n; i++) {
            const uint64_t d = evs[i].data.u64;
            if (d == kWakeToken) {
                uint64_t v;
                while (read(sWakeFd, &v, sizeof v) > 0) {
                }
                token = true;
                continue;
            }
            if (d & kEarTag) {
                earEvent(uint32_t(d));
                woke = true;
            } else if (d & kWatchTag) {
                reinterpret_cast<std::atomic<uint8_t> *>(uintptr_t(d & ~kWatchTag))->store(1);
                woke = true;
            } else {
                peerEvent(d, evs[i].events);
            }
        }
        if (woke) wakeMain();
        if (token) {
            {
                std::lock_guard<std::mutex> l(sRoundLock);
                sRounds++;
            }
            sRoundDone.notify_all();
        }
    }
}

// One send of a peer's tail: what it holds is gathered under the region,
// sent outside it and accounted under it again. The sender makes these, or
// the main thread for a tail it keeps itself (ownTail): no other thread
// sends that peer's bytes meanwhile.
struct TailSend {
    uint32_t cookie;
    int fd;
    uint32_t gen;
    const uint8_t *from;
    uint32_t size;
    bool counted;
    iovec pieces[kPiecesPerSend];
    uint32_t pieceCount = 0;
    bool own = false;   // the main thread's
};

// Gathers the peer's tail (region held). False when there is none.
static bool gatherTail(OT_PEER *p, TailSend &s)
{
    if (p->fd < 0 || !p->remaining) return false;
    s.cookie = p->cookie;
    s.fd = p->fd;
    s.gen = p->gen;
    s.from = p->tail;
    s.size = p->remaining;
    s.counted = p->tailCounted;
    s.pieceCount = 0;
    if (!s.counted && keptSend(p)) {   // the batch's pieces from where its sending stands
        const OT_KEPT &k = *p->kept;
        for (size_t i = k.sendPiece; i < k.sendPieces.size() && s.pieceCount < kPiecesPerSend; i++) {
            const uint32_t skip = i == k.sendPiece ? k.sendPieceAt : 0;
            s.pieces[s.pieceCount++] = {static_cast<uint8_t *>(k.sendPieces[i].iov_base) + skip,
                                        k.sendPieces[i].iov_len - skip};
        }
    }
    return true;
}

// The send itself (no region held); *err is 0, EAGAIN or the failure.
static ssize_t sendOnce(const TailSend &s, int *err)
{
    ssize_t n;
    if (s.pieceCount) {
        msghdr m{};
        m.msg_iov = const_cast<iovec *>(s.pieces);
        m.msg_iovlen = s.pieceCount;
        n = sendmsg(s.fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
        n = send(s.fd, s.from, s.size, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    *err = n >= 0 ? 0 : errno == EWOULDBLOCK ? EAGAIN : errno;
    return n;
}

enum class TailAfter { MORE, DONE, WAIT };

// Accounts a send of the tail (region held): MORE when the socket took it
// all and more remains or it took part of it (the caller sends on, or waits
// for the may-send edge when it took nothing), DONE when an event for the
// main thread was queued (the batch sent, failed or dropped), WAIT when the
// socket is full.
static TailAfter tailSent(OT_PEER *p, const TailSend &s, ssize_t n, int err)
{
    if (n > 0) {
        p->tail += n;
        p->remaining -= uint32_t(n);
        if (!p->remaining) p->tail = nullptr;
        if (s.pieceCount && keptSend(p)) {
            OT_KEPT &k = *p->kept;
            for (uint32_t left = uint32_t(n); left && k.sendPiece < k.sendPieces.size();) {
                const uint32_t rest = uint32_t(k.sendPieces[k.sendPiece].iov_len) - k.sendPieceAt;
                if (left < rest) {
                    k.sendPieceAt += left;
                    break;
                }
                left -= rest;
                k.sendPiece++;
                k.sendPieceAt = 0;
            }
        }
        if (s.counted) {
            push(p, OT_EV_MEMREL, int32_t(n));
        } else if (!p->remaining) {
            keptBatchSent(p);
            p->ownTail = 0;
            // What was staged meanwhile, to go as soon as this went,
            // follows at once (the sender's; the main thread's own goes at
            // the event).
            if (p->flushWanted && p->staged && !s.own) handStage(p);
            push(p, OT_EV_SENT, 0);
        } else {
            return TailAfter::MORE;
        }
    } else if (n < 0 && err != EAGAIN) {
        const int32_t code = mapError(err);
        if (s.counted || code != OT_ERR_REFUSED) {
            push(p, OT_EV_SENDFAIL, code);
        } else {
            // Copied writes to a far end that is gone are lost as the
            // kernel's own buffer is: the disconnect reports the loss.
            p->remaining = 0;
            p->tail = nullptr;
            p->ownTail = 0;
            p->staged = 0;
            p->stageFill = 0;
            p->flushWanted = 0;
            keptDropAll(p);
            push(p, OT_EV_SENT, 0);
        }
    } else {
        return TailAfter::WAIT;
    }
    p->woken = 1;
    return TailAfter::DONE;
}

// The sender's loop: one peer's tail at a time, as far as its socket takes
// it; the rest waits for the socket's next may-send edge.
static void sender(void)
{
    for (;;) {
        uint32_t cookie;
        {
            std::unique_lock<std::mutex> l(sSender.queueLock);
            if (sSender.busy) {
                sSender.busy = false;
                if (sSender.queue.empty()) sSender.settled.notify_all();
            }
            sSender.ready.wait(l, [] { return sSender.stop || !sSender.queue.empty(); });
            if (sSender.queue.empty()) return;   // stopped, with what it was handed sent
            cookie = sSender.queue.front();
            sSender.queue.pop_front();
            sSender.busy = true;
        }
        TailSend s;
        {
            Region r;
            OT_PEER *p = findPeer(cookie);
            if (!p) continue;
            p->sendQueued = 0;
            if (p->ownTail || !gatherTail(p, s)) continue;   // the main thread sends its own
            sSender.sendingFd = s.fd;
            sSender.cancelled = false;
        }
        ssize_t n = 0;
        int err = 0;
        {
            std::lock_guard<std::mutex> l(sSender.sendLock);
            if (!sSender.cancelled) n = sendOnce(s, &err);
        }
        {
            Region r;
            sSender.sendingFd = -1;
            OT_PEER *p = sSender.cancelled ? nullptr : findPeer(cookie);
            if (!p || p->gen != s.gen || p->tail != s.from) continue;
            // The socket took part: its may-send edge queues the peer again.
            if (tailSent(p, s, n, err) != TailAfter::DONE) continue;
        }
        wakeMain();
    }
}

/* ---- events on the main thread ----------------------------------------------------------- */

static void callHook(OT_PEER *p, int16_t code, int32_t arg, uint32_t arg2)
{
    if (p->hook) p->hook(p, code, arg, arg2, p->hookRef);
}

static void failConnect(OT_PEER *p, int32_t result)
{
    p->pending |= OT_PA_UNBIND;
    p->abortive = 1;
    p->lastError = (p->state & OT_PS_ABORTED)     ? OT_ERR_CANCELLED
                   : (p->state & OT_PS_TIMED_OUT) ? OT_ERR_TIMEOUT
                   : result                       ? result
                                                  : OT_ERR_REFUSED;
    p->state &= ~(OT_PS_CONNECTING | OT_PS_DEADLINE);
    callHook(p, OT_PEER_H_CONNECT_FAILED, p->lastError, 0);
}

// A write that failed: its tail is dropped and its end reported.
static void writeFailed(OT_PEER *p, int32_t code)
{
    {
        Region r;
        if (keptSend(p)) {   // the sender's batch is dropped: its buffers go back
            senderLetGo(p);
            keptBatchSent(p);
        }
        p->remaining = 0;
        p->tail = nullptr;
        p->ownTail = 0;
    }
    keptRelease(p);
    p->bytesInFlight = 0;
    p->state &= ~OT_PS_WRITING;
    CP_CORE_ERRORC("OTSnd - Error", code, "OT_PEER_WRITE");
    callHook(p, OT_PEER_H_WRITE_DONE, code, 0);
}

static bool flushStage(OT_PEER *p, bool more);

// Sends a tail the main thread keeps itself as far as the socket takes it;
// the rest waits for the socket's may-send edge, which comes back here. The
// batch's buffers go back at the event its end queued (not here: a write
// handing one over may have sent it).
static void sendOwn(OT_PEER *p)
{
    TailSend s;
    s.own = true;
    for (TailAfter after = TailAfter::MORE; after != TailAfter::DONE;) {
        {
            Region r;
            if (after == TailAfter::WAIT || !p->ownTail || !gatherTail(p, s)) return;
        }
        int err = 0;
        const ssize_t n = sendOnce(s, &err);
        Region r;
        after = tailSent(p, s, n, err);
    }
}

static void sendTail(OT_PEER *p)
{
    ssize_t n = 0;
    bool own;
    {
        Region r;
        if (!p->remaining || p->fd < 0) return;
        own = p->ownTail;
        if (!own && senderRuns()) {
            queueSend(p);
            return;
        }
        if (!own) {
            n = send(p->fd, p->tail, p->remaining, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                p->tail += n;
                p->remaining -= uint32_t(n);
                if (!p->remaining) p->tail = nullptr;
                push(p, OT_EV_MEMREL, int32_t(n));
            }
        }
    }
    if (own) {
        sendOwn(p);
        return;
    }
    if (n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK) return;
    writeFailed(p, mapError(errno));
}

static bool flushStage(OT_PEER *p, bool more);

static void handleEvent(OT_PEER *p, uint32_t event, int32_t result)
{
    switch (event) {
    case OT_EV_GODATA: sendTail(p); break;
    case OT_EV_SENDFAIL: writeFailed(p, result); break;
    case OT_EV_SENT:
        keptRelease(p);
        if (p->flushWanted) flushStage(p, false);
        break;
    case OT_EV_DATA:
        // An edge whose bytes a receive since took (it began after the edge
        // and found the socket drained) brings nothing: the socket is not
        // asked again for it.
        if (p->dataEdges.load(std::memory_order_acquire) != p->drainedEdges) p->noMoreData = 0;
        CP_CORE_YIELD_NO_SLEEP();
        break;
    case OT_EV_CONNECT:
        if (result) break;   // a disconnect follows
        p->state = OT_PS_CONNECTED;
        callHook(p, OT_PEER_H_CONFIRMED, 0, 0);
        callHook(p, OT_PEER_H_CONNECTED, 0, p->remoteIP);
        break;
    case OT_EV_PASSCON:
        p->state = OT_PS_CONNECTED;
        // A server's call: the network thread reads its arrivals at their
        // edge, so that the server's own thread makes no receive call for them.
        if (gCLSSE && !sForked && senderRuns()) {
            if (!p->arrival) p->arrival = new (std::nothrow) uint8_t[OT_ARRIVAL_SIZE];
            if (p->arrival) p->netReads.store(1, std::memory_order_release);
        }
        callHook(p, OT_PEER_H_CONNECTED, 0, p->remoteIP);
        break;
    case OT_EV_DISCONNECT:
        if (p->state & OT_PS_CONNECTING) {
            failConnect(p, result);
        } else {
            const bool was = p->state & (OT_PS_MAY_SEND | OT_PS_MAY_RECEIVE);
            p->state &= ~(OT_PS_MAY_SEND | OT_PS_MAY_RECEIVE);
            p->pending |= OT_PA_UNBIND;
            p->abortive = 1;
            if (was) callHook(p, OT_PEER_H_CLOSED, result, 0);
        }
        break;
    case OT_EV_ORDREL:
        if (!(p->state & OT_PS_MAY_RECEIVE)) break;
        p->state &= ~OT_PS_MAY_RECEIVE;
        p->state |= OT_PS_REPORT_CLOSE;
        p->pending |= (p->state & OT_PS_DISCONNECT) ? OT_PA_UNBIND : OT_PA_RELEASE;
        break;
    case OT_EV_MEMREL:
        if (result > 0) {
            p->bytesInFlight -= std::min<uint32_t>(p->bytesInFlight, uint32_t(result));
            if (!p->bytesInFlight) {
                p->state &= ~OT_PS_WRITING;
                callHook(p, OT_PEER_H_WRITE_DONE, 0, 0);
            }
        } else {
            p->state &= ~OT_PS_WRITING;
            callHook(p, OT_PEER_H_WRITE_DONE, result ? result : OT_ERR_NO_COUNT, 0);
        }
        break;
    default: CP_CORE_ERRORC("Event ?", int32_t(event), "OT_PEER_IDLE"); break;
    }
}

static void inputStopped(OT_PEER *p, ssize_t n, uint32_t edges);

// The data edges seen so far, taken before a receive: if it finds the
// socket drained, the bytes of all of them are read (main thread).
static uint32_t edgesBefore(const OT_PEER *p) { return p->dataEdges.load(std::memory_order_acquire); }

// A receive begun after `edges` found the socket drained: its next arrival
// is an edge again.
static void drained(OT_PEER *p, uint32_t edges)
{
    p->noMoreData = 1;
    p->drainedEdges = edges;
    if (p->arrivalsUnwatched.load(std::memory_order_acquire) && p->arrivalsUnwatched.exchange(0) && p->fd >= 0) {
        // Bytes that came since are told at once, as an edge of their own.
        epoll_event on{};
        on.events = kPeerWatch;
        on.data.u64 = p->watchKey;
        epoll_ctl(sEpoll, EPOLL_CTL_MOD, p->fd, &on);
    }
}

// What the network thread read of an arrival, put behind the read-ahead
// (main thread, arrival full). False when the read-ahead has no room for it.
static bool takeArrival(OT_PEER *p)
{
    const uint32_t held = p->inputEnd - p->inputAt;
    if (!p->input) {
        p->input = new (std::nothrow) uint8_t[OT_INPUT_SIZE];
        if (!p->input) return false;
    }
    if (OT_INPUT_SIZE - held < p->arrivalLength) return false;
    if (OT_INPUT_SIZE - p->inputEnd < p->arrivalLength) {
        std::memmove(p->input, p->input + p->inputAt, held);
        p->inputAt = 0;
        p->inputEnd = held;
    }
    std::memcpy(p->input + p->inputEnd, p->arrival, p->arrivalLength);
    p->inputEnd += p->arrivalLength;
    if (p->arrivalEnded) {
        p->noMoreData = p->inputEnded = 1;
        p->inputError = p->arrivalError;
    } else if (p->arrivalLength < OT_ARRIVAL_SIZE && !p->arrivalBehind.exchange(0)) {
        // A short read drained the socket: what came after has an edge of its own.
        drained(p, p->arrivalEdges);
    } else {
        p->noMoreData = 0;
    }
    p->arrivalLength = 0;
    p->arrivalState.store(OT_AR_FREE, std::memory_order_release);
    return true;
}

// The main thread's right to read the peer's socket, for as long as it
// lives: what the network thread read is taken first, and it reads no more
// meanwhile. ok false: the socket is not to be read now (the network
// thread's read still goes on, or the read-ahead has no room for it).
struct SocketReads {
    OT_PEER *p;
    bool mine = false;
    bool ok = true;
    explicit SocketReads(OT_PEER *peer) : p(peer)
    {
        if (!p->netReads.load(std::memory_order_acquire)) return;
        uint8_t s = p->arrivalState.load(std::memory_order_acquire);
        if (s == OT_AR_MAIN) return;   // a read of the main thread's own around this one
        for (uint32_t looks = 0; s == OT_AR_NET && looks < kReadLooks; looks++) {
            CP_ASYNC_RELAX();
            s = p->arrivalState.load(std::memory_order_acquire);
        }
        if (s == OT_AR_FULL && !takeArrival(p)) s = OT_AR_NET;
        uint8_t free = OT_AR_FREE;
        if (s == OT_AR_NET || !p->arrivalState.compare_exchange_strong(free, OT_AR_MAIN)) {
            ok = false;
            return;
        }
        mine = true;
        p->arrivalBehind = 0;   // the reads from now on find what those edges brought
    }
    ~SocketReads()
    {
        if (mine) p->arrivalState.store(OT_AR_FREE, std::memory_order_release);
    }
    SocketReads(const SocketReads &) = delete;
    SocketReads &operator=(const SocketReads &) = delete;
};

// End of file or a reset found with no data waiting: queued as the
// release or disconnect the far end sent.
static void checkEnd(OT_PEER *p)
{
    if (p->fd < 0 || p->eofQueued || !(p->state & OT_PS_MAY_RECEIVE)) return;
    const SocketReads reads(p);
    if (!reads.ok || p->inputAt < p->inputEnd) return;
    if (p->inputEnded) {   // the read-ahead met the end: reported now that its bytes are read
        p->eofQueued = 1;
        pushSelf(p, p->inputError ? OT_EV_DISCONNECT : OT_EV_ORDREL, p->inputError);
        return;
    }
    uint8_t b;
    const ssize_t n = recv(p->fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) {
        p->eofQueued = 1;
        pushSelf(p, OT_EV_ORDREL, 0);
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        p->eofQueued = 1;
        pushSelf(p, OT_EV_DISCONNECT, mapError(errno));
    }
}

/* ---- peers ---------------------------------------------------------------------------------- */

OT_PEER *OT_PEER_CREATE(void *, uint32_t kind, uint32_t options, OT_PEER_HOOK hook, void *ref)
{
    auto *p = new (std::nothrow) OT_PEER{};
    if (!p) {
        CP_CORE_ERRORC("OT_PEER_CREATE Error", -108, "memory");
        return nullptr;
    }
    p->fd = -1;
    p->kind = kind;
    p->options = options;
    p->hook = hook;
    p->hookRef = ref;
    p->cookie = CP_ASYNC_REGISTER_COOKIE(p);
    for (uint32_t i = 0; i < OT_PEER_QUEUE; i++) {
        auto *e = new (std::nothrow) OT_EVENT{};
        if (e) MEM_LLD_LINK_END(e, &p->freeList);
    }
    Region r;
    sPeersByCookie.emplace(p->cookie, p);
    MEM_LLD_LINK_BEFORE(p, &gOT_PEERS);
    return p;
}

static void freePeer(OT_PEER *p)
{
    {
        Region r;
        detach(p);
        MEM_LLD_UNLINK(p, &gOT_PEERS);
        sPeersByCookie.erase(p->cookie);
    }
    for (OT_EVENT **list : {&p->queue, &p->freeList}) {
        while (OT_EVENT *e = *list) {
            MEM_LLD_UNLINK(e, list);
            delete e;
        }
    }
    CP_ASYNC_UNREGISTER_COOKIE(p->cookie);
    if (p->kept) {
        {
            Region r;
            keptDropAll(p);
        }
        keptRelease(p);
        delete p->kept;
    }
    delete[] p->input;
    delete[] p->arrival;
    delete[] p->stage;
    delete[] p->sendBuf;
    delete p;
}

int32_t OT_PEER_CONNECT(OT_PEER *p, const CLS_ADR *adr)
{
    if (!p || !adr || sEpoll < 0) return 0;
    {
        Region r;
        detach(p);
        p->remaining = 0;
        p->ownTail = 0;
        p->tail = nullptr;
        p->staged = 0;
        p->stageFill = 0;
        keptDropAll(p);
    }
    keptRelease(p);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        CP_CORE_ERRORC("OT_PEER_CREATE Error", -errno, "OTOpenEndpoint");
        return 0;
    }
    setPeerOptions(p, fd);
    p->state = OT_PS_CONNECTING;
    p->options |= OT_PO_OUTGOING;
    p->destroyOnUnbind = 1;
    p->connectSeen = 0;
    p->pending &= ~(OT_PA_UNBIND | OT_PA_RELEASE);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        CP_CORE_ERRORC(" OTBind In OT_PEER_CONNECT failed", -errno, "OT_PEER_CONNECT");
        close(fd);
        p->state = 0;
        callHook(p, OT_PEER_H_BIND_FAILED, -errno, 0);
        return 0;
    }
    p->state |= OT_PS_BOUND;
    callHook(p, OT_PEER_H_BOUND, 0, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(adr->port));
    to.sin_addr.s_addr = htonl(adr->ip[0]);   // 127.0.0.1 stays 127.0.0.1
    p->remoteIP = adr->ip[0];
    p->remotePort = uint16_t(adr->port);
    const int rc = connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to);
    const int err = rc == 0 || errno == EINPROGRESS ? 0 : errno;
    socklen_t len = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr *>(&local), &len);
    p->localPort = ntohs(local.sin_port);
    callHook(p, OT_PEER_H_CONNECTING, 0, p->localPort);
    _CLS_LATER(&p->deadline, OT_CONNECT_SECONDS);
    p->state |= OT_PS_DEADLINE;
    {
        Region r;
        attach(p, fd, !gCLSSE);   // a station's connection: its waits take its events
        p->dialled = 1;
        if (err) {
            p->connectSeen = 1;
            push(p, OT_EV_DISCONNECT, mapError(err));
        }
    }
    if (err) CP_CORE_YIELD_NO_SLEEP();
    return 1;
}

int32_t OT_PEER_LINK_TO_EAR(OT_PEER *p, OT_EAR *ear)
{
    if (!p || !ear || p->kind != ear->kind) return 0;
    Region r;
    p->ear = ear;
    p->options |= OT_PO_TIED;
    return 1;
}

static int32_t peerWrite(OT_PEER *p, const void *buffer, uint32_t *size, bool more);

int32_t OT_PEER_WRITE(OT_PEER *p, const void *buffer, uint32_t *size) { return peerWrite(p, buffer, size, false); }

// Sends what the stage holds (invariant (4)); what the socket does not
// take now is the tail, sent from the stage on may-send events. False when
// the stage could not be emptied (a tail waits, or the send failed).
// Where no server runs in this process (a station) a small stage is sent
// by the main thread itself when the sender holds nothing of the peer's: one
// send costs less than waking the sender and being woken by it. A server's
// main thread leaves small sends to the sender.
// A large stage (more than that, or one holding kept pieces) of a connection
// this process made is sent by the main thread itself when the sender has
// nothing of the peer's: the bytes were just copied or made on this thread
// and are in its cache, and on loopback the far end's receive runs here
// too, where its reads find them; a send from another thread would move
// every byte across processors. What the socket does not take stays the
// main thread's (ownTail), sent on at its may-send edges. A server's calls
// leave theirs to the sender: its one thread serves them all, and the send
// costs it more than the hand-off.
constexpr uint32_t kOwnSendMost = 16u << 10;

static bool sendsLarge(const OT_PEER *p) { return keptStage(p) || p->staged > kOwnSendMost; }

static bool sendsItself(const OT_PEER *p, bool more)
{
    if (more || gCLSSE || p->staged > kOwnSendMost) return false;
    Region r;
    return !p->remaining && !p->sendQueued && !keptStage(p);   // kept pieces go to the sender
}

static bool flushStage(OT_PEER *p, bool more)
{
    if (!p->staged) return true;
    if (senderRuns() && p->fd >= 0 && !sendsItself(p, more)) {
        if (!p->sendBuf) p->sendBuf = new (std::nothrow) uint8_t[OT_STAGE_SIZE];
        // The stage is handed to the sender whole and a fresh one takes the
        // writes that follow; while the sender still has the last one, the
        // stage waits for it to be sent.
        if (p->sendBuf) {
            bool own;
            {
                Region r;
                if (!p->staged) return true;   // the sender took it meanwhile
                if (p->remaining) {
                    p->flushWanted = 1;
                    return false;
                }
                own = p->dialled && !p->sendQueued && sendsLarge(p);
                handStage(p, !own);
                p->ownTail = own;
            }
            if (own) sendOwn(p);
            return true;
        }
    }
    const uint32_t size = p->staged;
    ssize_t n;
    int err = 0;
    {
        Region r;
        if (p->remaining) return false;   // an earlier tail still goes out first
        if (p->fd < 0) {
            p->staged = 0;
            p->stageFill = 0;
            keptDropAll(p);
            return true;
        }
        if (keptStage(p)) return false;   // the sender takes them (its stage was not made)
        n = send(p->fd, p->stage, size, MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0));
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) n = 0;
        else if (n < 0) err = errno;
        if (n >= 0 && uint32_t(n) < size) {
            p->tail = p->stage + n;
            p->remaining = size - uint32_t(n);
            p->tailCounted = 1;
            // The last held write's release may still wait: the tail adds to it.
            p->bytesInFlight += p->remaining;
            p->state |= OT_PS_WRITING;
        }
    }
    p->staged = 0;
    p->stageFill = 0;
    if (n >= 0) return uint32_t(n) == size;
    const int32_t code = mapError(err);
    CP_CORE_ERRORC("OTSnd - Error", code, "OT_PEER_WRITE");
    callHook(p, OT_PEER_H_WRITE_DONE, code, 0);
    return false;
}

// Bytes staged or with the sender: an orderly release waits for them.
static bool outputWaits(OT_PEER *p)
{
    Region r;
    return p->staged || p->remaining;
}

// Whether a local release has waited long enough for output that does not
// move: the wait starts again whenever the bytes waiting change (the far
// end takes them), and gives up after the close's time without a change.
static bool releaseGivenUp(OT_PEER *p)
{
    uint32_t waiting;
    {
        Region r;
        waiting = p->staged + p->remaining;
    }
    if (!waiting && !(p->state & OT_PS_WRITING)) {
        p->releaseWaitSeen = 0;
        return false;
    }
    if (!p->releaseWaitSeen || waiting != p->releaseWaiting) {
        p->releaseWaitSeen = 1;
        p->releaseWaiting = waiting;
        _CLS_LATER(&p->releaseGiveUp, CLS_TCP_CLOSE_SECONDS);
        return false;
    }
    return _CLS_PASSED(&p->releaseGiveUp) != 0;
}

// A held write: copied into the stage and done at once.
static int32_t stageWrite(OT_PEER *p, const void *buffer, uint32_t size)
{
    if (p->staged + size > OT_STAGE_SIZE && !flushStage(p, true)) return 0;
    if (!p->stage) {
        p->stage = new (std::nothrow) uint8_t[OT_STAGE_SIZE];
        if (!p->stage) return -1;
    }
    if (p->stageFill + size > OT_STAGE_SIZE) return 0;   // kept pieces still in the stage
    p->held = 1;
    p->state |= OT_PS_WRITING;
    p->bytesInFlight = size;
    callHook(p, OT_PEER_H_WRITE_STARTED, 0, 0);
    // The bytes are copied outside the region, so that the sender and the
    // network thread do not wait on the copy. Only the sender changes the
    // stage meanwhile, handing it on whole when it was asked to: the copy
    // then lies behind what it sends, in the buffer it took, and is made
    // again into the fresh stage.
    uint8_t *into;
    uint32_t at;
    {
        Region r;
        into = p->stage;
        at = p->stageFill;
    }
    std::memcpy(into + at, buffer, size);
    {
        Region r;
        if (p->stage != into || p->stageFill != at) std::memcpy(p->stage + p->stageFill, buffer, size);
        if (keptStage(p)) p->kept->stagePieces.push_back({p->stage + p->stageFill, size});
        p->stageFill += size;
        p->staged += size;
        push(p, OT_EV_MEMREL, int32_t(size));   // the write is done at the next idle
    }
    CP_CORE_YIELD_NO_SLEEP();
    // Writes held across pumps (a producer still making what follows) leave
    // a segment at a time: the far end works on it meanwhile.
    if (p->staged >= OT_STAGE_FLUSH) flushStage(p, false);
    return 1;
}

int32_t OT_PEER_WRITE_KEPT(OT_PEER *p, const void *buffer, uint32_t size, void *keep, OT_KEEP_RELEASE release)
{
    if (!p || !buffer || !size || !release || !(p->state & OT_PS_MAY_SEND)) return 0;
    if (p->state & OT_PS_WRITING) return 0;
    if (!senderRuns() || p->fd < 0 || !(p->options & OT_PO_NODELAY) || size > OT_STAGE_SIZE) return -1;
    if (p->staged + size > OT_STAGE_SIZE && !flushStage(p, true)) return 0;
    bool many;
    {
        Region r;
        many = keptStage(p) && p->kept->stagePieces.size() >= kPiecesMost;
    }
    if (many && !flushStage(p, true)) return 0;
    // Both buffers first: a stage with kept pieces always goes to the sender.
    if (!p->stage) p->stage = new (std::nothrow) uint8_t[OT_STAGE_SIZE];
    if (!p->sendBuf) p->sendBuf = new (std::nothrow) uint8_t[OT_STAGE_SIZE];
    if (!p->kept) p->kept = new (std::nothrow) OT_KEPT;
    if (!p->stage || !p->sendBuf || !p->kept) return -1;
    p->held = 1;
    {
        Region r;
        OT_KEPT &k = *p->kept;
        if (k.stagePieces.empty() && p->stageFill) k.stagePieces.push_back({p->stage, p->stageFill});
        k.stagePieces.push_back({const_cast<void *>(buffer), size});
        k.stageKeeps.push_back({keep, release});
        p->staged += size;
    }
    if (p->staged >= OT_STAGE_FLUSH) flushStage(p, false);
    return 1;
}

int64_t OT_PEER_SEND_NOW(OT_PEER *p, const OT_WRITE_PIECE *pieces, uint32_t count)
{
    if (!p || !pieces || !count || count > OT_SEND_NOW_PIECES || !(p->state & OT_PS_MAY_SEND)) return -1;
    if ((p->state & OT_PS_WRITING) || p->fd < 0 || !p->dialled) return -1;
    {
        // Nothing of the peer's may go after these bytes: no other thread
        // sends for it meanwhile, as none has a tail of it to send.
        Region r;
        if (p->staged || p->remaining || p->sendQueued || p->ownTail || keptStage(p) || keptSend(p)) return -1;
    }
    iovec v[OT_SEND_NOW_PIECES];
    for (uint32_t i = 0; i < count; i++) v[i] = {const_cast<void *>(pieces[i].at), pieces[i].size};
    msghdr m{};
    m.msg_iov = v;
    m.msg_iovlen = count;
    const ssize_t n = sendmsg(p->fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A failure is left to the writes that follow, which report it.
    return n > 0 ? int64_t(n) : n == 0 || errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

int32_t OT_PEER_WRITE_MORE(OT_PEER *p, const void *buffer, uint32_t *size)
{
    if (!p || !size || !(p->state & OT_PS_MAY_SEND)) return 0;
    if (*size && (p->state & OT_PS_WRITING)) return 0;
    if (!*size) return 1;
    // Held bytes go at the push; a peer with Nagle's delay pushes by itself.
    if (!(p->options & OT_PO_NODELAY) || *size > OT_STAGE_SIZE) return peerWrite(p, buffer, size, false);
    const int32_t staged = stageWrite(p, buffer, *size);
    return staged >= 0 ? staged : peerWrite(p, buffer, size, true);
}

void OT_PEER_PUSH(OT_PEER *p)
{
    if (!p || !p->held) return;
    p->held = 0;
    // A plain send of the stage pushes it and whatever it followed; without
    // one, setting the option again sends what the held writes left unsent.
    if (p->staged) {
        flushStage(p, false);
        return;
    }
    const int on = 1;
    if (p->fd >= 0) setsockopt(p->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

static int32_t peerWrite(OT_PEER *p, const void *buffer, uint32_t *size, bool more)
{
    if (!p || !size || !(p->state & OT_PS_MAY_SEND)) return 0;
    if (*size && (p->state & OT_PS_WRITING)) return 0;
    if (!*size) return 1;
    // With the sender running a plain write is copied behind the stage and
    // handed on with it: done at once, like a held write.
    if (!more && *size <= OT_STAGE_SIZE && p->fd >= 0 && senderRuns()) {
        const int32_t staged = stageWrite(p, buffer, *size);
        if (staged > 0) {
            p->held = 0;
            flushStage(p, false);
        }
        if (staged >= 0) return staged;
    }
    // The rest of the stage goes first, and whatever the sender has.
    if (!flushStage(p, true) || outputWaits(p)) return 0;
    p->state |= OT_PS_WRITING;
    p->bytesInFlight = *size;
    callHook(p, OT_PEER_H_WRITE_STARTED, 0, 0);
    ssize_t n;
    int err = 0;
    {
        Region r;
        n = send(p->fd, buffer, *size, MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0));
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) n = 0;
        else if (n < 0) err = errno;
        p->held = more && n == ssize_t(*size);   // a tail left goes plainly, pushing the rest
        if (n >= 0) {
            // The tail goes out from the caller's buffer on may-send edges; the
            // whole write counts as taken, so no caller sends the tail twice.
            p->tail = static_cast<const uint8_t *>(buffer) + n;
            p->remaining = *size - uint32_t(n);
            p->tailCounted = 1;
            if (!p->remaining) p->tail = nullptr;
            if (n > 0) push(p, OT_EV_MEMREL, int32_t(n));
        }
    }
    if (n >= 0) {
        CP_CORE_YIELD_NO_SLEEP();
        return 1;
    }
    writeFailed(p, mapError(err));
    *size = 0;
    return 0;
}

// The socket's end or failure met by a receive begun after `edges`, noted
// like the read-ahead's.
static void inputStopped(OT_PEER *p, ssize_t n, uint32_t edges)
{
    if (n == 0) {
        p->noMoreData = p->inputEnded = 1;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        drained(p, edges);
    } else {
        p->noMoreData = p->inputEnded = 1;
        p->inputError = mapError(errno);
    }
}

int32_t OT_PEER_READ(OT_PEER *p, void *buffer, uint32_t *size)
{
    if (!size) return 0;
    if (!p || !buffer || !(p->state & OT_PS_MAY_RECEIVE) || p->fd < 0) {
        *size = 0;
        return 0;
    }
    const SocketReads reads(p);
    if (p->inputAt < p->inputEnd) {
        const uint32_t wanted = *size;
        const uint32_t n = std::min(wanted, p->inputEnd - p->inputAt);
        std::memcpy(buffer, p->input + p->inputAt, n);
        p->inputAt += n;
        if (p->inputAt == p->inputEnd) p->inputAt = p->inputEnd = 0;
        *size = n;
        p->endOfMessage = 1;
        // A large rest comes from the socket itself, not through the read-ahead.
        if (wanted - n >= OT_DIRECT_READ && !p->inputEnded && reads.ok) {
            p->directReads = 1;
            const uint32_t edges = edgesBefore(p);
            const ssize_t more = recv(p->fd, static_cast<uint8_t *>(buffer) + n, wanted - n, MSG_DONTWAIT);
            if (more > 0) *size += uint32_t(more);
            if (more <= 0) inputStopped(p, more, edges);
            else if (uint32_t(more) < wanted - n) drained(p, edges);
        }
        return 1;
    }
    if (p->inputEnded || !reads.ok) {
        *size = 0;
        checkEnd(p);
        return 0;
    }
    if (*size >= OT_DIRECT_READ) p->directReads = 1;
    const uint32_t edges = edgesBefore(p), asked = *size;
    const ssize_t n = recv(p->fd, buffer, *size, MSG_DONTWAIT);
    if (n > 0) {
        *size = uint32_t(n);
        p->endOfMessage = 1;
        if (uint32_t(n) < asked) drained(p, edges);
        return 1;
    }
    *size = 0;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) drained(p, edges);
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) checkEnd(p);
    return 0;
}

int32_t OT_PEER_READ_PIECES(OT_PEER *p, const OT_PIECE *pieces, uint32_t count, uint32_t *got)
{
    if (!got) return 0;
    *got = 0;
    if (!p || !pieces || !count || count > OT_PIECES_MAX || !(p->state & OT_PS_MAY_RECEIVE) || p->fd < 0) return 0;
    uint32_t at = 0, into = 0, done = 0, wanted = 0;
    for (uint32_t i = 0; i < count; i++) wanted += pieces[i].size;
    if (wanted > OT_INPUT_SIZE) return 0;
    const SocketReads reads(p);
    while (at < count && p->inputAt < p->inputEnd) {
        const uint32_t n = std::min(pieces[at].size - into, p->inputEnd - p->inputAt);
        std::memcpy(static_cast<uint8_t *>(pieces[at].at) + into, p->input + p->inputAt, n);
        p->inputAt += n;
        into += n;
        done += n;
        if (into == pieces[at].size) at++, into = 0;
    }
    if (p->inputAt == p->inputEnd) p->inputAt = p->inputEnd = 0;
    if (at < count && !p->inputEnded && reads.ok) {
        iovec v[OT_PIECES_MAX];
        uint32_t n = 0;
        for (uint32_t i = at; i < count; i++, n++) {
            const uint32_t skip = i == at ? into : 0;
            v[n].iov_base = static_cast<uint8_t *>(pieces[i].at) + skip;
            v[n].iov_len = pieces[i].size - skip;
        }
        msghdr m{};
        m.msg_iov = v;
        m.msg_iovlen = n;
        p->directReads = 1;
        const uint32_t asked = wanted - done;
        const uint32_t edges = edgesBefore(p);
        const ssize_t r = recvmsg(p->fd, &m, MSG_DONTWAIT);
        if (r > 0) {
            done += uint32_t(r);
            if (uint32_t(r) < asked) drained(p, edges);
        } else {
            inputStopped(p, r, edges);
        }
    }
    *got = done;
    if (done) {
        p->endOfMessage = 1;
        return 1;
    }
    // A socket found empty ends its wait with its next arrival, which an end
    // of file is too: only an end or failure met here is looked into now.
    if (!p->noMoreData || p->inputEnded) checkEnd(p);
    return 0;
}

int32_t OT_PEER_MAY_READ(const OT_PEER *p)
{
    if (!p || p->fd < 0 || !(p->state & OT_PS_MAY_RECEIVE)) return 0;
    if (p->inputAt < p->inputEnd) return OT_READ_HELD;
    return !p->noMoreData && !p->inputEnded ? OT_READ_SOCKET : 0;
}

int32_t OT_PEER_UNREAD(OT_PEER *p, const void *bytes, uint32_t size)
{
    if (!p || !size) return 1;
    const uint32_t held = p->inputEnd - p->inputAt;
    if (!bytes || size > OT_INPUT_SIZE - held) return 0;
    if (!p->input) {
        p->input = new (std::nothrow) uint8_t[OT_INPUT_SIZE];
        if (!p->input) return 0;
    }
    if (p->inputAt < size) {
        std::memmove(p->input + size, p->input + p->inputAt, held);
        p->inputAt = size;
        p->inputEnd = size + held;
    }
    p->inputAt -= size;
    std::memcpy(p->input + p->inputAt, bytes, size);
    return 1;
}

void OT_PEER_READ_WHOLE(OT_PEER *p)
{
    if (p) p->directReads = 0;
}

// Tops the read-ahead up from the socket while it holds less than a count
// can report and the socket may have more; a short receive means the
// socket is drained until its next data event. True when the socket was
// asked (an end or failure it met is then noted).
static bool readAhead(OT_PEER *p)
{
    if (p->noMoreData || p->inputEnded || p->inputEnd - p->inputAt >= CLS_PIPE_COUNT_MAX) return false;
    const SocketReads reads(p);   // (what the network thread read may be all there is)
    if (!reads.ok || p->noMoreData || p->inputEnded || p->inputEnd - p->inputAt >= CLS_PIPE_COUNT_MAX) return false;
    if (p->directReads && p->inputEnd - p->inputAt >= OT_INPUT_LOW) return false;
    if (!p->input) {
        p->input = new (std::nothrow) uint8_t[OT_INPUT_SIZE];
        if (!p->input) return false;
    }
    if (p->inputAt) {
        std::memmove(p->input, p->input + p->inputAt, p->inputEnd - p->inputAt);
        p->inputEnd -= p->inputAt;
        p->inputAt = 0;
    }
    const uint32_t room = std::min(OT_INPUT_SIZE - p->inputEnd, p->directReads ? OT_INPUT_SMALL : OT_INPUT_SIZE);
    const uint32_t edges = edgesBefore(p);
    const ssize_t n = recv(p->fd, p->input + p->inputEnd, room, MSG_DONTWAIT);
    if (n > 0) {
        p->inputEnd += uint32_t(n);
        if (uint32_t(n) < room) drained(p, edges);
    } else {
        inputStopped(p, n, edges);
    }
    return true;
}

uint16_t OT_PEER_GET_BYTECOUNT(OT_PEER *p)
{
    if (!p || p->fd < 0 || !(p->state & OT_PS_MAY_RECEIVE)) return 0;
    const bool looked = !p->noMoreData && !p->inputEnded;
    const bool asked = readAhead(p);
    const uint32_t n = p->inputEnd - p->inputAt;
    if (!n) {
        // A receive that found the socket empty told it has not ended.
        if ((looked && !asked) || p->inputEnded) checkEnd(p);
        return 0;
    }
    return uint16_t(std::min(n, CLS_PIPE_COUNT_MAX));
}

void OT_PEER_FLUSH(OT_PEER *p)
{
    if (!p || p->fd < 0 || !(p->state & OT_PS_MAY_RECEIVE)) return;
    const SocketReads reads(p);   // what the network thread read goes too
    p->inputAt = p->inputEnd = 0;
    if (!reads.ok) return;
    const uint32_t deadline = TIMEOUT_MARK(0, OT_FLUSH_SECONDS);
    uint8_t scrap[OT_FLUSH_CHUNK];
    int n = 0;
    while (ioctl(p->fd, FIONREAD, &n) == 0 && n > 0 && !TIMEOUT_IS_EXPIRED(deadline))
        if (recv(p->fd, scrap, sizeof scrap, MSG_DONTWAIT) <= 0) break;
}

int32_t OT_PEER_DISCONNECT(OT_PEER *p)
{
    if (!p || !p->state) return 0;
    if (p->state & OT_PS_DISCONNECT) return 1;
    callHook(p, OT_PEER_H_CLOSED, 0, 0);
    p->pending |= OT_PA_RELEASE;
    p->state |= OT_PS_DISCONNECT;
    p->releaseWaitSeen = 0;
    return 1;
}

void OT_PEER_ABORT_CONNECT(OT_PEER *p, int32_t error)
{
    if (!p || !(p->state & OT_PS_CONNECTING)) return;
    OT_PEER_FLUSH(p);
    p->state &= ~(OT_PS_DEADLINE | OT_PS_MAY_RECEIVE | OT_PS_MAY_SEND);
    p->state |= error == OT_ERR_CANCELLED ? OT_PS_ABORTED : OT_PS_TIMED_OUT;
    failConnect(p, error);
}

void OT_PEER_DISPOSE(CLS_PIPE_TCP *record)
{
    if (!record || !record->peer) return;
    OT_PEER *p = record->peer;
    record->peer = nullptr;
    {
        Region r;
        p->hook = nullptr;
        p->hookRef = nullptr;
        p->pending |= OT_PA_DISPOSE;
        if (p->state & OT_PS_CONNECTING) {   // no one waits for this attempt any more
            p->state &= ~(OT_PS_CONNECTING | OT_PS_DEADLINE | OT_PS_MAY_SEND | OT_PS_MAY_RECEIVE);
            p->pending |= OT_PA_UNBIND;
            p->abortive = 1;
        }
    }
    if (sEpoll < 0) freePeer(p);   // the engine is gone: nothing to wait for
}

int32_t OT_PEER_IDLE(OT_PEER *p)
{
    if (!p) return 0;
    // 0. The notifier's signal, passed on here on the main thread. An
    // arrival the main thread took has its far end's shut asked at last
    // here when the own waits have not (they stopped, or never end quiet).
    if (p->shutUnchecked.load(std::memory_order_relaxed) && ++p->uncheckedIdles >= OT_SHUT_CHECK_IDLES) {
        p->uncheckedIdles = 0;
        Region r;
        askShut(p);
    }
    if (p->woken.exchange(0)) callHook(p, OT_PEER_H_WAKE, 0, 0);
    // 1. The deadline of a connect or an orderly release.
    if ((p->state & OT_PS_DEADLINE) && (p->state & (OT_PS_CONNECTING | OT_PS_DISCONNECT))) {
        if (_CLS_PASSED(&p->deadline)) {
            if (p->state & OT_PS_CONNECTING) {
                OT_PEER_ABORT_CONNECT(p, OT_ERR_TIMEOUT);
            } else {   // the far end never finished the release: reset it
                OT_PEER_FLUSH(p);
                p->state &= ~(OT_PS_DEADLINE | OT_PS_MAY_RECEIVE | OT_PS_MAY_SEND);
                p->state |= OT_PS_TIMED_OUT;
                p->pending |= OT_PA_UNBIND;
                p->abortive = 1;
            }
        } else if (CP_CORE_USER_ABORTED()) {
            if (p->state & OT_PS_CONNECTING) {
                OT_PEER_ABORT_CONNECT(p, OT_ERR_CANCELLED);
            } else {
                OT_PEER_FLUSH(p);
                p->state &= ~(OT_PS_DEADLINE | OT_PS_MAY_RECEIVE | OT_PS_MAY_SEND);
                p->state |= OT_PS_ABORTED;
                p->pending |= OT_PA_UNBIND;
                p->abortive = 1;
            }
        }
    }
    // 2. Drain the queue. What it holds is taken in one entry of the region
    // and handled from the peer's own list, which an idle of the peer from
    // inside a hook goes on with: the events keep their order.
    if (p->queue || p->takenAt < p->takenCount) {
        CP_CORE_YIELD_NO_SLEEP();
        const uint32_t gen = p->gen;
        for (;;) {
            if (p->takenAt == p->takenCount) {
                p->takenAt = p->takenCount = 0;
                Region r;
                while (OT_EVENT *e = p->queue) {
                    if (p->takenCount == OT_PEER_QUEUE) break;
                    MEM_LLD_UNLINK(e, &p->queue);
                    p->taken[p->takenCount++] = {e->event, e->result};
                    if (e->event == OT_EV_DATA) p->dataQueued = 0;
                    if (e->event == OT_EV_GODATA) p->goQueued = 0;
                    e->event = 0;
                    e->result = 0;
                    MEM_LLD_LINK_END(e, &p->freeList);
                }
                if (!p->takenCount) break;
            }
            const OT_TAKEN t = p->taken[p->takenAt++];
            handleEvent(p, t.event, t.result);
            if (p->gen != gen) break;   // the rest waits for the next idle
        }
    }
    if (p->peerShut && (p->state & OT_PS_MAY_RECEIVE)) {
        int n = 0;
        if (p->fd >= 0 && ioctl(p->fd, FIONREAD, &n) == 0 && n == 0) checkEnd(p);
    }
    // 3. Pending actions.
    if (!(p->pending & (OT_PA_UNBIND | OT_PA_RELEASE | OT_PA_DISPOSE)) && (p->state & OT_PS_DATA)) {
        p->state &= ~OT_PS_DATA;
        callHook(p, OT_PEER_H_DATA, 0, 0);
    }
    if ((p->pending & OT_PA_RELEASE) && !(p->state & OT_PS_WRITING)) flushStage(p, false);
    if ((p->pending & OT_PA_RELEASE) && (p->state & OT_PS_DISCONNECT) && releaseGivenUp(p)) {
        // The far end took none of the output for the close's time: it is
        // dropped, the connection reset and its buffers given back.
        CP_CORE_MESSAGEC("Output not taken by the far end: connection reset", int32_t(p->releaseWaiting), nullptr,
                         "OT_PEER_IDLE", 0, CP_MSG_LEVEL_2);
        OT_PEER_FLUSH(p);
        p->pending &= ~OT_PA_RELEASE;
        p->pending |= OT_PA_UNBIND;
        p->state &= ~(OT_PS_DEADLINE | OT_PS_MAY_RECEIVE | OT_PS_MAY_SEND | OT_PS_WRITING);
        p->state |= OT_PS_TIMED_OUT;
        p->abortive = 1;
    }
    // A release the far end began ended its sending only: output the owner
    // still holds goes first (a local disconnect does not wait for it).
    const bool held = p->releaseHeld && !(p->state & OT_PS_DISCONNECT);
    if ((p->pending & OT_PA_RELEASE) && !(p->state & OT_PS_WRITING) && !held && !outputWaits(p)) {
        OT_PEER_FLUSH(p);
        p->pending &= ~OT_PA_RELEASE;
        p->state &= ~OT_PS_MAY_SEND;
        if (p->fd >= 0 && shutdown(p->fd, SHUT_WR) == 0) {
            _CLS_LATER(&p->deadline, OT_RELEASE_SECONDS);
            p->state |= OT_PS_DEADLINE;
        } else {
            p->abortive = 1;
        }
        if (!(p->state & OT_PS_DISCONNECT)) {
            p->state |= OT_PS_REPORT_CLOSE;
            p->pending |= OT_PA_UNBIND;
        } else if (p->fd < 0 || p->abortive) {
            p->state &= ~OT_PS_MAY_RECEIVE;
            p->pending |= OT_PA_UNBIND;
        }
    }
    if ((p->pending & OT_PA_UNBIND) && !(p->state & (OT_PS_MAY_SEND | OT_PS_MAY_RECEIVE))) {
        // A release still waiting goes with its endpoint: the next call
        // the peer takes (the network thread may place one as soon as the
        // endpoint is gone) is not released for it.
        p->pending &= ~(OT_PA_UNBIND | OT_PA_RELEASE);
        {
            Region r;
            detach(p);
            p->listenSeq = 0;
            p->remaining = 0;
            p->ownTail = 0;
            p->tail = nullptr;
            p->staged = 0;
            p->stageFill = 0;
            keptDropAll(p);
            p->held = 0;
            p->releaseHeld = 0;
            p->flushWanted = 0;
            p->bytesInFlight = 0;
            p->dataQueued = p->goQueued = 0;
            p->takenAt = p->takenCount = 0;
            while (OT_EVENT *e = p->queue) {   // nothing of the old endpoint is handled later
                MEM_LLD_UNLINK(e, &p->queue);
                MEM_LLD_LINK_END(e, &p->freeList);
            }
        }
        keptRelease(p);
        const bool report = p->state & OT_PS_REPORT_CLOSE;
        p->state = 0;
        if (report) callHook(p, OT_PEER_H_CLOSED, 0, 0);
    }
    if (p->pending & OT_PA_DISPOSE) {
        if (p->fd >= 0) {
            if (!p->notDestroyedReported) CP_CORE_ERRORC("OT Peer NOT Destroyed", 0, "OT_PEER_IDLE");
            p->notDestroyedReported = 1;
            return 0;
        }
        freePeer(p);
        return 1;
    }
    return 0;
}

uint32_t OT_PEER_GET_OPT_BUFSIZE(OT_PEER *) { return OT_BUFSIZE; }

/* ---- listeners --------------------------------------------------------------------------------- */

static int32_t retryBind(int32_t result, uintptr_t refcon);

int32_t OT_PORT_TAKEN(uint32_t ip, uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // The listener's own options: an old connection of an earlier run
    // waiting out its time does not count, only a listener does.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ip);
    const int r = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    const int err = r != 0 ? errno : 0;
    close(fd);
    if (!r) return 0;
    return err == EADDRINUSE ? 1 : -1;
}

static void tryBind(OT_EAR *ear)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int err = fd < 0 ? errno : 0;
    if (!err) {
        const int on = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
            CP_CORE_ERRORC("Endpoint Option 'Re-use Addres' failed", -errno, "OT_EAR_CREATE");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(ear->bindPort);
        a.sin_addr.s_addr = htonl(ear->bindIP);
        socklen_t len = sizeof a;
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, ear->queueLength) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
            err = errno;
            close(fd);
        } else {
            Region r;
            ear->fd = fd;
            ear->boundPort = ntohs(a.sin_port);
            ear->state |= OT_PS_BOUND;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = kEarTag | ear->cookie;
            epoll_ctl(sEpoll, EPOLL_CTL_ADD, fd, &ev);
            return;
        }
    }
    if (ear->bindRetries >= OT_BIND_RETRIES) {
        char port[16];
        std::snprintf(port, sizeof port, "%u", ear->bindPort);
        CP_CORE_ERRORC("TCP/IP Port is in use by another process", -err, port);
        return;
    }
    ear->bindRetries++;
    CPD wait{};
    wait.seconds = uint8_t(OT_BIND_RETRY_SECONDS);
    CP_ASYNC_NEW_DELAY(&ear->retry, 0, &wait, retryBind, reinterpret_cast<uintptr_t>(ear));
}

static int32_t retryBind(int32_t result, uintptr_t refcon)
{
    auto *ear = reinterpret_cast<OT_EAR *>(refcon);
    ear->retry = nullptr;
    if (result == 0) tryBind(ear);   // an abort (the ear was killed) binds nothing
    return 0;
}

OT_EAR *OT_EAR_CREATE(void *, uint32_t kind, uint16_t port, uint16_t queueLength, uint32_t options,
                      OT_EAR_SUPPLY supply, void *ref)
{
    if (!queueLength || sEpoll < 0) return nullptr;
    auto *ear = new (std::nothrow) OT_EAR{};
    if (!ear) return nullptr;
    ear->fd = -1;
    ear->kind = kind;
    ear->queueLength = queueLength;
    ear->options = options;
    ear->supply = supply;
    ear->ref = ref;
    ear->bindPort = port;
    ear->bindIP = gCLS && gCLS->listenAll ? INADDR_ANY : kLoopback;
    ear->cookie = CP_ASYNC_REGISTER_COOKIE(ear);
    {
        Region r;
        MEM_LLD_LINK_BEFORE(ear, &gOT_EARS);
    }
    tryBind(ear);
    return ear;
}

OT_EAR *OT_EAR_FIND_BY_IP_PORT(uint32_t kind, uint16_t port)
{
    for (OT_EAR *e = gOT_EARS; e; e = reinterpret_cast<OT_EAR *>(e->links.next))
        if (e->kind == kind && (e->bindPort == port || (e->boundPort && e->boundPort == port))) return e;
    return nullptr;
}

void OT_EAR_KILL(OT_EAR *ear)
{
    if (!ear) return;
    if (ear->retry) CP_ASYNC_ABORT(ear->retry, OT_ERR_CANCELLED);
    {
        Region r;
        for (OT_PEER *p = gOT_PEERS; p; p = reinterpret_cast<OT_PEER *>(p->links.next)) {
            if (p->ear != ear) continue;
            p->ear = nullptr;
            p->options &= ~OT_PO_TIED;
        }
        if (ear->fd >= 0) {
            if (sEpoll >= 0) epoll_ctl(sEpoll, EPOLL_CTL_DEL, ear->fd, nullptr);
            close(ear->fd);
        }
        const uint32_t n = MEM_DB_OBJCOUNT(ear->calls, sizeof(OT_CALL));
        for (uint32_t i = 0; i < n; i++) abortiveClose(ear->calls[i].fd);
        MEM_DISPOSE_PTR(&ear->calls);
        MEM_LLD_UNLINK(ear, &gOT_EARS);
    }
    CP_ASYNC_UNREGISTER_COOKIE(ear->cookie);
    delete ear;
}

// A peer tied to the ear that will be free soon: its far end hung up (the
// end of file may not have reached the notifier yet), or its release or
// disconnect is under way (region held).
static bool ending(OT_PEER *p, const OT_EAR *ear)
{
    if (!(p->options & OT_PO_TIED) || p->ear != ear || p->fd < 0 || (p->pending & OT_PA_DISPOSE)) return false;
    if (p->peerShut || (p->pending & (OT_PA_RELEASE | OT_PA_UNBIND)) || (p->state & OT_PS_DISCONNECT)) return true;
    uint8_t b;
    return recv(p->fd, &b, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// Where a waiting call goes: 1 onto a peer (taken), 0 wait, -1 refuse.
static int32_t placeCall(OT_EAR *e, const OT_CALL &c)
{
    sockaddr_in from{};
    socklen_t len = sizeof from;
    getpeername(c.fd, reinterpret_cast<sockaddr *>(&from), &len);
    bool soon = false;
    {
        Region r;
        for (OT_PEER *p = gOT_PEERS; p; p = reinterpret_cast<OT_PEER *>(p->links.next)) {
            if (freeForCall(p, e)) {
                takeCall(p, c.fd, from);
                return 1;
            }
            soon = soon || ending(p, e);
        }
    }
    const bool late = TIMEOUT_IS_EXPIRED(c.deadline);
    if (soon) return late ? -1 : 0;
    OT_PEER *p = e->supply ? e->supply(e, e->ref) : nullptr;
    if (!p) return -1;   // the owner has no pipe for it
    Region r;
    if (p->fd < 0 && p->kind == e->kind && !(p->pending & OT_PA_DISPOSE)) {
        p->ear = e;
        p->options |= OT_PO_TIED;
        takeCall(p, c.fd, from);
        return 1;
    }
    return late ? -1 : 0;   // its peer still holds a call: wait for it
}

// Calls no tied peer was free for when they came: each goes onto a peer
// that is free now, waits for one that is ending its call, or is refused.
static void serveCalls(void)
{
    if (!sCallsWaiting.exchange(false)) return;
    for (OT_EAR *e = gOT_EARS; e; e = reinterpret_cast<OT_EAR *>(e->links.next)) {
        OT_CALL *calls = nullptr;
        {
            Region r;
            calls = e->calls;
            e->calls = nullptr;
        }
        const uint32_t n = MEM_DB_OBJCOUNT(calls, sizeof(OT_CALL));
        for (uint32_t i = 0; i < n; i++) {
            OT_CALL &c = calls[i];
            if (!c.deadline) c.deadline = TIMEOUT_MARK(0, OT_CALL_WAIT_SECONDS);
            const int32_t placed = placeCall(e, c);
            if (placed < 0) {
                abortiveClose(c.fd);
            } else if (placed == 0) {
                Region r;
                if (MEM_DB_ADD_AT_END(&e->calls, sizeof(OT_CALL), MEM_F_ALLOC)) {
                    e->calls[MEM_DB_OBJCOUNT(e->calls, sizeof(OT_CALL)) - 1] = c;
                    sCallsWaiting = true;
                } else {
                    abortiveClose(c.fd);
                }
            }
        }
        MEM_DISPOSE_PTR(&calls);
    }
    if (sCallsWaiting) CP_CORE_YIELD_NO_SLEEP();   // the peers it waits for end their calls in the next passes
}

uint32_t OT_EAR_WAITING(OT_EAR *ear)
{
    if (!ear) return 0;
    Region r;
    return MEM_DB_OBJCOUNT(ear->calls, sizeof(OT_CALL));
}

/* ---- the engine --------------------------------------------------------------------------------- */

void _OT_SETTLE(void)
{
    if (!senderRuns()) return;
    {
        std::unique_lock<std::mutex> l(sSender.queueLock);
        sSender.settled.wait(l, [] { return sSender.stop || (!sSender.busy && sSender.queue.empty()); });
    }
    // Then a round of the network thread begun after those sends: what they
    // brought to this process's own endpoints is on their queues. (While the
    // engine runs, nothing else wakes it.)
    std::unique_lock<std::mutex> l(sRoundLock);
    const uint32_t round = sRounds;
    const uint64_t one = 1;
    if (write(sWakeFd, &one, sizeof one) < 0) return;
    sRoundDone.wait(l, [round] { return sRounds != round; });
}

int32_t _OT_WAIT_OWN(uint32_t ms, bool (*woken)(void))
{
    if (sOwnEpoll < 0 || sForked || gCLSSE || !sThread.t.joinable()) return 0;
    // A wake from now on writes the wake descriptor; one that came before is seen here.
    sOwnWaits = true;
    if (woken()) {
        sOwnWaits = false;
        return 1;
    }
    sShutEarlier.swap(sShutChecks);
    sShutChecks.clear();
    epoll_event evs[kEpollBatch];
    const int n = epoll_wait(sOwnEpoll, evs, int(kEpollBatch), int(ms));
    sOwnWaits = false;
    for (int i = 0; i < n; i++) {
        const uint64_t d = evs[i].data.u64;
        if (d == kWakeToken) {
            uint64_t v;
            while (read(sOwnWakeFd, &v, sizeof v) > 0) {
            }
        } else {
            peerEvent(d, evs[i].events, true);   // recorded as the network thread records it
        }
    }
    // The arrivals of the wait before that no arrival has followed: the far
    // end may have shut behind them.
    bool shut = false;
    for (const uint32_t cookie : sShutEarlier) {
        if (std::find(sShutChecks.begin(), sShutChecks.end(), cookie) != sShutChecks.end()) continue;
        Region r;
        if (OT_PEER *p = findPeer(cookie)) shut |= askShut(p);
    }
    sShutEarlier.clear();
    if (shut) CP_ASYNC_THREAD_TASK_WAKE_MAIN(0);
    woken();   // its own wake-ups, from the events just recorded
    return 1;
}

void _OT_WAKE_OWN(void)
{
    if (!sOwnWaits.load()) return;
    const uint64_t one = 1;
    if (sOwnWakeFd >= 0 && write(sOwnWakeFd, &one, sizeof one) < 0) {
    }
}

void _OT_IDLE(uint32_t)
{
    serveCalls();
    // Disposed peers are idled until their endpoint is gone, however many passes that takes.
    for (OT_PEER *p = gOT_PEERS, *next; p; p = next) {
        next = reinterpret_cast<OT_PEER *>(p->links.next);
        if (p->pending & OT_PA_DISPOSE) OT_PEER_IDLE(p);
    }
}

int32_t _OT_INIT(void)
{
    if (!gCLS) return 0;
    if (sEpoll >= 0) return 1;
    if (!sRegion) sRegion = CP_ASYNC_CRITSECT_CREATE();
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        CP_CORE_ERRORC("TCP/IP not available", -errno, "_OT_INIT");
        return 0;
    }
    close(probe);
    CLS_LOCAL_NET net;
    _CLS_LOCAL_NET_READ(&net);
    gCLS->mainIP = net.mainIP;
    gCLS->hardwareWord = net.hardwareWord;
    std::memcpy(gCLS->localIPs, net.ips, sizeof gCLS->localIPs);
    for (uint32_t i = 0; i < CLS_LOCAL_IP_MAX && net.ips[i]; i++) {
        uint8_t dotted[32];
        CLS_IP2IPS(net.ips[i], dotted);
        CP_CORE_ERROR(reinterpret_cast<const uint8_t *>("\x13" "Listening TCP/IP Nr"), int32_t(i + 1), dotted);
    }
    gCLS->localHostName[0] = 0;
    sEpoll = epoll_create1(EPOLL_CLOEXEC);
    sWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (sEpoll < 0 || sWakeFd < 0) {
        CP_CORE_ERRORC("Network engine not started", -errno, "_OT_INIT");
        if (sEpoll >= 0) close(sEpoll);
        if (sWakeFd >= 0) close(sWakeFd);
        sEpoll = sWakeFd = -1;
        return 0;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeToken;
    epoll_ctl(sEpoll, EPOLL_CTL_ADD, sWakeFd, &ev);
    // The main thread's own waits (without them it is woken by the network thread).
    sOwnEpoll = epoll_create1(EPOLL_CLOEXEC);
    sOwnWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (sOwnEpoll < 0 || sOwnWakeFd < 0 || epoll_ctl(sOwnEpoll, EPOLL_CTL_ADD, sOwnWakeFd, &ev) != 0) {
        if (sOwnEpoll >= 0) close(sOwnEpoll);
        if (sOwnWakeFd >= 0) close(sOwnWakeFd);
        sOwnEpoll = sOwnWakeFd = -1;
    }
    sStop = false;
    sEngineRun++;
    static const int atFork = pthread_atfork(nullptr, nullptr, [] { sForked = true; });
    (void)atFork;
    sSender.t = std::thread(sender);   // before the notifier, which hands tails to it
    sThread.t = std::thread(notifier);
    sIdleHook = CP_CORE_HOOK_REGISTER_EXTENDED(_OT_IDLE, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kHookName, 1);
    gCLS->engineStarted = 1;
    return 1;
}

int32_t OT_WATCH_READABLE(int fd, std::atomic<uint8_t> *ready)
{
    if (sEpoll < 0 || fd < 0 || !ready) return 0;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLET;
    ev.data.u64 = kWatchTag | uint64_t(reinterpret_cast<uintptr_t>(ready));
    ready->store(1);   // what came before the watch
    if (epoll_ctl(sEpoll, EPOLL_CTL_ADD, fd, &ev) == 0) return 1;
    return errno == EEXIST && epoll_ctl(sEpoll, EPOLL_CTL_MOD, fd, &ev) == 0 ? 1 : 0;
}

void OT_UNWATCH(int fd)
{
    if (sEpoll >= 0 && fd >= 0) epoll_ctl(sEpoll, EPOLL_CTL_DEL, fd, nullptr);
}

uint32_t OT_ENGINE_RUN(void) { return sEpoll >= 0 && !sForked ? sEngineRun : 0; }

void _OT_KILL(void)
{
    if (sEpoll < 0) return;
    sStop = true;
    const uint64_t one = 1;
    if (write(sWakeFd, &one, sizeof one) < 0) {
    }
    if (sThread.t.joinable()) sThread.t.join();
    sSender.end();
    while (gOT_EARS) OT_EAR_KILL(gOT_EARS);
    for (OT_PEER *p = gOT_PEERS, *next; p; p = next) {
        next = reinterpret_cast<OT_PEER *>(p->links.next);
        {
            Region r;
            p->abortive = 1;
            detach(p);
            p->state = 0;
        }
        if (p->pending & OT_PA_DISPOSE) freePeer(p);
    }
    if (sIdleHook) CP_CORE_HOOK_UNREGISTER(sIdleHook);
    sIdleHook = 0;
    close(sEpoll);
    close(sWakeFd);
    sEpoll = sWakeFd = -1;
    if (sOwnEpoll >= 0) close(sOwnEpoll);
    if (sOwnWakeFd >= 0) close(sOwnWakeFd);
    sOwnEpoll = sOwnWakeFd = -1;
    if (gCLS) gCLS->engineStarted = 0;
}

/* ---- the TCP glue ------------------------------------------------------------------------------- */

static CLS_PIPE_TCP *recordOf(CLS_PIPE *pipe) { return static_cast<CLS_PIPE_TCP *>(pipe->transport); }

static void pipeHook(OT_PEER *peer, int16_t code, int32_t arg, uint32_t arg2, void *ref)
{
    auto *pipe = static_cast<CLS_PIPE *>(ref);
    // The owner may kill the pipe when it hears: the pipe's record stays
    // until this returns, the transport record goes with the kill.
    const CLS_PIPE_HELD hold(pipe);
    CLS_PIPE_TCP *t = recordOf(pipe);
    switch (code) {
    case OT_PEER_H_CONNECT_FAILED:
        pipe->flags &= ~CLS_PIPE_F_OPENING;
        t->connectState = int16_t(arg);
        if (pipe->flags & CLS_PIPE_F_RECONNECT_PENDING) _CLS_LATER(&pipe->reconnectTime, OT_BIND_RETRY_SECONDS);
        else CLS_PIPE_STATUS(pipe, CLS_PIPE_S_OPEN_FAILED);
        break;
    case OT_PEER_H_CONFIRMED:
        pipe->flags &= ~CLS_PIPE_F_OPENING;
        t->connectState = 0;
        break;
    case OT_PEER_H_CONNECTING:
        pipe->flags |= CLS_PIPE_F_OPENING;
        t->connectState = 1;
        break;
    case OT_PEER_H_CONNECTED:
        t->writeState = 0;
        pipe->peerIP = arg2;
        pipe->flags |= CLS_PIPE_F_OPEN;
        CLS_PIPE_MSG_OPENED(pipe);
        pipe->flags &= ~CLS_PIPE_F_RECONNECT_PENDING;
        break;
    case OT_PEER_H_CLOSED:
        if (!(pipe->flags & CLS_PIPE_F_OPEN)) break;
        pipe->flags &= ~CLS_PIPE_F_OPEN;
        if ((pipe->flags & CLS_PIPE_F_RECONNECT) && !(peer->state & OT_PS_DISCONNECT))
            pipe->flags |= CLS_PIPE_F_RECONNECT_PENDING;
        CLS_PIPE_MSG_CLOSED(pipe);
        if (CLS_PIPE_IS_KILLED(pipe)) break;
        pipe->peerIP = 0;
        t->writeState = 0;
        t->connectState = 0;
        break;
    case OT_PEER_H_DATA: CLS_PIPE_STATUS(pipe, CLS_PIPE_S_INPUT); break;
    case OT_PEER_H_WRITE_STARTED: t->writeState = 1; break;
    case OT_PEER_H_WRITE_DONE:
        t->writeState = int16_t(arg);
        CP_CORE_YIELD_NO_SLEEP();
        CLS_PIPE_STATUS(pipe, arg == 0 ? CLS_PIPE_S_WRITE_DONE : CLS_PIPE_S_WRITE_ERROR);
        break;
    case OT_PEER_H_WAKE: CLS_PIPE_STATUS(pipe, CLS_PIPE_S_NETWORK_EVENT); break;
    default: break;
    }
}

int32_t CLS_PIPE_TCP_INIT(CLS_PIPE *pipe, int32_t listen, uint32_t port, const uint8_t *, const uint8_t *)
{
    if (!CLS_TCPIP_AVAILABLE()) return 0;
    auto *t = new (std::nothrow) CLS_PIPE_TCP{};
    if (!t) return 0;
    t->peer = OT_PEER_CREATE(nullptr, OT_KIND_TCP, OT_PO_KEEPALIVE | OT_PO_NODELAY, pipeHook, pipe);
    if (!t->peer) {
        delete t;
        return 0;
    }
    pipe->transport = t;
    if (listen) {
        OT_PEER_LINK_TO_EAR(t->peer, OT_EAR_FIND_BY_IP_PORT(OT_KIND_TCP, uint16_t(port)));
        pipe->flags |= CLS_PIPE_F_LISTENING;
    }
    pipe->maxPacket = OT_BUFSIZE;
    return 1;
}

int32_t CLS_PIPE_TCP_OPEN_ASYNC(CLS_PIPE *pipe, uint32_t ip, int16_t port)
{
    if (!pipe || CLS_PIPE_IS_OPEN(pipe) || !recordOf(pipe)) return 0;
    CLS_PIPE_TCP *t = recordOf(pipe);
    CLS_ADR to;
    CLS_ADR_INIT(&to);
    to.kind = CLS_ADR_KIND_TCPIP;
    to.ip[0] = ip;
    to.port = port;
    t->connectState = 1;
    if (!OT_PEER_CONNECT(t->peer, &to)) {
        t->connectState = 0;
        return 0;
    }
    return 1;
}

static int32_t tcpOpenAsync(CLS_PIPE *pipe)
{
    return CLS_PIPE_TCP_OPEN_ASYNC(pipe, pipe->address.ip[0], pipe->address.port);
}

int32_t CLS_PIPE_TCP_OPEN(CLS_PIPE *pipe, CLS_ADR *adr)
{
    if (!pipe || !adr || CLS_PIPE_IS_OPEN(pipe) || !recordOf(pipe)) return 0;
    if (!adr->resolved && !CLS_DNR_RESOLVE_ADRES(adr, 0)) return 0;
    // Its owner may kill the pipe when it hears the outcome: the transport
    // record goes with the kill, the pipe's record stays until this returns.
    const CLS_PIPE_HELD hold(pipe);
    if (!CLS_PIPE_TCP_OPEN_ASYNC(pipe, adr->ip[0], adr->port) || CLS_PIPE_IS_KILLED(pipe)) return 0;
    CLS_PIPE_TCP *t = recordOf(pipe);
    const uint32_t deadline = TIMEOUT_MARK(0, CLS_TCP_OPEN_SECONDS);
    while (t->connectState == 1) {
        OT_PEER_IDLE(t->peer);
        if (CLS_PIPE_IS_KILLED(pipe)) return 0;
        CP_CORE_YIELD_TO_OS();
        if (t->connectState != 1) break;
        const bool cancelled = CP_CORE_USER_ABORTED();
        if (cancelled || TIMEOUT_IS_EXPIRED(deadline)) {
            // Given up: the attempt ends now, so it cannot open the pipe later.
            OT_PEER_ABORT_CONNECT(t->peer, cancelled ? OT_ERR_CANCELLED : OT_ERR_TIMEOUT);
            break;
        }
        _CLS_WAIT(5);
    }
    return CLS_PIPE_IS_OPEN(pipe);
}

int32_t CLS_PIPE_TCP_CLOSE(CLS_PIPE *pipe)
{
    if (!pipe || !CLS_PIPE_IS_OPEN(pipe) || !recordOf(pipe)) return 1;
    CLS_PIPE_TCP *t = recordOf(pipe);
    OT_PEER *peer = t->peer;
    // A pipe whose input was refused (a guard closed it) does not wait for
    // the far end's release: once its output is out the connection is reset,
    // so that its pipe is free for the next call at once.
    const bool refused = pipe->flags & CLS_PIPE_F_INPUT_REFUSED;
    OT_PEER_DISCONNECT(peer);
    if (refused) peer->abortive = 1;
    const uint32_t deadline = TIMEOUT_MARK(0, CLS_TCP_CLOSE_SECONDS);
    while (t->writeState != 0 && CLS_PIPE_IS_OPEN(pipe) && !CP_CORE_USER_ABORTED() && !TIMEOUT_IS_EXPIRED(deadline)) {
        OT_PEER_IDLE(t->peer);
        CP_CORE_YIELD_TO_OS();
        _CLS_WAIT(5);
    }
    t->writeState = 0;
    return 1;
}

void CLS_PIPE_TCP_KILL(CLS_PIPE *pipe)
{
    CLS_PIPE_TCP *t = pipe ? recordOf(pipe) : nullptr;
    if (!t) return;
    if (t->peer) CLS_PIPE_TCP_CLOSE(pipe);
    OT_PEER_DISPOSE(t);
    delete t;
    pipe->transport = nullptr;
}

int32_t CLS_PIPE_TCP_READ(CLS_PIPE *pipe, void *buffer, uint32_t *size)
{
    CLS_PIPE_TCP *t = recordOf(pipe);
    if (!t || !t->peer) {
        *size = 0;
        return 0;
    }
    return OT_PEER_READ(t->peer, buffer, size);
}

int32_t CLS_PIPE_TCP_READ_PIECES(CLS_PIPE *pipe, const OT_PIECE *pieces, uint32_t count, uint32_t *got)
{
    CLS_PIPE_TCP *t = recordOf(pipe);
    if (!t || !t->peer) {
        if (got) *got = 0;
        return 0;
    }
    return OT_PEER_READ_PIECES(t->peer, pieces, count, got);
}

int32_t CLS_PIPE_TCP_UNREAD(CLS_PIPE *pipe, const void *bytes, uint32_t size)
{
    CLS_PIPE_TCP *t = recordOf(pipe);
    return t && t->peer && OT_PEER_UNREAD(t->peer, bytes, size);
}

int32_t CLS_PIPE_TCP_MAY_READ(CLS_PIPE *pipe)
{
    const CLS_PIPE_TCP *t = recordOf(pipe);
    return t && OT_PEER_MAY_READ(t->peer);
}

void CLS_PIPE_TCP_READ_WHOLE(CLS_PIPE *pipe)
{
    if (CLS_PIPE_TCP *t = recordOf(pipe)) OT_PEER_READ_WHOLE(t->peer);
}

int32_t CLS_PIPE_TCP_WRITE(CLS_PIPE *pipe, const void *buffer, uint32_t *size)
{
    CLS_PIPE_TCP *t = recordOf(pipe);
    if (!CLS_PIPE_IS_OPEN(pipe)) return 1;   // nothing is sent on a closed pipe
    return t && t->peer && OT_PEER_WRITE(t->peer, buffer, size);
}

int32_t CLS_PIPE_TCP_WRITE_MORE(CLS_PIPE *pipe, const void *buffer, uint32_t *size)
{
    CLS_PIPE_TCP *t = recordOf(pipe);
    if (!CLS_PIPE_IS_OPEN(pipe)) return 1;
    return t && t->peer && OT_PEER_WRITE_MORE(t->peer, buffer, size);
}

int32_t CLS_PIPE_TCP_WRITE_KEPT(CLS_PIPE *pipe, const void *buffer, uint32_t size, void *keep,
                                OT_KEEP_RELEASE release)
{
    CLS_PIPE_TCP *t = recordOf(pipe);
    if (!CLS_PIPE_IS_OPEN(pipe) || !t || !t->peer) return -1;
    return OT_PEER_WRITE_KEPT(t->peer, buffer, size, keep, release);
}

int64_t CLS_PIPE_TCP_SEND_NOW(CLS_PIPE *pipe, const OT_WRITE_PIECE *pieces, uint32_t count)
{
    CLS_PIPE_TCP *t = recordOf(pipe);
    if (!CLS_PIPE_IS_OPEN(pipe) || !t || !t->peer) return -1;
    return OT_PEER_SEND_NOW(t->peer, pieces, count);
}

void CLS_PIPE_TCP_PUSH(CLS_PIPE *pipe)
{
    CLS_PIPE_TCP *t = recordOf(pipe);
    if (t && t->peer) OT_PEER_PUSH(t->peer);
}

int32_t CLS_PIPE_TCP_COUNT(CLS_PIPE *pipe, uint32_t *count)
{
    CLS_PIPE_TCP *t = recordOf(pipe);
    *count = t && t->peer ? OT_PEER_GET_BYTECOUNT(t->peer) : 0;
    return 1;
}

int16_t CLS_PIPE_TCP_WDONE(CLS_PIPE *pipe)
{
    CLS_PIPE_TCP *t = recordOf(pipe);
    if (!t || !CLS_PIPE_IS_OPEN(pipe)) return 0;
    const CLS_PIPE_HELD hold(pipe);   // killed by its owner meanwhile, it reads as closed
    OT_PEER_IDLE(t->peer);
    return CLS_PIPE_IS_OPEN(pipe) ? t->writeState : 0;
}

static void tcpHoldRelease(CLS_PIPE *pipe, int32_t hold)
{
    CLS_PIPE_TCP *t = recordOf(pipe);
    if (t && t->peer && t->peer->fd >= 0) t->peer->releaseHeld = hold ? 1 : 0;
}

int32_t CLS_PIPE_TCP_IDLE(CLS_PIPE *pipe)
{
    CLS_PIPE_TCP *t = recordOf(pipe);
    return t && t->peer ? OT_PEER_IDLE(t->peer) : 0;
}

static OT_PEER *supplyForEar(OT_EAR *, void *ref)
{
    auto *ear = static_cast<CLS_EAR *>(ref);
    if (!ear->hook) return nullptr;
    auto *pipe = static_cast<CLS_PIPE *>(ear->hook(ear, ear->owner, CLS_EAR_C_SUPPLY_PIPE));
    if (!pipe || pipe->kind != CLS_PIPE_KIND_TCPIP || !recordOf(pipe)) return nullptr;
    pipe->flags |= CLS_PIPE_F_LISTENING;
    return recordOf(pipe)->peer;
}

int32_t CLS_EAR_TCP_INIT(CLS_EAR *ear, uint16_t port, uint16_t queueLength, const uint8_t *, const uint8_t *)
{
    ear->endpoint = OT_EAR_CREATE(nullptr, OT_KIND_TCP, port, queueLength, 0, supplyForEar, ear);
    return ear->endpoint != nullptr;
}

void CLS_EAR_TCP_KILL(CLS_EAR *ear)
{
    OT_EAR_KILL(static_cast<OT_EAR *>(ear->endpoint));
    ear->endpoint = nullptr;
}

void CLS_EAR_TCP_IDLE(CLS_EAR *ear)
{
    const auto *l = static_cast<const OT_EAR *>(ear->endpoint);
    if (!l || !(l->state & OT_PS_BOUND) || ear->port) return;
    ear->port = l->boundPort;
    if (ear->hook) ear->hook(ear, ear->owner, CLS_EAR_C_BOUND);
}

// The notifier marked the peer; its events wait for the pipe's idle.
static int32_t tcpPending(const CLS_PIPE *pipe)
{
    const auto *t = static_cast<const CLS_PIPE_TCP *>(pipe->transport);
    return t && t->peer && t->peer->woken.load() ? 1 : 0;
}

const CLS_PIPE_TRANSPORT gCLS_TCP_TRANSPORT = {
    .name = "TCP/IP",
    .init = CLS_PIPE_TCP_INIT,
    .read = CLS_PIPE_TCP_READ,
    .write = CLS_PIPE_TCP_WRITE,
    .count = CLS_PIPE_TCP_COUNT,
    .writeDone = CLS_PIPE_TCP_WDONE,
    .open = CLS_PIPE_TCP_OPEN,
    .openAsync = tcpOpenAsync,
    .close = CLS_PIPE_TCP_CLOSE,
    .idle = CLS_PIPE_TCP_IDLE,
    .kill = CLS_PIPE_TCP_KILL,
    .earInit = CLS_EAR_TCP_INIT,
    .earKill = CLS_EAR_TCP_KILL,
    .earIdle = CLS_EAR_TCP_IDLE,
    .resolveOnReconnect = 0,
    .pending = tcpPending,
    .holdRelease = tcpHoldRelease,
};
