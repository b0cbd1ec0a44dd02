/*
 * evmeng.h -- the event manager's engine: its record, start and stop, the
 * setup "EVM Setup", the module hook under 'mevm' and the colours of the
 * ingest schedule's states.
 *
 * The engine runs where the module mask holds bit 4 (KELD_MOD_EVENT);
 * elsewhere the start-up registers the module hook as a forwarding entry,
 * which converts payloads of the other byte order and takes nothing.
 *
 * KELDEVM_SETUP, "EVM Setup" and the payload of 'mevm' codes 9 and 10,
 * 2 bytes: 0 clean-up on (non-zero), 1 retention class. No file: both 0.
 *
 * The module hook takes, while the engine runs:
 *   3   the browse request  exactly 324 bytes (evmbrows.h): answers 3 with a move id
 *   5-8 the ingest item     exactly 1648 bytes (evmisosrv.h): acknowledged with its code
 *   9   no payload        answers 9 with the setup
 *   10  the setup         exactly 2 bytes from a user with full access in
 *                         the general rights: kept and written; answers 0
 *   11  u32 server id     answers 0; "Hoi" as a notice when the scheduler lists
 *                         that server (its test entry)
 * and reads event 3358 (an ingest extended: 0 ingest record id, 4 frames),
 * which it leaves to the other hooks. Every 5 minutes the clean-up removes
 * done ingest rows older than the setup's retention. Modes 3 and 4 convert 3304 and 3358
 * as window parameters and request 2 as one u32; 9 and 10 need nothing.
 *
 * The scheduled-ingest poll (KELDEVM_IDLE, on the master station only):
 * 30 s after the start and after a poll that found nothing, 5 s after
 * one that found rows, the waiting automatic rows of INGS that start by
 * 30 s from now and have not ended are asked for; each one not yet taken
 * whose destination resolves becomes an event of the ingest sequence
 * (created with the first one): kind 1, its name, the source's components
 * for the row's duration, its destination, the row's id as the reference
 * value and the ingest record, its start, cued. A taken row stays taken
 * until its event has finished, when the event is removed; when its event
 * goes on air, the row's clip gets the origin property 'MORI' (200 bytes,
 * the start's time of day at 128).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/fsspec.h"

struct CP_ASYNC_REC;
struct NTM_BASE;
struct NTM_CURS;

constexpr uint32_t KELDEVM_SETUP_SIZE = 2;
struct KELDEVM_SETUP {
    uint8_t cleanup;     // 0 off
    uint8_t retention;   // class: how long done ingest rows stay
};
static_assert(sizeof(KELDEVM_SETUP) == KELDEVM_SETUP_SIZE);

// 'mevm' codes of the module hook.
enum : uint32_t {
    KELDEVM_MSG_SETUP_GET = 9,
    KELDEVM_MSG_SETUP_SET = 10,
    KELDEVM_MSG_SERVER_TEST = 11,
};

struct KELDEVM_ENG {
    NTM_BASE *base;          // the base this engine opened (null: another module's, or none)
    CP_FSSPEC folder;        // "EVM" in the modules folder
    KELDEVM_SETUP setup;
    uint32_t ingestSeq;      // client id of the ingest sequence, 0 none yet
    NTM_CURS *ingestCursor;          // INGS: the scheduled-ingest poll
    NTM_CURS *statusCursor;          // INGS: the sequences' state writes
    uint32_t nextPoll;               // tick deadline of the next poll
    std::vector<uint32_t> ingestTaken;   // INGS rows handed to the ingest sequence
    CP_ASYNC_REC *cleanupInterval;   // every 5 minutes
    NTM_CURS *cleanupCursor;         // a clean-up running
    uint32_t cleanupState;           // KELDEVM_CLEANUP_*
};
extern KELDEVM_ENG *gKELDEVM_ENG;

void KELDEVM_INIT(const CP_FSSPEC *modules);
void KELDEVM_KILL(void);
// The scheduled-ingest poll and every server sequence's idle.
void KELDEVM_IDLE(void);
// The poll alone (KELDEVM_IDLE calls it).
void KELDEVM_INGEST_POLL(void);
// The engine's two cursors on INGS opened (1) or closed.
int32_t _KELDEVM_POLL_OPEN(KELDEVM_ENG *g);
void _KELDEVM_POLL_CLOSE(KELDEVM_ENG *g);
int32_t KELDEVM_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon, uint32_t flags,
                         int32_t mode);

// A running clean-up's state bits.
enum : uint32_t {
    KELDEVM_CLEANUP_QUERY_DONE = 1,
    KELDEVM_CLEANUP_DELETING = 2,
};
// The clean-up interval's routine (status non-zero: an abort, nothing
// done): done ingest rows (MSTA 2) whose stop time is older than the
// setup's retention go, part by part; one run at a time, none while the
// setup disables it. Its answer is 0.
int32_t KELDEVM_CLEANUP(int32_t status, uintptr_t refcon);
// Days a done ingest row is kept, by retention class.
uint32_t KELDEVM_RETENTION_DAYS(uint8_t retentionClass);

// The state's display colour (red, green, blue); black for an unknown state.
void KELD_EVM_ITEM_STATUS_TO_COLOR(uint32_t state, uint16_t *rgb);

// "EVM Setup" for the settings command.
struct CP_SETREC_DESC;
extern const CP_SETREC_DESC gcKELDEVM_SETUP_SETREC;
