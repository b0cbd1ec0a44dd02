/*
 * mprsrv.h -- the player server: other stations list this station's
 * players, subscribe to a player's description and status (pushed to them
 * as they change) and send it commands, on the client/server layer's
 * pipes. Where the hardware manager runs, the application lends its own
 * server and hands over the messages its handlers leave (MPR_CLS_SRV_MSG)
 * and its pipe states (MPR_CLS_SRV_STATUS).
 *
 * Records on the wire, big-endian:
 *
 * MPR_DEVICE_ENTRY, 76 bytes: 0 name (64, length-prefixed: the player's in
 *   a list, the subscriber's user name in a subscription), 64 u32 device
 *   id, 68 u32 setup flags, 72 u16 kind, 74 zero.
 *
 * MPR_CLS_REQUEST, 76 + N bytes: 0 zero (8), 8 u32 the sender's deadline,
 *   12 u32 sequence, 16 u32 device id, 20 u16 command, 22 zero, 24 u32 clip
 *   reference, 28 MPR_WHEN (16), 44 i32 result, 48 u32 the sender's own
 *   device id, 52 u32 completion hook (0: no completion wanted), 56 u32
 *   completion context, 60 u32 pipe, 64 u32 server (the server's words),
 *   68 u32 N, 72 N data bytes, 72 + N zero (4); after that, for command 1
 *   whose clip specification has flag 0x100 only, the clip's data.
 *
 * Every server started is kept until the layer ends. A pipe holds at most
 * MPR_SRV_PIPE_COMMANDS commands in flight and one subscription per
 * player. Status pushes go out at most once per MPR_SRV_PUSH_TICKS per
 * subscriber, descriptions at once; a push waiting in a pipe's queue is
 * replaced by a newer one of the same player.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/client.h"
#include "players/mpr.h"

enum : uint32_t {
    MPR_MSG_LIST = 0x6D707220,          // 'mpr '
    MPR_MSG_LIST_REPLY = 0x6D707221,    // 'mpr!'
    MPR_MSG_SUBSCRIBE = 0x6D707222,     // 'mpr"'
    MPR_MSG_SUBSCRIBED = 0x6D707223,    // 'mpr#'
    MPR_MSG_UNSUBSCRIBE = 0x6D707224,   // 'mpr$'
    MPR_MSG_UNSUBSCRIBED = 0x6D707225,  // 'mpr%'
    MPR_MSG_STATUS = 0x6D707226,        // 'mpr&'
    MPR_MSG_COMMAND = 0x6D707227,       // 'mpr'' (also its acknowledgement)
    MPR_MSG_COMPLETION = 0x6D707228,    // 'mpr('
    MPR_MSG_DESCRIPTION = 0x6D707229,   // 'mpr)'
};

constexpr uint16_t MPR_LIST_EMULATORS = 1;   // the list request's u16

struct MPR_DEVICE_ENTRY {
    uint8_t name[64];
    uint32_t deviceId;
    uint32_t flags;
    uint16_t kind;
    uint16_t zero;
};
static_assert(sizeof(MPR_DEVICE_ENTRY) == 76);
constexpr uint32_t MPR_DEVICE_ENTRY_SIZE = 76;
void MPR_SWIXEL_ENTRY(MPR_DEVICE_ENTRY *e);

// MPR_CLS_REQUEST offsets.
enum : uint32_t {
    MPR_REQ_SEQUENCE = 12,
    MPR_REQ_DEVICE = 16,
    MPR_REQ_COMMAND = 20,
    MPR_REQ_CLIPREF = 24,
    MPR_REQ_WHEN = 28,
    MPR_REQ_RESULT = 44,
    MPR_REQ_OWN_DEVICE = 48,
    MPR_REQ_HOOK = 52,
    MPR_REQ_CONTEXT = 56,
    MPR_REQ_PIPE = 60,
    MPR_REQ_SERVER = 64,
    MPR_REQ_SIZE = 68,
    MPR_REQ_DATA = 72,
    MPR_REQ_HEAD = 76,   // the request without data
};
// The data size a sender puts for the command; -1 for the commands whose
// data is the caller's whole block (24, 28, 31 to 33: any size).
int32_t MPR_REQ_DATA_SIZE(uint16_t command);
// The data of a command or of a completion crossing the wire, host order
// <-> big-endian in place (its own inverse); size bytes.
void MPR_SWIXEL_REQ_DATA(uint16_t command, int32_t completion, void *data, uint32_t size);

constexpr uint32_t MPR_SRV_PUSH_TICKS = 4;
constexpr uint32_t MPR_SRV_PIPE_COMMANDS = 64;
constexpr uint32_t MPR_SUBSCRIPTION_SIZE = sizeof(MPR_DESCRIPTION) + sizeof(MPR_STATUS);   // 2272

struct MPR_SUBSCRIBER {
    uint32_t device;
    void *treeItem;          // the monitor's 'user' item
    uint8_t user[64];
    CLS_SERVER *server;
    CLS_PIPE *pipe;
    uint8_t statusChanged;
    uint8_t descriptionChanged;
};

// A new server on the settings (kept until _MPR_SRV_KILL), or null.
void *_MPR_SRV_INIT(CLS_SERVER_SETTINGS *settings);
// Pushes what changed to every subscriber, then runs this layer's own
// servers (a lent server is the application's to run).
void _MPR_SRV_IDLE(void);
// The layer ends: stops every server it started and forgets every
// subscriber and command in flight.
void _MPR_SRV_KILL(void);
// The player is going: its last status goes to its subscribers at once,
// and they are dropped.
void _MPR_SRV_DEV_DISPOSED(MPR_DEVICE *device);
// Marks every subscriber of the player the block names: its status
// (description) changed.
void _MPR_SRV_DEV_STATUS_CHANGED(MPRSYS *layer, const MPR_STATUS *status);
void _MPR_SRV_DEV_DESC_CHANGED(MPRSYS *layer, const MPR_DESCRIPTION *description);
// Whether the address is one of this layer's servers (or the lent one) on
// this machine.
int32_t _MPR_SRV_IS_OWN_ADDRESS(CLS_ADR *address);

// One incoming message: 1 handled (the block is then the handler's), 0 for
// other types.
int32_t MPR_CLS_SRV_MSG(void *server, uint32_t type, void *data, uint32_t size, void *pipe);
// A pipe's state (1 opened, 4 closed).
int32_t MPR_CLS_SRV_STATUS(void *pipe, int32_t state);
// The completion of a command a station sent; context names the request.
void _MPR_CLS_SRV_DEV_COMPLETION(uint32_t device, int32_t result, uint32_t command, uint32_t clipRef, void *data,
                                 uint32_t size, uint32_t context);
// Whether a station at the address is served by this layer's own servers:
// this machine, or a peer "MPR Server Peers" names (read when the first
// server starts; with none listed the servers listen on loopback only).
int32_t _MPR_SRV_PEER_ALLOWED(uint32_t ip);
// The peers file for the settings command: a list of IPv4 addresses.
extern const CP_SETREC_DESC gcMPR_SERVER_PEERS_SETREC;
// "MPR Media Roots": the folders (":" paths, one a line, "#" starting a
// comment) whose files a clip specification from another station may
// name, by path or by object address; without the file the station's home
// folder. Any other ends -332 before it is queued.
extern const CP_SETREC_DESC gcMPR_MEDIA_ROOTS_SETREC;

// The subscribers now (tests and the monitor).
uint32_t _MPR_SRV_SUBSCRIBER_COUNT(uint32_t device);

// The access manager of this process, as the application (above the
// players) gives it at start: whether it runs here, whether a pipe proved
// its user, and that user's hardware rights word. Empty: none here, and
// the lent server's stations are not checked.
//
// An alias logs on to the server it subscribes at with the proof of the
// user logged on here: logonBegin sends the logon's start on the client and
// answers its state (null: nobody is logged on here, or it could not be
// sent: the alias goes on without one); logonData takes the server's
// answers (1 when the message was the logon's; *ended once it is over);
// logonFree ends the state. A server of this layer's own, which cannot
// check a proof, answers a logon's start with a refusal (ownServerLogon:
// 1 when the message was the logon's).
struct MPR_ACCESS_HANDLERS {
    int32_t (*running)(void);
    int32_t (*pipeProved)(uint32_t pipe);
    uint32_t (*hardwareRights)(uint32_t pipe);
    void *(*logonBegin)(CLS_CLIENT *client);
    int32_t (*logonData)(void *logon, CLS_CLIENT *client, uint32_t type, const void *data, uint32_t size,
                         int32_t *ended);
    void (*logonFree)(void *logon);
    int32_t (*ownServerLogon)(CLS_SERVER *server, CLS_PIPE *pipe, uint32_t type);
};
extern MPR_ACCESS_HANDLERS gMPR_ACCESS;
