/*
 * srs422aemu.h -- SRS422A_EMU_: the 9-pin VTR emulator. Answers on an
 * RS-422 line (or any pipe) as a Sony 9-pin videotape recorder would, so an
 * edit controller or automation system can drive one of this system's
 * players like a VTR. The emulated tape runs on a time base; every command
 * is answered here, and what the controller asked for is told to the
 * owner (the tape emulation port of the player layer), which hands it on
 * to its attached player. With a slave VTR configured, a mode hands the
 * line over: after answering a command the slave's controller is captured
 * and bytes are relayed between the two lines until 10 s of silence.
 *
 * Settings, 916 bytes (SRS422A_EMU_PREFS in host order; stored big-endian,
 * SRS422A_EMU_PREFS_TO_STORED / _FROM_STORED):
 *   OFFSET SIZE DESCRIPTION
 *   0      456  CLS_ADR of the emulator's own connection (normally a named
 *               serial connection)
 *   456    2    reserved, 80
 *   458    1    slave configured: non-zero once the slave connection was
 *               confirmed in the settings dialog
 *   459    1    reserved
 *   460    456  CLS_ADR of the slave VTR's connection
 *
 * The line: 38400 baud, 8 data bits, odd parity, no flow control.
 *
 * The tape: a kind-1 time base whose position is the time code plus ten
 * hours on its one day, so the tape runs from 14:00:00:00 through midnight
 * to 13:59:59 (and its 250 frames of run-out); winding past either end
 * stops there.
 *
 * Speeds of the speed commands (21 11-13, 21 21-23) follow the 9-pin law:
 * the value N (one byte, or two with the second as 256ths) gives
 * 10^(N/32 - 2) times play speed, so 0x40 is play speed.
 *
 * Modes: 0 transport commands are told to the owner; 1 the attached player
 * records (time senses answer from the emulated tape; edits tell record in
 * and out and the record duration); 2 only play and stop are told, and
 * every new time code while not playing as a cue; 3 an auto edit's in
 * point tells play and its out point the end of the edit; 4 nothing is
 * told and the slave VTR is captured after each answer; 5 as 4 without a
 * slave.
 *
 * Owner hook: hook(emulator, kind, what, event, pointer, refcon):
 *   kind 2, what 0: an event (SRS422A_EMU_EV_*); shuttle with a pointer to
 *     an f32 speed x 100 (negative backwards), cue with a pointer to the
 *     u32 time code.
 *   kind 3: what 1 asks for the time code (a u32 written); what 4 for the
 *     owner's state (a u16 written: 2 records, 1 plays, else unchanged).
 *   kind 1, what 5: an auto edit's record duration (pointer to an i32).
 * Queued events are delivered in order at the start of the next idle step.
 *
 * Threading: main thread only; the owner calls SRS422A_EMU_IDLE from its
 * idle. The command handler runs inside it and steps the port once more
 * to send its answer at once.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/address.h"
#include "core/memory.h"

struct CLS_PIPE;
struct STDP_PORT;
struct TIMEBASE;
struct SRS422A_DEVICE;
struct SRS422A_EMULATOR;

constexpr uint32_t SRS422A_EMU_PREFS_SIZE = 916;
constexpr uint16_t SRS422A_EMU_PREFS_RESERVED = 80;

struct SRS422A_EMU_PREFS {
    CLS_ADR adr;
    uint16_t reserved;
    uint8_t slaveConfigured;
    uint8_t reserved2;
    CLS_ADR slave;
};
static_assert(sizeof(SRS422A_EMU_PREFS) == SRS422A_EMU_PREFS_SIZE && offsetof(SRS422A_EMU_PREFS, reserved) == 456 &&
              offsetof(SRS422A_EMU_PREFS, slaveConfigured) == 458 && offsetof(SRS422A_EMU_PREFS, slave) == 460);

// Modes.
enum : int16_t {
    SRS422A_EMU_MODE_TELL = 0,
    SRS422A_EMU_MODE_RECORD = 1,
    SRS422A_EMU_MODE_CUES = 2,
    SRS422A_EMU_MODE_EDIT_PLAY = 3,
    SRS422A_EMU_MODE_SLAVE = 4,
    SRS422A_EMU_MODE_SILENT = 5,
};
// Hook kinds and whats.
enum : int32_t {
    SRS422A_EMU_K_INFO = 1,
    SRS422A_EMU_K_EVENT = 2,
    SRS422A_EMU_K_QUESTION = 3,
    SRS422A_EMU_W_TIME = 1,        // question: the time code (u32)
    SRS422A_EMU_W_STATE = 4,       // question: the owner's state (u16)
    SRS422A_EMU_W_DURATION = 5,    // info: the record duration (i32 frames)
};
// Owner states.
enum : uint16_t {
    SRS422A_EMU_STATE_PLAYS = 1,
    SRS422A_EMU_STATE_RECORDS = 2,
};
// Events (kind 2).
enum : int32_t {
    SRS422A_EMU_EV_PLAY = 1,
    SRS422A_EMU_EV_EDIT_END = 2,
    SRS422A_EMU_EV_STOP = 3,
    SRS422A_EMU_EV_SHUTTLE = 4,
    SRS422A_EMU_EV_EJECT = 5,
    SRS422A_EMU_EV_FFWD = 6,
    SRS422A_EMU_EV_REWIND = 7,
    SRS422A_EMU_EV_RECORD = 8,
    SRS422A_EMU_EV_RECORD_IN = 9,
    SRS422A_EMU_EV_RECORD_OUT = 10,
    SRS422A_EMU_EV_CUE = 12,
};
// Tasks.
enum : uint32_t {
    SRS422A_EMU_TASK_NONE = 0,
    SRS422A_EMU_TASK_CUE = 3,
    SRS422A_EMU_TASK_EDIT = 4,
};

constexpr uint32_t SRS422A_EMU_CAPTURE_SECONDS = 10;
constexpr uint32_t SRS422A_EMU_RELAY_MAX = 1000;          // bytes a side a step
constexpr uint32_t SRS422A_EMU_STATUS_BYTES = 10;

typedef void (*SRS422A_EMU_HOOK)(SRS422A_EMULATOR *emulator, int32_t kind, int32_t what, int32_t event,
                                 void *pointer, uintptr_t refcon);

struct SRS422A_EMULATOR {
    CLS_PIPE *pipe;
    STDP_PORT *port;
    uint8_t pipeOpen;
    SRS422A_EMU_HOOK hook;
    uintptr_t refcon;
    uint32_t tc;                    // SMPTE word
    uint32_t second;                // SMPTE word
    TIMEBASE *tb;
    void *queued;                   // LLD list of owner events for the next step
    uint8_t status[SRS422A_EMU_STATUS_BYTES];
    uint32_t preroll, inPoint, outPoint, audioIn, audioOut;
    uint32_t cueTarget, lastReported;
    uint32_t task, phase, deadline;
    int32_t recordDuration;
    int16_t mode;
    SRS422A_EMU_PREFS prefs;
    SRS422A_DEVICE *slave;
    uint32_t captureDeadline;       // ticks, 0 none
    // Ours beside the record: the cookie that names it to its pipe and
    // port, and an auto edit's record-in deadline of phase 5 (0 none).
    uint32_t cookie;
    uint32_t inDeadline;
};

// The window storey's settings dialog, filled once by its register
// function; unfilled, editing answers 0.
struct SRS422A_EMU_HANDLERS {
    int32_t (*editPrefs)(SRS422A_EMU_PREFS *prefs);
};
extern SRS422A_EMU_HANDLERS gSRS422A_EMU_HANDLERS;

// Zeros, the own address initialised, the reserved word 80.
void SRS422A_EMU_INIT_PREFS(SRS422A_EMU_PREFS *prefs);
// The settings dialog of the window storey (its answer; 0 without it).
int32_t SRS422A_EMU_EDIT_PREFS(SRS422A_EMU_PREFS *prefs);
// Host order <-> the 916 stored bytes.
void SRS422A_EMU_PREFS_TO_STORED(const SRS422A_EMU_PREFS *prefs, uint8_t out[SRS422A_EMU_PREFS_SIZE]);
void SRS422A_EMU_PREFS_FROM_STORED(const uint8_t in[SRS422A_EMU_PREFS_SIZE], SRS422A_EMU_PREFS *prefs);

// A new emulator in mode 0, stopped at 00:00:00:00, its pipe opening;
// null when it could not be made.
SRS422A_EMULATOR *SRS422A_EMU_NEW(const SRS422A_EMU_PREFS *prefs, SRS422A_EMU_HOOK hook, uintptr_t refcon);
// A captured slave released, time base, port and pipe gone, the variable
// cleared. Null is ignored.
void SRS422A_EMU_KILL(SRS422A_EMULATOR **emulator);
void SRS422A_EMU_SET_MODE(SRS422A_EMULATOR *emulator, int16_t mode);
void SRS422A_EMU_IDLE(SRS422A_EMULATOR *emulator);
