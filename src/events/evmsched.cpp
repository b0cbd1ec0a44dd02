/*
 * evmsched.cpp -- the scheduler: servers, stations, schedules, the
 * one-second idle, block resolution and application.
 *
 * Divisions, in order: helpers (records, settings, log); servers;
 * stations; schedules (enable, disable, the schedule cursor); the idle's
 * queries; blocks (the playlist hook, resolution, apply); start and stop.
 *
 * The query cursors of the idle carry a Query record (by the cursor's
 * sequence id, never a pointer): its server's cookie, what it does, its
 * own outstanding queries and writes. Each query counts in its server's
 * first counter, each activation write in the second, each deletion in the
 * third (evmsched.h, invariant (2)).
 */
#include "events/evmsched.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>

#include "app/imc.h"
#include "app/sysmess.h"
#include "app/appl.h"
#include "content/comids.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"
#include "events/evmdb.h"
#include "events/evmeng.h"
#include "events/evmplst.h"

// Keeps a tree of servers, stations, blocks and entries in step with database cursors and hands
// changed playlists to each server's output. Loading is chained: the servers' query starts the
// stations' query, and that one starts the schedules'. After that a one-second idle flips the BOOL
// field of schedule rows by date, and the schedule cursor turns those rows into entries through
// enable and disable. Change bits on a block make the idle resolve it, one block per server at a
// time, and then apply it. This pointer is the shared state; hooks and lookups test it because it
// is null before KELDEVM_SCHED_INIT and after KELDEVM_SCHED_EXIT.
KELDEVM_SCHED *gKELDEVM_SCHED;

namespace {

// The array reference takes exactly four characters plus the terminator, so a shorter field id
// must be padded with spaces, as "ID  " is below.
constexpr uint32_t F(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kName = F("NAME"), kData = F("DATA"), kStat = F("STAT"), kServ = F("SERV"), kBcch = F("BCCH"),
                   kPlst = F("PLST"), kDate = F("DATE"), kBool = F("BOOL"), kSctp = F("SCTP"), kThid = F("THID"),
                   kThing = F("ID  ");
// The watch cursors leave out NTM_CURS_F_NO_ECHO because servHook and stnHook live on the notices
// of later changes. The idle's cursors and the clip cursor only need answers to their own queries.
constexpr uint32_t kWatchFlags = NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY;                       // 0x81
constexpr uint32_t kQueryFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO | NTM_CURS_F_EMPTY_QUERY;  // 0x83
// Clips of a block asked for in one THID query, as alternatives.
constexpr uint32_t kClipsPerQuery = 50;
constexpr uint32_t kResolveLevel = 5;
const char kLocation[] = "KELD EVM Scheduler";

/* ---- helpers ---- */

const NTM_FIELD *fieldOf(const NTM_CURS *c, uint32_t id) { return NTM_DESC_FIELD_GET(&c->desc, id); }

// A missing field, a null record and a field shorter than four bytes all read as 0, the same as a
// stored 0. Callers rely on that: a playlist of 0 means the schedule is not active.
uint32_t recWord(const NTM_CURS *c, const uint8_t *rec, uint32_t id)
{
    const NTM_FIELD *f = fieldOf(c, id);
    if (!f || !rec || f->size < 4) return 0;
    return NTM_GET<uint32_t>(rec + f->offset);
}
uint8_t recByte(const NTM_CURS *c, const uint8_t *rec, uint32_t id)
{
    const NTM_FIELD *f = fieldOf(c, id);
    return f && rec && f->size >= 1 ? rec[f->offset] : 0;
}
// A length-prefixed text field into out (64 bytes), cut at 63.
void recText(const NTM_CURS *c, const uint8_t *rec, uint32_t id, uint8_t *out)
{
    out[0] = 0;
    const NTM_FIELD *f = fieldOf(c, id);
    if (!f || !rec || !f->size) return;
    const uint8_t *p = rec + f->offset;
    // The length byte is not taken on trust: a 32-byte field whose length byte says 40 yields 31
    // bytes, since one byte of the field is the length itself.
    const uint32_t n = std::min<uint32_t>({p[0], f->size - 1, 63});
    out[0] = uint8_t(n);
    memcpy(out + 1, p + 1, n);
}
// Gives an all-zero date when the table has no DATE field or the field is too short.
CPT recDate(const NTM_CURS *c, const uint8_t *rec)
{
    CPT t{};
    const NTM_FIELD *f = fieldOf(c, kDate);
    if (f && rec && f->size >= sizeof t) memcpy(&t, rec + f->offset, sizeof t);
    return t;
}
// A raw record begins with its own id, so no field description is needed to read it.
uint32_t recId(const uint8_t *rec) { return rec ? NTM_GET<uint32_t>(rec) : 0; }

std::string pstr(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// The target must hold 64 bytes: one for the length and up to 63 of text. A longer string is cut
// without notice.
void setName(uint8_t *out, const std::string &s)
{
    const size_t n = std::min<size_t>(s.size(), 63);
    out[0] = uint8_t(n);
    memcpy(out + 1, s.data(), n);
}

// Accepts a null cursor so that callers can test the query alone; rundownEntries depends on this
// when the event base is not found.
NTM_QUERY *newQuery(NTM_CURS *c) { return c ? NTM_QUERY_NEW(&c->desc) : nullptr; }

// Searches the stations of all servers. Null means that no station was created for the record,
// which enable reports as a bad station.
KELDEVM_SCHED_STATION *stationOf(uint32_t bcch)
{
    if (!gKELDEVM_SCHED) return nullptr;
    for (KELDEVM_SCHED_SERVER *s : gKELDEVM_SCHED->servers)
        for (KELDEVM_SCHED_STATION *st : s->stations)
            if (st->recordId == bcch) return st;
    return nullptr;
}

// Entries are reachable only through the blocks, and exist only for schedules that are active. A
// null result therefore also means that the schedule is currently not in force.
KELDEVM_SCHED_ENTRY *entryOf(uint32_t bcsc)
{
    if (!gKELDEVM_SCHED) return nullptr;
    for (KELDEVM_SCHED_SERVER *s : gKELDEVM_SCHED->servers)
        for (KELDEVM_SCHED_BLOCK *b : s->blocks)
            for (KELDEVM_SCHED_ENTRY *e : b->entries)
                if (e->recordId == bcsc) return e;
    return nullptr;
}

void disable(KELDEVM_SCHED_ENTRY *e);
void disposeBlock(KELDEVM_SCHED_BLOCK *b);

/* ---- servers ---- */

void readServer(KELDEVM_SCHED_SERVER *s, const NTM_CURS *c, const uint8_t *rec)
{
    recText(c, rec, kName, s->name);
    // Cleared first, so a DATA field shorter than the buffer leaves zeros behind it and not the
    // tail of earlier settings.
    memset(s->data, 0, sizeof s->data);
    if (const NTM_FIELD *f = fieldOf(c, kData))
        memcpy(s->data, rec + f->offset, std::min<uint32_t>(f->size, sizeof s->data));
    s->active = recByte(c, rec, kStat);
}

// Builds a server from its record and starts the link that its kind calls for. It joins the global
// list last, so _KELDEVM_SCHED_SERVER_OF does not find it while its link is being started.
void serverCreate(KELDEVM_ENG *engine, const NTM_CURS *c, const uint8_t *rec)
{
    auto *s = new (std::nothrow) KELDEVM_SCHED_SERVER{};
    if (!s) {
        CP_CORE_ERRORC("[SCHED] No memory for a server", -108, kLocation);
        return;
    }
    s->cookie = CP_ASYNC_REGISTER_COOKIE(s);
    s->engine = engine;
    s->recordId = recId(rec);
    // Must come before the kind is asked below, because _KELDEVM_SCHED_KIND reads it out of the
    // settings copied here.
    readServer(s, c, rec);
    // Opened without a hook; blockResolve attaches clipsHook with the server's cookie when there
    // is something to look up.
    s->clips = NTM_CURS_NEW(KELD_COM_BASE_ID, kThid, kQueryFlags, nullptr, nullptr, 0);
    CPT_GET(&s->nextAttempt);
    if (_KELDEVM_SCHED_KIND(s) == KELDEVM_SCHED_KIND_RSS) s->applyNeeded = 1;
    if (_KELDEVM_SCHED_KIND(s) == KELDEVM_SCHED_KIND_ARCHIVE) _KELDEVM_SCHED_TINA_START(s);
    if (_KELDEVM_SCHED_KIND(s) == KELDEVM_SCHED_KIND_PLAYER) _KELDEVM_SCHED_MPR_START(s);
    if (_KELDEVM_SCHED_KIND(s) == KELDEVM_SCHED_KIND_PLAYOUT) _KELDEVM_SCHED_KELDTV_START(s);
    gKELDEVM_SCHED->servers.push_back(s);
    _KELDEVM_SCHED_LOG("[SCHED] Server created", s->name);
}

void stationDispose(KELDEVM_SCHED_STATION *st);

// Tears a server down from the leaves. Both loops end only because stationDispose and disposeBlock
// erase their object from the server's list. Stations go first, which empties the blocks of their
// entries, then the blocks close their playlists, and the links are stopped while the server is
// still intact.
void serverDispose(KELDEVM_SCHED_SERVER *s)
{
    while (!s->stations.empty()) stationDispose(s->stations.back());
    while (!s->blocks.empty()) disposeBlock(s->blocks.back());
    if (s->clips) NTM_CURS_DISPOSE(&s->clips);
    _KELDEVM_SCHED_TINA_STOP(s);
    _KELDEVM_SCHED_MPR_STOP(s);
    _KELDEVM_SCHED_KELDTV_STOP(s);
    CP_ASYNC_UNREGISTER_COOKIE(s->cookie);
    _KELDEVM_SCHED_LOG("[SCHED] Server disposed", s->name);
    std::erase(gKELDEVM_SCHED->servers, s);
    delete s;
}

// The servers again from the SERV cursor's list.
void serversSync(NTM_CURS *c, KELDEVM_ENG *engine)
{
    KELDEVM_SCHED *g = gKELDEVM_SCHED;
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
    // Runs backwards because serverDispose erases the element from this same vector; the indexes
    // still to be visited stay valid.
    for (size_t i = g->servers.size(); i-- > 0;) {
        KELDEVM_SCHED_SERVER *s = g->servers[i];
        if (NTM_CURS_RECORD_FIND_BY_ID(c, 0, s->recordId) < 0) serverDispose(s);
    }
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t *rec = NTM_CURS_RECORD_GET_Nth(c, 0, i);
        const uint32_t id = recId(rec);
        // Servers already known are left alone here. Their changed settings arrive through
        // serverModified, so a repeated list does not restart links or create a server twice.
        const bool known = std::any_of(g->servers.begin(), g->servers.end(),
                                       [id](const KELDEVM_SCHED_SERVER *s) { return s->recordId == id; });
        if (!known) serverCreate(engine, c, rec);
    }
}

// Rereads name, settings and state in place, so the stations, blocks and cookie of the server
// survive a change of its record.
void serverModified(NTM_CURS *c, uint32_t index)
{
    const uint8_t *rec = NTM_CURS_RECORD_GET_Nth(c, 0, index);
    for (KELDEVM_SCHED_SERVER *s : gKELDEVM_SCHED->servers) {
        if (s->recordId != recId(rec)) continue;
        readServer(s, c, rec);
        // Set to the present moment, just as on creation, so a time stored under the old settings
        // does not carry over.
        CPT_GET(&s->nextAttempt);
        if (_KELDEVM_SCHED_KIND(s) == KELDEVM_SCHED_KIND_RSS) s->applyNeeded = 1;
        _KELDEVM_SCHED_KELDTV_NEW_SETTINGS(s);
    }
}

// Reads a whole table: no key is set on the query, so it does not narrow the records.
void queryAll(NTM_CURS *c)
{
    NTM_QUERY *q = newQuery(c);
    if (!q || !NTM_CURS_QUERY(c, q, 0)) CP_CORE_ERRORC("[SCHED] Cannot read the scheduler's tables", -1, kLocation);
    if (q) NTM_CURS_SET_QUERY(c, q);   // kept: the echoes of new records fit it
}

int32_t servHook(NTM_CURS *c, int32_t code, void *param, uintptr_t)
{
    KELDEVM_SCHED *g = gKELDEVM_SCHED;
    // Notices of a cursor that is not the one stored in the global are dropped. That includes a
    // notice sent while the cursor is still being created, before its pointer has been stored.
    if (!g || c != g->serv) return 0;
    auto *p = static_cast<NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_RECEIVED:
    case NTM_CURS_MSG_LIST:
    case NTM_CURS_MSG_ECHO_REMOVED:
        // serversSync disposes every server whose record is not in the list, so it must not run on
        // a list that is still incomplete.
        if (!c->pendingCount) serversSync(c, g->engine);
        break;
    case NTM_CURS_MSG_CHANGED: serverModified(c, p->index); break;
    case NTM_CURS_MSG_QUERY_DONE:
        serversSync(c, g->engine);
        // The chain value lets only the first completed query start the stations. Stations must
        // wait for the servers, because stationCreate refuses a station whose server is not in the
        // list.
        if (g->stations && g->chain == 0) {
            g->chain = 1;
            queryAll(g->stations);
        }
        break;
    default: break;
    }
    return 0;
}

/* ---- stations ---- */

void stationDispose(KELDEVM_SCHED_STATION *st)
{
    KELDEVM_SCHED_SERVER *s = st->server;
    // Both loops count down because disable erases entries. The blocks themselves stay: one that
    // loses its last entry is only flagged empty, and the idle disposes of it through a normal
    // resolution.
    for (size_t b = s->blocks.size(); b-- > 0;) {
        KELDEVM_SCHED_BLOCK *blk = s->blocks[b];
        for (size_t i = blk->entries.size(); i-- > 0;)
            if (blk->entries[i]->station == st) disable(blk->entries[i]);
    }
    // Told before the station is unlinked and deleted, while its pointer and its server are still
    // valid.
    _KELDEVM_SCHED_KELDTV_STATION_GONE(st);
    _KELDEVM_SCHED_LOG("[SCHED] Station disposed", st->name);
    std::erase(s->stations, st);
    delete st;
}

// Attaches a station to the server named in its SERV field. Without that server nothing is
// created, only logged; as stationOf then still finds nothing, the next stationsSync tries the
// record again.
void stationCreate(const NTM_CURS *c, const uint8_t *rec)
{
    uint8_t name[64];
    recText(c, rec, kName, name);
    const uint32_t serv = recWord(c, rec, kServ);
    KELDEVM_SCHED_SERVER *s = nullptr;
    for (KELDEVM_SCHED_SERVER *x : gKELDEVM_SCHED->servers)
        if (x->recordId == serv) s = x;
    if (!s) {
        _KELDEVM_SCHED_LOG("[SCHED] Station NOT created", name);
        return;
    }
    auto *st = new (std::nothrow) KELDEVM_SCHED_STATION{};
    if (!st) return;
    st->server = s;
    st->recordId = recId(rec);
    memcpy(st->name, name, sizeof name);
    recText(c, rec, kData, st->data);
    _KELDEVM_SCHED_LOG("[SCHED] Station created", st->name);
    // The playout link readies its stations once the playout system knows them.
    const uint16_t kind = _KELDEVM_SCHED_KIND(s);
    // Entries of a station that is not ready are passed over by _KELDEVM_SCHED_APPLY_ALL and keep
    // their changed mark until it is.
    st->ready = kind == KELDEVM_SCHED_KIND_NONE || kind == KELDEVM_SCHED_KIND_RSS || kind == KELDEVM_SCHED_KIND_PLAYER;
    s->stations.push_back(st);
    _KELDEVM_SCHED_KELDTV_STATION_NEW(st);
}

void stationsSync(NTM_CURS *c)
{
    KELDEVM_SCHED *g = gKELDEVM_SCHED;
    // Disposal comes before creation and counts down, since stationDispose erases from the vector
    // being walked.
    for (size_t si = g->servers.size(); si-- > 0;) {
        KELDEVM_SCHED_SERVER *s = g->servers[si];
        for (size_t i = s->stations.size(); i-- > 0;)
            if (NTM_CURS_RECORD_FIND_BY_ID(c, 0, s->stations[i]->recordId) < 0) stationDispose(s->stations[i]);
    }
    for (uint32_t i = 0, n = NTM_CURS_RECORD_COUNT(c, 0); i < n; i++) {
        const uint8_t *rec = NTM_CURS_RECORD_GET_Nth(c, 0, i);
        if (!stationOf(recId(rec))) stationCreate(c, rec);
    }
}

int32_t stnHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    KELDEVM_SCHED *g = gKELDEVM_SCHED;
    if (!g || c != g->stations) return 0;
    switch (code) {
    case NTM_CURS_MSG_RECEIVED:
    case NTM_CURS_MSG_LIST:
    case NTM_CURS_MSG_ECHO_REMOVED:
        if (!c->pendingCount) stationsSync(c);
        break;
    case NTM_CURS_MSG_QUERY_DONE:
        stationsSync(c);
        // Second link of the chain: the schedules are read once the stations exist, because enable
        // needs a station to hang each entry on.
        if (g->schedules && g->chain == 1) {
            g->chain = 2;
            queryAll(g->schedules);
        }
        break;
    default: break;
    }
    return 0;
}

/* ---- schedules ---- */

KELDEVM_SCHED_BLOCK *blockFor(KELDEVM_SCHED_SERVER *s, uint32_t playlist);

// Called again when the playlist opens, since the block's name may change then. Two names of 63
// bytes and the separator would make 129 bytes, of which setName keeps 63.
void entryName(KELDEVM_SCHED_ENTRY *e)
{
    setName(e->name, pstr(e->station->name) + " - " + pstr(e->block->name));
}

// Puts a schedule in force. For one already in force only the date is renewed and the entry marked
// changed; otherwise an entry is made under the station's server, and blockFor supplies the
// playlist's block, opening the playlist if this is its first use there.
void enable(uint32_t bcsc, uint32_t bcch, uint32_t playlist, const CPT &date)
{
    if (KELDEVM_SCHED_ENTRY *e = entryOf(bcsc)) {
        e->date = date;
        e->changed = 1;
        return;
    }
    KELDEVM_SCHED_STATION *st = stationOf(bcch);
    if (!st) {
        _KELDEVM_SCHED_LOGC("[SCHED] Schedule enable error", "Bad Station", -1);
        return;
    }
    KELDEVM_SCHED_BLOCK *b = blockFor(st->server, playlist);
    if (!b) return;
    auto *e = new (std::nothrow) KELDEVM_SCHED_ENTRY{};
    if (!e) return;
    e->recordId = bcsc;
    e->block = b;
    e->station = st;
    e->date = date;
    entryName(e);
    b->entries.push_back(e);
    // The block may have lost its last entry moments ago and still wait for the idle to dispose of
    // it. Clearing the bit takes it back into use with its playlist still open.
    b->changes &= ~KELDEVM_SCHED_BLOCK_EMPTY;
    _KELDEVM_SCHED_LOG("[SCHED] Schedule activate", e->name);
    e->changed = 1;
}

// Removes and deletes the entry, so the caller's pointer is dead afterwards. The block is not
// disposed here: the empty bit makes the idle resolve it once more, so that the output learns of
// the removal, and _KELDEVM_SCHED_RESOLVE_DONE then deletes it.
void disable(KELDEVM_SCHED_ENTRY *e)
{
    _KELDEVM_SCHED_LOG("[SCHED] Schedule disable", e->name);
    KELDEVM_SCHED_BLOCK *b = e->block;
    std::erase(b->entries, e);
    if (b->entries.empty()) b->changes |= KELDEVM_SCHED_BLOCK_EMPTY;
    delete e;
}

// Translates one schedule row into the tree. An inactive row removes its entry, a modified row
// with the same station and playlist only renews the date, and one that moved to another station
// or playlist is disabled and enabled anew.
void scheduleRecord(const NTM_CURS *c, const uint8_t *rec, bool modified)
{
    const uint32_t id = recId(rec), bcch = recWord(c, rec, kBcch), playlist = recWord(c, rec, kPlst);
    // A row needs both the BOOL mark and a playlist. A template row that has no playlist yet
    // therefore does not become an entry, whatever its mark says.
    const bool active = recByte(c, rec, kBool) != 0 && playlist;
    KELDEVM_SCHED_ENTRY *e = entryOf(id);
    if (!active) {
        if (e) disable(e);
        return;
    }
    if (modified && e) {
        // Station and playlist decide which block an entry belongs to and what it is called, so
        // only a change that leaves both alone can be made in place.
        if (e->station->recordId == bcch && e->block->playlistId == playlist) {
            e->date = recDate(c, rec);
            e->changed = 1;
            return;
        }
        disable(e);
    }
    enable(id, bcch, playlist, recDate(c, rec));
}

void watchSchedules(KELDEVM_SCHED *g);

// Serves two cursors in turn. The first delivers the existing rows as a list; the one opened by
// watchSchedules delivers inserted, modified and deleted rows as raw data.
int32_t schedHook(NTM_CURS *c, int32_t code, void *param, uintptr_t)
{
    KELDEVM_SCHED *g = gKELDEVM_SCHED;
    if (!g || c != g->schedules) return 0;
    auto *p = static_cast<NTM_CURS_HOOK_PARAM *>(param);
    const uint32_t size = c->desc.d.recordSize;
    switch (code) {
    case NTM_CURS_MSG_RECEIVED:
        if (g->watching) break;
        // The list grows with each portion, so work resumes where the last notice stopped. With
        // 200 rows seen and 350 now in the list, rows 200 to 349 are handled.
        for (uint32_t i = g->schedulesSeen, n = NTM_CURS_RECORD_COUNT(c, 0); i < n; i++)
            scheduleRecord(c, NTM_CURS_RECORD_GET_Nth(c, 0, i), false);
        g->schedulesSeen = NTM_CURS_RECORD_COUNT(c, 0);
        break;
    case NTM_CURS_MSG_QUERY_DONE:
        // The switch happens once; the flag keeps a later notice of completion from opening
        // another cursor.
        if (!g->watching) watchSchedules(g);
        break;
    case NTM_CURS_MSG_RAW_INSERT:
    case NTM_CURS_MSG_RAW_MODIFY: {
        // The item points to count records laid end to end, each of the cursor's record size.
        const auto *recs = reinterpret_cast<const uint8_t *>(p->item);
        for (uint32_t i = 0; recs && i < p->count; i++)
            scheduleRecord(c, recs + size_t(i) * size, code == NTM_CURS_MSG_RAW_MODIFY);
        break;
    }
    case NTM_CURS_MSG_RAW_DELETE: {
        // A deletion brings only ids, not records, which is why entries are found by id alone.
        const auto *ids = reinterpret_cast<const uint32_t *>(p->item);
        for (uint32_t i = 0; ids && i < p->count; i++)
            if (KELDEVM_SCHED_ENTRY *e = entryOf(ids[i])) disable(e);
        break;
    }
    default: break;
    }
    return 0;
}

// The first query's cursor gives way to one that hears every change.
void watchSchedules(KELDEVM_SCHED *g)
{
    // Set before the new cursor exists, so that schedHook already ignores list portions while the
    // cursors are exchanged.
    g->watching = 1;
    NTM_CURS *old = g->schedules;
    // Storing the new cursor also silences the old one, as schedHook drops notices from any cursor
    // other than this.
    g->schedules = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_BCSC, NTM_CURS_F_RAW | NTM_CURS_F_RAW_ECHO, nullptr,
                                schedHook, 0);
    if (!g->schedules) CP_CORE_ERRORC("[SCHED] Cannot watch the schedules", -1, kLocation);
    // The old cursor goes last: its hook still runs this notice.
    CP_ASYNC_NEW_DEFERRED_CALLBACK(0, uintptr_t(old ? old->seqId : 0), 0, 0, 0,
                                   [](uintptr_t seq, uintptr_t, uintptr_t, uintptr_t) {
                                       // The sequence id is looked up again because the cursor may
                                       // have been disposed before the callback runs; a stale
                                       // pointer could not be recognised.
                                       if (NTM_CURS *c = NTM_CURS_FIND_BY_ID(uint32_t(seq))) NTM_CURS_DISPOSE(&c);
                                   });
}

/* ---- the idle's queries ---- */

enum QueryKind : uint8_t { kActivation, kTemplates, kCleanup };
// Bookkeeping for one cursor of the idle. The cursor lives as long as either count is above zero.
// The server is held by cookie, so the record may outlive it.
struct Query {
    uint32_t server;   // cookie
    QueryKind kind;
    uint32_t queries;  // of this cursor, outstanding
    uint32_t writes;   // activation writes or deletions, outstanding
    bool templatesFound;
};
// References to elements of a std::map stay valid when other elements come or go, so queryHook can
// hold its record while further cursors are added.
std::map<uint32_t, Query> sQueries;   // by cursor sequence id

// Ends the cursor once nothing is outstanding. The record is erased first, so a notice sent during
// the disposal finds none and is ignored. Neither the cursor nor the record may be used by the
// caller afterwards unless it looks them up again.
void queryEnded(NTM_CURS *c, Query &q)
{
    if (q.queries || q.writes) return;
    sQueries.erase(c->seqId);
    NTM_CURS_DISPOSE(&c);
}

// The list's records written back with BOOL inverted.
void invertReceived(NTM_CURS *c, Query &q, KELDEVM_SCHED_SERVER *s)
{
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
    if (!n) return;
    NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1);
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 1); i++) {
        const uint8_t *rec = NTM_CURS_RECORD_GET_Nth(c, 1, i);
        // One routine serves both activation queries: rows that are off inside the time window
        // become 1, and rows that are on outside it become 0.
        const uint8_t v = recByte(c, rec, kBool) ? 0 : 1;
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kBool, i, &v, 1, NTM_CURS_SET_QUIET);
    }
    // The whole selection goes out as one write and is counted once, however many rows it holds,
    // matching the single MODIFIED notice that takes it off again.
    if (NTM_CURS_SELECTION_MODIFY(c, 0)) {
        q.writes++;
        if (s) s->writes++;
    } else {
        CP_CORE_ERRORC("[SCHED] Cannot change a schedule's state", -1, kLocation);
    }
    // Two queries share this cursor. Rows left in the lists would be picked up again with the next
    // portion and written a second time.
    NTM_CURS_DATA_DISPOSE(c, 0);
    NTM_CURS_DATA_DISPOSE(c, 1);
}

// Moves the received rows to the cursor's deleted list and then sends that list to the database.
// The request counts as one deletion, regardless of the number of rows.
void deleteReceived(NTM_CURS *c, Query &q, KELDEVM_SCHED_SERVER *s)
{
    if (!NTM_CURS_RECORD_COUNT(c, 0) || !NTM_CURS_RECORD_DELETE(c, 0, 1)) return;
    if (NTM_CURS_DELETED_DELETE(c, 0)) {
        q.writes++;
        if (s) s->deletions++;
    } else {
        CP_CORE_ERRORC("[SCHED] Cannot delete old schedules", -1, kLocation);
    }
}

// Takes the counters down as answers arrive. The server may have been disposed since the query was
// sent; the record's own counts still go down, so the cursor is released even then.
int32_t queryHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    auto it = sQueries.find(c->seqId);
    if (it == sQueries.end()) return 0;
    Query &q = it->second;
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(q.server);
    switch (code) {
    case NTM_CURS_MSG_RECEIVED:
        if (q.kind == kActivation) invertReceived(c, q, s);
        else if (q.kind == kCleanup) deleteReceived(c, q, s);
        else q.templatesFound = true;
        break;
    case NTM_CURS_MSG_QUERY_DONE:
    case NTM_CURS_MSG_ABORTED:
        if (q.queries) q.queries--;
        if (q.kind == kTemplates && !q.queries) {
            if (q.templatesFound && NTM_CURS_RECORD_COUNT(c, 0)) {
                // Expanded, then consumed: the query counts until the deletion is done.
                _KELDEVM_SCHED_TMPL_EXPAND(c);
                if (NTM_CURS_RECORD_DELETE(c, 0, 1) && NTM_CURS_DELETED_DELETE(c, 0)) {
                    // Leaving here skips the decrement of the server's query count below. The
                    // DELETED notice makes up for it, so no new round can start and expand the
                    // same templates twice.
                    q.writes++;
                    break;
                }
            }
        }
        if (s && s->queries) s->queries--;
        break;
    case NTM_CURS_MSG_MODIFIED:
        if (q.writes) q.writes--;
        if (s && s->writes) s->writes--;
        break;
    case NTM_CURS_MSG_DELETED:
        if (q.writes) q.writes--;
        // The deletion of templates was held under the query count, not under the deletion count,
        // so that is the one to release.
        if (q.kind == kTemplates) {
            if (s && s->queries) s->queries--;
        } else if (s && s->deletions) {
            s->deletions--;
        }
        break;
    default: return 0;
    }
    // Reached after each handled notice, and possibly the end of both the cursor and its record;
    // nothing may follow that uses them.
    queryEnded(c, q);
    return 0;
}

NTM_CURS *newQueryCursor(KELDEVM_SCHED_SERVER *s, QueryKind kind)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_BCSC, kQueryFlags, nullptr, nullptr, 0);
    if (!c) return nullptr;
    // Entered before the hook is attached, because queryHook ignores a cursor that has no record.
    sQueries[c->seqId] = Query{s->cookie, kind, 0, 0, false};
    NTM_CURS_ADD_HOOK(c, queryHook, 0);
    return c;
}

// One query of a station on the cursor, counted; false when it did not start.
bool issue(NTM_CURS *c, KELDEVM_SCHED_SERVER *s, NTM_QUERY *q)
{
    Query &rec = sQueries[c->seqId];
    // Counted before the query is sent, so an answer that arrives during the call finds it
    // outstanding. Both counts are taken back if the query does not start.
    rec.queries++;
    s->queries++;
    if (q && NTM_CURS_QUERY(c, q, 0)) return true;
    rec.queries--;
    s->queries--;
    return false;
}

// The station's key and "rundown filled" in a new query.
NTM_QUERY *stationQuery(NTM_CURS *c, uint32_t station, uint32_t filled)
{
    // A field counts as filled when it is not zero. The caller names which one: PLST for real
    // schedules, SCTP for templates.
    static const uint32_t kNone = 0;
    NTM_QUERY *q = newQuery(c);
    if (q && NTM_QUERY_SET_KEY_VALUE(q, kBcch, NTM_KEY_EQUAL, &station, nullptr) &&
        NTM_QUERY_SET_KEY_VALUE(q, filled, NTM_KEY_NOT_EQUAL, &kNone, nullptr))
        return q;
    NTM_QUERY_DISPOSE(&q);
    return nullptr;
}

// Sends one round for a station: switch on, switch off, expand templates, delete old rows. At
// 12:00 with a look-behind of two hours and a look-ahead of one, the window is 10:00 to 13:00;
// rows that are off inside it are switched on and rows that are on outside it are switched off.
void stationQueries(KELDEVM_SCHED_SERVER *s, KELDEVM_SCHED_STATION *st, const CPT &now)
{
    const uint8_t off = 0, on = 1;
    CPT lo = now, hi = now, tmpl = now, old = now;
    CPD behind = _KELDEVM_SCHED_DATA_CPD(s, KELDEVM_SERV_LOOK_BEHIND),
        ahead = _KELDEVM_SCHED_DATA_CPD(s, KELDEVM_SERV_LOOK_AHEAD),
        age = _KELDEVM_SCHED_DATA_CPD(s, KELDEVM_SERV_DELETE_AGE),
        tAhead = _KELDEVM_SCHED_DATA_CPD(s, KELDEVM_SERV_TEMPLATE_AHEAD);
    CPT_SUB_DURATION(&lo, &behind);
    CPT_ADD_DURATION(&hi, &ahead);
    CPT_ADD_DURATION(&tmpl, &tAhead);
    CPT_SUB_DURATION(&old, &age);

    // Takes over the query and disposes of it whether or not it started. A null query, left by a
    // key that could not be set, is reported in the same way as a failed start.
    const auto run = [&](NTM_CURS *c, NTM_QUERY *q) {
        if (!c) return;
        const bool ok = q && issue(c, s, q);
        NTM_QUERY_DISPOSE(&q);
        if (!ok) CP_CORE_ERRORC("[SCHED] Cannot query the schedules", -1, kLocation);
    };
    const uint32_t station = st->recordId;
    if (NTM_CURS *c = newQueryCursor(s, kActivation)) {
        // Two queries on one cursor, each counted separately in its record, so the cursor remains
        // until both have been answered.
        NTM_QUERY *in = stationQuery(c, station, kPlst), *out = stationQuery(c, station, kPlst);
        if (in && !(NTM_QUERY_SET_KEY_VALUE(in, kDate, NTM_KEY_BETWEEN, &lo, &hi) &&
                    NTM_QUERY_SET_KEY_VALUE(in, kBool, NTM_KEY_EQUAL, &off, nullptr)))
            NTM_QUERY_DISPOSE(&in);
        if (out && !(NTM_QUERY_SET_KEY_VALUE(out, kDate, NTM_KEY_OUTSIDE, &lo, &hi) &&
                     NTM_QUERY_SET_KEY_VALUE(out, kBool, NTM_KEY_EQUAL, &on, nullptr)))
            NTM_QUERY_DISPOSE(&out);
        run(c, in);
        run(c, out);
        // If neither query started, no notice will come to release the cursor, so it is ended
        // here. With one outstanding, queryEnded leaves it alone.
        if (auto it = sQueries.find(c->seqId); it != sQueries.end()) queryEnded(c, it->second);
    }
    if (NTM_CURS *c = newQueryCursor(s, kTemplates)) {
        NTM_QUERY *q = stationQuery(c, station, kSctp);
        // There is no lower limit: a template dated in the past is taken as well as one within the
        // template look-ahead.
        if (q && !NTM_QUERY_SET_KEY_VALUE(q, kDate, NTM_KEY_LESS, &tmpl, nullptr)) NTM_QUERY_DISPOSE(&q);
        run(c, q);
        if (auto it = sQueries.find(c->seqId); it != sQueries.end()) queryEnded(c, it->second);
    }
    if (NTM_CURS *c = newQueryCursor(s, kCleanup)) {
        NTM_QUERY *q = stationQuery(c, station, kPlst);
        // Only rows already switched off are deleted. An old row still marked on must first be
        // turned off by the activation query, which lets its entry go through disable.
        if (q && !(NTM_QUERY_SET_KEY_VALUE(q, kDate, NTM_KEY_LESS, &old, nullptr) &&
                   NTM_QUERY_SET_KEY_VALUE(q, kBool, NTM_KEY_EQUAL, &off, nullptr)))
            NTM_QUERY_DISPOSE(&q);
        run(c, q);
        if (auto it = sQueries.find(c->seqId); it != sQueries.end()) queryEnded(c, it->second);
    }
}

/* ---- blocks ---- */

void plstHook(KELDEVM_PLST *object, int32_t code, uintptr_t refcon)
{
    // The playlist carries the block's cookie and not its address, so a notice for a block already
    // disposed finds nothing.
    KELDEVM_SCHED_BLOCK *b = _KELDEVM_SCHED_BLOCK_OF(uint32_t(refcon));
    // The block's playlist is still null while KELDEVM_PLST_OPEN runs in blockFor. Notices in that
    // time are accepted; later ones must come from the very object the block holds.
    if (!b || (b->playlist && b->playlist != object)) return;
    switch (code) {
    case KELDEVM_PLST_HOOK_OPENED:
        // Until this is set, wantsResolution holds back a block that has entries, since its
        // contents are not known yet.
        b->opened = 1;
        if (const KELDEVM_PLST_INFO *info = KELDEVM_PLST_GET_INFO(object)) {
            memcpy(b->name, info->name, sizeof b->name);
            // The copy takes 64 bytes whatever the length byte says, so the length is limited to
            // the 63 that fit behind it.
            b->name[0] = std::min<uint8_t>(b->name[0], 63);
            for (KELDEVM_SCHED_ENTRY *e : b->entries) entryName(e);
        }
        _KELDEVM_SCHED_LOG("[SCHED] Playlist opened", b->name);
        // Opening counts as a change of both list and properties, which sends the block through a
        // full first resolution.
        b->changes |= KELDEVM_SCHED_BLOCK_LIST | KELDEVM_SCHED_BLOCK_INFO;
        break;
    case KELDEVM_PLST_HOOK_LIST:
        _KELDEVM_SCHED_LOG("[SCHED] Playlist list update", b->name);
        b->changes |= KELDEVM_SCHED_BLOCK_LIST;
        break;
    case KELDEVM_PLST_HOOK_INFO:
        _KELDEVM_SCHED_LOG("[SCHED] Playlist info update", b->name);
        b->changes |= KELDEVM_SCHED_BLOCK_INFO;
        break;
    default: break;
    }
}

// A server has one block per playlist, shared by all its stations that play it, so the playlist is
// opened and resolved once for them together.
KELDEVM_SCHED_BLOCK *blockFor(KELDEVM_SCHED_SERVER *s, uint32_t playlist)
{
    for (KELDEVM_SCHED_BLOCK *b : s->blocks)
        if (b->playlistId == playlist) return b;
    auto *b = new (std::nothrow) KELDEVM_SCHED_BLOCK{};
    if (!b) return nullptr;
    b->server = s;
    b->cookie = CP_ASYNC_REGISTER_COOKIE(b);
    b->playlistId = playlist;
    // Sized for the longest length-prefixed string, 255 bytes and the length; the block itself
    // keeps 63 of them.
    uint8_t name[256] = {0};
    NTM_CURS_ID_TO_STRING(KELD_EVM_BASE_ID, KELDEVM_TABLE_PLST, kName, playlist, name, nullptr);
    memcpy(b->name, name, sizeof b->name);
    b->name[0] = std::min<uint8_t>(name[0], 63);
    // Must precede the opening: plstHook finds the block by searching this list, and a notice sent
    // during the open would otherwise be lost.
    s->blocks.push_back(b);
    _KELDEVM_SCHED_LOG("[SCHED] Playlist activate", b->name);
    b->playlist = KELDEVM_PLST_OPEN(playlist, kResolveLevel, plstHook, b->cookie);
    return b;
}

// Takes the block out of every place that leads to it before the playlist is closed, so a notice
// sent by the closing finds no block. The playlist is kept in a local because the block is deleted
// first.
void disposeBlock(KELDEVM_SCHED_BLOCK *b)
{
    KELDEVM_SCHED_SERVER *s = b->server;
    for (KELDEVM_SCHED_ENTRY *e : b->entries) delete e;
    b->entries.clear();
    // A resolving pointer left behind would refer to deleted memory and also keep serverIdle from
    // ever starting another block.
    if (s->resolving == b) s->resolving = nullptr;
    CP_ASYNC_UNREGISTER_COOKIE(b->cookie);
    std::erase(s->blocks, b);
    KELDEVM_PLST *o = b->playlist;
    b->playlist = nullptr;
    delete b;
    if (o) KELDEVM_PLST_CLOSE(o);
}

void clipsComplete(KELDEVM_SCHED_SERVER *s);

int32_t clipsHook(NTM_CURS *c, int32_t code, void *, uintptr_t refcon)
{
    KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(uint32_t(refcon));
    if (!s || c != s->clips || (code != NTM_CURS_MSG_QUERY_DONE && code != NTM_CURS_MSG_ABORTED)) return 0;
    // Only the lookups this resolution sent count: a notice with none
    // outstanding (an abort of an earlier one) would complete it twice.
    if (!s->clipQueries) return 0;
    // The resolution goes on only with the last of its lookups. An aborted lookup counts as
    // answered, so it cannot hold the server up.
    if (!--s->clipQueries) clipsComplete(s);
    return 0;
}

// Looks up the playlist's clips on this server and then goes on to clipsComplete, either from the
// last answer or directly if there is nothing to wait for.
void blockResolve(KELDEVM_SCHED_SERVER *s, KELDEVM_SCHED_BLOCK *b)
{
    _KELDEVM_SCHED_LOG("[SCHED] Playlist blok list resolve", b->name);
    // Doubles as the lock of the server: serverIdle starts no other block while it is set.
    s->resolving = b;
    std::vector<uint32_t> clips;
    const KELDEVM_PLST_INFO *info = b->playlist ? KELDEVM_PLST_GET_INFO(b->playlist) : nullptr;
    // Events without a clip are left out; a playlist that is not open gives an empty list.
    for (uint32_t i = 0, n = info ? info->eventCount : 0; i < n; i++)
        if (const KELDEVM_PLST_EVENT *e = KELDEVM_PLST_EVENT_GET(b->playlist, i); e && e->clip) clips.push_back(e->clip);
    s->clipQueries = 0;
    if (s->clips) {
        NTM_CURS_QUERY_ABORT(s->clips, 0);
        // Drops the previous block's records, so the cursor holds only clips of the block now
        // being resolved.
        NTM_CURS_DATA_DISPOSE(s->clips, 0);
        // Removed before it is added, so repeated resolutions do not attach the hook more than
        // once and count each answer several times.
        NTM_CURS_REM_HOOK(s->clips, clipsHook, s->cookie);
        NTM_CURS_ADD_HOOK(s->clips, clipsHook, s->cookie);
    }
    // The clips' thing keys of this server, in chunks of alternatives.
    for (size_t at = 0; s->clips && at < clips.size(); at += kClipsPerQuery) {
        // For 120 clips this sends three queries, of 50, 50 and 20 alternatives, and clipQueries
        // stands at 3 until they are answered.
        NTM_QUERY *q = newQuery(s->clips);
        bool ok = q && NTM_QUERY_SET_KEY_VALUE(q, kServ, NTM_KEY_EQUAL, &s->recordId, nullptr);
        const size_t end = std::min(clips.size(), at + kClipsPerQuery);
        for (size_t i = at; ok && i < end; i++)
            ok = i > at ? NTM_QUERY_ADD_KEY_VALUE(&q, kThing, NTM_KEY_EQUAL, &clips[i], nullptr, 1) != 0
                        : NTM_QUERY_SET_KEY_VALUE(q, kThing, NTM_KEY_EQUAL, &clips[i], nullptr) != 0;
        s->clipQueries++;
        if (!ok || !NTM_CURS_QUERY(s->clips, q, 0)) s->clipQueries--;
        NTM_QUERY_DISPOSE(&q);
    }
    // No clips, no clip cursor or no query that started: no answer will come, so the resolution
    // has to be carried on from here.
    if (!s->clipQueries) clipsComplete(s);
}

// Chooses how a resolved block reaches its output. Where a branch returns early the server stays
// locked on this block, and _KELDEVM_SCHED_RESOLVE_DONE has to be called for it before another can
// start.
void clipsComplete(KELDEVM_SCHED_SERVER *s)
{
    KELDEVM_SCHED_BLOCK *b = s->resolving;
    if (!b) return;
    // New contents or properties take this path; a block with only changed entries, or with none
    // left, takes the shorter ones below.
    if (b->changes & (KELDEVM_SCHED_BLOCK_LIST | KELDEVM_SCHED_BLOCK_INFO)) {
        b->changes &= ~KELDEVM_SCHED_BLOCK_INFO;
        switch (_KELDEVM_SCHED_KIND(s)) {
        case KELDEVM_SCHED_KIND_RSS:
            _KELDEVM_SCHED_LOG("[SCHED] Playlist properties get", b->name);
            _KELDEVM_SCHED_PLST_RSS_START(b);
            return;
        case KELDEVM_SCHED_KIND_PLAYER:
            // Cleared before applying, because no later step is awaited for this kind and a
            // remaining bit would have the block resolved again each second.
            b->changes = 0;
            _KELDEVM_SCHED_APPLY_ALL(b);
            break;
        case KELDEVM_SCHED_KIND_PLAYOUT: _KELDEVM_SCHED_KELDTV_RESOLVE(b); return;
        default: b->changes = 0; break;
        }
    } else if (_KELDEVM_SCHED_KIND(s) == KELDEVM_SCHED_KIND_PLAYOUT) {
        return _KELDEVM_SCHED_KELDTV_RESOLVE(b);
    } else {
        // Only the entries changed here, so they are applied without building the contents again.
        // With no entries left nothing is applied, and the final call disposes of the block.
        b->changes &= ~KELDEVM_SCHED_BLOCK_EMPTY;
        _KELDEVM_SCHED_APPLY_ALL(b);
    }
    _KELDEVM_SCHED_RESOLVE_DONE(b);
}

bool wantsResolution(const KELDEVM_SCHED_BLOCK *b)
{
    // Asked before the opened flag, so that a block whose playlist has not opened can still be
    // cleared away once its entries are gone.
    if (b->entries.empty() && (b->changes & KELDEVM_SCHED_BLOCK_EMPTY)) return true;
    if (!b->opened) return false;
    if (b->changes) return true;
    return std::any_of(b->entries.begin(), b->entries.end(), [](const KELDEVM_SCHED_ENTRY *e) { return e->changed; });
}

// One server's share of the second: a round of schedule queries, the link's own upkeep, then at
// most one block to resolve.
void serverIdle(KELDEVM_SCHED_SERVER *s, const CPT &now)
{
    // A new round waits for every query, write and deletion of the last one. A slow database thus
    // delays the rounds and does not pile them up.
    if (!s->queries && !s->writes && !s->deletions)
        for (size_t i = 0; i < s->stations.size(); i++) {
            const uint32_t cookie = s->cookie;
            stationQueries(s, s->stations[i], now);
            // The cookie is checked after each station because the calls may have led to the
            // server's disposal; its list must not be touched then.
            if (_KELDEVM_SCHED_SERVER_OF(cookie) != s) return;
        }
    const uint16_t kind = _KELDEVM_SCHED_KIND(s);
    if (kind == KELDEVM_SCHED_KIND_ARCHIVE) return _KELDEVM_SCHED_TINA_IDLE(s, now);
    if (kind == KELDEVM_SCHED_KIND_PLAYER) _KELDEVM_SCHED_MPR_IDLE(s);
    // The playout link: its connection here; blocks only while it is up
    // and nothing it sent waits for its answer.
    if (kind == KELDEVM_SCHED_KIND_PLAYOUT) {
        _KELDEVM_SCHED_KELDTV_IDLE(s, now);
        if (!_KELDEVM_SCHED_KELDTV_READY(s)) return;
    }
    // Blocks pass one at a time, since the clip cursor and its count belong to the server and not
    // to the block.
    if (s->resolving || s->awaiting) return;
    for (KELDEVM_SCHED_BLOCK *b : s->blocks) {
        if (!wantsResolution(b)) continue;
        // New contents concern every station that plays the block, so all its entries are marked.
        // A block that is only here for a changed entry keeps the others unmarked.
        if (b->changes & ~KELDEVM_SCHED_BLOCK_EMPTY)
            for (KELDEVM_SCHED_ENTRY *e : b->entries) e->changed = 1;
        blockResolve(s, b);
        // The loop cannot go on: blockResolve may finish at once and dispose of the block, which
        // alters the vector being walked.
        return;
    }
}

}  // namespace

/* ---- shared helpers ---- */

KELDEVM_SCHED_SERVER *_KELDEVM_SCHED_SERVER_OF(uint32_t cookie)
{
    // Searches the live list, so the cookie of a disposed server gives null. Callers use this to
    // test whether a server still exists.
    if (!gKELDEVM_SCHED || !cookie) return nullptr;
    for (KELDEVM_SCHED_SERVER *s : gKELDEVM_SCHED->servers)
        if (s->cookie == cookie) return s;
    return nullptr;
}

// The counterpart for blocks, used by plstHook; it too finds only blocks still listed under a
// server.
KELDEVM_SCHED_BLOCK *_KELDEVM_SCHED_BLOCK_OF(uint32_t cookie)
{
    if (!gKELDEVM_SCHED || !cookie) return nullptr;
    for (KELDEVM_SCHED_SERVER *s : gKELDEVM_SCHED->servers)
        for (KELDEVM_SCHED_BLOCK *b : s->blocks)
            if (b->cookie == cookie) return b;
    return nullptr;
}

void _KELDEVM_SCHED_LOG(const char *text, const uint8_t *info, int32_t code)
{
    uint8_t t[256];
    STR_C2P(text, t);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_EVENT, t, info, code);
}

// For callers with plain C text. A null info is logged as an empty string.
void _KELDEVM_SCHED_LOGC(const char *text, const char *info, int32_t code)
{
    uint8_t i[256];
    STR_C2P(info ? info : "", i);
    _KELDEVM_SCHED_LOG(text, i, code);
}

// Read from the settings on each call and stored big-endian, so a change of settings takes effect
// with the next call.
uint16_t _KELDEVM_SCHED_KIND(const KELDEVM_SCHED_SERVER *s) { return CORE_GET_BE16(s->data + KELDEVM_SERV_KIND); }

uint32_t _KELDEVM_SCHED_DATA_U32(const KELDEVM_SCHED_SERVER *s, uint32_t offset)
{
    return offset + 4 <= sizeof s->data ? CORE_GET_BE32(s->data + offset) : 0;
}

// Here max is the size of the whole field, length byte included: with max 32 at most 31 bytes of
// text are copied. The limit also shrinks near the end of the settings, and out must have room for
// the result and its length byte.
void _KELDEVM_SCHED_DATA_PSTR(const KELDEVM_SCHED_SERVER *s, uint32_t offset, uint32_t max, uint8_t *out)
{
    out[0] = 0;
    if (offset >= sizeof s->data || !max) return;
    const uint32_t room = std::min<uint32_t>(max, uint32_t(sizeof s->data) - offset);
    const uint32_t n = std::min<uint32_t>({s->data[offset], room - 1, 255});
    out[0] = uint8_t(n);
    memcpy(out + 1, s->data + offset + 1, n);
}

CPD _KELDEVM_SCHED_DATA_CPD(const KELDEVM_SCHED_SERVER *s, uint32_t offset)
{
    CPD d{};
    // A duration that would reach past the settings is returned as zero, which puts the
    // corresponding limit in stationQueries at the present moment.
    if (offset + sizeof d <= sizeof s->data) {
        memcpy(&d, s->data + offset, sizeof d);
        CPD_SWIXEL(&d);
    }
    return d;
}

// Sends the block to each ready station that has a changed entry. What is sent depends on the
// server's kind; for a kind without an output the marks are still cleared, so the block does not
// ask for resolution again each second.
void _KELDEVM_SCHED_APPLY_ALL(KELDEVM_SCHED_BLOCK *b)
{
    KELDEVM_SCHED_SERVER *s = b->server;
    for (size_t i = 0; i < b->entries.size(); i++) {
        KELDEVM_SCHED_ENTRY *e = b->entries[i];
        // An entry skipped because its station is not ready keeps its mark, so wantsResolution
        // goes on offering the block until the station can take it.
        if (!e->changed || !e->station->ready) continue;
        switch (_KELDEVM_SCHED_KIND(s)) {
        case KELDEVM_SCHED_KIND_RSS: _KELDEVM_SCHED_APPLY_RSS(b, e->station); break;
        case KELDEVM_SCHED_KIND_PLAYER: _KELDEVM_SCHED_LOG("[SCHED] MPR Server Station Rundown Update", e->name); break;
        case KELDEVM_SCHED_KIND_PLAYOUT: _KELDEVM_SCHED_APPLY_KELDTV(b, e->station); break;
        default: break;
        }
        gKELDEVM_SCHED->applications++;
        // One application per station.
        for (size_t k = i; k < b->entries.size(); k++)
            if (b->entries[k]->station == e->station) b->entries[k]->changed = 0;
    }
}

// Unlocks the server and disposes of a block that has no entries left. The block may be gone on
// return, so callers must not touch it again.
void _KELDEVM_SCHED_RESOLVE_DONE(KELDEVM_SCHED_BLOCK *b)
{
    KELDEVM_SCHED_SERVER *s = b->server;
    if (s->resolving == b) s->resolving = nullptr;
    if (b->entries.empty()) disposeBlock(b);
}

int32_t _KELDEVM_SCHED_IDLE(int32_t status, uintptr_t)
{
    KELDEVM_SCHED *g = gKELDEVM_SCHED;
    // A nonzero status, such as an abort of the interval, does no work.
    if (status || !g) return 0;
    // Read once, so all servers and stations of this pass judge their windows by the same moment.
    CPT now;
    CPT_GET(&now);
    // A server disposed by a hook meanwhile is skipped.
    std::vector<uint32_t> cookies;
    for (KELDEVM_SCHED_SERVER *s : g->servers) cookies.push_back(s->cookie);
    for (uint32_t cookie : cookies)
        if (KELDEVM_SCHED_SERVER *s = _KELDEVM_SCHED_SERVER_OF(cookie)) serverIdle(s, now);
    return 0;
}

/* ---- rundown schedules of the object service ---- */

namespace {

// The rundown's entries of the server and channel, dated or undated, in a
// synchronous raw cursor (the event base is in this process); null, logged,
// when it is not.
NTM_CURS *rundownEntries(uint32_t server, uint32_t channel, uint32_t rundown, bool dated)
{
    // Serves only as the operand that the filled and empty conditions are given; a dated row is a
    // schedule, an undated one the on-air mark.
    static const CPT kNoDate{};
    NTM_CURS *c = NTM_BASE_FIND(KELD_EVM_BASE_ID)
                      ? NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_BCSC, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                                     nullptr, 0)
                      : nullptr;
    // With no cursor there is no query either, so a missing event base runs into the same error
    // path as a failed read.
    NTM_QUERY *q = newQuery(c);
    const bool ok = q && NTM_QUERY_SET_KEY_VALUE(q, kServ, NTM_KEY_EQUAL, &server, nullptr) &&
                    NTM_QUERY_SET_KEY_VALUE(q, kBcch, NTM_KEY_EQUAL, &channel, nullptr) &&
                    NTM_QUERY_SET_KEY_VALUE(q, kPlst, NTM_KEY_EQUAL, &rundown, nullptr) &&
                    NTM_QUERY_SET_KEY_VALUE(q, kDate, dated ? NTM_KEY_FILLED : NTM_KEY_EMPTY, &kNoDate, nullptr) &&
                    NTM_CURS_QUERY(c, q, 1);
    NTM_QUERY_DISPOSE(&q);
    if (!ok) {
        CP_CORE_ERRORC("[PUT] The rundown's schedules cannot be read", -1, kLocation);
        NTM_CURS_DISPOSE(&c);
    }
    return c;
}

// Builds a single row in the cursor's selection and inserts it. A null date leaves the row
// undated. Success means exactly one row was inserted.
int32_t writeNew(NTM_CURS *c, uint32_t server, uint32_t channel, uint32_t rundown, const CPT *date, uint8_t active)
{
    if (!NTM_CURS_SELECTION_CREATE(c, 1, 1)) return 0;
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, kServ, 0, server);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, kBcch, 0, channel);
    NTM_CURS_FIELD_SET_BY_VAL(c, 1, kPlst, 0, rundown);
    if (date) NTM_CURS_FIELD_SET_EXTENDED(c, 1, kDate, 0, date, sizeof *date, NTM_CURS_SET_QUIET);
    NTM_CURS_FIELD_SET_EXTENDED(c, 1, kBool, 0, &active, 1, NTM_CURS_SET_QUIET);
    return NTM_CURS_SELECTION_INSERT(c, 1) == 1;
}

// Shows the id as eight hexadecimal digits: 0x1A2B is logged as 00001A2B.
void putLog(const char *text, uint32_t rundown)
{
    char info[16];
    snprintf(info, sizeof info, "%08X", rundown);
    _KELDEVM_SCHED_LOGC(text, info);
}

}  // namespace

// Moves the rundown's existing schedule to the new date or creates one. Only dated rows are
// considered, so an on-air mark for the same rundown is not touched.
int32_t KELDEVM_SCHED_RUNDOWN_PUT(uint32_t server, uint32_t channel, uint32_t rundown, const CPT *date)
{
    if (!date || !rundown) return 0;
    NTM_CURS *c = rundownEntries(server, channel, rundown, true);
    if (!c) return 0;
    int32_t ok;
    if (NTM_CURS_RECORD_COUNT(c, 0)) {
        putLog("[PUT] Modify Schedule", rundown);
        NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0);
        // Only the date is written. Whether the row is on remains for the idle to decide when it
        // next compares the date with the window.
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kDate, 0, date, sizeof *date, NTM_CURS_SET_QUIET);
        ok = NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
    } else {
        putLog("[PUT] Create Schedule", rundown);
        // Created switched off: the idle turns it on once the date falls inside the server's
        // window, and that change brings the entry to life.
        ok = writeNew(c, server, channel, rundown, date, 0);
    }
    NTM_CURS_DISPOSE(&c);
    if (!ok) CP_CORE_ERRORC("[PUT] The rundown's schedule could not be written", -1, kLocation);
    return ok;
}

// Keeps the on-air state as an undated row beside the rundown's dated schedule. Going on air
// creates the row or switches an existing one on; going off air deletes it.
int32_t KELDEVM_SCHED_RUNDOWN_ON_AIR(uint32_t server, uint32_t channel, uint32_t rundown, int32_t onAir)
{
    if (!rundown) return 0;
    NTM_CURS *c = rundownEntries(server, channel, rundown, false);
    if (!c) return 0;
    // Stays 1 when the rundown is taken off air without having a mark, so that call counts as
    // done.
    int32_t ok = 1;
    const uint8_t on = 1;
    if (!onAir) {
        if (NTM_CURS_RECORD_COUNT(c, 0))
            ok = NTM_CURS_RECORD_DELETE(c, 0, 1) && NTM_CURS_DELETED_DELETE(c, 1) == 1;
    } else if (NTM_CURS_RECORD_COUNT(c, 0)) {
        NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, kBool, 0, &on, 1, NTM_CURS_SET_QUIET);
        ok = NTM_CURS_SELECTION_MODIFY(c, 1) == 1;
    } else {
        ok = writeNew(c, server, channel, rundown, nullptr, on);
    }
    NTM_CURS_DISPOSE(&c);
    if (!ok) CP_CORE_ERRORC("[PUT] The rundown's on-air mark could not be written", -1, kLocation);
    return ok;
}

// Opens the three watching cursors, starts the chain of queries and then the one-second idle. A
// second call while the scheduler exists does nothing.
void KELDEVM_SCHED_INIT(KELDEVM_ENG *engine)
{
    if (gKELDEVM_SCHED) return;
    auto *g = new (std::nothrow) KELDEVM_SCHED{};
    if (!g) {
        CP_CORE_ERRORC("[SCHED] No memory for the scheduler", -108, kLocation);
        return;
    }
    // Published before the cursors are opened and queried, since their hooks return at once while
    // it is null.
    gKELDEVM_SCHED = g;
    g->engine = engine;
    g->serv = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_SERV, kWatchFlags, nullptr, servHook, 0);
    g->stations = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_BCCH, kWatchFlags, nullptr, stnHook, 0);
    g->schedules = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_BCSC, NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY, nullptr,
                                schedHook, 0);
    if (!g->serv || !g->stations || !g->schedules) {
        CP_CORE_ERRORC("[SCHED] Cannot open the scheduler's tables", -1, kLocation);
        // The object stays in place without an interval; KELDEVM_SCHED_EXIT disposes of whichever
        // cursors did open.
        return;
    }
    // Only the servers are queried here; the hooks start the stations and the schedules in turn.
    queryAll(g->serv);
    CPD second{};
    second.seconds = 1;
    if (!CP_ASYNC_NEW_INTERVAL(&g->interval, 0, &second, _KELDEVM_SCHED_IDLE, 0))
        CP_CORE_ERRORC("[SCHED] Cannot start the scheduler", -1, kLocation);
}

void KELDEVM_SCHED_EXIT(KELDEVM_ENG *)
{
    KELDEVM_SCHED *g = gKELDEVM_SCHED;
    if (!g) return;
    // Stopped first, so no idle starts new queries while the tree is being taken apart.
    if (g->interval) CP_ASYNC_ABORT(g->interval, CP_ASYNC_ABORTED);
    g->interval = nullptr;
    // Goes before the servers, so that no schedule row can put a new entry into a tree that is
    // being emptied.
    if (g->schedules) NTM_CURS_DISPOSE(&g->schedules);
    while (!g->servers.empty()) serverDispose(g->servers.back());
    for (auto it = sQueries.begin(); it != sQueries.end();) {
        NTM_CURS *c = NTM_CURS_FIND_BY_ID(it->first);
        // Erased before the cursor is disposed, so queryHook ignores any notice this causes and
        // does not change the map under the loop.
        it = sQueries.erase(it);
        if (c) NTM_CURS_DISPOSE(&c);
    }
    _KELDEVM_SCHED_TMPL_KILL();
    if (g->stations) NTM_CURS_DISPOSE(&g->stations);
    if (g->serv) NTM_CURS_DISPOSE(&g->serv);
    // Cleared before the object is deleted, so a later hook or cookie lookup finds no scheduler
    // and not a freed one.
    gKELDEVM_SCHED = nullptr;
    delete g;
}
