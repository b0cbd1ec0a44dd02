/*
 * gvr.h -- GVR_: the in-process media data router. Producers and consumers
 * of media register sockets; an output socket (a source) pushes data
 * blocks and data descriptions, and the router hands them to the input
 * sockets (destinations) that a crosspoint connects to it.
 *
 * gvrsock.cpp keeps the sockets, the push queue and the per-frame timer;
 * gvrrouter.cpp the routers, their levels (one per data kind), ports and
 * crosspoints. The first router made is the default router,
 * "Built-in Router".
 *
 * Invariants:
 *  (1) a destination port has at most one source port; a source socket's
 *      connection count is the number of destination ports connected to
 *      it, a destination socket's is 1 while connected, else 0.
 *  (2) port numbers start at 1; a new port takes the lowest number free in
 *      its list (a level's sources and destinations are numbered apart).
 *  (3) a hook may unregister sockets (its own or others): after every hook
 *      call the router finds its ports again by serial before touching
 *      them, so nothing freed is touched.
 *  (4) queued pushes are delivered in arrival order, at most
 *      GVR_DELIVER_PER_IDLE per idle.
 *
 * Threading: everything runs on the main thread except queued pushes
 * (GVR_SOCKET_PUSH_DATA[_EXT] without GVR_PUSH_F_NOW, and
 * GVR_SOCKET_DESCRIBE_DATA), which any thread may make: they touch only the
 * queue (under its lock), the data object pool and the socket's atomic byte
 * counters. A push with GVR_PUSH_F_NOW delivers on the caller's thread.
 */
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/async.h"
#include "core/pools.h"
#include "core/types.h"
#include "media/datadesc.h"

// The caller's description of a socket, 312 bytes.
//   OFFSET SIZE DESCRIPTION
//   0      256  name, length-prefixed
//   256    4    data kind: chooses the router level
//   260    4    owner code ('MST ', 'MPR ', ...)
//   264    24   six lookup keys
//   288    8    two words the router does not interpret
//   296    4    block size: private area; a timer output's bytes per poll
//   300    4    tick divider: a timer output is polled every N-th frame
//   304    8    extra info of the last block delivered (written by the router)
struct GVR_SOCKET_SETUP {
    uint8_t name[256];
    uint32_t dataKind;
    uint32_t owner;
    uint32_t keys[6];
    uint32_t spare[2];
    uint32_t blockSize;
    uint32_t tickDivider;
    uint8_t extraInfo[8];
};
static_assert(sizeof(GVR_SOCKET_SETUP) == 312 && offsetof(GVR_SOCKET_SETUP, keys) == 264 &&
              offsetof(GVR_SOCKET_SETUP, blockSize) == 296 && offsetof(GVR_SOCKET_SETUP, extraInfo) == 304);

constexpr uint32_t GVR_KEY_ANY = 0xFFFFFFFFu;   // a lookup key matching anything
constexpr uint32_t GVR_DELIVER_PER_IDLE = 100;

// Socket directions and modes.
enum : uint32_t {
    GVR_DIR_OUTPUT = 1,
    GVR_DIR_INPUT = 2,
    GVR_MODE_TIMER = 3,   // an output polled with GVR_SEL_FILL; other modes are alike to the router
};
// Socket options and flags.
enum : uint32_t {
    GVR_OPT_DROP = 1,        // drop blocks while the overflow flag is set
    GVR_SF_OVERFLOW = 1,
};
// Push flags, handed on to the receivers' hooks.
enum : uint32_t {
    GVR_PUSH_F_DESCRIPTION = 1,
    GVR_PUSH_F_RENAME = 8,   // a description's differing name renames the socket
    GVR_PUSH_F_EXTRA = 16,   // extra info present
    GVR_PUSH_F_NOW = 32,     // deliver at once on the caller's thread
};
// Socket properties.
enum : uint32_t {
    GVR_PROP_SETUP = 2,        // get: the 312-byte setup
    GVR_PROP_CALLER_AREA = 3,  // set: 256 bytes
    GVR_PROP_OVERFLOW = 4,     // set: value non-zero sets the overflow flag
};
// Hook selectors.
enum : uint32_t {
    GVR_SEL_FILL = 1,          // timer output: fill up to *size bytes; 1 = deliver
    GVR_SEL_DATA = 2,          // destination: a block arrives
    GVR_SEL_DESCRIPTION = 3,   // destination: a description arrives
    GVR_SEL_CONNECTED = 5,     // destination connected / source's first destination
    GVR_SEL_DEST_ADDED = 6,    // source: a destination has just been connected
    GVR_SEL_DISCONNECTED = 7,  // destination lost its source / source's last destination
    GVR_SEL_DEST_REMOVED = 8,  // source: one destination was disconnected
};
// Router events.
enum : uint32_t {
    GVR_EVENT_CONNECTED = 1,
    GVR_EVENT_DISCONNECTED = 2,
};

constexpr uint32_t GVR_DEFAULT_ROUTER = 0;   // also 0xFFFFFFFF
constexpr uint32_t GVR_SIZEOF_EXTRA = 8;

// (selector, setup, flags, data, size, data object, context, extra info,
// extra argument) -> answer. The setup is the receiver's own for
// selectors 1-3 and the peer's (or null) for the connection events.
typedef uint32_t (*GVR_DATA_HOOK)(uint32_t selector, GVR_SOCKET_SETUP *setup, uint32_t flags, void *data,
                                  uint32_t *size, MEM_OBJ *obj, uintptr_t context, uint8_t *extraInfo,
                                  uint32_t extraArg);

struct GVR_ROUTER;
// (router, source socket, destination socket, event, source port, destination port, level, refcon).
struct GVR_SOCKET;
typedef uint32_t (*GVR_EVENT_HOOK)(GVR_ROUTER *router, GVR_SOCKET *source, GVR_SOCKET *dest, uint32_t event,
                                   uint16_t sourcePort, uint16_t destPort, uint16_t level, uintptr_t refcon);

struct GVR_SOCKET {
    uint16_t connections;
    std::atomic<uint32_t> totalTxd;     // delivered out of the queue ("Total TXD")
    std::atomic<uint32_t> totalRxd;     // pushed ("Total RXD")
    std::atomic<uint32_t> secondRxd;    // pushed in the current second
    uint32_t lastSecond;                // pushed in the last whole second ("Bytes/Sec")
    uint32_t deliveries;
    uint32_t flags;                     // GVR_SF_*
    uint32_t options;                   // GVR_OPT_*
    uint8_t callerArea[256];
    uint32_t direction;
    uint32_t mode;
    GVR_SOCKET_SETUP setup;
    uint32_t tickCount;
    DATA_DESCRIPTION description;       // size 0 until the first description
    GVR_DATA_HOOK hook;
    uintptr_t context;
    uint32_t serial;                    // unique over the process's life
    uint8_t *priv;                      // setup.blockSize bytes
};

struct GVR_PORT {
    GVR_SOCKET *socket;
    uint16_t number;
    GVR_PORT *source;      // destinations: the connected source port, or none
    uint32_t serial;       // unique over the process's life
    void *treeItem;        // the monitor's row
};

struct GVR_LEVEL {
    std::vector<GVR_PORT *> sources, dests;
    uint8_t name[64];      // the data kind's name in the data-format table
    uint32_t dataKind;
    uint16_t number;       // the data kind's index in the data-format table
    void *treeItems[3];    // the monitor's level, "Sources" and "Destinations" rows
};

struct GVR_ROUTER {
    std::vector<GVR_LEVEL *> levels;
    uint32_t id;           // from 1; router ids 0 and -1 name the default router
    uint8_t name[64];
    void *monitor;         // the monitor window, or none
    uint8_t redraw;        // set by crosspoint changes
    uint8_t rebuild;       // set when levels or ports change
    uint8_t statsChanged;
    void *tree;
    CP_ASYNC_REC *task;    // the one-second statistics
    GVR_EVENT_HOOK hook;
    uintptr_t refcon;
};

// The monitor window, filled by the window storey (KELD_UI_MEDIA_REGISTER):
// opened for a new router (1 when it opened), closed with it.
struct GVR_MONITOR_HANDLERS {
    int32_t (*open)(GVR_ROUTER *r);
    void (*close)(GVR_ROUTER *r);   // the router is going
};
extern GVR_MONITOR_HANDLERS gGVR_MONITOR;

/* ---- sockets (gvrsock.cpp) ------------------------------------------------- */
GVR_SOCKET *GVR_SOCKET_REGISTER(uint32_t routerId, uint32_t direction, uint32_t mode, const GVR_SOCKET_SETUP *setup,
                                uint32_t options, GVR_DATA_HOOK hook, uintptr_t context);
int32_t GVR_SOCKET_UNREGISTER(GVR_SOCKET **variable);
GVR_SOCKET *GVR_SOCKET_FIND(const uint8_t *name, uint32_t owner, const uint32_t *keys, int32_t keyCount,
                            uint32_t ignored, uint16_t *port, uint16_t *level);
int32_t GVR_SOCKET_FIND_INDEX(GVR_SOCKET *s, uint32_t routerId, uint16_t *port, uint16_t *level);
MEM_OBJ_POOL *GVR_SOCKET_GET_POOL(void);
int32_t GVR_SOCKET_GET_PROPERTY(GVR_SOCKET *s, uint32_t code, void *out);
int32_t GVR_SOCKET_SET_PROPERTY(GVR_SOCKET *s, uint32_t code, uint32_t value, const void *data);
uint32_t GVR_SOCKET_PUSH_DATA_EXT(GVR_SOCKET *s, const void *data, uint32_t size, uint32_t flags, MEM_OBJ *obj,
                                  const uint8_t *extraInfo, uint32_t extraArg);
uint32_t GVR_SOCKET_PUSH_DATA(GVR_SOCKET *s, const void *data, uint32_t size, uint32_t flags, MEM_OBJ *obj);
int32_t GVR_SOCKET_DESCRIBE_DATA(GVR_SOCKET *s, const DATA_DESCRIPTION *d, uint32_t flags);

// Starts the layer (first registration or router request); 0 without memory.
int32_t _GVR_INIT(void);
// The push-queue delivery: the core's "GVR" idle hook.
void _GVR_IDLE(uint32_t refcon);
// The 1-frame interval: polls timer-mode outputs.
int32_t _GVR_TIMER(int32_t result, uintptr_t refcon);
// The registered socket of that serial, or none (it went away).
GVR_SOCKET *_GVR_SOCKET_FROM_SERIAL(uint32_t serial);
// Every socket in registration order (the router and its monitor walk them).
GVR_SOCKET *_GVR_SOCKET_NTH(size_t i);
// Frees every socket, router and queued push and stops the hooks: the
// process's end and the tests' fresh start.
void _GVR_RESET(void);

/* ---- routers (gvrrouter.cpp) ------------------------------------------------ */
GVR_ROUTER *GVR_ROUTER_GET(uint32_t routerId);
GVR_ROUTER *GVR_ROUTER_NEW(const uint8_t *name);
int32_t GVR_ROUTER_ADD_EVENT_HOOK(uint32_t routerId, GVR_EVENT_HOOK hook, uintptr_t refcon);
int32_t GVR_ROUTER_ADD_PORT(GVR_ROUTER *r, GVR_SOCKET *s, uint16_t *port, uint16_t *level);
int32_t GVR_ROUTER_DEL_PORT(GVR_SOCKET *s);
int32_t GVR_ROUTER_SET_CROSS(uint32_t routerId, uint16_t source, uint16_t dest, uint16_t level);
int32_t GVR_ROUTER_SET_CROSS_BY_SOCKETS(uint32_t routerId, GVR_SOCKET *source, GVR_SOCKET *dest);
GVR_SOCKET *GVR_ROUTER_GET_CROSS(uint32_t routerId, uint16_t *source, uint16_t dest, uint16_t level);
uint32_t GVR_ROUTER_PUSH_TO_SOCKET(GVR_SOCKET *s, void *data, uint32_t size, uint32_t flags, MEM_OBJ *obj,
                                   const uint8_t *extraInfo);
uint32_t GVR_ROUTER_PUSH_WITHOUT_SOCKET(uint16_t level, uint16_t dest, void *data, uint32_t size, uint32_t flags,
                                        MEM_OBJ *obj, const uint8_t *extraInfo);
// Hands a source's block or description to its connected destinations;
// 1 when any hook was called.
uint32_t _GVR_ROUTER_PUSH_DATA(GVR_SOCKET *source, void *data, uint32_t size, uint32_t flags, MEM_OBJ *obj,
                               const uint8_t *extraInfo, uint32_t extraArg);
// Whether a router id names a router (0 and -1: the default, made when missing).
GVR_ROUTER *_GVR_ROUTER_LOOKUP(uint32_t routerId, int32_t make);
// The one-second statistics of a router with a monitor.
int32_t _GVR_ROUTER_TASKS(int32_t result, uintptr_t refcon);
void _GVR_ROUTER_RESET(void);
