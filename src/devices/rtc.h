/*
 * rtc.h -- RTC: the house clock, its master-clock exchange and the
 * answers this station gives other stations' clocks.
 *
 * The clock gives the time of day as a CPT stamp and may be installed as
 * the asynchronous layer's clock source, so that every CPT_GET of the
 * program reads it. It keeps the computer clock's time until a time
 * keeper (core/timekeeper.h) fed by a reference has accepted a reading:
 * the master clock (another station answering clock requests, message
 * type -2) or a time-code reader (tc100.h).
 *
 * Settings, 1072 bytes, big-endian where stored:
 *   OFFSET SIZE DESCRIPTION
 *   0      4    flags (RTC_F_*), 0 in the defaults
 *   4      12   reserved, 0
 *   16     456  CLS_ADR of the master clock (stored form)
 *   472    2    source 1 (RTC_SRC_*), default 1
 *   474    2    source 2, default 1
 *   476    2    source 3, default 1
 *   478    2    reserved, 0
 *   480    492  time-code reader settings (tc100.h)
 *   972    100  reserved, 0
 * All three sources 2: the master clock; sources 2 and 3 both 6: the
 * reader (made when source 2 or 3 is 6); anything else: the computer clock.
 *
 * Clock exchange, type -2 (FF FF FF FE): the request has no data; the
 * answer is RTC_TIME_ANSWER (20 bytes) or, from older stations, its first
 * 8 bytes. An answer whose turnaround reached RTC_TURNAROUND_MAX_US is
 * dropped and counts as a loss.
 *
 * Invariants:
 *  (1) a clock is in gRTCS from RTC_NEW to RTC_KILL; its hooks, client,
 *      reader and clock source live exactly as long.
 *  (2) keeper and now are touched only inside cs; the clock source is
 *      removed before anything else of a clock goes.
 *  (3) at most one request is in flight; the next follows at most once a
 *      second.
 *
 * Threading: RTC_GET_TIME, _GET_TIME2 and _RTC_TIMESOURCE run on any
 * thread; everything else on the main thread.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/address.h"
#include "core/async.h"
#include "core/memory.h"
#include "core/setrec.h"
#include "core/timers.h"
#include "devices/tc100.h"

struct CLS_CLIENT;
struct CLS_PIPE;
struct CLS_SERVER;
class CTimeKeeper;

constexpr uint32_t RTC_SETTINGS_SIZE = 1072;

enum : uint32_t {
    RTC_F_MONITOR = 0x02,       // open the monitor window
    RTC_F_CLOCK_SOURCE = 0x04,  // install the clock as the layer's clock source
    RTC_F_FIXED_DATE = 0x08,    // every stamp carries the day of 2005-01-01
    RTC_F_JUMPS = 0x10,         // the jump detector
    RTC_F_FULL_LOG = 0x20,      // every log router crosspoint on, and the clock's own notes
};

enum : uint16_t {
    RTC_SRC_COMPUTER = 1,
    RTC_SRC_MASTER = 2,
    RTC_SRC_READER = 6,
};

constexpr uint32_t RTC_MSG_TIME = 0xFFFFFFFEu;       // -2
constexpr uint32_t RTC_TURNAROUND_MAX_US = 2000;
constexpr uint32_t RTC_SETTLE_READINGS = 15;
constexpr uint32_t RTC_READER_DELAY = 450000;        // 45 ms in 100 ns units
constexpr uint32_t RTC_REQUESTS_PER_SECOND = 10;     // a pipe's requests answered
constexpr uint32_t RTC_ANSWER_SHORT = 8;             // the time stamp alone

// Settings in host order.
struct RTC_SETTINGS {
    uint32_t flags;
    uint8_t reserved1[12];
    uint8_t master[CLS_ADR_SIZE];   // stored form
    uint16_t source[3];
    uint16_t reserved2;
    uint8_t reader[TC100_SETTINGS_SIZE];   // stored form
    uint8_t reserved3[100];
};
static_assert(sizeof(RTC_SETTINGS) == RTC_SETTINGS_SIZE && offsetof(RTC_SETTINGS, master) == 16 &&
              offsetof(RTC_SETTINGS, source) == 472 && offsetof(RTC_SETTINGS, reader) == 480);
void RTC_SETTINGS_FROM_STORED(const uint8_t in[RTC_SETTINGS_SIZE], RTC_SETTINGS *out);
void RTC_SETTINGS_TO_STORED(const RTC_SETTINGS *in, uint8_t out[RTC_SETTINGS_SIZE]);

// The settings' fields for the settings command, the stored settings lying
// at `base` of their record: the flags, the three sources, the master
// clock's address and the reader's type and address.
constexpr uint32_t RTC_F_ALL = RTC_F_MONITOR | RTC_F_CLOCK_SOURCE | RTC_F_FIXED_DATE | RTC_F_JUMPS | RTC_F_FULL_LOG;
extern const CP_SETREC_ENUM gcRTC_SOURCE_NAMES[3];
#define RTC_SOURCE_FIELD(name, base, i)                                                                    \
    {name, (base) + offsetof(RTC_SETTINGS, source) + 2 * (i), CP_SETF_ENUM, 2, 0, 0, gcRTC_SOURCE_NAMES, 3, 0}
#define RTC_SETREC_FIELDS(base)                                                                               \
    {"rtcFlags", (base) + offsetof(RTC_SETTINGS, flags), CP_SETF_UINT, 4, 0, RTC_F_ALL, nullptr, 0, 0},        \
        RTC_SOURCE_FIELD("rtcSource1", base, 0), RTC_SOURCE_FIELD("rtcSource2", base, 1),                       \
        RTC_SOURCE_FIELD("rtcSource3", base, 2),                                                               \
        CLS_ADR_FIELDS("rtcMaster", (base) + offsetof(RTC_SETTINGS, master)),                                  \
        {"tcReaderType", (base) + offsetof(RTC_SETTINGS, reader) + offsetof(TC100_SETTINGS, type),             \
         CP_SETF_UINT, 2, TC100_T_POLL1, TC100_T_MIRANDA, nullptr, 0, 0},                                      \
        CLS_ADR_FIELDS("tcReader", (base) + offsetof(RTC_SETTINGS, reader) + TC100_SET_ADR)
// After one of those fields was set: a new host of either address forgets
// what it resolved.
void RTC_SETREC_CHANGED(uint8_t *rec, uint32_t base, const CP_SETREC_FIELD *field);

// The answer, 20 bytes, big-endian on the wire.
struct RTC_TIME_ANSWER {
    uint8_t hours, minutes, seconds, frames;   // the server's clock
    int32_t day;
    uint32_t usec;        // microseconds within the second of the reading
    uint32_t hardware;    // the server's hardware address, 0 for a stranger
    uint32_t zero;
};
static_assert(sizeof(RTC_TIME_ANSWER) == 20 && offsetof(RTC_TIME_ANSWER, usec) == 8);
void RTC_TIME_ANSWER_SWIXEL(RTC_TIME_ANSWER *a);

struct RTC_CLOCK {
    LLD links;                  // gRTCS
    CPT now;                    // filled by every read (under cs)
    void *monitor;              // the monitor window (the window storey's)
    _TC100 *reader;
    uint8_t synchronised;
    uint8_t lost;               // the connection was lost since the monitor looked
    RTC_SETTINGS settings;      // host order; reader sources fall back to 1 without a reader
    uint32_t shownUsec;
    uint32_t offsetLampBy, lostLampBy;
    uint32_t requestBy;         // tick deadline of the next request
    uint8_t inFlight;
    uint8_t offsetChanged;
    CLS_CLIENT *client;
    uint32_t hook;
    uint32_t offsetUs;          // |reference - computer clock|
    uint32_t jumpHook;
    CPT jumpStamp;
    uint32_t jumpTicks;
    uint32_t idles, idlesPerSecond;
    uint32_t turnaroundUs;      // of the last answer
    uint32_t readIntervalUs;    // between the last two readings of the reader
    SMPTERec countedSecond;
    CP_STOPWATCH turnaround;
    CP_STOPWATCH readInterval;
    CTimeKeeper *keeper;
    CP_ASYNC_CRITSECT cs;
    int64_t lastDelay;          // 100 ns units, of the last reading handed to the keeper
    uint32_t cookie;            // names the clock to its hooks
};
extern RTC_CLOCK *gRTCS;

// Calls up, filled by the window storey's register function: who has
// logged on (the hardware word goes only to such a pipe, by its handle;
// without it every pipe is a stranger), and the monitor window of a clock
// made with RTC_F_MONITOR (without them it has none).
struct RTC_HANDLERS {
    int32_t (*pipeProved)(uint32_t pipe);
    void *(*monitorOpen)(RTC_CLOCK *clock);
    void (*monitorKill)(void *monitor);
};
extern RTC_HANDLERS gRTC_HANDLERS;

// Defaults into 1072 stored bytes.
void RTC_INIT_PREFS(uint8_t *settings);
// A clock on the stored settings; null when memory is short.
RTC_CLOCK *RTC_NEW(const uint8_t *settings);
// 1, or 0 for a null address or clock; the pointer is cleared.
int32_t RTC_KILL(RTC_CLOCK **clock);
// The clock's time into `stamp` (may be null); the microseconds within the
// second; 0 for a null clock.
uint32_t RTC_GET_TIME(RTC_CLOCK *clock, CPT *stamp);
uint32_t RTC_GET_TIME2(RTC_CLOCK *clock, CPT *stamp, int32_t milliseconds);
// The clock source installed with RTC_F_CLOCK_SOURCE.
uint32_t _RTC_TIMESOURCE(CPT *stamp, uint8_t zero, uint32_t milliseconds, uintptr_t clock);

// A clock request on a server's pipe: answered (1) for type -2, else 0 and
// nothing sent. The block is freed when the message is answered.
int32_t RTC_HANDLE_SRV_MSG(CLS_SERVER *server, uint32_t type, void *data, CLS_PIPE *pipe);
// The same on the access-manager server, whose guard watches strangers: a
// pipe asking the time stays admitted for its guard's period.
int32_t TIM_LOCK_HANDLE_SERVER_MESSAGE(CLS_SERVER *server, uint32_t type, void *data, CLS_PIPE *pipe);

// The master-clock client's connection events: a loss unsynchronises the
// clock and reopens 3 s later on the host's next address.
void _RTC_TM_STATUS(CLS_PIPE *pipe, uint16_t code, uintptr_t clock);
// The clock's idle and jump detector (their core hooks call them).
void _RTC_TM_IDLE(RTC_CLOCK *clock);
void _RTC_JMP_IDLE(RTC_CLOCK *clock);
// A reading of the reader (tc100.h's callback).
void _RTC_TC100_CALLBCK(_TC100 *reader, int32_t event, const uint32_t *tc, int32_t locked, uintptr_t clock);
