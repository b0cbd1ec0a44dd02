/*
 * parallel.h -- CP_PARALLEL_RUN: one piece of work cut into parts that the
 * calling thread and a few long-lived helper threads run at once, the
 * caller returning when every part is done.
 *
 * The caller takes parts too, so a run never waits for a helper to start
 * and a process with one processor runs every part on the calling thread.
 * A part reads what the caller holds still while it waits, and writes only
 * what is its own; nothing of the core (messages, memory lists aside) is
 * called from a part. A run started from inside a part, or while another
 * thread's run is going, runs its parts on its own thread.
 *
 * The helpers start at the first run that can use them and end with the
 * process.
 */
#pragma once
#include <cstdint>

typedef void (*CP_PARALLEL_PART)(uint32_t part, void *refcon);

// Runs part(0 .. count - 1, refcon), each once, and returns when all are done.
void CP_PARALLEL_RUN(uint32_t count, CP_PARALLEL_PART part, void *refcon);
// Threads a run uses: the caller and its helpers (1 without helpers).
uint32_t CP_PARALLEL_THREADS(void);
