/*
 * comtlsrv.cpp -- the timeline server (comtlsrv.h).
 */
#include "engine/comtlsrv.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "app/acmeng.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/table.h"
#include "db/trans.h"
#include "engine/comdb.h"
#include "engine/comeng.h"
#include "engine/comimc.h"
#include "engine/comtladd.h"
#include "engine/comtle2s.h"
#include "engine/comtlmove.h"
#include "engine/comtltrk.h"
#include "engine/comtlundo.h"
#include "platform/ticks.h"

// Queues timeline edit requests as transactions on the content base and keeps the jobs that carry
// them out. A request enters through the bus hook, is checked against its row in a table of codes,
// and is copied and queued. When its transaction begins, the starting function for its code runs
// and is handed the transaction number. A job made there holds that transaction until it
// completes, fails or is disposed of, and a completed job stays in a global list so later requests
// can name it. Start-up converts an old table layout and renumbers the content groups before
// requests are taken.
uint8_t gKELD_COM_TL_SRV_IS_HERE;
// The next id to hand out, not the last one used. Renumbering sets it past the ids it assigned, so
// it is 1 when the table has no contents.
uint32_t gKELD_COM_TL_SRV_GROUP_ID;
KELD_COM_TL_JOB *gKELD_COM_TL_SRV_JOBS;

namespace {

constexpr char kLocation[] = "KELD COM TL";
constexpr uint32_t kTLTC = CP_FOURCC("TLTC"), kTLTM = CP_FOURCC("TLTM"), kGroupId = CP_FOURCC("ID  "),
                   kOffset = CP_FOURCC("OFFS");
constexpr uint16_t kNone = 0xFFFF;   // no such field in the request

// A request waiting for its turn.
struct Queued {
    // Unanswered while the entry waits. The starting function takes it over when it returns 1;
    // otherwise the failure answer goes out on it.
    KELDACM_IMC_MSG *message;
    uint32_t code;
    uint8_t foreign;
    // The entry's own copy of the request, still in the sender's byte order, so foreign must stay
    // with it until the fields are read.
    std::vector<uint8_t> payload;
    // 0 until the base has queued the transaction; the shutdown ends a waiting transaction by this
    // number.
    uint32_t number;
};
// Owns its entries. They leave through forget, or all together in the shutdown.
std::vector<Queued *> sQueued;

// The body of a failure answer: a completion record with job and timeline object, nothing, or the
// id the request proposed for a new timeline.
enum ReplyData : uint8_t { kRecord, kNoData, kNewId };
// The text sent with a failure's system message: an empty string, the word Init, or the name taken
// from the request.
enum Text : uint8_t { kEmpty, kInit, kName };

// One code's intake (a failure answers the code + 1 but where named): its fixed part, its right, its failure answer and
// message, and where the request names its client and job.
struct Row {
    uint32_t code;
    uint32_t fixed;
    uint32_t right;   // NTM_ACCESS_*; 0 none
    uint32_t failCode;
    ReplyData data;
    uint32_t message; // system message of a failed start; 0 none
    Text text;
    // Byte offsets into the request. kNone makes fieldOf yield 0, so a code that names no job
    // needs no special case.
    uint16_t clientAt, uidAt, timelineAt;
};

constexpr uint32_t kModify = NTM_ACCESS_MODIFY, kCreate = NTM_ACCESS_CREATE, kDelete = NTM_ACCESS_DELETE;
// An edit's row: its fixed part and where it names its client, job and
// timeline object are those of the stations' record (content/tlreq.h).
template <class R> constexpr Row edit(uint32_t code, uint32_t right, uint32_t failCode, uint32_t message, Text text)
{
    return {code, sizeof(R), right, failCode, kRecord, message, text, uint16_t(offsetof(R, clientId)),
            uint16_t(offsetof(R, jobId)), uint16_t(offsetof(R, objectId))};
}
// Codes 16 and 89 have no row because the intake handles them before it looks here. A new code
// needs both a row here and a case in KELD_COM_TL_SRV_STARTER; with only one of the two it is not
// taken.
const Row kRows[] = {
    edit<KELD_COM_TL_CLIP_ADD_DATA>(KELD_COM_TL_REQ_CLIP_ADD, kCreate, KELD_COM_TL_CLIP_ADD_FAILED,
                                    KELD_COM_TL_MSG_CLIP_ADD, kInit),
    edit<KELD_COM_TL_MOVE_DATA>(KELD_COM_TL_REQ_MOVE, kModify, KELD_COM_TL_REQ_MOVE + 1, KELD_COM_TL_MSG_MOVE_INIT,
                                kInit),
    edit<KELD_COM_TL_CONTENT_EDIT_DATA>(KELD_COM_TL_REQ_CONTENT_EDIT, kModify, KELD_COM_TL_REQ_CONTENT_EDIT + 1,
                                        KELD_COM_TL_MSG_EDIT_INIT, kInit),
    edit<KELD_COM_TL_TRACK_EDIT_DATA>(KELD_COM_TL_REQ_TRACK_EDIT, kModify, KELD_COM_TL_REQ_TRACK_EDIT + 1,
                                      KELD_COM_TL_MSG_TRACK_EDIT_INIT, kInit),
    edit<KELD_COM_TL_PASTE_DATA>(KELD_COM_TL_REQ_PASTE, kCreate, KELD_COM_TL_REQ_PASTE + 1, KELD_COM_TL_MSG_PASTE_INIT,
                                 kInit),
    edit<KELD_COM_TL_TRACK_NEW_DATA>(KELD_COM_TL_REQ_TRACKS_CREATE, kCreate, KELD_COM_TL_REQ_TRACKS_CREATE + 1,
                                     KELD_COM_TL_MSG_TRACK_CREATE, kInit),
    edit<KELD_COM_TL_TRACK_DELETE_DATA>(KELD_COM_TL_REQ_TRACKS_DELETE, kDelete, KELD_COM_TL_REQ_TRACKS_DELETE + 1,
                                        KELD_COM_TL_MSG_TRACK_DELETE, kInit),
    edit<KELD_COM_TL_MODIFY_DATA>(KELD_COM_TL_REQ_MODIFY, kModify, KELD_COM_TL_REQ_MODIFY + 1,
                                  KELD_COM_TL_MSG_MODIFY_INIT, kInit),
    edit<KELD_COM_TL_UNDO_DATA>(KELD_COM_TL_REQ_UNDO, kModify, KELD_COM_TL_UNDO_FAILED, KELD_COM_TL_MSG_UNDO, kEmpty),
    edit<KELD_COM_TL_UNDO_DATA>(KELD_COM_TL_REQ_REDO, kModify, KELD_COM_TL_REDO_FAILED, KELD_COM_TL_MSG_REDO, kEmpty),
    {KELD_COM_TL_REQ_TRACK_FLAGS, sizeof(KELD_COM_TL_TRACK_FLAGS_DATA), kModify, KELD_COM_TL_TRACK_FLAGS_FAILED,
     kNoData, 0, kEmpty, kNone, kNone, kNone},
    {KELD_COM_TL_REQ_TIMELINE_CREATE, 380, kCreate, KELD_COM_TL_TIMELINE_CREATE_FAILED, kNewId,
     KELD_COM_TL_MSG_TIMELINE_CREATE_INIT, kName, 344, kNone, kNone},
    {KELD_COM_TL_REQ_TIMELINE_DELETE, 8, kDelete, KELD_COM_TL_TIMELINE_DELETE_FAILED, kNoData,
     KELD_COM_TL_MSG_TIMELINE_DELETE, kInit, 4, kNone, kNone},
};
constexpr uint32_t kNameAt = 4;   // code 44: the new timeline's name

const Row *rowOf(uint32_t code)
{
    for (const Row &r : kRows)
        if (r.code == code) return &r;
    return nullptr;
}

// The starting function the timeline module in its place has for a code.
KELD_COM_TL_STARTER starterOf(uint32_t code)
{
    // Asked at the intake and again when the turn begins, so both go by the module that is in
    // place at that moment.
    return KELDCOM_MODULE_CALL<&KELDCOM_MODULE::tlStarter>(KELDCOM_MOD_TL, code);
}

// Used for failure answers, where the payload may be shorter than its fixed part: a field that
// does not fit whole reads as 0. With at = 4, a size of 7 gives 0 and a size of 8 gives the value.
uint32_t fieldOf(const uint8_t *data, uint32_t size, uint16_t at, int32_t foreign)
{
    return at != kNone && data && size >= at + 4u ? KELD_COM_TL_GET32(data, at, foreign) : 0;
}

// A request that did not start: its failure answer and system message.
void startFailed(KELDACM_IMC_MSG *m, const Row &r, const uint8_t *data, uint32_t size, int32_t foreign)
{
    switch (r.data) {
    case kRecord: {
        // Only the first 8 bytes are filled, job id then timeline object; the rest stays zero,
        // which says that there is no result time.
        uint8_t info[KELD_COM_TL_COMPLETION_SIZE] = {};
        CORE_PUT_BE32(info, fieldOf(data, size, r.uidAt, foreign));
        CORE_PUT_BE32(info + 4, fieldOf(data, size, r.timelineAt, foreign));
        KELDACM_IMC_REPLY(m, r.failCode, info, sizeof info, 0);
        break;
    }
    case kNewId: {
        uint8_t id[4];
        // The id is decoded from the sender's order and written big-endian, so the answer has the
        // same form for foreign requests.
        CORE_PUT_BE32(id, fieldOf(data, size, 0, foreign));
        KELDACM_IMC_REPLY(m, r.failCode, id, sizeof id, 0);
        break;
    }
    case kNoData:
        KELDACM_IMC_REPLY(m, r.failCode, nullptr, 0, 0);
        break;
    }
    if (r.code == KELD_COM_TL_REQ_TRACK_FLAGS)
        KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT,
                                  reinterpret_cast<const uint8_t *>("\x19" "Failed to set track flags"),
                                  reinterpret_cast<const uint8_t *>("\x0A" "Init error"), -1);
    if (!r.message) return;
    uint8_t text[64] = {};
    if (r.text == kInit) {
        // Five bytes: the length 4 and the four letters, without a terminator.
        memcpy(text, "\x04" "Init", 5);
    } else if (r.text == kName && data && size > kNameAt) {
        // The name's length byte is limited by the text buffer and by what the payload really
        // holds. A length of 80 in a full request gives 63; a length of 12 in a payload of 10
        // bytes gives 10 - 4 - 1 = 5.
        const uint32_t n = std::min<uint32_t>({data[kNameAt], 63, size - kNameAt - 1});
        text[0] = uint8_t(n);
        memcpy(text + 1, data + kNameAt + 1, n);
    }
    KELD_COM_TL_SRV_SYSTEM_MESSAGE(r.message, fieldOf(data, size, r.clientAt, foreign), text);
}

// Compares addresses only and never reads through job, so it can be asked about a job that may
// already be gone.
bool linked(const KELD_COM_TL_JOB *job)
{
    for (const KELD_COM_TL_JOB *j = gKELD_COM_TL_SRV_JOBS; j; j = j->next)
        if (j == job) return true;
    return false;
}

// The job must be in the list. One already taken out has two null neighbours, and a second call
// would set the list's head to null and lose every other job.
void unlink(KELD_COM_TL_JOB *job)
{
    if (job->prev) job->prev->next = job->next;
    else gKELD_COM_TL_SRV_JOBS = job->next;
    if (job->next) job->next->prev = job->prev;
    job->next = job->prev = nullptr;
}

// For linked jobs only, because of unlink. _KELD_COM_TL_SRV_JOB_FAILED unlinks early and therefore
// deletes the job itself.
void freeJob(KELD_COM_TL_JOB *job)
{
    unlink(job);
    delete job;   // ends a turn it still holds
}

/* ---- start-up ---- */

// TLTM 'OFFS' of an old layout (a duration) as a frame count in a float.
int32_t offsetToFrames(uint32_t, uint32_t fieldId, const void *oldValue, uint16_t oldType, uint32_t oldSize,
                       void *output, uint16_t newType, uint32_t newSize)
{
    // Returning 0 leaves the other fields to the table conversion; 1 says that this one has been
    // written.
    if (fieldId != kOffset) return 0;
    // Stays 0 when the old value is not a whole duration, so the new field still gets a defined
    // value.
    float frames = 0;
    if (oldType == NTM_TYPE_CPD && oldSize >= sizeof(CPD)) {
        CPD d;
        memcpy(&d, oldValue, sizeof d);
        frames = float(CPD_TO_FRAMES(&d));
    }
    if (newType == NTM_TYPE_FLOAT && newSize >= sizeof frames) memcpy(output, &frames, sizeof frames);
    return 1;
}

void debugLine(const char *text)
{
    uint8_t line[64];
    // The debug message takes a length byte and then the text, so the text is cut to 63 bytes to
    // fit the buffer of 64.
    const size_t n = std::min<size_t>(strlen(text), 63);
    line[0] = uint8_t(n);
    memcpy(line + 1, text, n);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT, line, nullptr, 1);
}

void convertOldLayout(void)
{
    NTM_BASE *base = NTM_BASE_FIND(KELD_COM_BASE_ID);
    NTM_TABLE *table = base ? _NTM_BASE_TABLE_FIND(base, kTLTM) : nullptr;
    // The files' own layout.
    if (!table) return;
    NTM_DESC desc{};
    if (!NTM_DESC_COPY(&desc, &table->live)) {
        debugLine("Conversion of COM DB done");
        return;
    }
    NTM_FIELD *offset = NTM_DESC_FIELD_GET(&desc, kOffset);
    // A float offset means the table already has the new layout. This check makes the conversion
    // run once and not at each start.
    if (!offset || offset->type == NTM_TYPE_FLOAT) {
        NTM_DESC_DISPOSE(&desc);
        return;
    }
    debugLine("Converting COM DB...");
    offset->type = NTM_TYPE_FLOAT;
    offset->size = sizeof(float);
    // The new type has another size, so the field positions in the description must be worked out
    // again before the records are converted to it.
    _NTM_BASE_DESC_RELAYOUT(&desc);
    if (!NTM_BASE_TABLE_CONVERT(base, kTLTM, &desc, offsetToFrames, 0, 1))
        KELD_COM_TL_SRV_REPORT("[TL SERVER] The sources' offsets could not be converted", -1, kTLTM);
    NTM_DESC_DISPOSE(&desc);
    debugLine("Conversion of COM DB done");
}

// Consecutive group ids from 1, in the order of the old ones; 0 when the
// content base is not here.
int32_t renumberGroups(void)
{
    // Returns 1 once the contents could be read, even if the renumbering then fails; the caller
    // makes the server present on that result.
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kTLTC, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    if (!c) return 0;
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    if (!q) {
        NTM_CURS_DISPOSE(&c);
        KELD_COM_TL_SRV_REPORT("[TL SERVER] No memory to renumber the content groups", -108, kTLTC);
        return 0;
    }
    NTM_CURS_SET_QUERY(c, q);
    if (!NTM_CURS_QUERY(c, nullptr, 1)) {
        NTM_CURS_DISPOSE(&c);
        KELD_COM_TL_SRV_REPORT("[TL SERVER] The content groups could not be read", -1, kTLTC);
        return 0;
    }
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
    gKELD_COM_TL_SRV_GROUP_ID = 1;
    if (n) {
        // Pairs sort by old id and then by record index, which puts the members of a group side by
        // side while each keeps the record it came from.
        std::vector<std::pair<uint32_t, uint32_t>> ids(n);   // old id, index
        for (uint32_t i = 0; i < n; i++) {
            const uint8_t *p = NTM_CURS_FIELD_GET_PTR(c, 0, kGroupId, i);
            ids[i] = {p ? NTM_GET<uint32_t>(p) : 0, i};
        }
        std::stable_sort(ids.begin(), ids.end());
        // The changes are made in selection 1, a copy of the records, while selection 0 keeps the
        // old ids.
        if (!NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1)) {
            // Without the copy the old ids stay in the base, so counting goes on after the largest
            // of them, which the sort has put last.
            gKELD_COM_TL_SRV_GROUP_ID = ids.back().first + 1;
            KELD_COM_TL_SRV_REPORT("[TL SERVER] The content groups could not be renumbered", -108, n);
        } else {
            uint32_t next = 0;
            for (uint32_t i = 0; i < n; i++) {
                // The number advances only where the old id changes, so groups stay together. Old
                // ids 7, 3, 7, 12 in record order sort to 3, 7, 7, 12 and become 2, 1, 2, 3; the
                // next free id is then 4.
                if (!i || ids[i].first != ids[i - 1].first) next++;
                NTM_CURS_FIELD_SET_BY_VAL(c, 1, kGroupId, ids[i].second, next);
            }
            gKELD_COM_TL_SRV_GROUP_ID = next + 1;
            if (!NTM_CURS_SELECTION_MODIFY(c, 1))
                KELD_COM_TL_SRV_REPORT("[TL SERVER] The new group ids could not be written", -1, n);
        }
    }
    NTM_CURS_DISPOSE(&c);
    return 1;
}

/* ---- intake ---- */

void forget(Queued *q)
{
    std::erase(sQueued, q);
    delete q;
}

// Returns 1 when the request was taken or has been answered here, and 0 when it was neither. A
// refusal therefore returns 1, since its failure answer has already gone out.
int32_t request(KELDACM_IMC_MSG *m, uint32_t code, uint8_t *data, uint32_t size, int32_t foreign)
{
    if (code == KELD_COM_TL_REQ_SUB_CLIPS) {
        // The size is tested first, so the sub-clip job is not started with less than its fixed
        // part.
        if (size < KELD_COM_TL_SUB_CLIPS_SIZE || !_KELD_COM_TL_SRV_E2S_JOB_NEW(m, data, size, foreign)) {
            KELD_COM_TL_SRV_REPORT("[TL SERVER] E2S: Failed to start new job", -1, size);
            return 0;
        }
        return 1;
    }
    if (code == KELD_COM_TL_REQ_DISPOSE) {
        // Writes nothing, so it needs no turn: a job still working is only
        // marked, and frees itself when it ends. Whose job it is is known
        // before the answer frees the message; the job is found again
        // after it, as a reply hook here may have disposed of it.
        const bool mine = size >= KELD_COM_TL_DISPOSE_SIZE && KELD_COM_TL_SRV_JOB_OF(m, data, foreign);
        KELDACM_IMC_REPLY(m, 0, nullptr, 0, 0);
        if (mine)
            _KELD_COM_TL_SRV_JOB_DISPOSE(
                KELD_COM_TL_SRV_JOB_FIND(KELD_COM_TL_GET32(data, 0, foreign), KELD_COM_TL_GET32(data, 4, foreign)));
        return 1;
    }
    const Row *r = rowOf(code);
    if (!r) return 0;
    // A user without the right is refused whether or not the code is
    // served here yet.
    if (r->right && !KELDCOM_IMC_PERMITTED(m, code, KELDACM_RIGHTS_CLIPS, r->right)) {
        startFailed(m, *r, data, size, foreign);
        return 1;
    }
    if (!starterOf(code)) return 0;
    // Checks the fixed part only. The lists that follow it have lengths of their own, which the
    // starting function must check.
    if (size < r->fixed) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] Request too short", -50, code);
        startFailed(m, *r, data, size, foreign);
        return 1;
    }
    auto *q = new (std::nothrow) Queued{m, code, uint8_t(foreign), {}, 0};
    if (!q) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] No memory for a request", -108, code);
        return 0;
    }
    // A payload's size is set by the sender, so running out of memory here is caught and refuses
    // this one request.
    try {
        q->payload.assign(data, data + size);
    } catch (const std::bad_alloc &) {
        delete q;
        KELD_COM_TL_SRV_REPORT("[TL SERVER] No memory for a request", -108, code);
        return 0;
    }
    sQueued.push_back(q);
    q->number = NTM_BASE_TRANSACTION_REQUEST(KELD_COM_BASE_ID, _KELD_COM_TL_SRV_QUEUED_JOB_TRANSACTION_HOOK,
                                             reinterpret_cast<uintptr_t>(q), 0);
    // Number 0 means nothing was queued, so no turn will come to free the entry; it is freed here.
    if (!q->number) {
        forget(q);
        KELD_COM_TL_SRV_REPORT("[TL SERVER] The content base queues no transaction", -1, code);
        return 0;
    }
    return 1;
}

}  // namespace

/* ---- the turn ---- */

void KELD_COM_TL_TURN::Hold(uint32_t transaction)
{
    // A job can hold a turn more than once in its life, as for a later undo; one still held is
    // ended before its number is overwritten.
    End();
    number = transaction;
    began = PLAT_TICKS();
}

void KELD_COM_TL_TURN::End(void)
{
    if (!number) return;
    // Unsigned subtraction, so the result is right even when the tick counter wraps between the
    // two readings.
    const uint32_t held = PLAT_TICKS() - began;
    // Ticks count 60 to the second here, so the limit of 60 seconds is 3600 ticks.
    if (held > KELD_COM_TL_TURN_WARN_SECONDS * 60) {
        char info[48];
        snprintf(info, sizeof info, "transaction %u, %u s", number, held / 60);
        CP_CORE_MESSAGEC("[TL SERVER] A job held its turn long", 0, info, kLocation, 0, CP_MSG_LEVEL_MESSAGE);
    }
    const uint32_t n = number;
    // Cleared before the transaction is ended, so another End, from the destructor or from code
    // run by that call, finds 0 and does nothing.
    number = 0;
    NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, n);
}

// The turn is a member and is destroyed after this body, so the cursors are disposed of before a
// turn still held is ended.
KELD_COM_TL_JOB::~KELD_COM_TL_JOB()
{
    for (NTM_CURS *&c : undo)
        if (c) NTM_CURS_DISPOSE(&c);
    for (NTM_CURS *&c : work)
        if (c) NTM_CURS_DISPOSE(&c);
    delete[] clipboard;
    // The kind's state is freed only through the function stored with it, so whoever sets extra
    // must set extraFree too.
    if (extra && extraFree) extraFree(extra);
}

/* ---- the module ---- */

uint32_t KELD_COM_TL_GET32(const uint8_t *data, uint32_t offset, int32_t foreign)
{
    const uint8_t *p = data + offset;
    return foreign ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                   : CORE_GET_BE32(p);
}

void KELD_COM_TL_SRV_REGISTER_MODULE(void)
{
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_TIMELINE, _KELD_COM_TL_SRV_IMC_HOOK, 0, 0, 0, 0, 0);
    // Without a local base the hook stays registered but the server stays absent, and the hook
    // then returns 0 for every request.
    if (!NTM_BASE_FIND(KELD_COM_BASE_ID)) return;
    convertOldLayout();
    if (renumberGroups()) gKELD_COM_TL_SRV_IS_HERE = 1;
}

// The codes here must agree with kRows, which holds each one's size, right and failure answer.
KELD_COM_TL_STARTER KELD_COM_TL_SRV_STARTER(uint32_t code)
{
    switch (code) {
    case KELD_COM_TL_REQ_CLIP_ADD: return _KELD_COM_TL_SRV_CLIP_ADD;
    case KELD_COM_TL_REQ_MOVE: return _KELD_COM_TL_SRV_CONTENT_MOVE;
    case KELD_COM_TL_REQ_CONTENT_EDIT: return _KELD_COM_TL_SRV_CONTENT_EDIT;
    case KELD_COM_TL_REQ_TRACK_EDIT: return _KELD_COM_TL_SRV_TRACK_EDIT;
    case KELD_COM_TL_REQ_PASTE: return _KELD_COM_TL_SRV_CLIPBOARD_ADD;
    case KELD_COM_TL_REQ_TRACKS_CREATE: return _KELD_COM_TL_SRV_TRACKS_CREATE;
    case KELD_COM_TL_REQ_TRACKS_DELETE: return _KELD_COM_TL_SRV_TRACKS_DELETE;
    case KELD_COM_TL_REQ_MODIFY: return _KELD_COM_TL_SRV_CONTENT_MODIFY;
    case KELD_COM_TL_REQ_UNDO: return KELD_COM_TL_SRV_UNDO;
    case KELD_COM_TL_REQ_REDO: return KELD_COM_TL_SRV_REDO;
    case KELD_COM_TL_REQ_TRACK_FLAGS: return _KELD_COM_TL_SRV_TRACK_SET_FLAGS;
    case KELD_COM_TL_REQ_TIMELINE_CREATE: return _KELD_COM_TL_SRV_TIMELINE_CREATE;
    case KELD_COM_TL_REQ_TIMELINE_DELETE: return _KELD_COM_TL_SRV_TIMELINE_DELETE;
    default: return nullptr;
    }
}

void KELD_COM_TL_SRV_KILL(void)
{
    while (gKELD_COM_TL_SRV_JOBS) freeJob(gKELD_COM_TL_SRV_JOBS);
    // A waiting transaction that is ended goes without a call of its hook.
    for (Queued *q : sQueued) {
        NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, q->number);
        delete q;
    }
    sQueued.clear();
    gKELD_COM_TL_SRV_IS_HERE = 0;
    gKELD_COM_TL_SRV_GROUP_ID = 0;
}

// Hands out the current value and then advances. The counter lives in memory only and is set again
// by the renumbering at start-up.
uint32_t _KELD_COM_TL_SRV_GET_NEXT_GROUP_ID(void) { return gKELD_COM_TL_SRV_GROUP_ID++; }

int32_t _KELD_COM_TL_SRV_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t flags,
                                  int32_t mode)
{
    if (mode != KELD_IMC_MODE_REQUEST || !gKELD_COM_TL_SRV_IS_HERE) return 0;
    auto *bytes = static_cast<uint8_t *>(data);
    // A request without data gets size 0 whatever size was passed, so the length checks cover the
    // null pointer too.
    return request(static_cast<KELDACM_IMC_MSG *>(message), code, bytes, bytes ? size : 0,
                   (flags & KELDACM_IMC_HF_FOREIGN) != 0);
}

int32_t _KELD_COM_TL_SRV_QUEUED_JOB_TRANSACTION_HOOK(uint32_t number, int32_t msg, uintptr_t user)
{
    // For any other event the user value is not touched, as the entry behind it may already have
    // been freed when its turn began.
    if (msg != kNTM_TRANSACTION_BEGIN) return 1;
    // Frees the entry on each way out, after the failure answer has read its payload. A starting
    // function must copy what it needs beyond its own call.
    std::unique_ptr<Queued, void (*)(Queued *)> q(reinterpret_cast<Queued *>(user), forget);
    uint8_t *data = q->payload.empty() ? nullptr : q->payload.data();
    const auto size = uint32_t(q->payload.size());
    const Row *r = rowOf(q->code);
    const KELD_COM_TL_STARTER start = starterOf(q->code);
    if (!r || !start) return 0;   // nothing to answer
    // After 1 the message and the turn are no longer this function's concern. After 0 the request
    // is still unanswered, and the failure answer goes out below.
    if (start(q->message, data, size, q->foreign, number)) return 1;
    startFailed(q->message, *r, data, size, q->foreign);
    return 0;
}

/* ---- jobs ---- */

KELD_COM_TL_JOB *KELD_COM_TL_SRV_JOB_NEW(uint32_t kind, uint32_t clientId, uint32_t jobUid, uint32_t timelineObject,
                                         KELDACM_IMC_MSG *message, uint32_t transaction)
{
    auto *job = new (std::nothrow) KELD_COM_TL_JOB;
    if (!job) {
        KELD_COM_TL_SRV_REPORT("[TL SERVER] No memory for an edit job", -108, kind);
        return nullptr;
    }
    job->kind = kind;
    job->clientId = clientId;
    job->jobUid = jobUid;
    job->timelineObject = timelineObject;
    job->message = message;
    job->pipe = KELDACM_IMC_MSG_PIPE(message);
    // Remembered beside the pipe, because a later station may get the same pipe number.
    job->pipeClient = _KELDACM_PIPE_CLIENT(job->pipe);
    // From here the job ends the transaction, even if it is just deleted.
    job->turn.Hold(transaction);
    job->next = gKELD_COM_TL_SRV_JOBS;
    if (job->next) job->next->prev = job;
    gKELD_COM_TL_SRV_JOBS = job;
    return job;
}

KELD_COM_TL_JOB *KELD_COM_TL_SRV_JOB_FIND(uint32_t jobUid, uint32_t timelineObject)
{
    // New jobs are linked at the front, so if two have the same pair of ids the newer one is
    // found.
    for (KELD_COM_TL_JOB *j = gKELD_COM_TL_SRV_JOBS; j; j = j->next)
        if (j->jobUid == jobUid && j->timelineObject == timelineObject) return j;
    return nullptr;
}

// Reads the first 8 bytes without a length check, so the caller must have checked the size.
KELD_COM_TL_JOB *KELD_COM_TL_SRV_JOB_OF(KELDACM_IMC_MSG *message, const uint8_t *data, int32_t foreign)
{
    KELD_COM_TL_JOB *job =
        KELD_COM_TL_SRV_JOB_FIND(KELD_COM_TL_GET32(data, 0, foreign), KELD_COM_TL_GET32(data, 4, foreign));
    if (!job) return nullptr;
    // The pipe it was made on, while the client of then is still there:
    // a pipe serves one station after another.
    const uint32_t pipe = KELDACM_IMC_MSG_PIPE(message);
    // Say client 5 made the job on pipe 3 and left, and client 8 now uses pipe 3: the pipe
    // matches, but client 5 is no longer found on it, so the job is refused. With no client
    // registered at the time, the pipe alone decides.
    if (job->pipe == pipe && (!job->pipeClient || _KELDACM_CLIENT_FIND_PIPE(job->pipeClient) == pipe)) return job;
    char info[64];
    snprintf(info, sizeof info, "job %u of pipe %u, asked on pipe %u", job->jobUid, job->pipe, pipe);
    CP_CORE_MESSAGEC("[TL SERVER] Another client's job is not touched", -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
    return nullptr;
}

int32_t KELD_COM_TL_SRV_JOB_WORKING(const KELD_COM_TL_JOB *job)
{
    // Steps of the edit, validations and undo writes are counted apart; while one of them is open,
    // its completion still needs the job.
    return job->pendingSteps || job->pendingValidations || job->undoPending;
}

void _KELD_COM_TL_SRV_JOB_DISPOSE(KELD_COM_TL_JOB *job)
{
    if (!job || !linked(job)) return;
    // A marked job is freed by its completion or its failure, whichever comes.
    if (KELD_COM_TL_SRV_JOB_WORKING(job)) job->disposePending = 1;
    else freeJob(job);
}

void _KELD_COM_TL_SRV_JOB_IDENTIFIER_INIT(const KELD_COM_TL_JOB *job, KELD_COM_TL_COMPLETION_INFO *info)
{
    memset(info, 0, sizeof *info);
    info->jobId = job->jobUid;
    info->objectId = job->timelineObject;
    if (job->hasTime) {
        info->hasResult = 1;
        info->result = job->time;
    }
    // Turns the fields into wire order in place, so the record must be complete before this and
    // not be read as numbers after it.
    KELD_COM_TL_COMPLETION_INFO_SWIXEL(info);
}

void KELD_COM_TL_SRV_JOB_COMPLETE(KELD_COM_TL_JOB *job)
{
    // Ended before the answer, so a station that reacts to the answer at once does not find this
    // job still holding its turn.
    job->turn.End();
    if (job->disposePending) {
        // A job disposed of while it worked is freed without a completion answer.
        freeJob(job);
        return;
    }
    // The job is left as it stays before the reply: a reply hook in this
    // process may dispose it.
    KELD_COM_TL_COMPLETION_INFO info;
    _KELD_COM_TL_SRV_JOB_IDENTIFIER_INIT(job, &info);
    KELDACM_IMC_MSG *message = job->message;
    // The time and the message belong to this one request. Cleared, they cannot reappear in the
    // answer to a later undo or redo of the kept job.
    job->hasTime = 0;
    job->message = nullptr;
    if (job->clipboard) {
        const auto *head = reinterpret_cast<const uint8_t *>(&info);
        // The clipboard travels in the same answer, directly after the completion record.
        std::vector<uint8_t> out(head, head + sizeof info);
        out.insert(out.end(), job->clipboard, job->clipboard + job->clipboardSize);
        const uint32_t code = job->clipboardFormat ? KELD_COM_TL_DONE_CLIPBOARD_EXT : KELD_COM_TL_DONE_CLIPBOARD;
        delete[] job->clipboard;
        // Sent once only: with the pointer null, the job's next completion answers 17 without a
        // clipboard.
        job->clipboard = nullptr;
        job->clipboardSize = 0;
        KELDACM_IMC_REPLY(message, code, out.data(), uint32_t(out.size()), 0);
    } else {
        KELDACM_IMC_REPLY(message, KELD_COM_TL_DONE, &info, sizeof info, 0);
    }
}

void KELD_COM_TL_SRV_JOB_FAIL(KELD_COM_TL_JOB *job, uint32_t code, uint32_t systemMessage)
{
    // Stored in the job because the rollback may finish later, and the failure is answered only
    // after it.
    job->failCode = code;
    job->failMessage = systemMessage;
    // The edit's open steps no longer count; from here only the rollback's writes keep the job
    // working.
    job->pendingSteps = 0;
    job->pendingValidations = 0;
    // A result of 0 means no rollback write was started, so nothing will report back later and the
    // failure is finished here.
    if (!_KELD_COM_TL_SRV_JOB_UNDO_WRITE(job, 0, job->turn.number)) _KELD_COM_TL_SRV_JOB_FAILED(job);
}

void _KELD_COM_TL_SRV_JOB_FAILED(KELD_COM_TL_JOB *job)
{
    job->turn.End();
    unlink(job);   // a reply hook in this process that disposes it finds nothing
    if (!job->disposePending) {
        KELD_COM_TL_COMPLETION_INFO info;
        // A failed edit reports no time, even if one was worked out before the failure.
        job->hasTime = 0;
        _KELD_COM_TL_SRV_JOB_IDENTIFIER_INIT(job, &info);
        KELDACM_IMC_REPLY(job->message, job->failCode, &info, sizeof info, 0);
    }
    // Goes out even when the job was disposed of meanwhile and its failure answer is left out.
    if (job->failMessage) KELD_COM_TL_SRV_SYSTEM_MESSAGE(job->failMessage, job->clientId, nullptr);
    // Not freeJob, as the job is already out of the list.
    delete job;
}

void KELD_COM_TL_SRV_SYSTEM_MESSAGE(uint32_t code, uint32_t clientId, const uint8_t *text)
{
    KELDACM_IMC_SYSTEM_MESSAGE(code, KELD_COM_TL_MSG_KIND, clientId, text);
}

void KELD_COM_TL_SRV_REPORT(const char *what, int32_t code, uint32_t value)
{
    char info[32];
    snprintf(info, sizeof info, "%u", value);
    CP_CORE_MESSAGEC(what, code, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
}
