/*
 * logflush.h -- CP_LOG_: when a log's lines reach its file.
 *
 * A line written to a log (core/log.h) is copied into the log's own buffer.
 * The buffer goes to the file in one write when it is full, when the file
 * closes (rotation, disposal, the core's exit) and at the first idle pass
 * CP_LOG_FLUSH_TICKS after its first line, so a reader of a running
 * server's log sees a line within about a second. Main thread only.
 */
#pragma once
#include <cstdint>

// The buffer's size and how long its first line may wait in it.
constexpr uint32_t CP_LOG_PENDING_BYTES = 65536;
constexpr uint32_t CP_LOG_FLUSH_TICKS = 30;

// Hands the lines written so far to the log's file (id 0: every log); with
// wait, returns once they are on disk. 0 when a hand-over failed.
int32_t CP_LOG_FLUSH(uint32_t id, int32_t wait);
