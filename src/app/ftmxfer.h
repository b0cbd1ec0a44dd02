/*
 * ftmxfer.h -- transfers: one row of the transfers table each, copying
 * (or deleting) the file a source URL names to a destination URL.
 *
 * A transfer is resolved first: this station resolves both addresses
 * itself and asks every ready agent; each answer that is better (the
 * lowest non-zero path type; a tie keeps the earlier holder) makes its
 * agent the holder. It is then executed where the source is: here by the
 * handler of the source file's format (ftmhand.h), or at the source agent,
 * which is asked to run it and later sends its result. The result goes to
 * whoever asked: another station's connection, the handler that created a
 * sub-transfer, or the application's completion procedure.
 *
 *   1 unresolved -> 3 queued (both paths here, or no agent ready)
 *   1 -> 2 initialising (path requests out, 'FTM5' counts them) -> 3
 *   3 -> 4 executing ('FTM5' counts its running sub-transfers)
 *   3 -> 5 distributing -> 6 distributed -> 7 or 8
 *   3 -> 8 failed ('FTM:' holds the text); 4 -> 7 done or 8
 *   1 to 6 -> 9 aborted (a sub-transfer whose sibling failed)
 *   7, 8, 9 -> 10, 11, 12 once the result is delivered
 * A handler that is busy or a source agent that is not ready leaves the
 * transfer queued for the next trigger (a pass 2 seconds later).
 *
 * The callback record ('FTM=', 28 bytes, big-endian):
 *   OFFSET SIZE DESCRIPTION
 *   0      1    1: the result goes to another station or a client program
 *   1      3    0
 *   4      4    remote: the requester's IPv4 address
 *   8      4    the reference word (remote requester's, or the local refcon)
 *   12     4    remote: the requester's instance id (0 for an engine)
 *   16     4    remote: the requester's record id; a sub-transfer: its parent's
 *   20     4    0
 *   24     4    a sub-transfer: the format of the handler that created it
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "app/ftm.h"

constexpr uint32_t FTM_THIS_STATION = 1;   // 'FTM6' of a source held here
constexpr uint16_t FTM_PRIORITY_SUB = 10000;
constexpr uint32_t FTM_TRIGGER_SECONDS = 2;

// Codes of the completion procedure.
enum : int32_t {
    FTM_RESULT_ABORTED = 0,
    FTM_RESULT_DONE = 1,
    FTM_RESULT_FAILED = 2,
};

struct FTM_CALLBACK {
    uint8_t remote;
    uint32_t ip;
    uint32_t reference;
    uint32_t instance;
    uint32_t recordId;     // the requester's, or the parent's
    uint32_t format;       // the creating handler's
};
void FTM_CALLBACK_PACK(const FTM_CALLBACK *cb, uint8_t *out);   // 28 bytes
void FTM_CALLBACK_UNPACK(const uint8_t *in, FTM_CALLBACK *cb);

// Asks for a transfer with a local callback whose reference word is the
// refcon; with the delete flag the destination is the source. The record
// id, or 0 when the module is not running or an address is missing.
uint32_t FTM_TRANSFER(const char *source, const char *dest, uint32_t flags, uint16_t priority, uint32_t refcon);
// One pass over every transfer 2 seconds from now, unless one is due.
void _FTM_TRANSFER_TRIGGER(FTM_MOD *m);
// Row `index` of the transfers cursor, unresolved: this station's path
// types, the requests to the ready agents counted in 'FTM5'. Stable only.
void _FTM_TRANSFER_INIT(FTM_MOD *m, uint32_t index);
// Row `index`, queued: runs it here by its handler or asks its source
// agent to. Stable only.
void _FTM_TRANSFER_EXECUTE(FTM_MOD *m, uint32_t index);
// An executing transfer ends: done, or failed with the text (length-
// prefixed; "Unknown" without one). Nothing while sub-transfers run. 1
// when the row changed.
int32_t _FTM_TRANSFER_COMPLETED(FTM_MOD *m, uint32_t recordId, int32_t success, const uint8_t *text);
// Delivers the result of row `index` (status 7 to 9); a remote requester
// without a connection gets it later.
void _FTM_TRANSFER_CALLBACK(FTM_MOD *m, uint32_t index);
// Delivers every result still held for done and failed transfers.
void _FTM_TRANSFER_CALLBACK_TRIGGER(FTM_MOD *m);
// The application's completion procedure; 0 when there is none.
int32_t _FTM_TRANSFER_SEND_MESSAGE(uint32_t recordId, int32_t code, const uint8_t *text, uint32_t reference);
// The index of the transfer asked for by that requester record id at that
// address; -1 when none.
int32_t _FTM_TRANSFER_FIND(FTM_MOD *m, uint32_t requesterId, uint32_t ip);
// The parent's running sub-transfers ('FTM5'); 0 when it is not in the cursor.
int32_t _FTM_TRANSFER_SUB_GET_COUNT(FTM_MOD *m, uint32_t parent, uint16_t *count);
// One sub-transfer fewer; *none is 1 when none is left. 0 when the parent
// is not in the cursor.
int32_t _FTM_TRANSFER_SUB_DECREASE_COUNT(FTM_MOD *m, uint32_t parent, uint8_t *none);
// The parent's sub-transfers below status 7 become aborted, with the text
// (length-prefixed, may be null) as their message.
void _FTM_TRANSFER_SUB_TRANSFERS_ABORT(FTM_MOD *m, uint32_t parent, const uint8_t *text);
// An agent's answers: path types (status 2 only), the reply to a transfer
// request and a transfer's result (status 5, or 5 and 6, and only from the
// agent that holds the source).
void _FTM_TRANSFER_PATH_REPLY(FTM_MOD *m, FTM_AGENT *agent, const FTM_MSG_REPLY_OBJECT_PATH *reply);
void _FTM_TRANSFER_REPLY(FTM_MOD *m, const FTM_AGENT *agent, const FTM_MSG_REPLY_TRANSFER *reply);
void _FTM_TRANSFER_DONE(FTM_MOD *m, const FTM_AGENT *agent, const FTM_MSG_TRANSFER_DONE *done);
// A transfer another station (FTM_REQUEST_TRANSFER) or a client program
// (FTM_REQUEST_CLIENT_TRANSFER) asks of this one: queued once per
// requester record id and address, answered FTM_REPLY_TRANSFER. Refused
// unless the asker proved a user's password over this pipe (the access
// manager's logon, where it runs in this process: a station's own, or
// another transfer manager's for the user logged on at its station) and
// every path the request puts on this
// station lies inside the roots (ftmblock.h).
void _FTM_TRANSFER_REQUESTED(FTM_MOD *m, CLS_PIPE *pipe, uint32_t code, const FTM_MSG_REQUEST_TRANSFER *q);
// Row `index` back into the table; its echo is awaited.
void _FTM_TRANSFER_WRITE(FTM_MOD *m, uint32_t index);
// For the modify echo of row `index`: 1 when it is older than the row's
// last write (that one is put back; the echo is not acted on).
int32_t _FTM_TRANSFER_ECHO_IS_OLD(FTM_MOD *m, uint32_t index);
// Forgets the writes and requests awaited (the base closes).
void _FTM_TRANSFER_FORGET(void);
void _FTM_TRANSFER_REGISTER(void);
