/*
 * vsr.h -- VSR_: the slot-server chassis driver. A chassis holds up to
 * six boards in slots 1 to 6 (encoders record clips, decoders play them,
 * slot 6 controls a VTR attached to the chassis); every slot opened on one
 * chassis address shares one chassis record, one connection (serial or
 * TCP, the VSR framing of the serial protocol engine) and one monitor.
 *
 * Settings (VSR_PREFS, 460 bytes; host order in memory, big-endian where
 * stored as a player's kind area):
 *   OFFSET SIZE DESCRIPTION                                   DEFAULT
 *   0      456  CLS_ADR of the chassis
 *   456    2    slot number, 1 to 6                           1
 *   458    1    log flag: progress messages to the log        0
 *   459    1    reserved                                      0
 *
 * The line: 38400 baud, 8 data bits, even parity, no flow control (a
 * serial connection named in the address is set so before its pipe opens).
 *
 * The chassis side (vsr.cpp): the poll cycle ('stat' continuously, each
 * open slot's status after it, identity, disk figures and the clip list
 * when asked for), the slot states reported to the owners at idle, the
 * macro engine (the chassis's long-running commands: acknowledged at once,
 * reported finished in a later 'stat' under their number), clip ids, clip
 * information and the chassis clock. The slot side (vsrslot.cpp): the
 * control actions of one slot's owner (VSR_SLOT_CONTROL) and its board
 * settings (VSR_SET_PROPERTY).
 *
 * Hook: hook(slot, event, code, 0, data, refcon): event 1 chassis status
 * by code (VSR_HOOK_*), event 2 the board is present, event 3 no usable
 * board (data: a VSR_BOARD). Completions: completion(result, data,
 * refcon), result 0 success, the chassis's result negated, -1 failure or
 * abort, -161 a retry that could not be queued, -300 a clip-list request
 * refused.
 *
 * Invariants:
 *  (1) one chassis per distinct address (CLS_ADR_COMPARE); it lives from
 *      the first VSR_NEW on the address to the VSR_KILL of its last slot.
 *  (2) macro entry i carries the BCD number of i + 1 for its whole life;
 *      an entry is free, in use (queued) or in use and running.
 *  (3) a macro completion runs at most once (cleared before it is called).
 *  (4) a hook or completion that kills a slot or the chassis leaves the
 *      record to go when the outermost call into the chassis returns.
 *
 * Threading: main thread only; each owner calls VSR_IDLE from its idle.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "comm/address.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "devices/stdp.h"

struct CLS_PIPE;
struct VSR_SLOT;
struct VSR_CHASSIS;

constexpr uint32_t VSR_PREFS_SIZE = 460;

struct VSR_PREFS {
    CLS_ADR adr;
    uint16_t slot;
    uint8_t log;
    uint8_t reserved;
};
static_assert(sizeof(VSR_PREFS) == VSR_PREFS_SIZE && offsetof(VSR_PREFS, slot) == 456 &&
              offsetof(VSR_PREFS, log) == 458);

constexpr uint16_t VSR_SLOTS = 6;
constexpr uint16_t VSR_VTR_SLOT = 6;
constexpr uint32_t VSR_MACROS = 48;
constexpr uint32_t VSR_MACRO_DATA_MAX = 100;
constexpr uint32_t VSR_NAME_MAX = 63;
constexpr uint32_t VSR_CLIPNAME_MAX = 55;

// Slot states.
enum : uint8_t {
    VSR_ST_IDLE = 0x01,
    VSR_ST_VTR_17 = 0x02,
    VSR_ST_PLAYING = 0x04,
    VSR_ST_STILL = 0x08,
    VSR_ST_SHUTTLE = 0x10,
    VSR_ST_RECORDING = 0x40,
    VSR_ST_OTHER = 0x80,
};
// Board types.
enum : uint8_t {
    VSR_BOARD_VTR = 0x10,
    VSR_BOARD_ANALOG_DECODER = 0x50,
    VSR_BOARD_SDI_ENCODER = 0x51,
    VSR_BOARD_ANALOG_ENCODER = 0x52,
    VSR_BOARD_SDI_DECODER = 0x53,
    VSR_BOARD_UNRECOGNIZED = 0xFE,
    VSR_BOARD_EMPTY = 0xFF,
};
// Chassis flags, from status byte 1, OR-ed into every slot state reported.
enum : uint32_t {
    VSR_CF_0800 = 0x0800,   // bit 0x01
    VSR_CF_1000 = 0x1000,   // bit 0x02: set while the chassis is offline
    VSR_CF_2000 = 0x2000,   // bit 0x08
    VSR_CF_0400 = 0x0400,   // bit 0x10
    VSR_CF_0100 = 0x0100,   // bit 0x20
    VSR_CF_0200 = 0x0200,   // bit 0x40
    VSR_CF_4000 = 0x4000,   // bit 0x80
};
// Hook events and the codes of event 1.
enum : int32_t {
    VSR_EV_STATUS = 1,
    VSR_EV_BOARD = 2,
    VSR_EV_NO_BOARD = 3,
    VSR_HOOK_POSITION = 1,
    VSR_HOOK_STATE = 2,
    VSR_HOOK_STATE_AGAIN = 3,
    VSR_HOOK_DISK = 4,
};
// Results.
enum : int32_t {
    VSR_OK = 0,
    VSR_ERR_FAILED = -1,
    VSR_ERR_RETRY = -161,
    VSR_ERR_LIST = -300,
};
// Macro codes (cmd1 of a 'macr' command).
enum : uint8_t {
    VSR_M_DELETE = 0x06,
    VSR_M_STOP = 0x20,
    VSR_M_PLAY_ON = 0x21,
    VSR_M_PLAY = 0x23,
    VSR_M_PLAY_AT = 0x25,
    VSR_M_RECORD = 0x2B,
    VSR_M_CUE = 0x2D,
    VSR_M_NEXT = 0x2F,
    VSR_M_SHUTTLE = 0x30,
    VSR_M_GOTO = 0x32,
    VSR_M_NAME = 0x41,
    VSR_M_LIST = 0x44,
    VSR_M_INFO = 0x45,
    VSR_M_BOARD = 0x4B,
    VSR_M_NETWORK = 0x4C,
    VSR_M_VTR = 0x4E,
};
// Macro results with a meaning of their own.
enum : uint8_t {
    VSR_R_NUMBER_IN_USE = 0xA1,   // started again under a new number
    VSR_R_DONE = 0xA4,            // counts as success
};
// VSR_BASE_CONTROL selectors.
enum : int32_t {
    VSR_BC_CLOCK = 16,
    VSR_BC_CLIPINFO = 17,
    VSR_BC_DELETE = 18,
};
// VSR_SLOT_CONTROL selectors.
enum : int32_t {
    VSR_SC_PLAY = 1,
    VSR_SC_STOP = 2,
    VSR_SC_STILL = 3,
    VSR_SC_SHUTTLE = 4,
    VSR_SC_STEP = 5,
    VSR_SC_GOTO = 6,
    VSR_SC_SELECT = 7,
    VSR_SC_FIND = 8,
    VSR_SC_ABORT = 9,
    VSR_SC_PLAY_AT = 10,
    VSR_SC_CUE = 11,
    VSR_SC_OPEN_RECORD = 12,
    VSR_SC_CLOSE_RECORD = 13,
    VSR_SC_RECORD_ON = 14,
    VSR_SC_RECORD_OFF = 15,
};
// VSR_SET_PROPERTY properties.
enum : int32_t {
    VSR_P_BITRATE = 1,
    VSR_P_INPUT = 2,
    VSR_P_5 = 5,
    VSR_P_RESOLUTION = 6,
};

typedef void (*VSR_COMPLETION_PROC)(int32_t result, const void *data, uintptr_t refcon);
typedef void (*VSR_SLOT_HOOK)(VSR_SLOT *slot, int32_t event, int32_t code, int32_t zero, const void *data,
                              uintptr_t refcon);

struct VSR_SLOT_STATUS {
    uint8_t state;
    uint32_t position;
    uint32_t loaded;
    uint32_t selected;
    uint8_t board;
    CPT recordStart, recordStop;
};
bool operator==(const VSR_SLOT_STATUS &a, const VSR_SLOT_STATUS &b);

struct VSR_MACRO {
    uint8_t code;
    uint8_t slot;
    uint8_t length;
    uint8_t data[VSR_MACRO_DATA_MAX];
    uint8_t number;
    uint8_t inUse, running, atStart;
    VSR_COMPLETION_PROC completion;
    uintptr_t refcon;
};

struct VSR_CLIPINFO {
    uint32_t id;
    uint8_t name[VSR_CLIPNAME_MAX + 1];
    uint32_t tc;
    uint8_t code;
};

// The board record of hook events 2 and 3.
struct VSR_BOARD {
    uint8_t name[VSR_NAME_MAX + 1];
    uint8_t encoder;
    uint8_t vtr;
};

struct VSR_CHASSIS {
    LLD links;
    VSR_PREFS prefs;
    CLS_PIPE *pipe;
    STDP_PORT *port;
    uint8_t bit7, pipeOpen, ready, rebooted;
    uint8_t newStatus, windowRefresh, diskRequest, identityRequest, listRequest, listBusy;
    uint8_t name[VSR_NAME_MAX + 1];
    uint32_t flags;
    uint8_t status0, status1, lastStatus0, lastStatus1;
    uint8_t runningReported;
    uint8_t version[2];
    VSR_SLOT_STATUS slots[VSR_SLOTS], previous[VSR_SLOTS];
    VSR_SLOT *slotList;
    void *monitor;
    uint8_t identity[6];
    uint32_t ip, address2, address3;
    int32_t clipCount, diskUsed, diskSize;
    VSR_MACRO macros[VSR_MACROS];
    uint16_t nextIndex;
    std::vector<uint32_t> loading;
    uint32_t lastClip;
    std::vector<uint32_t> clips;
    uint16_t infoIndex;
    std::vector<VSR_CLIPINFO> info;
    VSR_COMPLETION_PROC infoDone;
    uintptr_t infoRefcon;
    // Ours beside the record: the cookie that names it to the engine, the
    // clock requests waiting for their replies, and the calls running into it.
    uint32_t cookie;
    struct Pending {
        uint32_t id;
        VSR_COMPLETION_PROC done;
        uintptr_t refcon;
    };
    std::vector<Pending> pending;
    uint32_t pendingIds;
    uint8_t depth, dead;
};

struct VSR_SLOT {
    LLD links;
    VSR_PREFS prefs;
    VSR_CHASSIS *chassis;
    VSR_SLOT_HOOK hook;
    uintptr_t refcon;
    uint8_t boardReported;
    VSR_SLOT_STATUS *status;
    uint8_t decoder, vtr;
    VSR_CLIPINFO record;
    VSR_COMPLETION_PROC recordDone;
    uintptr_t recordRefcon;
    uint32_t cookie;   // ours: names the slot to the engine
};

// The window storey's setup dialog (4630) and chassis monitor (4631),
// filled once by its register function; unfilled, editing answers 0 and a
// chassis opens no window (it keeps its window-refresh flag all the same).
struct VSR_HANDLERS {
    int32_t (*editPrefs)(VSR_PREFS *prefs);
    void *(*monitorOpen)(VSR_CHASSIS *chassis);
    void (*monitorKill)(void *monitor);
};
extern VSR_HANDLERS gVSR_HANDLERS;

void VSR_INIT_PREFS(VSR_PREFS *prefs);
void VSR_PREFS_TO_STORED(const VSR_PREFS *prefs, uint8_t out[VSR_PREFS_SIZE]);
void VSR_PREFS_FROM_STORED(const uint8_t in[VSR_PREFS_SIZE], VSR_PREFS *prefs);
int32_t VSR_EDIT_PREFS(VSR_PREFS *prefs);
VSR_SLOT *VSR_NEW(const VSR_PREFS *prefs, VSR_SLOT_HOOK hook, uintptr_t refcon);
void VSR_KILL(VSR_SLOT **slot);
void VSR_IDLE(VSR_SLOT *slot);
// 1 accepted (the completion reports), 0 refused.
int32_t VSR_BASE_CONTROL(VSR_SLOT *slot, int32_t selector, const void *argument, VSR_COMPLETION_PROC completion,
                         uintptr_t refcon);
// 1 done at once or a macro started, 0 refused (no completion then).
int32_t VSR_SLOT_CONTROL(VSR_SLOT *slot, int32_t selector, uint32_t reserved, uint32_t clipId, const void *pointer,
                         VSR_COMPLETION_PROC completion, uintptr_t refcon, double speed);
int32_t VSR_SET_PROPERTY(VSR_SLOT *slot, int32_t property, int32_t value, VSR_COMPLETION_PROC completion,
                         uintptr_t refcon);

// The monitor's network question answered: macro 0x4C with the kind (1 IP
// address, 2 gateway, 3 network mask) and the address (a dotted quad; 0
// for text that is not one). Its disk lamps: the figures asked for again.
void VSR_MONITOR_SET_NETWORK(VSR_CHASSIS *chassis, uint8_t kind, const uint8_t *text);
void VSR_MONITOR_ASK_DISK(VSR_CHASSIS *chassis);

/* ---- inside the driver (vsr.cpp, vsrslot.cpp) ---------------------------------------------- */

// Starts a macro; 1 started (or aborted at once, its completion -1), 0
// refused by the duplicate rule or a full table (no completion then).
int32_t _VSR_BASE_MACRO_CMD(VSR_CHASSIS *chassis, uint8_t code, const void *data, uint32_t length,
                            VSR_COMPLETION_PROC completion, uintptr_t refcon, uint8_t slot);
// The next free clip id (eight BCD digits) not in the current clip list.
uint32_t _VSR_BASE_GET_FREECLIP_ID(VSR_CHASSIS *chassis);
// The result text of a macro result code.
void _VSR_MACROCODE_TO_TEXT(uint8_t code, char *text, uint32_t size);
// The board's name ("SDI Decoder" ...; "" for a type without one).
const char *_VSR_BOARD_NAME(uint8_t type);
// The slot record of a slot cookie, null when it is gone.
VSR_SLOT *_VSR_SLOT_FROM_COOKIE(uint32_t cookie);
// Queues 'cnfo' for the id; its reply goes to done with refcon.
int32_t _VSR_QUEUE_CLIPINFO(VSR_CHASSIS *chassis, uint32_t id, STDP_COMPLETION_PROC done, uint32_t refcon);
// A clip-information reply into the record (66 bytes starting 0x60); false otherwise.
bool _VSR_READ_CLIPINFO(const uint8_t *data, uint32_t length, VSR_CLIPINFO *info, uint32_t nameMax);
// BCD bytes of a number, and back.
uint8_t _VSR_BCD(uint32_t v);
uint32_t _VSR_UNBCD(uint8_t b);
// A wire time code as a position (0xFFFFFFFF for no time code).
uint32_t _VSR_POSITION(const uint8_t in[4]);
