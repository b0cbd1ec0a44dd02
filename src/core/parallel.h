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
 * A run can also go on while its caller does other work: CP_PARALLEL_START
 * hands the parts to the helpers alone and returns at once; the caller
 * takes what is left and waits for the rest in CP_PARALLEL_JOIN. Its parts
 * then read only what stays unchanged until the join. Without helpers, or
 * with another run going, nothing starts: the caller runs the parts itself.
 *
 * The helpers start at the first run that can use them and end with the
 * process.
 */
#pragma once
#include <cstdint>

typedef void (*CP_PARALLEL_PART)(uint32_t part, void *refcon);

// Runs part(0 .. count - 1, refcon), each once, and returns when all are done.
void CP_PARALLEL_RUN(uint32_t count, CP_PARALLEL_PART part, void *refcon);
// A run going on in the background (CP_PARALLEL_START .. CP_PARALLEL_JOIN).
struct CP_PARALLEL_RUNNING;
// Starts part(0 .. count - 1, refcon) on the helpers; null (nothing
// started) when count is 0 or no helper can take it.
CP_PARALLEL_RUNNING *CP_PARALLEL_START(uint32_t count, CP_PARALLEL_PART part, void *refcon);
// Runs the parts no helper took yet on the calling thread, waits for the
// others and frees the run; nothing for null.
void CP_PARALLEL_JOIN(CP_PARALLEL_RUNNING *run);
// 1 when every part of the run has ended (its join then waits for nothing
// but the helpers' way out); 1 for null.
int32_t CP_PARALLEL_DONE(const CP_PARALLEL_RUNNING *run);
// Threads a run uses: the caller and its helpers (1 without helpers).
uint32_t CP_PARALLEL_THREADS(void);
