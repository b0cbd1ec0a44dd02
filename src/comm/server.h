/*
 * server.h -- CLS_SERVER: the accepting end of the packet protocol, and
 * raw servers for plain byte streams.
 *
 * From a settings record a server opens listeners and a fixed set of
 * listening pipes per transport; every pipe exists from the server's
 * creation to its kill and is in turn listening, connected and, when its
 * client leaves, listening again. Idling serves every busy pipe (one its
 * transport's thread woke counts as busy) and, of the quiet ones, at most
 * the quota (max(5, floor(sqrt(TCP pipes)))), starting where the last
 * idle stopped.
 *
 * Settings record, 312 bytes, big-endian when stored:
 *   OFFSET SIZE DESCRIPTION
 *   0      4    transports: 1 AppleTalk, 2 TCP/IP, 4 serial
 *   4      33   AppleTalk object name (32)
 *   37     33   AppleTalk type name (32)
 *   70     2    number of AppleTalk pipes
 *   72     34   local IPv4 address, dotted (filled in by CLS_SERVER_INIT)
 *   106    2    number of TCP pipes (also the listener's queue length)
 *   108    2    TCP port (signed)
 *   110    2    number of serial ports
 *   112    184  serial port indexes, u16 each (room for 92)
 *   296    4    two TCP/IP options of the settings dialog (not read here)
 *   300    1    local delivery allowed
 *   301    1    poll interval in seconds; 0 becomes 60
 *   302    2    file enciphering       304  2  file compression
 *   306    2    message compression    308  2  message enciphering
 *   310    2    zero
 *
 * Listeners keep the layer's loopback default; CLS_SERVER_IS_ADRES_OK
 * counts 127.0.0.1 and every local address as this machine.
 *
 * A server open to strangers sets a guard (CLS_SERVER_SET_GUARD): a new
 * pipe is watched until its owner admits it (CLS_SERVER_PIPE_ADMIT, once
 * its station logged on); a watched pipe holds at most heldBytes of
 * unfinished messages (packet.h) and is closed when admitSeconds pass
 * first. A connection is closed at once when its peer address already
 * holds perPeer watched pipes, or when the watched pipes would take one
 * of the last `reserved` pipes, which stay for admitted stations. With
 * evictFirstDue a newcomer that leaves fewer pipes free than the reserve
 * (at least one), or that the reserve would refuse, stays, and the
 * watched pipe whose time runs out
 * first (the oldest, unless its owner gave it more; of two due at once
 * the older) is closed instead, so that the next newcomer finds a pipe
 * as well. A pipe
 * closed by the guard (or dropped by its owner, CLS_SERVER_PIPE_DROP)
 * reads nothing more; its queued output gets one more write at the next
 * idle, then the pipe closes.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "comm/packet.h"
#include "core/setrec.h"

enum : uint32_t {
    CLS_SERVER_T_APPLETALK = 1,
    CLS_SERVER_T_TCPIP = 2,
    CLS_SERVER_T_SERIAL = 4,
};
constexpr uint32_t CLS_SERVER_SETTINGS_SIZE = 312;
constexpr uint32_t CLS_SERVER_SERIAL_MAX = 92;
constexpr uint16_t CLS_SERVER_QUOTA_MIN = 5;

// A pipe's watch (CLS_PIPE guard).
enum : uint8_t {
    CLS_SERVER_G_NONE = 0,       // no guard, or admitted
    CLS_SERVER_G_WATCHED = 1,    // not admitted yet
    CLS_SERVER_G_DROP = 2,       // to be closed at the next idle
};

// All zero: no guard.
struct CLS_SERVER_GUARD {
    uint32_t admitSeconds;   // a watched pipe is closed this long after opening (0: never)
    uint16_t perPeer;        // watched pipes one peer address may hold (0: any number)
    uint16_t reserved;       // pipes kept for admitted stations
    uint32_t heldBytes;      // bytes of unfinished messages a watched pipe may hold (0: the message cap)
    uint8_t evictFirstDue;   // a newcomer the reserve leaves no room closes the watched pipe nearest its deadline
};

struct CLS_SERVER_SETTINGS {
    uint32_t transports;
    uint8_t atName[33];
    uint8_t atType[33];
    uint16_t atPipes;
    uint8_t localIP[34];
    uint16_t tcpPipes;
    int16_t tcpPort;
    uint16_t serialCount;
    uint16_t serial[CLS_SERVER_SERIAL_MAX];
    uint32_t tcpOptions;
    uint8_t localDelivery;
    uint8_t pollInterval;
    uint16_t fileCipher;
    uint16_t fileCompression;
    uint16_t msgCompression;
    uint16_t msgCipher;
    uint16_t zero;
};
static_assert(sizeof(CLS_SERVER_SETTINGS) == CLS_SERVER_SETTINGS_SIZE &&
              offsetof(CLS_SERVER_SETTINGS, atPipes) == 70 && offsetof(CLS_SERVER_SETTINGS, tcpPipes) == 106 &&
              offsetof(CLS_SERVER_SETTINGS, serial) == 112 && offsetof(CLS_SERVER_SETTINGS, tcpOptions) == 296 &&
              offsetof(CLS_SERVER_SETTINGS, localDelivery) == 300 && offsetof(CLS_SERVER_SETTINGS, msgCipher) == 308);
// Host <-> big-endian, its own inverse.
void CLS_SERVER_SETTINGS_SWIXEL(CLS_SERVER_SETTINGS *s);

// The message compressions by name (0 none, 1 run-length, 2 Huffman).
extern const CP_SETREC_ENUM gcCLS_COMPRESSION_NAMES[3];
// The rows of a settings-record field table (core/setrec.h) for a server's
// settings at byte `base` of the record, named prefix + "Transports" and so on.
#define CLS_SERVER_SETTINGS_FIELDS(prefix, base)                                              \
    {prefix "Transports", (base) + 0, CP_SETF_UINT, 4, 0, 7, nullptr, 0, 0},                  \
    {prefix "TcpPipes", (base) + 106, CP_SETF_UINT, 2, 1, 1024, nullptr, 0, 0},              \
    {prefix "TcpPort", (base) + 108, CP_SETF_UINT, 2, 1, 65535, nullptr, 0, 0},              \
    {prefix "PollSeconds", (base) + 301, CP_SETF_UINT, 1, 0, 255, nullptr, 0, 0},            \
    {prefix "Compression", (base) + 306, CP_SETF_ENUM, 2, 0, 0, gcCLS_COMPRESSION_NAMES, 3, 0}

// (pipe, status code of pipe.h, user word)
typedef void (*CLS_SERVER_STATUSPROC)(CLS_PIPE *pipe, uint16_t code, uintptr_t user);

struct CLS_SERVER {
    LLD links;                  // gCLSSE
    CLS_SERVER_SETTINGS settings;
    CLS_PIPE *pipes;
    // The same pipes, for the check of a pipe handed in at every send
    // (they come and go with the server alone).
    std::unordered_set<const CLS_PIPE *> owned;
    CLS_PIPE *rotor;            // where the next idle starts
    CLS_EAR *ears;
    uint16_t raw;
    uint16_t quota;             // quiet pipes one idle may serve
    CLS_DATAPROC data;
    CLS_FILEPROC file;
    CLS_SERVER_STATUSPROC status;
    CLS_EAR_HOOK earHook;
    uintptr_t user;
    uint32_t handle;            // the pipes' owner word names the server by it
    CLS_SERVER_GUARD guard;
    CPT refusalLogged;          // the guard's refusals are logged at most once a period
    uint32_t watchedCount;      // pipes watched so far (CLS_PIPE.watchedAs)
    uint32_t refusalsUnlogged;
    // A raw server's bytes waiting for each pipe (CLS_SERVER_RAW_SEND): the
    // first piece stays put while the pipe writes from it.
    struct RawOut {
        std::deque<std::string> pieces;
        size_t bytes = 0;
        bool writing = false;
    };
    std::unordered_map<const CLS_PIPE *, RawOut> rawOut;
    // A raw server's pipes whose owner still owes an answer (CLS_SERVER_RAW_HOLD),
    // and the pipe whose data procedure runs.
    std::unordered_set<const CLS_PIPE *> rawHeld;
    const CLS_PIPE *rawServing = nullptr;
};
extern CLS_SERVER *gCLSSE;

CLS_SERVER *CLS_SERVER_INIT(CLS_SERVER_SETTINGS *settings, CLS_DATAPROC data, CLS_FILEPROC file,
                            CLS_SERVER_STATUSPROC status, CLS_EAR_HOOK earHook, uintptr_t user);
CLS_SERVER *CLS_SERVER_INIT_RAW(CLS_SERVER_SETTINGS *settings, CLS_DATAPROC data, CLS_SERVER_STATUSPROC status,
                                uintptr_t user);
int32_t CLS_SERVER_IDLE(CLS_SERVER *server);
// Idles every server of this process (none when called from inside one):
// a station's wait for an answer from a server in its own process.
int32_t CLS_SERVERS_IDLE_ALL(void);
void CLS_SERVER_KILL(CLS_SERVER *server);
int32_t CLS_SERVER_SEND(CLS_SERVER *server, CLS_PIPE *pipe, const void *data, uint32_t type, uint32_t size);
// CLS_SERVER_SEND of a message whose middle was run-length packed before
// (used when the pipe packs runs).
int32_t CLS_SERVER_SEND_PREPACKED(CLS_SERVER *server, CLS_PIPE *pipe, const void *data, uint32_t type, uint32_t size,
                                  const CLS_PAD_PREPACKED *prepacked);
uint32_t CLS_SERVER_SEND_EXTENDED(CLS_SERVER *server, CLS_PIPE *pipe, const void *data, uint32_t type, uint32_t size,
                                  int32_t front, int32_t replace, CLS_PAD_COMPARE compare);
uint32_t CLS_SERVER_BROADCAST(CLS_SERVER *server, const void *data, uint32_t type, uint32_t size);
uint32_t CLS_SERVER_BROADCAST_BUT_ONE(CLS_SERVER *server, CLS_PIPE *excluded, const void *data, uint32_t type,
                                      uint32_t size);
int32_t CLS_SERVER_IS_ADRES_OK(CLS_SERVER *server, CLS_ADR *adr);
// The guard for pipes opened from now on (null: none).
void CLS_SERVER_SET_GUARD(CLS_SERVER *server, const CLS_SERVER_GUARD *guard);
// The owner vouches for a watched pipe: for `seconds` more, or for good
// with 0 (the pipe may then hold messages up to the message cap). With
// CLS_SERVER_ADMIT_UNTIMED it stays watched (small messages only, counted
// in its peer's share) but is no longer closed for its time.
constexpr uint32_t CLS_SERVER_ADMIT_UNTIMED = 0xFFFFFFFF;
void CLS_SERVER_PIPE_ADMIT(CLS_SERVER *server, CLS_PIPE *pipe, uint32_t seconds);
// Closes a pipe at the server's next idle, after its queued output.
void CLS_SERVER_PIPE_DROP(CLS_SERVER *server, CLS_PIPE *pipe);
// A raw server's reply: the bytes are queued and go out in order, a piece
// of at most CLS_SERVER_RAW_PIECE bytes at a time as the pipe takes them,
// at the server's idles; nothing waits for a peer that reads slowly. 0,
// with nothing queued, when the pipe is not the server's or not open, or
// when its queue would pass CLS_SERVER_RAW_QUEUE_MAX (the caller closes a
// connection whose peer reads too little). A write that fails closes the
// pipe; a pipe's close drops what waits for it.
constexpr uint32_t CLS_SERVER_RAW_PIECE = 65535;
constexpr uint32_t CLS_SERVER_RAW_QUEUE_MAX = 16u << 20;
int32_t CLS_SERVER_RAW_SEND(CLS_SERVER *server, CLS_PIPE *pipe, const void *data, uint32_t size);
// Bytes waiting for the pipe.
uint32_t CLS_SERVER_RAW_QUEUED(const CLS_SERVER *server, const CLS_PIPE *pipe);
// A raw server's owner that will answer a request at a later idle holds
// its pipe meanwhile (hold 1), and lets go once it has queued the answer
// or has none to give (hold 0). A far end that stopped sending after its
// request has ended only its own stream: the call ends when nothing is
// owed or queued any more. The data procedure's run and a queued answer
// hold the pipe by themselves; a close ends the hold.
void CLS_SERVER_RAW_HOLD(CLS_SERVER *server, CLS_PIPE *pipe, int32_t hold);

// The guard of a door open to outside peers that prove themselves (a
// logon, or an address on a list) before they are served: a connection
// not admitted within CLS_SERVER_DOOR_SECONDS is closed, half the pipes
// (at least one) stay for admitted peers, and a newcomer the reserve
// would keep out closes the oldest connection not admitted instead. The
// owner admits a proved pipe with CLS_SERVER_PIPE_ADMIT(server, pipe, 0).
constexpr uint32_t CLS_SERVER_DOOR_SECONDS = 10;
void CLS_SERVER_GUARD_DOOR(CLS_SERVER *server);
void *CLS_SERVER_DEFAULT_EARHOOK(CLS_EAR *ear, void *server, int16_t code);
