/*
 * evmplsrv.cpp -- the playlist server (evmplsrv.h).
 *
 * A job runs whole inside the begin of its transaction on the event base:
 * its reads, then its writes (which join the transaction), then the end.
 * The transaction's end hook schedules the 3338, answers the sender and
 * frees the job.
 */
#include "events/evmplsrv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "app/acmadmit.h"
#include "app/acmrec.h"
#include "app/appl.h"
#include "app/imc.h"
#include "app/sysmess.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "core/async.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/compare.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"
#include "db/trans.h"
#include "events/evmdb.h"
#include "events/evmeng.h"
#include "events/evmplst.h"

// Keeps the events of a playlist in step with two sources of change: command and status requests
// that arrive through the message hook, and deletions of clips or projects seen by two watching
// cursors. Both a command request and a seen deletion become a Job passed to start, which asks for
// a transaction; transactionHook then edits the rows through Edit and write. A status request
// makes no job: it is forwarded to the handler table and answered at once. Everything hangs on
// sSrv, which init sets and kill clears, and callbacks test it because they can run after the
// server has gone.
KELDEVM_XMLI_HANDLERS gKELDEVM_XMLI_HANDLERS;

namespace {

constexpr uint32_t kPlst = CP_FOURCC("PLST"), kIdx = CP_FOURCC("IDXx"), kName = CP_FOURCC("NAME"),
                   kFrom = CP_FOURCC("FROM"), kTo = CP_FOURCC("TO  "), kProj = CP_FOURCC("PROJ"),
                   kClip = CP_FOURCC("CLIP"), kOffs = CP_FOURCC("OFFS"), kThid = CP_FOURCC("THID"),
                   kThidId = CP_FOURCC("ID  "), kServ = CP_FOURCC("SERV"), kText = CP_FOURCC("TEXT"), kProjTable = CP_FOURCC("PROJ");
// Marks a deleted event in Edit, and also serves as the open upper bound of shift, meaning every
// order from lo upwards.
constexpr uint32_t kGone = 0xFFFFFFFF;
// Deleted ids are looked up in groups of this size, so 23 ids make three queries of 10, 10 and 3
// values.
constexpr uint32_t kIdsPerQuery = 10;
constexpr uint32_t kKeyMax = 255;
const char kLocation[] = "KELD EVM";

// Owned by the server's job list from start until forget or the kill deletes it. The command words
// are a copy, since the job runs when its transaction begins and not while the request is being
// handled.
struct Job {
    KELDACM_IMC_MSG *message;   // null: a job of the server's own
    uint32_t transaction;
    // Every edit of the job is confined to this playlist; events of others are read only as the
    // source of a move.
    uint32_t playlist;
    std::vector<uint32_t> cmd;   // n commands of 4 words
};

struct Server {
    NTM_CURS *clips = nullptr, *projects = nullptr;   // watching deletions
    // Holds each job from before its transaction is requested until the transaction has ended, so
    // its size is the number of requests in flight that command compares with its limit.
    std::vector<Job *> jobs;
    std::map<uint32_t, CP_ASYNC_REC *> done;   // playlists whose 3338 is due
};
// Null before init and after kill. Code reached from a hook or a delayed call must test it before
// use; start does not, so its callers have to.
Server *sSrv;

// A PLEV row as the job sees it.
struct Ev {
    uint32_t id = 0, idx = 0, clip = 0, proj = 0, from = 0, to = 0;
    uint8_t name[64] = {};
    // write uses this to copy the original record into the selection it modifies; new records are
    // written through a cursor of their own and need no row.
    int32_t row = -1;   // in the playlist's cursor; -1 a new one
    bool changed = false;
};

// Logs the reason and answers the sender, so a caller that refuses must return without replying
// again or starting a job for the message.
void refuse(KELDACM_IMC_MSG *m, uint32_t code, const char *why, uint32_t value)
{
    char info[96];
    snprintf(info, sizeof info, "'mevm' code %u: %s %u", code, why, value);
    CP_CORE_MESSAGEC("[PLST] Request not taken", -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
    KELDACM_IMC_REPLY(m, KELDEVM_PLST_REFUSED, nullptr, 0, 0);
}

// The caller owns the cursor and must dispose it. With transaction 0 it reads outside any
// transaction, as the deletion watcher does; a cursor that cannot join the given transaction is
// dropped and null is returned, so no write can slip out on its own.
NTM_CURS *eventRows(uint32_t table, uint32_t transaction)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr, nullptr, 0);
    if (c && transaction && !NTM_CURS_SET_TRANSACTION(c, transaction)) NTM_CURS_DISPOSE(&c);
    if (!c) CP_CORE_ERRORC("[PLST] No cursor on the event base", -1, kLocation);
    return c;
}

// A query of the rows whose field equals any of the values; 1 done.
bool queryAny(NTM_CURS *c, uint32_t field, const uint32_t *values, uint32_t n)
{
    if (!c || !n) return false;
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    bool ok = q != nullptr;
    // The first value sets the key and the later ones are added to it. The add takes the address
    // of q because it may replace the query, so q must be read again after each call.
    for (uint32_t i = 0; ok && i < n; i++)
        ok = i ? NTM_QUERY_ADD_KEY_VALUE(&q, field, NTM_KEY_EQUAL, &values[i], nullptr, 1) != 0
               : NTM_QUERY_SET_KEY_VALUE(q, field, NTM_KEY_EQUAL, &values[i], nullptr) != 0;
    ok = ok && NTM_CURS_QUERY(c, q, 1);
    NTM_QUERY_DISPOSE(&q);
    if (!ok) CP_CORE_ERRORC("[PLST] A query failed", -1, kLocation);
    return ok;
}

Ev evAt(const NTM_CURS *c, uint32_t i)
{
    Ev e;
    e.id = NTM_CURS_RECORD_GET_ID(c, 0, i);
    e.idx = KELDCOM_ROWS_WORD(c, 0, kIdx, i);
    e.clip = KELDCOM_ROWS_WORD(c, 0, kClip, i);
    e.proj = KELDCOM_ROWS_WORD(c, 0, kProj, i);
    e.from = KELDCOM_ROWS_WORD(c, 0, kFrom, i);
    e.to = KELDCOM_ROWS_WORD(c, 0, kTo, i);
    NTM_CURS_FIELD_GET(c, 0, kName, i, e.name, sizeof e.name);
    e.row = int32_t(i);
    return e;
}

// The content rows of these ids: id -> row index in c.
std::map<uint32_t, uint32_t> contentRows(NTM_CURS *c, std::vector<uint32_t> ids)
{
    std::map<uint32_t, uint32_t> at;
    // Several events may show the same clip or project, so duplicates are removed and each id is
    // fetched once. An id without a row is simply absent from the map, which calculate takes as a
    // source that is gone.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (!c || ids.empty() || !NTM_CURS_FETCH_BY_ID(c, ids.data(), uint32_t(ids.size()), 1, 0)) return at;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) at[NTM_CURS_RECORD_GET_ID(c, 0, i)] = i;
    return at;
}

uint32_t framesOf(const NTM_CURS *c, uint32_t field, uint32_t i)
{
    CPD d{};
    return NTM_CURS_FIELD_GET(c, 0, field, i, &d, sizeof d) ? CPD_TO_FRAMES(&d) : 0;
}

/* ---- a job's edits ---- */

struct Edit {
    Job *job;
    // Filled once by run and not resized afterwards, so the pointers that selected returns stay
    // valid through all edits.
    std::vector<Ev> sel;    // the playlist's events by order; id kGone once deleted
    std::vector<Ev> news;   // records to insert
    std::vector<uint32_t> deleted;
    // The highest order in use; an append takes highest + 1. Deletions do not lower it, which is
    // harmless because run applies them after every add and move.
    uint32_t highest = 0;
    NTM_CURS *moved = nullptr;   // the moved events, of any playlist

    Ev *selected(uint32_t id)
    {
        // Id 0 belongs to records not inserted yet and kGone to deleted ones, so neither can be
        // the target of a command. An unknown id also gives null, which add and move read as "at
        // the end".
        if (!id || id == kGone) return nullptr;
        for (Ev &e : sel)
            if (e.id == id) return &e;
        return nullptr;
    }
    // Every order in [lo, hi) of the selection and the new records moves by d.
    void shift(uint32_t lo, uint32_t hi, int32_t d)
    {
        // New records shift along with the existing ones, otherwise a later command in the same
        // job would give two events the same order. Deleted events keep their old order and are
        // passed over.
        for (auto *list : {&sel, &news})
            for (Ev &e : *list)
                if (e.id != kGone && e.idx >= lo && e.idx < hi) {
                    e.idx = uint32_t(int32_t(e.idx) + d);
                    e.changed = true;
                }
    }
    void add(uint32_t thing, uint32_t id, uint32_t before)
    {
        if (thing != KELDEVM_PLST_THING_CLIP && thing != KELDEVM_PLST_THING_PROJ) return;
        uint32_t order = highest + 1;
        // The new event takes the order of the one it goes before, and that one and all after it
        // step up. With orders 1, 2, 3 an add before the second gets 2, the others become 1, 3, 4
        // and highest becomes 4. The order is read before the shift because b points into the
        // shifted list.
        if (const Ev *b = selected(before)) {
            order = b->idx;
            shift(order, kGone, 1);   // the new records too: orders stay unique
        }
        Ev e;
        e.idx = order;
        (thing == KELDEVM_PLST_THING_CLIP ? e.clip : e.proj) = id;
        news.push_back(e);
        highest++;
    }
    void move(uint32_t a, uint32_t b)
    {
        const Ev *target = selected(b);
        // The target's order is taken before anything shifts; without a target the event goes
        // behind the last one.
        const uint32_t t = target ? target->idx : highest + 1;
        const int32_t at = moved ? NTM_CURS_RECORD_FIND_BY_ID(moved, 0, a) : -1;
        if (at < 0) return;
        // The row comes from the cursor that run fetched before any edit, as sel holds this
        // playlist's events alone and could not tell where a foreign event lives. The foreign
        // event itself stays in its playlist.
        if (KELDCOM_ROWS_WORD(moved, 0, kPlst, uint32_t(at)) != job->playlist) {
            // From another playlist: a copy of its clip or project goes in.
            if (const uint32_t clip = KELDCOM_ROWS_WORD(moved, 0, kClip, uint32_t(at)))
                add(KELDEVM_PLST_THING_CLIP, clip, b);
            else if (const uint32_t proj = KELDCOM_ROWS_WORD(moved, 0, kProj, uint32_t(at)))
                add(KELDEVM_PLST_THING_PROJ, proj, b);
            return;
        }
        Ev *e = selected(a);
        if (!e) return;
        const uint32_t s = e->idx;
        if (s == t) return;
        // Moving down, the events between close the gap and the event lands just before the
        // target: from order 2 to before order 5, orders 3 and 4 become 2 and 3 and the event gets
        // 4. Moving up, from 4 to before 2, orders 2 and 3 become 3 and 4 and the event gets 2.
        if (s < t) {
            shift(s + 1, t, -1);
            e->idx = t - 1;
        } else {
            shift(t, s, 1);
            e->idx = t;
        }
        e->changed = true;
    }
    void del(uint32_t a)
    {
        Ev *e = selected(a);
        if (!e) return;
        const uint32_t d = e->idx;
        // The id must be saved before it is overwritten with kGone, since write finds the row to
        // delete by it. Then the gap closes: deleting order 2 of 1 to 4 turns 3 and 4 into 2 and
        // 3.
        deleted.push_back(e->id);
        e->id = kGone;
        shift(d + 1, kGone, -1);
    }

    // In, out and name from the clips and projects.
    void calculate(NTM_CURS *clips, NTM_CURS *projects)
    {
        // Holds pointers into both sel and news, so no event may be added while it is in use; run
        // calls this after the last command.
        std::vector<Ev *> walk;
        std::vector<uint32_t> clipIds, projIds;
        for (auto *list : {&sel, &news})
            for (Ev &e : *list)
                if (e.id != kGone && e.idx) {
                    walk.push_back(&e);
                    if (e.clip) clipIds.push_back(e.clip);
                    else if (e.proj) projIds.push_back(e.proj);
                }
        std::stable_sort(walk.begin(), walk.end(), [](const Ev *x, const Ev *y) { return x->idx < y->idx; });
        const auto clipAt = contentRows(clips, clipIds), projAt = contentRows(projects, projIds);
        uint32_t last = 0;
        for (Ev *e : walk) {
            // Of events that share an order only the first in the walk is calculated. Order 0
            // never gets here, which makes 0 a usable start value for last.
            if (e->idx == last) continue;
            last = e->idx;
            uint32_t in = 0, out = 0;
            uint8_t source[64] = {};
            bool project = false;
            if (e->clip) {
                if (auto it = clipAt.find(e->clip); it != clipAt.end()) {
                    in = KELDCOM_ROWS_WORD(clips, 0, kFrom, it->second);
                    // TO on the clip counts back from OFFS, while the event stores the position
                    // itself: with OFFS at 500 frames and TO at 40, out becomes 460. A clip that
                    // was not found leaves both in and out at 0.
                    out = framesOf(clips, kOffs, it->second) - KELDCOM_ROWS_WORD(clips, 0, kTo, it->second);
                    NTM_CURS_FIELD_GET(clips, 0, kName, it->second, source, sizeof source);
                }
            } else if (e->proj) {
                project = true;
                if (auto it = projAt.find(e->proj); it != projAt.end())
                    NTM_CURS_FIELD_GET(projects, 0, kName, it->second, source, sizeof source);
            }
            if (e->from != in || e->to != out) {
                e->from = in;
                e->to = out;
                e->changed = true;
            }
            // A clip's name only fills an empty event name, so a name already given to the event
            // survives. A project event follows its project's name whenever the two differ. An
            // empty source name never overwrites anything.
            if (source[0] && (!e->name[0] || (project && STR_COMPARE(e->name, source) != 0))) {
                memcpy(e->name, source, sizeof e->name);
                e->changed = true;
            }
        }
    }
};

// Writes to selection 1 of the cursor, the one that write builds for modifying or inserting. The
// name is a length byte followed by its characters, hence the length plus one.
bool setFields(NTM_CURS *c, uint32_t i, const Ev &e, uint32_t playlist)
{
    return NTM_CURS_FIELD_SET_BY_VAL(c, 1, kPlst, i, playlist) && NTM_CURS_FIELD_SET_BY_VAL(c, 1, kIdx, i, e.idx) &&
           NTM_CURS_FIELD_SET_BY_VAL(c, 1, kClip, i, e.clip) && NTM_CURS_FIELD_SET_BY_VAL(c, 1, kProj, i, e.proj) &&
           NTM_CURS_FIELD_SET_BY_VAL(c, 1, kFrom, i, e.from) && NTM_CURS_FIELD_SET_BY_VAL(c, 1, kTo, i, e.to) &&
           NTM_CURS_FIELD_SET_EXTENDED(c, 1, kName, i, e.name, uint32_t(e.name[0]) + 1, 0);
}

// Deletes, modifies and inserts; false when a write failed (logged).
bool write(Edit &ed, NTM_CURS *plev, uint32_t transaction)
{
    bool ok = true;
    if (!ed.deleted.empty()) {
        // Selection 1 is the work area for both deleting and modifying, so it is emptied before
        // each use; a record left from the deletes would shift the indexes that setFields relies
        // on.
        NTM_CURS_DATA_DISPOSE(plev, 1);
        for (const uint32_t id : ed.deleted) {
            const int32_t i = NTM_CURS_RECORD_FIND_BY_ID(plev, 0, id);
            // The copy is on the left so that every row is tried even after one failed; the delete
            // below still runs only if all of them were copied.
            if (i >= 0) ok = NTM_CURS_RECORD_TO_SELECTION(plev, plev, uint32_t(i), 0) && ok;
        }
        ok = ok && NTM_CURS_SELECTION_DELETE(plev, 1);
    }
    std::vector<const Ev *> changed;
    for (const Ev &e : ed.sel)
        if (e.id != kGone && e.changed) changed.push_back(&e);
    if (ok && !changed.empty()) {
        NTM_CURS_DATA_DISPOSE(plev, 1);
        // Records land in selection 1 in the order they are added, so the k-th changed event is
        // the record at index k there, whatever its row in the read data was.
        for (uint32_t k = 0; ok && k < changed.size(); k++)
            ok = NTM_CURS_RECORD_TO_SELECTION(plev, plev, uint32_t(changed[k]->row), 0) &&
                 setFields(plev, k, *changed[k], ed.job->playlist);
        ok = ok && NTM_CURS_SELECTION_MODIFY(plev, 1);
    }
    if (ok && !ed.news.empty()) {
        // The inserts use a fresh cursor in the same transaction, so plev keeps its rows and its
        // selection untouched.
        NTM_CURS *c = eventRows(KELDEVM_TABLE_PLEV, transaction);
        ok = c && NTM_CURS_SELECTION_CREATE(c, uint32_t(ed.news.size()), 1);
        for (uint32_t k = 0; ok && k < ed.news.size(); k++) ok = setFields(c, k, ed.news[k], ed.job->playlist);
        ok = ok && NTM_CURS_SELECTION_INSERT(c, 1);
        NTM_CURS_DISPOSE(&c);
    }
    if (!ok) CP_CORE_ERRORC("[PLST] The playlist's events were not all written", -1, kLocation);
    return ok;
}

// Called from the begin message, with the number of the transaction that all event reads and
// writes must join. If the playlist's rows cannot be read, nothing is edited and only the cursors
// are released.
void run(Job *job, uint32_t transaction)
{
    NTM_CURS *plev = eventRows(KELDEVM_TABLE_PLEV, transaction);
    NTM_CURS *clips = KELDCOM_ROWS_NEW(KELD_COM_T_CLIP, KELD_COM_NO_TURN);
    NTM_CURS *projects = KELDCOM_ROWS_NEW(kProjTable, KELD_COM_NO_TURN);
    Edit ed{job, {}, {}, {}, 0, nullptr};
    const uint32_t n = uint32_t(job->cmd.size() / 4);
    std::vector<uint32_t> movedIds;
    // The moved events are fetched together up front, because a move may name an event of another
    // playlist and must learn its playlist, clip and project.
    for (uint32_t k = 0; k < n; k++)
        if (job->cmd[4 * k] == KELDEVM_PLST_CMD_MOVE) movedIds.push_back(job->cmd[4 * k + 1]);
    if (!movedIds.empty()) {
        ed.moved = eventRows(KELDEVM_TABLE_PLEV, transaction);
        if (ed.moved) NTM_CURS_FETCH_BY_ID(ed.moved, movedIds.data(), uint32_t(movedIds.size()), 1, 0);
    }
    if (plev && KELDCOM_ROWS_WHERE(plev, kPlst, job->playlist)) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(plev, 0); i++) ed.sel.push_back(evAt(plev, i));
        // Orders the list by idx; events with equal orders stay in the order in which they were
        // read.
        std::stable_sort(ed.sel.begin(), ed.sel.end(), [](const Ev &x, const Ev &y) { return x.idx < y.idx; });
        for (const Ev &e : ed.sel) ed.highest = std::max(ed.highest, e.idx);
        // Commands run by kind, not in the order they were sent: all adds, then all moves, then
        // all deletes. So an add or move may name as its target an event that the same request
        // deletes, and still finds its place.
        for (const uint32_t kind : {KELDEVM_PLST_CMD_ADD, KELDEVM_PLST_CMD_MOVE, KELDEVM_PLST_CMD_DELETE})
            for (uint32_t k = 0; k < n; k++) {
                const uint32_t *w = &job->cmd[4 * k];
                if (w[0] != kind) continue;
                if (kind == KELDEVM_PLST_CMD_ADD) ed.add(w[1], w[2], w[3]);
                else if (kind == KELDEVM_PLST_CMD_MOVE && w[1] != w[2]) ed.move(w[1], w[2]);
                else if (kind == KELDEVM_PLST_CMD_DELETE) ed.del(w[1]);
            }
        ed.calculate(clips, projects);
        write(ed, plev, transaction);
    }
    NTM_CURS_DISPOSE(&ed.moved);
    NTM_CURS_DISPOSE(&projects);
    NTM_CURS_DISPOSE(&clips);
    NTM_CURS_DISPOSE(&plev);
}

int32_t broadcastDone(int32_t, uintptr_t refcon)
{
    const auto playlist = uint32_t(refcon);
    // The entry goes before the broadcast, so a job that ends from now on schedules a new one.
    if (sSrv) sSrv->done.erase(playlist);
    KELDACM_IMC_BROADCAST_EVENT(KELDACM_EVENT_PLAYLIST_DONE, &playlist, sizeof playlist, 0);
    return 0;
}

// The only way a job leaves while the server lives; it must be off the list before it is deleted,
// or the kill would meet a dangling pointer.
void forget(Job *job)
{
    if (sSrv) sSrv->jobs.erase(std::remove(sSrv->jobs.begin(), sSrv->jobs.end(), job), sSrv->jobs.end());
    delete job;
}

int32_t transactionHook(uint32_t number, int32_t msg, uintptr_t userData)
{
    auto *job = reinterpret_cast<Job *>(userData);
    if (msg == kNTM_TRANSACTION_BEGIN) {
        run(job, number);
        // The end message frees the job, so nothing after this call may touch it.
        NTM_BASE_TRANSACTION_END(KELD_EVM_BASE_ID, number);
        return 1;
    }
    if (msg != kNTM_TRANSACTION_END) return 0;
    // Jobs that end while a broadcast for their playlist is pending share it: three quick edits of
    // playlist 7 give one message. If no delay can be set up, the broadcast goes out at once
    // instead of being lost.
    if (sSrv && !sSrv->done.count(job->playlist)) {
        CPD delay{};
        delay.frames = KELDEVM_PLST_DONE_FRAMES;
        CP_ASYNC_REC *rec = nullptr;
        if (CP_ASYNC_NEW_DELAY(&rec, 0, &delay, broadcastDone, job->playlist)) sSrv->done[job->playlist] = rec;
        else broadcastDone(0, job->playlist);
    }
    // The reply must come before forget, as the message pointer is read from the job. Jobs made by
    // contentDeleted have no message and end silently.
    if (job->message) KELDACM_IMC_REPLY(job->message, 0, nullptr, 0, 0);
    forget(job);
    return 0;
}

// 1 when the job was queued; the job is gone otherwise.
bool start(KELDACM_IMC_MSG *message, uint32_t playlist, std::vector<uint32_t> cmd)
{
    auto *job = new (std::nothrow) Job{message, 0, playlist, std::move(cmd)};
    if (!job) return false;
    // Listed before the request so that forget can undo both the listing and the allocation when
    // no transaction is given. The message is left unanswered in that case; the caller replies.
    sSrv->jobs.push_back(job);
    job->transaction =
        NTM_BASE_TRANSACTION_REQUEST(KELD_EVM_BASE_ID, transactionHook, reinterpret_cast<uintptr_t>(job), 0);
    if (job->transaction) return true;
    CP_CORE_ERRORC("[PLST] No transaction on the event base", -1, kLocation);
    forget(job);
    return false;
}

void command(KELDACM_IMC_MSG *m, const uint8_t *data, uint32_t size)
{
    // Stays zero when the request is too short to hold a head, so the count check below refuses it
    // without reading past the data.
    uint32_t head[2] = {};
    if (data && size >= KELDEVM_PLST_CMD_HEAD) memcpy(head, data, sizeof head);
    const uint32_t n = head[1];
    // The count is checked against its limits before the size is worked out from it, and the size
    // must match exactly; a request with a few bytes more or less is refused whole.
    if (!data || n < 1 || n > KELDEVM_PLST_CMDS_MAX || size != KELDEVM_PLST_CMD_HEAD + KELDEVM_PLST_CMD_ITEM * n)
        return refuse(m, KELDEVM_PLST_CMD_CODE, "size", size);
    if (!KELDACM_IMC_PERMITTED(m, KELDACM_RIGHTS_PLAYLISTS, NTM_ACCESS_MODIFY))
        return refuse(m, KELDEVM_PLST_CMD_CODE, "no right to modify playlists for the pipe", KELDACM_IMC_MSG_PIPE(m));
    // Limits requests only. Deletions found by contentDeleted go straight to start, so they are
    // not dropped when the list is full, though they count towards the limit here.
    if (sSrv->jobs.size() >= KELDEVM_PLST_JOBS_MAX)
        return refuse(m, KELDEVM_PLST_CMD_CODE, "jobs waiting", uint32_t(sSrv->jobs.size()));
    std::vector<uint32_t> cmd(4 * n);
    memcpy(cmd.data(), data + KELDEVM_PLST_CMD_HEAD, 4 * n * sizeof(uint32_t));
    if (!start(m, head[0], std::move(cmd))) refuse(m, KELDEVM_PLST_CMD_CODE, "no job for playlist", head[0]);
}

/* ---- event status ---- */

void forwardStatus(const uint8_t *msg)
{
    uint32_t w[6];
    memcpy(w, msg, sizeof w);
    const uint32_t ids[3] = {w[1], w[2], w[4]};   // playlist, project, clip
    NTM_CURS *c = KELDCOM_ROWS_NEW(kThid, KELD_COM_NO_TURN);
    // Three ids are needed, so fewer than three rows cannot name all of them for any server and
    // the grouping is skipped.
    if (c && queryAny(c, kThidId, ids, 3) && NTM_CURS_RECORD_COUNT(c, 0) >= 3) {
        struct Key {
            uint32_t serv, id;
            uint8_t text[256];
        };
        std::vector<Key> keys;
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
            Key k{KELDCOM_ROWS_WORD(c, 0, kServ, i), KELDCOM_ROWS_WORD(c, 0, kThidId, i), {}};
            NTM_CURS_FIELD_GET(c, 0, kText, i, k.text, sizeof k.text);
            if (k.text[0] > kKeyMax) k.text[0] = kKeyMax;
            if (k.serv) keys.push_back(k);
        }
        // Brings the keys of one server together, so that the loop below can take each run of
        // equal serv values as a group. Rows with serv 0 were left out above.
        std::stable_sort(keys.begin(), keys.end(), [](const Key &x, const Key &y) { return x.serv < y.serv; });
        for (size_t i = 0; i < keys.size();) {
            uint8_t found[3][256] = {};
            bool have[3] = {};
            size_t j = i;
            // Collects the texts for playlist, project and clip within one group; j ends at the
            // first key of the next server. If a server has two rows for one id, the later one
            // wins.
            for (; j < keys.size() && keys[j].serv == keys[i].serv; j++)
                for (int k = 0; k < 3; k++)
                    if (keys[j].id == ids[k]) {
                        memcpy(found[k], keys[j].text, sizeof found[k]);
                        have[k] = true;
                    }
            // A server hears of the status only if it has a key for all three things. The status
            // word is cut to its low 16 bits, so -1 is passed as 65535.
            if (have[0] && have[1] && have[2] && gKELDEVM_XMLI_HANDLERS.eventStatus)
                gKELDEVM_XMLI_HANDLERS.eventStatus(keys[i].serv, found[0], found[1], w[3], found[2],
                                                   uint16_t(int16_t(w[5])), msg[24]);
            i = j;
        }
    }
    NTM_CURS_DISPOSE(&c);
}

void status(KELDACM_IMC_MSG *m, const uint8_t *data, uint32_t size)
{
    if (!data || size != KELDEVM_PLST_STATUS_SIZE) return refuse(m, KELDEVM_PLST_STATUS_CODE, "size", size);
    if (!KELDACM_IMC_PERMITTED(m, KELDACM_RIGHTS_PLAYLISTS, NTM_ACCESS_MODIFY))
        return refuse(m, KELDEVM_PLST_STATUS_CODE, "no right to modify playlists for the pipe",
                      KELDACM_IMC_MSG_PIPE(m));
    int32_t st;
    memcpy(&st, data + 20, sizeof st);
    CP_CORE_MESSAGEC("Rundown event status", st + 1, nullptr, kLocation, 0, CP_MSG_LEVEL_2);
    // Runs before the reply and its outcome is not reported: the sender gets 0 even if no server
    // had the keys.
    forwardStatus(data);
    KELDACM_IMC_REPLY(m, 0, nullptr, 0, 0);
}

void swap(uint8_t *p)
{
    uint32_t v;
    // Copied through memcpy because the words lie in a byte buffer that need not be aligned.
    memcpy(&v, p, sizeof v);
    v = __builtin_bswap32(v);
    memcpy(p, &v, sizeof v);
}

int32_t convert(uint32_t code, uint8_t *data, uint32_t size)
{
    if (!data) return 0;
    if (code == KELDEVM_PLST_STATUS_CODE) {
        if (size != KELDEVM_PLST_STATUS_SIZE) return 0;
        // Swaps the six words at offsets 0 to 20; the single byte at offset 24 has no byte order
        // and stays as it is.
        for (uint32_t at = 0; at <= 20; at += 4) swap(data + at);
        return 1;
    }
    if (code != KELDEVM_PLST_CMD_CODE || size < KELDEVM_PLST_CMD_HEAD) return 0;
    swap(data);
    swap(data + 4);
    uint32_t n;
    memcpy(&n, data + 4, sizeof n);
    // The count is readable only after its own swap, and is then cut to the items that the size
    // really holds, so a count of 5 with room for 2 swaps 2. The message keeps its count of 5, and
    // command refuses it by size.
    n = std::min(n, (size - KELDEVM_PLST_CMD_HEAD) / KELDEVM_PLST_CMD_ITEM);
    for (uint32_t k = 0; k < n; k++) {
        uint8_t *w = data + KELDEVM_PLST_CMD_HEAD + KELDEVM_PLST_CMD_ITEM * k;
        swap(w);
        uint32_t kind;
        memcpy(&kind, w, sizeof kind);
        // The kind must be swapped first, as it decides how many of the following words are in
        // use. Unused words, and those of an unknown kind, stay unswapped.
        const uint32_t words = kind == KELDEVM_PLST_CMD_ADD ? 3 : kind == KELDEVM_PLST_CMD_MOVE ? 2
                             : kind == KELDEVM_PLST_CMD_DELETE ? 1 : 0;
        for (uint32_t i = 1; i <= words; i++) swap(w + 4 * i);
    }
    return 1;
}

/* ---- deletions in the content base ---- */

int32_t contentDeleted(NTM_CURS *c, int32_t code, void *param, uintptr_t)
{
    if (code != NTM_CURS_MSG_RAW_DELETE || !sSrv || !param) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    const auto *ids = reinterpret_cast<const uint32_t *>(p->item);
    if (!ids || !p->count) return 0;
    // Both watching cursors share this hook, so the cursor tells whether the ids are clips or
    // projects and which event field to search.
    const uint32_t field = c == sSrv->clips ? kClip : kProj;
    for (uint32_t at = 0; at < p->count; at += kIdsPerQuery) {
        NTM_CURS *q = eventRows(KELDEVM_TABLE_PLEV, 0);
        if (q && queryAny(q, field, ids + at, std::min(kIdsPerQuery, p->count - at))) {
            std::vector<std::pair<uint32_t, uint32_t>> rows;   // playlist, event
            for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(q, 0); i++)
                rows.emplace_back(KELDCOM_ROWS_WORD(q, 0, kPlst, i), NTM_CURS_RECORD_GET_ID(q, 0, i));
            std::stable_sort(rows.begin(), rows.end());
            // Every event found gets a job of its own with a single delete command. The job reads
            // its playlist afresh in its transaction, so an event that has gone by then is not
            // selected and its delete does nothing.
            for (const auto &[playlist, event] : rows)
                start(nullptr, playlist, {KELDEVM_PLST_CMD_DELETE, event, 0, 0});
        }
        NTM_CURS_DISPOSE(&q);
    }
    return 0;
}

NTM_CURS *watch(uint32_t table)
{
    // The cursor loads no rows here; it exists to have contentDeleted called, and must live as
    // long as the server.
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, NTM_CURS_F_RAW | NTM_CURS_F_RAW_ECHO, nullptr,
                               contentDeleted, 0);
    if (!c) CP_CORE_ERRORC("[PLST] Cannot watch the content base", -1, kLocation);
    return c;
}

}  // namespace

void KELD_EVM_PLST_SRV_INIT(KELDEVM_ENG *engine)
{
    // A second call while a server exists changes nothing.
    if (sSrv || !engine) return;
    sSrv = new (std::nothrow) Server;
    if (!sSrv) {
        CP_CORE_ERRORC("[PLST] No memory for the playlist server", -1, kLocation);
        return;
    }
    KELDACM_IMC_REGISTER_MODULE_EXT(KELD_IMC_ID_EVENT, _KELDEVM_PLST_SRV_IMC_HOOK, 0, 0, 0, 0, 0);
    sSrv->clips = watch(KELD_COM_T_CLIP);
    sSrv->projects = watch(kProjTable);
}

void KELD_EVM_PLST_SRV_KILL(KELDEVM_ENG *)
{
    Server *s = sSrv;
    if (!s) return;
    // Cleared first, so that broadcastDone and contentDeleted find no server if they are called
    // during the teardown, and the done map is not altered while it is being walked.
    sSrv = nullptr;
    NTM_CURS_DISPOSE(&s->clips);
    NTM_CURS_DISPOSE(&s->projects);
    for (auto &[playlist, rec] : s->done) CP_ASYNC_ABORT(rec, CP_ASYNC_ABORTED);
    // Jobs still waiting go unanswered but not unheard: their senders hear -1.
    for (Job *job : s->jobs) {
        NTM_BASE_TRANSACTION_END(KELD_EVM_BASE_ID, job->transaction);
        if (job->message) KELDACM_IMC_REPLY(job->message, KELDEVM_PLST_REFUSED, nullptr, 0, 0);
        delete job;
    }
    delete s;
}

uint32_t _KELDEVM_PLST_SRV_JOBS(void) { return sSrv ? uint32_t(sSrv->jobs.size()) : 0; }

int32_t _KELDEVM_PLST_SRV_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t, uint32_t flags,
                                   int32_t mode)
{
    if (code != KELDEVM_PLST_CMD_CODE && code != KELDEVM_PLST_STATUS_CODE) return 0;
    auto *bytes = static_cast<uint8_t *>(data);
    if (mode == KELD_IMC_MODE_SWAP_REQUEST) return convert(code, bytes, size);
    // Only plain requests are served here; without a server, or with the foreign flag set, the
    // message is reported as not handled and gets no reply from this code.
    if (mode != KELD_IMC_MODE_REQUEST || !sSrv || (flags & KELDACM_IMC_HF_FOREIGN)) return 0;
    auto *m = static_cast<KELDACM_IMC_MSG *>(message);
    if (code == KELDEVM_PLST_CMD_CODE) command(m, bytes, size);
    else status(m, bytes, size);
    // A refused request counts as handled too, since refuse has already answered it.
    return 1;
}
