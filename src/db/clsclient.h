/*
 * clsclient.h -- the station's half of the remote database protocol: what
 * a cursor with a client asks of the engine that owns its base, and the
 * dispatcher of the engine's replies, result parts and change echoes.
 *
 * Every operation needs the cursor's client online; otherwise it returns
 * 0 (NTM_NONE for ids) and sends nothing. Waiting operations run their
 * client's idle until the answer comes, so replies, echoes and hooks of
 * other cursors are handled meanwhile. Each completion wait keeps its own
 * state: a wait nested in another (a hook that waits) ends only itself.
 * A completion wait gives up after NTM_CLS_COMPLETION_SECONDS without a
 * message for its cursor, at once when the connection goes, and on a user
 * abort; it then returns 0.
 *
 * Replies, parts and echoes act only on cursors whose client's pipe is the
 * one they came on.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>

struct CLS_CLIENT;
struct CLS_PIPE;
struct NTM_CURS;
struct NTM_QUERY;
struct NTM_TABLE_LIST_ENTRY;

// Opens the cursor on the engine: 1 when it has the table's descriptor
// (retrying with protocol version 4 once); without wait, 1 when the
// request was queued (the answer comes through NTM_CLS_CLIENT_DATA: the
// cursor's hook hears NTM_CURS_MSG_MOUNTED, or NTM_CURS_MSG_MOUNT_REFUSED
// when the engine refused it — no such base or table, or no right).
int32_t _NTM_CLS_CURS_MOUNT(NTM_CURS *c, uint32_t tableId, int32_t wait);
// Applies an open answer to the cursor it names, if it still exists, and
// frees it; 1 when the cursor took the descriptor.
int32_t _NTM_CLS_CURS_MOUNTED(void *reply, uint32_t size);
int32_t _NTM_CLS_CURS_UNMOUNT(NTM_CURS *c);
// The first of count consecutive ids reserved on the engine; NTM_NONE when
// none came.
uint32_t _NTM_CLS_CURS_NEW_ID(NTM_CURS *c, uint32_t count);

// Without wait: 1 when the request was queued. With wait: the engine's
// result (non-zero success), 0 when no completion came.
int32_t _NTM_CLS_CURS_INSERT(NTM_CURS *c, int32_t wait);
int32_t _NTM_CLS_CURS_MODIFY(NTM_CURS *c, int32_t wait);
int32_t _NTM_CLS_CURS_DELETE(NTM_CURS *c, const uint32_t *ids, uint32_t count, int32_t wait);
// Starts the query (hook 7 with its sequence); clears the delete flag in
// the caller's block once it is copied.
int32_t _NTM_CLS_CURS_QUERY(NTM_CURS *c, NTM_QUERY *query, int32_t wait);
int32_t _NTM_CLS_CURS_QUERY_BY_ID(NTM_CURS *c, const uint32_t *ids, uint32_t count, int32_t wait, int32_t filter);
// Ends the cursor's pending queries on the engine; 1 with nothing pending.
int32_t _NTM_CLS_CURS_QUERY_ABORT(NTM_CURS *c, int32_t wait);
int32_t _NTM_CLS_CURS_CONTINUE(NTM_CURS *c);
// The container's bytes (a pointer block the caller frees), or null.
void *_NTM_CLS_CONT_READ(NTM_CURS *c, uint32_t recordId, uint32_t fieldId, uint32_t length);
// container: the 96-byte container value to store with the data.
int32_t _NTM_CLS_CONT_WRITE(NTM_CURS *c, uint32_t recordId, const void *container, uint32_t fieldId,
                            const void *data, uint32_t length, int32_t wait);
// The engine's tables ('ntm?' answered by 'ntm@'): a growable array of
// entries (the caller's), null when none came; *count their number.
NTM_TABLE_LIST_ENTRY *_NTM_CLS_LIST_TABLES(CLS_CLIENT *client, uint32_t baseId, uint16_t *count);

// 1 for the types it consumes (it then frees data), 0 otherwise (the
// caller keeps data).
int32_t NTM_CLS_CLIENT_DATA(uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe);
// 2 re-opened: the pipe's cursors mount again; 3 lost and 4 closed: their
// pending queries end and they are no longer mounted.
void NTM_CLS_CLIENT_STATUS(CLS_PIPE *pipe, int32_t status);
// The client is being killed: its cursors end their pending queries, are
// no longer mounted and keep a stand-in client that is never online, so
// they stay remote, every request of theirs fails and disposing them
// sends nothing.
void NTM_CLS_CLIENT_KILLED(CLS_CLIENT *client);
