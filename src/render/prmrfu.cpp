/*
 * prmrfu.cpp -- the render machines, their links and the render job
 * queue: loading, the link routines, ending a job, the dispatch turn and
 * the monitor pane's row texts.
 */
#include "render/prmrfu.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "app/imc.h"
#include "app/sysmess.h"
#include "comm/client.h"
#include "comm/pipe.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "render/prmapi.h"
#include "render/prmeng.h"

namespace {

const char kLocation[] = "PRM";

// The pane's lists are drawn again at the end of the engine's idle.
void redraw(KELDPRM_ENGINE *e, uint32_t lists) { e->redrawLists |= lists; }

void setStatus(KELDPRM_MACHINE *m, int16_t item)
{
    uint8_t text[256];
    GET_IND_STRING(text, KELD_PRM_TEXT_LIST, item);
    if (text[0] >= sizeof m->status) text[0] = sizeof m->status - 1;
    memcpy(m->status, text, text[0] + 1u);
}

void pcopy(uint8_t *to, const uint8_t *from, size_t room)
{
    const size_t n = std::min<size_t>(from[0], room - 1);
    to[0] = uint8_t(n);
    memcpy(to + 1, from + 1, n);
}

// The machine's job ended with a result (none running: nothing).
void endRunning(KELDPRM_MACHINE *m, int32_t code)
{
    if (KELDPRM_QUEUED_JOB *j = _KELDPRM_FIND_RENDER_JOB(m->runningJob)) _KELDPRM_KILL_RENDER_JOB(j, code);
    m->runningJob = 0;
}

bool freeFor(const KELDPRM_MACHINE *m, uint32_t kindMask)
{
    return m->connected && !m->busy && !m->connecting && (!m->cando || !kindMask || (m->cando & kindMask));
}

// The asynchronous delay of a completion: the job found again by its id.
int32_t completeLater(int32_t aborted, uintptr_t jobId)
{
    if (aborted) return 0;
    if (KELDPRM_QUEUED_JOB *j = _KELDPRM_FIND_RENDER_JOB(uint32_t(jobId)))
        _KELDPRM_KILL_RENDER_JOB(j, KELDPRM_RESULT_COMPLETED);
    return 0;
}

// A progress answer: reply 12 to the submitter and the completion routine.
void progress(KELDPRM_QUEUED_JOB *j, const uint8_t *p, uint32_t size)
{
    if (j->reply && size) {
        KELD_PRM_PROGRESS r{};
        memcpy(&r.done, p + 516, 4);     // both words stay big-endian
        memcpy(&r.total, p + 520, 4);
        const uint8_t n = std::min<uint8_t>(p[KELDPRM_RFU_TEXT_AT], KELDPRM_RFU_TEXT_MAX);
        r.text[0] = n;
        memcpy(r.text + 1, p + KELDPRM_RFU_TEXT_AT + 1, n);
        KELDACM_IMC_REPLY_EXT(j->reply, KELDPRM_MSG_PROGRESS, &r, sizeof r, 0, 0);
    }
    if (j->completion) {
        auto native = std::make_unique<KELD_RFU_JOB>();
        if (size) {
            memcpy(native.get(), p, sizeof *native);
            if constexpr (std::endian::native == std::endian::little) KELD_RFU_SWIXEL(native.get());
        } else {
            *native = j->job;
        }
        j->completion(j->jobId, native.get(), KELDPRM_RFU_PROGRESS, j->reference);
    }
}

void appendItem(uint8_t *text, int16_t item)
{
    uint8_t t[256];
    GET_IND_STRING(t, KELD_PRM_TEXT_LIST, item);
    STR_ADD(text, t);
}

void appendC(uint8_t *text, const char *s)
{
    uint8_t t[256];
    STR_C2P(s, t);
    STR_ADD(text, t);
}

// One turn's buckets of waiting jobs by priority (kept between turns).
std::vector<KELDPRM_QUEUED_JOB *> sBuckets[KELDPRM_PRIORITY_LAST + 1];

// The dispatch turn; `take` sends (or only notes) a pick, 1 when the
// machine took it.
template <typename Take>
uint32_t turn(KELDPRM_ENGINE *e, Take take)
{
    if (std::none_of(e->machines.begin(), e->machines.end(), [](const KELDPRM_MACHINE *m) { return freeFor(m, 0); }))
        return 0;
    for (auto &b : sBuckets) b.clear();
    for (KELDPRM_QUEUED_JOB *j : e->jobs)
        if (!j->sent && j->priority >= KELDPRM_PRIORITY_FIRST && j->priority <= KELDPRM_PRIORITY_LAST &&
            TIMEOUT_IS_EXPIRED(j->startDeadline))
            sBuckets[j->priority].push_back(j);
    uint32_t taken = 0;
    for (int16_t p = KELDPRM_PRIORITY_FIRST; p <= KELDPRM_PRIORITY_LAST && _KELDPRM_GET_FREE(0); p++)
        for (KELDPRM_QUEUED_JOB *j : sBuckets[p])
            if (KELDPRM_MACHINE *m = _KELDPRM_GET_FREE(j->kindMask)) {
                if (take(j, m)) taken++;
                break;
            }
    return taken;
}

bool send(KELDPRM_QUEUED_JOB *j, KELDPRM_MACHINE *m)
{
    KELD_RFU_JOB &wire = m->last;
    wire = j->job;
    if constexpr (std::endian::native == std::endian::little) KELD_RFU_SWIXEL(&wire);
    const bool sent = CLS_CLIENT_SEND(m->client, &wire, KELDPRM_RFU_RUN, sizeof wire) != 0;
    j->sent = sent;
    m->busy = sent;
    if (!sent) return false;
    m->busyDeadline = TIMEOUT_MARK(0, KELDPRM_ANSWER_SECONDS);
    m->runningJob = j->jobId;
    pcopy(j->machineName, m->name, sizeof j->machineName);
    char machine[256];
    STR_P2C(m->name, machine);
    _KELDPRM_DEBUG(machine, j->name, 0);
    return true;
}

void machineRows(KELDPRM_ENGINE *e, NTM_CURS *c)
{
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
    std::vector<uint32_t> order(n);
    for (uint32_t i = 0; i < n; i++) order[i] = i;
    auto name = [c](uint32_t i, uint8_t *out) {
        out[0] = 0;
        NTM_CURS_FIELD_GET(c, 0, KELDPRM_F_NAME, i, out, 64);
        if (out[0] > 63) out[0] = 63;
    };
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        uint8_t na[64], nb[64];
        name(a, na);
        name(b, nb);
        return STR_COMPARE(na, nb) < 0;
    });
    bool added = false;
    for (uint32_t i : order) {
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, i);
        if (std::any_of(e->machines.begin(), e->machines.end(), [id](const KELDPRM_MACHINE *m) { return m->recordId == id; }))
            continue;
        auto *m = new (std::nothrow) KELDPRM_MACHINE{};
        if (!m) {
            CP_CORE_ERRORC("[PROX] No memory for a render machine", -108, kLocation);
            break;
        }
        m->recordId = id;
        name(i, m->name);
        NTM_CURS_FIELD_GET(c, 0, KELDPRM_F_DATA, i, &m->address, sizeof m->address);
        NTM_CURS_FIELD_GET(c, 0, KELDPRM_F_FLAG, i, &m->cando, sizeof m->cando);
        NTM_CURS_FIELD_GET(c, 0, KELDPRM_F_FROM, i, &m->schedule, sizeof m->schedule);
        e->machines.push_back(m);
        added = true;
        m->client = CLS_CLIENT_INIT(_KELDPRM_RFU_DATA, nullptr, _KELDPRM_RFU_STATUS, uintptr_t(m));
        if (!m->client) {
            CP_CORE_ERRORC("[PROX] No link for a render machine", -108, kLocation);
            continue;
        }
        m->connecting = CLS_CLIENT_OPEN_ASYNC(m->client, &m->address) ? 1 : 0;
    }
    if (added) redraw(e, KELDPRM_LIST_MACHINES);
}

}  // namespace

uint32_t _KELDPRM_ADD_RENDER_JOB(const uint8_t *name, int16_t priority, uint32_t timeLimit, const KELD_RFU_JOB *job,
                                 KELDACM_IMC_MSG *reply, KELDPRM_JOB_COMPLETION completion, uintptr_t reference)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    if (!e || !job) return 0;
    if (e->jobs.size() >= KELDPRM_JOBS_MAX) {
        char info[48];
        snprintf(info, sizeof info, "%zu jobs wait", e->jobs.size());
        CP_CORE_MESSAGEC("[PROX] The render queue is full", -108, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
        return 0;
    }
    auto *j = new (std::nothrow) KELDPRM_QUEUED_JOB{};
    if (!j) {
        CP_CORE_ERRORC("[PROX] No memory for a render job", -108, kLocation);
        return 0;
    }
    j->jobId = ++e->jobCounter;
    j->job = *job;
    j->kindMask = KELD_RFU_KIND_MASK(job);
    j->priority = priority;
    j->timeLimit = timeLimit;
    j->startDeadline = e->setup.delay ? TIMEOUT_MARK(2 * e->setup.delay, 0) : 0;
    if (name && name[0]) pcopy(j->name, name, sizeof j->name);
    else {
        uint8_t t[256];
        GET_IND_STRING(t, KELD_PRM_TEXT_LIST, KELD_PRM_TEXT_NO_JOB_NAME);
        pcopy(j->name, t, sizeof j->name);
    }
    j->reply = reply;
    j->completion = completion;
    j->reference = reference;
    e->jobs.push_back(j);
    redraw(e, KELDPRM_LIST_JOBS);
    return j->jobId;
}

int32_t _KELDPRM_RFU_JOB(const KELD_RFU_JOB *job, KELDACM_IMC_MSG *reply)
{
    if (!job || !KELD_RFU_JOB_CHECK(job)) {
        CP_CORE_MESSAGEC("[PROX] A render job's texts do not end inside it", -50, nullptr, kLocation, 0,
                         CP_MSG_LEVEL_ERROR);
        return 0;
    }
    const KELD_RFU_TYPE_INFO *info = KELD_RFU_TYPE_INFO_GET(job->type);
    uint8_t name[256];
    GET_IND_STRING(name, KELD_PRM_TEXT_LIST, info->nameItem);
    return _KELDPRM_ADD_RENDER_JOB(name, info->priority, 0, job, reply, nullptr, 0) ? 1 : 0;
}

KELDPRM_QUEUED_JOB *_KELDPRM_FIND_RENDER_JOB(uint32_t id)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    if (!e || !id) return nullptr;
    for (KELDPRM_QUEUED_JOB *j : e->jobs)
        if (j->jobId == id) return j;
    return nullptr;
}

int32_t _KELDPRM_KILL_RENDER_JOB(KELDPRM_QUEUED_JOB *job, int32_t code)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    if (!e || !job) return 0;
    const auto at = std::find(e->jobs.begin(), e->jobs.end(), job);
    if (at == e->jobs.end()) return 0;
    // 1.
    const char *line = code == KELDPRM_RESULT_FAILED         ? "RFU Job Failed"
                       : code == KELDPRM_RESULT_TIMEOUT      ? "RFU Job Timeout"
                       : code == KELDPRM_RESULT_START_FAILED ? "RFU Job Start Failed"
                                                             : nullptr;
    if (line) _KELDPRM_DEBUG(line, job->machineName, -1);
    // Out of the list first: a completion routine may queue or end others.
    e->jobs.erase(at);
    // 2.
    if (code) {
        if (job->reply) {
            if (code == KELDPRM_RESULT_COMPLETED) {
                KELDACM_IMC_REPLY(job->reply, KELDPRM_MSG_RENDER_JOB, nullptr, 0, 0);
            } else {
                uint8_t result[KELDPRM_RESULT_SIZE];
                CORE_PUT_BE32(result, uint32_t(code));
                KELDACM_IMC_REPLY(job->reply, KELDPRM_MSG_RENDER_JOB, result, sizeof result, 0);
            }
        }
        if (job->completion) job->completion(job->jobId, &job->job, code, job->reference);
    } else if (job->reply) {
        KELDACM_IMC_RELEASE(job->reply);
    }
    // 3.
    for (KELDPRM_MACHINE *m : e->machines)
        if (m->runningJob == job->jobId) m->runningJob = 0;
    delete job;
    redraw(e, KELDPRM_LIST_JOBS);
    return 1;
}

KELDPRM_MACHINE *_KELDPRM_GET_FREE(uint32_t kindMask)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    if (!e) return nullptr;
    for (KELDPRM_MACHINE *m : e->machines)
        if (freeFor(m, kindMask)) return m;
    return nullptr;
}

void _KELDPRM_INCREASE_EXTERNAL_COUNTER(void)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    if (!e) return;
    e->externalJobs++;
    _KELDPRM_DEBUG("External Render Job count increased", nullptr, int32_t(e->externalJobs));
}

void _KELDPRM_DECREASE_EXTERNAL_COUNTER(void)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    if (!e || !e->externalJobs) return;
    e->externalJobs--;
    _KELDPRM_DEBUG("External Render Job count decreased", nullptr, int32_t(e->externalJobs));
}

void _KELDPRM_RFU_STATUS(CLS_PIPE *pipe, uint16_t code, uintptr_t machine)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    auto *m = reinterpret_cast<KELDPRM_MACHINE *>(machine);
    if (!e || !m) return;
    switch (code) {
    case CLS_PIPE_S_OPENED:
    case CLS_PIPE_S_REOPENED:
        STR_C2P("Available", m->status);
        m->connecting = 0;
        m->connected = 1;
        m->busy = 0;
        m->busyDeadline = 0;
        endRunning(m, KELDPRM_RESULT_FAILED);
        break;
    case CLS_PIPE_S_LOST:
    case CLS_PIPE_S_CLOSED:
        _KELDPRM_DEBUG("RFU Disconnected", m->name, m->busy ? -1 : 0);
        m->connected = 0;
        m->busy = 0;
        m->busyDeadline = 0;
        setStatus(m, KELDPRM_TEXT_DISCONNECTED);
        endRunning(m, KELDPRM_RESULT_FAILED);
        break;
    case CLS_PIPE_S_OPEN_FAILED:
        if (pipe) pipe->flags |= CLS_PIPE_F_RECONNECT;
        if (m->client) m->client->reconnect = 1;
        m->connecting = 0;
        setStatus(m, KELDPRM_TEXT_UNREACHABLE);
        break;
    default:
        return;
    }
    redraw(e, KELDPRM_LIST_MACHINES);
}

void _KELDPRM_RFU_DATA(uintptr_t machine, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    auto *m = reinterpret_cast<KELDPRM_MACHINE *>(machine);
    std::unique_ptr<void, void (*)(void *)> owned(data, [](void *p) {
        if (p) MEM_DISPOSE_PTR(&p);
    });
    if (!e || !m) return;
    const auto *p = static_cast<const uint8_t *>(data);
    if (!p) size = 0;
    if (size && size != KELD_RFU_JOB_SIZE) return;   // dropped unread
    if (size && CORE_GET_BE32(p) != CORE_GET_BE32(reinterpret_cast<const uint8_t *>(&m->last))) {
        uint8_t detail[64];
        pcopy(detail, m->name, sizeof detail);
        _KELDPRM_DEBUG("RFU Reply for Wrong Job", detail, int32_t(CORE_GET_BE32(p)));
        return;
    }
    KELDPRM_QUEUED_JOB *j = _KELDPRM_FIND_RENDER_JOB(m->runningJob);
    switch (type) {
    case KELDPRM_RFU_STARTED:
        // A late start of a job that already ended (timed out) would hold
        // the machine busy with no deadline for ever.
        if (!j) break;
        m->busy = 1;
        setStatus(m, KELDPRM_TEXT_RUNNING);
        m->busyDeadline = 0;
        j->started = 1;
        if (j->timeLimit) m->busyDeadline = TIMEOUT_MARK(0, j->timeLimit);
        redraw(e, KELDPRM_LIST_MACHINES | KELDPRM_LIST_JOBS);
        // The submitter hears the start too (a proxy's chunk times its speed from it).
        if (j->completion) j->completion(j->jobId, &j->job, KELDPRM_RFU_STARTED, j->reference);
        break;
    case KELDPRM_RFU_START_FAILED:
    case KELDPRM_RFU_FAILED:
        setStatus(m, type == KELDPRM_RFU_FAILED ? KELDPRM_TEXT_FAILED : KELDPRM_TEXT_REFUSED);
        m->busy = 0;
        m->busyDeadline = 0;
        endRunning(m, type == KELDPRM_RFU_FAILED ? KELDPRM_RESULT_FAILED : KELDPRM_RESULT_START_FAILED);
        redraw(e, KELDPRM_LIST_MACHINES);
        break;
    case KELDPRM_RFU_COMPLETED: {
        setStatus(m, KELDPRM_TEXT_DONE);
        m->busy = 0;
        m->busyDeadline = 0;
        const uint32_t id = m->runningJob;
        m->runningJob = 0;
        if (j && e->setup.delay) {
            CPD d{};
            CPD_MAKE_FROM_FRAMES(&d, e->setup.delay);
            if (!CP_ASYNC_NEW_DELAY(nullptr, 0, &d, completeLater, id)) _KELDPRM_KILL_RENDER_JOB(j, KELDPRM_RESULT_COMPLETED);
        } else if (j) {
            _KELDPRM_KILL_RENDER_JOB(j, KELDPRM_RESULT_COMPLETED);
        }
        redraw(e, KELDPRM_LIST_MACHINES);
        break;
    }
    case KELDPRM_RFU_PROGRESS:
        if (j) progress(j, p, size);
        break;
    default:
        break;
    }
}

void _KELDPRM_LOAD_MACHINES(void)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    if (!e) return;
    e->reloadMachines = 0;
    NTM_CURS *c = e->rfus;
    if (!c) return;
    NTM_CURS_DATA_DISPOSE(c, 0);
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    const bool queried = q && NTM_CURS_QUERY(c, q, 1);
    NTM_QUERY_DISPOSE(&q);
    if (!queried) CP_CORE_ERRORC("[PROX] Cannot read the render machines", -1, kLocation);
    else machineRows(e, c);
    NTM_CURS_DATA_DISPOSE(c, 0);
}

void _KELDPRM_IDLE_RENDER_JOB(void)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    if (!e) return;
    // 1.
    for (size_t i = 0; i < e->machines.size(); i++) {
        KELDPRM_MACHINE *m = e->machines[i];
        if (!m->client) continue;
        CLS_CLIENT_IDLE(m->client);
        m->connecting = m->client->pipe && (m->client->pipe->flags & CLS_PIPE_F_OPENING) ? 1 : 0;
        if (m->connecting) {
            if (!m->busy) continue;
            m->busy = 0;
        }
        if (m->busy && m->busyDeadline && TIMEOUT_IS_EXPIRED(m->busyDeadline)) {
            m->busyDeadline = 0;
            m->busy = 0;
            setStatus(m, KELDPRM_TEXT_TIMED_OUT);
            redraw(e, KELDPRM_LIST_MACHINES);
            endRunning(m, KELDPRM_RESULT_TIMEOUT);
        }
    }
    // 2. and 3.
    if (turn(e, send)) redraw(e, KELDPRM_LIST_MACHINES | KELDPRM_LIST_JOBS);
}

uint32_t _KELDPRM_DISPATCH_CHOOSE(KELDPRM_PICK *picks, uint32_t max)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    if (!e) return 0;
    std::vector<KELDPRM_MACHINE *> marked;
    uint32_t n = 0;
    turn(e, [&](KELDPRM_QUEUED_JOB *j, KELDPRM_MACHINE *m) {
        m->busy = 1;   // taken for the rest of the turn
        marked.push_back(m);
        if (n < max) picks[n] = {j, m};
        n++;
        return true;
    });
    for (KELDPRM_MACHINE *m : marked) m->busy = 0;
    return n;
}

void _KELDPRM_MACHINES_KILL(void)
{
    KELDPRM_ENGINE *e = gKELDPRM_ENG;
    if (!e) return;
    // Withdrawn first, their submitters hearing nothing: a link's close
    // below then ends no job.
    for (KELDPRM_QUEUED_JOB *j : e->jobs) {
        if (j->reply) KELDACM_IMC_RELEASE(j->reply);
        delete j;
    }
    e->jobs.clear();
    std::vector<KELDPRM_MACHINE *> gone;
    gone.swap(e->machines);
    for (KELDPRM_MACHINE *m : gone) {
        m->runningJob = 0;
        if (m->client) CLS_CLIENT_KILL(m->client);
        delete m;
    }
}

void KELDPRM_MACHINE_ROW_TEXT(const KELDPRM_MACHINE *m, uint8_t *text)
{
    pcopy(text, m->name, 64);
    appendC(text, " - ");
    STR_ADD(text, m->status);
    if (!m->connected) return;
    appendItem(text, KELDPRM_TEXT_CONNECTED);
    if (m->busy) appendItem(text, KELDPRM_TEXT_BUSY);
    if (m->busyDeadline) appendItem(text, KELDPRM_TEXT_DEADLINE);
}

void KELDPRM_JOB_ROW_TEXT(const KELDPRM_QUEUED_JOB *j, uint8_t *text)
{
    char head[16];
    snprintf(head, sizeof head, "[%d] ", j->priority);
    STR_C2P(head, text);
    STR_ADD(text, j->name);
    appendC(text, " @ ");
    STR_ADD(text, j->machineName);
    appendC(text, " - ");
    appendItem(text, j->started ? KELDPRM_TEXT_STARTED : KELDPRM_TEXT_WAITING);
    char limit[16];
    snprintf(limit, sizeof limit, " - %u", j->timeLimit);
    appendC(text, limit);
}

void KELDPRM_MONITOR_RELOAD(void)
{
    if (gKELDPRM_ENG) gKELDPRM_ENG->reloadMachines = 1;
}

int32_t KELDPRM_MONITOR_DELETE_JOB(uint32_t jobId)
{
    return _KELDPRM_KILL_RENDER_JOB(_KELDPRM_FIND_RENDER_JOB(jobId), KELDPRM_RESULT_FAILED);
}
