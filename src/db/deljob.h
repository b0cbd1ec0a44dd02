/*
 * deljob.h -- delete jobs (NTM_JOB_DELETE), their check and delete
 * sub-jobs, the relation check with its cascades, and fill jobs
 * (NTM_JOB_FILL) that close a freed slot when the table keeps no free list.
 *
 * A delete job sorts its ids, then runs two sub-jobs in its place: the
 * check (NTM_JOB_SUB_DEL_CHECK) drops every id that is gone, that the
 * delete-intercept hook protects or that the relation check refuses; the
 * delete (NTM_JOB_SUB_DELETE) removes what is left, one record a step.
 * A job that deletes nothing because every stored record it named was
 * protected or refused ends failed, logged, so its caller (a station's
 * remote cursor too) hears the refusal; one that deletes some succeeds.
 *
 * Invariants:
 *  (1) cascade delete jobs enter the write list only when the whole check
 *      of the record that caused them succeeded, behind that job;
 *  (2) a record is visited once per check (self-references and cycles end);
 *  (3) a record's slot goes first, its container data after: a failed slot
 *      delete leaves a whole record;
 *  (4) when the job ends its id list holds only ids really deleted, so the
 *      echo announces no delete that did not happen.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

struct NTM_BASE;
struct NTM_JOB;

// (table id, record id) pairs already taken into a relation check.
typedef std::vector<std::pair<uint32_t, uint32_t>> NTM_DEL_VISITED;

void _NTM_JOB_EXECUTE_DELETE(NTM_JOB *job);
void _NTM_JOB_SUB_RECORD_DELETE_CHECK(NTM_JOB *job);
void _NTM_JOB_SUB_RECORD_DELETE(NTM_JOB *job);
int32_t _NTM_JOB_DELETE_ONE_RECORDS_RELATIONS_CHECK(NTM_BASE *base, uint32_t tableId, uint32_t recordId,
                                                    NTM_DEL_VISITED *visited);
int32_t _NTM_JOB_DELETE_ONE_RECORD(NTM_JOB *job, uint32_t recordId);
void _NTM_JOB_DELETE_RECORD_FROM_QUERIES(NTM_BASE *base, uint32_t tableId, uint32_t recordNumber);
void _NTM_JOB_EXECUTE_FILL(NTM_JOB *job);

// Registers the delete, check, sub-delete and fill kinds where no other
// module did.
void _NTM_DELETE_JOBS_REGISTER(void);
