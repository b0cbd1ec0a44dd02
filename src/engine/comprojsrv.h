/*
 * comprojsrv.h -- the project server, 'mcop': changes of the project
 * structure in the content base (PROJ, PBIN, INBI) for stations and for
 * the engine's other parts.
 *
 * It runs in the content engine's process only (gKELD_COM_PROJECT_SRV_IS_HERE
 * says the base is local). At start it makes sure the root project, the
 * system bins and the template project exist. Bin membership changes go
 * through one queue per bin: one change per bin at a time, at most
 * KELD_COM_PROJECT_SRV_MAX_RUNNING bins at once, started round robin.
 * Quick jobs (66, 67) address a bin of a project by id or name: they run
 * one at a time, each on a transaction turn of 'KLDC' given back at once,
 * on project objects kept open (most recently used first, at most
 * KELD_COM_PROJECT_SRV_MAX_OPEN).
 *
 * Request payload (KELD_COM_PROJECT_REQUEST, 88 bytes, big-endian):
 *   OFFSET SIZE DESCRIPTION
 *   0      4    project id                      66, 67, 88, 104
 *   4      4    bin id (66, 67: 0 with a name)  52, 54, 56, 66, 67, 88, 100
 *   8      4    thing id (104: the clip)        54, 56, 66, 67, 88, 104
 *   12     4    thing type                      54, 56, 66, 67, 88
 *   16     1    linked: the membership owns the thing   54, 66
 *   17     67   name, length-prefixed (63)      66, 67, 88, 100
 *   84     4    display; bit 31 overwrites an existing membership's   54, 66, 88
 * A peer of the other byte order: the words at 0, 4, 8, 12, 84 are swapped.
 *
 *   CODE  WORK                           ANSWER
 *   52    delete the bin                 53 when done (also for no such bin)
 *   54    file the thing into the bin    55 when done, or at once while the bin goes
 *   56    take the thing out of the bin  57, as 54
 *   66    file into a bin of a project   0, always
 *   67    take out of such a bin         0, always
 *   88    new from a template            its handler (comnwft.h)
 *   100   smart bin from a query form    its handler (comnwft.h)
 *   104   set the project's final version  none (the message is released)
 * Any other code, or a payload shorter than 88 bytes, is not taken; longer
 * payloads are cut to 88. What stations send needs the right on projects
 * of the user proved on the request's pipe (create 54, 66, 67; delete 52,
 * 56; modify 104).
 *
 * Invariants:
 *  (1) the bin queues and the deleting-bins set are sorted by bin id.
 *  (2) the running count equals the number of queues whose first job runs,
 *      never above KELD_COM_PROJECT_SRV_MAX_RUNNING.
 *  (3) a bin is in the deleting-bins set from the acceptance of a 52 until
 *      that 52 ends; meanwhile its 54, 56, 66 and 67 are answered at once.
 *
 * Main thread only: bus messages, cursor completions, the transaction
 * grant and deferred calls.
 */
#pragma once
#include <cstdint>

#include "content/projreq.h"   // the request record and codes
#include "core/types.h"
#include "engine/comsetup.h"

struct KELDACM_IMC_MSG;

constexpr uint32_t KELD_COM_PROJECT_SRV_MAX_RUNNING = 25;
constexpr uint32_t KELD_COM_PROJECT_SRV_MAX_OPEN = 10;

// Names of the system bins and the template project: items 1 to 5.
constexpr int16_t KELD_COM_PROJECT_SRV_STRINGS = 3351;
enum : int16_t {
    KELD_COM_PROJECT_SRV_STR_GENERAL = 1,
    KELD_COM_PROJECT_SRV_STR_USERS = 2,
    KELD_COM_PROJECT_SRV_STR_QUERIES = 3,
    KELD_COM_PROJECT_SRV_STR_TEMPLATES = 4,
    KELD_COM_PROJECT_SRV_STR_QUERY_FORMS = 5,
};

// Quick-job failures, logged with these codes.
enum : int32_t {
    KELD_COM_PROJECT_QUICK_NOT_OPEN = -1,
    KELD_COM_PROJECT_QUICK_NO_BINS = -2,
    KELD_COM_PROJECT_QUICK_NO_BIN = -3,
    KELD_COM_PROJECT_QUICK_NOT_QUEUED = -4,
};

extern uint8_t gKELD_COM_PROJECT_SRV_IS_HERE;

// 1 already running or registered now; 0 when the base is not local or
// 'mcop' could not be registered (then nothing is left).
int32_t KELD_COM_PROJECT_SRV_INIT(const KELDCOM_SETUP *setup);
void KELD_COM_PROJECT_SRV_KILL(void);
uint32_t KELD_COM_PROJECT_SRV_GET_BIN_SETTINGS_SIZE(void);
// Trigger 26 (after delete) on INBI: a "Linked" membership's thing goes
// with it. 1 registered.
int32_t KELD_COM_PROJECT_SRV_INSTALL_TRIGGERS(void);
// A 54 (remove 0) or 56 job without a message to answer; 0 when the server
// does not run, an id or the type is 0, or the job cannot be made.
int32_t KELD_COM_PROJECT_SRV_BIN_ITEM_PROCESS(uint32_t bin, uint32_t thing, uint32_t type, int32_t remove,
                                              uint8_t linked, uint32_t display);
// Event 3340's payload: u32 count, 4 unused bytes, count pairs of u32
// record id and thing type (big-endian). 0 for no list or no entries.
int32_t KELD_COM_PROJECT_SRV_HANDLE_THING_DELETE(const uint8_t *list);
// The same for the pairs alone (the project server's thingsDeleted).
void _KELD_COM_PROJECT_SRV_THINGS_DELETED(const uint8_t *pairs, uint32_t count);

int32_t _KELD_COM_PROJECT_SRV_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon,
                                       uint32_t flags, int32_t mode);

// State seen by tests and the monitor.
struct KELD_COM_PROJECT_SRV_STATUS {
    uint32_t queues;        // bin queue entries
    uint32_t running;       // of them with their first job started
    uint32_t deleting;      // bins in the deleting-bins set
    uint32_t quickJobs;     // waiting or running
    uint32_t openProjects;
    uint32_t roundRobin;    // the bin the next round of starts begins at
};
// 0 when the server does not run.
int32_t _KELD_COM_PROJECT_SRV_STATUS(KELD_COM_PROJECT_SRV_STATUS *out);
// Project ids of the open projects, most recently used first; count kept.
uint32_t _KELD_COM_PROJECT_SRV_OPEN_PROJECTS(uint32_t *ids, uint32_t max);
