/*
 * ftm.h -- the file transfer manager (module bit 0x200): the engine that
 * copies or deletes files between stations on request. This part holds
 * the module record, its preferences, its start, idle and shut-down, its
 * server's control and user connections, the agents (the other stations'
 * engines it knows) and the texts of its enumerations.
 *
 * "FTM Settings" (316 bytes, big-endian, in the settings folder):
 *   OFFSET SIZE DESCRIPTION
 *   0      312  the server's settings (server.h): TCP only, 20 pipes, port 3900
 *   312    1    remove finished transfers automatically (0)
 *   313    1    reserved
 *   314    2    age in hours of the finished transfers removed (1 to 48, 24)
 *
 * The server listens on loopback unless the process was started to listen
 * beyond it, and answers only its peers: this machine, the addresses of
 * its agents and those listed in "FTM Peers" (a text file beside "FTM
 * Settings", one dotted IPv4 address a line). A message from anyone else,
 * or one that fails its check (ftmproto.h), is freed unanswered. A peer
 * may log on over its pipe with the access manager's logon messages
 * (served where the access manager runs in this process; elsewhere a
 * logon's start is answered with a refusal); only a pipe logged on that
 * way has its transfer requests served. Where the access manager runs,
 * the server's pipes have the same guard as the access manager's server
 * (KELDACM_SERVER_GUARD): a pipe that does not log on in time is closed.
 *
 * Every connection this station opens to another's server (an agent's, a
 * file's data connection) logs on first with the proof of the user logged
 * on at this station (FTM_LOGON), and makes its first request once the
 * other station answered the proof; with nobody logged on here it asks at
 * once, and the other station serves it what needs no logon.
 *
 * Invariants:
 *  (1) gFTM is set from a successful FTM_INIT to FTM_KILL; a failed start
 *      leaves nothing (no record, no listener, no folder handles).
 *  (2) An agent's status is one of 13 to 20; its retry delay is pending
 *      only in status 13; its client is null only before it was made, after
 *      status 19 closed it, or when it could not be made (18).
 *  (3) The module is stable when no agent is connecting (13, 14, 15, 17)
 *      and neither the recovering nor the shutting-down flag is set.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/acmrec.h"
#include "app/ftmproto.h"
#include "comm/address.h"
#include "comm/server.h"
#include "core/fsspec.h"
#include "core/setrec.h"

struct CLS_CLIENT;
struct CLS_PIPE;
struct CP_ASYNC_REC;
struct MEM_POOL;
struct NTM_BASE;
struct NTM_CURS;
struct CPWIND;
struct CPELEMENT;
struct FTM_FILE_TRANSFER;
struct FTM_CONN_FILE;

constexpr uint16_t FTM_DEFAULT_PORT = 3900;
constexpr uint16_t FTM_DEFAULT_PIPES = 20;
constexpr uint16_t FTM_DEFAULT_HOURS = 24;
constexpr uint16_t FTM_HOURS_MIN = 1, FTM_HOURS_MAX = 48;
constexpr uint32_t FTM_AGENT_RETRIES = 4;
constexpr uint32_t FTM_AGENT_RETRY_SECONDS = 30;
constexpr uint32_t FTM_BLOCK_POOL_KEEP = 8;
extern const char gcFTM_VERSION[];          // "V 1.2"
extern const uint8_t gcFTM_SETTINGS_KEY[];  // "FTM Settings"
extern const uint8_t gcFTM_PEERS_KEY[];     // "FTM Peers"
extern const char gcFTM_DROP_FOLDER[];      // "FTM Drop Folder"

struct FTM_SETTINGS {
    CLS_SERVER_SETTINGS server;
    uint8_t autoRemove;
    uint8_t reserved;
    uint16_t hours;
};
static_assert(sizeof(FTM_SETTINGS) == 316 && offsetof(FTM_SETTINGS, autoRemove) == 312 &&
              offsetof(FTM_SETTINGS, hours) == 314);
void FTM_SETTINGS_DEFAULTS(FTM_SETTINGS *s);
// Host <-> big-endian, its own inverse.
void FTM_SETTINGS_SWIXEL(FTM_SETTINGS *s);
// The stored (big-endian) record: the defaults, then the file of the folder
// over them (1 read, 0 missing); and written back (1 written).
int32_t FTM_SETTINGS_READ(FTM_SETTINGS *stored, const CP_FSSPEC *folder);
int32_t FTM_SETTINGS_WRITE(const FTM_SETTINGS *stored, const CP_FSSPEC *folder);
// The record's field table, registered by KELD_APPL_REGISTER.
extern const CP_SETREC_DESC gcFTM_SETTINGS_SETREC;

// Agent statuses.
enum : uint32_t {
    FTM_AGENT_WAITING = 13,        // for the next connection attempt
    FTM_AGENT_CONNECTING = 14,
    FTM_AGENT_HANDSHAKE = 15,      // agent information requested
    FTM_AGENT_READY = 16,
    FTM_AGENT_SUSPENDED = 17,      // lost; the layer re-opens it
    FTM_AGENT_FAILED = 18,         // no retries left
    FTM_AGENT_INCOMPATIBLE = 19,   // closed at the next idle
    FTM_AGENT_CLOSED = 20,
};

// Server connection kinds.
enum : uint8_t {
    FTM_CONN_USER = 1,
    FTM_CONN_CONTROL = 2,
    FTM_CONN_DATA = 3,
};

struct FTM_MOD;

// The logon of a connection this station opened to another station's
// server, while it is under way.
struct FTM_LOGON {
    KELDACM_AUTH_START start;      // as sent
    uint8_t waiting;               // for the challenge or the result
};

struct FTM_AGENT {
    FTM_MOD *module;
    uint32_t id;                   // the agent's row in the agents table
    uint8_t name[64];              // length-prefixed, 63 characters
    CLS_ADR address;
    char dropFolder[FTM_URL_SIZE];
    CLS_CLIENT *client;
    CP_ASYNC_REC *retryDelay;
    uint32_t status;
    uint32_t retriesLeft;
    FTM_LOGON logon;
};

// A connection of the server, from its pipe's open to its close, or of a
// file transfer to this station while it runs (pipe 0, its local id).
struct FTM_CONN {
    uint32_t pipe;                 // the pipe's handle
    uint32_t localId;
    FTM_CONN_FILE *file;           // the destination of a data connection
    uint8_t kind;                  // FTM_CONN_*, 0 until it announced itself
    uint8_t name[64];
    uint8_t info[256];
    uint32_t ip;
    uint32_t instance;
};

// The replies an agent hands on for the transfer they name (path,
// transfer, done), and the transfers' trigger; set by the transfers.
typedef void (*FTM_AGENT_REPLY_PROC)(FTM_AGENT *agent, uint32_t code, const void *message);
// The application's completion procedure: a transfer of this station
// ended, code 1 done, 2 failed (with its text, length-prefixed), 0 aborted;
// refcon is the module's, reference the word the transfer was asked with.
typedef int32_t (*FTM_COMPLETION)(uint32_t recordId, int32_t code, uint32_t zero, const uint8_t *text,
                                  uint32_t refcon, uint32_t reference);
struct FTM_HANDLER;

struct FTM_MOD {
    NTM_BASE *base;
    NTM_CURS *agentsCurs, *transfersCurs;
    NTM_CURS *recoveryCurs;        // while interrupted transfers are reset
    CLS_SERVER *server;
    MEM_POOL *blockPool;
    std::vector<FTM_AGENT *> agents;
    std::vector<FTM_HANDLER *> handlers;   // the first is the default handler
    std::vector<FTM_CONN> connections;
    std::vector<uint32_t> peers;   // the allowed addresses of "FTM Peers"
    std::vector<FTM_FILE_TRANSFER *> fileTransfers;   // newest first
    std::vector<std::string> roots;   // canonical folders of "FTM Roots"
    CP_FSSPEC home;                // the folder of the settings, drop folder and base
    CP_FSSPEC dropFolder;
    char dropFolderUrl[FTM_URL_SIZE];
    void *removalJob;
    FTM_SETTINGS prefs;
    CP_ASYNC_REC *interval;
    CP_ASYNC_REC *triggerDelay;
    uint32_t idCounter;
    uint8_t recovering;
    uint8_t shuttingDown;
    FTM_COMPLETION callback;
    uint32_t callbackRefcon;
};
extern FTM_MOD *gFTM;
// Where the agents hand on the replies concerning transfers (null:
// nobody listens and they are dropped).
extern FTM_AGENT_REPLY_PROC gFTM_AGENT_REPLY;


/* ---- the module ---------------------------------------------------------------- */
// 1 when running (also when it ran already), 0 when it could not start.
int32_t FTM_INIT(uint32_t unused, FTM_COMPLETION callback, uint32_t refcon);
void FTM_KILL(void);
void FTM_IDLE(void);
int32_t FTM_PREFS_LOAD(void);
int32_t FTM_PREFS_SAVE(void);
// Property 0: the version text (length-prefixed) and 1; else 0.
int32_t FTM_PROPERTY_GET(uint32_t property, uint8_t *text);
FTM_MOD *_FTM_GET(void);
int32_t _FTM_IS_STABLE(const FTM_MOD *module);
// The next id of the counter (transfer and block ids).
uint32_t _FTM_NEXT_ID(FTM_MOD *module);
// The path type of a URL at this station (FTM_PATH_*); *second gets 0.
uint32_t _FTM_RESOLVE_OBJECT_PATH(const char *url, uint32_t *second);
// Whether an answered path type takes over from the one held: the lowest
// non-zero type wins, a tie keeps the earlier holder, and a 0 held so far
// gives way to any answer.
int32_t _FTM_PATH_TYPE_TAKES_OVER(uint32_t held, uint32_t answer);
// The engine's entries in the application's table.
void FTM_REGISTER(void);

// What the manager tells its window (ui/app/ftmwind.h), filled by the
// window storey's register function; a null entry is not there (a server
// without the window, a test of the engine alone): the module runs
// without a window.
struct FTM_UI_HANDLERS {
    // The window at the module's start (1 when made; 0 stops the start),
    // shown once it runs, gone at its end.
    int32_t (*windowNew)(FTM_MOD *m);
    void (*windowShow)(FTM_MOD *m);
    void (*windowKill)(FTM_MOD *m);
    // The rows of a pane changed.
    void (*transfersChanged)(FTM_MOD *m);
    void (*agentsChanged)(FTM_MOD *m);
    void (*connectionsChanged)(FTM_MOD *m);
};
extern FTM_UI_HANDLERS gFTM_UI_HANDLERS;
// The calls of the table that are there.
void _FTM_UI_TRANSFERS_CHANGED(FTM_MOD *m);
void _FTM_UI_AGENTS_CHANGED(FTM_MOD *m);
void _FTM_UI_CONNECTIONS_CHANGED(FTM_MOD *m);

/* ---- agents ------------------------------------------------------------------ */
FTM_AGENT *_FTM_AGENT_NEW(FTM_MOD *module, uint32_t id, const uint8_t *name, const CLS_ADR *address);
FTM_AGENT *_FTM_AGENT_FIND_BY_ID(FTM_MOD *module, uint32_t id);
void _FTM_AGENT_DISPOSE(FTM_MOD *module, uint32_t id);
void _FTM_AGENT_KILL_ALL(FTM_MOD *module);
void _FTM_AGENT_IDLE_ALL(FTM_MOD *module);
uint32_t _FTM_AGENT_COUNT_CONNECTING_AGENTS(const FTM_MOD *module);
int32_t _FTM_AGENT_REQUEST_AGENT_INFO(FTM_AGENT *agent);
// Sent to every ready agent; the number of agents it went to.
uint32_t _FTM_AGENT_REQUEST_OBJECT_PATH(FTM_MOD *module, uint32_t recordId, const char *source, const char *dest,
                                        uint32_t flags);
int32_t _FTM_AGENT_REQUEST_TRANSFER(FTM_MOD *module, FTM_AGENT *agent, uint32_t recordId, const char *source,
                                    const char *dest, uint32_t priority, uint32_t flags,
                                    const FTM_AGENT_ADR *destAgent);

/* ---- texts ----------------------------------------------------------------------- */
// Length-prefixed into text (256 bytes).
void _FTM_AGENT_STATUS_TO_STRING(uint32_t status, uint8_t *text);
void _FTM_PATH_TYPE_TO_STRING(uint32_t type, uint8_t *text);
void _FTM_PRIORITY_TO_STRING(uint32_t priority, uint8_t *text);
void _FTM_STATUS_TO_STRING(uint32_t status, uint8_t *text);
void _FTM_FLAGS_TO_STRING(uint32_t flags, uint8_t *text);
void _FTM_CPFSOBJURL_TO_STRING(const char *url, uint8_t *text);

/* ---- logons of this station's connections ---------------------------------------- */
// The connection opened: the application's registration and the logon's
// start go out when a user logged on here. 1 when they did (the
// connection waits for _FTM_LOGON_DATA to end the logon), 0 when it goes
// on without a logon.
int32_t _FTM_LOGON_BEGIN(FTM_LOGON *logon, CLS_CLIENT *client);
// Where nobody can check a proof: a logon's start on the pipe is refused.
void _FTM_REFUSE_LOGON(CLS_SERVER *server, CLS_PIPE *pipe);
// A message the connection received: 1 when it was the logon's (the
// caller still frees it), with *ended set once the logon is over, proved
// or refused; 0 for any other message. A refusal is logged with
// refusedText (null: the transfers' own).
int32_t _FTM_LOGON_DATA(FTM_LOGON *logon, CLS_CLIENT *client, uint32_t type, const void *data, uint32_t size,
                        bool *ended,
                        const char *refusedText = nullptr);

/* ---- the server ------------------------------------------------------------------- */
// 1 when a peer address may talk to the server.
int32_t _FTM_PEER_ALLOWED(const FTM_MOD *module, uint32_t ip);
FTM_CONN *_FTM_CONN_FIND(FTM_MOD *module, uint32_t pipe);
