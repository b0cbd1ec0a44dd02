/*
 * bampkmd.h -- the packager's metadata engine as the packager's records
 * call it: its start and stop and the abort of one metadata job.
 *
 * Until metadata files are written here, the start succeeds, the stop and
 * aborts do nothing and no metadata job is ever running.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

// 1 when the engine runs (made when it did not).
int32_t KELD_BAM_PACK_MD_INIT(void);
// Every job dropped without its completion, the engine gone.
void KELD_BAM_PACK_MD_KILL(void);
// The job of that id dropped (a busy one when its reply comes); no completion.
void KELD_BAM_PACK_MD_ABORT(uint32_t jobId);
