/*
 * commarksrv.cpp -- the marker server (commarksrv.h).
 *
 * Divisions, in order: the module state; answers; request fields to a
 * record; loop markers; running the queue and the cursor's completions;
 * sub-clip in points; the hook and the entry points.
 */
#include "engine/commarksrv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "app/appl.h"
#include "app/imc.h"
#include "content/project.h"
#include "content/thingprop.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"
#include "engine/comdb.h"
#include "engine/comimc.h"
#include "engine/comprop.h"
#include "engine/comsetup.h"

// Takes requests to add, change and delete markers, checks size and rights, and queues a copy of
// each. The jobs share one cursor, so only the front one runs: runQueue starts it, the cursor's
// hook carries it on when a query or write completes, and endJob answers it and starts the next.
// Loop markers take a longer path, since a clip's loop-in and loop-out are weighed against each
// other before the write. Moving a sub-clip's markers bypasses the queue with a cursor of its own.
// Requests are taken only after KELD_COM_MARKER_SRV_INIT has built the state.
uint8_t gKELD_COM_MARKER_SRV_IS_HERE;

namespace {

constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

constexpr uint32_t kMARK = T("MARK");
// Field use as the code below has it: DATE holds the marker's time code, SRCE the sub-clip it
// belongs to, and FLAG the rating in its low bits together with the loop-in and loop-out bits.
constexpr uint32_t kClip = T("CLIP"), kDate = T("DATE"), kName = T("NAME"), kType = T("TYPE"), kFlag = T("FLAG"),
                   kSrce = T("SRCE");
// Lower-case 'mark' is the thing type, used for properties and rights; upper-case 'MARK' above
// names the table the cursors and deletions work on.
constexpr uint32_t kMarkThing = T("mark"), kDesc = T("DESC"), kCrea = T("CREA");
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t kNameField = 64;   // length-prefixed, 63 characters

const char kLocation[] = "KELD MSRV";

// A request outlives the hook call that brought it, so the job carries its own copy of the bytes.
// message is the request to answer at the end, and may be null.
struct Job {
    KELDACM_IMC_MSG *message;
    uint32_t code;
    uint8_t request[KELD_COM_MARKER_REQUEST_SIZE];   // native words
    std::vector<uint8_t> description;               // 96: zero-terminated, empty none
    bool loopQueried;                               // the cursor holds the clip's loop markers
};

// The front job is the running one while busy is set, and it stays in the queue until endJob.
// Appending to a deque leaves references to its elements valid, so code may hold a reference to
// the front job while new requests arrive.
struct MarkerServer {
    std::deque<Job> jobs;
    bool busy;
    NTM_CURS *marks;
};
MarkerServer *sSrv;

// Good only for the offsets in kSwapped, which request() has turned into native words; the time
// code stays big-endian and is read with CORE_GET_BE32.
uint32_t word(const Job &j, uint32_t at) { return NTM_GET<uint32_t>(j.request + at); }

/* ---- answers ---- */

void failed(const char *text, uint32_t value)
{
    char info[48];
    snprintf(info, sizeof info, "%u", value);
    CP_CORE_MESSAGEC(text, -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
}

// Success is code + 1 and failure code + 2, so an add (73) is answered with 74 or 75. A delete has
// a single answer, code + 1, for both outcomes.
uint32_t failureOf(uint32_t code) { return code == KELD_COM_MARKER_DELETE ? code + 1 : code + 2; }

bool known(uint32_t code)
{
    return code == KELD_COM_MARKER_ADD || code == KELD_COM_MARKER_CHANGE || code == KELD_COM_MARKER_DELETE ||
           code == KELD_COM_MARKER_QUICK_ADD;
}

// The type word is read whatever the mask says, so a change reaches the loop path only if its
// request names the loop type. A delete goes by id alone and never takes that path.
bool isLoop(const Job &j)
{
    return j.code != KELD_COM_MARKER_DELETE && word(j, KELD_COM_MARKER_REQ_TYPE) == KELD_MARKER_TYPE_LOOP;
}

void runQueue(void);

// The first job ends: answered, removed, the next starts.
void endJob(bool ok)
{
    if (!sSrv || sSrv->jobs.empty()) return;
    // A copy, because pop_front destroys the job and the answer still needs its message and code.
    // Any reference to the front job is dead from here on, so callers must return straight after
    // endJob or fail.
    const Job j = sSrv->jobs.front();
    sSrv->jobs.pop_front();
    // Cleared before the answer goes out and before runQueue, which does nothing while busy is
    // set.
    sSrv->busy = false;
    if (j.message) KELDACM_IMC_REPLY(j.message, ok ? j.code + 1 : failureOf(j.code), nullptr, 0, 0);
    runQueue();
}

void fail(const char *text)
{
    if (!sSrv || sSrv->jobs.empty()) return;
    // The id is logged before endJob, which removes the job this reference points to.
    const Job &j = sSrv->jobs.front();
    failed(text, word(j, KELD_COM_MARKER_REQ_ID));
    endJob(false);
}

/* ---- request fields to a record ---- */

void setWord(NTM_CURS *c, uint32_t index, uint32_t field, uint32_t value)
{
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, field, index, value);
}

// A length-prefixed text of the request, its length held to 63.
void setText(NTM_CURS *c, uint32_t field, const uint8_t *p)
{
    uint8_t text[kNameField];
    // A length byte of 200 becomes 63, so the copy below fills at most bytes 1 to 63 of the
    // 64-byte buffer.
    text[0] = p[0] < kNameField ? p[0] : kNameField - 1;
    memcpy(text + 1, p + 1, text[0]);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, 0, text, text[0] + 1u, NTM_CURS_SET_QUIET);
}

// The request's fields, by its mask, onto selection record 0.
void dataToRecord(NTM_CURS *c, const Job &j)
{
    const uint32_t mask = word(j, KELD_COM_MARKER_REQ_MASK);
    if (mask & KELD_COM_MARKER_F_CLIP) setWord(c, 0, kClip, word(j, KELD_COM_MARKER_REQ_CLIP));
    // The time code's bytes run hours to frames: the field's word.
    if (mask & KELD_COM_MARKER_F_TC) setWord(c, 0, kDate, CORE_GET_BE32(j.request + KELD_COM_MARKER_REQ_TC));
    if (mask & KELD_COM_MARKER_F_REMARK) setText(c, kName, j.request + KELD_COM_MARKER_REQ_REMARK);
    if (mask & KELD_COM_MARKER_F_TYPE) setWord(c, 0, kType, word(j, KELD_COM_MARKER_REQ_TYPE) & 0xFFFF);
    if (mask & KELD_COM_MARKER_F_LOW_FLAGS) {
        const uint32_t flags = _KELD_COM_PROJECT_WORD(c, 1, kFlag, 0);
        // Only the rating's three bits, and no rating above the highest.
        const uint32_t rating = std::min<uint32_t>(j.request[KELD_COM_MARKER_REQ_LOW_FLAGS] & KELD_MARKER_LOW_FLAGS,
                                                   KELD_MARKER_RATING_MAX);
        setWord(c, 0, kFlag, (flags & ~KELD_MARKER_LOW_FLAGS) | rating);
    }
    if (mask & KELD_COM_MARKER_F_SUB_CLIP) setWord(c, 0, kSrce, word(j, KELD_COM_MARKER_REQ_SUB_CLIP));
    if (mask & KELD_COM_MARKER_F_FLAGS) {
        // Read again rather than reused from the rating step: if the mask asks for both, the
        // rating just written there is carried over into the new flags.
        const uint32_t flags = _KELD_COM_PROJECT_WORD(c, 1, kFlag, 0);
        setWord(c, 0, kFlag, (flags & KELD_MARKER_LOW_FLAGS) | word(j, KELD_COM_MARKER_REQ_FLAGS));
    }
}

// A one-record selection of a new marker: the request's id (73) or a
// fresh one written into the request (96). False when it cannot be made.
bool newRecord(Job &j)
{
    NTM_CURS *c = sSrv->marks;
    // Selection 1 is the working copy that gets edited and written; whatever an earlier job left
    // there must go first. List 0 holds query results.
    NTM_CURS_DATA_DISPOSE(c, 1);
    const bool fresh = j.code == KELD_COM_MARKER_QUICK_ADD;
    if (!NTM_CURS_SELECTION_CREATE(c, 1, fresh ? 1 : 0)) return false;
    uint32_t id = word(j, KELD_COM_MARKER_REQ_ID);
    if (fresh) {
        id = NTM_CURS_RECORD_GET_ID(c, 1, 0);
        // inserted() later reads the id from the request to attach the properties, so a fresh id
        // has to be stored there.
        NTM_PUT<uint32_t>(j.request + KELD_COM_MARKER_REQ_ID, id);
    } else {
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, NTM_HEADER_ID, 0, &id, 4, NTM_CURS_SET_QUIET);
    }
    dataToRecord(c, j);
    // A record without an id counts as not made; the caller then fails the job before anything is
    // inserted.
    return id != 0;
}

/* ---- loop markers ---- */

struct Loop {
    uint32_t id;
    uint32_t flags;
    uint32_t frames;
};

Loop loopOf(NTM_CURS *c, int32_t sel, uint32_t index)
{
    // Time codes become frame counts so that handleLoops can compare two positions as plain
    // numbers.
    const SMPTERec tc = SMPTE_FROM_WORD(_KELD_COM_PROJECT_WORD(c, sel, kDate, index));
    return Loop{NTM_CURS_RECORD_GET_ID(c, sel, index), _KELD_COM_PROJECT_WORD(c, sel, kFlag, index),
                SMPTE_TIME2FRAMES(&tc)};
}

// The clip's loop markers are in the cursor's list: the one to change is
// changed, or a new one made; a loop-in at or after the loop-out then
// leaves only that one. The job waits for its write.
void handleLoops(Job &j)
{
    NTM_CURS *c = sSrv->marks;
    const uint32_t count = NTM_CURS_RECORD_COUNT(c, 0);
    // An add looks for a marker of the same kind instead of an id: adding a loop-in to a clip that
    // has one changes the existing marker, which keeps its id. startJob has made sure at least one
    // of the two bits is set.
    const uint32_t want = word(j, KELD_COM_MARKER_REQ_FLAGS) & (KELD_MARKER_LOOP_IN | KELD_MARKER_LOOP_OUT);
    uint32_t found = count;
    for (uint32_t i = 0; i < count && found == count; i++) {
        const Loop l = loopOf(c, 0, i);
        const bool match = j.code == KELD_COM_MARKER_CHANGE ? l.id == word(j, KELD_COM_MARKER_REQ_ID)
                                                            : (l.flags & want) != 0;
        if (match) found = i;
    }
    bool insert = false;
    if (found < count) {
        NTM_CURS_DATA_DISPOSE(c, 1);
        if (!NTM_CURS_RECORD_TO_SELECTION(c, c, found, 0)) return fail("[MSRV] A loop marker could not be read");
        dataToRecord(c, j);
    } else if (j.code == KELD_COM_MARKER_CHANGE) {
        return fail("[MSRV] No such loop marker");
    } else {
        if (!newRecord(j)) return fail("[MSRV] No record for the new loop marker");
        insert = true;
    }
    // The clip's loop markers as they will be: the changed one with its new
    // values in its place, a new one last.
    const Loop changed = loopOf(c, 1, 0);
    // Built from the edited selection as well as the list, because the list still shows the old
    // values until the write is done.
    std::vector<Loop> loops;
    for (uint32_t i = 0; i < count; i++) loops.push_back(i == found ? changed : loopOf(c, 0, i));
    if (insert) loops.push_back(changed);
    const Loop *in = nullptr, *out = nullptr;
    for (const Loop &l : loops) {
        // A marker with both bits counts as loop-in. If several of a kind exist, the last one
        // wins. The pointers lead into loops, which must not grow after this.
        if (l.flags & KELD_MARKER_LOOP_IN) in = &l;
        else if (l.flags & KELD_MARKER_LOOP_OUT) out = &l;
    }
    // With a loop-out at frame 80, moving the loop-in to 100, or to exactly 80, deletes the
    // loop-out; moving it to 50 keeps both. The pair is left alone if the changed marker is
    // neither of the two.
    if (loops.size() > 1 && in && out && (in->id == changed.id || out->id == changed.id) &&
        in->frames >= out->frames) {
        std::vector<uint32_t> others;
        for (const Loop &l : loops)
            if (l.id != changed.id) others.push_back(l.id);
        if (!KELDCOM_DB_DELETE_IDS(kMARK, others.data(), uint32_t(others.size())))
            failed("[MSRV] The clip's other loop markers could not be deleted", changed.id);
    }
    const bool waits = insert ? NTM_CURS_SELECTION_INSERT(c, 0) != 0 : NTM_CURS_SELECTION_MODIFY(c, 0) != 0;
    if (!waits) fail("[MSRV] A loop marker could not be written");
}

/* ---- running the queue ---- */

bool startJob(Job &j)
{
    NTM_CURS *c = sSrv->marks;
    NTM_CURS_DATA_DISPOSE(c, 0);   // a query adds to what the list holds
    if (isLoop(j)) {
        const uint32_t flags = word(j, KELD_COM_MARKER_REQ_FLAGS);
        // Without either bit, handleLoops could match no existing marker on an add and could not
        // order the pair.
        if (!(flags & (KELD_MARKER_LOOP_IN | KELD_MARKER_LOOP_OUT))) {
            failed("[MSRV] A loop marker is neither loop-in nor loop-out", word(j, KELD_COM_MARKER_REQ_ID));
            return false;
        }
        const uint32_t clip = word(j, KELD_COM_MARKER_REQ_CLIP);
        const uint16_t type = KELD_MARKER_TYPE_LOOP;
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        if (!q || !NTM_QUERY_SET_KEY_VALUE(q, kClip, NTM_KEY_EQUAL, &clip, nullptr) ||
            !NTM_QUERY_SET_KEY_VALUE(q, kType, NTM_KEY_EQUAL, &type, nullptr)) {
            NTM_QUERY_DISPOSE(&q);
            return false;
        }
        // The cursor holds the query from here on, so this function disposes of it only on the
        // failure path above.
        NTM_CURS_SET_QUERY(c, q);
        j.loopQueried = true;
        return NTM_CURS_QUERY(c, nullptr, 0) != 0;
    }
    if (j.code == KELD_COM_MARKER_CHANGE || j.code == KELD_COM_MARKER_DELETE) {
        const uint32_t id = word(j, KELD_COM_MARKER_REQ_ID);
        // The record comes back through marksHook, and queryDone does the change or deletion then.
        // A true result means only that the job is under way.
        return NTM_CURS_FETCH_BY_ID(c, &id, 1, 0, 0) != 0;
    }
    return newRecord(j) && NTM_CURS_SELECTION_INSERT(c, 0) != 0;
}

void runQueue(void)
{
    if (!sSrv || sSrv->busy || sSrv->jobs.empty()) return;
    // Set before the job starts, because marksHook ignores completions while busy is clear.
    sSrv->busy = true;
    if (!startJob(sSrv->jobs.front())) fail("[MSRV] A marker job could not start");
}

// The fetch or the loop query answered.
void queryDone(void)
{
    Job &j = sSrv->jobs.front();
    NTM_CURS *c = sSrv->marks;
    if (j.loopQueried) return handleLoops(j);
    const bool found = NTM_CURS_RECORD_COUNT(c, 0) > 0;
    // A marker that is already gone is what a delete wanted, so it counts as success; a change of
    // a missing marker fails.
    if (j.code == KELD_COM_MARKER_DELETE && !found) return endJob(true);
    if (!found) return fail("[MSRV] No such marker");
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0)) return fail("[MSRV] A marker could not be read");
    bool waits;
    if (j.code == KELD_COM_MARKER_DELETE) {
        waits = NTM_CURS_SELECTION_DELETE(c, 0) != 0;
    } else {
        dataToRecord(c, j);
        waits = NTM_CURS_SELECTION_MODIFY(c, 0) != 0;
    }
    if (!waits) fail("[MSRV] A marker could not be written");
}

// A new marker's properties: a 96's description, the creator's name.
void inserted(const Job &j)
{
    // Runs before endJob, while the job still holds id and texts. The marker exists by now, so a
    // property that cannot be set is logged and the request still succeeds.
    const uint32_t id = word(j, KELD_COM_MARKER_REQ_ID);
    if (!j.description.empty() && j.description[0] &&
        !KELD_COM_PROP_SET_EXT(id, kMarkThing, j.description.data(), uint32_t(strlen(
            reinterpret_cast<const char *>(j.description.data())) + 1), kDesc, nullptr, 0, nullptr, 0, 0,
                               KELD_PROP_KIND_TEXT))
        failed("[MSRV] The marker's description could not be set", id);
    const uint8_t *creator = j.request + KELD_COM_MARKER_REQ_CREATOR;
    if (KELD_COM_SETUP_AUTO_SET_MARKER_CREATOR() && creator[0]) {
        uint8_t name[kNameField];
        name[0] = creator[0] < kNameField ? creator[0] : kNameField - 1;
        memcpy(name + 1, creator + 1, name[0]);
        if (!KELD_COM_PROP_SET_EXT(id, kMarkThing, name, name[0] + 1u, kCrea, nullptr, 0, nullptr, 0, 0,
                                   KELD_PROP_KIND_STRG))
            failed("[MSRV] The marker's creator could not be set", id);
    }
}

int32_t marksHook(NTM_CURS *, int32_t code, void *param, uintptr_t)
{
    // Completions that come with no job running, or after KELD_COM_MARKER_SRV_KILL has cleared
    // sSrv, are dropped here; the functions below rely on a front job.
    if (!sSrv || !sSrv->busy || sSrv->jobs.empty()) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_QUERY_DONE: queryDone(); break;
    case NTM_CURS_MSG_ABORTED: fail("[MSRV] A marker query was aborted"); break;
    case NTM_CURS_MSG_INSERTED:
        if (!p || !p->flag) {
            fail("[MSRV] A marker could not be inserted");
            break;
        }
        inserted(sSrv->jobs.front());
        endJob(true);
        break;
    case NTM_CURS_MSG_MODIFIED:
    case NTM_CURS_MSG_DELETED:
        if (p && p->flag) endJob(true);
        else fail("[MSRV] A marker could not be written");
        break;
    default: break;
    }
    return 0;
}

/* ---- the hook ---- */

uint32_t rightOf(uint32_t code)
{
    switch (code) {
    case KELD_COM_MARKER_CHANGE: return NTM_ACCESS_MODIFY;
    case KELD_COM_MARKER_DELETE: return NTM_ACCESS_DELETE;
    default: return NTM_ACCESS_CREATE;
    }
}

// The request's size is exactly its own; a 96's text ends in a zero.
bool wellFormed(uint32_t code, const uint8_t *data, uint32_t size)
{
    if (!data || size < KELD_COM_MARKER_REQUEST_SIZE) return false;
    if (code != KELD_COM_MARKER_QUICK_ADD) return size == KELD_COM_MARKER_REQUEST_SIZE;
    const uint32_t text = CORE_GET_BE32(data + KELD_COM_MARKER_REQ_TEXT_SIZE);
    // The check above keeps this subtraction from wrapping. The sizes must agree exactly, and the
    // zero required below bounds the strlen in inserted().
    if (text != size - KELD_COM_MARKER_REQUEST_SIZE) return false;
    return text == 0 || memchr(data + KELD_COM_MARKER_REQUEST_SIZE, 0, text) != nullptr;
}

// The request's 32-bit words. Time code, rating byte, remark and creator are missing because they
// are bytes, whose order is the same on every machine.
const uint32_t kSwapped[] = {KELD_COM_MARKER_REQ_MASK,    KELD_COM_MARKER_REQ_ID,       KELD_COM_MARKER_REQ_CLIP,
                             KELD_COM_MARKER_REQ_CONTEXT, KELD_COM_MARKER_REQ_TYPE,     KELD_COM_MARKER_REQ_SUB_CLIP,
                             KELD_COM_MARKER_REQ_FLAGS,   KELD_COM_MARKER_REQ_TEXT_SIZE};

int32_t request(KELDACM_IMC_MSG *m, uint32_t code, const uint8_t *data, uint32_t size)
{
    if (!sSrv || !gKELD_COM_MARKER_SRV_IS_HERE || !known(code)) return 0;
    if (!wellFormed(code, data, size)) {
        failed("[MSRV] A marker request of the wrong size", size);
        return 0;
    }
    // Checked before queueing, so a refused request never touches the cursor. It is answered at
    // once and returns 1, as taken.
    if (!KELDCOM_IMC_PERMITTED(m, code, KELDCOM_IMC_AREA(kMarkThing), rightOf(code))) {
        KELDACM_IMC_REPLY(m, failureOf(code), nullptr, 0, 0);
        return 1;
    }
    Job j{m, code, {}, {}, false};
    // The words as this machine keeps them; the texts and bytes as sent.
    memcpy(j.request, data, KELD_COM_MARKER_REQUEST_SIZE);
    for (uint32_t at : kSwapped) NTM_PUT<uint32_t>(j.request + at, CORE_GET_BE32(data + at));
    if (size > KELD_COM_MARKER_REQUEST_SIZE)
        j.description.assign(data + KELD_COM_MARKER_REQUEST_SIZE, data + size);
    sSrv->jobs.push_back(std::move(j));
    runQueue();
    return 1;
}

// A sub-clip's markers (SRCE) moved to a time code, while the server runs.
void moveSubClipMarkers(uintptr_t clip, uintptr_t time, uintptr_t, uintptr_t)
{
    if (!sSrv) return;
    const auto subClip = uint32_t(clip), tc = uint32_t(time);
    // A separate cursor without a hook: the shared one may be in the middle of a job, and its
    // completions would be taken for that job's.
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kMARK, kCursorFlags, nullptr, nullptr, 0);
    NTM_QUERY *q = c ? NTM_QUERY_NEW(&c->desc) : nullptr;
    bool ok = q && NTM_QUERY_SET_KEY_VALUE(q, kSrce, NTM_KEY_EQUAL, &subClip, nullptr);
    if (ok) {
        NTM_CURS_SET_QUERY(c, q);
        // The cursor has the query now; clearing the pointer keeps the disposal at the end from
        // releasing it a second time.
        q = nullptr;
        ok = NTM_CURS_QUERY(c, nullptr, 1) != 0;
    }
    // A sub-clip without markers gives 0 with ok still true: nothing is written and nothing
    // reported.
    const uint32_t count = ok ? NTM_CURS_RECORD_COUNT(c, 0) : 0;
    if (count) {
        ok = NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1);
        for (uint32_t i = 0; ok && i < count; i++) ok = NTM_CURS_FIELD_SET_BY_VAL(c, 1, kDate, i, tc) != 0;
        ok = ok && NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
    }
    if (!ok) failed("[MSRV] The markers of a sub-clip could not be moved", subClip);
    NTM_QUERY_DISPOSE(&q);
    NTM_CURS_DISPOSE(&c);
}

}  // namespace

int32_t _KELD_COM_MARKER_SRV_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t,
                                      int32_t mode)
{
    auto *bytes = static_cast<uint8_t *>(data);
    if (mode == KELD_IMC_MODE_SWAP_REQUEST && known(code) && bytes && size >= KELD_COM_MARKER_REQUEST_SIZE) {
        for (uint32_t at : kSwapped) CORE_PUT_BE32(bytes + at, CORE_BE(CORE_GET_BE32(bytes + at)));
        return 1;
    }
    if (mode != KELD_IMC_MODE_REQUEST) return 0;
    return request(static_cast<KELDACM_IMC_MSG *>(message), code, bytes, bytes ? size : 0);
}

int32_t KELD_COM_MARKER_SRV_INIT(void)
{
    if (sSrv) return 1;
    NTM_CURS *marks = NTM_CURS_NEW(KELD_COM_BASE_ID, kMARK, kCursorFlags, nullptr, marksHook, 0);
    gKELD_COM_MARKER_SRV_IS_HERE = marks ? 1 : 0;
    if (!marks) return 0;
    sSrv = new (std::nothrow) MarkerServer{{}, false, marks};
    if (!sSrv) {
        NTM_CURS_DISPOSE(&marks);
        failed("[MSRV] No memory for the marker server", 0);
        return 0;
    }
    // Registered last, since request() needs sSrv in place. If it fails, the kill call takes down
    // the cursor and state built above.
    if (!KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_MARKER, _KELD_COM_MARKER_SRV_IMC_HOOK, 0, 0, 0, 0, 0)) {
        failed("[MSRV] 'mcma' could not be registered", 0);
        KELD_COM_MARKER_SRV_KILL();
        return 0;
    }
    return 1;
}

void KELD_COM_MARKER_SRV_KILL(void)
{
    if (!sSrv) return;
    MarkerServer *s = sSrv;
    sSrv = nullptr;   // completions that still come find no server
    // The running job is still in the queue, so it is answered with a failure along with the
    // waiting ones, and no requester is left without a reply.
    for (const Job &j : s->jobs)
        if (j.message) KELDACM_IMC_REPLY(j.message, failureOf(j.code), nullptr, 0, 0);
    NTM_CURS_DISPOSE(&s->marks);
    delete s;
}

void KELD_COM_MARKER_SRV_SUB_CLIP_IN_CHANGED(uint32_t subClip, uint32_t inFrames)
{
    if (!gKELD_COM_MARKER_SRV_IS_HERE || !subClip) return;
    // On a later pass: the caller may be a hook of the clip's own write,
    // which a write of the markers from here would wait for without end.
    if (!CP_ASYNC_NEW_DEFERRED_CALLBACK(0, subClip, SMPTE_FRAMES2TIME(inFrames), 0, 0, moveSubClipMarkers))
        failed("[MSRV] The markers of a sub-clip could not be moved", subClip);
}

// Includes the running job, which leaves the queue only when it ends.
uint32_t _KELD_COM_MARKER_SRV_JOB_COUNT(void) { return sSrv ? uint32_t(sSrv->jobs.size()) : 0; }
