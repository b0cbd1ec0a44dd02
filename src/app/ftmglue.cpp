/*
 * ftmglue.cpp -- the application's calls into the file transfer manager
 * and its transfer jobs (see ftmglue.h).
 */
#include "app/ftmglue.h"

#include <algorithm>
#include <new>

#include "app/appl.h"
#include "app/ftm.h"
#include "app/ftmhand.h"
#include "app/ftmxfer.h"

// Passes the application's calls on to the file transfer manager and pairs each accepted transfer
// with its caller's hook until it ends. KELD_FTM_TRANSFER lists a job and fills in the record id
// it gets back; the manager's completion then reaches _KELD_FTM_TRANSFER_HOOK, which finds the job
// by that id, removes it and tells the caller. A refused transfer or a shut-down frees jobs
// without calling their hooks.
uint8_t gKELD_FTM_INITIALIZED;
std::vector<KELD_FTM_JOB *> gKELD_FTM_JOBS;

int32_t KELD_FTM_INIT(void)
{
    gKELD_FTM_INITIALIZED = FTM_INIT(0, _KELD_FTM_TRANSFER_HOOK, 0) ? 1 : 0;
    // The movie handler can only join a manager that runs, so FTM_INIT has to come first.
    return FTM_HANDLER_QT_REGISTER();
}

void KELD_FTM_KILL(void)
{
    FTM_KILL();
    gKELD_FTM_INITIALIZED = 0;
    // Nobody will hear of these transfers in this run any more.
    for (KELD_FTM_JOB *job : gKELD_FTM_JOBS) delete job;
    gKELD_FTM_JOBS.clear();
}

void KELD_FTM_IDLE(void) { FTM_IDLE(); }
int32_t KELD_FTM_PREFS_SAVE(void) { return FTM_PREFS_SAVE(); }
int32_t KELD_FTM_PREFS_LOAD(void) { return FTM_PREFS_LOAD(); }

uint32_t KELD_FTM_TRANSFER(const char *source, const char *dest, uint32_t flags, uint16_t priority,
                           KELD_FTM_JOB_HOOK hook, uint32_t refcon)
{
    if (!gKELD_FTM_INITIALIZED || !_FTM_GET() || !source || !dest) return 0;
    auto *job = new (std::nothrow) KELD_FTM_JOB{0, hook, refcon};
    if (!job) return 0;
    gKELD_FTM_JOBS.insert(gKELD_FTM_JOBS.begin(), job);
    job->transferId = FTM_TRANSFER(source, dest, flags, priority, 0);
    // Copied out because a refused job is deleted before the return.
    const uint32_t id = job->transferId;
    if (!id) _KELD_FTM_JOB_DISPOSE(job);
    return id;
}

KELD_FTM_JOB *_KELD_FTM_JOB_FIND_BY_ID(uint32_t transferId)
{
    for (KELD_FTM_JOB *job : gKELD_FTM_JOBS)
        if (job->transferId == transferId) return job;
    return nullptr;
}

void _KELD_FTM_JOB_DISPOSE(KELD_FTM_JOB *job)
{
    if (!job) return;
    std::erase(gKELD_FTM_JOBS, job);
    delete job;
}

int32_t _KELD_FTM_TRANSFER_HOOK(uint32_t transferId, int32_t code, uint32_t, const uint8_t *, uint32_t, uint32_t)
{
    // Other codes leave the job listed, as its transfer has not ended.
    if (code != FTM_RESULT_DONE && code != FTM_RESULT_FAILED && code != FTM_RESULT_ABORTED) return 0;
    KELD_FTM_JOB *job = _KELD_FTM_JOB_FIND_BY_ID(transferId);
    if (!job) return 0;
    // An aborted transfer is over as well: its caller hears of a failure.
    const KELD_FTM_JOB_HOOK hook = job->hook;
    // Hook and refcon are read before the job is deleted; the job is off the list by the time the
    // hook runs, so the hook may ask for another transfer.
    const uint32_t refcon = job->refcon;
    _KELD_FTM_JOB_DISPOSE(job);
    if (hook) hook(code == FTM_RESULT_DONE ? 0 : -1, refcon);
    return 0;
}

void KELD_FTM_REGISTER(void)
{
    gKELD_APPL_FTM.engine.init = [](const CP_FSSPEC *) { KELD_FTM_INIT(); };
    gKELD_APPL_FTM.engine.idle = KELD_FTM_IDLE;
    gKELD_APPL_FTM.engine.kill = KELD_FTM_KILL;
}
