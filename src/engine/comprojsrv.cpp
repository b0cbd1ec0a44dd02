/*
 * comprojsrv.cpp -- the project server (comprojsrv.h).
 *
 * Divisions, in order: the module state; logging and answers; the start
 * (root project, system bins, template project); the bin queues (accept,
 * drop, start, item and bin completions, dispose); the quick jobs (turn,
 * open projects, handling); the final version; deleted things and the
 * delete-link trigger; the hook and the entry points.
 */
#include "engine/comprojsrv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <list>
#include <new>
#include <vector>

#include "app/acmadmit.h"
#include "app/acmeng.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "content/project.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/hooks.h"
#include "db/query.h"
#include "db/record.h"
#include "db/trans.h"
#include "engine/comdb.h"
#include "engine/comeng.h"
#include "engine/comimc.h"
#include "engine/comlower.h"
#include "engine/comnwft.h"
#include "engine/comsbineng.h"

// Carries out changes to projects, bins and bin memberships in the content base. A request comes
// through the IMC hook, is checked for size and rights, and is done at once, handed on, or stored
// as a job. Bin jobs wait in one queue per bin: runQueue starts them up to a limit, cursor hooks
// carry them on, and endJob answers, removes and calls runQueue again. Quick jobs run one at a
// time after a turn from the base, find their bin in an opened project and end by queueing a bin
// job. All of this shares sSrv, which hooks test because it is null once the server is closed.
uint8_t gKELD_COM_PROJECT_SRV_IS_HERE;

namespace {

constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

constexpr uint32_t kPROJ = T("PROJ"), kPBIN = T("PBIN"), kINBI = T("INBI");
constexpr uint32_t kName = T("NAME"), kFlag = T("FLAG"), kUser = T("USER"), kDate = T("DATE"),
                   kTlin = T("TLIN"), kType = T("TYPE"), kData = T("DATA"), kItem = T("ID  "), kBool = T("BOOL"),
                   kClip = T("CLIP");
constexpr uint32_t kBinThing = T("pbin");
// Project and bin ids belong to different tables, so the 2 of the template project (PROJ) and the
// 2 of the root bin (PBIN) do not collide.
constexpr uint32_t kRootProject = 1, kTemplateProject = 2, kRootBin = 2, kTemplateBin = 6;
constexpr uint32_t kRootFlags = 0x80000000u;
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t kScriptAdded = 0, kScriptRemoved = 1;

const char kLocation[] = "KELD PSRV";

// One accepted request. The bytes are a copy, so a job can be carried on from later hooks without
// the caller's buffer, and the server's own jobs have the same form as those of a station.
struct Job {
    KELDACM_IMC_MSG *message;   // null: the server's own
    uint32_t code;
    uint8_t request[KELD_COM_PROJECT_REQUEST_SIZE];   // big-endian
    uint32_t clientId;          // the station that asked, 0 none
};

uint32_t word(const Job &j, uint32_t at) { return CORE_GET_BE32(j.request + at); }

// The jobs of one bin, done strictly one after the other. While 'running' is set, jobs.front() is
// the job in progress; it stays in the deque until endJob takes it out, so the hooks can read its
// code and request there.
struct BinQueue {
    uint32_t bin;
    std::deque<Job> jobs;
    // Set by startJob and cleared by endJob, always together with a step of the server's 'running'
    // count.
    bool running;
    NTM_CURS *items;   // INBI, the membership jobs
    NTM_CURS *bins;    // PBIN, the bin delete
};

struct OpenProject {
    uint32_t object;   // the project object's id
    uint32_t project;
};

struct ProjectServer {
    NTM_CURS *deleteLink;            // INBI, one record: the trigger's copy
    std::deque<Job> quick;
    // The first quick job is in progress. It stays at the front of 'quick' until quickDone removes
    // it.
    bool quickRunning;
    bool quickHandled;               // answered; its deferred end is due
    // Stays true after the turn itself was given back, until runQuick finds no quick job left. One
    // grant thus serves the whole run of waiting quick jobs.
    bool turnGranted;
    // The request for a turn that is still pending, else 0. It keeps runQuick from asking twice
    // and lets the closing server withdraw the request.
    uint32_t turnRequest;
    std::list<OpenProject> open;     // most recently used first
    // Bins with a delete queued or running. jobAdd answers other work for them at once instead of
    // queueing it.
    std::vector<uint32_t> deleting;  // sorted
    std::vector<BinQueue *> queues;  // sorted by bin
    // The bin id at which the next round begins. An id rather than an index, because queues are
    // inserted and erased between two rounds.
    uint32_t roundRobin;
    // The number of queues whose 'running' is set, held against KELD_COM_PROJECT_SRV_MAX_RUNNING.
    uint32_t running;
    NTM_CURS *start;                 // PROJ, the root and template checks
};
ProjectServer *sSrv;

/* ---- logging and answers ---- */

void logLine(const char *text, int32_t code = 0)
{
    uint8_t p[256];
    STR_C2P(text, p);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT, p, nullptr, code);
}

void failed(const char *text, uint32_t value)
{
    char info[48];
    snprintf(info, sizeof info, "%u", value);
    CP_CORE_MESSAGEC(text, -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
}

// Jobs the server gave itself have no message, so every path can call this without asking where
// the job came from.
void answer(KELDACM_IMC_MSG *m, uint32_t code)
{
    if (m) KELDACM_IMC_REPLY(m, code, nullptr, 0, 0);
}

bool isBinJob(uint32_t code)
{
    return code == KELD_COM_PROJECT_DELETE_BIN || code == KELD_COM_PROJECT_ADD_ITEM ||
           code == KELD_COM_PROJECT_REMOVE_ITEM;
}
bool isQuick(uint32_t code) { return code == KELD_COM_PROJECT_QUICK_ADD || code == KELD_COM_PROJECT_QUICK_REMOVE; }

// What a job is answered with when it ends or is dropped.
uint32_t answerOf(uint32_t code) { return isQuick(code) ? 0 : code + 1; }

/* ---- the start ---- */

// A one-record raw selection of that id, or null (reported).
NTM_CURS *writer(uint32_t table, uint32_t id)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, kCursorFlags, nullptr, nullptr, 0);
    // With an id the new record is created with 0 as the last argument and the id is written into
    // its header below. With id 0 the argument is 1 and no id is set here.
    if (!c || !NTM_CURS_SELECTION_CREATE(c, 1, id ? 0 : 1)) {
        NTM_CURS_DISPOSE(&c);
        failed("[PSRV] No cursor to write the content base", table);
        return nullptr;
    }
    if (id) NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
    return c;
}
void setWord(NTM_CURS *c, uint32_t field, uint32_t value)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, &value, 4, NTM_CURS_SET_QUIET);
}
void setName(NTM_CURS *c, const uint8_t *name)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kName, 0, name, 0, NTM_CURS_SET_QUIET);
}
// Takes over the cursor: it is disposed whether or not the insert succeeds, so callers must not
// use it again. The 1 asks for the outcome as the return value, where the bin queues pass 0 and
// hear of it in their hooks.
bool insertNow(NTM_CURS *c)
{
    const bool ok = NTM_CURS_SELECTION_INSERT(c, 1) == 1;
    NTM_CURS_DISPOSE(&c);
    return ok;
}

void listName(int16_t item, uint8_t *out)
{
    GET_IND_STRING(out, KELD_COM_PROJECT_SRV_STRINGS, item);
}

// The record names its root bin by id before that bin has been made; the callers insert the bin
// afterwards.
bool projectInsert(uint32_t id, const uint8_t *name, uint32_t flags, uint32_t rootBin)
{
    NTM_CURS *c = writer(kPROJ, id);
    if (!c) return false;
    const uint8_t date[8] = {};
    setName(c, name);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kDate, 0, date, sizeof date, NTM_CURS_SET_QUIET);
    setWord(c, kFlag, flags);
    setWord(c, kUser, 0);
    setWord(c, kPBIN, rootBin);
    setWord(c, kTlin, 0);
    return insertNow(c);
}

// The type stands in two places, in the TYPE field and as the first big-endian word of the
// settings block; both get KELD_BIN_ROOT here, also for bins below the root. 'second' goes into
// the word after it and the rest of the block stays zero.
bool binInsert(uint32_t id, const uint8_t *name, uint32_t flags, uint32_t parent, uint32_t project,
               uint32_t second)
{
    NTM_CURS *c = writer(kPBIN, id);
    if (!c) return false;
    uint8_t settings[KELDCOM_BIN_SETTINGS_SIZE] = {};
    CORE_PUT_BE32(settings, KELD_BIN_ROOT);
    CORE_PUT_BE32(settings + 4, second);
    setName(c, name);
    setWord(c, kFlag, flags);
    setWord(c, kType, KELD_BIN_ROOT);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kData, 0, settings, sizeof settings, NTM_CURS_SET_QUIET);
    setWord(c, kPBIN, parent);
    setWord(c, kPROJ, project);
    return insertNow(c);
}

// Waits for the fetch and needs no hook. A cursor or a fetch that fails gives false, just as a
// missing record does.
bool binExists(uint32_t id)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kPBIN, kCursorFlags, nullptr, nullptr, 0);
    const bool found = c && NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) > 0;
    NTM_CURS_DISPOSE(&c);
    return found;
}

struct SystemBin {
    uint32_t id;
    int16_t nameItem;   // 0: "KELD"
    uint32_t flags;
    uint32_t parent;
    uint32_t second;
    const char *label;
};
// The ids are fixed because other records and requests name these bins by number. The root bin
// comes first, so that it is made before the four bins that give it as their parent.
const SystemBin kSystemBins[] = {
    {kRootBin, 0, 1, 0, 10, "Root Bin"},
    {3, KELD_COM_PROJECT_SRV_STR_GENERAL, 1, kRootBin, 2, "General Bins Bin"},
    {4, KELD_COM_PROJECT_SRV_STR_USERS, 1, kRootBin, 2, "User Bins Bin"},
    {5, KELD_COM_PROJECT_SRV_STR_QUERIES, 0, kRootBin, 2, "Queries Bin"},
    {7, KELD_COM_PROJECT_SRV_STR_QUERY_FORMS, 30, kRootBin, 2, "Query Forms Bin"},
};
// A Pascal string: the length byte 4, then the four letters. The literal's closing zero makes
// sizeof 6, and systemBins copies all 6 bytes.
const uint8_t kRootName[] = "\x04" "KELD";

// Runs at every start that gets an answer about the root project, and inserts what is missing.
// Bins found are left as they are, and a bin that cannot be made does not stop the ones after it.
void systemBins(void)
{
    for (const SystemBin &b : kSystemBins) {
        char line[64];
        if (binExists(b.id)) {
            snprintf(line, sizeof line, "[PSRV] Found %s", b.label);
            logLine(line);
            continue;
        }
        uint8_t name[256];
        if (b.nameItem) listName(b.nameItem, name);
        else memcpy(name, kRootName, sizeof kRootName);
        if (!binInsert(b.id, name, b.flags, b.parent, kRootProject, b.second)) {
            failed("[PSRV] A system bin could not be made", b.id);
            continue;
        }
        snprintf(line, sizeof line, "[PSRV] Created %s", b.label);
        logLine(line);
    }
}

// The project goes in first, and without it no bin is made. A template bin left from before is
// kept, so the insert cannot meet its own id.
void templateProject(void)
{
    uint8_t name[256];
    listName(KELD_COM_PROJECT_SRV_STR_TEMPLATES, name);
    if (!projectInsert(kTemplateProject, name, 0, kTemplateBin)) {
        failed("[PSRV] The template project could not be made", kTemplateProject);
        return;
    }
    if (!binExists(kTemplateBin) && !binInsert(kTemplateBin, name, 1, 0, kTemplateProject, 0))
        failed("[PSRV] The template bin could not be made", kTemplateBin);
}

// The start cursor asks for project 1, then (when it was there) project 2.
int32_t startHook(NTM_CURS *c, int32_t code, void *, uintptr_t asked)
{
    // The cursor sends other messages too; just these two end the query, and the code below may
    // run once per cursor because it disposes it.
    if (code != NTM_CURS_MSG_QUERY_DONE && code != NTM_CURS_MSG_ABORTED) return 0;
    const bool found = code == NTM_CURS_MSG_QUERY_DONE && NTM_CURS_RECORD_COUNT(c, 0) > 0;
    NTM_CURS_DISPOSE(&c);
    // The cursor was just disposed, so the server must forget it; otherwise
    // KELD_COM_PROJECT_SRV_KILL would dispose it a second time.
    if (sSrv) sSrv->start = nullptr;
    if (asked == kTemplateProject) {
        if (!found) templateProject();
        return 0;
    }
    if (!found) {
        if (projectInsert(kRootProject, kRootName, kRootFlags, kRootBin)) logLine("[PSRV] Created Root Project");
        else failed("[PSRV] The root project could not be made", kRootProject);
    } else {
        logLine("[PSRV] Found Root Project");
    }
    systemBins();
    // A start that has just created the root project stops here. The template project is looked
    // for at a start that finds the root project already stored.
    if (found && sSrv) {
        // The same hook serves both queries; its last parameter tells which project was asked for.
        NTM_CURS *next = NTM_CURS_NEW(KELD_COM_BASE_ID, kPROJ, kCursorFlags, nullptr, startHook, kTemplateProject);
        const uint32_t id = kTemplateProject;
        if (!next || !NTM_CURS_FETCH_BY_ID(next, &id, 1, 0, 0)) {
            NTM_CURS_DISPOSE(&next);
            failed("[PSRV] Cannot look for the template project", id);
            return 0;
        }
        sSrv->start = next;
    }
    return 0;
}

// Begins the check and returns; startHook does the rest when the query answers. sSrv must exist by
// now, since the cursor is kept there so that closing the server can dispose it.
void startCheck(void)
{
    const uint32_t id = kRootProject;
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kPROJ, kCursorFlags, nullptr, startHook, kRootProject);
    if (!c || !NTM_CURS_FETCH_BY_ID(c, &id, 1, 0, 0)) {
        NTM_CURS_DISPOSE(&c);
        failed("[PSRV] Cannot look for the root project", id);
        return;
    }
    sSrv->start = c;
}

/* ---- the bin queues ---- */

void runQueue(void);

// The first queue whose bin is not below the one asked for, which is also the place to insert a
// new queue. With queues for bins 3 and 9, asking for 7 gives the queue of 9, so callers that need
// an exact match must compare the bin.
std::vector<BinQueue *>::iterator queueAt(uint32_t bin)
{
    return std::lower_bound(sSrv->queues.begin(), sSrv->queues.end(), bin,
                            [](const BinQueue *q, uint32_t b) { return q->bin < b; });
}
BinQueue *findQueue(uint32_t bin)
{
    auto it = queueAt(bin);
    return it != sSrv->queues.end() && (*it)->bin == bin ? *it : nullptr;
}
bool isDeleting(uint32_t bin) { return std::binary_search(sSrv->deleting.begin(), sSrv->deleting.end(), bin); }

int32_t itemHook(NTM_CURS *c, int32_t code, void *param, uintptr_t bin);
int32_t binHook(NTM_CURS *c, int32_t code, void *param, uintptr_t bin);

// Frees the queue and both of its cursors, often from inside a hook of one of them. Whoever gets
// here through endJob must not touch the queue afterwards.
void removeQueue(BinQueue *q)
{
    auto it = queueAt(q->bin);
    if (it != sSrv->queues.end() && *it == q) sSrv->queues.erase(it);
    NTM_CURS_DISPOSE(&q->items);
    NTM_CURS_DISPOSE(&q->bins);
    delete q;
}

// A queue comes into the array complete, with both cursors, or not at all. It lives until its last
// job has ended.
BinQueue *makeQueue(uint32_t bin)
{
    auto *q = new (std::nothrow) BinQueue{bin, {}, false, nullptr, nullptr};
    if (!q) return nullptr;
    // The hooks get the bin id and not the queue's address. A message that comes after the queue
    // is gone then finds no queue, instead of pointing at freed memory.
    q->items = NTM_CURS_NEW(KELD_COM_BASE_ID, kINBI, kCursorFlags, nullptr, itemHook, bin);
    q->bins = NTM_CURS_NEW(KELD_COM_BASE_ID, kPBIN, kCursorFlags, nullptr, binHook, bin);
    if (!q->items || !q->bins) {
        NTM_CURS_DISPOSE(&q->items);
        NTM_CURS_DISPOSE(&q->bins);
        delete q;
        return nullptr;
    }
    sSrv->queues.insert(queueAt(bin), q);
    return q;
}

// The station a request came from keeps its client id with the job (a
// quick job's bin change goes on after the request was answered).
Job makeJob(KELDACM_IMC_MSG *m, uint32_t code, const uint8_t *request, uint32_t clientId)
{
    // The pipe of the message decides the client id; the value passed in counts when there is no
    // message or it has no pipe.
    const uint32_t pipe = m ? KELDACM_IMC_MSG_PIPE(m) : 0;
    Job j{m, code, {}, pipe ? _KELDACM_PIPE_CLIENT(pipe) : clientId};
    // Copies the full fixed size without a check, so a caller must hold at least
    // KELD_COM_PROJECT_REQUEST_SIZE bytes.
    memcpy(j.request, request, KELD_COM_PROJECT_REQUEST_SIZE);
    return j;
}

// Answers and removes the waiting work of a bin that is to go; the
// membership a running 54 adds is taken out again behind the delete.
void unqueueBin(uint32_t bin)
{
    auto &quick = sSrv->quick;
    for (auto it = quick.begin(); it != quick.end();) {
        // The running quick job is left in place because its project may still be opening and
        // quickDone will remove the front entry. If it then finds this bin, jobAdd drops its
        // change.
        const bool runs = it == quick.begin() && sSrv->quickRunning;
        // Compares the id in the request. A quick job that gives just a bin name stays queued and
        // meets the deletion later, when its name has been turned into an id.
        if (!runs && word(*it, KELD_COM_PROJECT_REQ_BIN) == bin) {
            answer(it->message, 0);
            it = quick.erase(it);
        } else {
            ++it;
        }
    }
    BinQueue *q = findQueue(bin);
    if (!q) return;
    for (auto it = q->jobs.begin(); it != q->jobs.end();) {
        // The job in progress has a cursor operation under way whose hook will end it, so it must
        // remain the front entry.
        const bool runs = it == q->jobs.begin() && q->running;
        if (!runs && (it->code == KELD_COM_PROJECT_ADD_ITEM || it->code == KELD_COM_PROJECT_REMOVE_ITEM)) {
            answer(it->message, it->code + 1);
            it = q->jobs.erase(it);
        } else {
            ++it;
        }
    }
    // With 54 a running and 56 b, 54 c and the delete waiting, the loop leaves 54 a and the
    // delete, and this adds 56 a. The order becomes add, delete the bin, take the membership out.
    if (q->running && q->jobs.front().code == KELD_COM_PROJECT_ADD_ITEM) {
        Job undo = makeJob(nullptr, KELD_COM_PROJECT_REMOVE_ITEM, q->jobs.front().request, 0);
        q->jobs.push_back(undo);
    }
}

// Accepts a request; false when it cannot be queued.
bool jobAdd(KELDACM_IMC_MSG *m, uint32_t code, const uint8_t *request, uint32_t clientId = 0)
{
    const uint32_t bin = CORE_GET_BE32(request + KELD_COM_PROJECT_REQ_BIN);
    // Work for a bin that is going is answered as if it had been done, and counts as accepted. A
    // further delete is let through and queued.
    if (code != KELD_COM_PROJECT_DELETE_BIN && isDeleting(bin)) {
        answer(m, answerOf(code));
        return true;
    }
    // Quick jobs get no bin queue yet: their bin may be given by name and is known once the
    // project is open.
    if (isQuick(code)) {
        sSrv->quick.push_back(makeJob(m, code, request, clientId));
        return true;
    }
    BinQueue *q = findQueue(bin);
    if (!q && !(q = makeQueue(bin))) {
        failed("[PSRV] No queue for the bin", bin);
        return false;
    }
    // The delete must be in the queue before unqueueBin runs, so that the removal added there
    // lands behind it. Nothing is started here; the caller does that with runQueue.
    q->jobs.push_back(makeJob(m, code, request, clientId));
    if (code == KELD_COM_PROJECT_DELETE_BIN) {
        // The delete job itself stays: it is not a 54 or 56.
        unqueueBin(bin);
        auto it = std::lower_bound(sSrv->deleting.begin(), sSrv->deleting.end(), bin);
        // Kept sorted and free of duplicates, because isDeleting searches it by halves and endJob
        // erases one entry.
        if (it == sSrv->deleting.end() || *it != bin) sSrv->deleting.insert(it, bin);
    }
    return true;
}

void endJob(BinQueue *q);

// Starts the first job of an idle queue.
void startJob(BinQueue *q)
{
    // Counted and marked before the start is tried, since endJob ignores a queue that is not
    // running and takes the count down again when the start fails.
    sSrv->running++;
    q->running = true;
    const Job &j = q->jobs.front();
    bool started = false;
    if (j.code == KELD_COM_PROJECT_DELETE_BIN) {
        started = NTM_CURS_FETCH_BY_ID(q->bins, &q->bin, 1, 0, 0) != 0;
    } else {
        // Add and remove both begin by looking for the membership of this thing in this bin;
        // itemFound decides by the result.
        const uint32_t thing = word(j, KELD_COM_PROJECT_REQ_THING);
        NTM_QUERY *query = NTM_QUERY_NEW(&q->items->desc);
        if (query && NTM_QUERY_SET_KEY_VALUE(query, kPBIN, NTM_KEY_EQUAL, &q->bin, nullptr) &&
            NTM_QUERY_SET_KEY_VALUE(query, kItem, NTM_KEY_EQUAL, &thing, nullptr)) {
            NTM_CURS_SET_QUERY(q->items, query);
            started = NTM_CURS_QUERY(q->items, nullptr, 0) != 0;
        } else {
            // Reached when the query was not handed to the cursor, so it is still to be disposed
            // here.
            NTM_QUERY_DISPOSE(&query);
        }
    }
    if (started) return;
    // Ended, not left holding its place.
    failed("[PSRV] A bin job could not start", q->bin);
    // Answers the job and may free the queue or start others before it returns, so nothing may
    // follow that uses q.
    endJob(q);
}

// Ends the first job of a queue: answered, removed, the queue runs again.
void endJob(BinQueue *q)
{
    // Keeps a second end for the same job from taking the next one out of the queue.
    if (!q->running || q->jobs.empty()) return;
    // A copy, because pop_front below destroys the entry in the deque.
    const Job j = q->jobs.front();
    // The answer is the request's code plus one, so an add with code 54 ends with 55. It is the
    // same when the job failed; failures go to the log.
    answer(j.message, j.code + 1);
    // From here on the bin takes new jobs again.
    if (j.code == KELD_COM_PROJECT_DELETE_BIN) {
        auto it = std::lower_bound(sSrv->deleting.begin(), sSrv->deleting.end(), q->bin);
        if (it != sSrv->deleting.end() && *it == q->bin) sSrv->deleting.erase(it);
    }
    sSrv->running--;
    q->jobs.pop_front();
    q->running = false;
    // A bin whose job just ended does not begin the next round: the bins
    // behind it go first, also those queued while every place was taken.
    if (sSrv->roundRobin == q->bin) {
        // Must come before removeQueue, while the bin still has its place in the array. With
        // queues for 3, 7 and 9, the end of a job of 9 wraps round to 3, and the end of a job of 7
        // leads to 9.
        auto next = queueAt(q->bin) + 1;
        sSrv->roundRobin = next != sSrv->queues.end() ? (*next)->bin : sSrv->queues.front()->bin;
    }
    if (q->jobs.empty()) removeQueue(q);
    runQueue();
}

// The first job of the queue of that bin, when it runs.
BinQueue *runningQueue(uint32_t bin)
{
    // Null when the server is closed, the bin has no queue, or the queue is idle. The cursor hooks
    // use it to drop messages that no longer belong to a job.
    if (!sSrv) return nullptr;
    BinQueue *q = findQueue(bin);
    return q && q->running && !q->jobs.empty() ? q : nullptr;
}

// The trigger names the station whose request it was (none for the
// server's own), so that the scripts it starts report there.
void scriptTrigger(const Job &j, uint32_t thing, uint32_t type, uint32_t bin, uint32_t event)
{
    KELDBAM_TRIGGER_THING2THING(thing, type, bin, kBinThing, event, j.clientId);
}

// The membership query answered: the 54 or 56 goes on or ends.
void itemFound(BinQueue *q)
{
    Job &j = q->jobs.front();
    NTM_CURS *c = q->items;
    const uint32_t thing = word(j, KELD_COM_PROJECT_REQ_THING), display = word(j, KELD_COM_PROJECT_REQ_DISPLAY);
    const bool found = NTM_CURS_RECORD_COUNT(c, 0) > 0;
    // True when a write was started whose end itemHook will hear of. When it stays false nothing
    // more will come, and the job must be ended at the bottom.
    bool waits = false;
    if (j.code == KELD_COM_PROJECT_ADD_ITEM && !found) {
        const uint32_t type = word(j, KELD_COM_PROJECT_REQ_TYPE);
        // Any nonzero byte is stored as 1.
        const uint8_t linked = j.request[KELD_COM_PROJECT_REQ_LINKED] ? 1 : 0;
        if (NTM_CURS_SELECTION_CREATE(c, 1, 1)) {
            setWord(c, kItem, thing);
            setWord(c, kPBIN, q->bin);
            setWord(c, kType, type);
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, kBool, 0, &linked, 1, NTM_CURS_SET_QUIET);
            // The overwrite bit tells the server what to do with a membership that exists already;
            // it is masked out and not stored with the display value.
            setWord(c, kUser, display & ~KELD_COM_PROJECT_DISPLAY_OVERWRITE);
            waits = NTM_CURS_SELECTION_INSERT(c, 0) != 0;
        }
        if (waits) scriptTrigger(j, thing, type, q->bin, kScriptAdded);
        else failed("[PSRV] A thing could not be filed into the bin", q->bin);
    } else if (j.code == KELD_COM_PROJECT_ADD_ITEM && (display & KELD_COM_PROJECT_DISPLAY_OVERWRITE)) {
        // The thing is in the bin already and the request asks for its display to be replaced. The
        // stored record is copied into the selection, so the other fields keep their values.
        // Without the overwrite bit no branch applies, and the job ends with the membership
        // unchanged.
        NTM_CURS_DATA_DISPOSE(c, 1);
        waits = NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0);
        if (waits) {
            setWord(c, kUser, display & ~KELD_COM_PROJECT_DISPLAY_OVERWRITE);
            waits = NTM_CURS_SELECTION_MODIFY(c, 0) != 0;
        }
        if (!waits) failed("[PSRV] A membership's display could not be written", q->bin);
    } else if (j.code == KELD_COM_PROJECT_REMOVE_ITEM && found) {
        // The stored record tells the type, so the trigger reports what was really filed, whatever
        // type the request carried.
        const uint32_t type = _KELD_COM_PROJECT_WORD(c, 0, kType, 0);
        CORE_PUT_BE32(j.request + KELD_COM_PROJECT_REQ_TYPE, type);
        NTM_CURS_DATA_DISPOSE(c, 1);
        waits = NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0) && NTM_CURS_SELECTION_DELETE(c, 0);
        if (waits) scriptTrigger(j, thing, type, q->bin, kScriptRemoved);
        else failed("[PSRV] A thing could not be taken out of the bin", q->bin);
    }
    if (!waits) endJob(q);
}

// Handles the add and remove jobs. Both cursors of a queue pass the same bin, so the code of the
// front job decides whether a message is meant for this hook. The found membership goes to
// itemFound; an abort or the end of a write ends the job.
int32_t itemHook(NTM_CURS *, int32_t code, void *, uintptr_t bin)
{
    BinQueue *q = runningQueue(uint32_t(bin));
    if (!q || q->jobs.front().code == KELD_COM_PROJECT_DELETE_BIN) return 0;
    switch (code) {
    case NTM_CURS_MSG_QUERY_DONE: itemFound(q); break;
    case NTM_CURS_MSG_ABORTED:
    case NTM_CURS_MSG_INSERTED:
    case NTM_CURS_MSG_MODIFIED:
    case NTM_CURS_MSG_DELETED: endJob(q); break;
    default: break;
    }
    return 0;
}

// Deletes the bin in two steps, first fetching its record and then deleting it through the
// selection. The job ends with the second step's message, or at once when a step cannot go on.
int32_t binHook(NTM_CURS *c, int32_t code, void *, uintptr_t bin)
{
    BinQueue *q = runningQueue(uint32_t(bin));
    if (!q || q->jobs.front().code != KELD_COM_PROJECT_DELETE_BIN) return 0;
    switch (code) {
    case NTM_CURS_MSG_QUERY_DONE: {
        // A bin that is already gone counts as deleted, and the request gets its normal answer.
        if (NTM_CURS_RECORD_COUNT(c, 0) == 0) {
            endJob(q);
            break;
        }
        NTM_CURS_DATA_DISPOSE(c, 1);
        if (!NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0) || !NTM_CURS_SELECTION_DELETE(c, 0)) {
            failed("[PSRV] The bin could not be deleted", q->bin);
            endJob(q);
        }
        break;
    }
    case NTM_CURS_MSG_ABORTED:
    case NTM_CURS_MSG_DELETED: endJob(q); break;
    default: break;
    }
    return 0;
}

void runQuick(void);

// Quick jobs first; then idle queues, round robin, up to the limit.
void runQueue(void)
{
    if (!sSrv) return;
    runQuick();
    // While quick jobs wait for their turn no further bin job starts; those already running come
    // to their end. After the grant both kinds go on side by side.
    if (!sSrv->quick.empty() && !sSrv->turnGranted) return;   // the turn comes first
    auto &qs = sSrv->queues;
    if (qs.empty() || sSrv->running >= KELD_COM_PROJECT_SRV_MAX_RUNNING) return;
    size_t at = size_t(queueAt(sSrv->roundRobin) - qs.begin());
    // The bin of the last round may have lost its queue. With queues for 3, 7 and 9 and a round
    // robin of 5, the search lands on 7, which is not 5, so the round begins at 3.
    if (at >= qs.size() || qs[at]->bin != sSrv->roundRobin) {
        at = 0;
        sSrv->roundRobin = qs[0]->bin;
    }
    const size_t first = at;
    for (;;) {
        BinQueue *q = qs[at];
        if (!q->running && !q->jobs.empty()) startJob(q);
        // A start may end a job at once and change the array: begin anew.
        if (!sSrv || qs.empty()) return;
        // Uses the size as it is now, because a start that failed may have removed a queue.
        at = (at + 1) % qs.size();
        // The next round begins behind the queue reached here, so that bins with low ids do not
        // take every free place.
        if (sSrv->running >= KELD_COM_PROJECT_SRV_MAX_RUNNING) {
            sSrv->roundRobin = qs[at]->bin;
            return;
        }
        // Once round without filling all places: every queue left is running or has nothing to
        // start.
        if (at == first % qs.size()) return;
    }
}

/* ---- the quick jobs ---- */

int32_t turnHook(uint32_t, int32_t msg, uintptr_t)
{
    // Marks the grant and lets the queues go on. The request number is cleared first, since a
    // granted request must be neither awaited nor ended later.
    if (msg != kNTM_TRANSACTION_BEGIN || !sSrv) return 0;
    sSrv->turnGranted = true;
    sSrv->turnRequest = 0;
    runQueue();
    return 0;   // given back at once
}

void quickHandle(const char *failure, int32_t error);

void quickDone(uintptr_t, uintptr_t, uintptr_t, uintptr_t)
{
    // Comes as a deferred call, so the server may have been closed in the meantime. Removing the
    // front job is left to this function, which keeps it valid while quickHandle works on it.
    if (!sSrv || sSrv->quick.empty() || !sSrv->quickRunning) return;
    sSrv->quick.pop_front();
    sSrv->quickRunning = false;
    sSrv->quickHandled = false;
    runQueue();
}

uint32_t projectHook(uint32_t id, uint32_t message, void *data, uintptr_t, uintptr_t)
{
    if (message == KELD_COM_PROJECT_MSG_OTHER_OWNER) return 1;
    // Projects stay open after their job, so later load messages can arrive; they count just while
    // a quick job waits for its project.
    if (message != KELD_COM_PROJECT_MSG_LOAD || !sSrv || !sSrv->quickRunning || sSrv->quickHandled) return 0;
    // The project the first quick job opens (its entry has no object yet
    // while the open is under way).
    const uint32_t project = word(sSrv->quick.front(), KELD_COM_PROJECT_REQ_PROJECT);
    if (sSrv->open.empty()) return 0;
    OpenProject &front = sSrv->open.front();
    // Object 0 means that the open call has not returned yet, and then the project number alone
    // decides.
    if (front.project != project || (front.object && front.object != id)) return 0;
    // Needed before quickHandle, which finds the project by this id; runQuick may not have been
    // able to store it yet.
    front.object = id;
    // A load message without data is taken as error 1.
    const uint8_t error = data ? *static_cast<uint8_t *>(data) : 1;
    if (!error) {
        quickHandle(nullptr, 0);
        return 0;
    }
    // A project that did not load is not kept open.
    sSrv->open.remove_if([&](const OpenProject &o) { return o.object == id; });
    // The entry is already out of the list, so neither a later job nor the closing server will use
    // this id again.
    KELD_COM_PROJECT_CLOSE(id);
    quickHandle("An error occured while opening project (QUICK_ITEM_ADD/REMOVE)", error);
    return 0;
}

// The first bin of types 'bin0' to 'bin3', in tree order, with the id or
// the name (ignoring case); 0 none. *any: the project had such bins.
uint32_t quickBin(KELD_COM_PROJECT_OBJ *p, uint32_t bin, const uint8_t *name, bool *any)
{
    *any = false;
    for (auto *n = p ? p->root : nullptr; n; n = static_cast<KELD_COM_BIN_NODE *>(MEM_NODE_WALK(n))) {
        const KELD_COM_BIN_INFO &b = n->bin.info;
        if (b.type < KELD_BIN_ROOT || b.type > KELD_BIN_SMART) continue;
        *any = true;
        // The first bin that matches either way wins. For id 12 with the name "Rushes", a bin 9
        // called "rushes" that comes earlier in the tree is returned, not 12. Id 0 and an empty
        // name match nothing.
        if ((bin && b.id == bin) || (name[0] && STR_COMPARE(b.name, name) == 0)) return b.id;
    }
    return 0;
}

void quickHandle(const char *failure, int32_t error)
{
    Job &j = sSrv->quick.front();
    // Set before anything else, so that a further load message cannot handle the same job twice.
    sSrv->quickHandled = true;
    if (failure) {
        logLine(failure, error ? error : KELD_COM_PROJECT_QUICK_NOT_OPEN);
    } else {
        const uint32_t project = word(j, KELD_COM_PROJECT_REQ_PROJECT);
        // The front entry is the job's own project, because runQuick moves or puts it there before
        // it comes here. The comparison below still guards against another one.
        const OpenProject &o = sSrv->open.front();
        KELD_COM_PROJECT_OBJ *p = o.project == project ? _KELD_COM_PROJECT_FIND(o.object) : nullptr;
        // The name as sent, cut to the 63 characters of a bin's name.
        uint8_t name[64] = {};
        const uint8_t *sent = j.request + KELD_COM_PROJECT_REQ_NAME;
        // The first byte is the length: a name sent with length 80 is cut to 63, which with the
        // length byte just fills the 64 bytes.
        name[0] = std::min<uint8_t>(sent[0], 63);
        memcpy(name + 1, sent + 1, name[0]);
        bool any = false;
        const uint32_t bin = quickBin(p, word(j, KELD_COM_PROJECT_REQ_BIN), name, &any);
        if (!any) {
            logLine("Failed to get list of bins (QUICK_ITEM_ADD/REMOVE)", KELD_COM_PROJECT_QUICK_NO_BINS);
        } else if (!bin) {
            logLine("Bin not found in project (QUICK_ITEM_ADD/REMOVE)", KELD_COM_PROJECT_QUICK_NO_BIN);
        } else {
            CORE_PUT_BE32(j.request + KELD_COM_PROJECT_REQ_BIN, bin);
            uint8_t r[KELD_COM_PROJECT_REQUEST_SIZE] = {};
            // Takes over the bin just found and the two words behind it. The project and the name
            // are left zero, as the bin job works by ids alone.
            memcpy(r + KELD_COM_PROJECT_REQ_BIN, j.request + KELD_COM_PROJECT_REQ_BIN, 12);
            r[KELD_COM_PROJECT_REQ_LINKED] = j.request[KELD_COM_PROJECT_REQ_LINKED];
            memcpy(r + KELD_COM_PROJECT_REQ_DISPLAY, j.request + KELD_COM_PROJECT_REQ_DISPLAY, 4);
            const uint32_t code = j.code == KELD_COM_PROJECT_QUICK_ADD ? KELD_COM_PROJECT_ADD_ITEM
                                                                       : KELD_COM_PROJECT_REMOVE_ITEM;
            // Queued without a message, since the station gets its answer below. Its client id
            // goes along, so that scripts started by the change still report to it. The bin job
            // starts when quickDone calls runQueue.
            if (!jobAdd(nullptr, code, r, j.clientId))
                logLine("Failed to add job to queue (QUICK_ITEM_ADD/REMOVE)", KELD_COM_PROJECT_QUICK_NOT_QUEUED);
        }
    }
    // The answer is 0 whether or not the bin was found, and it goes out before the bin job has
    // run. The reason for a failure is in the log.
    answer(j.message, 0);
    j.message = nullptr;
    // This may be running inside the project's load hook or inside runQuick. Removing the job and
    // starting the next one waits until those have returned; the direct call is used when no
    // deferred call can be made.
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, 0, 0, 0, 0, quickDone)) {
        failed("[PSRV] The next quick job could not be scheduled", 0);
        quickDone(0, 0, 0, 0);
    }
}

// The first quick job: its turn, then its project.
void runQuick(void)
{
    if (sSrv->quick.empty()) {
        // The turn ends with the last quick job, so the next one to arrive has to ask for a new
        // one.
        sSrv->turnGranted = false;
        return;
    }
    if (sSrv->quickRunning) return;
    if (!sSrv->turnGranted) {
        // Asks once and returns; turnHook calls runQueue again when the base grants it.
        if (!sSrv->turnRequest) sSrv->turnRequest = NTM_BASE_TRANSACTION_REQUEST(KELD_COM_BASE_ID, turnHook, 0, 0);
        if (!sSrv->turnRequest) failed("[PSRV] The content base gives no turn to the quick jobs", 0);
        return;
    }
    // Must be set before the open, because projectHook ignores load messages while no quick job
    // runs.
    sSrv->quickRunning = true;
    const uint32_t project = word(sSrv->quick.front(), KELD_COM_PROJECT_REQ_PROJECT);
    auto &open = sSrv->open;
    auto hit = std::find_if(open.begin(), open.end(), [&](const OpenProject &o) { return o.project == project; });
    if (hit != open.end()) {
        // A project still open from an earlier job is used as it is. Moving its entry to the front
        // keeps the list in order of use and puts it where quickHandle looks.
        open.splice(open.begin(), open, hit);
        quickHandle(nullptr, 0);
        return;
    }
    // Makes room by closing the project at the back, the one unused for longest.
    if (open.size() >= KELD_COM_PROJECT_SRV_MAX_OPEN) {
        KELD_COM_PROJECT_CLOSE(open.back().object);
        open.pop_back();
    }
    // The entry is there before the open, whose hook may answer at once.
    open.push_front({0, project});
    const uint32_t object = KELD_COM_PROJECT_OPEN(project, nullptr, 0, projectHook, 0);
    if (!object) {
        open.pop_front();
        quickHandle("Failed to open project (QUICK_ITEM_ADD/REMOVE)", KELD_COM_PROJECT_QUICK_NOT_OPEN);
        return;
    }
    open.front().object = object;
}

/* ---- the final version ---- */

// The project record as stored, with the new clip.
int32_t finalVersion(const uint8_t *request)
{
    const uint32_t project = CORE_GET_BE32(request + KELD_COM_PROJECT_REQ_PROJECT);
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kPROJ, kCursorFlags, nullptr, nullptr, 0);
    // Each step waits for its result and the chain stops at the first that fails. The stored
    // record is copied into the selection before the clip is set, so its other fields are written
    // back unchanged.
    const bool ok = c && NTM_CURS_FETCH_BY_ID(c, &project, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) &&
                    NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0) &&
                    NTM_CURS_FIELD_SET_BY_VAL(c, 1, kClip, 0, CORE_GET_BE32(request + KELD_COM_PROJECT_REQ_THING)) &&
                    NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
    NTM_CURS_DISPOSE(&c);
    if (!ok) failed("[PSRV] The final version could not be set", project);
    return ok;
}

/* ---- deleted things ---- */

// The memberships of one deleted thing, deleted by a query on its id; the
// cursor goes when the query ends.
int32_t goneHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    // The cursor is disposed here and by nobody else once the delete has started, so each deleted
    // thing can have its own without any list of them.
    if (code == NTM_CURS_MSG_QUERY_DONE || code == NTM_CURS_MSG_ABORTED) NTM_CURS_DISPOSE(&c);
    return 0;
}

// Starts the delete and returns; true means it is under way. The query is disposed here in either
// case, but the cursor just when nothing was started, as otherwise goneHook does it.
bool deleteMemberships(uint32_t thing)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kINBI, kCursorFlags, nullptr, goneHook, 0);
    NTM_QUERY *q = c ? NTM_QUERY_NEW(&c->desc) : nullptr;
    const bool ok = q && NTM_QUERY_SET_KEY_VALUE(q, kItem, NTM_KEY_EQUAL, &thing, nullptr) &&
                    NTM_CURS_DELETE_BY_QUERY(c, q, 0);
    NTM_QUERY_DISPOSE(&q);
    if (!ok) NTM_CURS_DISPOSE(&c);
    return ok;
}

// Trigger 26 on INBI: a "Linked" membership takes its thing with it.
int32_t deleteLinkHook(NTM_HOOK_PARAM *p, uintptr_t)
{
    if (!sSrv || !p || !p->record) return 0;
    // Made at the first deleted membership and kept for the later ones; KELD_COM_PROJECT_SRV_KILL
    // disposes it.
    if (!sSrv->deleteLink) {
        sSrv->deleteLink = NTM_CURS_NEW(KELD_COM_BASE_ID, kINBI, kCursorFlags, nullptr, nullptr, 0);
        if (!sSrv->deleteLink) {
            failed("[PSRV] No cursor for the deleted memberships", p->recordId);
            return 0;
        }
    }
    NTM_CURS *c = sSrv->deleteLink;
    if (!NTM_CURS_SELECTION_CREATE(c, 1, 0)) return 0;
    // The hook gets the bare record. Laid into a one-record selection of the same table, its
    // fields can be read by name.
    memcpy(_NTM_CURS_RECORD_AT(c, 1, 0), p->record, c->desc.d.recordSize);
    // An ordinary membership ends here and its thing stays.
    if (!_KELD_COM_PROJECT_WORD(c, 1, kBool, 0)) return 0;
    uint8_t quad[KELDCOM_IMC_QUAD_SIZE] = {};
    // The thing's id goes into the first word and its type into the third; the other bytes stay
    // zero.
    CORE_PUT_BE32(quad, _KELD_COM_PROJECT_WORD(c, 1, kItem, 0));
    CORE_PUT_BE32(quad + 8, _KELD_COM_PROJECT_WORD(c, 1, kType, 0));
    KELDCOM_TRANS_REQUEST(KELDCOM_TRANS_DELETE, nullptr, quad, sizeof quad);
    return 0;
}

/* ---- the hook ---- */

// The right on projects each code uses.
uint32_t rightOf(uint32_t code)
{
    // Codes not listed use the create right, among them adding to a bin and the template and smart
    // bin requests.
    switch (code) {
    case KELD_COM_PROJECT_DELETE_BIN:
    case KELD_COM_PROJECT_REMOVE_ITEM: return NTM_ACCESS_DELETE;
    case KELD_COM_PROJECT_FINAL_VERSION: return NTM_ACCESS_MODIFY;
    default: return NTM_ACCESS_CREATE;
    }
}

bool known(uint32_t code)
{
    return isBinJob(code) || isQuick(code) || code == KELD_COM_PROJECT_FROM_TEMPLATE ||
           code == KELD_COM_PROJECT_SMART_BIN || code == KELD_COM_PROJECT_FINAL_VERSION;
}

// Returns 1 when the request was taken and 0 when it was refused. For queued jobs 1 means
// accepted, not done: the answer follows when the job ends.
int32_t request(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t size)
{
    if (!sSrv || !gKELD_COM_PROJECT_SRV_IS_HERE || !known(code)) return 0;
    if (!data || size < KELD_COM_PROJECT_REQUEST_SIZE) {
        failed("[PSRV] Request too short", size);
        return 0;
    }
    // Template and smart-bin jobs create too: the same right before their handlers.
    if (!KELDCOM_IMC_PERMITTED(m, code, KELDACM_RIGHTS_PROJECTS, rightOf(code))) return 0;
    // A station deletes only the bins its user's thing access lets go.
    if (code == KELD_COM_PROJECT_DELETE_BIN && m) {
        const uint32_t bin = CORE_GET_BE32(data + KELD_COM_PROJECT_REQ_BIN);
        if (KELDACM_PIPE_THING_ACCESS(KELDACM_IMC_MSG_PIPE(m), kBinThing, bin) & KELDACM_BIN_ACCESS_NOT_DELETABLE) {
            failed("[PSRV] The bin may not be deleted by this user", bin);
            return 0;
        }
    }
    switch (code) {
    case KELD_COM_PROJECT_FROM_TEMPLATE:
        return KELDCOM_NWFT_FROM_TEMPLATE(m, data, size);
    case KELD_COM_PROJECT_SMART_BIN:
        return KELDCOM_NWFT_SBIN_FROM_FORM(m, data, size);
    default: break;
    }
    if (code == KELD_COM_PROJECT_FINAL_VERSION) {
        if (!finalVersion(data)) return 0;
        // This request is done at once and gets no reply, so its message is released here.
        KELDACM_IMC_RELEASE(m);
        return 1;
    }
    if (!jobAdd(m, code, data)) return 0;
    runQueue();
    return 1;
}

void swapRequest(uint8_t *data, uint32_t size)
{
    if (!data || size < KELD_COM_PROJECT_REQUEST_SIZE) return;
    // Swaps the number fields alone; the name and the linked byte have no byte order. On a
    // little-endian host, where CORE_BE swaps, the bytes 01 02 03 04 become 04 03 02 01.
    for (uint32_t at : {0u, 4u, 8u, 12u, uint32_t(KELD_COM_PROJECT_REQ_DISPLAY)})
        CORE_PUT_BE32(data + at, CORE_BE(CORE_GET_BE32(data + at)));
}

}  // namespace

int32_t _KELD_COM_PROJECT_SRV_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t,
                                       uint32_t, int32_t mode)
{
    auto *bytes = static_cast<uint8_t *>(data);
    // A swap request is confirmed just for codes served here and with the full size; anything else
    // gets 0 and keeps its bytes.
    if (mode == KELD_IMC_MODE_SWAP_REQUEST && known(code) && bytes && size >= KELD_COM_PROJECT_REQUEST_SIZE) {
        swapRequest(bytes, size);
        return 1;
    }
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    return request(static_cast<KELDACM_IMC_MSG *>(message), code, bytes, bytes ? size : 0);
}

int32_t KELD_COM_PROJECT_SRV_INIT(const KELDCOM_SETUP *setup)
{
    // A second call changes nothing and reports success.
    if (sSrv) return 1;
    // Opened just to learn whether a cursor on the project table can be had here. Without one
    // there is no server, and the global flag says so.
    NTM_CURS *probe = NTM_CURS_NEW(KELD_COM_BASE_ID, kPROJ, kCursorFlags, nullptr, nullptr, 0);
    gKELD_COM_PROJECT_SRV_IS_HERE = probe ? 1 : 0;
    NTM_CURS_DISPOSE(&probe);
    if (!gKELD_COM_PROJECT_SRV_IS_HERE) return 0;
    sSrv = new (std::nothrow) ProjectServer{};
    if (!sSrv) {
        failed("[PSRV] No memory for the project server", 0);
        return 0;
    }
    KELD_COM_PROJECT_SRV_INSTALL_TRIGGERS();
    const int32_t registered = KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_PROJECT, _KELD_COM_PROJECT_SRV_IMC_HOOK,
                                                               0, 0, 0, 0, 0);
    if (!registered) {
        failed("[PSRV] 'mcop' could not be registered", 0);
        // Takes down what was built so far. The trigger installed above may still be called, but
        // it does nothing while sSrv is null.
        KELD_COM_PROJECT_SRV_KILL();
        return 0;
    }
    // Needs sSrv and comes after the registration, so a failed registration leaves no query
    // behind.
    startCheck();
    KELDCOM_SBIN_ENG_INIT(setup);
    return registered;
}

void KELD_COM_PROJECT_SRV_KILL(void)
{
    if (!sSrv) return;
    KELDCOM_SBIN_ENG_KILL();
    ProjectServer *s = sSrv;
    sSrv = nullptr;   // hooks that hear of the closing find no server
    for (const OpenProject &o : s->open) KELD_COM_PROJECT_CLOSE(o.object);
    // A turn still asked for is withdrawn, so the base does not go on holding a request for a
    // server that is gone.
    if (s->turnRequest) NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, s->turnRequest);
    for (BinQueue *q : s->queues) {
        NTM_CURS_DISPOSE(&q->items);
        NTM_CURS_DISPOSE(&q->bins);
        delete q;
    }
    NTM_CURS_DISPOSE(&s->start);
    NTM_CURS_DISPOSE(&s->deleteLink);
    delete s;
}

uint32_t KELD_COM_PROJECT_SRV_GET_BIN_SETTINGS_SIZE(void) { return KELDCOM_BIN_SETTINGS_SIZE; }

int32_t KELD_COM_PROJECT_SRV_INSTALL_TRIGGERS(void)
{
    return NTM_HOOK_REGISTER(NTM_HOOK_DELETE_RECORD_DONE, KELD_COM_BASE_ID, kINBI, 0, deleteLinkHook, 0);
}

// Lets the server's own code file a thing or take it out through the same queues as the stations.
// A zero bin, thing or type is refused, for removals too. A return of 1 means queued; the outcome
// goes to the log.
int32_t KELD_COM_PROJECT_SRV_BIN_ITEM_PROCESS(uint32_t bin, uint32_t thing, uint32_t type, int32_t remove,
                                              uint8_t linked, uint32_t display)
{
    if (!sSrv || !bin || !thing || !type) return 0;
    uint8_t r[KELD_COM_PROJECT_REQUEST_SIZE] = {};
    CORE_PUT_BE32(r + KELD_COM_PROJECT_REQ_BIN, bin);
    CORE_PUT_BE32(r + KELD_COM_PROJECT_REQ_THING, thing);
    CORE_PUT_BE32(r + KELD_COM_PROJECT_REQ_TYPE, type);
    r[KELD_COM_PROJECT_REQ_LINKED] = linked;
    CORE_PUT_BE32(r + KELD_COM_PROJECT_REQ_DISPLAY, display);
    if (!jobAdd(nullptr, remove ? KELD_COM_PROJECT_REMOVE_ITEM : KELD_COM_PROJECT_ADD_ITEM, r)) return 0;
    runQueue();
    return 1;
}

void _KELD_COM_PROJECT_SRV_THINGS_DELETED(const uint8_t *pairs, uint32_t count)
{
    if (!sSrv || !pairs) return;
    for (uint32_t i = 0; i < count; i++) {
        // Each pair takes 8 bytes, the id and then the type, both big-endian. For i = 2 they are
        // read at 16 and 20.
        const uint32_t id = CORE_GET_BE32(pairs + 8 * i), type = CORE_GET_BE32(pairs + 8 * i + 4);
        if (type == kBinThing) {
            uint8_t r[KELD_COM_PROJECT_REQUEST_SIZE] = {};
            CORE_PUT_BE32(r + KELD_COM_PROJECT_REQ_BIN, id);
            // A deleted bin goes through its queue, so that waiting work for it is answered and
            // dropped. If its record is already gone, binHook just ends the job.
            if (jobAdd(nullptr, KELD_COM_PROJECT_DELETE_BIN, r)) runQueue();
            if (!sSrv) return;
        } else if (!deleteMemberships(id)) {
            failed("[PSRV] Memberships of a deleted thing could not be deleted", id);
        }
    }
}

int32_t KELD_COM_PROJECT_SRV_HANDLE_THING_DELETE(const uint8_t *list)
{
    if (!list) return 0;
    // The list begins with a big-endian count; the pairs follow after KELDACM_DELETED_HEADER
    // bytes. An empty list gives 0.
    const uint32_t count = CORE_GET_BE32(list);
    if (!count) return 0;
    _KELD_COM_PROJECT_SRV_THINGS_DELETED(list + KELDACM_DELETED_HEADER, count);
    return 1;
}

int32_t _KELD_COM_PROJECT_SRV_STATUS(KELD_COM_PROJECT_SRV_STATUS *out)
{
    if (!sSrv || !out) return 0;
    out->queues = uint32_t(sSrv->queues.size());
    out->running = sSrv->running;
    out->deleting = uint32_t(sSrv->deleting.size());
    out->quickJobs = uint32_t(sSrv->quick.size());
    out->openProjects = uint32_t(sSrv->open.size());
    out->roundRobin = sSrv->roundRobin;
    return 1;
}

// Writes project numbers, not object ids, the most recently used first. The result is how many
// were written, so at most 'max', and 0 when 'ids' is null.
uint32_t _KELD_COM_PROJECT_SRV_OPEN_PROJECTS(uint32_t *ids, uint32_t max)
{
    if (!sSrv) return 0;
    uint32_t n = 0;
    for (const OpenProject &o : sSrv->open)
        if (n < max && ids) ids[n++] = o.project;
    return n;
}
