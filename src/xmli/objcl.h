/*
 * objcl.h -- KELD_PREM_: the object service's client link.
 *
 * A client connects to the object-service engine, sends requests and
 * hands every reply, event and connection notice to its owner's hook. It
 * reaches the engine one of two ways, by the remote flag of its server
 * block: over a connection of its own of the client/server layer, the
 * messages travelling as typed messages whose type is the message code
 * (identified as "PREM Client", then the open request); or, in the
 * server's own process, through the engine's data procedure, which
 * answers by calling KELD_PREM_DATA with the client.
 *
 * Messages cross in their wire form (objrec.h): an 8-byte header, then
 * the payload, big-endian. The hook gets host-order copies.
 *
 * Receiving (size counts the header; wrong sizes are dropped silently):
 *   open          80 bytes: the open reply; status 5 sets the online flag
 *                 before the hook gets 'kNGW', any other status gives
 *                 'kNGd' and leaves the client offline; other sizes give
 *                 'kNGW' without items
 *   list get put  8 + n * 428: n object records (none: items null)
 *   new mod del   436: one object record
 *   getprop       8: no items; 100 + the record's value size: one
 *   setprop       property record whose value slot names a copy of the
 *                 value (a cookie, objrec.h) while the hook runs
 *   link unlink   108: one link record; 8: no items
 *   status        784: one event status record
 * Local notices, header event flag 1: 'kNGX' the connection was lost or
 * closed (online flag cleared first), 'kNGY' a connection attempt failed.
 *
 * Lifecycle: created (idle hook "KELD PREM", opening) -> connected (open
 * request sent) -> online (accepted) -> offline on loss or close; the
 * client/server layer reconnects by itself and a re-opened pipe sends the
 * open request again. KELD_PREM_KILL ends a client in any state.
 *
 * Registration (remote only): the server reads object-service messages
 * only from a pipe whose application registered with its access manager,
 * and closes a registered pipe that does not log on. So on every connect
 * the client sends, after its identification and before the open, this
 * process's application information and a guest client. A refused
 * registration (or one that cannot be sent) is reported to the message
 * queue and gives the owner 'kNGd' without items; the client stays
 * offline until the connection is made again. A refused guest logon is
 * reported (the server will close the pipe, and the layer reconnects).
 *
 * Main thread only: the idle hook drives the client/server client, whose
 * data and status procedures run from it.
 */
#pragma once
#include <cstdint>

#include "xmli/objrec.h"

struct CLS_CLIENT;
struct KELD_PREM_CLIENT;

// (client, code, first record or null, record count, header, reference value);
// items and header are valid during the call only. The hook may send
// requests but must not kill its own client (the client/server layer is
// inside its call).
typedef void (*KELD_PREM_HOOK)(KELD_PREM_CLIENT *client, uint32_t code, const void *items, uint32_t count,
                               const KELD_PREM_HEADER *header, uint32_t refCon);

// Where a remote client's registration with the server stands.
enum : uint8_t {
    KELD_PREM_REG_NONE,       // not connected, or a local client
    KELD_PREM_REG_ASKED,      // sent, no answer yet
    KELD_PREM_REG_ACCEPTED,
    KELD_PREM_REG_REFUSED,
};

struct KELD_PREM_CLIENT {
    KELD_PREM_SERVER server;   // a copy of the caller's block
    KELD_PREM_HOOK hook;
    uint32_t refCon;
    uint32_t idleHook;         // core hook registry
    CLS_CLIENT *cls;           // remote only
    uint8_t online;            // the engine accepted the open request
    uint32_t handle;           // cookie: the client/server client's user word names us by it
    uint8_t registration;      // KELD_PREM_REG_*
    uint32_t actsFor;          // local only: the pipe whose proved user the engine checks; 0 this process's own
};

// The object-service engine of this process as local clients reach it: a
// message in wire form (the engine does not keep the block). Installed by
// the engine's start-up; null: no engine runs here, and a local client's
// requests are reported and dropped.
typedef void (*KELD_PREM_ENGINE_DATAPROC)(KELD_PREM_CLIENT *client, uint32_t code, const void *message,
                                          uint32_t size);
extern KELD_PREM_ENGINE_DATAPROC gKELD_PREM_ENGINE_DATA;

constexpr uint16_t KELD_PREM_IDLE_MASK = 3;
constexpr uint16_t KELD_PREM_IDLE_DIVIDER = 3;
constexpr const char *KELD_PREM_IDENTIFICATION = "PREM Client";

// actsFor: a local client's pipe whose proved user the engine checks (0:
// this process's own requests, which checked their user themselves).
KELD_PREM_CLIENT *KELD_PREM_INIT(const KELD_PREM_SERVER *server, KELD_PREM_HOOK hook, uint32_t refCon,
                                 uint32_t actsFor = 0);
int32_t KELD_PREM_OPEN(KELD_PREM_CLIENT *client);
void KELD_PREM_KILL(KELD_PREM_CLIENT **client);
// 0 for no client, or a remote one whose connection is not up; else 1,
// with the online flag in *online when asked.
int32_t KELD_PREM_IS_ONLINE(KELD_PREM_CLIENT *client, uint8_t *online);

// Requests: 1 when sent; 0, sending nothing, unless the client is online.
int32_t KELD_PREM_OBJ_LIST(KELD_PREM_CLIENT *client, uint32_t type, uint32_t parentType, const uint8_t *key,
                           uint8_t keyedOnly, uint32_t commandRef);
int32_t KELD_PREM_OBJ_GET(KELD_PREM_CLIENT *client, const uint8_t *key, uint32_t commandRef);
int32_t KELD_PREM_OBJ_PUT(KELD_PREM_CLIENT *client, const KELD_PREM_OBJECT *object, uint32_t commandRef);
// The value bytes are those the record's value slot names (size bytes).
int32_t KELD_PREM_OBJ_PROP_SET(KELD_PREM_CLIENT *client, const KELD_PREM_PROPERTY *property, uint32_t commandRef);

// A message to the engine: header (null: zeros), the payload in host
// order, and for setprop the value bytes the property record names.
int32_t _KELD_PREM_SEND(KELD_PREM_CLIENT *client, const void *payload, uint32_t code, uint32_t payloadSize,
                        const KELD_PREM_HEADER *header);
// A message from the engine in wire form (see above); the block stays the
// caller's.
void KELD_PREM_DATA(KELD_PREM_CLIENT *client, uint32_t code, const void *message, uint32_t size);
