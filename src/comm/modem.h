/*
 * modem.h -- the AT-command dialogue with a modem on a serial connection:
 * dialling out, preparing to answer and answering a ringing call, watching
 * a call for the carrier loss, and hanging up. It works one received byte
 * at a time through small pattern matchers (C_WF), so the open, listen and
 * close of the connection manager (serial.h) run it in steps.
 *
 * Dial steps (_C_MODEM_CONNECT_LOOP; 1 running, 0 connected, -1 failed):
 *   0  matchers set, input dropped, "AT\r", deadline 1200 ticks      -> 1
 *   1  "OK\r\n": pause 30 ticks                                     -> 2
 *   2  empty initialisation string -> 4; else "AT<init>\r", 1200     -> 3
 *   3  as 1                                                         -> 4
 *   4  pause 50 ticks, "ATDT"/"ATDP" + prefix + number + "\r", 3600  -> 5
 *   5  CONNECT: connected (-2); NO CARRIER, NO DIALTONE, BUSY,
 *      NO ANSWER, ERROR: failed (-1); the deadline or a cancel with
 *      nothing waiting: "\r" and failed
 * Pauses are deadlines the step waits out, never a blocking wait.
 *
 * Hang-up steps (_C_MODEM_HANGUP_LOOP; 1 running, 0 done): "+++", 180
 * ticks, "+++ATH0\r", 600 ticks, input dropped. No answer is awaited.
 *
 * The number dialled and the dial prefix come from address records that
 * travel in messages: only dial characters (digits, * # , W P T @ ! + -
 * and blanks) are sent; anything else (CR or ';' above all) refuses the
 * open before a byte is written.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/serial.h"

constexpr uint32_t C_WF_MAX = 49;

struct C_WF {
    uint8_t pattern[C_WF_MAX + 1];   // length-prefixed; '~' matches any byte
    int16_t position;                // 1-based: the next character to match
};

enum : int16_t {
    C_WF_CONNECT5 = 0, C_WF_CONNECT4, C_WF_NO_CARRIER, C_WF_NO_DIALTONE,
    C_WF_RING = C_WF_NO_DIALTONE,    // the answering set's fourth matcher
    C_WF_BUSY, C_WF_NO_ANSWER, C_WF_ERROR, C_WF_OK, C_WF_COUNT,
};

// The dialogue state of one modem connection.
struct C_MODEM {
    C_WF wf[C_WF_COUNT];
    uint32_t deadline;               // ticks
    uint8_t answered;                // "ATA" sent for the current call
    uint8_t callUp;                  // a call is connected
    uint8_t pausing;                 // waiting until `pauseUntil`
    uint8_t dialPaused;              // step 4's pause is over
    uint32_t pauseUntil;
    uint8_t settling;                // C_OPEN_ASYNC_TEST's settle after CONNECT
    uint8_t settled;                 // the settle is over
    uint32_t settleUntil;
};

// String list of the modem texts and the connection dialogs.
constexpr int16_t C_STR_LIST = 3000;
enum : int16_t {
    C_STR_NO_CARRIER = 9, C_STR_NO_DIALTONE = 10, C_STR_BUSY = 11, C_STR_NO_ANSWER = 12, C_STR_ERROR = 13,
    C_STR_TIMEOUT = 15,
};
constexpr uint32_t C_MODEM_COMMAND_TICKS = 1200;
constexpr uint32_t C_MODEM_DIAL_TICKS = 3600;
constexpr uint32_t C_MODEM_OK_PAUSE = 30;
constexpr uint32_t C_MODEM_DIAL_PAUSE = 50;
constexpr uint32_t C_MODEM_SETTLE_TICKS = 400;
constexpr uint32_t C_MODEM_ESCAPE_TICKS = 180;
constexpr uint32_t C_MODEM_HANGUP_TICKS = 600;
constexpr int16_t C_MODEM_STEP_FAILED = -1;
constexpr int16_t C_MODEM_STEP_CONNECTED = -2;

int32_t C_TEST_WF(C_WF *wf, uint8_t byte);
void C_SETUP_WF(C_WF *wf, const char *pattern);

// 1 when every character is a dial character (an empty text is).
int32_t C_IS_DIAL_TEXT(const uint8_t *text);

int32_t _C_MODEM_CONNECT_LOOP(C_CON *con);
int32_t _C_MODEM_PREPARE_ANSWER(C_CON *con);
int32_t _C_MODEM_CHECK_ANSWER(C_CON *con);
int32_t _C_MODEM_CHECK_MODEM_MESSAGE(C_CON *con, const void *data, uint32_t count);
int32_t _C_MODEM_HANGUP_LOOP(C_CON *con);
// The dialogue state, made zero-filled when there is none; null on no memory.
C_MODEM *_C_MODEM_STATE(C_CON *con);
