/*
 * bampkxfr.cpp -- the packager's encode requests, transfers and FTP
 * uploads (bampkxfr.h).
 */
#include "batch/bampkxfr.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/ftmglue.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "batch/bameng.h"
#include "batch/bamexec.h"
#include "batch/bampack.h"
#include "batch/bampkfile.h"
#include "comm/ftp.h"
#include "content/clipres.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "content/container.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/fsfile.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/templates.h"
#include "core/timers.h"
#include "core/types.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"
#include "render/prmapi.h"

// Obtains encoded files for clips and delivers finished files by FTP, through KELD_FTM_TRANSFER,
// to a station or into a script variable. An encode request gathers the askers of one clip and
// format, looks for a ready material a pass later and asks the render manager if there is none. A
// transfer request may have its files archived first, then puts jobs into a shared queue. A
// deferred scan starts jobs up to a limit, and a job's end calls its request back and schedules
// another scan. Hooks carry ids, not pointers, because the object may have gone in between.
std::vector<KELD_BAM_PACK_PROXY *> gKELD_BAM_PACK_PROXIES;
// Numbers encode requests and their entries alike, so the two kinds of id do not collide. It is
// incremented before use, which keeps 0 free to mean failure or, in proxyFind, no request id.
uint32_t gKELD_BAM_PACK_PROXY_IDs;
std::vector<KELD_BAM_PACK_TRANSFER *> gKELD_BAM_PACK_TRANSFERS;
// The queue holds waiting and started jobs together; their busy flag tells them apart.
std::vector<KELD_BAM_PACK_TRANSFER_JOB *> gKELD_BAM_PACK_TRANSFER_JOBS;
// Shared by transfer requests, their jobs and the references of archive orders; 0 stays free for
// none.
uint32_t gKELD_BAM_PACK_TRANSFER_IDs;
// Raised by executeNextDeferred when it marks a job busy and lowered by jobDispose. A busy job
// removed in another way would hold its slot for good.
uint32_t gKELD_BAM_PACK_TRANSFER_JOBS_BUSY;
// With a limit of 5 and seven waiting jobs, a scan starts five; the sixth waits until a job has
// been disposed and another scan runs.
uint16_t gKELD_BAM_PACK_TRANSFER_JOBS_MAX = 5;

namespace {

const char kLocation[] = "PACK";
constexpr uint32_t fMEDI = CP_FOURCC("MEDI"), fCLIP = CP_FOURCC("CLIP"), fSTYP = CP_FOURCC("STYP"),
                   fMSTA = CP_FOURCC("MSTA"), fMCON = CP_FOURCC("MCON"), fFNAM = CP_FOURCC("FNAM");
constexpr uint32_t kProxyTable = CP_FOURCC("PXYT");
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t kText = CP_FOURCC("TEXT");
// The bytes from the start of input to the end of the record; transferArchive measures its list,
// closing zero included, against this.
constexpr uint32_t kListSpace = KELD_RFU_JOB_SIZE - offsetof(KELD_RFU_JOB, input);

std::string item(int16_t index)
{
    uint8_t t[256];
    GET_IND_STRING(t, KELD_BAM_PACK_XFER_STR_LIST, index);
    return STR_TEXT(t);
}

// Writes a length-prefixed string. Its first byte is the length, hence the limit of 255, or a
// smaller one where the receiver takes less, as in storeFile.
void pset(uint8_t *out, const std::string &s, uint32_t max = 255) { STR_SET_TEXT(out, s, max); }

void systemMessage(uint32_t id, uint32_t clientId, const std::string &text)
{
    uint8_t t[256];
    pset(t, text);
    KELDACM_IMC_SYSTEM_MESSAGE(id, KELD_MOD_BATCH, clientId, t);
}

CLS_CLIENT *contentClient()
{
    const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
    return ctx ? ctx->conn[KELDACM_CONN_CONTENT] : nullptr;
}

/* ---- encode requests ---------------------------------------------------------------------- */

KELD_BAM_PACK_PROXY *proxyFind(uint32_t clipId, uint32_t formatId, uint32_t requestId)
{
    // A nonzero requestId decides alone and the other arguments are ignored; with 0, clip and
    // format decide together. There is at most one request for a pair, because
    // KELD_BAM_PACK_PROXY_ADD joins an existing one.
    for (KELD_BAM_PACK_PROXY *r : gKELD_BAM_PACK_PROXIES)
        if (requestId ? r->id == requestId : (r->clipId == clipId && r->formatId == formatId)) return r;
    return nullptr;
}

// Frees the request and its cursors without telling the askers; where they are owed an answer,
// proxyComplete is the way.
void proxyDispose(KELD_BAM_PACK_PROXY *r)
{
    std::erase(gKELD_BAM_PACK_PROXIES, r);
    r->entries.clear();
    if (r->links) NTM_CURS_DISPOSE(&r->links);
    if (r->materials) NTM_CURS_DISPOSE(&r->materials);
    delete r;
}

// Answers the entries with one shared result, then disposes the request, so callers must not touch
// r afterwards. Result, id and entries are copied out before the first completion because that
// call may already dispose r.
void proxyComplete(KELD_BAM_PACK_PROXY *r, bool success)
{
    KELD_BAM_PACK_PROXY_RESULT result{};
    result.clipId = r->clipId;
    result.materialId = r->materialId;
    result.formatId = r->formatId;
    result.file = r->file;
    const uint32_t id = r->id;
    // Procedures may abort entries (even their own request): each is
    // called only while the request and that entry are still there.
    const std::vector<KELD_BAM_PACK_PROXY_ENTRY> entries = r->entries;
    for (const KELD_BAM_PACK_PROXY_ENTRY &e : entries) {
        KELD_BAM_PACK_PROXY *now = proxyFind(0, 0, id);
        if (!now) return;
        if (std::none_of(now->entries.begin(), now->entries.end(), [&](const auto &x) { return x.id == e.id; }))
            continue;
        e.completion(e.id, &result, success, e.refcon);
    }
    if (KELD_BAM_PACK_PROXY *now = proxyFind(0, 0, id)) proxyDispose(now);
}

// Works on a copy of the entries, since a progress procedure may abort entries and so change the
// list or end the request. Once the request is gone the remaining calls are dropped.
void proxyProgress(KELD_BAM_PACK_PROXY *r, const void *data, uint32_t kind)
{
    const uint32_t id = r->id;
    const std::vector<KELD_BAM_PACK_PROXY_ENTRY> entries = r->entries;
    for (const KELD_BAM_PACK_PROXY_ENTRY &e : entries) {
        if (!proxyFind(0, 0, id)) return;
        if (e.progress) e.progress(e.id, data, kind, e.refcon);
    }
}

// Reached whenever proxyLookup finds no finished material. A second arrival, with asked set, means
// that the manager's answer brought none either; the request then fails instead of asking in a
// circle.
void proxyCreate(KELD_BAM_PACK_PROXY *r)
{
    if (r->asked) {
        CP_CORE_ERRORC("[PACK] The render manager ended without a proxy", -1, kLocation);
        proxyComplete(r, false);
        return;
    }
    r->asked = 1;
    if (!KELDPRM_CREATE_CLIP_PROXY_ASYNC(r->clipId, r->containerId, r->formatId,
                                         _KELD_BAM_PACK_PROXY_CREATE_COMPLETION, r->id, 0)) {
        CP_CORE_ERRORC("[PACK] The render manager could not be asked for a proxy", -1, kLocation);
        proxyComplete(r, false);
    }
}

// The finished material of the format among the clip's links, or the
// render manager asked. Runs once per request, a pass after its creation,
// so askers of the same pass share it.
void proxyLookup(uintptr_t requestId, uintptr_t, uintptr_t, uintptr_t)
{
    // An abort may have disposed the request between the scheduling and this pass; its id then
    // finds nothing.
    KELD_BAM_PACK_PROXY *r = proxyFind(0, 0, uint32_t(requestId));
    if (!r) return;
    NTM_QUERY *q = NTM_QUERY_NEW(&r->links->desc);
    const bool asked = q && NTM_QUERY_SET_KEY_VALUE(q, fCLIP, NTM_KEY_EQUAL, &r->clipId, nullptr) &&
                       NTM_CURS_QUERY(r->links, q, 1);
    NTM_QUERY_DISPOSE(&q);
    std::vector<uint32_t> ids;
    if (asked)
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(r->links, 0); i++)
            if (const uint32_t m = KELDCOM_ROWS_WORD(r->links, 0, fMEDI, i)) ids.push_back(m);
    // No link rows, no nonzero material id and a failed fetch are treated alike: no finished
    // material is known, so the manager is asked.
    if (ids.empty() || !NTM_CURS_FETCH_BY_ID(r->materials, ids.data(), uint32_t(ids.size()), 1, 0)) {
        proxyCreate(r);
        return;
    }
    // The first row in cursor order with the right format, the ready state and a folder that
    // resolves is taken. Of three rows, one of another format, one not ready and one ready in the
    // right format, the third wins.
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(r->materials, 0); i++) {
        if (KELDCOM_ROWS_WORD(r->materials, 0, fSTYP, i) != r->formatId ||
            KELDCOM_ROWS_WORD(r->materials, 0, fMSTA, i) != KELDCOM_MSTA_READY)
            continue;
        KELDCOM_CONTAINER_INFO info{};
        uint8_t name[256] = {};
        NTM_CURS_FIELD_GET(r->materials, 0, fFNAM, i, name, 64);
        // At most 64 bytes are read, one of them the length, so a stored length above 63 is cut to
        // what was really fetched.
        name[0] = uint8_t(std::min<uint32_t>(name[0], 63));
        CP_FSSPEC folder{};
        if (!KELDCOM_RESOLVE_CONTAINER(0, KELDCOM_ROWS_WORD(r->materials, 0, fMCON, i), &info) ||
            !CP_FS_OBJ_OBJURL_TO_FSPEC(info.url, &folder, 0, 0) ||
            !_KELD_BAM_PACK_FILE_IN_FOLDER(&folder, name, &r->file)) {
            CP_CORE_ERRORC("[PACK] The folder of a finished proxy could not be resolved", -1, kLocation);
            // An unresolvable folder does not end the search: a later row may still serve, and
            // after the last one the manager is asked.
            continue;
        }
        r->materialId = NTM_CURS_RECORD_GET_ID(r->materials, 0, i);
        proxyComplete(r, true);
        return;
    }
    proxyCreate(r);
}

/* ---- transfers: helpers ------------------------------------------------------------------ */

KELD_BAM_PACK_TRANSFER *transferFind(uint32_t id)
{
    for (KELD_BAM_PACK_TRANSFER *t : gKELD_BAM_PACK_TRANSFERS)
        if (t->id == id) return t;
    return nullptr;
}

// Archive orders have a reference of their own, apart from the request's id. A request without an
// order under way holds 0 there, and the test of ref keeps 0 from matching it.
KELD_BAM_PACK_TRANSFER *transferFindByArchive(uint32_t ref)
{
    for (KELD_BAM_PACK_TRANSFER *t : gKELD_BAM_PACK_TRANSFERS)
        if (ref && t->archiveRef == ref) return t;
    return nullptr;
}

std::string fileName(const KELD_BAM_PACK_TRANSFER_JOB *j)
{
    return j->hasNewName ? STR_TEXT(j->newName) : STR_TEXT(j->source.name);
}

// Host and path are filled in by startFtm and startFtp, so the text is complete once one of them
// has run. Volume Data with path Out gives "Data/Out".
std::string where(const KELD_BAM_PACK_TRANSFER_JOB *j)
{
    std::string s = STR_TEXT(j->host);
    if (j->path[0]) s += "/" + STR_TEXT(j->path);
    return s;
}

std::string jobText(const KELD_BAM_PACK_TRANSFER_JOB *j)
{
    return item(KELD_BAM_PACK_XS_TARGET) + ": " + STR_TEXT(j->targetName) + ", " + item(KELD_BAM_PACK_XS_DESTINATION) +
           ": " + where(j) + ", " + item(KELD_BAM_PACK_XS_FILE) + ": " + fileName(j);
}

// Measured from j->start, which startFtm and startFtp set; contents jobs leave it unset and report
// no time.
std::string elapsed(const KELD_BAM_PACK_TRANSFER_JOB *j)
{
    CPT now{};
    CPT_RTC_GET(&now);
    return _KELD_BAM_PACK_TRANSFER_EXPIRED_TIME_TO_STRING(&j->start, &now);
}

// The one place where a job is deleted. It gives the slot back, finishes a read in flight, closes
// the file and the connection and cuts off the hook of a KELD_FTM job. It neither calls the
// completion nor schedules a scan; that is left to the callers.
void jobDispose(KELD_BAM_PACK_TRANSFER_JOB *j)
{
    std::erase(gKELD_BAM_PACK_TRANSFER_JOBS, j);
    // A waiting job holds no slot, so its removal must leave the counter as it is.
    if (j->busy && gKELD_BAM_PACK_TRANSFER_JOBS_BUSY) gKELD_BAM_PACK_TRANSFER_JOBS_BUSY--;
    if (j->file) {
        // A read in flight writes into the buffer: it ends before the buffer goes.
        if (j->blockLength) CP_FS_FILE_FINISH_IO(j->file);
        CP_FS_FILE_CLOSE(&j->file, CP_FSFILEIO_F_ASYNC);   // never waits: this may be the file's own callback
        j->file = nullptr;
    }
    // The connection may have ended on its own, so the pointer alone is no proof; the handle must
    // still lead to the same object before it is touched.
    if (FTP_CXN *c = j->cxn; c && FTP_CXN_FROM_HANDLE(j->cxnHandle) == c) {
        // A question still pending gets an empty answer first, so that the connection is not left
        // waiting for a job that is gone.
        if (c->pending) FTP_CXN_REPLY(c, 0, nullptr);
        FTP_CXN_CLOSE(c);
        c->end = 1;
    }
    // The transfer is not stopped here; clearing its hook keeps it from reporting to a deleted
    // job.
    if (j->ftmId)
        if (KELD_FTM_JOB *f = _KELD_FTM_JOB_FIND_BY_ID(j->ftmId)) f->hook = nullptr;
    memset(j->password, 0, sizeof j->password);
    delete j;
}

// Reports the end but disposes nothing. On success the progress procedure hears of it first, since
// the completion may dispose the request that listens. The progress procedure may also abort the
// job, which clears completion while a busy job stays in memory, so completion is tested just
// before its call.
void callCompletion(KELD_BAM_PACK_TRANSFER_JOB *j, bool success, const std::string &text)
{
    if (success && j->progress) j->progress(j->id, 0, j->index, KELD_BAM_PACK_XFER_FILE_DONE, j->refcon);
    if (!success) CP_CORE_ERRORC("[PACK] A file transfer failed", -1, text.c_str());
    uint8_t t[256];
    pset(t, text);
    if (j->completion) j->completion(j->id, t, success, j->refcon);
}

// The job ended: its completion, then it goes and the queue moves on.
void jobEnd(KELD_BAM_PACK_TRANSFER_JOB *j, bool success, const std::string &text)
{
    // The completion may lead to the disposal of this very job. So the id is kept, and j is not
    // touched again until it has been looked up.
    const uint32_t id = j->id;
    callCompletion(j, success, text);
    if (KELD_BAM_PACK_TRANSFER_JOB *now = _KELD_BAM_PACK_TRANSFER_JOB_FIND_BY_ID(id)) jobDispose(now);
    _KELD_BAM_PACK_TRANSFER_JOB_EXECUTE_NEXT();
}

/* ---- transfers: requests ----------------------------------------------------------------- */

void transferDispose(KELD_BAM_PACK_TRANSFER *t)
{
    // The request leaves the list first, so nothing that runs meanwhile finds it. Its jobs are
    // then aborted, which also silences their callbacks, before the destination that holds their
    // ids is deleted. The request's own completion is not called.
    std::erase(gKELD_BAM_PACK_TRANSFERS, t);
    if (t->dest) {
        if (t->archiveJob) _KELD_BAM_PACK_TRANSFER_JOB_ABORT(t->archiveJob);
        for (const KELD_BAM_PACK_FILE_ENTRY &f : t->dest->files)
            if (f.jobId) _KELD_BAM_PACK_TRANSFER_JOB_ABORT(f.jobId);
        delete t->dest;
    }
    delete t;
}

// Gives the caller a result built from the destination, then disposes the request; t must not be
// used after the call. The completion may itself abort the request, hence the second lookup by id.
// A null text leaves the error empty.
void transferComplete(KELD_BAM_PACK_TRANSFER *t, bool success, const uint8_t *text)
{
    KELD_BAM_PACK_TRANSFER_RESULT result{};
    result.kind = t->dest->kind;
    result.itemVariable = t->dest->itemVariable;
    _KELD_BAM_PACK_TRANSFER_GET_DEST_NAME(t->dest, result.destName);
    if (text) STR_COPY(result.error, text);
    const uint32_t id = t->id;
    if (t->completion) t->completion(id, &result, success, t->refcon);
    if (KELD_BAM_PACK_TRANSFER *now = transferFind(id)) transferDispose(now);
}

// A percentage is also kept in the entry of the file it belongs to, after a check that index lies
// within the list; then the call is passed on to the request's own procedure.
void filesProgress(uint32_t, uint32_t value, uint32_t index, uint32_t kind, uintptr_t request)
{
    KELD_BAM_PACK_TRANSFER *t = transferFind(uint32_t(request));
    if (!t) return;
    if (kind == KELD_BAM_PACK_XFER_PERCENT && index < t->dest->files.size()) t->dest->files[index].percent = value;
    if (t->progress) t->progress(t->id, value, index, kind, t->refcon);
}

// Counts the request's jobs down: with three files running goes 3, 2, 1, 0, and the last success
// completes the request. The first failure completes it at once as failed, and its disposal aborts
// the jobs still listed.
void filesCompletion(uint32_t jobId, const uint8_t *text, int32_t success, uintptr_t request)
{
    KELD_BAM_PACK_TRANSFER *t = transferFind(uint32_t(request));
    if (!t) return;
    // The job ends on its own: the request's disposal must not abort it.
    if (t->archiveJob == jobId) t->archiveJob = 0;
    for (KELD_BAM_PACK_FILE_ENTRY &f : t->dest->files)
        if (f.jobId == jobId) f.jobId = 0;
    if (!success) {
        transferComplete(t, false, text);
        return;
    }
    if (t->running) t->running--;
    if (t->running == 0) transferComplete(t, true, nullptr);
}

// Queues one job for the archive or one per file. Jobs start in a later pass, so no completion can
// arrive while jobId values are still being filled in. When false is returned, jobs already queued
// stay behind; the callers then end the request, which aborts them.
bool transferFiles(KELD_BAM_PACK_TRANSFER *t)
{
    KELD_BAM_PACK_DEST *d = t->dest;
    if (d->zip) {
        t->running = 1;
        t->archiveJob = _KELD_BAM_PACK_TRANSFER_JOB_ADD(t->runId, &d->archive, d->url, filesProgress, filesCompletion,
                                                        t->id, d->targetName, d->clientId, nullptr, 0, d->kind, 0,
                                                        d->itemVariable, d->variable, 0);
        if (!t->archiveJob) return false;
    } else {
        t->running = uint32_t(d->files.size());
        for (uint32_t i = 0; i < d->files.size(); i++) {
            KELD_BAM_PACK_FILE_ENTRY &f = d->files[i];
            // The position i becomes the job's index, by which filesProgress finds the entry
            // again; f.clipId is what contentsRead needs to set an item variable.
            f.jobId = _KELD_BAM_PACK_TRANSFER_JOB_ADD(t->runId, &f.file, d->url, filesProgress, filesCompletion, t->id,
                                                      d->targetName, d->clientId, f.newName ? f.name : nullptr,
                                                      f.copyReferencedFiles, d->kind, i, d->itemVariable, d->variable,
                                                      f.clipId);
            if (!f.jobId) return false;
        }
    }
    _KELD_BAM_PACK_TRANSFER_JOB_EXECUTE_NEXT();
    return true;
}

// Takes both the progress and the final answer of an archive order. After an abort the reference
// finds no request and the answer is dropped.
void archiveReply(uint32_t code, void *data, uint32_t size, uintptr_t ref, int32_t foreignOrder, int32_t last)
{
    KELD_BAM_PACK_TRANSFER *t = transferFindByArchive(uint32_t(ref));
    if (!t) return;
    KELD_BAM_PACK_DEST *d = t->dest;
    if (!last) {
        // Progress of the archive (0 to 100 of file index 0).
        KELD_PRM_PROGRESS p{};
        // The product is formed in 64 bits: 50000000 of 100000000 times 100 is 5000000000, more
        // than 32 bits hold, and yields 50. With a total of 0 nothing is sent, which also avoids
        // the division.
        if (KELDPRM_PROGRESS_READ(code, data, size, foreignOrder, &p) && p.total && t->progress)
            t->progress(t->id, uint32_t(uint64_t(p.done) * 100 / p.total), 0, KELD_BAM_PACK_XFER_PERCENT, t->refcon);
        return;
    }
    // Cleared before the result is looked at, so a further answer with the same reference finds no
    // request.
    t->archiveRef = 0;
    if (KELDPRM_RENDER_RESULT(code, data, size, foreignOrder) != KELDPRM_RESULT_DONE) {
        uint8_t text[256];
        pset(text, item(KELD_BAM_PACK_XS_ARCHIVE_FAILED));
        transferComplete(t, false, text);
        return;
    }
    uint8_t dest[256];
    _KELD_BAM_PACK_TRANSFER_GET_DEST_NAME(d, dest);
    systemMessage(KELD_BAM_PACK_SMES_ARCHIVED, d->clientId,
                  item(KELD_BAM_PACK_XS_TARGET) + ": " + STR_TEXT(d->targetName) + ", " +
                      item(KELD_BAM_PACK_XS_DESTINATION) + ": " + STR_TEXT(dest) + ", " + item(KELD_BAM_PACK_XS_FILE) +
                      ": " + STR_TEXT(d->archive.name));
    if (!transferFiles(t)) {
        uint8_t text[256];
        pset(text, item(KELD_BAM_PACK_XS_ARCHIVE_START));
        if (KELD_BAM_PACK_TRANSFER *now = transferFind(t->id)) transferComplete(now, false, text);
    }
}

// 0 when the archive could not be asked for; text: why.
bool transferArchive(KELD_BAM_PACK_TRANSFER *t, std::string *why)
{
    auto *job = new (std::nothrow) KELD_RFU_JOB{};
    if (!job) return *why = item(KELD_BAM_PACK_XS_NO_MEMORY), false;
    // Stored in the request before the order is sent, because archiveReply finds the request
    // through it.
    t->archiveRef = ++gKELD_BAM_PACK_TRANSFER_IDs;
    job->reference = t->archiveRef;
    job->type = KELD_RFU_T_ARCHIVE;
    // A failed address, of the output or of an input, is remembered in ok and dealt with once
    // after the loop; no order goes out with an address missing.
    bool ok = CP_FS_OBJ_OBJURL_FROM_FSPEC(&t->dest->archive, job->output, 0) != 0;
    // The inputs: every file's address, one 0xFF between two, as one text
    // that must end inside the record.
    std::string list;
    for (const KELD_BAM_PACK_FILE_ENTRY &f : t->dest->files) {
        OBJURL u{};
        if (!CP_FS_OBJ_OBJURL_FROM_FSPEC(&f.file, u, 0)) ok = false;
        // A separator stands before each address but the first: three addresses of 20 bytes make
        // 20 * 3 + 2 = 62 bytes, and 63 with the closing zero.
        if (!list.empty()) list += char(0xFF);
        list += u;
    }
    if (!ok) {
        delete job;
        return *why = item(KELD_BAM_PACK_XS_NO_URL), false;
    }
    // A list that is too long is refused, not cut, since a cut list would leave files out of the
    // archive. The closing zero needs no writing because the record was created zeroed.
    if (list.size() + 1 > kListSpace) {
        delete job;
        CP_CORE_ERRORC("[PACK] An archive could not be asked for", -1, item(KELD_BAM_PACK_XS_LIST_TOO_LONG).c_str());
        return *why = item(KELD_BAM_PACK_XS_ARCHIVE_FAILED), false;
    }
    memcpy(job->input, list.data(), list.size());
    const bool sent = KELDPRM_EXECUTE_RFU_JOB(job, archiveReply, t->archiveRef) != 0;
    delete job;
    if (!sent) return *why = item(KELD_BAM_PACK_XS_ARCHIVE_FAILED), false;
    return true;
}

/* ---- transfer jobs: starting ------------------------------------------------------------- */

uint32_t fileHook(CP_FS_FILE *, uint32_t code, void *, uint64_t count, uintptr_t, int32_t result, uintptr_t jobId,
                  uintptr_t);
void ftmHook(int32_t result, uint32_t jobId);
uint32_t ftpHook(FTP_CXN *cxn, uint32_t event, int32_t value, const uint8_t *data, uintptr_t jobId, uint32_t *);

// The source opened with its size; "" or why not.
std::string openSource(KELD_BAM_PACK_TRANSFER_JOB *j)
{
    // The job's id is the hook's reference, by which fileHook finds the job. After a failure the
    // pointer is set to null, so jobDispose has nothing to close.
    if (!CP_FS_FILE_OPEN(&j->source, CP_FS_FILE_F_READ, fileHook, j->id, &j->file) || !j->file)
        return j->file = nullptr, item(KELD_BAM_PACK_XS_NOT_OPENED);
    uint64_t size = 0;
    CP_FS_FILE_GET_PROPERTY(j->file, CP_FS_FILE_P_SIZE, &size);
    j->size = size;
    // Refusing an empty file also keeps nextBlock from dividing by 0. The file stays open here and
    // is closed by jobDispose.
    if (size == 0) return item(KELD_BAM_PACK_XS_EMPTY);
    return "";
}

// Hands the file to KELD_FTM_TRANSFER, which reports back through ftmHook. The target is the job's
// address with its file part replaced, by the new name if there is one, else by the name in the
// source's address.
std::string startFtm(KELD_BAM_PACK_TRANSFER_JOB *j)
{
    OBJURL source{}, dest{};
    if (!CP_FS_OBJ_OBJURL_FROM_FSPEC(&j->source, source, 0)) return item(KELD_BAM_PACK_XS_NO_URL);
    memcpy(dest, j->url, sizeof dest);
    uint8_t name[256];
    if (j->hasNewName) STR_COPY(name, j->newName);
    else CP_FS_OBJ_OBJURL_GET_VAL(source, OBJURL_FILE, 0, name);
    CP_FS_OBJ_OBJURL_SET_VAL(dest, OBJURL_FILE, name);
    uint8_t v[256] = {};
    CP_FS_OBJ_OBJURL_GET_VAL(j->url, OBJURL_VOLUME, 0, v);
    if (!v[0]) CP_FS_OBJ_OBJURL_GET_VAL(j->url, OBJURL_DRIVE, 0, v);
    STR_COPY(j->host, v);
    CP_FS_OBJ_OBJURL_GET_VAL(j->url, OBJURL_LOCALPATH, 0, j->path);
    j->ftmId = KELD_FTM_TRANSFER(source, dest, j->copyReferencedFiles ? 0 : KELD_BAM_PACK_FTM_NO_SUBS,
                                 KELD_BAM_PACK_FTM_PRIORITY, ftmHook, j->id);
    if (!j->ftmId) return item(KELD_BAM_PACK_XS_FTM_REFUSED);
    CPT_RTC_GET(&j->start);
    systemMessage(KELD_BAM_PACK_SMES_DELEGATED, j->clientId, jobText(j));
    return "";
}

// Sets an upload up and leaves the rest to ftpHook. Address and source are checked before the
// connection is made, so a bad address or an empty file costs no login. After a returned reason
// the caller disposes the job, which closes whatever was opened so far.
std::string startFtp(KELD_BAM_PACK_TRANSFER_JOB *j)
{
    if (!_KELD_BAM_PACK_TRANSFER_JOB_OBJURL_TO_FTP(j->url, &j->address, j->path, j->user, j->password))
        return item(KELD_BAM_PACK_XS_BAD_FTP_URL);
    STR_COPY(j->host, j->address.host);
    if (std::string why = openSource(j); !why.empty()) return why;
    j->cxn = FTP_CXN_NEW(&j->address, nullptr, ftpHook, j->id);
    if (!j->cxn) return item(KELD_BAM_PACK_XS_NO_CONNECTION);
    // Kept beside the pointer so that later code can check whether the connection still exists.
    j->cxnHandle = j->cxn->handle;
    const KELD_BAM_PACK_PREFS &p = gKELD_BAM_PACK_PREFS;
    const struct { int32_t value; uint32_t option; } options[] = {
        {p.ftpLogLevel, FTP_O_LOG_LEVEL},      {p.writeBlockSize, FTP_O_BLOCK_SIZE},
        {p.lowWaterMark, FTP_O_QUEUE_THRESHOLD}, {p.timeOutBusy, FTP_O_WRITE_SECONDS},
        {p.timeOutWait, FTP_O_REPLY_SECONDS},  {p.timeOutIdle, FTP_O_IDLE_SECONDS},
        {p.timeOutData, FTP_O_DATA_SECONDS},
    };
    // A preference equal to KELD_BAM_PACK_UNSET is skipped, and the connection keeps its own
    // setting for it.
    for (const auto &o : options)
        if (o.value != KELD_BAM_PACK_UNSET) FTP_CXN_SET_OPTION(j->cxn, o.option, uint32_t(o.value), nullptr);
    CPT_RTC_GET(&j->start);
    j->progressDeadline = TIMEOUT_MARK(0, KELD_BAM_PACK_FTP_PROGRESS_SECONDS);
    j->reportDeadline = TIMEOUT_MARK(0, KELD_BAM_PACK_FTP_REPORT_SECONDS);
    j->ftpState = KELD_BAM_PACK_FTP_LOGIN;
    return "";
}

// Reads the whole file into memory for jobs that deliver contents instead of a file. The buffer
// holds a head, the file's bytes and one spare zero byte; contentsRead goes on when the single
// read has ended.
std::string startContents(KELD_BAM_PACK_TRANSFER_JOB *j)
{
    if (std::string why = openSource(j); !why.empty()) return why;
    // Head, contents and spare byte together must be countable in 32 bits. Subtracting from the
    // maximum keeps the test itself from overflowing.
    if (j->size > UINT32_MAX - KELD_BAM_PACK_DATA_HEAD - 1) return item(KELD_BAM_PACK_XS_NO_MEMORY);
    try {
        // The byte beyond the contents ends the text of a script variable; the event sent to a
        // station leaves it out.
        j->buffer.assign(KELD_BAM_PACK_DATA_HEAD + j->size + 1, 0);
    } catch (const std::bad_alloc &) {
        return item(KELD_BAM_PACK_XS_NO_MEMORY);
    }
    // Both words are stored big-endian whatever the machine's order: a file of 300 bytes gives 00
    // 00 01 2C as its length. KELD_BAM_PACK_DATA_SWIXEL reverses these two words.
    CORE_PUT_BE32(j->buffer.data(), kText);
    CORE_PUT_BE32(j->buffer.data() + 4, uint32_t(j->size));
    // For these two kinds the file name, length byte first, follows at offset 8; for the clipboard
    // and variables those bytes stay zero.
    if (j->kind == KELD_BAM_PACK_XFER_PRINT || j->kind == KELD_BAM_PACK_XFER_OPEN) {
        uint8_t name[256];
        pset(name, fileName(j));
        memcpy(j->buffer.data() + 8, name, name[0] + 1u);
    }
    // Set before the read, because fileHook compares the delivered count with it and jobDispose
    // takes a nonzero value as a read in flight. A refused read puts it back to 0, as there is
    // then nothing to finish.
    j->blockLength = uint32_t(j->size);
    if (!CP_FS_FILE_READ(j->file, j->buffer.data() + KELD_BAM_PACK_DATA_HEAD, uint32_t(j->size), 0, 0,
                         CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_ASYNC, j->id)) {
        j->blockLength = 0;
        return item(KELD_BAM_PACK_XS_READ_ERROR);
    }
    return "";
}

// Kinds other than a destination are read into memory, the method ftp in upper or lower case is
// uploaded, and the rest goes to startFtm. The length test keeps longer methods that begin alike,
// such as ftps, out of the upload. An empty text means started, any other is the reason for the
// failure.
std::string startJob(KELD_BAM_PACK_TRANSFER_JOB *j)
{
    if (j->kind != KELD_BAM_PACK_XFER_DESTINATION) return startContents(j);
    uint8_t m[256] = {};
    CP_FS_OBJ_OBJURL_GET_VAL(j->url, OBJURL_METHOD, 0, m);
    return STR_TEXT(m).size() == 3 && strncasecmp(STR_TEXT(m).c_str(), "ftp", 3) == 0 ? startFtp(j) : startFtm(j);
}

// Walks the queue and starts waiting jobs while slots are free. Several scans may be scheduled at
// once; a later one passes over the jobs that are already busy.
void executeNextDeferred(uintptr_t, uintptr_t, uintptr_t, uintptr_t)
{
    auto full = [] { return gKELD_BAM_PACK_TRANSFER_JOBS_BUSY >= gKELD_BAM_PACK_TRANSFER_JOBS_MAX; };
    if (gKELD_BAM_PACK_TRANSFER_JOBS.empty() || full()) return;
    size_t at = 0;
    while (at < gKELD_BAM_PACK_TRANSFER_JOBS.size() && !full()) {
        KELD_BAM_PACK_TRANSFER_JOB *j = gKELD_BAM_PACK_TRANSFER_JOBS[at];
        // Remembered by id, since starting j may delete jobs or shift the vector; 0 marks the end
        // of the queue.
        const uint32_t next = at + 1 < gKELD_BAM_PACK_TRANSFER_JOBS.size() ? gKELD_BAM_PACK_TRANSFER_JOBS[at + 1]->id : 0;
        if (!j->busy) {
            // Marked before the start, because a job that fails to start is disposed below and
            // jobDispose gives a slot back only for a busy job.
            j->busy = 1;
            gKELD_BAM_PACK_TRANSFER_JOBS_BUSY++;
            const std::string why = startJob(j);
            // Answered here and not through jobEnd, which would schedule another scan although
            // this loop goes on anyway.
            if (!why.empty()) {
                const uint32_t id = j->id;
                callCompletion(j, false, why);
                if (KELD_BAM_PACK_TRANSFER_JOB *now = _KELD_BAM_PACK_TRANSFER_JOB_FIND_BY_ID(id)) jobDispose(now);
            }
        }
        if (!next) break;
        // Starting may have disposed jobs: the follower found again.
        const auto it = std::find_if(gKELD_BAM_PACK_TRANSFER_JOBS.begin(), gKELD_BAM_PACK_TRANSFER_JOBS.end(),
                                     [&](const KELD_BAM_PACK_TRANSFER_JOB *x) { return x->id == next; });
        // If the follower has gone as well, the walk begins again at the front, where started jobs
        // are skipped by their flag.
        at = it == gKELD_BAM_PACK_TRANSFER_JOBS.end() ? 0 : size_t(it - gKELD_BAM_PACK_TRANSFER_JOBS.begin());
    }
}

/* ---- transfer jobs: hooks ---------------------------------------------------------------- */

void ftmHook(int32_t result, uint32_t jobId)
{
    KELD_BAM_PACK_TRANSFER_JOB *j = _KELD_BAM_PACK_TRANSFER_JOB_FIND_BY_ID(jobId);
    if (!j) return;
    // The transfer is over, so jobDispose must not look for it any more.
    j->ftmId = 0;
    // An aborted job was kept until this answer. It goes without a completion, and its slot is
    // offered to the queue.
    if (j->abortPending) {
        jobDispose(j);
        _KELD_BAM_PACK_TRANSFER_JOB_EXECUTE_NEXT();
        return;
    }
    if (result == 0) {
        systemMessage(KELD_BAM_PACK_SMES_TRANSFERRED, j->clientId,
                      jobText(j) + ", " + item(KELD_BAM_PACK_XS_TIME) + ": " + elapsed(j));
        jobEnd(j, true, "");
    } else {
        jobEnd(j, false, item(KELD_BAM_PACK_XS_FTM_FAILED));
    }
}

// Delivers what startContents read, into a variable of the run or as an event to the initiating
// station. Each way out ends the job through jobEnd, so callers must not use j afterwards.
void contentsRead(KELD_BAM_PACK_TRANSFER_JOB *j)
{
    const std::string name = fileName(j);
    if (j->kind == KELD_BAM_PACK_XFER_VARIABLE) {
        KELDBAM_SCRIPT_RUNTIME *run = nullptr;
        for (KELDBAM_SCRIPT_RUNTIME *r : gKELD_BAM_SCRIPTs)
            if (r->runtimeId == j->runId) run = r;
        if (run) {
            j->buffer.back() = 0;
            // An item variable is set for the clip in j->clipId; for other variables the clip id
            // passed is 0.
            _KELD_BAM_SCRIPT_SET_VAR(run, j->itemVariable ? 0 : 1, j->itemVariable ? j->clipId : 0, j->variable,
                                     reinterpret_cast<const char *>(j->buffer.data() + KELD_BAM_PACK_DATA_HEAD));
        }
        systemMessage(KELD_BAM_PACK_SMES_TRANSFERRED, j->clientId,
                      item(KELD_BAM_PACK_XS_TARGET) + ": " + STR_TEXT(j->targetName) + ", " +
                          item(j->itemVariable ? KELD_BAM_PACK_XS_ITEM_VARIABLE : KELD_BAM_PACK_XS_VARIABLE) + " - " +
                          STR_TEXT(j->variable) + ": " + name);
        jobEnd(j, true, "");
        return;
    }
    const uint32_t event = j->kind == KELD_BAM_PACK_XFER_CLIPBOARD ? KELD_BAM_PACK_EVENT_CLIPBOARD
                           : j->kind == KELD_BAM_PACK_XFER_PRINT   ? KELD_BAM_PACK_EVENT_PRINT
                                                                   : KELD_BAM_PACK_EVENT_OPEN;
    // Addressed to the initiating station only: a run without one sends
    // nothing (a file's contents must not reach every station).
    const bool sent = j->clientId && KELDACM_IMC_BROADCAST_EVENT_TO_CLIENT(
                                         event, j->buffer.data(), uint32_t(KELD_BAM_PACK_DATA_HEAD + j->size),
                                         j->clientId, 0) != 0;
    if (!sent) {
        jobEnd(j, false, item(KELD_BAM_PACK_XS_NOT_SENT));
        return;
    }
    systemMessage(KELD_BAM_PACK_SMES_TRANSFERRED, j->clientId,
                  item(KELD_BAM_PACK_XS_TARGET) + ": " + STR_TEXT(j->targetName) + ", " +
                      item(KELD_BAM_PACK_XS_RETURNED) + ": " + name);
    jobEnd(j, true, "");
}

// Ends each asynchronous read of a source. Contents jobs go on to contentsRead; in an upload the
// block answers the request for data that nextBlock left open.
uint32_t fileHook(CP_FS_FILE *, uint32_t code, void *, uint64_t count, uintptr_t, int32_t result, uintptr_t jobId,
                  uintptr_t)
{
    if (code != CP_FS_FILE_READ_DONE) return 0;
    KELD_BAM_PACK_TRANSFER_JOB *j = _KELD_BAM_PACK_TRANSFER_JOB_FIND_BY_ID(uint32_t(jobId));
    if (!j) return 0;
    // The expected length is taken and the field cleared at once: the read is over, and the
    // disposals reached below must not wait for it from inside its own callback.
    const uint32_t length = j->blockLength;
    j->blockLength = 0;
    if (j->abortPending) {
        jobDispose(j);
        _KELD_BAM_PACK_TRANSFER_JOB_EXECUTE_NEXT();
        return 0;
    }
    // A short read counts as a failure, so a file that shrank meanwhile is not delivered
    // incomplete.
    if (result != 0 || count != length) {
        jobEnd(j, false, item(KELD_BAM_PACK_XS_READ_ERROR));
        return 0;
    }
    if (j->kind != KELD_BAM_PACK_XFER_DESTINATION) {
        contentsRead(j);
        return 0;
    }
    // The block is passed on only if the handle still leads to the job's connection; otherwise it
    // is dropped.
    FTP_CXN *c = j->cxn && FTP_CXN_FROM_HANDLE(j->cxnHandle) == j->cxn ? j->cxn : nullptr;
    if (c) FTP_CXN_REPLY(c, int32_t(length), j->buffer.data());
    return 0;
}

// The state moves on before the store is asked for, so a repeated idle or directory event does not
// begin a second one.
void storeFile(KELD_BAM_PACK_TRANSFER_JOB *j, FTP_CXN *c)
{
    j->ftpState = KELD_BAM_PACK_FTP_STORING;
    uint8_t name[256];
    pset(name, fileName(j), FTP_NAME_MAX);
    FTP_XFER_FILE(nullptr, c, name);
}

// The next block asked for: progress, the minute's report, the read.
void nextBlock(KELD_BAM_PACK_TRANSFER_JOB *j, FTP_CXN *c)
{
    // All bytes have been handed over, and an empty reply ends the data. FTP_E_END accepts this
    // state alone as success. A file of 1000000 bytes in blocks of 300000 is read at 0, 300000,
    // 600000 and 900000, the last time 100000 bytes, and the fifth call ends here.
    if (j->read >= j->size) {
        j->ftpState = KELD_BAM_PACK_FTP_ALL_SENT;
        FTP_CXN_REPLY(c, 0, nullptr);
        return;
    }
    // The share that lies before the block now asked for: at 300000 of 1000000 it is 30. It is
    // held to 99 because the end is reported separately, as KELD_BAM_PACK_XFER_FILE_DONE.
    const uint32_t percent = std::min<uint32_t>(uint32_t(double(j->read) * 100.0 / double(j->size)), 99);
    if (TIMEOUT_IS_EXPIRED(j->progressDeadline)) {
        j->progressDeadline = TIMEOUT_MARK(0, KELD_BAM_PACK_FTP_PROGRESS_SECONDS);
        // An unchanged percentage is not repeated. lastPercent starts at UINT32_MAX, so a first 0
        // counts as a change.
        if (percent != j->lastPercent) {
            j->lastPercent = percent;
            const uint32_t id = j->id;
            if (j->progress) j->progress(id, percent, j->index, KELD_BAM_PACK_XFER_PERCENT, j->refcon);
            // The procedure may have caused the job's disposal; then neither j nor its connection
            // may be touched.
            if (_KELD_BAM_PACK_TRANSFER_JOB_FIND_BY_ID(id) != j) return;
        }
    }
    // The station's message has a deadline of its own and is sent even if the percentage has not
    // moved.
    if (TIMEOUT_IS_EXPIRED(j->reportDeadline)) {
        j->reportDeadline = TIMEOUT_MARK(0, KELD_BAM_PACK_FTP_REPORT_SECONDS);
        systemMessage(KELD_BAM_PACK_SMES_PROGRESS, j->clientId, std::to_string(percent) + "% - " + jobText(j));
    }
    // A preference of 0 or less falls back to the default, since a block of 0 bytes would never
    // bring the upload forward.
    const uint32_t blockSize = gKELD_BAM_PACK_PREFS.readBlockSize > 0 ? uint32_t(gKELD_BAM_PACK_PREFS.readBlockSize)
                                                                       : uint32_t(KELD_BAM_PACK_PREFS_DEFAULT.readBlockSize);
    const uint32_t length = uint32_t(std::min<uint64_t>(blockSize, j->size - j->read));
    // The offset is taken before read moves on; read counts the bytes asked for, not those that
    // have arrived.
    const uint64_t offset = j->read;
    j->read += length;
    if (j->buffer.empty()) {
        try {
            j->buffer.resize(length);
        } catch (const std::bad_alloc &) {
            FTP_CXN_REPLY(c, 0, nullptr);
            return;
        }
    }
    j->blockLength = length;
    // A refused read brings no call of fileHook, so the connection has to be answered and closed
    // here. The failed state keeps the closing event from taking the upload for a success.
    if (!CP_FS_FILE_READ(j->file, j->buffer.data(), length, 0, offset, CP_FSFILEIO_F_OFFSET | CP_FSFILEIO_F_ASYNC,
                         j->id)) {
        j->blockLength = 0;
        j->ftpState = KELD_BAM_PACK_FTP_FAILED;
        FTP_CXN_REPLY(c, 0, nullptr);
        FTP_CXN_CLOSE(c);
    }
}

// Takes an upload through login, directory, storing and all sent, reacting to each event by
// ftpState; the job ends at FTP_E_FAILED or FTP_E_END. The result is 0 for questions answered
// through FTP_CXN_REPLY, at once or after a read, and 1 otherwise.
uint32_t ftpHook(FTP_CXN *c, uint32_t event, int32_t value, const uint8_t *, uintptr_t jobId, uint32_t *)
{
    KELD_BAM_PACK_TRANSFER_JOB *j = _KELD_BAM_PACK_TRANSFER_JOB_FIND_BY_ID(uint32_t(jobId));
    // Also passes over events that come before startFtp has stored the connection in the job.
    if (!j || j->cxn != c) return 1;
    // An abort of a busy upload takes effect here, at its next event; jobDispose also closes the
    // connection.
    if (j->abortPending) {
        jobDispose(j);
        _KELD_BAM_PACK_TRANSFER_JOB_EXECUTE_NEXT();
        return 1;
    }
    switch (event) {
    case FTP_E_IDLE:
        // Idle may be signalled again later, and must not begin the upload afresh.
        if (j->ftpState != KELD_BAM_PACK_FTP_LOGIN) return 1;
        j->ftpState = KELD_BAM_PACK_FTP_DIRECTORY;
        // Without a path the file goes into the login directory.
        if (j->path[0]) FTP_CXN_SET_DIR(c, j->path);
        else storeFile(j, c);
        return 1;
    case FTP_E_CWD_REPLY:
        if (j->ftpState != KELD_BAM_PACK_FTP_DIRECTORY) return 1;
        // A refused directory fails the upload: the file must not land
        // in the login directory instead.
        if (value != 0) FTP_CXN_CLOSE(c);
        else storeFile(j, c);
        return 1;
    case FTP_E_USER: FTP_CXN_REPLY(c, 1, j->user); return 0;
    case FTP_E_PASSWORD: FTP_CXN_REPLY(c, 1, j->password); return 0;
    case FTP_E_DATA_WANTED: nextBlock(j, c); return 0;
    // The job is not finished yet: success is reported at FTP_E_END, once the connection has
    // closed.
    case FTP_E_FILE_DONE: FTP_CXN_CLOSE(c); return 1;
    case FTP_E_XFER_FAILED: j->ftpState = KELD_BAM_PACK_FTP_FAILED; return 1;
    case FTP_E_FAILED:
        // The connection is ending by itself, so jobDispose must neither reply to it nor close it.
        j->cxn = nullptr;
        jobEnd(j, false, item(KELD_BAM_PACK_XS_FTP_FAILED));
        return 1;
    case FTP_E_END: {
        j->cxn = nullptr;
        // Failure texts indexed by ftpState, so their order has to follow the state values; an
        // index above 4 is cut to 4, the last entry.
        static const int16_t kByState[] = {KELD_BAM_PACK_XS_FTP_LOGIN, KELD_BAM_PACK_XS_FTP_DIRECTORY,
                                           KELD_BAM_PACK_XS_FTP_STORE, 0, KELD_BAM_PACK_XS_FTP_TRANSFER};
        if (j->ftpState == KELD_BAM_PACK_FTP_ALL_SENT) {
            systemMessage(KELD_BAM_PACK_SMES_TRANSFERRED, j->clientId,
                          jobText(j) + ", " + item(KELD_BAM_PACK_XS_TIME) + ": " + elapsed(j));
            jobEnd(j, true, "");
        } else {
            jobEnd(j, false, item(kByState[std::min<uint32_t>(j->ftpState, 4)]));
        }
        return 1;
    }
    default: return 1;
    }
}

}  // namespace

/* ---- encode requests: interface ---------------------------------------------------------- */

int32_t KELD_BAM_PACK_PROXY_INIT(void) { return KELD_BAM_CURS_IS_OPEN(kProxyTable) ? 1 : 0; }

// Returns the entry's id, or 0, after which neither procedure is called for it. Askers of the same
// clip and format share one request, so one lookup and one encoding serve them all; the first
// asker's container stays in force. The completion comes in a later pass, when the caller already
// has the id.
uint32_t KELD_BAM_PACK_PROXY_ADD(uint32_t clipId, uint32_t formatId, uint32_t containerId,
                                 KELD_BAM_PACK_PROXY_PROGRESS progress, KELD_BAM_PACK_PROXY_COMPLETION completion,
                                 uintptr_t refcon)
{
    if (!KELD_BAM_PACK_PROXY_INIT() || !progress || !completion) return 0;
    const uint32_t entryId = ++gKELD_BAM_PACK_PROXY_IDs;
    if (KELD_BAM_PACK_PROXY *r = proxyFind(clipId, formatId, 0)) {
        r->entries.push_back({entryId, progress, completion, refcon});
        return entryId;
    }
    auto *r = new (std::nothrow) KELD_BAM_PACK_PROXY{};
    if (!r) return 0;
    r->id = ++gKELD_BAM_PACK_PROXY_IDs;
    r->clipId = clipId;
    r->formatId = formatId;
    r->containerId = containerId;
    r->entries.push_back({entryId, progress, completion, refcon});
    // Listed before the cursors are opened, so the failure path can leave all cleaning up to
    // proxyDispose.
    gKELD_BAM_PACK_PROXIES.push_back(r);
    CLS_CLIENT *client = contentClient();
    r->links = NTM_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_CLIP_MATERIAL, kCursorFlags, client, nullptr, 0);
    r->materials = r->links ? NTM_CURS_NEW(KELD_COM_BASE_ID, KELD_COM_T_MATERIAL, kCursorFlags, client, nullptr, 0)
                            : nullptr;
    // materials is null if either cursor failed, so one test covers both.
    if (!r->materials ||
        !CP_ASYNC_NEW_DEFERRED_CALLBACK(0, r->id, 0, 0, 0, proxyLookup)) {
        CP_CORE_ERRORC("[PACK] The cursors of an encode request could not be opened", -1, kLocation);
        proxyDispose(r);
        return 0;
    }
    return entryId;
}

// Removes one asker without calling it; the request goes with its last asker. The render manager
// is not told, and a late answer is dropped or serves a newer request for the same clip and
// format. The return after the disposal is needed because the list being walked has changed.
void KELD_BAM_PACK_PROXY_ABORT(uint32_t entryId)
{
    for (KELD_BAM_PACK_PROXY *r : gKELD_BAM_PACK_PROXIES) {
        const auto it = std::find_if(r->entries.begin(), r->entries.end(), [&](const auto &e) { return e.id == entryId; });
        if (it == r->entries.end()) continue;
        r->entries.erase(it);
        if (r->entries.empty()) proxyDispose(r);
        return;
    }
}

void KELD_BAM_PACK_PROXY_KILL(void)
{
    while (!gKELD_BAM_PACK_PROXIES.empty()) proxyDispose(gKELD_BAM_PACK_PROXIES.back());
}

// Results name their clip and format and are matched by these; progress is matched by the
// request's id in refcon.
void _KELD_BAM_PACK_PROXY_CREATE_COMPLETION(uint32_t code, void *data, uint32_t size, uintptr_t refcon,
                                            int32_t foreignOrder, int32_t)
{
    if (code == KELDPRM_MSG_PROXY_MADE || code == KELDPRM_MSG_PROXY_NOT_MADE) {
        if (!data || size != KELD_PRM_PROXY_INFO_SIZE) return;
        KELD_PRM_PROXY_INFO info;
        memcpy(&info, data, sizeof info);
        if (foreignOrder) _KELD_PRM_PROXY_INFO_SWIXEL(&info);
        // Whatever was received, the address now ends inside its field before it is read as a
        // string.
        info.url[OBJURL_MAX] = 0;
        KELD_BAM_PACK_PROXY *r = proxyFind(info.clipId, info.formatId, 0);
        if (!r) return;
        if (code == KELDPRM_MSG_PROXY_NOT_MADE) {
            proxyComplete(r, false);
            return;
        }
        if (!info.materialId || !info.url[0]) {
            // The manager ended without a proxy: look once more for a
            // finished one; a miss now fails (it is asked only once).
            proxyLookup(r->id, 0, 0, 0);
            return;
        }
        r->materialId = info.materialId;
        const bool resolved = CP_FS_OBJ_OBJURL_TO_FSPEC(info.url, &r->file, 0, 1) != 0;
        if (!resolved) CP_CORE_ERRORC("[PACK] The address of a new proxy could not be resolved", -1, kLocation);
        proxyComplete(r, resolved);
        return;
    }
    if (code != KELDPRM_MSG_PROGRESS) return;
    KELD_PRM_PROGRESS p{};
    if (!KELDPRM_PROGRESS_READ(code, data, size, foreignOrder, &p)) return;
    KELD_BAM_PACK_PROXY *r = proxyFind(0, 0, uint32_t(refcon));
    if (!r) return;
    const uint32_t id = r->id;
    // Without a total there is no percentage, but a text may still follow.
    if (p.total) {
        const uint32_t percent = uint32_t(uint64_t(p.done) * 100 / p.total);
        proxyProgress(r, &percent, KELD_BAM_PACK_PROGRESS_PERCENT);
        // A progress procedure may have aborted the last entry and with it the request, so r is
        // looked up again before the text is sent.
        r = proxyFind(0, 0, id);
        if (!r) return;
    }
    p.text[0] = uint8_t(std::min<uint32_t>(p.text[0], sizeof p.text - 1));
    if (p.text[0]) proxyProgress(r, p.text, KELD_BAM_PACK_PROGRESS_TEXT);
}

/* ---- transfers: interface ---------------------------------------------------------------- */

uint32_t KELD_BAM_PACK_TRANSFER_ADD(uint32_t runId, const KELD_BAM_PACK_DEST *dest,
                                    KELD_BAM_PACK_TRANSFER_PROGRESS progress,
                                    KELD_BAM_PACK_TRANSFER_COMPLETION completion, uintptr_t refcon)
{
    if (!dest || !progress || !completion) return 0;
    auto *t = new (std::nothrow) KELD_BAM_PACK_TRANSFER{};
    if (!t) return 0;
    // The request works on its own copy, in which job ids and percentages are kept, so the
    // caller's destination may go after the call.
    t->dest = new (std::nothrow) KELD_BAM_PACK_DEST(*dest);
    if (!t->dest) {
        delete t;
        return 0;
    }
    t->runId = runId;
    t->id = ++gKELD_BAM_PACK_TRANSFER_IDs;
    t->progress = progress;
    t->completion = completion;
    t->refcon = refcon;
    gKELD_BAM_PACK_TRANSFERS.push_back(t);
    const uint32_t id = t->id;
    std::string why;
    const bool started = t->dest->zip ? transferArchive(t, &why) : transferFiles(t);
    if (!started) {
        if (!why.empty()) CP_CORE_ERRORC("[PACK] A transfer could not start", -1, why.c_str());
        // The returned 0 is the whole answer to a failed start and no completion follows; the
        // disposal aborts the jobs that were already queued.
        if (KELD_BAM_PACK_TRANSFER *now = transferFind(id)) {
            now->completion = nullptr;
            transferDispose(now);
        }
        return 0;
    }
    return id;
}

// Ends the request and its jobs without a completion; an unknown or finished id is ignored. An
// archive order under way is not recalled, but its answer finds no request.
void KELD_BAM_PACK_TRANSFER_ABORT(uint32_t requestId)
{
    if (KELD_BAM_PACK_TRANSFER *t = transferFind(requestId)) transferDispose(t);
}

// Queues a job and returns its id, or 0; it starts only when a scan set off by
// _KELD_BAM_PACK_TRANSFER_JOB_EXECUTE_NEXT reaches it. The request value comes back as the last
// argument of both procedures.
uint32_t _KELD_BAM_PACK_TRANSFER_JOB_ADD(uint32_t runId, const CP_FSSPEC *source, const char *destUrl,
                                         KELD_BAM_PACK_JOB_PROGRESS progress, KELD_BAM_PACK_JOB_COMPLETION completion,
                                         uintptr_t request, const uint8_t *targetName, uint32_t clientId,
                                         const uint8_t *newName, uint8_t copyReferencedFiles, uint32_t kind,
                                         uint32_t index, uint8_t itemVariable, const uint8_t *variable,
                                         uint32_t clipId)
{
    if (!source) return 0;
    auto *j = new (std::nothrow) KELD_BAM_PACK_TRANSFER_JOB{};
    if (!j) return 0;
    j->runId = runId;
    j->id = ++gKELD_BAM_PACK_TRANSFER_IDs;
    // The length byte is copied as it stands and cut on the next line: a name of 80 characters
    // copies 64 bytes, length included, and the 80 then becomes 63.
    if (targetName) memcpy(j->targetName, targetName, std::min<uint32_t>(targetName[0], 63) + 1u);
    j->targetName[0] = uint8_t(std::min<uint32_t>(j->targetName[0], 63));
    j->clientId = clientId;
    j->clipId = clipId;
    j->source = *source;
    j->index = index;
    if (destUrl) strncpy(j->url, destUrl, OBJURL_MAX);
    if (newName && newName[0]) {
        STR_COPY(j->newName, newName);
        j->hasNewName = 1;
    }
    j->copyReferencedFiles = copyReferencedFiles;
    j->kind = kind;
    j->itemVariable = itemVariable;
    if (variable) memcpy(j->variable, variable, std::min<uint32_t>(variable[0], 63) + 1u);
    j->variable[0] = uint8_t(std::min<uint32_t>(j->variable[0], 63));
    j->lastPercent = UINT32_MAX;
    j->progress = progress;
    j->completion = completion;
    j->refcon = request;
    // Contents jobs go ahead of the file transfers and get the next free slot. Of two such jobs
    // still waiting, the one added last comes first.
    if (kind == KELD_BAM_PACK_XFER_DESTINATION) gKELD_BAM_PACK_TRANSFER_JOBS.push_back(j);
    else gKELD_BAM_PACK_TRANSFER_JOBS.insert(gKELD_BAM_PACK_TRANSFER_JOBS.begin(), j);
    return j->id;
}

// Schedules the scan instead of running it, because callers may be inside a hook or the ending of
// a job, where starting and disposing other jobs would interfere.
void _KELD_BAM_PACK_TRANSFER_JOB_EXECUTE_NEXT(void)
{
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, 0, 0, 0, 0, executeNextDeferred))
        CP_CORE_ERRORC("[PACK] The transfer queue could not be scanned", -1, kLocation);
}

// Silences the job at once but deletes it only while it waits. A busy job still has a read, a
// connection or a transfer that will call its hook, so it keeps its memory and its slot until that
// hook sees abortPending.
void _KELD_BAM_PACK_TRANSFER_JOB_ABORT(uint32_t jobId)
{
    KELD_BAM_PACK_TRANSFER_JOB *j = _KELD_BAM_PACK_TRANSFER_JOB_FIND_BY_ID(jobId);
    if (!j) return;
    j->completion = nullptr;
    j->progress = nullptr;
    if (j->busy) {
        j->abortPending = 1;
        return;
    }
    jobDispose(j);
    _KELD_BAM_PACK_TRANSFER_JOB_EXECUTE_NEXT();
}

KELD_BAM_PACK_TRANSFER_JOB *_KELD_BAM_PACK_TRANSFER_JOB_FIND_BY_ID(uint32_t jobId)
{
    for (KELD_BAM_PACK_TRANSFER_JOB *j : gKELD_BAM_PACK_TRANSFER_JOBS)
        if (j->id == jobId) return j;
    return nullptr;
}

// Builds a readable destination: client id and action, variable name, or server and path. The
// output is a length-prefixed string of up to 255 characters and is emptied first, which is also
// the result for a null destination.
void _KELD_BAM_PACK_TRANSFER_GET_DEST_NAME(const KELD_BAM_PACK_DEST *d, uint8_t *out)
{
    out[0] = 0;
    if (!d) return;
    char text[64];
    switch (d->kind) {
    case KELD_BAM_PACK_XFER_CLIPBOARD:
    case KELD_BAM_PACK_XFER_PRINT:
    case KELD_BAM_PACK_XFER_OPEN:
        // The longest form, the one with clipboard, has 32 characters and fits the buffer with its
        // closing zero.
        snprintf(text, sizeof text, "client ID 0x%08x - %s", d->clientId,
                 d->kind == KELD_BAM_PACK_XFER_CLIPBOARD ? "clipboard"
                 : d->kind == KELD_BAM_PACK_XFER_PRINT   ? "print"
                                                          : "open");
        STR_C2P(text, out);
        return;
    case KELD_BAM_PACK_XFER_VARIABLE: STR_COPY(out, d->variable); return;
    default: break;
    }
    auto val = [&](int32_t field) {
        uint8_t v[256] = {};
        CP_FS_OBJ_OBJURL_GET_VAL(d->url, field, 0, v);
        return STR_TEXT(v);
    };
    std::string method = val(OBJURL_METHOD);
    const bool ftp = method.size() == 3 && strncasecmp(method.c_str(), "ftp", 3) == 0;
    std::string name = ftp ? val(OBJURL_HOST) : "";
    if (name.empty()) name = val(OBJURL_VOLUME);
    if (name.empty()) name = val(OBJURL_DRIVE);
    std::string path;
    if (ftp) {
        uint8_t port[256];
        pset(port, val(OBJURL_PORT));
        uint8_t copy[256];
        STR_COPY(copy, port);
        // The formats carry their length as an octal first byte, \012 for 10 characters and \010
        // for 8, which has to change with the text. The usual FTP port 21 is left out: port 2121
        // is shown after the host, 21 is not.
        if (port[0] && STR_HAS_VALID_FORMAT(reinterpret_cast<const uint8_t *>("\012%v#1-65535"), port, 1) &&
            !STR_HAS_VALID_FORMAT(reinterpret_cast<const uint8_t *>("\010%v#21-21"), copy, 1))
            name += ":" + STR_TEXT(port);
        path = val(OBJURL_SHAREPATH);
    } else {
        path = val(OBJURL_LOCALPATH);
        if (path.empty()) path = val(OBJURL_SHAREPATH);
    }
    if (!path.empty()) name += "/" + path;
    pset(out, name);
}

// Days are folded into hours, so 1 day and 2 hours count as 26. Leading zero fields are left out
// and the number of fields gives the meaning: 03:07 is 3 seconds and 7 frames, three fields begin
// with minutes, four with hours.
std::string _KELD_BAM_PACK_TRANSFER_EXPIRED_TIME_TO_STRING(const CPT *start, const CPT *end)
{
    CPD d{};
    CPT_COMPARE(end, start, &d);
    const uint32_t hours = uint32_t(d.days) * 24 + d.hours;
    char text[32];
    if (hours) snprintf(text, sizeof text, "%02u:%02u:%02u:%02u", hours, d.minutes, d.seconds, d.frames);
    else if (d.minutes) snprintf(text, sizeof text, "%02u:%02u:%02u", d.minutes, d.seconds, d.frames);
    else snprintf(text, sizeof text, "%02u:%02u", d.seconds, d.frames);
    return text;
}

// Splits an address into the parts a login needs and returns 1 only if host, user and password are
// all present. The outputs are reset first, so nothing from an earlier use remains. An empty path
// is accepted.
int32_t _KELD_BAM_PACK_TRANSFER_JOB_OBJURL_TO_FTP(const char *url, CLS_ADR *address, uint8_t *path, uint8_t *user,
                                                  uint8_t *password)
{
    memset(address, 0, sizeof *address);
    address->port = int16_t(KELD_BAM_PACK_FTP_PORT);
    address->kind = CLS_ADR_KIND_TCPIP;
    path[0] = user[0] = password[0] = 0;
    if (!url) return 0;
    uint8_t v[256] = {};
    CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_PORT, 0, v);
    // A missing or malformed port leaves the default set above.
    if (v[0] && STR_HAS_VALID_FORMAT(reinterpret_cast<const uint8_t *>("\012%v#1-65535"), v, 1)) {
        uint32_t port = 0;
        for (uint32_t i = 1; i <= v[0]; i++)
            if (v[i] >= '0' && v[i] <= '9') port = port * 10 + uint32_t(v[i] - '0');
        // The field is a signed 16-bit number: port 50000 is stored as -15536 and has to be read
        // back as unsigned.
        if (port >= 1 && port <= 65535) address->port = int16_t(uint16_t(port));
    }
    uint8_t host[256] = {};
    CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_HOST, 0, host);
    host[0] = uint8_t(std::min<uint32_t>(host[0], sizeof address->host - 1));
    memcpy(address->host, host, host[0] + 1u);
    CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_USER, 0, user);
    // The password of the address, else the credentials file's.
    CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_PASSWORD, 0, password);
    CP_FS_OBJ_OBJURL_GET_VAL(url, OBJURL_SHAREPATH, 0, path);
    return host[0] && user[0] && password[0] ? 1 : 0;
}

// Reverses the two leading words that startContents writes; the name behind them consists of
// single bytes and needs no change. 0x0000012C becomes 0x2C010000, and a second call restores it.
// The copies through memcpy spare the data any alignment.
void KELD_BAM_PACK_DATA_SWIXEL(void *data)
{
    auto *p = static_cast<uint8_t *>(data);
    for (int i = 0; i < 2; i++) {
        uint32_t w;
        memcpy(&w, p + 4 * i, 4);
        w = __builtin_bswap32(w);
        memcpy(p + 4 * i, &w, 4);
    }
}

// Drops all work without calling a completion. Requests go first, since their disposal clears the
// callbacks of their jobs; the jobs, busy ones included, are then disposed without waiting for
// their hooks. The id counters run on, so a late callback does not hit a newer object.
void _KELD_BAM_PACK_TRANSFER_RESET(void)
{
    while (!gKELD_BAM_PACK_TRANSFERS.empty()) {
        KELD_BAM_PACK_TRANSFER *t = gKELD_BAM_PACK_TRANSFERS.back();
        t->completion = nullptr;
        transferDispose(t);
    }
    while (!gKELD_BAM_PACK_TRANSFER_JOBS.empty()) jobDispose(gKELD_BAM_PACK_TRANSFER_JOBS.back());
    gKELD_BAM_PACK_TRANSFER_JOBS_BUSY = 0;
    gKELD_BAM_PACK_TRANSFER_JOBS_MAX = uint16_t(KELD_BAM_PACK_PREFS_DEFAULT.maxFileTransfers);
    KELD_BAM_PACK_PROXY_KILL();
}
