/*
 * mst.h -- MST_: the stream module registry. Stream modules (players,
 * transcoders, meters, multiplexers, file writers) are processing blocks
 * on the default media router (gvr.h). The registry keeps an idle template
 * of every on-demand module; a crosspoint touching one of a template's
 * instantiating sockets turns it into a live instance and registers a
 * fresh template in its place; when the last connection to a live
 * instance's instantiating sockets goes, the idle disposes of it.
 *
 * A module kind hands the registry one constant MST_MODULE_DESC
 * (MST_MODULE_DECLARE, before MST_INIT); MST_INIT registers the declared
 * built-in kinds in the order of MST_BUILTIN_ORDER. The registry never
 * names a module's internals.
 *
 * Invariants:
 *  (1) module ids count up from 1 over the process's life, never reused.
 *  (2) an instantiator record has a template (waiting) or a live instance,
 *      never both; every record of one module holds the same instance.
 *  (3) at most one instance is disposed of per idle call.
 *
 * Main thread only: router events, the idle and property calls.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "media/gvr.h"

constexpr uint32_t MST_OWNER = CP_FOURCC("MST ");
constexpr uint16_t MST_MAX_SOCKETS = 20;

// Module description flags.
enum : uint32_t { MST_F_ON_DEMAND = 1 };   // instances are made from a template

// Module selectors.
enum : uint32_t {
    MST_SEL_DESCRIBE = 3,     // fill name, flags, kind, private size; non-zero accepts
    MST_SEL_START = 4,        // the template became a live instance
    MST_SEL_DISPOSE = 5,      // no connection left; non-zero: the registry frees it
    MST_SEL_IDLE = 6,         // each idle while in use
    MST_SEL_REGISTERED = 7,   // the record exists, id set: register sockets; 0 fails
    MST_SEL_PROPERTY = 8,     // data, property code (argument)
};

// Built-in module kinds.
enum : uint16_t {
    MST_KIND_AUDIO_DEMUX = 6,
    MST_KIND_AUDIO_PLAYER = 7,
    MST_KIND_AUDIO_CODEC = 8,
    MST_KIND_DV_DEMUX = 9,
    MST_KIND_AUDIO_VU = 10,
    MST_KIND_STREAM_TO_FILE = 11,
    MST_KIND_VIDEO_TRANSCODER = 12,
    MST_KIND_VIDEO_MONITOR = 13,
    MST_KIND_TVX_ENCODER = 16,
    MST_KIND_TVX_DECODER = 17,
    MST_KIND_DV_MUX = 18,
};
extern const std::span<const uint16_t> MST_BUILTIN_ORDER;

#pragma pack(push, 4)
// One socket of a module, filled at MST_SEL_REGISTERED in registration order.
struct MST_SOCKET_ENTRY {
    GVR_SOCKET_SETUP setup;
    uint16_t level;
    uint16_t port;
    uint16_t output;   // 1 output, 0 input
    uint16_t spare;
    uint32_t socket;   // the socket's serial (_GVR_SOCKET_FROM_SERIAL)
};
static_assert(sizeof(MST_SOCKET_ENTRY) == 324);

// A module's description, 6820 bytes.
struct MST_DESCRIPTION {
    uint8_t name[64];
    uint32_t id;            // written by the registry
    uint8_t spare[256];
    uint32_t flags;         // MST_F_*
    uint16_t kind;
    uint32_t privateSize;
    uint16_t socketCount;
    MST_SOCKET_ENTRY sockets[MST_MAX_SOCKETS];
};
#pragma pack(pop)
static_assert(sizeof(MST_DESCRIPTION) == 6820 && offsetof(MST_DESCRIPTION, sockets) == 340);

struct MST_TRANSCODER;
// (instance or none, selector, description or none, private area, refcon, data, argument).
typedef uint32_t (*MST_MODULE_PROC)(MST_TRANSCODER *inst, uint32_t selector, MST_DESCRIPTION *d, void *priv,
                                    uintptr_t refcon, void *data, uint32_t arg);

struct MST_TRANSCODER {
    uint16_t useCount;      // connections on its instantiating sockets
    MST_DESCRIPTION description;
    MST_MODULE_PROC proc;
    uintptr_t refcon;
    uint8_t *priv;          // description.privateSize bytes, zero-filled
};

// A built-in module kind's one descriptor.
struct MST_MODULE_DESC {
    uint16_t kind;
    MST_MODULE_PROC proc;
};

// Declares a built-in kind for MST_INIT; 0 for an unknown kind or no proc.
int32_t MST_MODULE_DECLARE(const MST_MODULE_DESC *d);
// Forgets every declared kind: a test's way back to an empty table.
void _MST_MODULES_FORGET(void);

// One socket of a module, as MST_MODULE_SOCKET registers it.
struct MST_SOCKET_PLAN {
    const char *name;           // followed by the module id in decimal
    uint32_t dataKind;
    uint32_t direction;         // GVR_DIR_*
    uint32_t mode;
    uint32_t options;           // GVR_OPT_*
    GVR_DATA_HOOK hook;         // its context is the instance
    uint8_t instantiating;      // a connection makes the instance
    uint32_t key2;              // the second lookup key
    uint32_t blockSize, tickDivider;
    const char *suffix;         // after the id, or none
};
// At MST_SEL_REGISTERED: registers the socket on the default router with
// owner MST_OWNER and records it in the description's next socket entry;
// null when it cannot be registered or the entries are full.
GVR_SOCKET *MST_MODULE_SOCKET(MST_TRANSCODER *inst, MST_DESCRIPTION *d, const MST_SOCKET_PLAN &plan);

// 1 for the uncompressed sound compressions the audio modules take as
// they are: 'NONE', 'twos', 'sowt', 'raw '.
int32_t MST_SOUND_UNCOMPRESSED(uint32_t compression);

int32_t MST_INIT(void);
uint32_t MST_REGISTER_TRANSCODER(MST_MODULE_PROC proc, uintptr_t refcon);
int32_t MST_REGISTER_INSTANCIATOR_SOCKET(MST_TRANSCODER *inst, GVR_SOCKET *s);
uint32_t MST_TRANSCODER_FIND_BY_KIND(uint16_t kind, uint32_t, uint32_t, MST_DESCRIPTION *out);
uint32_t MST_TRANSCODER_SET_PROPERTY(uint32_t id, uint32_t code, void *data);
// Frees an instance whose dispose answered 0 (it outlives its sockets
// until its own work ends, then frees itself here).
void MST_TRANSCODER_FREE(MST_TRANSCODER *t);

// The default router's event hook and the "MST" idle hook.
uint32_t _MST_GVR_ROUTER_HOOK(GVR_ROUTER *r, GVR_SOCKET *source, GVR_SOCKET *dest, uint32_t event, uint16_t,
                              uint16_t, uint16_t, uintptr_t refcon);
void _MST_IDLE_TASKS(uint32_t refcon);
// Frees the registry without calling modules (the declared kinds stay):
// the tests' fresh start, before _GVR_RESET.
void _MST_RESET(void);
