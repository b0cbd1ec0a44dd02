/*
 * message.h -- CP_CORE_MESSAGE / CP_CORE_ERROR: how every module reports.
 *
 * A call never blocks and may come from any thread: the message is stamped
 * and queued; the core's idle hook files one queued message per pass on the
 * main thread. Texts are length-prefixed; the ...C variants take
 * zero-terminated texts.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

enum : uint32_t {
    CP_MSG_F_ALWAYS_LOG = 4,  // always write to the error log
    CP_MSG_F_NEVER_LOG  = 8,  // never write to the error log
};

void CP_CORE_MESSAGE(const uint8_t *text, int32_t code, const uint8_t *info,
                     const uint8_t *location, uint32_t flags, uint32_t level);
void CP_CORE_ERROR(const uint8_t *text, int32_t code, const uint8_t *info);

void CP_CORE_MESSAGEC(const char *text, int32_t code, const char *info,
                      const char *location, uint32_t flags, uint32_t level);
void CP_CORE_ERRORC(const char *text, int32_t code, const char *info);

// Main thread: takes the oldest waiting message and files it.
void _CP_CORE_ERROR_IDLE(void);
// Number of messages waiting to be filed.
uint32_t CP_CORE_MESSAGE_PENDING(void);
// Closes the error window and the error log (core exit).
void _CP_CORE_ERROR_KILL(void);
