/*
 * vinten.h -- the BCS100 pan-and-tilt control panel: joystick, zoom and
 * focus positions, switches, iris and shot buttons read as byte frames
 * from a serial line. The driver never sends anything.
 *
 * Frame: 0x02, a command byte, data bytes, 0x03. Its length, command byte
 * included, follows from the command: 8 for 212 and 215, 5 for 226 and 230,
 * else 3. A 0x03 ends a frame only when exactly that many bytes are held;
 * more than VINT_FRAME_MAX bytes abandon it.
 *
 *   command  reports (d0.. the data bytes)
 *   194      switches from d1: bit 2 code 3, bit 1 code 2, bit 0 code 1
 *   196      iris from d1: < 128 close 1 open 0 (codes 4, 5), > 128 the
 *            other way, 128 both 0
 *   212      axes 24 = d0, 23 = d1, 26 = d2, 25 = d3; switches from d5;
 *            iris from d6
 *   226      shot recall 7 + d2 % 8, at most once every 2 s
 *   230      memory store 15 + d2 % 8, on the same deadline
 *   other    logged as "Vinten Cmd"
 *
 * Hook: hook(driver, VINT_MSG_AXIS or VINT_MSG_SWITCH, code, value, refcon).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/address.h"

struct CLS_PIPE;
struct VINT_BCS100_DRVR;

typedef void (*VINT_HOOK)(VINT_BCS100_DRVR *driver, int32_t message, int32_t code, int32_t value, uintptr_t refcon);

enum : int32_t { VINT_MSG_AXIS = 0, VINT_MSG_SWITCH = 1 };
enum : uint8_t {
    VINT_CMD_SWITCHES = 194, VINT_CMD_IRIS = 196, VINT_CMD_STATUS = 212, VINT_CMD_215 = 215, VINT_CMD_SHOT = 226,
    VINT_CMD_STORE = 230,
};
enum : int32_t {
    VINT_C_AUX1 = 1, VINT_C_AUX2 = 2, VINT_C_IRIS_MODE = 3, VINT_C_IRIS_CLOSE = 4, VINT_C_IRIS_OPEN = 5,
    VINT_C_SHOT1 = 7, VINT_C_MEMO1 = 15, VINT_C_PAN = 23, VINT_C_TILT = 24, VINT_C_ZOOM = 25, VINT_C_FOCUS = 26,
};
constexpr uint32_t VINT_FRAME_MAX = 20;
constexpr uint32_t VINT_READ_MAX = 1000;
constexpr uint32_t VINT_SHOT_SECONDS = 2;

struct VINT_BCS100_DRVR {
    CLS_PIPE *pipe;
    uint8_t count;                    // bytes collected
    uint8_t frame[VINT_FRAME_MAX];    // command byte first
    uint16_t state;                   // 0 waiting for 0x02, 1 collecting
    uint16_t expected;
    uint8_t sharedPipe;
    VINT_HOOK hook;
    uintptr_t refcon;
    uint32_t shotBy;                  // ticks, 0 none
};

// The named serial connection set to 2400 baud, 8N1, no flow control;
// `pipe` used, or one opened on `adr` (null when it cannot open).
VINT_BCS100_DRVR *VINT_BCS100_DRVR_NEW(const CLS_ADR *adr, CLS_PIPE *pipe, VINT_HOOK hook, uintptr_t refcon);
void VINT_BCS100_DRVR_IDLE(VINT_BCS100_DRVR *driver);
void VINT_BCS100_DRVR_READ(VINT_BCS100_DRVR *driver, const uint8_t *bytes, uint32_t count);
void VINT_BCS100_DRVR_KILL(VINT_BCS100_DRVR **driver);
