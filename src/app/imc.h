/*
 * imc.h -- the message bus between modules: requests to a module id
 * offered to the hooks registered in this process, then sent on to the
 * access-manager server (from a station) or to the station that announced
 * the module (on the server); answers back to the sender's reply hook;
 * events to every hook and window here and, through the server, to the
 * other stations.
 *
 * Bus message on the wire (52-byte header in the writer's order, then the
 * payload):
 *   0 two list words (0)   8 module id   12 code   16 zero   20 unique id
 *   24 sender's application id   28 reply hook and 32 refcon (handles of
 *   the creator, meaningless elsewhere)   36 payload size   40 server and
 *   44 pipe (server side)   48 u16 order flag 1   50 zero
 * Module entry (44 bytes, message 3310): 8 module id, 12 hook (non-zero
 * when there is one), 16 three parameters, 28 refcon, 32 running number,
 * 36 pipe, 40 registered, 41 announce.
 * Event packet (message 3309): 0 code, 4 u16 order flag, 6 target client
 * id (0 every station), 10 the data.
 * Remote reply (message 3312): 0 code, 4 data size, 8 the server's unique
 * id, 12 u16 order flag, 15 last, 16 the data.
 *
 * Invariants:
 *  (1) a pending message lives from its send until its last answer, its
 *      return (3307), a failed send, the end of a wait or the loss of the
 *      connection it went out on; its reply hook is called at most once
 *      with last set;
 *  (2) unique ids only grow;
 *  (3) a remote module id belongs to one pipe, never to an id the server
 *      serves itself.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/appl.h"

struct CLS_SERVER;
struct CLS_PIPE;

constexpr uint32_t KELDACM_IMC_HEADER_SIZE = 52;
constexpr uint32_t KELDACM_IMC_MODULE_SIZE = 44;
constexpr uint32_t KELDACM_IMC_EVENT_HEADER = 10;
constexpr uint32_t KELDACM_IMC_REPLY_HEADER = 16;
constexpr uint16_t KELDACM_IMC_NATIVE = 1;
constexpr uint32_t KELDACM_IMC_WAIT_SECONDS = 120;
// The reply code of a message nobody answers: lost with its connection, or
// returned by the server (3307) as no module there took it.
constexpr int32_t KELDACM_IMC_LOST = -1;

// Send flags.
enum : uint32_t {
    KELDACM_IMC_F_WAIT = 1,
    KELDACM_IMC_F_NOT_LOCAL = 2,
    KELDACM_IMC_F_NOT_REMOTE = 4,   // server: never to a station's module
    KELDACM_IMC_F_NOT_SERVER = 8,   // station: never to the server
};
// Hook flag: the payload is still in the sender's byte order.
constexpr uint32_t KELDACM_IMC_HF_FOREIGN = 8;
// Event broadcast flag: this process only.
constexpr uint32_t KELDACM_IMC_EF_LOCAL = 1;

// Events the bus itself reads.
enum : uint32_t {
    KELDACM_EVENT_QUIT_STATIONS = 3321,
    KELDACM_EVENT_CLIENT_GONE = 3322,
    KELDACM_CLIENT_GONE_SIZE = 324,
};
// Events the engines raise, which a station running that engine may send
// for the server to relay (the others are named by the modules that read
// them).
enum : uint32_t {
    KELDACM_EVENT_MATERIAL_MOVE = 3300,      // hardware manager
    KELDACM_EVENT_FLATTEN_PROGRESS = 3304,   // event manager
    KELDACM_EVENT_MATERIAL_RECORD = 3320,    // content engine
    KELDACM_EVENT_MATERIAL_CHANGED = 3323,   // content engine
    KELDACM_EVENT_PROXY_DONE = 3324,         // proxy manager
    KELDACM_EVENT_NEXT_PROXY = 3325,         // proxy manager
    KELDACM_EVENT_SCRIPT = 3328,             // batch manager
    KELDACM_EVENT_SCRIPT_TRIGGER = 3329,     // batch manager
    KELDACM_EVENT_SEQUENCE_LIST = 3330,      // event manager
    KELDACM_EVENT_PLAYLIST_DONE = 3338,      // event manager
    KELDCOM_EVENT_CLIP_EMPTIED = 3356,       // content engine: a copy emptied the clip
    KELDACM_EVENT_MATERIAL_ADDED = 3357,     // content engine
    KELDACM_EVENT_ISO_ITEM = 3358,           // event manager
};

struct KELDACM_IMC_HEADER {
    uint32_t link[2];
    uint32_t module;
    uint32_t code;
    uint32_t zero16;
    uint32_t uid;
    uint32_t applId;
    uint32_t replyHook;
    uint32_t replyRefcon;
    uint32_t size;
    uint32_t server;
    uint32_t pipe;
    uint16_t order;
    // Non-zero in an answer the server relays (3308) that more parts
    // follow; 0 (the last or only part) everywhere else.
    uint16_t more;
};
static_assert(sizeof(KELDACM_IMC_HEADER) == KELDACM_IMC_HEADER_SIZE && offsetof(KELDACM_IMC_HEADER, uid) == 20 &&
              offsetof(KELDACM_IMC_HEADER, size) == 36 && offsetof(KELDACM_IMC_HEADER, order) == 48);

struct KELDACM_IMC_MODULE {
    uint32_t link[2];
    uint32_t module;
    uint32_t hook;
    uint32_t param[3];
    uint32_t refcon;
    uint32_t number;
    uint32_t pipe;
    uint8_t registered;
    uint8_t announce;
    uint16_t zero42;
};
static_assert(sizeof(KELDACM_IMC_MODULE) == KELDACM_IMC_MODULE_SIZE && offsetof(KELDACM_IMC_MODULE, number) == 32 &&
              offsetof(KELDACM_IMC_MODULE, registered) == 40);

// The header's swap (the fields a reader of the other order needs: module,
// code, unique id, application id, size) and the module entry's.
void _KELDACM_IMC_SWIXEL(KELDACM_IMC_HEADER *h);
void KELDACM_IMC_MODULE_SWIXEL(KELDACM_IMC_MODULE *m);

// (code, data, size, refcon, foreignOrder, last)
typedef void (*KELDACM_IMC_REPLY_HOOK)(uint32_t code, void *data, uint32_t size, uintptr_t refcon,
                                       int32_t foreignOrder, int32_t last);

// A pending message; hooks receive it as their message argument.
struct KELDACM_IMC_MSG;

int32_t KELDACM_IMC_REGISTER_MODULE_EXT(uint32_t id, KELD_IMC_HOOK hook, uint32_t p1, uint32_t p2, uint32_t p3,
                                        uint32_t refcon, int32_t announce);
// 1 when a hook took the request or it went on (and, waiting, was answered);
// 0 when nobody can take it, it came back, or the wait ended without an answer.
int32_t KELDACM_IMC_SEND(uint32_t id, uint32_t code, const void *data, uint32_t size, KELDACM_IMC_REPLY_HOOK reply,
                         uintptr_t refcon, uint32_t flags);
int32_t KELDACM_IMC_REPLY(KELDACM_IMC_MSG *message, uint32_t code, const void *data, uint32_t size,
                          int32_t foreignOrder);
int32_t KELDACM_IMC_REPLY_EXT(KELDACM_IMC_MSG *message, uint32_t code, const void *data, uint32_t size,
                              int32_t foreignOrder, int32_t last);
// A request its hook took and will not answer: it goes, its sender hears nothing.
void KELDACM_IMC_RELEASE(KELDACM_IMC_MSG *message);
// The station's pipe a request came in on (server side); 0 for a request
// sent in this process.
uint32_t KELDACM_IMC_MSG_PIPE(const KELDACM_IMC_MSG *message);
// A module a station may serve is guarded on the server: before a request
// goes on to that station (which hears it as sent in its own process), the
// gate answers 1 when its sender may not send it (the gate says why in the
// log) or 0 to let it go. One gate a module; null takes it away.
typedef int32_t (*KELDACM_IMC_REMOTE_GATE)(KELDACM_IMC_MSG *message, uint32_t code, void *data, uint32_t size);
void KELDACM_IMC_SET_REMOTE_GATE(uint32_t id, KELDACM_IMC_REMOTE_GATE gate);
int32_t KELDACM_IMC_BROADCAST_EVENT(uint32_t code, const void *data, uint32_t size, uint32_t flags);
int32_t KELDACM_IMC_BROADCAST_EVENT_TO_CLIENT(uint32_t code, const void *data, uint32_t size, uint32_t clientId,
                                              uint32_t flags);

// The station's side of the connection: answers (3307, 3308), events
// (3309) and requests for announced modules (3311); 1 when taken (the data
// is then consumed). A returned request (3307) goes and its reply hook
// hears -1 once; a sender waiting for it gets 0.
int32_t _KELDACM_IMC_STATION_DATA(uint32_t type, void *data, uint32_t size);
// The event being delivered to the hooks and windows now: its target
// client id (0 every station) and, in fromServer, whether the server's
// connection brought it. 0 and 0 outside a delivery.
uint32_t _KELDACM_IMC_EVENT_TARGET(int32_t *fromServer);
// Announces every entry that is to be announced and is not yet registered.
void _KELDACM_IMC_ANNOUNCE_MODULES(void);
// Announces every entry that is to be announced once more: the server
// takes a station's modules only from a proved user, so a logon makes the
// announcements that went before it again.
void _KELDACM_IMC_ANNOUNCE_MODULES_AGAIN(void);
// The connection went: every message sent on it hears -1 once and goes;
// the announcements are to be made again.
void _KELDACM_IMC_CONNECTION_LOST(void);

// The server's side: 3306, 3309, 3310, 3312 from a pipe; 1 when taken.
int32_t _KELDACM_IMC_SERVER_DATA(CLS_SERVER *server, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe);
void _KELDACM_IMC_UNREGISTER_REMOTE_MODULE(uint32_t pipe);

// Pending messages and module entries (tests and the monitor).
uint32_t _KELDACM_IMC_PENDING_COUNT(void);
uint32_t _KELDACM_IMC_REMOTE_COUNT(void);
// Back to no modules and nothing pending (tests).
void _KELDACM_IMC_RESET(void);
