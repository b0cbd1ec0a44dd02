/*
 * msgqueue.h -- CP_CORE_MESSAGE / CP_CORE_ERROR: how every module reports.
 *
 * A call never blocks and may come from any thread: the message is stamped
 * with the asynchronous clock and queued (at most CP_MSG_QUEUE_MAX wait;
 * more are dropped). Filing it (the error list, window and logs) is
 * core/message.h's, on the main thread. Texts are length-prefixed; the
 * ...C variants take zero-terminated texts.
 *
 * Control bytes of every text are stored escaped ("\r", "\n", "\t",
 * "\xHH"), so a name or line a peer sent can never break a log entry into
 * two: each filed message is one line.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"
#include "core/types.h"

enum : uint32_t {
    CP_MSG_F_ALWAYS_LOG = 4,  // always write to the error log
    CP_MSG_F_NEVER_LOG  = 8,  // never write to the error log
};

// Levels shown in the error window.
enum : uint32_t {
    CP_MSG_LEVEL_ERROR   = 0,
    CP_MSG_LEVEL_MESSAGE = 1,
    CP_MSG_LEVEL_2       = 2,
    CP_MSG_LEVEL_3       = 3,
};

constexpr uint32_t CP_MSG_QUEUE_MAX = 5000;
constexpr uint16_t CP_MSG_LIST_MAX  = 500;

// One message; also an entry of the error list.
struct CP_CORE_MSG {
    CPT time;               // when it was made (the asynchronous clock)
    uint16_t repeat;        // identical messages that directly followed it
    int32_t code;           // 0 note, negative error
    STR255 text;
    STR255 info;            // empty when none
    uint8_t location[16];   // 15 characters; empty when none
    uint32_t flags;         // CP_MSG_F_*
    uint32_t level;         // CP_MSG_LEVEL_*
    uint16_t ms;            // the millisecond within the second
};

void CP_CORE_MESSAGE(const uint8_t *text, int32_t code, const uint8_t *info,
                     const uint8_t *location, uint32_t flags, uint32_t level);
void CP_CORE_ERROR(const uint8_t *text, int32_t code, const uint8_t *info);

void CP_CORE_MESSAGEC(const char *text, int32_t code, const char *info,
                      const char *location, uint32_t flags, uint32_t level);
void CP_CORE_ERRORC(const char *text, int32_t code, const char *info);

// Number of messages waiting to be filed (any thread).
uint32_t CP_CORE_MESSAGE_PENDING(void);
// Main thread: the oldest queued message copied to out (null: dropped) and
// its cell freed; 0 when none is queued.
int32_t _CP_CORE_MESSAGE_TAKE(CP_CORE_MSG *out);
