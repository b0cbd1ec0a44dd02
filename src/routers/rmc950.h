/*
 * rmc950.h -- the RM-C950 camera remote panel: knob positions and key
 * presses read as four printable characters and a carriage return, from a
 * serial line or passed through a camera-head console (egr.h). The driver
 * never sends anything.
 *
 * Messages: two characters naming a knob and two hexadecimal digits of
 * its position ("AD80"), or a key ("SW01"); "PING" is ignored. Each knob
 * is reported when it changed, each key when it is pressed:
 * hook(driver, RMC950_MSG_CONTROL, code, value, refcon).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/address.h"

struct CLS_PIPE;
struct RMC950_DRVR;

typedef void (*RMC950_HOOK)(RMC950_DRVR *driver, int32_t message, int32_t code, int32_t value, uintptr_t refcon);

constexpr int32_t RMC950_MSG_CONTROL = 1;
constexpr uint32_t RMC950_READ_MAX = 300;   // bytes fed a step
constexpr uint32_t RMC950_KNOBS = 8;
// Codes: knobs 11 to 18, keys 1 to 9, the iris switch 10.
enum : int32_t { RMC950_C_FIRST_KEY = 1, RMC950_C_IRIS_MODE = 10, RMC950_C_FIRST_KNOB = 11 };

struct RMC950_DRVR {
    CLS_PIPE *pipe;
    uint8_t message[5];       // length-prefixed, at most 4 characters
    uint16_t state;           // 0 collecting, 1 complete
    uint8_t sharedPipe;       // the pipe belongs to someone else
    RMC950_HOOK hook;
    uintptr_t refcon;
    int16_t knobs[RMC950_KNOBS];   // last reported, -1 none yet
};

// The named serial connection set to 9600 baud, 8N1, no flow control;
// `pipe` used, or one opened on `adr` (null when it cannot open).
RMC950_DRVR *RMC950_DRVR_NEW(const CLS_ADR *adr, CLS_PIPE *pipe, RMC950_HOOK hook, uintptr_t refcon);
void RMC950_DRVR_IDLE(RMC950_DRVR *driver);
void RMC950_DRVR_READ(RMC950_DRVR *driver, const uint8_t *bytes, uint32_t count);
void RMC950_DRVR_KILL(RMC950_DRVR **driver);
