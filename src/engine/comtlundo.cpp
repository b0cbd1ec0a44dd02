/*
 * comtlundo.cpp -- an edit job's images, undo and redo (comtlundo.h).
 */
#include "engine/comtlundo.h"

#include <cstdio>
#include <cstring>

#include "app/imc.h"
#include "core/msgqueue.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/curshook.h"
#include "engine/comdb.h"

namespace {

// Keeps the images of the records an edit job touches and writes them back for undo or redo. Each
// table has its own undo cursor, with the images from before the edit in list 0 and those from
// after it in list 1; a mark in each image tells which write restores it.
// _KELD_COM_TL_SRV_JOB_UNDO_WRITE turns the marks into pending bits and starts the first step,
// then workHook clears a bit and starts the next step each time a write reports. finish ends the
// chain by disposing of the work cursors and settling the job.
constexpr char kLocation[] = "KELD COM TL";
// The order matters: entry o belongs to the bit kPendingBase[t] << o, and it is also the order of
// the writes within a table.
constexpr uint32_t kMarks[] = {KELD_COM_TL_MARK_MODIFY, KELD_COM_TL_MARK_INSERT, KELD_COM_TL_MARK_DELETE};
// Each table's modify bit; insert and delete follow it.
constexpr uint32_t kPendingBase[KELD_COM_TL_TABLES] = {KELD_COM_TL_PENDING_TLTM, KELD_COM_TL_PENDING_TLTC,
                                                       KELD_COM_TL_PENDING_TLTR};

void report(const char *what, uint32_t value)
{
    char info[32];
    snprintf(info, sizeof info, "%u", value);
    CP_CORE_MESSAGEC(what, -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
}

// The undo cursor a kind's table bit names; -1 none.
int32_t tableOf(uint32_t kind)
{
    if (kind & KELD_COM_TL_IMAGE_TLTC) return KELD_COM_TL_TLTC;
    if (kind & KELD_COM_TL_IMAGE_TLTM) return KELD_COM_TL_TLTM;
    if (kind & KELD_COM_TL_IMAGE_TLTR) return KELD_COM_TL_TLTR;
    return -1;
}

// The flags are the second 32-bit word of a record, after its id.
uint32_t flagsOf(const uint8_t *record) { return NTM_GET<uint32_t>(record + 4); }
void setMark(uint8_t *record, uint32_t mark)
{
    // Old marks are cleared first, so marks do not pile up; the flag bits outside
    // KELD_COM_TL_MARKS are kept.
    NTM_PUT<uint32_t>(record + 4, (flagsOf(record) & ~uint32_t(KELD_COM_TL_MARKS)) | mark);
}

// The step running now: the first pending bit in the order of the writes.
bool currentStep(const KELD_COM_TL_JOB *job, uint32_t *table, uint32_t *op)
{
    // A table is finished before the next one begins. With a delete pending for the first table
    // and a modify for the last, the delete runs first.
    for (uint32_t t = 0; t < KELD_COM_TL_TABLES; t++)
        for (uint32_t o = 0; o < 3; o++)
            if (job->undoPending & (kPendingBase[t] << o)) {
                *table = t;
                *op = o;
                return true;
            }
    return false;
}

void disposeWork(KELD_COM_TL_JOB *job)
{
    for (NTM_CURS *&c : job->work)
        if (c) NTM_CURS_DISPOSE(&c);
    job->undoPending = 0;
}

// The undo or redo has written everything (ok) or a write failed.
void finish(KELD_COM_TL_JOB *job, bool ok)
{
    disposeWork(job);
    // The order of the checks is the order of precedence: a failure already noted on the job comes
    // first, then a disposal that was waiting for the write to end, and only then the result of
    // the write.
    if (job->failCode) {
        _KELD_COM_TL_SRV_JOB_FAILED(job);
        return;
    }
    if (job->disposePending) {
        _KELD_COM_TL_SRV_JOB_DISPOSE(job);   // ends its turn
        return;
    }
    if (ok) {
        KELD_COM_TL_SRV_JOB_COMPLETE(job);
        return;
    }
    const bool redo = job->undoList != 0;
    report(redo ? "[TL SERVER] A redo write failed" : "[TL SERVER] An undo write failed", job->jobUid);
    // Unlike the paths above, this one ends the turn and answers by itself. The message is cleared
    // afterwards because it has been answered, and the job stays.
    job->turn.End();
    KELD_COM_TL_COMPLETION_INFO info;
    _KELD_COM_TL_SRV_JOB_IDENTIFIER_INIT(job, &info);
    KELDACM_IMC_REPLY(job->message, redo ? KELD_COM_TL_REDO_FAILED : KELD_COM_TL_UNDO_FAILED, &info,
                      sizeof info, 0);
    job->message = nullptr;
    KELD_COM_TL_SRV_SYSTEM_MESSAGE(redo ? KELD_COM_TL_MSG_REDO : KELD_COM_TL_MSG_UNDO, job->clientId, nullptr);
}

// Starts the current step's write; false when it cannot start.
bool startStep(KELD_COM_TL_JOB *job)
{
    uint32_t t = 0, op = 0;
    if (!currentStep(job, &t, &op)) return false;
    NTM_CURS *u = job->undo[t], *w = job->work[t];
    const int32_t list = job->undoList;
    // The same work cursor serves up to three steps of its table, so the records of the step
    // before have to go or they would be written again.
    NTM_CURS_DATA_DISPOSE(w, 1);
    const uint32_t size = u->desc.d.recordSize;
    for (uint32_t i = 0, n = NTM_CURS_RECORD_COUNT(u, list); i < n; i++) {
        const uint8_t *image = _NTM_CURS_RECORD_AT(u, list, i);
        // Images with another mark are left for their own step.
        if ((flagsOf(image) & KELD_COM_TL_MARKS) != kMarks[op]) continue;
        if (kMarks[op] == KELD_COM_TL_MARK_DELETE) {
            // This only puts the record on the cursor's deletion list; the write itself is started
            // at the end of the function.
            if (!NTM_CURS_RECORD_DELETE_BY_ID(w, NTM_GET<uint32_t>(image))) return false;
            continue;
        }
        if (!NTM_CURS_SELECTION_CREATE_MORE(w, 1, 0)) return false;
        uint8_t *copy = _NTM_CURS_RECORD_AT(w, 1, w->selectionCount - 1);
        memcpy(copy, image, size);
        // The marks are bookkeeping of the undo lists and must not reach the database.
        setMark(copy, 0);
    }
    // The result says only whether the write could start. How it went arrives later in workHook.
    switch (kMarks[op]) {
    case KELD_COM_TL_MARK_MODIFY: return NTM_CURS_SELECTION_MODIFY(w, 0) != 0;
    case KELD_COM_TL_MARK_INSERT: return NTM_CURS_SELECTION_INSERT(w, 0) != 0;
    default: return NTM_CURS_DELETED_DELETE(w, 0) != 0;
    }
}

int32_t workHook(NTM_CURS *, int32_t code, void *param, uintptr_t user)
{
    if (code != NTM_CURS_MSG_MODIFIED && code != NTM_CURS_MSG_INSERTED && code != NTM_CURS_MSG_DELETED) return 0;
    auto *job = reinterpret_cast<KELD_COM_TL_JOB *>(user);
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    // A write that failed ends the whole undo or redo; the steps still pending are dropped.
    if (!p || !p->flag) {
        finish(job, false);
        return 0;
    }
    uint32_t t = 0, op = 0;
    // The finished step is still the first pending one, so currentStep names it. Its bit has to be
    // cleared before startStep, which would otherwise run the same step again.
    if (currentStep(job, &t, &op)) job->undoPending &= ~(kPendingBase[t] << op);
    if (!job->undoPending) finish(job, true);
    else if (!startStep(job)) finish(job, false);
    return 0;
}

}  // namespace

int32_t _KELD_COM_TL_SRV_JOB_UNDO_RECORD_ADD(KELD_COM_TL_JOB *job, NTM_CURS *cursor, int32_t list, uint32_t index,
                                            uint32_t kind)
{
    const int32_t t = tableOf(kind);
    // A kind that names no table asks for no image, which counts as success.
    if (t < 0) return 1;
    const uint8_t *record = _NTM_CURS_RECORD_AT(cursor, list, index);
    if (!record) {
        report("[TL SERVER] No record to keep an image of", index);
        return 0;
    }
    NTM_CURS *&u = job->undo[t];
    // The undo cursor is made with the first image of its table, as an empty clone with the same
    // record layout.
    if (!u && !(u = NTM_CURS_CLONE(cursor, 0, NTM_CURS_F_DETACHED))) {
        report("[TL SERVER] No undo cursor for a job", job->jobUid);
        return 0;
    }
    u->work = nullptr;   // the clone drives no operation of its source's
    const uint32_t size = u->desc.d.recordSize, id = NTM_GET<uint32_t>(record);
    uint32_t mark = kind & (KELD_COM_TL_MARK_MODIFY | KELD_COM_TL_MARK_INSERT | KELD_COM_TL_MARK_DELETE);
    uint8_t *image = nullptr;
    if (kind & KELD_COM_TL_IMAGE_BEFORE) {
        if (NTM_CURS_RECORD_FIND_BY_ID(u, 0, id) >= 0) return 1;   // the first wins
        image = _NTM_CURS_RECORD_APPEND(u);
    } else {
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(u, 1, id);
        // There is one after image per record and the latest wins, so redo goes straight to the
        // final state. For a record the job made, a modify mark would make redo change a row that
        // undo has deleted.
        if (at >= 0) {
            image = _NTM_CURS_RECORD_AT(u, 1, uint32_t(at));
            // A record this job made stays an insert.
            if (mark == KELD_COM_TL_MARK_MODIFY &&
                ((flagsOf(image) | flagsOf(record)) & KELD_COM_TL_MARK_INSERT))
                mark = KELD_COM_TL_MARK_INSERT;
        } else if (NTM_CURS_SELECTION_CREATE_MORE(u, 1, 0)) {
            image = _NTM_CURS_RECORD_AT(u, 1, u->selectionCount - 1);
        }
    }
    if (!image) {
        report("[TL SERVER] No memory for an image", id);
        return 0;
    }
    // The mark is set after the copy, which would overwrite it.
    memcpy(image, record, size);
    setMark(image, mark);
    return 1;
}

void _KELD_COM_TL_SRV_JOB_UNDO_RECORD_REMOVE(NTM_CURS *undo, uint32_t recordId)
{
    // A record may have an image in both lists, in one or in none; all of these are fine.
    for (int32_t list = 0; list < 2; list++) {
        const int32_t at = NTM_CURS_RECORD_FIND_BY_ID(undo, list, recordId);
        if (at >= 0) NTM_CURS_DATA_REMOVE_ONE(undo, list, uint32_t(at));
    }
}

int32_t _KELD_COM_TL_SRV_JOB_UNDO_WRITE(KELD_COM_TL_JOB *job, int32_t list, uint32_t transaction)
{
    // Remembered for the steps that follow, which read their images from this list, and for
    // finish, which tells undo from redo by it.
    job->undoList = uint8_t(list);
    job->undoPending = 0;
    for (uint32_t t = 0; t < KELD_COM_TL_TABLES; t++) {
        NTM_CURS *u = job->undo[t];
        for (uint32_t i = 0, n = u ? NTM_CURS_RECORD_COUNT(u, list) : 0; i < n; i++) {
            const uint32_t mark = flagsOf(_NTM_CURS_RECORD_AT(u, list, i)) & KELD_COM_TL_MARKS;
            for (uint32_t o = 0; o < 3; o++)
                if (mark == kMarks[o]) job->undoPending |= kPendingBase[t] << o;
        }
    }
    if (!job->undoPending) return 0;
    for (uint32_t t = 0; t < KELD_COM_TL_TABLES; t++) {
        // The factor 7 covers the three neighbouring bits of a table: a base of 8 gives 56, which
        // is 8, 16 and 32 together. Tables without work get no cursor.
        const uint32_t all = kPendingBase[t] * 7;
        if (!(job->undoPending & all)) continue;
        NTM_CURS *u = job->undo[t];
        // The images are whole records as they were: their deletes follow
        // no relation further.
        const uint32_t flags = (u->flags & NTM_CURS_F_RAW) | NTM_CURS_F_NO_ECHO | NTM_CURS_F_NO_RELATION_CHECK;
        job->work[t] = NTM_CURS_NEW(KELD_COM_BASE_ID, u->desc.d.tableId, flags, nullptr, workHook,
                                    reinterpret_cast<uintptr_t>(job));
        if (!job->work[t] || !NTM_CURS_SET_TRANSACTION(job->work[t], transaction)) {
            report("[TL SERVER] No cursor to undo or redo on", u->desc.d.tableId);
            disposeWork(job);
            return 0;
        }
    }
    if (!startStep(job)) {
        report("[TL SERVER] An undo or redo could not start", job->jobUid);
        disposeWork(job);
        return 0;
    }
    return 1;
}

int32_t _KELD_COM_TL_SRV_HANDLE_UNDO_REDO(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                          int32_t list, uint32_t transaction)
{
    if (!data || size < sizeof(KELD_COM_TL_UNDO_DATA)) return 0;
    KELD_COM_TL_JOB *job = KELD_COM_TL_SRV_JOB_OF(message, data, foreign);
    // A job that is still working is refused, as a second run would overwrite its list and pending
    // bits.
    if (!job || KELD_COM_TL_SRV_JOB_WORKING(job)) return 0;
    if (!_KELD_COM_TL_SRV_JOB_UNDO_WRITE(job, list, transaction)) return 0;
    // Message and turn are taken over only once the write has started; when this function returns
    // 0 it has assigned neither.
    job->message = message;
    job->turn.Hold(transaction);
    return 1;
}

int32_t KELD_COM_TL_SRV_UNDO(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                             uint32_t transaction)
{
    return _KELD_COM_TL_SRV_HANDLE_UNDO_REDO(message, data, size, foreign, 0, transaction);
}

int32_t KELD_COM_TL_SRV_REDO(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                             uint32_t transaction)
{
    return _KELD_COM_TL_SRV_HANDLE_UNDO_REDO(message, data, size, foreign, 1, transaction);
}
