/*
 * prmrfu.h -- the render machines and the render job queue.
 *
 * Each 'RFUS' row is one render machine reached over a client/server
 * link. Messages on the link (payload the 10516-byte KELD_RFU_JOB,
 * big-endian):
 *   10 to the machine     run this job
 *   11 from it            started          12 cannot be started
 *   13                    completed        14 failed
 *   16                    progress: done at +516, total at +520, a
 *                         length-prefixed status text at +524
 * An answer is taken with exactly 10516 bytes or none; one whose word +0
 * is not that of the job last sent to the machine is dropped ("RFU Reply
 * for Wrong Job").
 *
 * Every idle turn sends, for each priority from 1 to 100, at most one
 * waiting job to the first free machine (in load order: connected, not
 * busy, not connecting, its Cando mask 0 or sharing a bit with the job's
 * kind). A machine must answer 11 within 500 s; a started job then has its
 * own time limit (0 none). A job's end is reported to its submitter: the
 * final reply 5 (none for 13, else the 4-byte result) and its completion
 * routine, which also hears the start (11) and each progress (16). At
 * most KELDPRM_JOBS_MAX jobs wait; a job beyond that, or one
 * whose texts do not end inside its record, is answered 5 with 12.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "render/prmrec.h"

struct CLS_PIPE;
struct KELDACM_IMC_MSG;

// Message types on a render machine's link.
enum : uint32_t {
    KELDPRM_RFU_RUN = 10,
    KELDPRM_RFU_STARTED = 11,
    KELDPRM_RFU_START_FAILED = 12,
    KELDPRM_RFU_COMPLETED = 13,
    KELDPRM_RFU_FAILED = 14,
    KELDPRM_RFU_PROGRESS = 16,
};
// Results of a job's end (besides KELDPRM_RESULT_*): 13 completed, 0 withdrawn.
constexpr int32_t KELDPRM_RESULT_COMPLETED = 13;
constexpr int32_t KELDPRM_RESULT_WITHDRAWN = 0;

constexpr uint32_t KELDPRM_ANSWER_SECONDS = 500;   // a sent job's wait for 11
constexpr int16_t KELDPRM_PRIORITY_FIRST = 1, KELDPRM_PRIORITY_LAST = 100;
constexpr uint32_t KELDPRM_JOBS_MAX = 10000;
constexpr uint32_t KELDPRM_RFU_TEXT_AT = 524;      // progress text in an answer
constexpr uint32_t KELDPRM_RFU_TEXT_MAX = 63;

// Queues a copy of a native job; its id (from 1), 0 when the engine does
// not run, memory is short or the queue is full (reported).
uint32_t _KELDPRM_ADD_RENDER_JOB(const uint8_t *name, int16_t priority, uint32_t timeLimit, const KELD_RFU_JOB *job,
                                 KELDACM_IMC_MSG *reply, KELDPRM_JOB_COMPLETION completion, uintptr_t reference);
// An 'mprm' 5 request's native job under its type's name and priority; 1 queued.
int32_t _KELDPRM_RFU_JOB(const KELD_RFU_JOB *job, KELDACM_IMC_MSG *reply);
KELDPRM_QUEUED_JOB *_KELDPRM_FIND_RENDER_JOB(uint32_t id);
// Ends the job with a result code (0: withdrawn, no report); 0 without engine or job.
int32_t _KELDPRM_KILL_RENDER_JOB(KELDPRM_QUEUED_JOB *job, int32_t code);
KELDPRM_MACHINE *_KELDPRM_GET_FREE(uint32_t kindMask);
void _KELDPRM_INCREASE_EXTERNAL_COUNTER(void);
void _KELDPRM_DECREASE_EXTERNAL_COUNTER(void);

// The link routines of a machine (user word: the machine).
void _KELDPRM_RFU_DATA(uintptr_t machine, uint32_t type, void *data, uint32_t size, CLS_PIPE *pipe);
void _KELDPRM_RFU_STATUS(CLS_PIPE *pipe, uint16_t code, uintptr_t machine);

// The idle's parts: the machines loaded from 'RFUS' when the reload flag
// is set; the links, time limits and one dispatch turn.
void _KELDPRM_LOAD_MACHINES(void);
void _KELDPRM_IDLE_RENDER_JOB(void);
// The dispatch choice of one turn without sending: the jobs that would go,
// by machine (benchmarks and tests).
struct KELDPRM_PICK {
    KELDPRM_QUEUED_JOB *job;
    KELDPRM_MACHINE *machine;
};
uint32_t _KELDPRM_DISPATCH_CHOOSE(KELDPRM_PICK *picks, uint32_t max);
// The machines' links closed and the lists freed (the engine's end); every
// job still queued is withdrawn.
void _KELDPRM_MACHINES_KILL(void);

// Row texts of the monitor pane's lists (length-prefixed, 255 at most).
void KELDPRM_MACHINE_ROW_TEXT(const KELDPRM_MACHINE *m, uint8_t *text);
void KELDPRM_JOB_ROW_TEXT(const KELDPRM_QUEUED_JOB *j, uint8_t *text);
// The pane's calls: button 3 reloads the machines; deleting a job row ends the job with 14.
void KELDPRM_MONITOR_RELOAD(void);
int32_t KELDPRM_MONITOR_DELETE_JOB(uint32_t jobId);
