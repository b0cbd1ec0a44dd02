/*
 * cursops.h -- the operations that move records between a cursor and its
 * table: query, delete by query, fetch by ids, continue, abort, insert,
 * modify and delete of the selection, container data; and the result-set
 * files that spool a query's records to disk.
 *
 * Each operation takes the remote path (the registered NTM_CURS_REMOTE)
 * for a cursor with a client and the local path otherwise: a job on the
 * cursor's base, run in the base idle or at once when the caller asks for
 * a synchronous run. Both end in the same notices to the cursor's hooks.
 *
 * Every job made for a cursor carries the cursor's sequence id: deliveries
 * and completions look the cursor up by it and find nothing once it is
 * disposed. Query and fetch ids come from gQUERY_SEQ.
 *
 * Result-set files, for queries with NTM_QUERY_F_SPOOL, in the base's
 * folder (the home folder without a base), type 'CURS':
 *   "%08x-%u.~ds"  the 84-byte table descriptor, then the fields, 72 bytes
 *                  each, big-endian
 *   "%08x-%u.~rs"  the records, one after another in delivery order
 * named by the owning connection's number (0 for this process) and the
 * cursor's sequence id.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"
#include "db/cursor.h"

struct NTM_JOB;

constexpr uint32_t NTM_RESULTSET_FILE_TYPE = 0x43555253;   // 'CURS'
// Ticks an in-memory refine runs before the busy pointer shows.
constexpr uint32_t NTM_CURS_REFINE_BUSY_TICKS = 30;
// Records NTM_TEST_FILL inserts at a time.
constexpr uint32_t NTM_TEST_FILL_BATCH = 100;
// Characters a container's name keeps.
constexpr uint32_t NTM_CONTAINER_NAME_MAX = 31;

/* ---- public operations ----------------------------------------------------------- */

int32_t NTM_CURS_QUERY(NTM_CURS *c, NTM_QUERY *query, int32_t synchronous);
int32_t NTM_CURS_DELETE_BY_QUERY(NTM_CURS *c, NTM_QUERY *query, int32_t synchronous);
int32_t NTM_CURS_FETCH_BY_ID(NTM_CURS *c, const uint32_t *ids, uint32_t count, int32_t synchronous, int32_t filter);
int32_t NTM_CURS_CONTINUE(NTM_CURS *c);
int32_t NTM_CURS_QUERY_ABORT(NTM_CURS *c, int32_t flag);
int32_t NTM_CURS_SELECTION_INSERT(NTM_CURS *c, int32_t synchronous);
int32_t NTM_CURS_SELECTION_MODIFY(NTM_CURS *c, int32_t synchronous);
int32_t NTM_CURS_DELETED_DELETE(NTM_CURS *c, int32_t synchronous);
int32_t NTM_CURS_SELECTION_DELETE(NTM_CURS *c, int32_t synchronous);
// *out: a new block (the caller's) or null.
int32_t NTM_CURS_CONTAINER_GET_CONTENT(NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, void **out,
                                       uint32_t size);
int32_t NTM_CURS_CONTAINER_SET_CONTENT(NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index, const void *data,
                                       uint32_t size, const uint8_t *name, uint32_t contentType, uint32_t firstWord,
                                       uint32_t transfer);
int32_t NTM_CURS_CONTAINER_SET_CONTENT_EXT(NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t index,
                                           const void *data, uint32_t size, const uint8_t *name,
                                           uint32_t contentType, uint32_t firstWord, uint32_t transfer,
                                           uint32_t notice);

// Cursors that run a query at once; null when it fails or finds nothing.
NTM_CURS *NTM_CURS_NEW_BY_ALL(uint32_t baseId, uint32_t tableId, CLS_CLIENT *client, uint32_t flags);
NTM_CURS *NTM_CURS_NEW_BY_FIELD(uint32_t baseId, uint32_t tableId, CLS_CLIENT *client, uint32_t fieldId,
                                const void *value, uint32_t flags);
NTM_CURS *NTM_CURS_NEW_BY_FIELD_EXTENDED(uint32_t baseId, uint32_t tableId, CLS_CLIENT *client, uint32_t fieldId,
                                         const void *value, uint32_t flags, uint32_t keyType);
NTM_CURS *NTM_CURS_NEW_BY_ID(uint32_t baseId, uint32_t tableId, CLS_CLIENT *client, uint32_t recordId,
                             uint32_t flags);
// A cursor queried at once for the rows whose word field equals value: one
// without records when none does; null when it cannot be made or its query
// fails (so that a caller tells "none" from "could not look").
NTM_CURS *NTM_CURS_NEW_WHERE(uint32_t baseId, uint32_t tableId, uint32_t flags, CLS_CLIENT *client, uint32_t fieldId,
                             uint32_t value);
// One field of one record, raw bytes at the field's full size into out
// (which must hold them); record id 0 or NTM_NONE writes an empty string.
int32_t NTM_CURS_ID_TO_STRING(uint32_t baseId, uint32_t tableId, uint32_t fieldId, uint32_t recordId, void *out,
                              CLS_CLIENT *client);

// Fills a table with count generated records, in batches.
int32_t NTM_TEST_FILL(uint32_t baseId, uint32_t tableId, uint32_t count);

/* ---- local path ------------------------------------------------------------------- */

int32_t _NTM_CURS_LOCAL_QUERY(NTM_CURS *c, NTM_QUERY *query, int32_t synchronous);
int32_t _NTM_CURS_LOCAL_QUERY_BY_ID(NTM_CURS *c, const uint32_t *ids, uint32_t count, int32_t synchronous,
                                    int32_t filter);
int32_t _NTM_CURS_LOCAL_CONTINUE(NTM_CURS *c);
int32_t _NTM_CURS_LOCAL_QUERY_ABORT(NTM_CURS *c);
int32_t _NTM_CURS_LOCAL_INSERT(NTM_CURS *c, int32_t synchronous);
int32_t _NTM_CURS_LOCAL_MODIFY(NTM_CURS *c, int32_t synchronous);
int32_t _NTM_CURS_LOCAL_DELETE(NTM_CURS *c, const uint32_t *ids, uint32_t count, int32_t synchronous);
void *_NTM_CURS_LOCAL_CONT_READ(NTM_CURS *c, uint32_t recordId, uint32_t fieldId, uint32_t size);
int32_t _NTM_CURS_LOCAL_CONT_WRITE(NTM_CURS *c, uint32_t recordId, void *container, uint32_t fieldId,
                                   const void *data, uint32_t size);

// Job procedures; data: the cursor's sequence id.
void _NTM_CURS_LOCAL_QUERY_RECEIVE(NTM_JOB *job, void *records, uint32_t count, int32_t last, uintptr_t seqId);
// job may be null (remote deliveries); records is taken over.
void _NTM_CURS_LOCAL_QUERY_RECEIVE_EXT(NTM_JOB *job, void *records, uint32_t count, int32_t last, uint32_t seqId,
                                       int32_t filter);
void _NTM_CURS_LOCAL_QUERY_COMPLETION(NTM_JOB *job, int32_t success, uintptr_t seqId);
void _NTM_CURS_LOCAL_INSERT_COMPLETION(NTM_JOB *job, int32_t success, uintptr_t seqId);
void _NTM_CURS_LOCAL_MODIFY_COMPLETION(NTM_JOB *job, int32_t success, uintptr_t seqId);
void _NTM_CURS_LOCAL_DELETE_COMPLETION(NTM_JOB *job, int32_t success, uintptr_t seqId);

/* ---- result-set files ---------------------------------------------------------------- */

// The connection number that names the result sets of a station's pipe;
// 0 for this process.
uint32_t _NTM_CURS_CONNECTION_NUMBER(const CLS_PIPE *client);
int32_t _NTM_CURS_RESULTSET_FILE_NAME(uint32_t baseId, uint32_t connection, uint32_t seqId, CP_FSSPEC *out,
                                      int32_t descriptor);
int32_t _NTM_CURS_RESULTSET_WRITE_DESC(uint32_t baseId, uint32_t connection, uint32_t seqId, const NTM_DESC *d);
int32_t _NTM_CURS_RESULTSET_APPEND(uint32_t baseId, uint32_t connection, uint32_t seqId, const void *records,
                                   uint32_t bytes);
// 1 with *out filled (its own field array when withFields, else none).
int32_t _NTM_CURS_RESULTSET_READ_DESC(uint32_t baseId, uint32_t connection, uint32_t seqId, NTM_DESC *out,
                                      int32_t withFields);
// Bytes read at the 64-bit position (high, low words).
uint32_t _NTM_CURS_RESULTSET_FETCH(uint32_t baseId, uint32_t connection, uint32_t seqId, uint32_t positionHigh,
                                   uint32_t positionLow, void *buffer, uint32_t bytes);
void _NTM_CURS_RESULTSET_DELETE(uint32_t baseId, uint32_t connection, uint32_t seqId);
