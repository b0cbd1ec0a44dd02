/*
 * vdcp.h -- VDCP_: the disk-server controller. Drives one signal port of
 * a video disk server (and optionally one for recording) over the Video
 * Disk Control Protocol on a serial line or any pipe: port status,
 * position and remaining storage polled, the clips the workstation opened
 * on the server kept, clips cued, played, stilled, shuttled, jogged,
 * recorded and deleted, the server's ID list read with durations, and
 * timed starts run from an asynchronous timer less the configured
 * latencies. Its owner is the VDCP player kind.
 *
 * Settings (VDCP_PREFS, 1988 bytes; host order in memory, big-endian
 * where stored as a player's kind area):
 *   OFFSET SIZE DESCRIPTION                                   DEFAULT
 *   0      456  CLS_ADR of the server connection
 *   456    1    legacy port number (shown only)               0
 *   460    4    Max Shuttle, percent (0 read as 75)           75.0
 *   464    1    Omneon (set by its player kind)               0
 *   465    1    log flag: progress messages to the log        0
 *   466    1    MediaStream (set by its player kind)          0
 *   467    1    stop-as-still: a stop sends STILL             0
 *   468    2    Play Latency When Playing, frames             40
 *   470    1    Play Port ID (0 none)                         1
 *   471    1    Rec Port ID (0 none; sent less 128)           0
 *   472    4    Total Storage: hours, minutes, seconds, frames 0
 *   476    2    Play Latency When Cued, frames                40
 *   478    1    preroll: send the play latency after a select 0
 *   480    2    Latency Fix, frames, -100..100                0
 *
 * The line: 38400 baud, 8 data bits, odd parity, no flow control; the
 * pipe reopens 3 s after each loss.
 *
 * Line supervision (the engine's status, stdp.h): offline, the device
 * type and the system status are asked; online, the port status every
 * idle cycle, the position while the port is not idle, the system status
 * every 10 s. While the server says the port is busy every offered
 * command but the status request is held back.
 *
 * Completions: completion(device, action, result, data, clip id, refcon)
 * with VDCP_OK, VDCP_ERR_CUE, VDCP_ERR_ABORTED or VDCP_ERR_FAILED (a
 * control command the server never answered or refused, a list that ran
 * out of time). Hook: hook(device, 1, code, 0, data, refcon), codes
 * VDCP_HOOK_*.
 *
 * Invariants:
 *  (1) at most one cue (or record preparation) and one list request run.
 *  (2) every VDCP_REQUEST belongs to one queued command (or is removed
 *      with it); a request's completion runs at most once.
 *  (3) the ID list is the controller's: valid until the next list request
 *      or until port status byte 2 raises bit 1 or bit 2.
 *
 * Threading: main thread only; the owner calls VDCP_IDLE from its idle.
 * The timed starts run from CP_ASYNC timers and only queue commands.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/address.h"
#include "core/cpt.h"
#include "core/memory.h"

struct CLS_PIPE;
struct STDP_PORT;
struct CP_ASYNC_REC;
struct VDCP_DEVICE;

constexpr uint32_t VDCP_PREFS_SIZE = 1988;

struct VDCP_PREFS {
    CLS_ADR adr;
    uint8_t legacyPort;
    uint8_t pad0[3];
    float maxShuttle;
    uint8_t omneon;
    uint8_t log;
    uint8_t mediaStream;
    uint8_t stopAsStill;
    uint16_t latencyPlaying;
    uint8_t playPort;
    uint8_t recPort;
    uint8_t totalStorage[4];   // hours, minutes, seconds, frames
    uint16_t latencyCued;
    uint8_t preroll;
    uint8_t pad1;
    int16_t latencyFix;
    uint8_t rest[VDCP_PREFS_SIZE - 482];
};
static_assert(sizeof(VDCP_PREFS) == VDCP_PREFS_SIZE && offsetof(VDCP_PREFS, legacyPort) == 456 &&
              offsetof(VDCP_PREFS, maxShuttle) == 460 && offsetof(VDCP_PREFS, log) == 465 &&
              offsetof(VDCP_PREFS, latencyPlaying) == 468 && offsetof(VDCP_PREFS, playPort) == 470 &&
              offsetof(VDCP_PREFS, totalStorage) == 472 && offsetof(VDCP_PREFS, latencyCued) == 476 &&
              offsetof(VDCP_PREFS, preroll) == 478 && offsetof(VDCP_PREFS, latencyFix) == 480);

constexpr float VDCP_MAX_SHUTTLE_DEFAULT = 75.0f;
constexpr uint16_t VDCP_LATENCY_DEFAULT = 40;
constexpr uint32_t VDCP_ID_MAX = 255;
constexpr uint32_t VDCP_NAME_MAX = 63;

// A clip on the server: its ID (length-prefixed), duration and start.
struct VDCP_CLIPSPEC {
    uint8_t id[VDCP_ID_MAX + 1];
    uint32_t duration;
    uint32_t start;
};

struct VDCP_CLIP {
    LLD links;
    uint8_t record;
    VDCP_CLIPSPEC spec;
    uint32_t id;
};

typedef void (*VDCP_COMPLETION)(VDCP_DEVICE *device, int32_t action, int32_t result, const void *data,
                                uint32_t clipId, uintptr_t refcon);
typedef void (*VDCP_HOOK)(VDCP_DEVICE *device, int32_t one, int32_t code, int32_t zero, const void *data,
                          uintptr_t refcon);

struct VDCP_REQUEST {
    LLD links;
    VDCP_CLIP *clip;
    uint32_t action;
    VDCP_COMPLETION completion;
    uintptr_t refcon;
    uint32_t id;   // ours: names the request to its command
};

// Port actions.
enum : int32_t {
    VDCP_PLAY = 1,
    VDCP_STOP = 2,
    VDCP_STILL = 3,
    VDCP_SHUTTLE = 4,
    VDCP_GOTO = 5,
    VDCP_FFWD = 6,
    VDCP_REWIND = 7,
    VDCP_JOG = 8,
    VDCP_LOAD_FOR_PLAY = 10,
    VDCP_CLOSE_CLIP = 11,
    VDCP_NEXTPLAY = 12,
    VDCP_NEXTSTILL = 13,
    VDCP_DELETE = 14,
    VDCP_LOAD_FOR_RECORD = 15,
    VDCP_RECORD_START = 16,
    VDCP_RECORD_END = 17,
    VDCP_CLOSE_RECORD = 18,
    VDCP_LIST = 19,
    VDCP_PAUSE_POLLING = 20,
};

// Results.
enum : int32_t {
    VDCP_OK = 0,
    VDCP_ERR_FAILED = -1,
    VDCP_ERR_CUE = -3298,
    VDCP_ERR_ABORTED = -3300,
};

// Hook codes.
enum : int32_t {
    VDCP_HOOK_POSITION = 1,
    VDCP_HOOK_STATUS = 3,
    VDCP_HOOK_PORT = 4,
    VDCP_HOOK_STORAGE = 5,
};

// Status word.
enum : uint32_t {
    VDCP_S_PLAYING = 0x01,
    VDCP_S_IDLE = 0x02,
    VDCP_S_AMP_NO_MEDIUM = 0x04,
    VDCP_S_PORT_DOWN = 0x08,
    VDCP_S_OFFLINE = 0x10,
    VDCP_S_BIT5 = 0x20,
    VDCP_S_STILL = 0x40,
    VDCP_S_AMP_FFWD = 0x80,
    VDCP_S_AMP_REWIND = 0x100,
    VDCP_S_B2_BIT4 = 0x800,
    VDCP_S_B2_BIT5 = 0x1000,
    VDCP_S_RECORDING = 0x2000,
};

// Cue states.
enum : uint8_t {
    VDCP_CUE_NONE = 0,
    VDCP_CUE_ACKED = 1,
    VDCP_CUE_FLAG = 2,
    VDCP_CUE_DONE = 3,
};

constexpr uint32_t VDCP_CUE_SECONDS = 20;
constexpr uint32_t VDCP_LIST_SECONDS = 30;
constexpr uint32_t VDCP_SYSSTAT_SECONDS = 10;
constexpr uint32_t VDCP_PAUSE_SECONDS = 3;
constexpr uint32_t VDCP_REOPEN_SECONDS = 3;
constexpr uint16_t VDCP_LIST_REQUESTED = 0xFFFF;

struct VDCP_DEVICE {
    VDCP_REQUEST *requests;
    VDCP_CLIP *clips;
    uint32_t current, cued;
    VDCP_PREFS prefs;
    CLS_PIPE *pipe;
    STDP_PORT *port;
    uint8_t pipeOpen, lastStill;
    VDCP_HOOK hook;
    uintptr_t refcon;
    void *monitor;
    uint8_t deviceType[VDCP_NAME_MAX + 1];
    uint8_t name[VDCP_NAME_MAX + 1];
    uint32_t position;
    uint32_t status;
    uint32_t remaining;
    uint16_t listState;
    VDCP_CLIPSPEC *list;
    uint16_t listCount;
    uint8_t statusOutstanding, busy, variableIds, portOpened, omneon, statusValid, mediaStream, changed, profile,
        mediaPool, k2, selectedPort;
    uint32_t sysDeadline;
    uint8_t status3[3], status1, status2;
    VDCP_COMPLETION listDone;
    uintptr_t listRefcon;
    VDCP_COMPLETION cueDone;
    uintptr_t cueRefcon;
    uint8_t cueState;
    VDCP_CLIPSPEC cueSpec;
    uint32_t followUp, followUpClip;
    uint8_t cueForRecord;
    uint32_t cueDeadline;
    CPT timedStart;
    uint32_t pauseDeadline;
    // Ours beside the record: the cookie, the list's deadline, the pending
    // timed start, the requests' ids, and the depth of calls running into the record.
    uint32_t cookie;
    uint32_t requestIds;
    uint32_t listDeadline;
    CP_ASYNC_REC *timer;
    uint8_t depth, dead;
    // The AMP controller's (amp set): the command latency, the frame of the
    // last status poll, the busy deadline and the tag to go on with, the
    // storage poll's deadline.
    uint8_t amp;
    uint16_t latency;
    uint32_t lastFrame;
    uint32_t busyDeadline;
    uint32_t pendingTag;
    uint32_t spaceDeadline;
};

// The window storey's settings dialog and monitor window, filled once by
// its register function; unfilled, editing answers 0 and a controller
// opens no window (it keeps its changed flag all the same).
struct VDCP_HANDLERS {
    int32_t (*editPrefs)(VDCP_PREFS *prefs);
    // The controller's monitor, shown (the AMP one when amp is set); null for none.
    void *(*monitorOpen)(VDCP_DEVICE *device);
    void (*monitorKill)(void *monitor);
};
extern VDCP_HANDLERS gVDCP_HANDLERS;

void VDCP_INIT_PREFS(VDCP_PREFS *prefs);
// The settings as stored (big-endian, the address in its stored form) and
// back: from `stored` into `out`.
void VDCP_PREFS_TO_STORED(const VDCP_PREFS *prefs, uint8_t out[VDCP_PREFS_SIZE]);
void VDCP_PREFS_FROM_STORED(const uint8_t in[VDCP_PREFS_SIZE], VDCP_PREFS *prefs);
int32_t VDCP_EDIT_PREFS(VDCP_PREFS *prefs);
VDCP_DEVICE *VDCP_NEW(const VDCP_PREFS *prefs, VDCP_HOOK hook, uintptr_t refcon);
void VDCP_KILL(VDCP_DEVICE **device);
void VDCP_IDLE(VDCP_DEVICE *device);
// 1 started or done at once, 0 refused. argument: a VDCP_CLIPSPEC (10, 14,
// 15), a time code (5) or a start CPT (12, 13).
int32_t VDCP_PORT_CONTROL(VDCP_DEVICE *device, int32_t action, uint32_t ignored, const void *argument,
                          uint32_t clipId, VDCP_COMPLETION completion, uintptr_t refcon, double speed);
int32_t VDCP_DISK_CONTROL(VDCP_DEVICE *device, int32_t action, uint32_t ignored, VDCP_COMPLETION completion,
                          uintptr_t refcon);
int32_t VDCP_ABORT_ALL(VDCP_DEVICE *device);

// The AMP controller: the same record and interface over AMP on TCP
// (vdcpamp.cpp). Its prefs default to TCP port 3811; its log flag is on.
constexpr uint16_t VDCP_AMP_PORT = 3811;
void VDCP_AMP_INIT_PREFS(VDCP_PREFS *prefs);
int32_t VDCP_AMP_EDIT_PREFS(VDCP_PREFS *prefs);
VDCP_DEVICE *VDCP_AMP_NEW(const VDCP_PREFS *prefs, VDCP_HOOK hook, uintptr_t refcon);
void VDCP_AMP_KILL(VDCP_DEVICE **device);
void VDCP_AMP_IDLE(VDCP_DEVICE *device);
// Every action but delete is refused without a play port.
int32_t VDCP_AMP_PORT_CONTROL(VDCP_DEVICE *device, int32_t action, uint32_t ignored, const void *argument,
                              uint32_t clipId, VDCP_COMPLETION completion, uintptr_t refcon, double speed);
int32_t VDCP_AMP_DISK_CONTROL(VDCP_DEVICE *device, int32_t action, uint32_t ignored, VDCP_COMPLETION completion,
                              uintptr_t refcon);
int32_t VDCP_AMP_ABORT_ALL(VDCP_DEVICE *device);

// Four packed-BCD bytes frames, seconds, minutes, hours, and back.
void _VDCP_TC2BCD(uint32_t tc, uint8_t out[4]);
uint32_t _VDCP_BCD2TC(const uint8_t in[4]);
// The three bytes of variable play at a speed in percent.
void _VDCP_SHUTTLE_BYTES(double speed, float maxShuttle, uint8_t out[3]);
