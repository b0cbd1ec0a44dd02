/*
 * queryjob.h -- query jobs (NTM_JOB_QUERY): a cursor's query on a local
 * table turned into record numbers through the table's indexes, handed to
 * one or two sub-scans (db/scanjob.h) that load and deliver the records.
 *
 * The first step (state 0) answers every key it can from an index: a
 * field's keys give one set (united when the field's first key carries
 * NTM_QK_F_OR, else intersected); an AND query intersects the fields'
 * sets, an OR query unites them and scans the rest of the table for the
 * keys no index answers. Keys answered by an index are marked
 * NTM_QK_F_INDEXED so record tests skip them. A relation field of a view
 * is answered through the related table: the related records that fit,
 * then this table's records pointing to them.
 *
 * The same job answers a list of record ids (byIds; byIdsWithQuery tests
 * each record against the query too) and a delete by query (query flag
 * NTM_QUERY_F_DELETE): the sub-scans collect ids, then the job becomes a
 * delete job (db/deljob.h) in the write list.
 *
 * States: 0 spawn -> 103 sub-scans run -> finished; a delete by query
 * 103 -> delete job -> finished.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct NTM_FIELD;
struct NTM_INDEX;
struct NTM_JOB;
struct NTM_QUERY_KEY;

constexpr uint16_t NTM_QUERY_JOB_SCANNING = 103;

void _NTM_JOB_EXECUTE_QUERY(NTM_JOB *job);
int32_t _NTM_JOB_QUERY_SPAWN_ALL(NTM_JOB *job);
int32_t _NTM_JOB_QUERY_SPAWN_ONE(NTM_JOB *job);
int32_t _NTM_JOB_QUERY_SPAWN_MORE(NTM_JOB *job);
int32_t _NTM_JOB_QUERY_SPAWN_BY_IDs(NTM_JOB *job);
// The record numbers of every key of k's field (k: its first key), sorted;
// *answered set when any key was looked up. 0 when the look-up failed.
int32_t _NTM_JOB_QUERY_SPAWN_ONE_KEY(NTM_JOB *job, NTM_INDEX *x, NTM_QUERY_KEY *k, uint8_t *answered,
                                     uint32_t **set, uint32_t *count);
// Record numbers of this table whose relation field points to a related
// record fitting the key; null with count 0 when none or when the related
// table has no index on its key field.
uint32_t *_NTM_JOB_FIND_RECNUMS_FROM_RELATION_KEY(NTM_JOB *job, NTM_QUERY_KEY *k, const NTM_FIELD *viewField,
                                                  uint32_t *count);
// 1 when no key of a view relation field is left to be tested.
int32_t _NTM_JOB_CHECK_RELATION_KEYS_CKECHED(NTM_JOB *job);
// 1 when the query job has not taken its first step and that step will
// hand every record of its table to a tested scan: it has a query (no
// list of ids) of which no key in use can be answered by an index.
int32_t _NTM_JOB_QUERY_SCANS_ALL(const NTM_JOB *job);
