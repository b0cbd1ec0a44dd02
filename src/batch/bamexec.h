/*
 * bamexec.h -- the start of a script run on a job of the queue.
 *
 * Until the script executor comes, no script runs: every start is refused
 * (0), so the job's row stays in the queue.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

// Runs the script on n objects (ids) of a kind for a client and the user
// who caused it (name length-prefixed, may be null); non-zero when the run
// was taken, 0 refused.
int32_t KELDBAM_EXECUTE_ACTIONS(uint32_t sourceKind, uint32_t scriptId, uint32_t clientId, const uint32_t *ids,
                                uint32_t n, uint32_t userId, const uint8_t *userName);
