/*
 * srs422a.h -- SRS422A_: the 9-pin VTR controller. Drives one videotape
 * recorder over an RS-422 line (or any pipe) with the Sony 9-pin
 * protocol: transport commands, cueing to a time code by search or by
 * shuttling, time-code and edit presets, and a continuous poll of the
 * deck's status and time code, reported to its owner through one hook.
 * A VTR emulator may capture a controller for a while; it then leaves the
 * line alone until released. Every controller is in gSRS422A_DEVSES.
 *
 * Settings, 460 bytes (SRS422A_PREFS; host order in memory, big-endian
 * where stored as a player's kind area):
 *   OFFSET SIZE DESCRIPTION
 *   0      456  CLS_ADR of the VTR's connection (normally a serial port,
 *               named by serialPort)
 *   456    1    reserved, 'P'
 *   457    1    cue shuttle speed: the shuttle speed byte of a cue by
 *               shuttling; 20 by default, 0 read as 20
 *   458    2    reserved, 0
 *
 * The line: 38400 baud, 8 data bits, odd parity, no flow control (its
 * stop bits as configured); the pipe reopens 3 s after each loss.
 *
 * Line supervision (the engine's status, stdp.h): offline and idle, the
 * device type is asked (00 11); online and idle, status (61 20 05) and
 * time (61 0C 03) are polled, one after the other, for ever.
 *
 * Speed bytes (shuttle, reverse play) follow the 9-pin law: speed =
 * 10^(N/32 - 2) times play speed, so 0x40 is play speed; a speed given
 * in percent of play speed p gives N = 32 log10(p).
 *
 * Jobs: a cue by shuttling (1) or by search (2) runs until it reaches its
 * target, its deadline passes, a command or a status change aborts it or
 * the deck goes offline; it ends exactly once, with SRS422A_OK,
 * SRS422A_ERR_TIMEOUT, SRS422A_ERR_ABORTED or SRS422A_ERR_OFFLINE.
 * A search ends with 0 once a status sensed after the deck answered the
 * search shows it stopped or still and either cue-up complete or its time
 * code on the target. A J-1 deck whose search times out with cue-up
 * complete ends with 0 within 9 frames of the target.
 *
 * Invariants:
 *  (1) a controller is in gSRS422A_DEVSES from SRS422A_NEW to SRS422A_KILL
 *      and its cookie names it to its pipe, port and commands that long.
 *  (2) flags 0x200 and 0x400 are set exactly while job 1 or 2 runs.
 *  (3) every pending completion record belongs to one queued command and
 *      is freed when that command completes or at the kill.
 *
 * Threading: main thread only; the owner calls SRS422A_IDLE from its idle.
 * Hooks and completions run inside SRS422A_IDLE or SRS422A_CONTROL; one
 * that kills the controller is heard no more, and the record goes when
 * that call returns.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/address.h"
#include "core/memory.h"

struct CLS_PIPE;
struct STDP_PORT;
struct SRS422A_DEVICE;

constexpr uint32_t SRS422A_PREFS_SIZE = 460;
constexpr uint8_t SRS422A_PREFS_MARK = 'P';
constexpr uint8_t SRS422A_CUE_SPEED_DEFAULT = 20;

struct SRS422A_PREFS {
    CLS_ADR adr;
    uint8_t mark;
    uint8_t cueSpeed;
    uint16_t reserved;
};
static_assert(sizeof(SRS422A_PREFS) == SRS422A_PREFS_SIZE && offsetof(SRS422A_PREFS, mark) == 456 &&
              offsetof(SRS422A_PREFS, cueSpeed) == 457);

// Selectors of SRS422A_CONTROL.
enum : int32_t {
    SRS422A_SEL_NONE = 0,
    SRS422A_SEL_PLAY = 1,          // speed: >= 0 forward, < 0 reverse at play speed
    SRS422A_SEL_STOP = 2,
    SRS422A_SEL_STILL = 3,
    SRS422A_SEL_SHUTTLE = 4,       // speed in percent of play speed, -100 .. 100
    SRS422A_SEL_EJECT = 5,
    SRS422A_SEL_FFWD = 6,
    SRS422A_SEL_REWIND = 7,
    SRS422A_SEL_RECORD = 8,
    SRS422A_SEL_EDIT_ON = 9,
    SRS422A_SEL_EDIT_OFF = 10,
    SRS422A_SEL_CUE_SHUTTLE = 11,  // speed: a signed frame offset
    SRS422A_SEL_CUE_SEARCH = 12,   // value: the target time code
    SRS422A_SEL_ABORT = 13,
    SRS422A_SEL_PRESET_TC = 14,    // value: the time code
    SRS422A_SEL_EDIT_PRESET = 15,  // value: the flags word
    SRS422A_SEL_LAST = 15,
};

// Status flags (owner hook value 3).
enum : uint32_t {
    SRS422A_F_PLAYING = 0x001,
    SRS422A_F_STOPPED = 0x002,
    SRS422A_F_NO_TAPE = 0x004,
    SRS422A_F_LOCAL = 0x008,
    SRS422A_F_OFFLINE = 0x010,
    SRS422A_F_SHUTTLE = 0x020,
    SRS422A_F_STILL = 0x040,
    SRS422A_F_FFWD = 0x080,
    SRS422A_F_REWIND = 0x100,
    SRS422A_F_CUE_SHUTTLE = 0x200,
    SRS422A_F_CUE_SEARCH = 0x400,
    SRS422A_F_RECORDING = 0x800,
};

// Owner hook values: hook(controller, 1, value, 0, address of the value, refcon).
enum : int32_t {
    SRS422A_HOOK_TC = 1,
    SRS422A_HOOK_SECOND = 2,
    SRS422A_HOOK_FLAGS = 3,
};

// Results handed to completions (a command's: 0 or -1; a job's: any).
enum : int32_t {
    SRS422A_OK = 0,
    SRS422A_ERR_OFFLINE = -1,      // also: a command without an answer, or refused
    SRS422A_ERR_TIMEOUT = -3299,
    SRS422A_ERR_ABORTED = -3300,
};

// Jobs.
enum : int16_t {
    SRS422A_JOB_NONE = 0,
    SRS422A_JOB_SHUTTLE = 1,
    SRS422A_JOB_SEARCH = 2,
};

constexpr uint32_t SRS422A_REOPEN_SECONDS = 3;
constexpr uint32_t SRS422A_SEARCH_SECONDS = 20;
constexpr uint32_t SRS422A_SEARCH_MORE_SECONDS = 5;
constexpr uint32_t SRS422A_HOLD_OFF_TICKS = 60;
constexpr uint32_t SRS422A_J1_TOLERANCE = 9;   // frames

typedef void (*SRS422A_COMPLETION)(int32_t result, uintptr_t refcon);
typedef void (*SRS422A_HOOK)(SRS422A_DEVICE *controller, int32_t one, int32_t value, int32_t zero, const void *data,
                             uintptr_t refcon);

struct SRS422A_DEVICE {
    LLD links;                     // gSRS422A_DEVSES
    SRS422A_PREFS prefs;
    CLS_PIPE *pipe;
    STDP_PORT *port;
    uint8_t pipeOpen, captured, silent;
    SRS422A_HOOK hook;
    uintptr_t refcon;
    uint8_t known;                 // a device-type reply has been seen
    uint8_t cueUp;                 // status byte 2 bit 0
    uint8_t status4;               // status byte 4 bit 0
    uint8_t searchMark;            // status4 seen during the search
    uint8_t j1;                    // the J-1 family
    uint32_t tc;                   // SMPTE word; SMPTE_NO_TIME: none
    uint32_t second;               // bytes 4-7 of an 8-byte time reply
    uint32_t flags;                // SRS422A_F_*
    uint32_t target;
    uint32_t deadline;             // ticks
    uint32_t holdOff;              // ticks, 0 none
    int16_t job, jobState;
    SRS422A_COMPLETION jobDone;
    uintptr_t jobRefcon;
    // Ours beside the record: the cookie, whether the deck has answered
    // the running search and a status has been sensed since, and the
    // pending completions of queued commands.
    uint32_t cookie;
    uint8_t searchAnswered, searchSensed;
    void *pending;                 // LLD list of completion records
    uint32_t pendingIds;
    // A hook or completion may end the controller's owner: the kill then
    // waits until the idle step or command that called it returns.
    uint8_t depth, dead;
};
extern SRS422A_DEVICE *gSRS422A_DEVSES;

// The window storey's settings dialog, filled once by its register
// function; unfilled, editing answers 0.
struct SRS422A_HANDLERS {
    int32_t (*editPrefs)(SRS422A_PREFS *prefs);
};
extern SRS422A_HANDLERS gSRS422A_HANDLERS;

// Zeros, the address initialised, 'P', cue shuttle speed 20.
void SRS422A_INIT_PREFS(SRS422A_PREFS *prefs);
// A new controller, its pipe opening; null when it could not be made.
SRS422A_DEVICE *SRS422A_NEW(const SRS422A_PREFS *prefs, SRS422A_HOOK hook, uintptr_t refcon);
// Port, pipe and controller gone, the variable cleared; a running job's
// completion is not called. Null is ignored.
void SRS422A_KILL(SRS422A_DEVICE **controller);
void SRS422A_IDLE(SRS422A_DEVICE *controller);
// 1 queued (or done at once), 0 refused: nothing queued. The completion,
// when given, is called once: 0 answered, -1 not answered or refused by
// the deck; for selectors 11 and 12 the job's result.
int32_t SRS422A_CONTROL(SRS422A_DEVICE *controller, int32_t selector, uint32_t flags, const uint32_t *value,
                        SRS422A_COMPLETION completion, uintptr_t refcon, double speed);
// The first controller on the address, now captured; or null.
SRS422A_DEVICE *SRS422A_CAPTURE(const CLS_ADR *adr);
void SRS422A_RELEASE(SRS422A_DEVICE **controller);

// The 9-pin time code, four BCD bytes frames, seconds, minutes, hours,
// and back with the flag bits cleared first (no check of the digits).
void _SRS422A_TC2BCD(uint32_t tc, uint8_t out[4]);
uint32_t _SRS422A_BCD2TC(const uint8_t in[4]);
// The speed byte of a speed in percent of play speed (its magnitude).
uint8_t _SRS422A_SPEED_BYTE(double percent);
// The name of a device-type reply ("BVW-75P", "J-1", or four hex digits).
void _SRS422A_DEVICE_NAME(uint8_t first, uint8_t second, char *out, uint32_t size);
