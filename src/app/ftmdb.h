/*
 * ftmdb.h -- the file transfer manager's base 'FTMB': the agents table
 * 'FTMA' and the transfers table 'FTMT', and the agents cursor that starts
 * and ends agents as their rows come and go.
 *
 * 'FTMA' "Agents": 'FTM0' machine name (string of 63, locked, indexed),
 *   'FTM1' address (a stored CLS_ADR, 456 bytes).
 * 'FTMT' "Transfers": 'FTM2' source and 'FTM3' destination URL (500 bytes
 *   each), 'FTM4' status (u16), 'FTM5' outstanding answers (u16), 'FTM6'
 *   source agent (record id of 'FTMA', shown by its 'FTM0'), 'FTM7'
 *   destination agent address (520 bytes, zero: this station), 'FTM8' and
 *   'FTM9' best path types (u16), 'FTM:' message (string of 63), 'FTM;'
 *   priority (u16), 'FTM<' flags (u32 hex), 'FTM=' callback (28 bytes).
 * Both tables carry table flags 0x1 and 0x4: record views may delete rows,
 * never create or change them.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "app/ftm.h"

struct NTM_CURS;

constexpr uint32_t FTM_BASE_ID = 0x46544D42;           // 'FTMB'
constexpr uint32_t FTM_TABLE_AGENTS = 0x46544D41;      // 'FTMA'
constexpr uint32_t FTM_TABLE_TRANSFERS = 0x46544D54;   // 'FTMT'
constexpr uint32_t FTM_FIELD(char c) { return 0x46544D00u | uint8_t(c); }
enum : uint32_t {
    FTM_FIELD_NAME = FTM_FIELD('0'),
    FTM_FIELD_ADDRESS = FTM_FIELD('1'),
    FTM_FIELD_SOURCE = FTM_FIELD('2'),
    FTM_FIELD_DEST = FTM_FIELD('3'),
    FTM_FIELD_STATUS = FTM_FIELD('4'),
    FTM_FIELD_DISTRIBUTED = FTM_FIELD('5'),
    FTM_FIELD_SOURCE_AGENT = FTM_FIELD('6'),
    FTM_FIELD_DEST_AGENT = FTM_FIELD('7'),
    FTM_FIELD_SOURCE_TYPE = FTM_FIELD('8'),
    FTM_FIELD_DEST_TYPE = FTM_FIELD('9'),
    FTM_FIELD_MESSAGE = FTM_FIELD(':'),
    FTM_FIELD_PRIORITY = FTM_FIELD(';'),
    FTM_FIELD_FLAGS = FTM_FIELD('<'),
    FTM_FIELD_CALLBACK = FTM_FIELD('='),
};
constexpr uint32_t FTM_CALLBACK_SIZE = 28;

// Transfer statuses.
enum : uint16_t {
    FTM_STATUS_UNRESOLVED = 1,
    FTM_STATUS_INITIALIZING = 2,
    FTM_STATUS_QUEUED = 3,
    FTM_STATUS_EXECUTING = 4,
    FTM_STATUS_DISTRIBUTING = 5,
    FTM_STATUS_DISTRIBUTED = 6,      // the remote station still owes the result
    FTM_STATUS_DONE = 7,             // 7 to 9: the result is not delivered yet
    FTM_STATUS_FAILED = 8,
    FTM_STATUS_ABORTED = 9,
    FTM_STATUS_DONE_DELIVERED = 10,  // 10 to 12: finished and delivered
    FTM_STATUS_FAILED_DELIVERED = 11,
    FTM_STATUS_ABORTED_DELIVERED = 12,
};

// The removal of finished transfers under way (one at a time).
struct FTM_REMOVAL {
    NTM_CURS *curs;
    uint16_t hours;                  // 0: every finished transfer
};

// Opens the base and its tables (made when they cannot be mounted), the
// relation and flags, and both cursors; the mount result, 0 on failure.
int32_t _FTM_DB_INIT(FTM_MOD *m);
void _FTM_DB_KILL(FTM_MOD *m);
// An agents row with an empty name and the address; its echo starts the
// agent. 1 when inserted.
int32_t _FTM_DB_AGENT_ADD(FTM_MOD *m, const CLS_ADR *address);
// Deletes the row; its echo ends the agent.
void _FTM_DB_AGENT_REMOVE(FTM_MOD *m, uint32_t id);
// The row's 'FTM0' becomes the name, when the row is in the agents cursor.
void _FTM_DB_AGENT_UPDATE(FTM_MOD *m, uint32_t id, const uint8_t *name);
// A transfers row: both URLs, priority, status, flags, 'FTM5' 0, the
// source agent when not 0, the destination agent (null: this station),
// the 28-byte callback (null: none), both path types 1. Its insert echo
// starts it. The new row's id, or 0.
uint32_t _FTM_DB_TRANSFER_ADD(FTM_MOD *m, const char *source, const char *dest, uint16_t priority, uint16_t status,
                              uint32_t flags, uint32_t sourceAgent, const FTM_AGENT_ADR *destAgent,
                              const uint8_t *callback);
// Writes row `index` of the cursor back into the table; 0 when out of range.
int32_t _FTM_DB_TRANSFER_RECORD_MODIFY(NTM_CURS *c, uint32_t index);
// Rows a restart interrupted go back: initialising to unresolved,
// executing and distributing to queued, in one modify; the module is
// unstable until it is done. Answers the recovering flag.
int32_t _FTM_DB_TRANSFERS_RECOVER(FTM_MOD *m);
// Deletes the finished rows (status 10 and up) last changed longer than
// `hours` ago (0: all of them), unless a removal runs already.
void _FTM_DB_TRANSFER_REMOVE_FINISHED(FTM_MOD *m, uint16_t hours);
void _FTM_DB_TRANSFER_REMOVE_FINISHED_DISPOSE(FTM_MOD *m);
// The callback column (28 bytes, big-endian): a remote requester's
// address dotted, "Local" for a sub-transfer's parent, else "-".
void _FTM_CALLBACK_TO_STRING(const uint8_t *callback, uint8_t *text);
