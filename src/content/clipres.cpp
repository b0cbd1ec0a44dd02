/*
 * clipres.cpp -- clips resolved into material specifications, and the
 * requests about a clip's materials (clipres.h).
 *
 * The asynchronous resolution runs in two halves that end in either order:
 * the clip's own record, and its component rows with one material cursor
 * per row. The second half to end hands the result to the hook and frees
 * the job.
 *
 * Invariants:
 *  (1) a job is in sJobs from its start until its hook is called; every
 *      cursor notice looks the job up there first;
 *  (2) no cursor is disposed inside its own NTM_CURS_NEW: on the local
 *      base the mount notice comes from inside it, so a start that fails
 *      there only marks the cursor, and its maker ends it after the call;
 *  (3) the array of specifications is a memory block (core/memory.h),
 *      sized to whole specifications.
 *
 * Main thread only.
 */
#include "content/clipres.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/imc.h"
#include "content/comids.h"
#include "content/comreq.h"
#include "content/comrows.h"
#include "core/byteorder.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/types.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"

namespace {

constexpr const char *kTag = "[CLIP2MAT]";
constexpr uint32_t kClips = KELD_COM_T_CLIP, kRows = KELD_COM_T_CLIP_MATERIAL, kMaterials = KELD_COM_T_MATERIAL;
enum : uint32_t {
    kClip = CP_FOURCC("CLIP"),
    kMaterial = CP_FOURCC("MEDI"),
    kComponent = CP_FOURCC("COMP"),
    kTrack = CP_FOURCC("TRCK"),
    kOffset = CP_FOURCC("OFFS"),
    kSize = CP_FOURCC("SIZE"),
    kTrim = CP_FOURCC("TRIM"),
    kStatus = CP_FOURCC("MSTA"),
    kName = KELD_COM_F_NAME,
    kNumber = CP_FOURCC("NUMB"),
    kDuration = CP_FOURCC("DURA"),
    kFrom = CP_FOURCC("FROM"),
    kTo = CP_FOURCC("TO  "),
    kDescription = CP_FOURCC("DESC"),
};
constexpr uint32_t kWaited = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;                 // 3
constexpr uint32_t kRowFlags = kWaited | NTM_CURS_F_EMPTY_QUERY;                  // 131
constexpr uint32_t kLater = kWaited | NTM_CURS_F_MOUNT_NO_WAIT;                   // 0x20003
static_assert(kRowFlags == 131 && kLater == 0x20003);

// Where a component row's values go in a specification.
constexpr size_t kSpecOffset = 3780, kSpecTrim = 3784, kSpecSize = 3788;
static_assert(offsetof(KELD_MATERIAL_SPEC, component) == 260 && offsetof(KELD_MATERIAL_SPEC, track) == 256);

void report(const char *what, int32_t code, uint32_t value)
{
    char info[64];
    snprintf(info, sizeof info, "%s %u", kTag, value);
    CP_CORE_ERRORC(what, code, info);
}

CLS_CLIENT *connectionOf(const KELDACM_CLIENT_INFO *client)
{
    return client ? KELDACM_CLIENT_CONNECTION(client, KELDACM_CONN_CONTENT) : nullptr;
}

uint32_t wordOf(const NTM_CURS *c, int32_t sel, uint32_t field, uint32_t row)
{
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, sel, field, row, &v, sizeof v);
    return v;
}

bool wanted(uint32_t component, uint32_t status)
{
    return component == KELDCOM_COMPONENT_ALL || KELDCOM_MSTA_PLAYABLE(status);
}

// Row `row` of the component rows completes the specification.
void completeFromRow(KELD_MATERIAL_SPEC *s, const NTM_CURS *rows, uint32_t row)
{
    s->component = wordOf(rows, 0, kComponent, row);
    s->track = wordOf(rows, 0, kTrack, row);
    auto *bytes = reinterpret_cast<uint8_t *>(s);
    const uint32_t offset = wordOf(rows, 0, kOffset, row), size = wordOf(rows, 0, kSize, row),
                   trim = wordOf(rows, 0, kTrim, row);
    memcpy(bytes + kSpecOffset, &offset, 4);
    memcpy(bytes + kSpecTrim, &trim, 4);
    memcpy(bytes + kSpecSize, &size, 4);
}

// The material of `material` (row 0) appended to *array (n specs) when its
// status is wanted; false only when memory failed.
bool append(KELD_MATERIAL_SPEC **array, uint32_t *n, NTM_CURS *material, uint32_t component, const NTM_CURS *rows,
            uint32_t row)
{
    if (!NTM_CURS_RECORD_COUNT(material, 0) || !wanted(component, wordOf(material, 0, kStatus, 0))) return true;
    const uint64_t bytes = (uint64_t(*n) + 1) * KELD_MATERIAL_SPEC_SIZE;
    if (bytes > UINT32_MAX || !MEM_SET_SIZE_PTR(array, uint32_t(bytes))) {
        report("No memory for a clip's material", -108, *n + 1);
        return false;
    }
    KELD_MATERIAL_SPEC *s = &(*array)[*n];
    memset(s, 0, sizeof *s);
    KELDCOM_MATERIAL_CURS2SPEC(material, 0, 0, s);
    completeFromRow(s, rows, row);
    (*n)++;
    return true;
}

// The component rows' query: the clip, and the component unless 0 or all.
bool keyRows(NTM_CURS *rows, uint32_t clipId, uint32_t component)
{
    NTM_QUERY *q = NTM_QUERY_NEW(&rows->desc);
    if (!q || !NTM_QUERY_SET_KEY_VALUE(q, kClip, NTM_KEY_EQUAL, &clipId, nullptr) ||
        (component && component != KELDCOM_COMPONENT_ALL &&
         !NTM_QUERY_SET_KEY_VALUE(q, kComponent, NTM_KEY_EQUAL, &component, nullptr))) {
        NTM_QUERY_DISPOSE(&q);
        return false;
    }
    NTM_CURS_SET_QUERY(rows, q);
    return true;
}

/* ---- asynchronous resolution ---- */

struct MaterialRead {
    NTM_CURS *cursor;
    uint32_t row;
    uint32_t material;
    bool failed;   // its fetch did not begin (inside NTM_CURS_NEW)
};

struct Job {
    KELDCOM_CLIP2MAT_RESULT *result;
    KELDCOM_CLIP2MAT_HOOK hook;
    uintptr_t refcon;
    CLS_CLIENT *server;
    uint32_t component;
    NTM_CURS *rows;
    NTM_CURS *clip;
    bool clipNotFound;
    bool halfDone;
    uint32_t rowCount;
    uint32_t rowsFinished;
    bool creating;           // its two cursors are being made
    bool opening;            // material cursors are being made
    bool rowsIn;             // the rows' query ended
    bool clipFailed;         // the clip's fetch did not begin (inside NTM_CURS_NEW)
    bool rowsFailed;
    bool refused;            // the server refused one of its cursors: no result
    std::vector<MaterialRead> reads;
};
std::vector<Job *> sJobs;

bool live(Job *j) { return std::find(sJobs.begin(), sJobs.end(), j) != sJobs.end(); }

void endJob(Job *j)
{
    std::erase(sJobs, j);
    KELDCOM_CLIP2MAT_RESULT *r = j->result;
    // The block cut to its count (never larger: it grows one at a time).
    if (r->specs && !r->count) MEM_DISPOSE_PTR(&r->specs);
    if (j->clipNotFound || j->refused) {
        j->hook(nullptr, j->refcon);
        KELDCOM_CLIP2MATERIALS_DISPOSE(&r);
    } else {
        j->hook(r, j->refcon);
    }
    delete j;
}

void finishHalf(Job *j)
{
    if (!j->halfDone) {
        j->halfDone = true;
        return;
    }
    endJob(j);
}

// The job lets go of the cursor first: a disposal notice for a cursor the
// job still holds comes from somebody else (a closed connection).
void disposeCursor(NTM_CURS **c)
{
    NTM_CURS *x = *c;
    *c = nullptr;
    if (x && _NTM_CURS_EXISTS(x)) NTM_CURS_DISPOSE(&x);
}

// A cursor the server refused (a user who may not browse its table): the
// job ends without a result; its first refusal is reported.
void refused(Job *j, uint32_t tableId)
{
    if (!j->refused)
        NTM_CURS_REPORT_REFUSED("[CLIP2MAT] The server refused a cursor of a clip's resolution", KELD_COM_BASE_ID,
                                tableId, j->result->clipId);
    j->refused = true;
}

// A half whose read cannot begin: marked while the job's cursors are
// being made (their maker ends it), else ended now.
void halfFailed(Job *j, NTM_CURS **c, bool *failed)
{
    *failed = true;
    if (j->creating) return;
    if (c == &j->clip) j->clipNotFound = true;
    disposeCursor(c);
    finishHalf(j);
}

void rowsEnded(Job *j)
{
    if (j->opening || j->rowsFinished < j->rowCount) return;
    disposeCursor(&j->rows);
    finishHalf(j);
}

int32_t clipHook(NTM_CURS *c, int32_t code, void *, uintptr_t user)
{
    auto *j = reinterpret_cast<Job *>(user);
    if (!live(j) || (j->clip && j->clip != c)) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        j->clip = c;
        if (!NTM_CURS_FETCH_BY_ID(c, &j->result->clipId, 1, 0, 0)) halfFailed(j, &j->clip, &j->clipFailed);
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED:
        refused(j, kClips);
        halfFailed(j, &j->clip, &j->clipFailed);
        break;
    case NTM_CURS_MSG_QUERY_DONE:
    case NTM_CURS_MSG_ABORTED: {
        KELDCOM_CLIP2MAT_RESULT *r = j->result;
        if (NTM_CURS_RECORD_COUNT(c, 0)) {
            NTM_CURS_FIELD_GET(c, 0, kName, 0, r->name, sizeof r->name);
            NTM_CURS_FIELD_GET(c, 0, kDuration, 0, &r->duration, sizeof r->duration);
            NTM_CURS_FIELD_GET(c, 0, kFrom, 0, &r->from, sizeof r->from);
            NTM_CURS_FIELD_GET(c, 0, kTo, 0, &r->to, sizeof r->to);
            NTM_CURS_FIELD_GET(c, 0, kNumber, 0, r->number, sizeof r->number);
        } else {
            j->clipNotFound = true;
        }
        disposeCursor(&j->clip);
        finishHalf(j);
        break;
    }
    case NTM_CURS_MSG_DISPOSED:
        if (j->creating || j->clip != c) break;
        j->clip = nullptr;
        j->clipNotFound = true;
        finishHalf(j);
        break;
    default:
        break;
    }
    return 0;
}

MaterialRead *readOf(Job *j, NTM_CURS *c)
{
    for (MaterialRead &m : j->reads)
        if (m.cursor == c) return &m;
    return nullptr;
}

// A material read that cannot begin: marked while the cursors are being
// made (their maker ends it), else ended now.
void readFailed(Job *j, MaterialRead *m, NTM_CURS *c)
{
    m->failed = true;
    if (j->opening) return;
    m->cursor = nullptr;
    NTM_CURS_DISPOSE(&c);
    j->rowsFinished++;
    rowsEnded(j);
}

int32_t materialHook(NTM_CURS *c, int32_t code, void *, uintptr_t user)
{
    auto *j = reinterpret_cast<Job *>(user);
    if (!live(j)) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED: {
        // Made inside NTM_CURS_NEW on the local base: the read is the last
        // one added, its cursor not yet known.
        MaterialRead *m = readOf(j, c);
        if (!m && j->opening && !j->reads.empty()) m = &j->reads.back();
        if (!m) break;
        m->cursor = c;
        if (!NTM_CURS_FETCH_BY_ID(c, &m->material, 1, 0, 0)) readFailed(j, m, c);
        break;
    }
    case NTM_CURS_MSG_MOUNT_REFUSED:
        if (MaterialRead *m = readOf(j, c)) {
            refused(j, kMaterials);
            readFailed(j, m, c);
        }
        break;
    case NTM_CURS_MSG_QUERY_DONE:
    case NTM_CURS_MSG_ABORTED: {
        MaterialRead *m = readOf(j, c);
        if (!m) break;
        KELDCOM_CLIP2MAT_RESULT *r = j->result;
        append(&r->specs, &r->count, c, j->component, j->rows, m->row);
        m->cursor = nullptr;
        NTM_CURS_DISPOSE(&c);
        j->rowsFinished++;
        rowsEnded(j);
        break;
    }
    case NTM_CURS_MSG_DISPOSED: {
        MaterialRead *m = readOf(j, c);
        if (!m || j->opening) break;
        m->cursor = nullptr;
        j->rowsFinished++;
        rowsEnded(j);
        break;
    }
    default:
        break;
    }
    return 0;
}

// The rows are in: one material read per row with a material.
void readMaterials(Job *j, NTM_CURS *rows)
{
    j->rowCount = NTM_CURS_RECORD_COUNT(rows, 0);
    j->opening = true;
    try {
        j->reads.reserve(j->rowCount);
    } catch (const std::bad_alloc &) {
        report("No memory for a clip's materials", -108, j->rowCount);
        j->rowsFinished = j->rowCount;
    }
    for (uint32_t i = 0; i < j->rowCount && j->reads.capacity() >= j->rowCount; i++) {
        const uint32_t material = wordOf(rows, 0, kMaterial, i);
        if (!material) {
            j->rowsFinished++;
            continue;
        }
        j->reads.push_back({nullptr, i, material, false});
        NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kMaterials, kLater, j->server, materialHook,
                                   reinterpret_cast<uintptr_t>(j));
        MaterialRead &m = j->reads.back();
        if (!c || m.failed) {
            if (c) NTM_CURS_DISPOSE(&c);
            m.cursor = nullptr;
            j->rowsFinished++;
        } else {
            m.cursor = c;
        }
    }
    j->opening = false;
    rowsEnded(j);
}

int32_t rowsHook(NTM_CURS *c, int32_t code, void *, uintptr_t user)
{
    auto *j = reinterpret_cast<Job *>(user);
    if (!live(j) || (j->rows && j->rows != c)) return 0;
    switch (code) {
    case NTM_CURS_MSG_MOUNTED:
        j->rows = c;
        if (!(keyRows(c, j->result->clipId, j->component) && NTM_CURS_QUERY(c, nullptr, 0)))
            halfFailed(j, &j->rows, &j->rowsFailed);
        break;
    case NTM_CURS_MSG_MOUNT_REFUSED:
        refused(j, kRows);
        halfFailed(j, &j->rows, &j->rowsFailed);
        break;
    case NTM_CURS_MSG_QUERY_DONE:
    case NTM_CURS_MSG_ABORTED:
        if (j->rowsIn) break;   // a second notice
        j->rowsIn = true;
        readMaterials(j, c);
        break;
    case NTM_CURS_MSG_DISPOSED:
        if (j->creating || j->rows != c) break;
        j->rows = nullptr;
        if (j->rowsIn) {
            // The material reads end on their own; the half with the last.
            j->rowsFinished = j->rowCount;
            for (MaterialRead &m : j->reads) disposeCursor(&m.cursor);
            if (!live(j)) break;
        }
        finishHalf(j);
        break;
    default:
        break;
    }
    return 0;
}

/* ---- related clips: the requester ---- */

struct RelatedJob {
    uint32_t id;
    KELDCOM_RELATED_HOOK hook;
    uintptr_t refcon;
    uint32_t clipId;
};
std::vector<RelatedJob> sRelated;   // new jobs at the end
uint32_t sRelatedJobId;

RelatedJob *relatedJob(uint32_t id)
{
    for (RelatedJob &r : sRelated)
        if (r.id == id) return &r;
    return nullptr;
}

// A word of an answer: big-endian, or this machine's when the peer wrote
// its own order.
uint32_t answerWord(const uint8_t *p, int32_t foreignOrder)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return foreignOrder ? v : CORE_GET_BE32(p);
}

}  // namespace

/* ---- records ---------------------------------------------------------------------------- */

int32_t KELDCOM_CLIP_FETCH_RELATED_SWIXEL(void *data, uint32_t size)
{
    if (!data || size < sizeof(KELDCOM_RELATED_HEAD)) return 0;
    auto *h = static_cast<KELDCOM_RELATED_HEAD *>(data);
    h->clipId = CORE_BE(h->clipId);
    h->jobId = CORE_BE(h->jobId);
    h->count = CORE_BE(h->count);
    return 1;
}

/* ---- synchronous resolution ---------------------------------------------------------------- */

int32_t KELDCOM_CLIP2MATERIALS(const KELDACM_CLIENT_INFO *client, uint32_t clipId, KELD_MATERIAL_SPEC **specs,
                               uint16_t *count, uint32_t component, uint8_t *name, CPD *duration, uint32_t *from,
                               uint32_t *to, uint8_t *number, uint8_t *description)
{
    CLS_CLIENT *server = connectionOf(client);
    NTM_CURS *rows = NTM_CURS_NEW(KELD_COM_BASE_ID, kRows, kRowFlags, server, nullptr, 0);
    if (!rows) {
        report("No cursor on a clip's component rows", -1, clipId);
        return 0;
    }
    if (name || duration || from || to || number || description) {
        NTM_CURS *clip = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kClips, server, clipId, kWaited);
        if (!clip || !NTM_CURS_RECORD_COUNT(clip, 0)) {
            if (clip) NTM_CURS_DISPOSE(&clip);
            NTM_CURS_DISPOSE(&rows);
            return 0;
        }
        if (name) NTM_CURS_FIELD_GET(clip, 0, kName, 0, name, 64);
        if (duration) NTM_CURS_FIELD_GET(clip, 0, kDuration, 0, duration, sizeof *duration);
        if (from) NTM_CURS_FIELD_GET(clip, 0, kFrom, 0, from, 4);
        if (to) NTM_CURS_FIELD_GET(clip, 0, kTo, 0, to, 4);
        if (number) NTM_CURS_FIELD_GET(clip, 0, kNumber, 0, number, 64);
        if (description) NTM_CURS_FIELD_GET(clip, 0, kDescription, 0, description, 256);
        NTM_CURS_DISPOSE(&clip);
    }
    KELD_MATERIAL_SPEC *array = specs ? *specs : nullptr;
    uint32_t n = MEM_DB_OBJCOUNT(array, KELD_MATERIAL_SPEC_SIZE);
    if (keyRows(rows, clipId, component) && NTM_CURS_QUERY(rows, nullptr, 1) && _NTM_CURS_EXISTS(rows)) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(rows, 0); i++) {
            const uint32_t id = wordOf(rows, 0, kMaterial, i);
            if (!id) continue;
            NTM_CURS *m = NTM_CURS_NEW_BY_ID(KELD_COM_BASE_ID, kMaterials, server, id, kWaited);
            if (!m) continue;
            const bool ok = append(&array, &n, m, component, rows, i);
            NTM_CURS_DISPOSE(&m);
            if (!ok) break;
        }
    }
    if (_NTM_CURS_EXISTS(rows)) NTM_CURS_DISPOSE(&rows);
    if (count) *count = uint16_t(std::min<uint32_t>(n, UINT16_MAX));
    if (specs) {
        *specs = array;
    } else {
        for (uint32_t i = n; i-- > 0;) KELD_MATERIAL_DATA_DISPOSE(&array[i].dataBlock);
        MEM_DISPOSE_PTR(&array);
    }
    return n ? 1 : 0;
}

/* ---- asynchronous resolution ---------------------------------------------------------------- */

int32_t KELDCOM_CLIP2MATERIALS_ASYNC(const KELDACM_CLIENT_INFO *client, uint32_t clipId, KELD_MATERIAL_SPEC *specs,
                                     uint32_t component, KELDCOM_CLIP2MAT_HOOK hook, uintptr_t refcon)
{
    if (!hook) return 0;
    auto *r = new (std::nothrow) KELDCOM_CLIP2MAT_RESULT{};
    auto *j = r ? new (std::nothrow) Job{} : nullptr;
    if (!j) {
        delete r;
        report("No memory for a clip's resolution", -108, clipId);
        return 0;
    }
    r->specs = specs;
    r->count = MEM_DB_OBJCOUNT(specs, KELD_MATERIAL_SPEC_SIZE);
    r->clipId = clipId;
    j->result = r;
    j->hook = hook;
    j->refcon = refcon;
    KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    j->server = client ? connectionOf(client) : ctx ? ctx->conn[KELDACM_CONN_CONTENT] : nullptr;
    j->component = component;
    j->creating = true;
    sJobs.push_back(j);
    const auto user = reinterpret_cast<uintptr_t>(j);
    NTM_CURS *rows = NTM_CURS_NEW(KELD_COM_BASE_ID, kRows, kLater, j->server, rowsHook, user);
    NTM_CURS *clip = rows ? NTM_CURS_NEW(KELD_COM_BASE_ID, kClips, kLater, j->server, clipHook, user) : nullptr;
    if (!clip) {
        if (rows) NTM_CURS_DISPOSE(&rows);
        std::erase(sJobs, j);
        r->specs = nullptr;   // the caller's still
        delete r;
        delete j;
        report("No cursor for a clip's resolution", -1, clipId);
        return 0;
    }
    j->rows = rows;
    j->clip = clip;
    j->creating = false;
    // Starts that failed while the cursors were made end their halves now.
    if (j->clipFailed) {
        j->clipNotFound = true;
        disposeCursor(&j->clip);
        finishHalf(j);
    }
    if (live(j) && j->rowsFailed) {
        disposeCursor(&j->rows);
        finishHalf(j);
    }
    return 1;
}

void KELDCOM_CLIP2MATERIALS_DISPOSE(KELDCOM_CLIP2MAT_RESULT **result)
{
    if (!result || !*result) return;
    KELDCOM_CLIP2MAT_RESULT *r = *result;
    const uint32_t n = std::min(r->count, MEM_DB_OBJCOUNT(r->specs, KELD_MATERIAL_SPEC_SIZE));
    for (uint32_t i = n; i-- > 0;) KELD_MATERIAL_DATA_DISPOSE(&r->specs[i].dataBlock);
    MEM_DISPOSE_PTR(&r->specs);
    delete r;
    *result = nullptr;
}

uint32_t _KELDCOM_CLIP2MAT_JOB_COUNT(void) { return uint32_t(sJobs.size()); }

/* ---- related clips --------------------------------------------------------------------------- */

uint32_t KELDCOM_CLIP_FETCH_RELATED(uint32_t clipId, const uint32_t *components, uint32_t count,
                                    KELDCOM_RELATED_HOOK hook, uintptr_t refcon)
{
    if (!clipId || !hook || (count && !components) || count > KELDCOM_RELATED_MAX) return 0;
    if (!++sRelatedJobId) ++sRelatedJobId;
    const uint32_t id = sRelatedJobId;
    std::vector<uint8_t> payload;
    try {
        payload.resize(sizeof(KELDCOM_RELATED_HEAD) + size_t(count) * 4);
        sRelated.push_back({id, hook, refcon, clipId});
    } catch (const std::bad_alloc &) {
        report("No memory for a related-clips request", -108, clipId);
        return 0;
    }
    CORE_PUT_BE32(payload.data(), clipId);
    CORE_PUT_BE32(payload.data() + 4, id);
    CORE_PUT_BE32(payload.data() + 12, count);
    for (uint32_t i = 0; i < count; i++) CORE_PUT_BE32(payload.data() + 16 + 4 * i, components[i]);
    if (!KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELDCOM_REQ_FETCH_RELATED, payload.data(), uint32_t(payload.size()),
                          _KELDCOM_CLIP_FETCH_RELATED_IMC_REPLY_HOOK, id, 0)) {
        std::erase_if(sRelated, [id](const RelatedJob &r) { return r.id == id; });
        report("The related-clips request did not leave", -1, clipId);
        return 0;
    }
    return id;
}

void KELDCOM_CLIP_FETCH_RELATED_ABORT(uint32_t job)
{
    std::erase_if(sRelated, [job](const RelatedJob &r) { return r.id == job; });
}

void _KELDCOM_CLIP_FETCH_RELATED_IMC_REPLY_HOOK(uint32_t code, void *data, uint32_t size, uintptr_t refcon,
                                                int32_t foreignOrder, int32_t)
{
    const auto id = uint32_t(refcon);
    RelatedJob *job = relatedJob(id);
    if (!job) return;
    const RelatedJob j = *job;
    const auto *p = static_cast<const uint8_t *>(data);
    uint32_t found = 0, count = 0;
    uint32_t *ids = nullptr;
    if (code == KELDCOM_REQ_RELATED_ANSWER && p && size >= sizeof(KELDCOM_RELATED_HEAD)) {
        found = p[offsetof(KELDCOM_RELATED_HEAD, found)];
        count = answerWord(p + offsetof(KELDCOM_RELATED_HEAD, count), foreignOrder);
        // Only the ids the answer holds, whatever it counts.
        count = std::min(count, (size - uint32_t(sizeof(KELDCOM_RELATED_HEAD))) / 4);
        if (found && count) {
            ids = static_cast<uint32_t *>(MEM_NEW_PTR(count * 4, MEM_F_ALLOC));
            if (!ids) {
                report("No memory for the related clips", -108, count);
                found = 0;
            }
            for (uint32_t i = 0; ids && i < count; i++)
                ids[i] = answerWord(p + sizeof(KELDCOM_RELATED_HEAD) + 4 * i, foreignOrder);
        }
    } else if (code != KELDCOM_REQ_RELATED_ANSWER) {
        report("The related-clips request was not answered", -1, j.clipId);
    }
    j.hook(id, found, j.clipId, ids, ids ? count : 0, j.refcon);
    if (!relatedJob(id)) {
        CP_CORE_MESSAGEC("Job disposed in completion hook [_KELDCOM_CLIP_FETCH_RELATED_IMC_REPLY_HOOK]", 0, nullptr,
                         kTag, 0, CP_MSG_LEVEL_3);
        return;
    }
    KELDCOM_CLIP_FETCH_RELATED_ABORT(id);
}

uint32_t _KELDCOM_CLIP_FETCH_RELATED_JOBS(void) { return uint32_t(sRelated.size()); }
void _KELDCOM_CLIP_FETCH_RELATED_RESET(void) { sRelated.clear(); }

/* ---- requests ------------------------------------------------------------------------------- */

int32_t KELDCOM_CLIP_ATTACH_CLIP_MATERIAL(uint32_t source, uint32_t destination, int32_t replace, uint32_t clientId)
{
    uint8_t wire[sizeof(KELDCOM_COPY_MATERIALS)] = {};
    CORE_PUT_BE32(wire + offsetof(KELDCOM_COPY_MATERIALS, source), source);
    CORE_PUT_BE32(wire + offsetof(KELDCOM_COPY_MATERIALS, destination), destination);
    CORE_PUT_BE32(wire + offsetof(KELDCOM_COPY_MATERIALS, clientId), clientId);
    const uint32_t code = replace ? KELDCOM_REQ_COPY_MATERIALS_REPLACE : KELDCOM_REQ_COPY_MATERIALS_ADD;
    if (KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, code, wire, sizeof wire, nullptr, 0, 0)) return 1;
    report("The request to copy a clip's materials did not leave", -1, destination);
    return 0;
}

int32_t KELDCOM_CLIP_SET_CREATOR(uint32_t clipId, const uint8_t *name)
{
    if (!clipId || clipId == 0xFFFFFFFF || !name || !name[0]) return 0;
    KELDCOM_NAME_RECORD r{};
    r.first = KELDCOM_THING_CLIP;
    r.second = clipId;
    KELDCOM_NAME_SHORTEN(name, r.name);
    KELDCOM_NAME_RECORD_SWIXEL(&r);
    if (KELDACM_IMC_SEND(KELD_IMC_ID_CONTENT, KELDCOM_REQ_SET_CREATOR, &r, sizeof r, nullptr, 0, 0)) return 1;
    report("The clip's creator was not sent", -1, clipId);
    return 0;
}
