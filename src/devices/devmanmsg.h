/*
 * devmanmsg.h -- the device server's messages and records.
 *
 * A device server owns devices (routers and other controllable equipment);
 * its clients list them, capture them, send them commands and hear their
 * status. Every record below is big-endian on the wire; the native records
 * have the wire offsets (static_assert) with their numbers in host order,
 * and each _SWIXEL converter crosses between the two in place (its own
 * inverse; nothing to do on a big-endian host). Bytes the server alone
 * gives meaning to are kept as bytes and never converted.
 *
 * Device entry (reply 2 holds whole entries), 2376 bytes:
 *   OFFSET SIZE DESCRIPTION
 *   0      4    u32 device id
 *   4      64   name, length-prefixed
 *   68     2308 information text, length-prefixed, then the server's bytes
 *
 * Capture request (3), 136 bytes:
 *   0      4    u32 device id
 *   4      2    u16 access mode (1: only command 55 is taken)
 *   6      130  requester's name, length-prefixed
 *
 * Device record (reply 4), 2652 bytes:
 *   0      4    u32 device id
 *   4      4    u32 capture id
 *   8      2    u16 access mode
 *   10     2378 the server's bytes
 *   2388   264  the device's last status (the server's bytes)
 *
 * Status event (10), 272 bytes: u32 device id, u32 capture id, 264 bytes
 * of status.
 *
 * Command record (7, 9, 13), 172 bytes followed by dataSize bytes of data
 * (the device's bytes); every other byte is zero:
 *   8      4    u32 device id            (filled by the client)
 *   12     4    u32 capture id           (filled by the client)
 *   16     4    u32 value given to DEVMAN_CL_CMD_INIT
 *   36     2    u16 command code
 *   40     4    u32 size of the data after the record
 *   60     16   4 x u32 parameters
 *   152    4    u32 result
 *   156    4    u32 completion context
 *   164    4    u32 completion hook: a handle of ours, echoed in 9
 */
#pragma once
#include <cstddef>
#include <cstdint>

// Message types of the client/server layer.
enum : uint32_t {
    DEVMAN_CL_M_LIST = 1,             // request: the server's devices
    DEVMAN_CL_M_LIST_REPLY = 2,       // whole device entries
    DEVMAN_CL_M_CAPTURE = 3,          // capture request
    DEVMAN_CL_M_CAPTURE_REPLY = 4,    // the device record
    DEVMAN_CL_M_RELEASE = 5,          // u32 capture id
    DEVMAN_CL_M_RELEASE_REPLY = 6,
    DEVMAN_CL_M_COMMAND = 7,          // command record and data
    DEVMAN_CL_M_COMMAND_REPLY = 8,    // first word: the command's result
    DEVMAN_CL_M_COMPLETE = 9,         // event: command record (hook words echoed) and data
    DEVMAN_CL_M_STATUS = 10,          // event: status
    DEVMAN_CL_M_COMMAND_QUICK = 13,   // command 55, no reply
    DEVMAN_CL_M_ARCHIVE_FIRST = 16,   // events 16 to 18: 4 bytes, an archive word
    DEVMAN_CL_M_ARCHIVE_LAST = 18,
};

constexpr uint16_t DEVMAN_CL_CMD_QUICK = 55;   // the one command sent without reply
constexpr uint16_t DEVMAN_CL_ACCESS_QUICK_ONLY = 1;
constexpr uint16_t DEVMAN_CL_PORT = 8026;

constexpr uint32_t DEVMAN_CL_ENTRY_SIZE = 2376;
constexpr uint32_t DEVMAN_CL_CAPTURE_MSG_SIZE = 136;
constexpr uint32_t DEVMAN_CL_DEVICE_SIZE = 2652;
constexpr uint32_t DEVMAN_CL_STATUS_SIZE = 264;
constexpr uint32_t DEVMAN_CL_STATUS_MSG_SIZE = 272;
constexpr uint32_t DEVMAN_CL_CMD_SIZE = 172;

struct DEVMAN_CL_ENTRY {
    uint32_t deviceId;
    uint8_t name[64];
    uint8_t info[2308];
};
static_assert(sizeof(DEVMAN_CL_ENTRY) == DEVMAN_CL_ENTRY_SIZE && offsetof(DEVMAN_CL_ENTRY, info) == 68);

struct DEVMAN_CL_CAPTURE_MSG {
    uint32_t deviceId;
    uint16_t accessMode;
    uint8_t name[130];
};
static_assert(sizeof(DEVMAN_CL_CAPTURE_MSG) == DEVMAN_CL_CAPTURE_MSG_SIZE &&
              offsetof(DEVMAN_CL_CAPTURE_MSG, name) == 6);

struct DEVMAN_CL_DEVICE {
    uint32_t deviceId;
    uint32_t captureId;
    uint16_t accessMode;
    uint8_t server[2378];
    uint8_t status[DEVMAN_CL_STATUS_SIZE];
};
static_assert(sizeof(DEVMAN_CL_DEVICE) == DEVMAN_CL_DEVICE_SIZE && offsetof(DEVMAN_CL_DEVICE, accessMode) == 8 &&
              offsetof(DEVMAN_CL_DEVICE, status) == 2388);

struct DEVMAN_CL_STATUS_MSG {
    uint32_t deviceId;
    uint32_t captureId;
    uint8_t status[DEVMAN_CL_STATUS_SIZE];
};
static_assert(sizeof(DEVMAN_CL_STATUS_MSG) == DEVMAN_CL_STATUS_MSG_SIZE);

struct DEVMAN_CL_CMD {
    uint8_t zero0[8];
    uint32_t deviceId;
    uint32_t captureId;
    uint32_t value;
    uint8_t zero20[16];
    uint16_t command;
    uint8_t zero38[2];
    uint32_t dataSize;
    uint8_t zero44[16];
    uint32_t param[4];
    uint8_t zero76[76];
    uint32_t result;
    uint32_t context;
    uint8_t zero160[4];
    uint32_t hook;
    uint8_t zero168[4];
};
static_assert(sizeof(DEVMAN_CL_CMD) == DEVMAN_CL_CMD_SIZE && offsetof(DEVMAN_CL_CMD, deviceId) == 8 &&
              offsetof(DEVMAN_CL_CMD, value) == 16 && offsetof(DEVMAN_CL_CMD, command) == 36 &&
              offsetof(DEVMAN_CL_CMD, dataSize) == 40 && offsetof(DEVMAN_CL_CMD, param) == 60 &&
              offsetof(DEVMAN_CL_CMD, result) == 152 && offsetof(DEVMAN_CL_CMD, context) == 156 &&
              offsetof(DEVMAN_CL_CMD, hook) == 164);

void DEVMAN_CL_ENTRY_SWIXEL(DEVMAN_CL_ENTRY *e);
void DEVMAN_CL_CAPTURE_MSG_SWIXEL(DEVMAN_CL_CAPTURE_MSG *m);
void DEVMAN_CL_DEVICE_SWIXEL(DEVMAN_CL_DEVICE *d);
void DEVMAN_CL_STATUS_MSG_SWIXEL(DEVMAN_CL_STATUS_MSG *m);
// The record only; its data is the device's.
void DEVMAN_CL_CMD_SWIXEL(DEVMAN_CL_CMD *c);
