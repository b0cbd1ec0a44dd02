/*
 * comsbineng.cpp -- the smart-bin engine (comsbineng.h).
 *
 * Divisions, in order: logging; filters (validity, weights, reload); the
 * bins; queries; changed things; the cursors' hooks; start and stop.
 */
#include "engine/comsbineng.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/appl.h"
#include "app/remdata.h"
#include "app/sysmess.h"
#include "content/comids.h"
#include "content/finderwords.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"
#include "engine/comeng.h"
#include "engine/comfinder.h"

// Turns changes seen by three cursors into queries that keep the smart bins filled. Bins found in
// the bin cursor get their filter rows in a delayed reload, which checks, weighs and sorts them
// and then asks for a full query. Each bin runs the query at the front of its own queue, and its
// end starts what comes next. Changed records are gathered by kind and become incremental queries
// for the bins that care about those kinds. All state hangs off this pointer, which is null while
// the engine is stopped, so hooks and callbacks test it before anything else.
KELDCOM_SBIN_ENG *gKELDCOM_SBIN_ENG;

namespace {

// The parameter takes four characters and the terminator, so a tag of another length does not
// compile; hence the two spaces that pad "TO  ".
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

constexpr uint32_t kPBIN = T("PBIN"), kFLTR = T("FLTR"), kPROP = T("PROP");
constexpr uint32_t kName = T("NAME"), kFlag = T("FLAG"), kType = T("TYPE"), kProp = T("PROP"), kMode = T("MODE"),
                   kFrom = T("FROM"), kTo = T("TO  "), kDats = T("DATS"), kFlav = T("FLAV");
constexpr uint32_t kText = T("TEXT"), kStrg = T("STRG");
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW;

// A reference, not a copy: setting sEng to null also clears the public pointer.
KELDCOM_SBIN_ENG *&sEng = gKELDCOM_SBIN_ENG;

/* ---- logging ---- */

void logLine(const char *text, const uint8_t *detail = nullptr, int32_t code = 0)
{
    uint8_t t[256];
    STR_C2P(text, t);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT, t, detail, code);
}

void logLine(const char *text, const char *detail, int32_t code)
{
    uint8_t d[256];
    STR_C2P(detail, d);
    logLine(text, d, code);
}

/* ---- cursor fields ---- */

uint32_t wordAt(NTM_CURS *c, uint32_t field, uint32_t index)
{
    // Zero beforehand, so a read that fills nothing in gives 0 rather than a stray value.
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, 0, field, index, &v, 4);
    return v;
}

uint16_t shortAt(NTM_CURS *c, uint32_t field, uint32_t index)
{
    uint16_t v = 0;
    NTM_CURS_FIELD_GET(c, 0, field, index, &v, 2);
    return v;
}

// A filled value's 64 bytes into out; null when the field is not filled.
const uint8_t *valueAt(NTM_CURS *c, uint32_t field, uint32_t index, uint8_t *out)
{
    // The filter keeps zeros for a value that is not filled, while the null result tells the
    // validity check that it was missing and not merely zero.
    memset(out, 0, KELDCOM_SBIN_FILTER_VALUE);
    if (!NTM_CURS_FIELD_IS_FILLED(c, 0, field, index)) return nullptr;
    NTM_CURS_FIELD_GET(c, 0, field, index, out, KELDCOM_SBIN_FILTER_VALUE);
    return out;
}

bool queryPending(NTM_CURS *c) { return c && c->pendingCount != 0; }

int32_t binIndex(uint32_t bin)
{
    // Row 0 is a real row, so callers test for a negative index; a stopped engine gives -1 as
    // well.
    return sEng && sEng->binCurs ? NTM_CURS_RECORD_FIND_BY_ID(sEng->binCurs, 0, bin) : -1;
}

/* ---- filters ---- */

uint32_t flavourOf(uint32_t property)
{
    // A filter without a property counts as text. A property that is not found gives 0, which is
    // neither text flavour, so its values are not tested for emptiness and its weight comes from
    // the first column.
    if (!property) return kText;
    NTM_CURS *p = sEng->propCurs;
    const int32_t i = p ? NTM_CURS_RECORD_FIND_BY_ID(p, 0, property) : -1;
    return i >= 0 ? wordAt(p, kFlav, uint32_t(i)) : 0;
}

void filterCheck(void);

int32_t reloadDue(int32_t result, uintptr_t)
{
    if (result == CP_ASYNC_ABORTED || !sEng) return 0;
    // Forgotten before the check runs, or filterCheck would abort the very delay whose callback
    // this is.
    sEng->reloadDelay = nullptr;
    filterCheck();
    return 0;
}

// The bin's filters are reloaded by the next filter check, at most 10
// frames away.
void binReload(KELDCOM_SBIN *b, uint8_t changed)
{
    // Both marks are set before the early return below, so a bin that changes while a delay is
    // already running is still picked up by it. The |= keeps an earlier 1 when a later call passes
    // 0.
    b->reloadPending = 1;
    b->filtersChanged |= changed;
    if (sEng->reloadDelay) return;
    logLine("[SBIN] Engine Filters Reload Scheduled");
    CPD d{};
    CPD_MAKE_FROM_FRAMES(&d, KELDCOM_SBIN_RELOAD_FRAMES);
    // Without a delay the bin stays marked as pending, and the next filter check from any other
    // cause reloads it.
    if (!CP_ASYNC_NEW_DELAY(&sEng->reloadDelay, 0, &d, reloadDue, 0)) sEng->reloadDelay = nullptr;
}

int32_t intervalDue(int32_t result, uintptr_t bin)
{
    if (result == CP_ASYNC_ABORTED || !sEng) return 0;
    // The timer carries the bin's id rather than its address, so a bin that has gone is simply not
    // found.
    if (KELDCOM_SBIN *b = _KELDCOM_SBIN_ENG_BIN_FIND(uint32_t(bin))) _KELDCOM_SBIN_ENG_QUERY_NEW(b, 1);
    return 0;
}

void filterReload(KELDCOM_SBIN *b)
{
    const int32_t at = binIndex(b->id);
    if (at < 0) {
        CP_CORE_ERRORC("BIN NOT FOUND IN CURSOR!!", -1, std::string(reinterpret_cast<const char *>(b->name + 1), b->name[0]).c_str());
        return;
    }
    NTM_CURS *bins = sEng->binCurs;
    if (const uint8_t *n = NTM_CURS_FIELD_GET_PTR(bins, 0, kName, uint32_t(at)))
        memcpy(b->name, n, std::min<uint32_t>(n[0], 63) + 1u);
    b->oneShot = (wordAt(bins, kFlag, uint32_t(at)) & KELDCOM_SBIN_F_ONE_SHOT) ? 1 : 0;
    // Made once for a bin; later reloads leave it running. Its first timeout is set apart from the
    // interval because a bin loaded while the engine is starting gets no query from the reload
    // itself.
    if (!b->timer) {
        CPD hour{};
        CPD_MAKE_FROM_FRAMES(&hour, KELDCOM_SECONDS_TO_FRAMES(KELDCOM_SBIN_REQUERY_SECONDS));
        if (CP_ASYNC_NEW_INTERVAL(&b->timer, 0, &hour, intervalDue, b->id))
            CP_ASYNC_SET_TIMEOUT_SECONDS(b->timer, KELDCOM_SBIN_FIRST_QUERY_SECONDS);
        else
            b->timer = nullptr;
    }
    // The bin's rows in cursor order; one invalid row leaves none.
    NTM_CURS *f = sEng->filterCurs;
    std::vector<KELDCOM_SBIN_FILTER> rows;
    bool invalid = false;
    for (uint32_t i = 0; f && i < NTM_CURS_RECORD_COUNT(f, 0); i++) {
        if (wordAt(f, kPBIN, i) != b->id) continue;
        KELDCOM_SBIN_FILTER e{};
        e.id = NTM_CURS_RECORD_GET_ID(f, 0, i);
        e.property = wordAt(f, kProp, i);
        e.flavour = flavourOf(e.property);
        e.mode = shortAt(f, kMode, i);
        e.dateCalc = shortAt(f, kDats, i);
        const uint8_t *from = valueAt(f, kFrom, i, e.from);
        const uint8_t *to = valueAt(f, kTo, i, e.to);
        if (!_KELDCOM_SBIN_ENG_FILTER_VALID(e.property, e.flavour, e.mode, from, to)) invalid = true;
        // An unknown row id means a change even when the count is the same: rows 1 and 2 becoming
        // 1 and 3 are still two rows, but 3 is new. Edited values keep their id and are reported
        // by the caller of binReload instead.
        if (std::none_of(b->filters.begin(), b->filters.end(), [&](const KELDCOM_SBIN_FILTER &o) { return o.id == e.id; }))
            b->filtersChanged = 1;
        e.weight = _KELDCOM_SBIN_ENG_FILTER_WEIGH(&e);
        rows.push_back(e);
    }
    // With three rows of which one is unfinished, the bin ends up with no filters at all, and
    // _KELDCOM_SBIN_ENG_QUERY_NEW refuses a bin without filters.
    if (invalid) rows.clear();
    // A smaller count catches removed rows, which the id test above cannot see. When no rows are
    // left, the filters go but no query is made.
    if (rows.size() != b->filters.size()) {
        b->filtersChanged = 1;
        if (rows.empty()) {
            b->filters.clear();
            b->filtersChanged = 0;
            return;
        }
    } else if (rows.empty()) {
        b->filtersChanged = 0;
        return;
    }
    // Lowest weight first. std::sort does not keep the order of equal elements, so rows of the
    // same weight may leave cursor order.
    std::sort(rows.begin(), rows.end(),
              [](const KELDCOM_SBIN_FILTER &x, const KELDCOM_SBIN_FILTER &y) { return x.weight < y.weight; });
    b->filters = std::move(rows);
    if (b->filtersChanged && !sEng->starting) {
        logLine("[SBIN] Filter re-query all", b->name);
        // The old mask came from a query with the old filters and may lack kinds the new ones
        // select, so it is opened to every kind again.
        b->kindMask = KELDCOM_SBIN_ALL_KINDS;
        b->filtersChanged = 0;
        _KELDCOM_SBIN_ENG_QUERY_NEW(b, 1);
        return;
    }
    // Loaded while starting: every kind, so that the first query selects.
    if (sEng->starting) b->kindMask = KELDCOM_SBIN_ALL_KINDS;
    b->filtersChanged = 0;
}

void filterCheck(void)
{
    if (!sEng) return;
    if (sEng->reloadDelay) {
        // The pointer is cleared before the abort, and reloadDue returns at once on an aborted
        // result, so the check is not entered twice.
        CP_ASYNC_REC *r = sEng->reloadDelay;
        sEng->reloadDelay = nullptr;
        CP_ASYNC_ABORT(r, 0);
    }
    // Flavours are read from the property cursor, so nothing is reloaded while it is still
    // filling. The bins stay marked, and propHook calls again when that query is done.
    if (queryPending(sEng->propCurs)) return;
    const std::vector<KELDCOM_SBIN *> bins = sEng->bins;
    for (KELDCOM_SBIN *b : bins) {
        if (!sEng || !_KELDCOM_SBIN_ENG_BIN_FIND(b->id) || !b->reloadPending) continue;
        b->reloadPending = 0;
        filterReload(b);
    }
    // From here on a reload with changed filters starts its own query instead of leaving it to the
    // bin's timer.
    if (sEng && sEng->starting) {
        logLine("[SBIN] Engine started");
        sEng->starting = 0;
    }
}

/* ---- the bins ---- */

// Ends a query's evaluation, where the project server module is in place.
void evaluationKill(KELDCOM_SBIN_QUERY *q)
{
    KELDCOM_MODULE_CALL<&KELDCOM_MODULE::queryKill>(KELDCOM_MOD_PROJECT, q);
}
void queryKill(KELDCOM_SBIN_QUERY *q, bool startNext);

void binKill(KELDCOM_SBIN *b)
{
    auto &v = sEng->bins;
    // Out of the list before its queries end, so that a lookup by id no longer finds a bin being
    // taken apart. The bin owns its queries and its timer, and both go with it.
    v.erase(std::remove(v.begin(), v.end(), b), v.end());
    while (!b->queries.empty()) {
        KELDCOM_SBIN_QUERY *q = b->queries.back();
        b->queries.pop_back();
        evaluationKill(q);
        delete q;
    }
    if (b->timer) CP_ASYNC_ABORT(b->timer, 0);
    delete b;
}

void binCheck(void)
{
    NTM_CURS *c = sEng->binCurs;
    // Walks a copy because binKill erases from the engine's list.
    const std::vector<KELDCOM_SBIN *> bins = sEng->bins;
    for (KELDCOM_SBIN *b : bins) {
        const int32_t at = binIndex(b->id);
        // The missing row is tested first, as -1 would otherwise be cast to a huge row number.
        if (at < 0 || wordAt(c, kType, uint32_t(at)) != KELD_BIN_SMART) binKill(b);
    }
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        if (wordAt(c, kType, i) != KELD_BIN_SMART) continue;
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, i);
        if (_KELDCOM_SBIN_ENG_BIN_FIND(id)) continue;
        auto *b = new KELDCOM_SBIN{};
        b->id = id;
        if (const uint8_t *n = NTM_CURS_FIELD_GET_PTR(c, 0, kName, i)) memcpy(b->name, n, std::min<uint32_t>(n[0], 63) + 1u);
        sEng->bins.push_back(b);
        // Marked as changed, so the first reload opens the kind mask.
        binReload(b, 1);
    }
}

/* ---- queries ---- */

void startQuery(KELDCOM_SBIN_QUERY *q);

// A query without an evaluation: an empty set, on the next turn.
void emptySetDone(uintptr_t bin, uintptr_t query, uintptr_t, uintptr_t)
{
    KELDCOM_SBIN *b = _KELDCOM_SBIN_ENG_BIN_FIND(uint32_t(bin));
    auto *q = reinterpret_cast<KELDCOM_SBIN_QUERY *>(query);
    // The query may have been deleted before this turn came, so its address is only compared with
    // the bin's queue until it is found there.
    if (!b || std::find(b->queries.begin(), b->queries.end(), q) == b->queries.end()) return;
    // An empty set says nothing about kinds; handing back the present mask makes queryKill leave
    // it as it is.
    q->keptKinds = b->kindMask;
    KELDCOM_SBIN_ENG_QUERY_DONE(q);
}

void startQuery(KELDCOM_SBIN_QUERY *q)
{
    KELDCOM_SBIN *b = q->bin;
    // One query at a time for each bin: one that is not at the front stays queued until queryKill
    // starts it.
    if (b->queries.empty() || b->queries.front() != q) {
        logLine("[SBIN] Filter query queued", b->name, int32_t(b->queries.size()));
        return;
    }
    q->started = 1;
    if (const KELDCOM_MODULE *m = gKELDCOM_MODULES[KELDCOM_MOD_PROJECT]; m && m->queryStart) {
        m->queryStart(q);
        return;
    }
    // Deferred because finishing deletes the query, and can delete a one-shot bin too, while the
    // callers of this function are still using them.
    CP_ASYNC_NEW_DEFERRED_CALLBACK(0, b->id, reinterpret_cast<uintptr_t>(q), 0, 0, emptySetDone);
}

// A one-shot bin after its query: an ordinary bin, its items kept.
void oneShotDone(KELDCOM_SBIN *b)
{
    NTM_CURS *c = sEng->binCurs;
    const int32_t at = binIndex(b->id);
    if (at < 0) return;
    b->oneShot = 0;
    // Emptied first, so that the modify below covers this one record; its result must then be
    // exactly 1.
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!NTM_CURS_RECORD_TO_SELECTION(c, c, uint32_t(at), 0) ||
        !NTM_CURS_FIELD_SET_BY_VAL(c, 1, kType, 0, KELD_BIN_STANDARD) || NTM_CURS_SELECTION_MODIFY(c, 1) != 1)
        CP_CORE_MESSAGEC("[SBIN] A one-shot bin could not become an ordinary bin", -1, "", "KELD SBIN", 0,
                         CP_MSG_LEVEL_ERROR);
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (sEng && _KELDCOM_SBIN_ENG_BIN_FIND(b->id)) binKill(b);
}

void queryKill(KELDCOM_SBIN_QUERY *q, bool startNext)
{
    KELDCOM_SBIN *b = q->bin;
    if (!b || std::find(sEng->bins.begin(), sEng->bins.end(), b) == sEng->bins.end()) {
        logLine("[SBIN] Rogue Job -> bin does not exist", static_cast<const uint8_t *>(nullptr), -2);
        return;
    }
    auto it = std::find(b->queries.begin(), b->queries.end(), q);
    if (it == b->queries.end()) {
        logLine("[SBIN] Rogue Job -> job does not exist", static_cast<const uint8_t *>(nullptr), -2);
        return;
    }
    b->queries.erase(it);
    evaluationKill(q);
    // Read before the delete. Only a full query that has started looked beyond the changed
    // records, so only its kinds may replace the mask. With kept kinds 5 (bits 0 and 2), a later
    // change of kind 1 alone no longer queries this bin.
    const bool wasFull = q->full && q->started;
    if (wasFull) b->kindMask = q->keptKinds;
    delete q;
    if (b->queryAgain) {
        logLine("[SBIN] Filter query again", b->name);
        // Must be cleared first, since _KELDCOM_SBIN_ENG_QUERY_NEW returns at once while it is
        // set.
        b->queryAgain = 0;
        _KELDCOM_SBIN_ENG_QUERY_NEW(b, 1);
    } else if (startNext && !b->queries.empty()) {
        startQuery(b->queries.front());
    } else if (b->oneShot) {
        oneShotDone(b);
    }
}

/* ---- changed things ---- */

void requeryChanged(void)
{
    if (!sEng) return;
    if (!sEng->bins.empty()) {
        uint32_t kinds = 0;
        std::string counts = "( ";
        for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++) {
            // Sorted here, so the candidate lists the queries copy are in ascending id order.
            std::sort(sEng->changed[k].begin(), sEng->changed[k].end());
            if (!sEng->changed[k].empty()) kinds |= 1u << k;
            counts += std::to_string(sEng->changed[k].size());
            counts += k + 1 < KELD_COM_PROJECT_KINDS ? " / " : " )";
        }
        logLine("[SBIN] All Filters re-query dirty things", counts.c_str(), int32_t(sEng->changedTotal));
        const std::vector<KELDCOM_SBIN *> bins = sEng->bins;
        for (KELDCOM_SBIN *b : bins)
            if (sEng && _KELDCOM_SBIN_ENG_BIN_FIND(b->id) && (b->kindMask & kinds)) _KELDCOM_SBIN_ENG_QUERY_NEW(b, 0);
    }
    if (!sEng) return;
    // Still running when the number of changes, not the delay, brought us here; changeDue has
    // already cleared it.
    if (sEng->changeDelay) {
        CP_ASYNC_REC *r = sEng->changeDelay;
        sEng->changeDelay = nullptr;
        CP_ASYNC_ABORT(r, 0);
    }
    // Emptied after the loop, because each incremental query copies these lists and is refused
    // when the total is 0.
    for (auto &v : sEng->changed) v.clear();
    sEng->changedTotal = 0;
}

int32_t changeDue(int32_t result, uintptr_t)
{
    if (result == CP_ASYNC_ABORTED || !sEng) return 0;
    sEng->changeDelay = nullptr;
    requeryChanged();
    return 0;
}

/* ---- the cursors' hooks ---- */

int32_t binHook(NTM_CURS *c, int32_t code, void *param, uintptr_t)
{
    if (!sEng || c != sEng->binCurs) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_CHANGED:
        if (KELDCOM_SBIN *b = _KELDCOM_SBIN_ENG_BIN_FIND(NTM_CURS_RECORD_GET_ID(c, 0, p->index))) {
            binReload(b, 1);
            return 0;
        }
        // A changed record the engine does not hold may just have become a smart bin, so the whole
        // list is checked.
        [[fallthrough]];
    case NTM_CURS_MSG_LIST:
    case NTM_CURS_MSG_RECEIVED:
        // While rows are still arriving, a bin whose row has not come yet would look deleted and
        // be killed; the check then waits for the end of the query.
        if (!queryPending(c)) binCheck();
        return 0;
    case NTM_CURS_MSG_QUERY_DONE:
        binCheck();
        // Without bins no reload is scheduled, so the start is ended here.
        if (sEng && sEng->bins.empty()) {
            logLine("[SBIN] Engine started, no smart bins");
            sEng->starting = 0;
        }
        return 0;
    default:
        return 0;
    }
}

int32_t filterHook(NTM_CURS *c, int32_t code, void *param, uintptr_t)
{
    if (!sEng || c != sEng->filterCurs) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_CHANGED: {
        if (queryPending(c)) return 0;
        const uint32_t bin = wordAt(c, kPBIN, p->index);
        for (KELDCOM_SBIN *b : sEng->bins)
            if (b->id == bin) binReload(b, 1);
        return 0;
    }
    case NTM_CURS_MSG_LIST:
    case NTM_CURS_MSG_RECEIVED:
        // Passed as unchanged: the reload compares row ids and the count itself, so bins whose
        // rows stayed the same are not queried again.
        for (KELDCOM_SBIN *b : sEng->bins) binReload(b, 0);
        return 0;
    case NTM_CURS_MSG_QUERY_DONE:
        // The bins are asked for after the filters, so that their rows are there when a new bin is
        // reloaded.
        if (sEng->binCurs) NTM_CURS_QUERY(sEng->binCurs, nullptr, 0);
        return 0;
    default:
        return 0;
    }
}

int32_t propHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    if (sEng && c == sEng->propCurs && code == NTM_CURS_MSG_QUERY_DONE) filterCheck();
    return 0;
}

} // namespace

/* ---- filters ---- */

int32_t _KELDCOM_SBIN_ENG_FILTER_VALID(uint32_t property, uint32_t flavour, uint16_t mode, const uint8_t *from,
                                       const uint8_t *to)
{
    // Accepted before the mode is looked at: this property needs neither mode nor values.
    if (property == kFlag) return 1;
    if (!mode) return 0;
    // A text of length 0 counts as not set, but other flavours may rightly begin with a zero byte.
    // In mode 8 a filled "from" with an empty text "to" therefore fails.
    const auto set = [&](const uint8_t *v) { return v && (flavour != kText || v[0] != 0); };
    // These modes need no values, only a property above zero as a signed number, so 0 and ids with
    // the top bit set fail.
    if (mode == 9 || mode == 10) return int32_t(property) > 0 ? 1 : 0;
    if (mode == 8) return set(to) && set(from) ? 1 : 0;
    return set(from) ? 1 : 0;
}

uint32_t _KELDCOM_SBIN_ENG_FILTER_WEIGH(const KELDCOM_SBIN_FILTER *f)
{
    const uint32_t p = f->property;
    if (p == T("FLAV") || p == T("KIND")) return 0;
    if (p == T("DURA") || p == T("USER")) return 1;
    if (p == kFlag) return 11;
    if (p == T("DATE")) return f->dateCalc == 5 || f->dateCalc == 6 ? 11 : 1;
    if (p == kName || p == T("NUMB")) return f->dateCalc == 1 ? 6 : f->dateCalc == 2 ? 21 : 1;
    const bool text = f->flavour == kStrg || f->flavour == kText;
    // dateCalc picks a column for the text flavours only; others stay in column 0.
    const uint32_t level = text && f->dateCalc == 1 ? 1 : text && f->dateCalc == 2 ? 2 : 0;
    static constexpr uint32_t kByMode[4][3] = {{11, 16, 21}, {16, 21, 26}, {16, 26, 31}, {21, 31, 36}};
    const uint32_t row = f->mode == 2 ? 1 : f->mode == 3 || f->mode == 4 ? 2 : f->mode == 5 ? 3 : 0;
    // Mode 3 on text with dateCalc 1 is row 2, column 1, giving 26; mode 2 on a number is row 1,
    // column 0, giving 16.
    return kByMode[row][level];
}

NTM_CURS *_KELDCOM_SBIN_ENG_CURSOR(uint32_t base, uint32_t table, uint32_t flags, NTM_CURS_HOOK_PROC hook)
{
    NTM_CURS *c = NTM_CURS_NEW(base, table, flags, nullptr, hook, 0);
    if (!c) return nullptr;
    // The query is attached but not run; a cursor that cannot get one is given up, so callers
    // receive either a complete cursor or null.
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    if (!q) {
        NTM_CURS_DISPOSE(&c);
        return nullptr;
    }
    NTM_CURS_SET_QUERY(c, q);
    return c;
}

/* ---- queries ---- */

KELDCOM_SBIN *_KELDCOM_SBIN_ENG_BIN_FIND(uint32_t bin)
{
    if (!sEng) return nullptr;
    for (KELDCOM_SBIN *b : sEng->bins)
        if (b->id == bin) return b;
    return nullptr;
}

void _KELDCOM_SBIN_ENG_QUERY_NEW(KELDCOM_SBIN *b, int32_t full)
{
    // Once a full query has been promised, it covers whatever is asked for meanwhile, so further
    // requests are dropped.
    if (!sEng || !b || b->filters.empty() || b->queryAgain) return;
    const auto fullQueued = [&] {
        // Skips the front query, which is already running; an empty queue has no front to step
        // over.
        return std::any_of(b->queries.begin() + (b->queries.empty() ? 0 : 1), b->queries.end(),
                           [](const KELDCOM_SBIN_QUERY *q) { return q->full != 0; });
    };
    if (fullQueued()) {
        b->queryAgain = 1;
        return;
    }
    if (!full) {
        if (b->oneShot || !sEng->changedTotal) return;
        bool any = false;
        for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++)
            if ((b->kindMask & (1u << k)) && !sEng->changed[k].empty()) any = true;
        if (!any) return;
        // The limit counts the running query too. At the limit, one full query replaces the
        // backlog of incremental ones.
        if (b->queries.size() >= KELDCOM_SBIN_MAX_QUERIES) {
            logLine("[SBIN] Filter overload: query all", b->name);
            full = 1;
        }
    }
    if (full) {
        // Everything waiting goes; a running incremental query too, while
        // a running full one makes this one wait as "query again".
        while (b->queries.size() > 1) {
            KELDCOM_SBIN_QUERY *q = b->queries.back();
            b->queries.pop_back();
            evaluationKill(q);
            delete q;
        }
        if (!b->queries.empty()) {
            KELDCOM_SBIN_QUERY *running = b->queries.front();
            if (running->full) {
                b->queryAgain = 1;
            } else {
                // Taken out of the queue before its evaluation ends, so a completion reported from
                // there finds no such job.
                b->queries.clear();
                evaluationKill(running);
                delete running;
            }
        }
        // The regular query is counted from this one, whether it starts now or was put off.
        if (b->timer) CP_ASYNC_SET_TIMEOUT_SECONDS(b->timer, KELDCOM_SBIN_REQUERY_SECONDS);
        if (b->queryAgain) {
            logLine("[SBIN] Filter busy: query again later", b->name);
            return;
        }
    }
    auto *q = new KELDCOM_SBIN_QUERY{};
    q->bin = b;
    q->full = full ? 1 : 0;
    if (!full)
        for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++)
            if (b->kindMask & (1u << k)) q->candidates[k] = sEng->changed[k];
    // Queued first, as startQuery runs only what it finds at the front. The query is not touched
    // after that call, since its completion deletes it.
    b->queries.push_back(q);
    startQuery(q);
}

void KELDCOM_SBIN_ENG_QUERY_DONE(KELDCOM_SBIN_QUERY *query)
{
    if (sEng && query) queryKill(query, true);
}

/* ---- changed things ---- */

void KELDCOM_SBIN_ENG_THING_CHANGED(uint32_t thingType, uint32_t recordId)
{
    if (!sEng) return;
    uint32_t total = 0;
    for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++) {
        auto &v = sEng->changed[k];
        // A record changed five times before the delay ends is listed once. The loop runs on
        // through all kinds, both to match each kind of that type and to count the total afresh.
        if (gKELD_COM_PROJECT_THINGS[k].thingType == thingType && std::find(v.begin(), v.end(), recordId) == v.end())
            v.push_back(recordId);
        total += uint32_t(v.size());
    }
    sEng->changedTotal = total;
    if (total >= KELDCOM_SBIN_CHANGED_AT_ONCE) {
        requeryChanged();
    } else if (!sEng->changeDelay) {
        CPD d{};
        CPD_MAKE_FROM_FRAMES(&d, KELDCOM_SECONDS_TO_FRAMES(KELDCOM_SBIN_CHANGE_DELAY_SECONDS));
        if (!CP_ASYNC_NEW_DELAY(&sEng->changeDelay, 0, &d, changeDue, 0)) sEng->changeDelay = nullptr;
    }
}

/* ---- start and stop ---- */

void KELDCOM_SBIN_ENG_INIT(const KELDCOM_SETUP *settings)
{
    if (sEng) return;
    logLine("[SBIN] Engine starting up...");
    sEng = new KELDCOM_SBIN_ENG{};
    // Set before the cursors exist, because their hooks read it.
    sEng->starting = 1;
    sEng->language = settings ? CORE_BE(settings->language) : 0;
    sEng->binCurs = _KELDCOM_SBIN_ENG_CURSOR(KELD_COM_BASE_ID, kPBIN, kCursorFlags, binHook);
    sEng->filterCurs = _KELDCOM_SBIN_ENG_CURSOR(KELD_COM_BASE_ID, kFLTR, kCursorFlags, filterHook);
    sEng->propCurs = _KELDCOM_SBIN_ENG_CURSOR(KELDREM_BASE_ID, kPROP, kCursorFlags, propHook);
    // The property cursor is not required: without it, filters on a property get flavour 0.
    if (!sEng->binCurs || !sEng->filterCurs) {
        CP_CORE_MESSAGEC("[SBIN] The smart-bin engine could not open its cursors", -1, "", "KELD SBIN", 0,
                         CP_MSG_LEVEL_ERROR);
        KELDCOM_SBIN_ENG_KILL();
        return;
    }
    // filterHook asks for the bins when the filter query is done; they are asked for here only
    // when that query could not start. The engine is tested again after each query, as a hook may
    // have run in between.
    if (!NTM_CURS_QUERY(sEng->filterCurs, nullptr, 0) && sEng) NTM_CURS_QUERY(sEng->binCurs, nullptr, 0);
    if (sEng && sEng->propCurs && !NTM_CURS_QUERY(sEng->propCurs, nullptr, 0)) NTM_CURS_DISPOSE(&sEng->propCurs);
    if (sEng)
        logLine("[SBIN] Engine using Language Code", KELD_COM_FINDER_LANGUAGE_NAME(sEng->language),
                int32_t(sEng->language + 1));
}

void KELDCOM_SBIN_ENG_KILL(void)
{
    if (!sEng) return;
    while (!sEng->bins.empty()) binKill(sEng->bins.back());
    KELDCOM_SBIN_ENG *e = sEng;
    // Cleared after the bins, since binKill works on the engine's list, but before the aborts and
    // disposals, so that callbacks and hooks set off by them find no engine and return.
    sEng = nullptr;
    if (e->reloadDelay) CP_ASYNC_ABORT(e->reloadDelay, 0);
    if (e->changeDelay) CP_ASYNC_ABORT(e->changeDelay, 0);
    NTM_CURS_DISPOSE(&e->binCurs);
    NTM_CURS_DISPOSE(&e->filterCurs);
    NTM_CURS_DISPOSE(&e->propCurs);
    delete e;
}
