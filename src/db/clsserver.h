/*
 * clsserver.h -- the engine's half of the remote database protocol: it
 * answers the stations' messages on a client/server server, turns their
 * transactions into jobs of the base's job layer and sends the
 * completions, the result parts and the change echoes back.
 *
 * A transaction's request message stays alive as its job's data (the job
 * owns it until its completion). The engine keeps the reply address in
 * the request's words 40 and 44 as the handles of the station's pipe and
 * of the server, so a completion after the pipe or the server went away
 * finds nothing and sends nothing.
 *
 * Admission: a hook (pipe, base id, table id, action) says what a pipe may
 * open, read, list and write; every request that touches a base asks it
 * (closing one's own cursor and ending one's own queries excepted), and a
 * refused request gets the answer of a missing table. Without a hook
 * nothing is admitted: only the process that knows who logged on decides.
 *
 * Threading: main thread only; jobs call the completion and receive
 * procedures from the base idle.
 */
#pragma once
#include <cstdint>

struct CLS_PIPE;
struct CLS_SERVER;
struct NTM_JOB;
struct NTM_TABLE;

// Actions of the admission hook.
enum : uint16_t {
    NTM_CLS_ADMIT_OPEN = 1,    // open a cursor on the table
    NTM_CLS_ADMIT_READ = 2,    // queries and fetches on an open cursor
    NTM_CLS_ADMIT_WRITE = 3,   // new ids (base and table 0)
    NTM_CLS_ADMIT_INSERT = 4,  // records written: new ones,
    NTM_CLS_ADMIT_MODIFY = 5,  // ... changed ones (container writes too),
    NTM_CLS_ADMIT_DELETE = 6,  // ... and deleted ones
    NTM_CLS_ADMIT_LIST = 7,    // the table named in a table list
    NTM_CLS_ADMIT_INDEX = 8,   // the record-id keys of a table
    NTM_CLS_ADMIT_CONTAINER = 9,   // a container's data read
};
// Non-zero admits.
typedef int32_t (*NTM_CLS_ADMIT_PROC)(CLS_PIPE *pipe, uint32_t baseId, uint32_t tableId, uint16_t action);
// null: nothing is admitted.
void NTM_CLS_SERVER_SET_ADMISSION(NTM_CLS_ADMIT_PROC proc);

/*
 * Row filter, beside the admission: of an admitted table, the records a
 * pipe may see and write. Every result part and every insert or modify
 * echo of a table it applies to goes through keep first; a part left empty
 * is not sent, and the records kept are the ones counted in the answer.
 * Every write of such a table goes through writable before its job starts.
 */
struct NTM_DESC;
struct NTM_CLS_ROW_FILTER {
    // 1 when some records of the table may be kept from the pipe.
    int32_t (*applies)(CLS_PIPE *pipe, uint32_t baseId, uint32_t tableId);
    // Moves the records the pipe may see (host order, in the layout given)
    // to the front, in order; their count.
    uint32_t (*keep)(CLS_PIPE *pipe, uint32_t baseId, uint32_t tableId, const NTM_DESC *layout, void *records,
                     uint32_t count);
    // Of a table it applies to, whether the pipe may make the write: an
    // insert or modify of the records (host order, in the layout given),
    // or a delete of the ids. 0 refuses the whole request (the filter
    // reports why). Null: every admitted write is made.
    int32_t (*writable)(CLS_PIPE *pipe, uint32_t baseId, uint32_t tableId, uint16_t action, const NTM_DESC *layout,
                        const void *records, const uint32_t *ids, uint32_t count);
};
// null: every admitted record is served.
void NTM_CLS_SERVER_SET_ROW_FILTER(const NTM_CLS_ROW_FILTER *filter);

// 1 for the protocol's requests (the block is then taken: freed or handed
// to a job), 0 for every other type (the caller keeps it).
int32_t NTM_CLS_SERVER_DATA(CLS_SERVER *server, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe);
// Status 4 (closed): the pipe's open cursors go, its read jobs end and its
// jobs answer nobody.
void NTM_CLS_SERVER_STATUS(CLS_PIPE *pipe, int32_t status);

int32_t _NTM_CLS_SERVER_HANDLE_OPEN_CURSOR(CLS_SERVER *server, uint32_t type, void *data, uint32_t size,
                                           CLS_PIPE *pipe);
int32_t _NTM_CLS_SERVER_HANDLE_CLOSE_CURSOR(CLS_SERVER *server, uint32_t type, void *data, uint32_t size,
                                            CLS_PIPE *pipe);
int32_t _NTM_CLS_SERVER_HANDLE_TRANSACTION(CLS_SERVER *server, uint32_t type, void *data, uint32_t size,
                                           CLS_PIPE *pipe);
int32_t _NTM_CLS_SERVER_HANDLE_GET_TAB_DATA(CLS_SERVER *server, uint32_t type, void *data, uint32_t size,
                                            CLS_PIPE *pipe);

// request: the request block (host-order header, reply words set); job
// may be null (answered before a job existed). Sends 'ntm8', frees it.
void _NTM_CLS_SERVER_JOB_COMPLETION(NTM_JOB *job, int32_t result, uintptr_t request);
// Takes the records.
void _NTM_CLS_SERVER_JOB_QUERY_RECEIVE(NTM_JOB *job, void *records, uint32_t count, int32_t last,
                                       uintptr_t request);
// The bytes of a result part of a pipe: its packet size (at least 1024)
// less the packet header.
uint32_t _NTM_CLS_SERVER_CHUNK_BYTES(const CLS_PIPE *pipe);

// The echoes the open-cursor registry sends, once per station pipe.
void _NTM_CLS_CURS_SEND_DELETE_ECHO(CLS_SERVER *server, uint32_t cursorId, CLS_PIPE *pipe, uint32_t baseId,
                                    uint32_t tableId, const uint32_t *ids, uint32_t count, int32_t cascade);
void _NTM_CLS_CURS_SEND_MODIFIED_ECHO(CLS_SERVER *server, uint32_t cursorId, CLS_PIPE *pipe, NTM_TABLE *table,
                                      const void *records, uint32_t count, int32_t raw);
void _NTM_CLS_CURS_SEND_INSERTED_ECHO(CLS_SERVER *server, uint32_t cursorId, CLS_PIPE *pipe, NTM_TABLE *table,
                                      const void *records, uint32_t count, int32_t raw);

// Registers both halves with the cursors and the job layer: remote
// cursors mount, unmount and take ids through the station's half, the
// registry's echoes leave through the engine's, remote read jobs wait for
// their pipe's output, and a killed client's cursors let go of it.
void NTM_CLS_INSTALL(void);
