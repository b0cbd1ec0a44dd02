/*
 * ftmglue.h -- the application's way to the file transfer manager: its
 * start, idle, shut-down and preferences calls, made by the module dispatch
 * when the process runs the file-transfer bit (0x200), and one call that
 * other modules use to copy (or delete) a file and be told when it ended.
 *
 * Every transfer asked through KELD_FTM_TRANSFER is a job (newest first)
 * that pairs its record id with the caller's hook; the hook hears once, 0
 * when the transfer is done and -1 when it failed or was aborted, and the
 * job goes. Without the manager nothing is asked and no job is made.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>


// (result: 0 done, -1 failed or aborted; the caller's refcon)
typedef void (*KELD_FTM_JOB_HOOK)(int32_t result, uint32_t refcon);

struct KELD_FTM_JOB {
    uint32_t transferId;
    KELD_FTM_JOB_HOOK hook;
    uint32_t refcon;
};

extern uint8_t gKELD_FTM_INITIALIZED;
extern std::vector<KELD_FTM_JOB *> gKELD_FTM_JOBS;   // newest first

// Starts the manager with the jobs' completion, then the movie handler;
// the registration's result.
int32_t KELD_FTM_INIT(void);
void KELD_FTM_KILL(void);
void KELD_FTM_IDLE(void);
int32_t KELD_FTM_PREFS_SAVE(void);
int32_t KELD_FTM_PREFS_LOAD(void);
// A transfer of the source to the destination (flags: 1 delete, 2 no
// sub-transfers; priority 100, 200 or 300); its record id, or 0 when the
// manager does not run, an address is missing or it was refused.
uint32_t KELD_FTM_TRANSFER(const char *source, const char *dest, uint32_t flags, uint16_t priority,
                           KELD_FTM_JOB_HOOK hook, uint32_t refcon);
KELD_FTM_JOB *_KELD_FTM_JOB_FIND_BY_ID(uint32_t transferId);
void _KELD_FTM_JOB_DISPOSE(KELD_FTM_JOB *job);
// The manager's completion procedure: code 1 done, 2 failed, 0 aborted.
int32_t _KELD_FTM_TRANSFER_HOOK(uint32_t transferId, int32_t code, uint32_t zero, const uint8_t *text,
                                uint32_t refcon, uint32_t reference);
// The module dispatch's start, idle and shut-down entries (the panels are
// the window storey's, ui/app/ftmprefs.h).
void KELD_FTM_REGISTER(void);
