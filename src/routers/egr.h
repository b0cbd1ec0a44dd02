/*
 * egr.h -- the camera-head console driver: remote camera heads and their
 * digital control console on a serial line, one command in flight, the
 * status polled continuously, replies parsed into axis positions, console
 * joystick bytes, switches, buttons and the bytes an auxiliary panel
 * passed through.
 *
 * Frame, both directions:
 *   0      0x02
 *   1      L = n + 5 (the bytes from the address to the end)
 *   2      console address
 *   3      head (EGR_HEAD_ALL for the console itself or all heads)
 *   4      command
 *   5..    n data bytes
 *   5 + n  checksum: 8-bit sum of address, head, command and data
 *   6 + n  0x03
 * The console acknowledges with 0x04 or refuses with 0x05 and a code.
 *
 * Hook: hook(driver, message, index, value, refcon):
 *   EGR_MSG_PAN / EGR_MSG_TILT  0, the position, when it changed
 *   EGR_MSG_AUX_WAITING         0, the bytes the console holds from the
 *                               auxiliary panel
 *   EGR_MSG_AUX_BYTES           0, those bytes (a length-prefixed string)
 *   EGR_MSG_JOYSTICK            1 to 4, a joystick byte, when it changed
 *   EGR_MSG_SWITCH              1 or 2, a switch field, when it changed
 *   EGR_MSG_BUTTON              the button's code, 1
 *
 * Invariants:
 *  (1) a command buffer is in exactly one of: the normal queue, the
 *      repeating queue, the free list, or `current`.
 *  (2) `writing` is set only while `current` is and its frame is on its
 *      way; the reply deadline is set once the write completed.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <deque>

#include "comm/address.h"

struct CLS_PIPE;
struct EGR_HEAD_DRVR;

typedef void (*EGR_HOOK)(EGR_HEAD_DRVR *driver, int32_t message, int32_t index, uintptr_t value, uintptr_t refcon);

enum : int32_t {
    EGR_MSG_PAN = 0, EGR_MSG_TILT = 1, EGR_MSG_AUX_WAITING = 5, EGR_MSG_AUX_BYTES = 6, EGR_MSG_JOYSTICK = 7,
    EGR_MSG_SWITCH = 8, EGR_MSG_BUTTON = 9,
};
enum : uint8_t {
    EGR_CMD_F1_CHECK = 16, EGR_CMD_VERSION = 17, EGR_CMD_18 = 18, EGR_CMD_AUX = 20, EGR_CMD_STATUS = 32,
    EGR_CMD_52 = 52, EGR_CMD_GO_HOME = 53,
};
constexpr uint8_t EGR_HEAD_ALL = 15;
constexpr uint32_t EGR_OPT_CONSOLE = 1;   // console mode, 38400 baud
constexpr uint32_t EGR_HOME_SPEED_DEFAULT = 8388608, EGR_HOME_SPEED_MAX = 16777216;
constexpr uint32_t EGR_READ_MAX = 300;
constexpr uint32_t EGR_DATA_MAX = 255;
constexpr uint32_t EGR_BUTTON_BIT6 = 21;   // the button code of status byte 2's bit 6
// Reply deadlines, seconds.
constexpr uint32_t EGR_WAIT_F1 = 40, EGR_WAIT_MOVE = 20, EGR_WAIT = 2;

struct EGR_SETTINGS {
    CLS_ADR adr;
    uint8_t address;       // console address (1 from the window)
    uint32_t options;      // EGR_OPT_*
    uint8_t name[64];      // the console's name, length-prefixed
};

struct EGR_CMD {
    uint32_t deadline;     // ticks; 0 none yet
    uint8_t repeating;
    // the reply
    uint8_t address, head, command, length, count;
    uint8_t data[EGR_DATA_MAX];
    uint8_t frame[7 + EGR_DATA_MAX];       // the outgoing frame
    uint16_t frameSize;
};

struct EGR_AXIS {
    uint32_t position;
    uint16_t extra;
    uint8_t flags;         // bit 2: at its limit
};

struct EGR_HEAD_DRVR {
    std::deque<EGR_CMD *> queue, repeating, free;
    EGR_CMD *current;
    uint32_t options;
    uint8_t state, length, sum, gotSum;
    uint8_t address;
    uint8_t extended, minishot;
    uint8_t redraw;
    uint32_t replies;      // status replies this second
    uint32_t perSecond;    // and in the last one
    uint32_t ended;        // commands ended, counted
    uint32_t secondBy;
    void *window;          // the status window (ui/routers), null none
    uint8_t sharedPipe;
    uint8_t writing;
    CLS_PIPE *pipe;
    EGR_HOOK hook;
    uintptr_t refcon;
    uint8_t headSelect, mode, button, button6;   // the console's last switch fields
    uint8_t joystick[4];
    uint8_t status1, status2, lastHeadSelect;
    EGR_AXIS axis[4];
    uint8_t name[64];
};

// Its status window, opened, redrawn and closed on the driver's notices.
struct EGR_HANDLERS {
    void (*open)(EGR_HEAD_DRVR *driver);
    void (*changed)(EGR_HEAD_DRVR *driver);
    void (*close)(EGR_HEAD_DRVR *driver);
};
extern EGR_HANDLERS gEGR_HANDLERS;

// Settings from and to a panel record's bytes after the kind.
void EGR_SETTINGS_FROM_STORED(const uint8_t *bytes, EGR_SETTINGS *s);
void EGR_SETTINGS_TO_STORED(const EGR_SETTINGS *s, uint8_t *bytes);

// The named serial connection set to 8N1, no flow control (38400 baud in
// console mode); `pipe` used, or one opened on the address. Queues the
// status poll (repeating) and the version request; opens the status
// window. Null when there is no pipe.
EGR_HEAD_DRVR *EGR_HEAD_DRVR_NEW(const EGR_SETTINGS *s, CLS_PIPE *pipe, EGR_HOOK hook, uintptr_t refcon);
// A command framed and queued; one not repeating replaces the frame of a
// queued command to the same command and head (but command 18).
int32_t EGR_HEAD_DRVR_SND(EGR_HEAD_DRVR *driver, const uint8_t *data, uint8_t count, uint8_t command, uint8_t head,
                          int32_t repeating);
int32_t EGR_HEAD_DRVR_GOTO_HOME(EGR_HEAD_DRVR *driver, uint32_t speed, uint8_t head);
void EGR_HEAD_DRVR_IDLE(EGR_HEAD_DRVR *driver);
void EGR_HEAD_DRVR_KILL(EGR_HEAD_DRVR **driver);
// The status window's title.
void EGR_WINDOW_TITLE(const EGR_HEAD_DRVR *driver, uint8_t *title);
