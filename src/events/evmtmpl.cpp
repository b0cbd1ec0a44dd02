/*
 * evmtmpl.cpp -- schedule templates: a due template schedule (BCSC with
 * SCTP) becomes one schedule per template event (STEV): of an existing
 * rundown, of a copy of a template rundown named and numbered from the
 * date, or of a further template (NEXT), which is expanded in its turn.
 *
 * Each expansion is a Work record (by id, never a pointer) that goes
 * through these cursors, each disposed when its step is done:
 *   STEV  the template's events (SCTP = template)
 *   PLST  opened inside a transaction of the event base: the rundown of
 *         the number (NUMB = number), else the template rundown by id
 *   PLEV  the template rundown's events, copied into the new rundown
 * New records are inserted through writer cursors that go once their
 * insertion is done.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "content/comids.h"
#include "core/async.h"
#include "core/datetext.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"
#include "db/trans.h"
#include "events/evmdb.h"
#include "events/evmsched.h"

namespace {

// Takes a char array of exactly five, so a field name that is not four characters long does not
// compile.
constexpr uint32_t F(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kName = F("NAME"), kNumb = F("NUMB"), kBcch = F("BCCH"), kPlst = F("PLST"), kDate = F("DATE"),
                   kBool = F("BOOL"), kSctp = F("SCTP"), kOffs = F("OFFS"), kSeen = F("SEEN"), kNext = F("NEXT"),
                   kDura = F("DURA");
constexpr uint32_t kQueryFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO | NTM_CURS_F_EMPTY_QUERY;   // 0x83
constexpr uint32_t kWriteFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;                            // 3
const char kLocation[] = "KELD EVM Scheduler";

// State of one expansion between asynchronous steps. In the STEV step only station, rundown and
// date are set; stevHook then makes a new record with name and number for each event that needs a
// rundown looked up or copied.
struct Work {
    uint32_t station;
    uint32_t rundown;   // the template; then the template rundown; then the new rundown
    CPT date;
    uint8_t name[64];
    // Length byte first, at most 63 characters. An empty number means no rundown can be looked up
    // by it, so the template rundown is always copied.
    uint8_t number[64];
    // 0 while the PLST cursor answers the search by number, 1 once it was asked for the template
    // rundown by id; rundownFound tells the two answers apart by it.
    uint8_t fetched;
    // Set by copyRundown before rundown is overwritten with the new id; the PLEV query needs it as
    // its key.
    uint32_t templateRundown;
};
uint32_t sWorkIds;
std::map<uint32_t, Work> sWork;          // by id
// Hooks get a cursor, not a work. Writer cursors are not entered here, as they need no work and
// dispose of themselves.
std::map<uint32_t, uint32_t> sCursors;   // cursor sequence id -> work id

const NTM_FIELD *fieldOf(const NTM_CURS *c, uint32_t id) { return NTM_DESC_FIELD_GET(&c->desc, id); }
// Gives 0 when the field cannot be read, as v is preset and the result of the get is not looked
// at.
uint32_t word(const NTM_CURS *c, uint32_t i, uint32_t id)
{
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, 0, id, i, &v, sizeof v);
    return v;
}
// A set field can still count as empty: a record id of 0 and a string with length byte 0 are both
// treated as not filled.
bool filled(const NTM_CURS *c, uint32_t i, uint32_t id)
{
    const NTM_FIELD *f = fieldOf(c, id);
    const uint8_t *rec = NTM_CURS_RECORD_GET_Nth(c, 0, i);
    if (!f || !rec || !NTM_FIELD_FILLED(rec, f)) return false;
    if (f->type == NTM_TYPE_RECID) return NTM_GET<uint32_t>(rec + f->offset) != 0;
    if (f->type >= NTM_TYPE_STR15 && f->type <= NTM_TYPE_PASSWORD) return rec[f->offset] != 0;
    return true;
}
// The buffer must hold 64 bytes. The length is cut to what the field and the buffer hold: a length
// byte of 40 in a 32-byte field gives min(40, 31, 63) = 31 characters.
void text(const NTM_CURS *c, uint32_t i, uint32_t id, uint8_t *out)
{
    out[0] = 0;
    const NTM_FIELD *f = fieldOf(c, id);
    const uint8_t *rec = NTM_CURS_RECORD_GET_Nth(c, 0, i);
    if (!f || !rec || !f->size) return;
    const uint8_t *p = rec + f->offset;
    out[0] = uint8_t(std::min<uint32_t>({p[0], f->size - 1, 63}));
    memcpy(out + 1, p + 1, out[0]);
}
template <class T> T value(const NTM_CURS *c, uint32_t i, uint32_t id)
{
    T v{};
    NTM_CURS_FIELD_GET(c, 0, id, i, &v, sizeof v);
    return v;
}
void hex(uint32_t id, uint8_t *out)
{
    char t[16];
    snprintf(t, sizeof t, "%08X", id);
    STR_C2P(t, out);
}

// The cursor is entered in sCursors before the hook is added and before any query, so the first
// message already finds its work.
NTM_CURS *cursorFor(uint32_t table, uint32_t work, NTM_CURS_HOOK_PROC hook)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, table, kQueryFlags, nullptr, nullptr, 0);
    if (!c) return nullptr;
    sCursors[c->seqId] = work;
    NTM_CURS_ADD_HOOK(c, hook, 0);
    return c;
}
// The sequence id is read and unmapped first, because the cursor cannot be used after the dispose;
// a message that still comes finds no work in workOf and is ignored.
void dropCursor(NTM_CURS *c)
{
    sCursors.erase(c->seqId);
    NTM_CURS_DISPOSE(&c);
}
// Null when the cursor was dropped or its work has ended. The pointer goes into sWork and is good
// only until that work is erased.
Work *workOf(NTM_CURS *c, uint32_t *id)
{
    auto it = sCursors.find(c->seqId);
    if (it == sCursors.end()) return nullptr;
    *id = it->second;
    auto w = sWork.find(it->second);
    return w == sWork.end() ? nullptr : &w->second;
}

// The value is passed raw: a pointer to a 32-bit id for record fields, a length-prefixed string
// for the number. The query object is disposed of whether or not the query started.
bool queryBy(NTM_CURS *c, uint32_t field, const void *v)
{
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    const bool ok = q && NTM_QUERY_SET_KEY_VALUE(q, field, NTM_KEY_EQUAL, v, nullptr) && NTM_CURS_QUERY(c, q, 0);
    NTM_QUERY_DISPOSE(&q);
    return ok;
}

// A writer cursor goes once its insertion is done.
int32_t writerHook(NTM_CURS *c, int32_t code, void *param, uintptr_t)
{
    if (code != NTM_CURS_MSG_INSERTED) return 0;
    if (!static_cast<NTM_CURS_HOOK_PARAM *>(param)->flag)
        CP_CORE_ERRORC("[SCHED] A template's records could not be written", -1, kLocation);
    // Disposed of after success and failure alike; nobody else holds the writer by then.
    NTM_CURS_DISPOSE(&c);
    return 0;
}
// Gives a cursor with n fresh records in its selection, or null when either step fails; the return
// counts on the dispose having cleared c.
NTM_CURS *writer(uint32_t table, uint32_t n)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, table, kWriteFlags, nullptr, nullptr, 0);
    if (c && !NTM_CURS_SELECTION_CREATE(c, n, 1)) NTM_CURS_DISPOSE(&c);
    return c;
}
// Takes over the cursor, so callers must not touch it afterwards. The hook goes on before the
// insertion starts, or its completion could be missed.
void insert(NTM_CURS *c)
{
    NTM_CURS_ADD_HOOK(c, writerHook, 0);
    if (!NTM_CURS_SELECTION_INSERT(c, 0)) {
        CP_CORE_ERRORC("[SCHED] A template's records could not be written", -1, kLocation);
        NTM_CURS_DISPOSE(&c);
    }
}
void setBytes(NTM_CURS *c, uint32_t i, uint32_t field, const void *v, uint32_t size)
{
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, field, i, v, size, NTM_CURS_SET_QUIET);
}

// Last step of a work that has a rundown: writes the BCSC record and erases the work, even when no
// writer could be made. Pointers and references to the work are dead after this call.
void scheduleCreate(uint32_t workId)
{
    auto it = sWork.find(workId);
    if (it == sWork.end()) return;
    Work &w = it->second;
    _KELDEVM_SCHED_LOG("[SCHED] Create rundown schedule", w.name);
    if (NTM_CURS *c = writer(KELDEVM_TABLE_BCSC, 1)) {
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kBcch, 0, w.station);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, kPlst, 0, w.rundown);
        setBytes(c, 0, kDate, &w.date, sizeof w.date);
        insert(c);
    }
    sWork.erase(it);
}

// The template rundown's events copied into the new rundown.
int32_t plevHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    // An aborted query is treated like a finished one: the events read so far are copied and the
    // schedule is made.
    if (code != NTM_CURS_MSG_QUERY_DONE && code != NTM_CURS_MSG_ABORTED) return 0;
    uint32_t id = 0;
    Work *w = workOf(c, &id);
    if (!w) return 0;
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
    NTM_CURS *out = n ? writer(KELDEVM_TABLE_PLEV, n) : nullptr;
    const uint32_t size = c->desc.d.recordSize;
    for (uint32_t i = 0; out && i < n; i++) {
        // Everything but the header, which keeps its fresh id.
        memcpy(out->selection + size_t(i) * size + NTM_HEADER_SIZE, NTM_CURS_RECORD_GET_Nth(c, 0, i) + NTM_HEADER_SIZE,
               size - NTM_HEADER_SIZE);
        // The copied bytes still name the template rundown, so the parent is replaced after the
        // memcpy.
        NTM_CURS_FIELD_SET_BY_VAL(out, 1, kPlst, i, w->rundown);
    }
    if (out) insert(out);
    // Both cursor and work are done with here: w->rundown was needed in the loop, and
    // scheduleCreate erases the work.
    dropCursor(c);
    scheduleCreate(id);
    return 0;
}

// Expects the template rundown as record 0 of found. May erase the work, directly or through
// scheduleCreate, so the caller must not use w afterwards.
void copyRundown(NTM_CURS *found, uint32_t id, Work &w)
{
    _KELDEVM_SCHED_LOG("[SCHED] Rundown Template found, create copy", w.name);
    w.templateRundown = w.rundown;
    NTM_CURS *c = writer(KELDEVM_TABLE_PLST, 1);
    if (!c) {
        sWork.erase(id);
        return;
    }
    // The id exists as soon as the selection does, so events and schedule can refer to the new
    // rundown before its insertion is finished.
    w.rundown = NTM_CURS_RECORD_GET_ID(c, 1, 0);
    // The size counts the length byte: a name of 4 characters is stored as 5 bytes.
    setBytes(c, 0, kName, w.name, w.name[0] + 1u);
    setBytes(c, 0, kNumb, w.number, w.number[0] + 1u);
    setBytes(c, 0, kDate, &w.date, sizeof w.date);
    const CPD dura = value<CPD>(found, 0, kDura);
    setBytes(c, 0, kDura, &dura, sizeof dura);
    insert(c);
    NTM_CURS *events = cursorFor(KELDEVM_TABLE_PLEV, id, plevHook);
    // When the events cannot be queried the new rundown is still scheduled, only without events.
    if (!events || !queryBy(events, kPlst, &w.templateRundown)) {
        if (events) dropCursor(events);
        scheduleCreate(id);
    }
}

// Runs up to twice per work on the same cursor. First pass, by number: a hit schedules that
// rundown, so a repeated expansion with the same number makes no second copy; no hit starts the
// fetch by id. Second pass, by id: a hit is copied, no hit ends the work.
void rundownFound(NTM_CURS *c)
{
    uint32_t id = 0;
    Work *w = workOf(c, &id);
    if (!w) return;
    const bool records = NTM_CURS_RECORD_COUNT(c, 0) > 0;
    if (records && !w->fetched) {
        _KELDEVM_SCHED_LOG("[SCHED] Found existing rundown", w->number);
        w->rundown = NTM_CURS_RECORD_GET_ID(c, 0, 0);
        dropCursor(c);
        scheduleCreate(id);
    } else if (records) {
        // The copy reads the duration from this cursor, so it is dropped only afterwards.
        copyRundown(c, id, *w);
        dropCursor(c);
    } else if (!w->fetched) {
        // Set before the fetch, whose completion comes back through this function and must be
        // taken as the second answer.
        w->fetched = 1;
        if (!NTM_CURS_FETCH_BY_ID(c, &w->rundown, 1, 0, 0)) {
            dropCursor(c);
            sWork.erase(id);
        }
    } else {
        uint8_t info[16];
        hex(w->rundown, info);
        _KELDEVM_SCHED_LOG("[SCHED] Rundown Template not found", info, -1);
        dropCursor(c);
        sWork.erase(id);
    }
}

int32_t plstHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    if (code == NTM_CURS_MSG_QUERY_DONE || code == NTM_CURS_MSG_ABORTED) rundownFound(c);
    return 0;
}

// Inside the transaction: the PLST cursor of the work, then the end.
int32_t transHook(uint32_t number, int32_t msg, uintptr_t workId)
{
    if (msg != kNTM_TRANSACTION_BEGIN) return 0;
    NTM_BASE_TRANSACTION_END(KELD_EVM_BASE_ID, number);
    // The request carried only the id, so a work cleared by _KELDEVM_SCHED_TMPL_KILL in the
    // meantime is simply not found.
    auto it = sWork.find(uint32_t(workId));
    if (it == sWork.end()) return 0;
    Work &w = it->second;
    NTM_CURS *c = cursorFor(KELDEVM_TABLE_PLST, uint32_t(workId), plstHook);
    if (!c) {
        sWork.erase(it);
        return 0;
    }
    if (!w.number[0]) {
        rundownFound(c);   // no number: straight to the template rundown
    } else if (!queryBy(c, kNumb, w.number)) {
        dropCursor(c);
        sWork.erase(uint32_t(workId));
    }
    return 1;
}

// Ids start at 1 and the counter is not reset by the kill, so a late transaction cannot pick up a
// newer work.
uint32_t newWork(const Work &w)
{
    const uint32_t id = ++sWorkIds;
    sWork[id] = w;
    return id;
}

// One BCSC record to write. A nextTemplate other than 0 decides that it is a template schedule;
// otherwise rundown is used.
struct NewSchedule {
    uint32_t station, rundown, nextTemplate;
    CPT date;
};

// The template's events, in cursor order.
int32_t stevHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    if (code != NTM_CURS_MSG_QUERY_DONE && code != NTM_CURS_MSG_ABORTED) return 0;
    uint32_t id = 0;
    Work *w = workOf(c, &id);
    if (!w) return 0;
    // Copied because the template's work ends here; from now on each event stands for itself.
    const Work base = *w;
    sWork.erase(id);
    std::vector<NewSchedule> made;
    for (uint32_t i = 0, n = NTM_CURS_RECORD_COUNT(c, 0); i < n; i++) {
        CPT date = base.date;
        CPD offs = value<CPD>(c, i, kOffs);
        // Each event counts from the schedule's own date, not from the event before: 20:00 with an
        // offset of 30 minutes gives 20:30.
        CPT_ADD_DURATION(&date, &offs);
        // A further template wins over all rundown fields of the event.
        if (filled(c, i, kNext)) {
            made.push_back({base.station, 0, word(c, i, kNext), date});
            continue;
        }
        const bool copy = value<uint8_t>(c, i, kSeen) != 0;
        const uint32_t rundown = filled(c, i, kPlst) ? word(c, i, kPlst) : 0;
        // Neither a copy nor a number is asked for: the rundown is scheduled as it is, and an
        // event without one is skipped.
        if (!copy && !filled(c, i, kNumb)) {
            if (!rundown) continue;
            uint8_t info[16];
            hex(rundown, info);
            _KELDEVM_SCHED_LOG("[SCHED] Create rundown schedule", info);
            made.push_back({base.station, rundown, 0, date});
            continue;
        }
        Work x{};
        x.station = base.station;
        x.rundown = rundown;
        x.date = date;
        uint8_t pattern[64];
        text(c, i, kName, pattern);
        CPT_TO_FORMAT_STRING(&date, pattern, x.name);
        x.name[0] = std::min<uint8_t>(x.name[0], 63);
        text(c, i, kNumb, pattern);
        // Without a pattern the number stays empty, which sends transHook straight to the template
        // rundown.
        if (pattern[0]) CPT_TO_FORMAT_STRING(&date, pattern, x.number);
        x.number[0] = std::min<uint8_t>(x.number[0], 63);
        const uint32_t wid = newWork(x);
        // The work must be in sWork before the request, since transHook gets nothing but its id.
        if (!NTM_BASE_TRANSACTION_REQUEST(KELD_EVM_BASE_ID, transHook, wid, 0)) {
            CP_CORE_ERRORC("[SCHED] No transaction for a template's rundown", -1, kLocation);
            sWork.erase(wid);
        }
    }
    if (!made.empty())
        if (NTM_CURS *out = writer(KELDEVM_TABLE_BCSC, uint32_t(made.size()))) {
            const uint8_t off = 0;
            for (uint32_t i = 0; i < made.size(); i++) {
                const NewSchedule &m = made[i];
                NTM_CURS_FIELD_SET_BY_VAL(out, 1, kBcch, i, m.station);
                setBytes(out, i, kDate, &m.date, sizeof m.date);
                setBytes(out, i, kBool, &off, 1);
                // A record with SCTP is a template schedule again and gets expanded when due; one
                // with PLST plays a rundown.
                NTM_CURS_FIELD_SET_BY_VAL(out, 1, m.nextTemplate ? kSctp : kPlst, i,
                                          m.nextTemplate ? m.nextTemplate : m.rundown);
            }
            insert(out);
        }
    dropCursor(c);
    return 0;
}

}  // namespace

// The found cursor stays the caller's. Each record gets its own work and STEV cursor, so a failure
// on one does not stop the others.
void _KELDEVM_SCHED_TMPL_EXPAND(NTM_CURS *found)
{
    for (uint32_t i = 0, n = NTM_CURS_RECORD_COUNT(found, 0); i < n; i++) {
        Work w{};
        w.station = word(found, i, kBcch);
        w.rundown = word(found, i, kSctp);
        w.date = value<CPT>(found, i, kDate);
        const uint32_t id = newWork(w);
        NTM_CURS *c = cursorFor(KELDEVM_TABLE_STEV, id, stevHook);
        // The key is taken from the local copy, which stays valid even if the hook erases the work
        // in sWork.
        if (!c || !queryBy(c, kSctp, &w.rundown)) {
            CP_CORE_ERRORC("[SCHED] Cannot read a template's events", -1, kLocation);
            if (c) dropCursor(c);
            sWork.erase(id);
        }
    }
}

// Counts the expansions still under way; insertions left to their writer cursors are not included.
uint32_t _KELDEVM_SCHED_TMPL_WORK(void) { return uint32_t(sWork.size()); }

void _KELDEVM_SCHED_TMPL_KILL(void)
{
    for (auto it = sCursors.begin(); it != sCursors.end();) {
        NTM_CURS *c = NTM_CURS_FIND_BY_ID(it->first);
        // Unmapped before the dispose, so that a hook called by it finds no work; erase also hands
        // back the next position.
        it = sCursors.erase(it);
        if (c) NTM_CURS_DISPOSE(&c);
    }
    sWork.clear();
}
