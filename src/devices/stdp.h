/*
 * stdp.h -- STDP_: the serial protocol engine. One command-and-reply
 * conversation with a broadcast device over a pipe (serial line or TCP),
 * as the controlling side or as the emulated device.
 *
 * A driver opens its own CLS_PIPE, makes one port on it (STDP_PORT_NEW),
 * queues commands with the builders and calls STDP_PORT_IDLE from its own
 * idle. The bytes on the wire come from the framing of the port's protocol
 * type (stdpframe.h). Roles, fixed at creation:
 *   controller (1): one queued command at a time is written, its reply
 *     awaited, resent 4 s after each completed write (30 ticks after the
 *     last byte of a partial reply), at most 4 sends; the outcome goes to
 *     the command's completion: STDP_C_REPLY, STDP_C_NO_REPLY, STDP_C_NAK.
 *   device side (0): incoming frames are parsed into the receive record and
 *     handed to the device handler (STDP_C_DEVICE); replies it queues are
 *     written in order without waiting for an answer.
 *   A Probel 7 controller acknowledges (DLE ACK) every message of the
 *   router's own; given a device handler it also reads them between
 *   commands and after the reply in the same read, into a receive record,
 *   and hands each to the handler.
 *
 * Protocol of a command record: builder (free list -> queue) -> current
 * -> completion -> free list. Records are recycled, never cleared: a
 * running port allocates nothing. The completion reads the record and
 * must not keep it; queued commands dropped by STDP_PORT_KILL get no
 * completion.
 *
 * Invariants:
 *  (1) a record is in exactly one of: the free list, the queue, the
 *      current-command slot (queueCount counts the queue).
 *  (2) parser state 0 means waiting for the start of a frame; every
 *      delivery returns it to 0 before the unpacker runs.
 *  (3) a frame's data never runs past min(STDP_DATA_MAX, receive
 *      capacity); the parser drops such a frame and returns to state 0.
 *  (4) a device-side port holds at most STDP_DEVICE_QUEUE_MAX replies.
 *  (5) while the parser runs (parsing != 0) no step reads the pipe: a
 *      device handler's own STDP_PORT_IDLE only writes; a controller's
 *      nested step does nothing.
 *
 * Threading: main thread only, no locks. Callbacks run inside
 * STDP_PORT_IDLE; they may queue commands on the same port but must not
 * kill it.
 */
#pragma once
#include <cstdint>
#include <string>

#include "comm/address.h"
#include "comm/pipe.h"
#include "core/memory.h"
#include "core/timers.h"

struct STDP_PORT;
struct STDP_CMD;
struct STDP_FRAMING;

// Protocol types.
enum : uint32_t {
    STDP_TYPE_VSR     = 1,   // slot server (controller)
    STDP_TYPE_VTR     = 3,   // Sony 9-pin
    STDP_TYPE_VDCP    = 5,
    STDP_TYPE_PROBEL6 = 6,   // Probel (device side)
    STDP_TYPE_PROBEL7 = 7,   // Probel with DLE framing (controller)
    STDP_TYPE_VACP    = 8,   // device side
    STDP_TYPE_AMP     = 9,   // AMP over TCP (controller)
};
// Roles.
enum : uint8_t {
    STDP_ROLE_DEVICE     = 0,
    STDP_ROLE_CONTROLLER = 1,
};

// Status codes (STDP_STATUS_PROC) and completion codes.
enum : int32_t {
    STDP_S_FAILED       = 1,    // a command got no reply after 4 sends
    STDP_S_IDLE_OFFLINE = 2,    // nothing to send, offline
    STDP_S_IDLE_ONLINE  = 3,    // nothing to send, online
    STDP_S_OFFLINE      = 4,    // the port went offline
    STDP_S_ONLINE       = 5,    // the first bytes arrived while offline
    STDP_S_OFFER        = 6,    // a queued command is offered; clear the slot to hold it back
    STDP_C_REPLY        = 8,    // the reply arrived
    STDP_C_NO_REPLY     = 9,    // no reply after 4 sends, or the write failed
    STDP_C_NAK          = 10,   // the device refused it (data: the error byte)
    STDP_C_DEVICE       = 11,   // device side: a frame arrived
};

// Command bytes the framings give a meaning of their own (cmd1 0xFF).
enum : uint8_t {
    STDP_CMD1_SPECIAL  = 0xFF,
    STDP_CMD2_ACK      = 0x00,   // VDCP, VACP: the acknowledgement
    STDP_CMD2_NAK      = 0x01,   // VDCP, VACP: the refusal
    STDP_CMD2_AMP_CRAT = 0x02,   // AMP: open the channel
    STDP_CMD2_AMP_STOP = 0x03,   // AMP: close
};
// NAK error bits and the checksum bit a device side answers a bad frame with.
enum : uint8_t {
    STDP_NAK_TIMEOUT   = 0x80,
    STDP_NAK_FRAMING   = 0x40,
    STDP_NAK_OVERRUN   = 0x20,
    STDP_NAK_PARITY    = 0x10,
    STDP_NAK_CHECKSUM  = 0x04,
    STDP_NAK_UNDEFINED = 0x01,
    STDP_NAK_LINE_ERRORS = STDP_NAK_FRAMING | STDP_NAK_OVERRUN | STDP_NAK_PARITY | STDP_NAK_CHECKSUM,
};

constexpr uint32_t STDP_DATA_MAX         = 259;    // data bytes of a record
constexpr uint16_t STDP_SENDS_MAX        = 4;
constexpr uint32_t STDP_REPLY_SECONDS    = 4;      // after each completed write
constexpr uint32_t STDP_PARTIAL_TICKS    = 30;     // after a byte of a reply
constexpr uint32_t STDP_QUIET_TICKS      = 15;     // device side: before idle status
constexpr uint32_t STDP_FAIL_MAX         = 1000;   // queued commands failed in one step
constexpr uint32_t STDP_KILL_SECONDS     = 10;     // wait for a pending write at kill
constexpr uint32_t STDP_DEVICE_QUEUE_MAX = 32;     // replies a device side holds

// The driver's settings, copied into the port (16 bytes; the rest is 0).
struct STDP_SETTINGS {
    uint32_t type;        // STDP_TYPE_*
    uint8_t role;         // STDP_ROLE_*
    uint8_t trace;        // time replies and dump traffic to the debug output
    uint8_t unit;         // VDCP unit address (low nibble of the command byte)
    uint8_t ampChannel;   // 0, or 1-9: the AMP channel-open frame's channel
    uint8_t reserved[8];
};
static_assert(sizeof(STDP_SETTINGS) == 16);

typedef void (*STDP_STATUS_PROC)(STDP_PORT *port, int32_t code, int32_t zero, uint32_t refcon, STDP_CMD **slot);
typedef void (*STDP_COMPLETION_PROC)(STDP_PORT *port, int32_t code, const STDP_CMD *cmd, const uint8_t *data,
                                     uint32_t length, uint32_t refcon);
typedef void (*STDP_DEVICE_PROC)(STDP_PORT *port, int32_t code, STDP_CMD *received, const uint8_t *data,
                                 uint32_t length, uint32_t refcon);

// One queued command, or a device side's receive record.
struct STDP_CMD {
    LLD links;
    STDP_COMPLETION_PROC completion;   // may be null
    uint32_t refcon;                   // handed to the completion
    uint32_t refcon2;                  // stays here for the completion to read
    uint32_t job;                      // the driver's four-character tag
    uint32_t replyTime;                // milliseconds (trace only)
    uint8_t cmd1, cmd2;                // received command bytes on the receive record
    uint8_t ampForm;                   // 0 short, 1-3 long forms
    uint8_t replyCmd1, replyCmd2, replyCount, replyIndex, replyChecksum;
    uint16_t ampReplyLength;
    uint16_t dataLength;
    uint8_t dataCount;
    uint8_t data[STDP_DATA_MAX];       // out: the command's; in: the reply's
};

struct STDP_PORT {
    CLS_PIPE *pipe;                    // not owned
    STDP_CMD *freeList;
    STDP_CMD *queue;                   // first in, first out
    STDP_CMD *current;                 // being sent or awaiting its reply
    STDP_CMD *receive;                 // device side; a Probel 7 controller with a device handler
    STDP_SETTINGS settings;
    int16_t state;                     // parser state; 0 waits for a frame
    uint16_t sendCount;
    uint32_t deadline;                 // ticks; 0 counts as passed
    uint8_t writePending, awaitingReply, online;
    uint8_t *tx;
    uint16_t txCapacity, txLength;
    uint8_t *rx;
    uint16_t rxCapacity;
    uint8_t lastMessageByte;           // Probel type 7
    STDP_STATUS_PROC status;
    uint32_t refcon;
    STDP_DEVICE_PROC device;           // may be null
    const STDP_FRAMING *framing;       // packer, parser and unpacker of the type
    CP_STOPWATCH stopwatch;            // trace only
    // Ours beside the record: the queue's length, the parser's depth, the
    // running sum of a frame's checksummed bytes and what went wrong.
    uint32_t queueCount;
    uint8_t parsing;
    uint8_t rxSum;
    uint8_t rxSumBad;                  // the frame just delivered failed its checksum
    uint32_t badChecksums;             // frames dropped for their checksum
    uint32_t overflows;                // frames dropped for their length
    uint32_t repliesRefused;           // device side: replies over the queue's limit
};

STDP_PORT *STDP_PORT_NEW(const STDP_SETTINGS *settings, CLS_PIPE *pipe, STDP_STATUS_PROC status, uint32_t refcon,
                         STDP_DEVICE_PROC device);
void STDP_PORT_KILL(STDP_PORT **port);
void STDP_PORT_IDLE(STDP_PORT *port);

// Builders: 1 when queued, 0 (nothing queued, the reason logged) when no
// record could be had, the data is over STDP_DATA_MAX, or the frame would
// not fit the port's transmit buffer. The data is copied.
int32_t STDP_CMD_TYPE1(STDP_PORT *port, uint32_t job, uint8_t cmd1, uint8_t cmd2, const void *data, uint32_t count,
                       STDP_COMPLETION_PROC completion, uint32_t refcon, uint32_t refcon2);
int32_t STDP_CMD_AMP(STDP_PORT *port, uint32_t job, uint8_t cmd1, uint8_t cmd2, const void *data, uint32_t length,
                     STDP_COMPLETION_PROC completion, uint32_t refcon, uint32_t refcon2, uint8_t form);
int32_t STDP_CMD_VSR(STDP_PORT *port, uint32_t job, uint8_t cmd1, uint8_t cmd2, const void *data, uint32_t count,
                     STDP_COMPLETION_PROC completion, uint32_t refcon, uint32_t refcon2);
int32_t STDP_CMD_VACP(STDP_PORT *port, uint32_t job, uint8_t cmd1, uint8_t cmd2, const void *data, uint32_t count,
                      STDP_COMPLETION_PROC completion, uint32_t refcon, uint32_t refcon2);
int32_t STDP_CMD_PROBEL(STDP_PORT *port, uint32_t job, uint8_t command, const void *data, uint32_t count,
                        STDP_COMPLETION_PROC completion, uint32_t refcon, uint32_t refcon2);

// The serial drivers' line: a serial connection named in the address is
// set to 38400 baud, 8 data bits, odd parity and no flow control (its stop
// bits as configured); any other address is left alone.
void STDP_LINE_38400_8O(const CLS_ADR *adr);
// The same with the parity given (C_PARITY_*).
void STDP_LINE_38400_8(const CLS_ADR *adr, uint8_t parity);
// A command as an emulator's log text: head, CMD-1 and CMD-2 as two
// upper-case hex digits each with `bullet` between them, then, with data,
// " DATA: " and each data byte in two hex digits without separators.
std::string STDP_CMD_TEXT(const char *head, uint8_t cmd1, char bullet, uint8_t cmd2, const uint8_t *data,
                          uint32_t count);
// A driver's lost or failed pipe: reopened by the client/server layer
// `seconds` from now.
void STDP_PIPE_REOPEN_LATER(CLS_PIPE *pipe, uint32_t seconds);
// A driver's pipe status rule: opened (or reopened) sets *open; lost,
// closed or failed clears it and reopens the pipe `seconds` later.
void STDP_PIPE_STATUS_RULE(CLS_PIPE *pipe, uint16_t code, uint8_t *open, uint32_t seconds);

// An emulator's device-side line: a pipe on `list` for the address's kind
// (its status to `status` with `cookie`) and on it a port of protocol `type`
// in the device role, frames to `handler`, its status callback doing
// nothing. 1 when both were made; else 0, the reason logged under `who`,
// and whatever was made left in *pipe and *port for the caller to dispose.
int32_t STDP_DEVICE_LINE_NEW(const CLS_ADR *adr, uint32_t type, CLS_PIPE **list, CLS_PIPE_STATUSPROC status,
                             uint32_t cookie, STDP_DEVICE_PROC handler, const char *who, CLS_PIPE **pipe,
                             STDP_PORT **port);
// Holds a driver's record while a call into it runs: a hook or completion
// that kills the driver marks it dead, and the record goes when the
// outermost call returns (the record has u8 depth and dead).
template <typename T, void (*Dispose)(T *)>
struct STDP_HOLD {
    T *c;
    explicit STDP_HOLD(T *d) : c(d) { c->depth++; }
    ~STDP_HOLD()
    {
        if (--c->depth == 0 && c->dead) Dispose(c);
    }
    STDP_HOLD(const STDP_HOLD &) = delete;
    STDP_HOLD &operator=(const STDP_HOLD &) = delete;
};

// Inside the engine and its framings.
STDP_CMD *_STDP_CMD_CREATE(STDP_PORT *port);
void _STDP_CMD_PUTBACK(STDP_PORT *port, STDP_CMD *cmd);
// 1 when the frame went out (or is on its way), 0 when it failed (the
// command completed with STDP_C_NO_REPLY and was put back).
int32_t _STDP_CMD_TXD(STDP_PORT *port);
// Hands a complete frame to the unpacker (state back to 0 first); 1 while
// the parser may go on with the read: the record is still the one parsed
// into (a controller's command still current).
int32_t _STDP_DELIVER(STDP_PORT *port, STDP_CMD *rec);
// Stores one data byte at the reply index; 0 (frame dropped with
// "[STDP] Buffer overflow", state 0) when the frame runs past invariant (3).
int32_t _STDP_STORE(STDP_PORT *port, STDP_CMD *rec, uint8_t byte);
// A controller's reply failed its checksum: dropped, counted and the
// command sent again at the next step (within its sends); a device side's
// command: answered with the framing's checksum NAK, no handler called.
void _STDP_BAD_CHECKSUM(STDP_PORT *port, STDP_CMD *rec);
// The common NAK rule of a controller: each error bit's message, the
// completion with STDP_C_NAK; released unless a line error asks for a
// resend (and `resend` allows it).
void _STDP_NAK(STDP_PORT *port, STDP_CMD *rec, int32_t resend);
// The pipe's connection name (serial port or host), zero-terminated.
void _STDP_PIPE_NAME(const STDP_PORT *port, char *out, uint32_t size);
// Traffic to the debug output (trace), and a dump that goes with an error
// line about what the peer sent (at most CLS_PIPE_REPORT_LINES a period).
void _STDP_TRACE_DUMP(const char *title, const uint8_t *data, uint32_t length);
void _STDP_ERROR_DUMP(STDP_PORT *port, const char *title, const uint8_t *data, uint32_t length);
