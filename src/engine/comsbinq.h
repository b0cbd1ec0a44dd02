/*
 * comsbinq.h -- the evaluation of one smart-bin query: the bin's filters,
 * in weight order, against the thing tables, the thing properties (PLNK),
 * the thing keys (THID) and the word index (WORD, W2IT); the things that
 * pass are filed into the bin through the project server, memberships
 * that no longer pass are removed.
 *
 * A full query looks at every thing of the bin's kinds and every
 * membership; an incremental one at its candidates (the changed things)
 * and their memberships only. Filters that look things up by links give
 * per kind a found set of ids (sorted, db/recnums.h): it becomes or
 * narrows the kind's result set, or (modes 2, 5 and 9) joins its
 * exclusion set. Filters on a thing's own fields become keys of the kind's
 * cursor. Results below KELDCOM_SBINQ_FETCH_BY_ID (KELDCOM_SBINQ_FETCH_KEYED
 * with keys) are fetched by id, else the table is queried.
 *
 * Each step is a query of the local content base run at once; a query runs
 * from a deferred call and ends with KELDCOM_SBIN_ENG_QUERY_DONE. Date
 * calculation 4 has no range: such a filter is passed over.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"
#include "engine/comsbineng.h"

constexpr uint32_t KELDCOM_SBINQ_FETCH_BY_ID = 1024;
constexpr uint32_t KELDCOM_SBINQ_FETCH_KEYED = 100;
constexpr uint32_t KELDCOM_SBINQ_WORDS_PER_QUERY = 25;
constexpr uint32_t KELDCOM_SBINQ_DELETE_BATCH = 1024;
constexpr uint32_t KELDCOM_SBINQ_NO_MASK = 0xFFFFFFFFu;

// The project server module's query evaluation (comeng.h).
void KELDCOM_SBINQ_START(KELDCOM_SBIN_QUERY *query);
void KELDCOM_SBINQ_KILL(KELDCOM_SBIN_QUERY *query);

// The date range of a date filter at `now`: 1 with from and to set (key
// type in *keyType), 0 when the calculation sets no range (5, 6 and 4).
int32_t _KELDCOM_SBINQ_DATE_RANGE(const KELDCOM_SBIN_FILTER *f, const CPT *now, CPT *from, CPT *to,
                                  uint16_t *keyType);
// 0 Monday .. 6 Sunday.
uint32_t _KELDCOM_SBINQ_WEEKDAY(int32_t day);
