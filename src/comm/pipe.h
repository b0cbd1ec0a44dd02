/*
 * pipe.h -- the communications layer's state (CLS_INIT), pipes and ears.
 *
 * A pipe (CLS_PIPE) is one byte stream to one peer through a transport:
 * TCP/IP, AppleTalk, a serial line or the dummy that carries nothing. Each
 * transport is one constant CLS_PIPE_TRANSPORT registered by its kind; the
 * pipe calls it and never names its internals. A pipe tells its owner what
 * happens through its status procedure (CLS_PIPE_S_*), and reconnects by
 * itself every 10 s when its owner wants the connection kept up.
 *
 * Invariants:
 *  (1) A pipe is in exactly one owner's list from CLS_PIPE_NEW_EXTENDED to
 *      CLS_PIPE_KILL; its handle (cookie) names it until the kill.
 *  (2) CLS_PIPE_F_RECONNECT_PENDING is set only by a loss while
 *      CLS_PIPE_F_RECONNECT was set; an owner's close clears both for the
 *      transport's close, so an owner's close always reports
 *      CLS_PIPE_S_CLOSED.
 *  (3) CLS_PIPE_F_OPENING is set only while an asynchronous attempt runs;
 *      the opened and closed messages clear it.
 *  (4) A kill while the pipe is held (CLS_PIPE_HOLD) ends the pipe at once
 *      (transport, queues, list, handle) but frees its record at the last
 *      CLS_PIPE_LET_GO; until then the record reads as a closed, empty pipe
 *      whose transport does nothing, and CLS_PIPE_IS_KILLED answers 1.
 *
 * Threading: main thread only. A transport with a thread of its own never
 * calls a status procedure from it: it marks the pipe and wakes the main
 * loop, and the pipe's idle reports CLS_PIPE_S_NETWORK_EVENT. A status
 * procedure may treat that code as a signal of activity.
 */
#pragma once
#include <atomic>
#include <cstdint>

#include "comm/address.h"
#include "core/cpt.h"
#include "core/memory.h"

struct CLS_PIPE;
struct CLS_EAR;

// Transport kinds (the address kinds).
enum : uint16_t {
    CLS_PIPE_KIND_APPLETALK = CLS_ADR_KIND_APPLETALK,
    CLS_PIPE_KIND_TCPIP     = CLS_ADR_KIND_TCPIP,
    CLS_PIPE_KIND_SERIAL    = CLS_ADR_KIND_SERIAL,
    CLS_PIPE_KIND_DUMMY     = CLS_ADR_KIND_NONE,
    CLS_PIPE_KIND_COUNT     = 5,   // table size: kinds 1 to 4
};

// Pipe flag bits.
enum : uint32_t {
    CLS_PIPE_F_OPEN              = 1u << 31,
    CLS_PIPE_F_RECONNECT         = 1u << 30,   // keep the connection up
    CLS_PIPE_F_RECONNECT_PENDING = 1u << 29,   // lost while reconnect was wanted
    CLS_PIPE_F_LISTENING         = 1u << 28,
    CLS_PIPE_F_RESET_PENDING     = 1u << 27,
    CLS_PIPE_F_POLLING           = 1u << 26,
    CLS_PIPE_F_OPENING           = 1u << 25,
    CLS_PIPE_F_LOCAL             = 1u << 24,   // the peer is a process on this machine
    CLS_PIPE_F_SERVER            = 1u << 23,
    CLS_PIPE_F_FILE_COMP_MASK    = 3u << 21,   // 0 none, 1 run-length, 2 Huffman
    CLS_PIPE_F_FILE_CRYPT        = 1u << 20,
    CLS_PIPE_F_MSG_COMP_MASK     = 3u << 18,
    CLS_PIPE_F_MSG_CRYPT         = 1u << 17,
    CLS_PIPE_F_POLL_ANSWERED     = 1u << 16,
    CLS_PIPE_F_AT_EOM            = 1u << 15,
    CLS_PIPE_F_NO_FILE_PROGRESS  = 1u << 13,
    CLS_PIPE_F_BUNDLING          = 1u << 12,
    CLS_PIPE_F_INPUT_REFUSED     = 1u << 11,   // nothing more is read; the pipe is closing
};
constexpr uint32_t CLS_PIPE_F_FILE_COMP_SHIFT = 21;
constexpr uint32_t CLS_PIPE_F_MSG_COMP_SHIFT  = 18;

// Status codes of CLS_PIPE_STATUSPROC.
enum : uint16_t {
    CLS_PIPE_S_OPENED         = 1,
    CLS_PIPE_S_REOPENED       = 2,
    CLS_PIPE_S_LOST           = 3,    // reconnect pending, next attempt in 10 s
    CLS_PIPE_S_CLOSED         = 4,
    CLS_PIPE_S_OPEN_FAILED    = 5,    // not reported while reconnecting
    CLS_PIPE_S_INPUT          = 6,
    CLS_PIPE_S_WRITE_DONE     = 7,
    CLS_PIPE_S_WRITE_ERROR    = 8,
    CLS_PIPE_S_PEER_CONFIG    = 9,
    CLS_PIPE_S_PEER_IDENT     = 10,
    CLS_PIPE_S_SERVER_TIME    = 11,
    CLS_PIPE_S_OUT_EMPTY      = 12,
    CLS_PIPE_S_PACKET_SENT    = 13,
    CLS_PIPE_S_PACKET_WRITING = 14,
    CLS_PIPE_S_NETWORK_EVENT  = 15,   // the network thread queued events (pipe idle)
};

// Property selectors of CLS_PIPE_GET_PROPERTY.
enum : uint16_t {
    CLS_PIPE_PROP_ADDRESS          = 6,    // CLS_ADR, 456 bytes
    CLS_PIPE_PROP_ADDRESS_TEXT     = 7,    // length-prefixed, 256 bytes
    CLS_PIPE_PROP_PEER_IP          = 8,    // u32
    CLS_PIPE_PROP_MSG_COMPRESSION  = 9,    // u16
    CLS_PIPE_PROP_FILE_COMPRESSION = 10,   // u16
};

// Ear hook codes.
enum : int16_t {
    CLS_EAR_C_SUPPLY_PIPE = 3,   // answer a pipe for an incoming call, or null
    CLS_EAR_C_PIPE_LIST   = 4,   // answer the owner's pipe list head
    CLS_EAR_C_BOUND       = 5,   // the listener is bound (once)
};

constexpr uint32_t CLS_RECONNECT_SECONDS   = 10;
constexpr uint32_t CLS_WRITE_TIMEOUT       = 10;    // seconds, also for 0
constexpr uint32_t CLS_FLUSH_SECONDS       = 120;
constexpr uint32_t CLS_FLUSH_CHUNK         = 1000;
constexpr uint32_t CLS_PIPE_COUNT_MAX      = 65535;
constexpr uint32_t CLS_PIPE_POLL_DEFAULT   = 60;    // seconds, for an interval of 0
constexpr uint32_t CLS_PIPE_STATS          = 10;
// The watch cursor ('CURS' 2000) of the layer's synchronous waits.
constexpr int16_t CLS_CURSOR_WAIT = 2000;

typedef void (*CLS_PIPE_STATUSPROC)(CLS_PIPE *pipe, uint16_t code, uint32_t owner);
// A data chain entry: (reference, message type, data, size, pipe) -> non-zero
// when it took the message and with it the block.
typedef int32_t (*CLS_PIPE_DATAPROC)(uintptr_t reference, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe);
typedef void *(*CLS_EAR_HOOK)(CLS_EAR *ear, void *owner, int16_t code);

// One transport. Every entry may be null (the call then fails or does
// nothing); the pipe layer checks its own arguments before calling.
struct CLS_PIPE_TRANSPORT {
    const char *name;
    // listen, port (or serial index), AppleTalk name and type
    int32_t (*init)(CLS_PIPE *pipe, int32_t listen, uint32_t port, const uint8_t *atName, const uint8_t *atType);
    int32_t (*read)(CLS_PIPE *pipe, void *buffer, uint32_t *size);           // size in/out
    int32_t (*write)(CLS_PIPE *pipe, const void *buffer, uint32_t *size);    // size in/out
    int32_t (*count)(CLS_PIPE *pipe, uint32_t *count);
    int16_t (*writeDone)(CLS_PIPE *pipe);   // 1 writing, 0 done, negative: the last write's error
    int32_t (*open)(CLS_PIPE *pipe, CLS_ADR *adr);        // synchronous; may resolve adr
    int32_t (*openAsync)(CLS_PIPE *pipe);                 // starts opening pipe->address
    int32_t (*close)(CLS_PIPE *pipe);
    int32_t (*idle)(CLS_PIPE *pipe);
    void (*kill)(CLS_PIPE *pipe);
    // Listeners of this kind (null: the kind has none).
    int32_t (*earInit)(CLS_EAR *ear, uint16_t port, uint16_t queueLength, const uint8_t *atName,
                       const uint8_t *atType);
    void (*earKill)(CLS_EAR *ear);
    void (*earIdle)(CLS_EAR *ear);
    // The reconnect step clears the resolved flag and re-resolves instead
    // of reusing the stored address (AppleTalk).
    uint8_t resolveOnReconnect;
    // Non-zero while a thread of the transport has marked the pipe and left
    // its events to the pipe's idle (a quiet pipe is then served at once).
    int32_t (*pending)(const CLS_PIPE *pipe);
    // Holds (hold non-zero) or lets go the release a far end began: while
    // held, the owner still has output for it and the release waits.
    void (*holdRelease)(CLS_PIPE *pipe, int32_t hold);
};

struct CLS_PIPE_CHAIN {
    CLS_PIPE_DATAPROC function;
    uintptr_t reference;
    uint16_t skip;
};

struct CLS_PIPE {
    LLD links;
    CLS_ADR address;                 // the far end last opened
    uint32_t maxPacket;              // set by the transport, then by the peer
    uint16_t initialMaxPacket;
    uint16_t kind;                   // CLS_PIPE_KIND_*
    void *transport;                 // the transport's own record
    uint32_t owner;                  // passed to the status procedure
    uint32_t userData;
    uint32_t flags;                  // CLS_PIPE_F_*
    uint32_t pollInterval;           // seconds, 0 = 60
    uint16_t pollOutstanding;
    CPT reconnectTime;
    CPT nextPoll;
    uint8_t active;                  // servers
    uint32_t peerIP;                 // 0 while not connected
    uint32_t peerPlatform;           // four-character code
    uint8_t peerPSN[8];              // local delivery
    uint32_t peerPipe;               // the peer's pipe handle (local delivery)
    const CLS_PIPE_TRANSPORT *ops;   // read, write, count, write-done and the rest
    CLS_PIPE_STATUSPROC status;
    // Packet state of the framing: lists of pointer blocks beginning with LLD.
    void *outQueue;
    void *inQueue;
    void *curOut;
    void *partIn;
    void *assembly;                  // a multi-part message read straight into its block
    void *fileState;
    void *fileRequest;
    // Messages of outputWaitType may wait in the transport for the ones
    // that follow while outputWaiters is not 0 (CLS_PIPE_OUTPUT_WAIT).
    uint32_t outputWaitType;
    uint32_t outputWaiters;
    uint8_t outputWaiting;           // such messages wait unpushed, until outputWaitBy
    CPT outputWaitBy;
    CLS_PIPE_CHAIN *chain;           // growable array
    uint32_t chainCount;
    uint32_t stats[CLS_PIPE_STATS];
    void *identPayload;              // valid during CLS_PIPE_S_PEER_IDENT only
    uint16_t lastCount;
    uint32_t handle;                 // 32-bit handle of this pipe (cookie), never 0 while alive
    // A guarded server's watch (server.h), and the bytes of unfinished
    // messages the pipe may hold (0: the packet layer's message cap).
    uint8_t guard;                   // CLS_SERVER_G_*
    CPT admitBy;                     // closed when this passes before its owner admits it
    uint32_t watchedAs;              // the server's count of watched pipes when it was watched (the older, the lower)
    uint32_t heldMax;
    // CLS_PIPE_REPORT's period: its end (a deadline, 0 none), the lines
    // reported in it and those left out.
    uint32_t reportUntil;
    uint16_t reportLines;
    uint32_t reportsLeftOut;
    // The pipe's own code calling out to its owner holds the pipe (see
    // CLS_PIPE_HOLD); a pipe killed while held waits here for the last hold.
    uint16_t holds;
    uint8_t killed;
};

struct CLS_EAR {
    LLD links;
    void *owner;
    uint16_t kind;                   // CLS_PIPE_KIND_APPLETALK or _TCPIP
    uint16_t port;                   // 0 until bound
    void *endpoint;                  // the transport's listener
    CLS_EAR_HOOK hook;
};

// The layer's state: one per process, made by CLS_INIT, freed at exit.
struct CLS_GLOBALS {
    uint32_t idleHook;
    uint32_t killHook;
    uint8_t tcpAvailable;
    uint8_t serialAvailable;
    uint8_t atAvailable;
    uint8_t engineStarted;
    uint8_t cacheLoaded;
    uint8_t cacheDisabled;
    uint32_t mainIP;
    uint32_t hardwareWord;
    uint8_t localHostName[64];
    void *cache;                     // name cache (dnr.h), a growable array
    std::atomic<int32_t> dnrResult;  // the last look-up's completion result
    std::atomic<uint8_t> dnrBusy;    // a look-up is in flight
    uint32_t localIPs[CLS_LOCAL_IP_MAX];
    uint8_t listenAll;               // listeners bind to every interface, not loopback
};
extern CLS_GLOBALS *gCLS;

// Framing and file-transfer state of a pipe, freed at its cleanup; set by
// the module that owns that state (null: the queues are freed as lists of
// plain blocks).
extern void (*gCLS_PIPE_PACKET_CLEANUP)(CLS_PIPE *pipe);

/* ---- layer -------------------------------------------------------------------- */
int32_t CLS_INIT(void);
int32_t CLS_TCPIP_AVAILABLE(void);
int32_t CLS_ADSP_AVAILABLE(void);
// Runs the layer's exit work now (what the exit hook does).
void _CLS_KILL(uint32_t refcon);
void _CLS_IDLE(uint32_t refcon);
// Listeners made after this bind to every interface (on) or to loopback.
void CLS_SET_LISTEN_ALL(int32_t on);

// The transport of a kind, replaced (tests); answers the previous one.
const CLS_PIPE_TRANSPORT *CLS_PIPE_SET_TRANSPORT(uint16_t kind, const CLS_PIPE_TRANSPORT *t);
const CLS_PIPE_TRANSPORT *CLS_PIPE_GET_TRANSPORT(uint16_t kind);
extern const CLS_PIPE_TRANSPORT gCLS_DUMMY_TRANSPORT;

/* ---- pipes ----------------------------------------------------------------------- */
CLS_PIPE *CLS_PIPE_NEW_EXTENDED(CLS_PIPE **list, uint16_t kind, CLS_PIPE_STATUSPROC status, uint32_t owner,
                                int32_t listen, uint32_t port, const uint8_t *atName, const uint8_t *atType);
CLS_PIPE *CLS_PIPE_NEW(CLS_PIPE **list, uint16_t kind, CLS_PIPE_STATUSPROC status, uint32_t owner, int32_t listen,
                       uint32_t port);
CLS_PIPE *CLS_PIPE_NEW_AND_OPEN(CLS_PIPE **list, CLS_PIPE_STATUSPROC status, uint32_t owner, CLS_ADR *adr);
int32_t CLS_PIPE_OPEN(CLS_PIPE *pipe, CLS_ADR *adr);
int32_t CLS_PIPE_OPEN_ASYNC(CLS_PIPE *pipe, CLS_ADR *adr);
int32_t CLS_PIPE_READ(CLS_PIPE *pipe, void *buffer, uint32_t *size);
int32_t CLS_PIPE_COUNT(CLS_PIPE *pipe, uint32_t *count);
int32_t CLS_PIPE_IS_WRITE_DONE(CLS_PIPE *pipe);
uint32_t CLS_PIPE_WRITE_EXTENDED(CLS_PIPE *pipe, const void *buffer, uint32_t size, int32_t wait, uint32_t seconds);
int32_t CLS_PIPE_WRITE(CLS_PIPE *pipe, const void *buffer, uint32_t *size);
int32_t CLS_PIPE_WRITE_SYNC(CLS_PIPE *pipe, const void *buffer, uint32_t size);
int32_t CLS_PIPE_WRITE_SYNC_PSTR(CLS_PIPE *pipe, const uint8_t *text);
void CLS_PIPE_FLUSH(CLS_PIPE *pipe);
int32_t CLS_PIPE_IDLE(CLS_PIPE *pipe);
// The far end stopping its sending ends only its own stream: while held,
// the pipe stays open for the owner's output (an answer still to go), and
// the connection's release follows once the hold is let go and that output
// is out. Nothing changes for a transport without such a release.
void CLS_PIPE_HOLD_RELEASE(CLS_PIPE *pipe, int32_t hold);
int32_t CLS_PIPE_CLOSE(CLS_PIPE *pipe);
void CLS_PIPE_KILL(CLS_PIPE *pipe, CLS_PIPE **list);
int32_t CLS_PIPE_IS_OPEN(const CLS_PIPE *pipe);
// Held around a call out of the pipe's own code (a message delivered, a
// status reported) after which that code reads the pipe again: an owner may
// kill the pipe from the call, and the record stays readable until let go.
void CLS_PIPE_HOLD(CLS_PIPE *pipe);
void CLS_PIPE_LET_GO(CLS_PIPE *pipe);   // frees a pipe killed while it was held
int32_t CLS_PIPE_IS_KILLED(const CLS_PIPE *pipe);
struct CLS_PIPE_HELD {
    explicit CLS_PIPE_HELD(CLS_PIPE *p) : pipe(p) { CLS_PIPE_HOLD(pipe); }
    ~CLS_PIPE_HELD() { CLS_PIPE_LET_GO(pipe); }
    CLS_PIPE_HELD(const CLS_PIPE_HELD &) = delete;
    CLS_PIPE_HELD &operator=(const CLS_PIPE_HELD &) = delete;
    CLS_PIPE *pipe;
};

// An error line about what a pipe's peer sent, through the core's queue
// (location null: CP_CORE_ERRORC, else an error-level message there). At
// most CLS_PIPE_REPORT_LINES are reported per pipe in CLS_PIPE_REPORT_SECONDS;
// the rest are counted, and the next period starts with one line saying
// how many were left out, so a peer sending garbage cannot flood the log.
// Without a pipe every line is reported. CLS_PIPE_REPORT_DUE counts one
// line and answers 1 when it may go out (for reports of another shape).
constexpr uint16_t CLS_PIPE_REPORT_LINES = 20;
constexpr uint32_t CLS_PIPE_REPORT_SECONDS = 60;
void CLS_PIPE_REPORT(CLS_PIPE *pipe, const char *text, int32_t code, const char *info, const char *location);
int32_t CLS_PIPE_REPORT_DUE(CLS_PIPE *pipe);
uint32_t CLS_PIPE_GET_USERDATA(const CLS_PIPE *pipe);
void CLS_PIPE_SET_USERDATA(CLS_PIPE *pipe, uint32_t word);
int32_t CLS_PIPE_GET_PROPERTY(const CLS_PIPE *pipe, uint16_t selector, void *out);
int32_t CLS_PIPE_INSTALL_DATA_CHAIN(CLS_PIPE *pipe, CLS_PIPE_DATAPROC function, uintptr_t reference, uint16_t skip);
void CLS_PIPE_UNINSTALL_DATA_CHAIN(CLS_PIPE *pipe, CLS_PIPE_DATAPROC function, uintptr_t reference);
// The pipe of a handle, or null when it is gone.
CLS_PIPE *CLS_PIPE_FROM_HANDLE(uint32_t handle);

// Sent by the transports (main thread).
void CLS_PIPE_MSG_OPENED(CLS_PIPE *pipe);
void CLS_PIPE_MSG_CLOSED(CLS_PIPE *pipe);
void CLS_PIPE_STATUS(CLS_PIPE *pipe, uint16_t code);

// Synchronous waits block here between passes instead of spinning: at most
// `ms` milliseconds, less when another thread calls _CLS_WAKE (any thread).
void _CLS_WAIT(uint32_t ms);
void _CLS_WAKE(void);
// Tests: the layer's sleeps go to sleep instead (null: the real wait), so
// that a wait's time can pass on a simulated clock.
typedef void (*CLS_SLEEPER)(uint32_t ms);
void _CLS_WAIT_SET_SLEEPER(CLS_SLEEPER sleep);
// The layer's clock (the asynchronous layer's, which tests replace).
void _CLS_NOW(CPT *now);
// now + seconds
void _CLS_LATER(CPT *t, uint32_t seconds);
// 1 once the clock has reached t.
int32_t _CLS_PASSED(const CPT *t);

/* ---- listeners --------------------------------------------------------------------- */
CLS_EAR *CLS_EAR_NEW(CLS_EAR **list, CLS_EAR_HOOK hook, uint16_t kind, const uint8_t *atName, const uint8_t *atType,
                     void *owner, uint16_t port, uint16_t queueLength);
void CLS_EAR_KILL(CLS_EAR *ear, CLS_EAR **list);
int32_t CLS_EARS_IDLE(CLS_EAR **list);
