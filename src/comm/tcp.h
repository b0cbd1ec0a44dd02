/*
 * tcp.h -- the network engine (peers and listeners on non-blocking
 * sockets) and the TCP transport of pipes and ears on top of it.
 *
 * One network thread waits in epoll for every endpoint. It is the engine's
 * notifier and does no real work: for a peer it pushes {event, result}
 * into the peer's queue of OT_PEER_QUEUE records under the one critical
 * region, sets OT_PS_DATA on data, marks the peer woken and wakes the main
 * loop; it never calls a peer hook, so no hook reaches an owner while the
 * main thread changes or ends it. The peer idle then calls the hook with
 * OT_PEER_H_WAKE (pipe status 15) on the main thread. Data and
 * may-send events are coalesced: at most one of each waits per peer, so a
 * full queue never loses a connect, disconnect or release. The main thread
 * drains the queue in OT_PEER_IDLE and does the work of each event.
 * For a server's calls it also receives what an arrival brought (up to
 * OT_ARRIVAL_SIZE bytes) at its edge, as the socket's own buffer would hold
 * it: the main thread's reads take those bytes first, so the server's
 * thread makes no receive call for a request read whole.
 * Incoming calls are accepted by the network thread onto a free peer tied
 * to the listener. With none free the call waits for the main thread:
 * while a tied peer is ending its last call (the far end hung up, or a
 * release or disconnect is under way) the call waits for it, at most
 * OT_CALL_WAIT_SECONDS; otherwise the glue's supplier is asked (the ear's
 * code 3), and without a peer from it the call is refused (reset).
 *
 * A station's main thread (no server in the process) waiting in the
 * layer's wait (_CLS_WAIT) records the events of its own outgoing
 * connections itself, in the same way: their sockets are watched by its
 * own set first, both watches exclusive, so an arrival while it waits
 * wakes it alone, not the network thread and then it. An exclusive watch
 * does not tell the far end's shut: the network thread asks the socket at
 * each arrival; the main thread asks only when no later arrival follows
 * (in a run of requests and answers, never).
 *
 * A second thread, the sender, makes the sends, so that the main thread
 * does not wait in the kernel's work of each one (on loopback, the
 * receiving end's too). A write of at most OT_STAGE_SIZE bytes is copied
 * into the peer's stage like a held write and done at once; the stage is
 * handed to the sender whole (at the push, a plain write, or a segment's
 * worth) and a second buffer takes what follows. The sender sends what it
 * was handed as far as the socket takes it, the rest on the socket's
 * may-send edges, and reports it sent (OT_EV_SENT) or failed
 * (OT_EV_SENDFAIL); while it still has the last stage the next waits, and
 * a write the stage has no room for is refused. An orderly release waits
 * for both. Larger writes, and a process forked from the engine's, send
 * on the main thread from the caller's buffer.
 *
 * Peer state bits (OT_PS_*); OT_PS_CONNECTED (bound, may send, may
 * receive) is the connected state. Pending actions (OT_PA_*) run in the
 * peer idle in the order unbind-release-dispose allows.
 *
 * Time limits: connect 20 s, orderly release 3 s (then an abortive close),
 * synchronous open 30 s, close 5 s; a busy listening port is re-bound every
 * 5 s, 12 times, then reported as in use.
 *
 * Listeners bind to 127.0.0.1 unless the layer's listen-all setting is on.
 * A connection to 127.0.0.1 goes to 127.0.0.1.
 *
 * A held write may be kept instead of copied (a packet's whole wire form):
 * the stage then goes as a list of pieces, its copied bytes and the kept
 * buffers in write order, sent in one call from where they lie; each kept
 * buffer is given back on the main thread once its batch is sent, or when
 * the endpoint or the write is dropped (after any send of it under way).
 *
 * Invariants:
 *  (1) A peer's fd and generation change only under the critical region;
 *      the notifier drops events whose generation is not the peer's.
 *  (2) A peer is freed only by the engine idle after OT_PEER_DISPOSE, once
 *      it has no endpoint; its hook is cleared by the dispose, so no hook
 *      reaches a killed pipe.
 *  (3) A write's buffer stays the caller's until the write state leaves 1:
 *      the tail of a write larger than the stage is sent from it (no
 *      copy). A detach waits for the sender's send under way on its
 *      endpoint and drops one not begun, so no send reaches a closed or
 *      reused descriptor or a buffer let go.
 *  (4) Staged bytes leave before any later write's bytes: a plain write,
 *      the push and an orderly release send the stage first; while its
 *      unsent tail waits, the peer is writing and takes no new write.
 */
#pragma once
#include <atomic>
#include <cstdint>

#include "comm/pipe.h"
#include "core/async.h"
#include "core/cpt.h"
#include "core/memory.h"

struct OT_PEER;
struct OT_EAR;
struct OT_KEPT;   // writes sent from their owner's buffer (tcp.cpp)

// Gives a kept write's buffer back to its owner once sent or dropped (main thread).
typedef void (*OT_KEEP_RELEASE)(void *keep);

// Peer kinds.
enum : uint32_t {
    OT_KIND_TCP  = 1,
    OT_KIND_ADSP = 3,
    OT_KIND_PAP  = 4,
};

// Peer options.
enum : uint32_t {
    OT_PO_OUTGOING   = 1,
    OT_PO_KEEPALIVE  = 2,
    OT_PO_NODELAY    = 4,
    OT_PO_TIED       = 8,
    OT_PO_EOM        = 16,
};

// Pending actions.
enum : uint32_t {
    OT_PA_UNBIND  = 1,
    OT_PA_RELEASE = 2,
    OT_PA_DISPOSE = 4,
};

// Peer state bits.
enum : uint32_t {
    OT_PS_CONNECTING   = 1,
    OT_PS_DISCONNECT   = 2,     // disconnect requested locally
    OT_PS_BOUND        = 4,
    OT_PS_REPORT_CLOSE = 8,     // report "closed" when unbound
    OT_PS_WRITING      = 16,
    OT_PS_MAY_SEND     = 32,
    OT_PS_MAY_RECEIVE  = 64,
    OT_PS_DATA         = 128,   // set by the notifier
    OT_PS_DEADLINE     = 256,
    OT_PS_ABORTED      = 512,
    OT_PS_TIMED_OUT    = 1024,
    OT_PS_CONNECTED    = 100,
};

// Who reads a peer's socket, where the network thread reads its arrivals.
enum : uint8_t {
    OT_AR_FREE = 0,   // nobody: the network thread may read at the next edge
    OT_AR_NET  = 1,   // the network thread is reading into arrival
    OT_AR_FULL = 2,   // arrival holds what it read, for the main thread
    OT_AR_MAIN = 3,   // the main thread is reading the socket itself
};

// Peer hook codes.
enum : int16_t {
    OT_PEER_H_CONNECT_FAILED = 1,    // argument: the error
    OT_PEER_H_CONFIRMED      = 2,
    OT_PEER_H_CONNECTING     = 3,    // second argument: the local port
    OT_PEER_H_BIND_FAILED    = 4,    // argument: the error
    OT_PEER_H_BOUND          = 5,
    OT_PEER_H_CONNECTED      = 6,    // second argument: the remote IPv4 address
    OT_PEER_H_CLOSED         = 7,    // argument: the reason
    OT_PEER_H_DATA           = 8,
    OT_PEER_H_WRITE_STARTED  = 9,
    OT_PEER_H_WRITE_DONE     = 10,   // argument: the error, 0 for success
    OT_PEER_H_WAKE           = 11,   // the network thread queued events (peer idle)
};

// Events queued by the notifier (and by the main thread for itself).
enum : uint32_t {
    OT_EV_CONNECT    = 1,   // connect confirmation
    OT_EV_PASSCON    = 2,   // an accepted call arrived on this peer
    OT_EV_DATA       = 3,
    OT_EV_GODATA     = 4,   // may send again
    OT_EV_DISCONNECT = 5,
    OT_EV_ORDREL     = 6,   // orderly release from the peer
    OT_EV_MEMREL     = 7,   // memory released: result = bytes handed on
    OT_EV_SENDFAIL   = 8,   // the sender's send failed: result = the error
    OT_EV_SENT       = 9,   // the sender has sent the stage it was handed
};

// The engine's own error codes.
enum : int32_t {
    OT_ERR_NO_COUNT  = -2989,   // a write released with no count
    OT_ERR_TIMEOUT   = -2990,
    OT_ERR_CANCELLED = -2991,
    OT_ERR_REFUSED   = -2993,   // refused, reset or dropped without a code
};

constexpr uint32_t OT_PEER_QUEUE         = 40;
constexpr uint32_t OT_BUFSIZE            = 8192;
constexpr uint32_t OT_INPUT_SIZE         = 256u << 10;   // bytes read ahead per peer
constexpr uint32_t OT_DIRECT_READ        = 32u << 10;    // a read wanting this much more takes it from the socket
constexpr uint32_t OT_INPUT_SMALL        = 4u << 10;     // read ahead at a time for a reader of large blocks,
constexpr uint32_t OT_INPUT_LOW          = 64;           // when it holds less than this
constexpr uint32_t OT_STAGE_SIZE         = 256u << 10;   // held writes joined into one send
constexpr uint32_t OT_STAGE_FLUSH        = 64u << 10;    // a stage this full goes out without waiting for the push
constexpr uint32_t OT_CONNECT_SECONDS    = 20;
constexpr uint32_t OT_RELEASE_SECONDS    = 3;
constexpr uint32_t OT_CALL_WAIT_SECONDS  = 5;   // a call waits for a peer ending its last one
constexpr uint32_t OT_KEEPALIVE_SECONDS  = 120;
constexpr uint32_t OT_BIND_RETRY_SECONDS = 5;
constexpr uint32_t OT_BIND_RETRIES       = 12;
constexpr uint32_t OT_ARRIVAL_SIZE       = 16u << 10;   // read by the network thread at an edge
constexpr uint32_t OT_SHUT_CHECK_IDLES   = 64;   // idles of a peer before an arrival's shut is asked
constexpr uint32_t OT_FLUSH_CHUNK        = 100;
constexpr uint32_t OT_FLUSH_SECONDS      = 100;
constexpr uint32_t CLS_TCP_OPEN_SECONDS  = 30;
constexpr uint32_t CLS_TCP_CLOSE_SECONDS = 5;

typedef void (*OT_PEER_HOOK)(OT_PEER *peer, int16_t code, int32_t arg, uint32_t arg2, void *ref);
// The glue's supplier of a peer for a call no tied peer was free for (main thread).
typedef OT_PEER *(*OT_EAR_SUPPLY)(OT_EAR *ear, void *ref);

// An event taken from a peer's queue, to be handled.
struct OT_TAKEN {
    uint32_t event;
    int32_t result;
};
struct OT_EVENT {
    LLD links;
    uint32_t event;
    int32_t result;
};

struct OT_PEER {
    LLD links;
    OT_EAR *ear;                 // the listener it accepts for (OT_PO_TIED)
    int fd;                      // -1: no endpoint
    uint32_t gen;                // the endpoint's generation
    uint32_t options;            // OT_PO_*
    uint32_t pending;            // OT_PA_*
    std::atomic<uint32_t> state; // OT_PS_*; the notifier reads it
    uint32_t kind;               // OT_KIND_*
    CPT deadline;
    uint8_t endOfMessage;
    uint8_t destroyOnUnbind;
    uint8_t noMoreData;
    // The data edges the notifier has seen, and how many of them a receive
    // that found the socket drained began after (main thread): a data event
    // with no edge past those brings nothing to read.
    std::atomic<uint32_t> dataEdges;
    uint32_t drainedEdges;
    std::atomic<uint8_t> peerShut;   // the far end stopped sending (notifier)
    std::atomic<uint8_t> woken;      // the notifier queued events since the last idle
    uint8_t noShutEvent;         // its watch does not tell the far end's shut (region held)
    // An arrival the main thread took in its own wait, whose far end's shut
    // is asked only if no later arrival comes (one would prove none came
    // with it): at the end of the next own wait without one, or after
    // OT_SHUT_CHECK_IDLES idles of the peer (region held to set).
    std::atomic<uint8_t> shutUnchecked;
    uint8_t uncheckedIdles;      // main thread
    uint8_t connectSeen;         // the notifier reported the connect's outcome
    uint8_t eofQueued;           // the far end's end was queued once
    uint8_t abortive;            // the endpoint goes with a reset, not in order
    uint8_t notDestroyedReported;
    int32_t lastError;
    uint32_t remoteIP;
    uint16_t remotePort;
    uint32_t listenSeq;          // non-zero while a call is being taken on it
    OT_EVENT *queue;             // pending events, in order
    OT_EVENT *freeList;
    OT_TAKEN taken[OT_PEER_QUEUE];   // taken from the queue, handled from takenAt on (main thread)
    uint32_t takenAt, takenCount;
    uint8_t dataQueued;          // coalescing: a data event waits
    uint8_t goQueued;            // coalescing: a may-send event waits
    uint8_t held;                // a write with more to follow waits for the push
    // Held writes are copied here and sent together at the push (or when
    // the next does not fit), so that a run of packets costs one send call
    // per stage, not one per packet; each held write is done once copied.
    uint8_t *stage;              // OT_STAGE_SIZE bytes, made at the first held write
    std::atomic<uint32_t> staged;   // bytes waiting in it, in write order (the sender takes them)
    std::atomic<uint32_t> stageFill;   // of those, the bytes copied into it (the rest are kept writes')
    OT_KEPT *kept;               // kept writes staged, with the sender and sent (region held)
    uint32_t bytesInFlight;
    OT_PEER_HOOK hook;
    void *hookRef;
    // The unsent tail (region held: the sender sends it). With the sender
    // running it lies in sendBuf, the stage last handed on; a tail counted
    // in bytesInFlight is the rest of a write sent on the main thread.
    uint32_t remaining;
    const uint8_t *tail;
    uint8_t *sendBuf;            // OT_STAGE_SIZE bytes, made at the first hand-on
    uint8_t tailCounted;
    uint8_t sendQueued;          // the sender has the peer in its queue (region held)
    uint8_t flushWanted;         // the stage follows once the sender has sent sendBuf
    uint8_t ownTail;             // the main thread sends the tail itself (region held)
    uint8_t dialled;             // the endpoint is a connection this process made (not a call taken)
    uint16_t localPort;
    uint32_t cookie;
    // Input taken from the socket ahead of the reads, so that a stream of
    // small packets costs one receive call per buffer, not several per packet.
    uint8_t *input;              // OT_INPUT_SIZE bytes, made at the first count
    uint32_t inputAt, inputEnd;  // the unread bytes lie between
    uint8_t inputEnded;          // the socket said end of file or failed behind them
    int32_t inputError;          // the failure, 0 for an end of file
    // The reader takes large blocks past the read-ahead straight from the
    // socket (a packet's body): the read-ahead then takes only a little at
    // a time, so that those bytes are not copied through it.
    std::atomic<uint8_t> directReads;
    // While the main thread reads such blocks itself, the network thread
    // stops watching for arrivals after the first one (the socket's later
    // arrivals would each wake it for nothing): the main thread watches
    // again once a receive finds the socket drained. Only for a socket
    // the network thread alone watches (watchKey: its epoll data).
    std::atomic<uint8_t> arrivalsUnwatched;
    uint8_t ownWatch;            // the main thread's waits watch it too
    uint64_t watchKey;
    // A server's accepted connection has its arrivals read by the network
    // thread at their edge into arrival (netReads); the main thread's reads
    // take what it holds into the read-ahead before they read the socket
    // themselves, which they do only while the network thread does not
    // (arrivalState, OT_AR_*). An arrival read whole costs the main thread
    // no receive call.
    uint8_t *arrival;                    // OT_ARRIVAL_SIZE bytes, made by the main thread
    uint32_t arrivalEdges;               // dataEdges when the network thread began its read
    std::atomic<uint8_t> netReads;
    std::atomic<uint8_t> arrivalState;
    std::atomic<uint8_t> arrivalBehind;  // an edge came that the network thread did not read whole
    uint32_t arrivalLength;              // what arrival holds (OT_AR_FULL)
    uint8_t arrivalEnded;                // the receive met the end of file or failed (arrivalError; 0 for the end)
    int32_t arrivalError;
    // A local release waits for the output while it moves: the bytes it
    // last saw waiting and when they are given up if none have gone.
    uint8_t releaseWaitSeen;
    uint32_t releaseWaiting;
    CPT releaseGiveUp;
    // The owner still has output: a release the far end began waits for
    // it (main thread; cleared with the endpoint).
    uint8_t releaseHeld;
};

// An accepted socket no peer was free for; its deadline is set by the
// main thread when it first looks at it (0 until then).
struct OT_CALL {
    int fd;
    uint32_t deadline;
};

struct OT_EAR {
    LLD links;
    int fd;
    uint32_t options;
    uint32_t state;              // OT_PS_BOUND once listening
    uint32_t kind;
    uint16_t queueLength;
    uint32_t bindIP;             // host order; 0 = every interface
    uint16_t bindPort;           // asked for
    uint16_t boundPort;          // as bound (0 until then)
    uint32_t bindRetries;
    CP_ASYNC_REC *retry;         // the re-bind delay, while one waits
    uint32_t cookie;
    OT_EAR_SUPPLY supply;        // may be null: refuse when no peer is free
    void *ref;
    OT_CALL *calls;              // accepted sockets waiting for a peer (growable array)
};

// The TCP transport record of a pipe.
struct CLS_PIPE_TCP {
    OT_PEER *peer;
    int16_t writeState;          // 1 writing, 0 done, negative: the last write's error
    int16_t connectState;        // 1 connecting, 0 not, negative: the last attempt's error
};

extern OT_PEER *gOT_PEERS;
extern OT_EAR *gOT_EARS;

/* ---- engine ------------------------------------------------------------------ */
int32_t _OT_INIT(void);
void _OT_KILL(void);
void _OT_IDLE(uint32_t refcon);
// Waits until the sender has made every send it was handed, as far as the
// sockets take them, and the network thread has passed on what they brought
// to endpoints of this process (a simulated sleep: the time it stands for is
// the time the network's threads would have had). At once when the engine
// does not run here.
void _OT_SETTLE(void);

// The layer's wait of a station's main thread (no server in this process):
// up to ms milliseconds, taking the events of its own connections itself
// while it waits, so that an arrival wakes it without the network thread;
// woken() tells (and clears) a wake-up asked for meanwhile. 0 when it does
// not apply here (the caller waits to be woken). _OT_WAKE_OWN ends it.
int32_t _OT_WAIT_OWN(uint32_t ms, bool (*woken)(void));
void _OT_WAKE_OWN(void);

// Another descriptor watched by the network thread: *ready is set (and the
// main thread woken) at each arrival of data, and at once when the watch
// starts. 0 when the engine is not running. The watch ends with
// OT_UNWATCH or with the engine; OT_ENGINE_RUN tells which run of the
// engine made it (0: none running).
int32_t OT_WATCH_READABLE(int fd, std::atomic<uint8_t> *ready);
void OT_UNWATCH(int fd);
uint32_t OT_ENGINE_RUN(void);

// Calls accepted for the ear that wait for a peer (any thread).
uint32_t OT_EAR_WAITING(OT_EAR *ear);

/* ---- peers (main thread) -------------------------------------------------------- */
OT_PEER *OT_PEER_CREATE(void *configuration, uint32_t kind, uint32_t options, OT_PEER_HOOK hook, void *ref);
int32_t OT_PEER_CONNECT(OT_PEER *peer, const CLS_ADR *adr);
int32_t OT_PEER_LINK_TO_EAR(OT_PEER *peer, OT_EAR *ear);
int32_t OT_PEER_WRITE(OT_PEER *peer, const void *buffer, uint32_t *size);
// A write that more bytes follow at once: the system may hold them back to
// fill whole segments until OT_PEER_PUSH (or a later plain write).
int32_t OT_PEER_WRITE_MORE(OT_PEER *peer, const void *buffer, uint32_t *size);
void OT_PEER_PUSH(OT_PEER *peer);
// A held write (as OT_PEER_WRITE_MORE) whose bytes are not copied: they are
// sent from the buffer, which stays the peer's until release(keep) gives it
// back. Only while the sender runs: -1 when the write is to be copied
// instead, 0 refused (no room yet), 1 taken (done at once, no write state).
int32_t OT_PEER_WRITE_KEPT(OT_PEER *peer, const void *buffer, uint32_t size, void *keep, OT_KEEP_RELEASE release);
// A stretch of memory a write sends.
struct OT_WRITE_PIECE {
    const void *at;
    uint32_t size;
};
constexpr uint32_t OT_SEND_NOW_PIECES = 1024;
// Sends the pieces in their order now, straight from them, as far as the
// socket takes them, on a connection this process made (a server's calls
// leave their sends to the sender thread) when nothing of the peer's waits
// to go before them (staged, held back or with the sender) and no write is
// under way: the bytes taken, 0 when the socket took none, -1 when they
// cannot go now (the caller writes them as usual, which reports a failure).
int64_t OT_PEER_SEND_NOW(OT_PEER *peer, const OT_WRITE_PIECE *pieces, uint32_t count);
int32_t OT_PEER_READ(OT_PEER *peer, void *buffer, uint32_t *size);
// A stretch of memory a read fills.
struct OT_PIECE {
    void *at;
    uint32_t size;
};
constexpr uint32_t OT_PIECES_MAX = 72;
// Reads into the pieces in their order, at most OT_INPUT_SIZE bytes: first
// what the read-ahead holds, then the rest straight from the socket in one
// receive (the read-ahead then takes a little at a time, as for a reader
// of large blocks, until OT_PEER_READ_WHOLE). *got: the bytes read.
int32_t OT_PEER_READ_PIECES(OT_PEER *peer, const OT_PIECE *pieces, uint32_t count, uint32_t *got);
// Whether a read may find bytes now without waiting for the socket's next
// arrival: OT_READ_HELD when the read-ahead holds some, OT_READ_SOCKET when
// it holds none but the socket was not found empty since its last arrival
// (and has not ended), else 0.
enum : int32_t { OT_READ_SOCKET = 1, OT_READ_HELD = 2 };
int32_t OT_PEER_MAY_READ(const OT_PEER *peer);
// Bytes read that belong to the reads after: they go back in front of what
// the read-ahead holds (at most OT_INPUT_SIZE in all). False when no room.
int32_t OT_PEER_UNREAD(OT_PEER *peer, const void *bytes, uint32_t size);
// The read-ahead takes as much as it can again.
void OT_PEER_READ_WHOLE(OT_PEER *peer);
uint16_t OT_PEER_GET_BYTECOUNT(OT_PEER *peer);
void OT_PEER_FLUSH(OT_PEER *peer);
int32_t OT_PEER_DISCONNECT(OT_PEER *peer);
void OT_PEER_DISPOSE(CLS_PIPE_TCP *record);
int32_t OT_PEER_IDLE(OT_PEER *peer);
uint32_t OT_PEER_GET_OPT_BUFSIZE(OT_PEER *peer);
// Ends a connection attempt at once as a failure with that error.
void OT_PEER_ABORT_CONNECT(OT_PEER *peer, int32_t error);

/* ---- listeners ---------------------------------------------------------------------- */
// Whether another listener holds the TCP port at the address (host order;
// 0 every interface), so that a listener made now would not bind: 1 taken,
// 0 free, -1 when it cannot be told.
int32_t OT_PORT_TAKEN(uint32_t ip, uint16_t port);
// address: the port (host order) to listen on; null for queue length 0.
OT_EAR *OT_EAR_CREATE(void *configuration, uint32_t kind, uint16_t port, uint16_t queueLength, uint32_t options,
                      OT_EAR_SUPPLY supply, void *ref);
OT_EAR *OT_EAR_FIND_BY_IP_PORT(uint32_t kind, uint16_t port);
void OT_EAR_KILL(OT_EAR *ear);

/* ---- the TCP transport ------------------------------------------------------------------ */
extern const CLS_PIPE_TRANSPORT gCLS_TCP_TRANSPORT;
// The packet layer's writes of packets queued behind each other: held back
// to fill whole segments until the push.
int32_t CLS_PIPE_TCP_WRITE_MORE(CLS_PIPE *pipe, const void *buffer, uint32_t *size);
// A packet's write sent from the packet itself (OT_PEER_WRITE_KEPT).
int32_t CLS_PIPE_TCP_WRITE_KEPT(CLS_PIPE *pipe, const void *buffer, uint32_t size, void *keep,
                                OT_KEEP_RELEASE release);
// A message's wire bytes sent straight from its pieces (OT_PEER_SEND_NOW).
int64_t CLS_PIPE_TCP_SEND_NOW(CLS_PIPE *pipe, const OT_WRITE_PIECE *pieces, uint32_t count);
void CLS_PIPE_TCP_PUSH(CLS_PIPE *pipe);
// The packet layer's reads of a message's parts straight into its block
// (OT_PEER_READ_PIECES, OT_PEER_UNREAD, OT_PEER_READ_WHOLE).
int32_t CLS_PIPE_TCP_READ_PIECES(CLS_PIPE *pipe, const OT_PIECE *pieces, uint32_t count, uint32_t *got);
int32_t CLS_PIPE_TCP_UNREAD(CLS_PIPE *pipe, const void *bytes, uint32_t size);
void CLS_PIPE_TCP_READ_WHOLE(CLS_PIPE *pipe);
int32_t CLS_PIPE_TCP_MAY_READ(CLS_PIPE *pipe);
int32_t CLS_PIPE_TCP_INIT(CLS_PIPE *pipe, int32_t listen, uint32_t port, const uint8_t *, const uint8_t *);
int32_t CLS_PIPE_TCP_OPEN_ASYNC(CLS_PIPE *pipe, uint32_t ip, int16_t port);
int32_t CLS_PIPE_TCP_OPEN(CLS_PIPE *pipe, CLS_ADR *adr);
int32_t CLS_PIPE_TCP_CLOSE(CLS_PIPE *pipe);
void CLS_PIPE_TCP_KILL(CLS_PIPE *pipe);
int32_t CLS_PIPE_TCP_READ(CLS_PIPE *pipe, void *buffer, uint32_t *size);
int32_t CLS_PIPE_TCP_WRITE(CLS_PIPE *pipe, const void *buffer, uint32_t *size);
int32_t CLS_PIPE_TCP_COUNT(CLS_PIPE *pipe, uint32_t *count);
int16_t CLS_PIPE_TCP_WDONE(CLS_PIPE *pipe);
int32_t CLS_PIPE_TCP_IDLE(CLS_PIPE *pipe);
int32_t CLS_EAR_TCP_INIT(CLS_EAR *ear, uint16_t port, uint16_t queueLength, const uint8_t *, const uint8_t *);
void CLS_EAR_TCP_KILL(CLS_EAR *ear);
void CLS_EAR_TCP_IDLE(CLS_EAR *ear);
