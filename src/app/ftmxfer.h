/*
 * ftmxfer.h -- a transfer's resolution: where its source and destination
 * are best reached. This station resolves both addresses itself and asks
 * every ready agent; each answer that is better (the lowest non-zero path
 * type; a tie keeps the earlier holder) makes its agent the holder, and
 * when every answer is in ('FTM5' back at 0) the transfer is queued.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "app/ftm.h"

// Row `index` of the transfers cursor, status 1: this station's path
// types, the requests to the ready agents counted in 'FTM5', status 2.
void _FTM_TRANSFER_INIT(FTM_MOD *m, uint32_t index);
// An agent's path reply folded into its transfer (status 2 only).
void _FTM_TRANSFER_PATH_REPLY(FTM_MOD *m, FTM_AGENT *agent, const FTM_MSG_REPLY_OBJECT_PATH *reply);
void _FTM_TRANSFER_REGISTER(void);
