/*
 * logwriter.h -- CP_LOG_STREAM: the files of logs and the one thread that
 * writes them.
 *
 * A log's file is opened on the calling thread (as fopen opens a stream);
 * its full buffers are handed to a single writer thread shared by every
 * log, which writes each file's buffers in the order they were handed over
 * and closes the file after its last one. Opening and closing a log thus
 * start no thread, and a write never waits for the disk. The writer starts
 * at the first hand-over and ends, after writing everything handed to it,
 * at the core's late exit (CP_LOG_WRITER_STOP) or at the end of the
 * process.
 *
 * Buffers hold CP_LOG_PENDING_BYTES (core/logflush.h); a handed-over buffer
 * belongs to the writer, which keeps a few written ones for the next
 * CP_LOG_BUFFER_GET.
 *
 * Streams are opened, fed and closed on one thread (the main thread);
 * the writer's queue is the only state the two threads share.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"

struct CP_LOG_STREAM;

// Opens the file for writing at its end (append) or from its start (the
// old contents dropped); a missing file is made with the given type and
// creator (*made says whether it was made). Null when it cannot be opened;
// the failure is reported through the core's message queue.
CP_LOG_STREAM *CP_LOG_STREAM_OPEN(const CP_FSSPEC *spec, bool append, uint32_t creator, uint32_t type, bool *made);
// Hands `length` bytes of `buffer` (from CP_LOG_BUFFER_GET) to the writer,
// which then owns the buffer. 0 when an earlier write of the stream failed
// (reported once, here); the buffer is taken either way.
int32_t CP_LOG_STREAM_WRITE(CP_LOG_STREAM *s, uint8_t *buffer, uint32_t length);
// Returns once everything handed over for the stream is in the file.
void CP_LOG_STREAM_SYNC(CP_LOG_STREAM *s);
// Closes the stream after its queued writes (drop: those still queued are
// discarded) and returns once the file is closed; *ref becomes null. 0 when
// a write or the close failed (reported).
int32_t CP_LOG_STREAM_CLOSE(CP_LOG_STREAM **ref, bool drop);

// An empty buffer of CP_LOG_PENDING_BYTES, or null (no memory).
uint8_t *CP_LOG_BUFFER_GET(void);
// A buffer given back unused (null is ignored).
void CP_LOG_BUFFER_PUT(uint8_t *buffer);

// Drains and ends the writer thread; the next hand-over starts a new one.
void CP_LOG_WRITER_STOP(void);
// Whether the writer thread runs (for tests).
bool CP_LOG_WRITER_RUNNING(void);
