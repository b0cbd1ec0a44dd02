/*
 * keldgc.h -- KELD_GC_: the link to a graphics server, which plays
 * graphics sequences (files of type 'KGGS') on a character generator's
 * output. A connection is a client of the packet protocol: it sends one
 * command packet at a time (open, load, eject, play, stop, make, select,
 * next), waits up to 120 s for the server's done or failed reply, passes
 * status and position reports to its hook, and keeps a remote cursor on
 * the server's table of graphics files ('GSDB' / 'GS_9').
 *
 * Prefs, 492 bytes (stored as the settings command writes them):
 *   0 client name (length-prefixed, 35 at most, in 36 bytes),
 *   36 the server's CLS_ADR in its stored form.
 *
 * A command packet is 68 bytes, big-endian, sent with its code as message
 * type (KELD_GC_PACK_*); bytes not named are zero:
 *   open: client name at 0; load: file name (67 at most) at 0; eject, stop,
 *   select, next: u32 server handle at 0; play: handle at 0 and an 8-byte
 *   start at 4 ({0xFFFFFFFF, 0} at once, else a CPT); make: handle at 0
 *   and a name at 4. A file's server handle comes from the connection's
 *   table of 20 {file reference, handle} pairs (0 when it has none).
 *
 * Server packets: 11 done and 12 failed (about the packet in flight; a
 * u32, for a done load the server handle), 13 status, 14 position (u32
 * frames, 0xFFFFFFFF none); every packet of the remote database protocol
 * goes to the cursors first.
 *
 * Main thread only; the packet pool is shared by all connections.
 */
#pragma once
#include <cstdint>

#include "comm/address.h"
#include "core/memory.h"

struct CLS_CLIENT;
struct CP_TIMER;
struct MPR_DEVICE;
struct NTM_CURS;

constexpr uint32_t KELD_GC_PREFS_SIZE = 492;
constexpr uint32_t KELD_GC_PREFS_NAME = 0;
constexpr uint32_t KELD_GC_PREFS_ADDRESS = 36;
constexpr uint32_t KELD_GC_NAME_MAX = 35;
constexpr uint32_t KELD_GC_PACKET_SIZE = 68;
constexpr uint32_t KELD_GC_FILE_NAME_MAX = 67;
constexpr uint32_t KELD_GC_HANDLES = 20;
constexpr uint32_t KELD_GC_REPLY_SECONDS = 120;
constexpr uint32_t KELD_GC_REOPEN_SECONDS = 3;
constexpr uint32_t KELD_GC_BASE = 0x47534442;    // 'GSDB'
constexpr uint32_t KELD_GC_TABLE = 0x47535F39;   // 'GS_9'
constexpr uint32_t KELD_GC_FIELD_NAME = 0x47534931;   // 'GSI1': the file's name
constexpr uint32_t KELD_GC_FIELD_OUT = 0x47534932;    // 'GSI2': its out point
constexpr uint32_t KELD_GC_CURSOR_FLAGS = 0x20081;
constexpr uint32_t KELD_GC_PLAY_AT_ONCE = 0xFFFFFFFF;
constexpr uint32_t KELD_GC_NO_POSITION = 0xFFFFFFFF;
// The texts of the link: 1 the default client name, 2-4 the prefs
// dialog's labels, 5 the host selection's prompt.
constexpr int16_t KELD_GC_STRINGS = 3399;
constexpr int16_t KELD_GC_STR_CLIENT = 1;
constexpr int16_t KELD_GC_STR_HOST_PROMPT = 5;

// Packet codes (our message types) and the server's.
enum : uint32_t {
    KELD_GC_PACK_OPEN = 2,
    KELD_GC_PACK_LOAD = 5,
    KELD_GC_PACK_EJECT = 6,
    KELD_GC_PACK_PLAY = 7,
    KELD_GC_PACK_STOP = 8,
    KELD_GC_PACK_MAKE = 9,
    KELD_GC_PACK_SELECT = 11,
    KELD_GC_PACK_NEXT = 12,
    KELD_GC_SRV_DONE = 11,
    KELD_GC_SRV_FAILED = 12,
    KELD_GC_SRV_STATUS = 13,
    KELD_GC_SRV_POSITION = 14,
};

// Hook events (value: the file reference unless said).
enum : int32_t {
    KELD_GC_EV_LOAD_DONE = 0,
    KELD_GC_EV_LOAD_FAILED = 1,
    KELD_GC_EV_SELECT_DONE = 2,
    KELD_GC_EV_PLAY_DONE = 3,
    KELD_GC_EV_MAKE_DONE = 4,
    KELD_GC_EV_STOP_DONE = 5,
    KELD_GC_EV_STOP_FAILED = 6,
    KELD_GC_EV_NEXT_DONE = 7,
    KELD_GC_EV_NEXT_FAILED = 8,
    KELD_GC_EV_EJECT_DONE = 9,
    KELD_GC_EV_EJECT_FAILED = 10,
    KELD_GC_EV_STATUS = 11,          // value: KELD_GC_ST_*
    KELD_GC_EV_POSITION = 12,        // value: frames, KELD_GC_NO_POSITION none
    KELD_GC_EV_FAILED = 13,          // value: the server's
    KELD_GC_EV_NO_REPLY = 14,
    KELD_GC_EV_OPEN_DONE = 15,       // value 0
    KELD_GC_EV_LOST = 16,            // value 0
};
enum : uint32_t {
    KELD_GC_ST_OFFLINE = 1,
    KELD_GC_ST_NO_FILE = 2,
    KELD_GC_ST_READY = 3,
    KELD_GC_ST_PLAYING = 4,
    KELD_GC_ST_STILL = 5,
};

struct KELD_GC_CONNECTION;
typedef void (*KELD_GC_HOOK)(KELD_GC_CONNECTION *connection, int32_t event, uint32_t value, uintptr_t refcon);

struct KELD_GC_PACKET {
    uint8_t bytes[KELD_GC_PACKET_SIZE];
};

// A queued command (from the shared pool).
struct KELD_GC_QUEUED {
    LLD links;
    uint32_t code;
    uint32_t fileRef;
    KELD_GC_PACKET packet;
};

struct KELD_GC_HANDLE_PAIR {
    uint32_t fileRef;   // 0: free
    uint32_t handle;
};

struct KELD_GC_CONNECTION {
    KELD_GC_HOOK hook;
    uintptr_t refcon;
    uint8_t prefs[KELD_GC_PREFS_SIZE];
    CLS_CLIENT *client;
    MPR_DEVICE *player;          // set by the player kind
    KELD_GC_QUEUED *queue;       // oldest first
    uint8_t inFlight;
    uint8_t closing;             // being killed: the client's last statuses are not acted on
    CP_TIMER *deadline;
    NTM_CURS *cursor;
    CLS_ADR address;
    KELD_GC_HANDLE_PAIR handles[KELD_GC_HANDLES];
};

// The default prefs: the default client name, the address initialised; 1.
int32_t KELD_GC_INIT_PREF(uint8_t *prefs);
// The prefs dialog of the window storey (gKELD_GC_EDIT_PREF_WIND); 1 when
// it was changed, 0 without the window storey or when cancelled.
int32_t KELD_GC_EDIT_PREF(uint8_t *prefs);
extern int32_t (*gKELD_GC_EDIT_PREF_WIND)(uint8_t *prefs);
KELD_GC_CONNECTION *KELD_GC_NEW(const uint8_t *prefs, KELD_GC_HOOK hook, uintptr_t refcon);
void KELD_GC_KILL(KELD_GC_CONNECTION **connection);
void KELD_GC_IDLE(KELD_GC_CONNECTION *connection);
// Each queues its packet: 1, or 0 when no packet could be had.
int32_t KELD_GC_LOAD_FILE(KELD_GC_CONNECTION *c, uint32_t fileRef, const uint8_t *fileName);
int32_t KELD_GC_EJECT_FILE(KELD_GC_CONNECTION *c, uint32_t fileRef);
int32_t KELD_GC_PLAY_FILE(KELD_GC_CONNECTION *c, uint32_t fileRef, const uint8_t start[8]);
int32_t KELD_GC_STOP_FILE(KELD_GC_CONNECTION *c, uint32_t fileRef);
int32_t KELD_GC_SELECT_FILE(KELD_GC_CONNECTION *c, uint32_t fileRef);
int32_t KELD_GC_NEXT_FILE(KELD_GC_CONNECTION *c, uint32_t fileRef);
int32_t KELD_GC_MAKE_FILE(KELD_GC_CONNECTION *c, uint32_t fileRef, const uint8_t *name);
