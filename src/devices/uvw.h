/*
 * uvw.h -- UVW_: a UVW-1400 videotape recorder over its RS-232 line, with
 * the machine's own single-byte commands. Each command byte goes out alone
 * and waits for the VTR's acknowledgement (0A; 0B or 02 refuse it) before
 * the next; some commands are followed by a fixed number of reply bytes.
 * The driver holds one pending request of its owner and carries it out;
 * otherwise it polls status and time code in an eight-step cycle (D7, A0,
 * B0, A0, 67, A0, B2, A0) and reports what changed through its hook.
 *
 * A byte that is not acknowledged or answered within 75 frames (3000 for
 * a go-to, which waits for the search) ends the command with 1 and raises
 * "no answer" until bytes arrive again. Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/address.h"
#include "comm/pipe.h"
#include "core/cpt.h"

struct UVW_DEVICE;
// hook(driver, 0, value UVW_HOOK_*, address of the new value, refcon).
typedef void (*UVW_HOOK)(UVW_DEVICE *driver, int32_t zero, int32_t value, const void *data, uintptr_t refcon);
// A command's completion: (0 done, 1 refused, failed, unanswered or aborted; refcon).
typedef void (*UVW_COMPLETION)(int32_t result, uintptr_t refcon);

// Status flags.
enum : uint32_t {
    UVW_F_LOCAL = 0x00001,
    UVW_F_NO_ANSWER = 0x00002,
    UVW_F_NO_TAPE = 0x00004,
    UVW_F_PLAYING = 0x00400,
    UVW_F_SHUTTLE = 0x00800,
    UVW_F_STILL = 0x01000,
    UVW_F_REWIND = 0x02000,
    UVW_F_FFWD = 0x04000,
    UVW_F_8000 = 0x08000,   // not set by this machine's replies
    UVW_F_SEARCH = 0x10000,
    UVW_F_STOPPED = 0x20000,
};
// Hook values.
enum : int32_t {
    UVW_HOOK_FLAGS = 0,
    UVW_HOOK_TC = 1,
    UVW_HOOK_THIRD = 2,
};
// UVW_CONTROL actions.
enum : int32_t {
    UVW_PLAY = 1,
    UVW_STOP = 2,
    UVW_STILL = 3,
    UVW_SHUTTLE = 4,
    UVW_EJECT = 5,
    UVW_FFWD = 6,
    UVW_REWIND = 7,
    UVW_STEP = 11,   // accepted, but the machine has no such command
    UVW_GOTO = 12,
    UVW_ABORT = 13,
};
// Line states.
enum : uint32_t {
    UVW_LINE_IDLE = 0,
    UVW_LINE_SENDING = 1,
    UVW_LINE_ACK = 2,
    UVW_LINE_REPLY = 3,
    UVW_LINE_DONE = 4,
};
constexpr uint32_t UVW_DEADLINE_FRAMES = 75;
constexpr uint32_t UVW_GOTO_DEADLINE_FRAMES = 3000;
constexpr uint16_t UVW_POLL_STEPS = 8;

struct UVW_COMMAND {
    int32_t action;   // 0: a poll (or none pending)
    UVW_COMPLETION completion;
    uintptr_t completionRefcon;
    float speed;
    uint32_t tc;
};

struct UVW_DEVICE {
    UVW_HOOK hook;
    uintptr_t refcon;
    CLS_PIPE *pipe;
    uint32_t flags, reportedFlags;
    uint32_t tc, reportedTc;
    uint32_t third, reportedThird;
    UVW_COMMAND current;
    UVW_COMMAND pending;
    uint32_t line;
    uint16_t pollStep;
    uint16_t nextByte;
    uint16_t replyLength;
    uint8_t command[16];   // length-prefixed, 15 bytes at most
    uint8_t reply[256];    // length-prefixed
    uint8_t acknowledged;
    CPT deadline;
};

// The address of the VTR connection.
void UVW_INIT_PREFS(CLS_ADR *settings);
// The host dialog "Device Connection" (window storey): non-zero confirmed;
// 0 without windows.
int32_t UVW_EDIT_PREFS(CLS_ADR *settings);
// A driver on the address, its pipe opening (and reopening by itself when
// lost), flags local and no answer; null when memory is short or no pipe
// could be made (said). The line's settings are left as they are.
UVW_DEVICE *UVW_NEW(const CLS_ADR *settings, UVW_HOOK hook, uintptr_t refcon);
// The pipe killed and the driver freed; *driver cleared.
void UVW_KILL(UVW_DEVICE **driver);
// 1 taken: actions 1 to 12 become the pending request (replacing one that
// has not started), 13 aborts the current command at once; 0 for a null
// driver and actions 0 and above 13. setup is not used; tc is read for 12.
int32_t UVW_CONTROL(UVW_DEVICE *driver, int32_t action, const void *setup, const uint32_t *tc,
                    UVW_COMPLETION completion, uintptr_t refcon, double speed);
// One step of the line, then the changes reported.
void UVW_IDLE(UVW_DEVICE *driver);

// Filled by the window storey.
struct UVW_HANDLERS {
    int32_t (*editPrefs)(CLS_ADR *settings);
};
extern UVW_HANDLERS gUVW_HANDLERS;
