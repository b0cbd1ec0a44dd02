/*
 * evmpoll.cpp -- the scheduled-ingest poll (evmeng.h): the engine's two
 * cursors on INGS, the query of the waiting automatic rows that are due,
 * their events in the ingest sequence, and that sequence's owner hook.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/acmrec.h"
#include "app/appl.h"
#include "app/imc.h"
#include "app/matspec.h"
#include "app/ms.h"
#include "app/propform.h"
#include "content/comrows.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/compare.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "events/evmdb.h"
#include "events/evmeng.h"
#include "events/seqapi.h"

namespace {

// Polls the ingest table for scheduled rows and turns each due one into a cued event of one ingest
// sequence. KELDEVM_INGEST_POLL only starts the query; its completion comes back through pollHook
// to pollDone, which hands the due rows to startRow. The record id travels as the event's
// reference value, so the sequence's hook can find the row again when recording starts or the
// event finishes. The engine's ingestTaken list joins both halves: a row is on it from its cue
// until its event finishes, and is not started again meanwhile. _KELDEVM_POLL_OPEN must have
// succeeded first, as polling does nothing without the cursor.
const char kLocation[] = "KELD EVM";
// The first value is both the usual interval and the look-ahead, so no start falls between two
// polls: a poll at 12:00:00 already picks up a row due at 12:00:20, before the next one at
// 12:00:30.
constexpr uint32_t kPollSeconds = 30, kPollAgainSeconds = 5;
constexpr int16_t kNameList = 3370, kNameItem = 1;
constexpr uint32_t kOriginSize = 200, kOriginTime = 128;
constexpr uint32_t kThingClip = CP_FOURCC("clip"), kOrigin = CP_FOURCC("MORI");

bool taken(const KELDEVM_ENG *g, uint32_t record)
{
    return std::find(g->ingestTaken.begin(), g->ingestTaken.end(), record) != g->ingestTaken.end();
}

// The row's clip, read from the base (0 none or unreadable).
uint32_t clipOf(uint32_t record)
{
    // A cursor of its own, so that the result set of the engine's poll cursor is left alone.
    NTM_CURS *c = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS, NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO, nullptr,
                               nullptr, 0);
    uint32_t clip = 0;
    if (c && NTM_CURS_FETCH_BY_ID(c, &record, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0))
        clip = KELDCOM_ROWS_WORD(c, 0, KELDEVM_INGS_F_CLIP, 0);
    NTM_CURS_DISPOSE(&c);
    return clip;
}

// A removed event of a taken row: the row leaves the list, the event the sequence.
void eventChanged(uint32_t seq, const KELDEVM_SEQ_EVT_INFO &e)
{
    KELDEVM_ENG *g = gKELDEVM_ENG;
    if (!g || e.status != KELDEVM_SEQ_ST_FINISHED || !taken(g, e.refValue)) return;
    // Off the list before the removal: should that call the hook again for this event, the taken
    // test ends it there. From here on, a row that still matches the poll's query can be started
    // again.
    g->ingestTaken.erase(std::find(g->ingestTaken.begin(), g->ingestTaken.end(), e.refValue));
    KELDEVM_SEQ_CONTROL(seq, e.eventId, KELDEVM_SEQ_CTL_REMOVE, 0);
}

// Recording started: the clip's origin property holds the start's time of day.
void eventOnAir(const KELDEVM_SEQ_EVT_INFO &e)
{
    KELDEVM_ENG *g = gKELDEVM_ENG;
    if (!g || !taken(g, e.refValue)) return;
    const uint32_t clip = clipOf(e.refValue);
    if (!clip) return;
    // All zero but for four bytes: a start at 14:05:30, frame 12, puts 14, 5, 30 and 12 at offsets
    // 128 to 131.
    uint8_t value[kOriginSize] = {};
    value[kOriginTime] = e.start.hours;
    value[kOriginTime + 1] = e.start.minutes;
    value[kOriginTime + 2] = e.start.seconds;
    value[kOriginTime + 3] = e.start.frames;
    if (!KELD_COM_PROP_SET(clip, kThingClip, value, sizeof value, kOrigin, 0))
        CP_CORE_ERRORC("[EVM] Cannot mark the ingest's start on its clip", -1, kLocation);
}

void ingestSequenceHook(uint32_t seq, uint32_t code, const KELDEVM_SEQ_EVT_INFO *data, uint32_t count,
                        const uint8_t *, uintptr_t)
{
    if (!data) return;
    switch (code) {
    case KELDEVM_SEQ_HOOK_CHANGED:
        eventChanged(seq, data[0]);
        break;
    case KELDEVM_SEQ_HOOK_LIST: {
        // The hook may change the list: its own copy.
        const std::vector<KELDEVM_SEQ_EVT_INFO> list(data, data + count);
        for (const auto &e : list) eventChanged(seq, e);
        break;
    }
    case KELDEVM_SEQ_HOOK_ON_AIR:
        eventOnAir(data[0]);
        break;
    default:
        break;
    }
}

// Made on first use and kept in the engine. A failure leaves 0 there, so the next row tries again.
uint32_t ingestSequence(KELDEVM_ENG *g)
{
    if (!g->ingestSeq)
        g->ingestSeq = KELDEVM_SEQ_NEW(0, 0, 0, ingestSequenceHook, 0, GETRESSTR(kNameList, kNameItem));
    return g->ingestSeq;
}

// Row i of the result becomes an event of the ingest sequence; false
// when it is left for a later poll.
bool startRow(KELDEVM_ENG *g, NTM_CURS *c, uint32_t i)
{
    const uint32_t record = NTM_CURS_RECORD_GET_ID(c, 0, i);
    CPT from{}, to{};
    NTM_CURS_FIELD_GET(c, 0, KELDEVM_INGS_F_FROM, i, &from, sizeof from);
    NTM_CURS_FIELD_GET(c, 0, KELDEVM_FIELD_TO, i, &to, sizeof to);
    CPD duration{};
    // A row can pass the query with its end before its start: at 12:00:00, one from 12:00:20 to
    // 12:00:10 does. It gets a zero duration.
    if (CPT_COMPARE(&to, &from, &duration) < 0) duration = CPD{};
    uint8_t name[KELDEVM_SEQ_NAME_SIZE] = {};
    NTM_CURS_FIELD_GET(c, 0, KELDEVM_INGS_F_NAME, i, name, sizeof name);
    // The length byte comes from the stored row; held to the buffer's size, it cannot lead a
    // reader past the end.
    if (name[0] > sizeof name - 1) name[0] = sizeof name - 1;
    const uint32_t clip = KELDCOM_ROWS_WORD(c, 0, KELDEVM_INGS_F_CLIP, i);
    const uint32_t source = KELDCOM_ROWS_WORD(c, 0, KELDEVM_INGS_F_SORC, i);
    const uint32_t dest = KELDCOM_ROWS_WORD(c, 0, KELDEVM_INGS_F_DEST, i);
    const uint32_t seq = ingestSequence(g);
    // Not on the taken list yet, so the row is tried again by the next poll that finds it. The
    // same goes for a destination that gives no materials.
    if (!seq) return false;
    KELD_MATERIAL_SPEC *specs = nullptr;
    uint32_t n = 0;
    if (!dest || !KELD_MATERIAL_DEST2MATERIALS(0, dest, &specs, &n, nullptr, nullptr) || !n) {
        MEM_DISPOSE_PTR(&specs);
        char info[64];
        snprintf(info, sizeof info, "ingest record %u, destination %u", record, dest);
        CP_CORE_MESSAGEC("[EVM] The ingest's destination cannot be resolved", -1, info, kLocation, 0,
                         CP_MSG_LEVEL_ERROR);
        return false;
    }
    for (uint32_t k = 0; k < n; k++) {
        specs[k].duration = duration;
        STR_COPY_MAX(specs[k].name, name, sizeof specs[k].name - 1);
    }
    // Added at the end, so KELDEVM_SEQ_EVENT_LAST means this event in the calls below; nothing
    // else may be appended between them. The last argument is the reference value the hook looks
    // up in the taken list.
    KELDEVM_SEQ_ADD_EVENT(seq, 1, name, KELDEVM_SEQ_POS_END, KELDEVM_SEQ_EVF_COMPONENTS | KELDEVM_SEQ_EVF_DURATION,
                          clip, nullptr, 0, &duration, source, record);
    KELDEVM_SEQ_SET_EVENT_DESTINATION(seq, KELDEVM_SEQ_EVENT_LAST, 0, dest, specs, n);
    KELDEVM_SEQ_SET_PROPERTY(seq, KELDEVM_SEQ_EVENT_LAST, KELDEVM_SEQ_PROP_INGEST_ID, nullptr, record);
    KELDEVM_SEQ_SET_PROPERTY(seq, KELDEVM_SEQ_EVENT_LAST, KELDEVM_SEQ_PROP_START_TIME, &from, 0);
    KELDEVM_SEQ_SET_PROPERTY(seq, KELDEVM_SEQ_EVENT_LAST, KELDEVM_SEQ_PROP_COMPONENTS, nullptr, 1);
    KELDEVM_SEQ_SET_PROPERTY(seq, KELDEVM_SEQ_EVENT_LAST, KELDEVM_SEQ_PROP_DURATION, nullptr, 1);
    // Cued last, once the destination, start time and other properties are set.
    KELDEVM_SEQ_CONTROL(seq, KELDEVM_SEQ_EVENT_LAST, KELDEVM_SEQ_CTL_CUE, 0);
    MEM_DISPOSE_PTR(&specs);
    // The row may still be stored as waiting at the next poll; this entry keeps it from getting a
    // second event.
    g->ingestTaken.push_back(record);
    return true;
}

// The query is complete: the rows due start.
void pollDone(KELDEVM_ENG *g, NTM_CURS *c)
{
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
    if (!n) {
        g->nextPoll = TIMEOUT_MARK(0, kPollSeconds);
        return;
    }
    CPT limit;
    CPT_GET(&limit);
    CPT_ADD_SECONDS(&limit, kPollSeconds);
    for (uint32_t i = 0; i < n; i++) {
        // Rows already started can turn up in the result for as long as the base has them as
        // waiting.
        if (taken(g, NTM_CURS_RECORD_GET_ID(c, 0, i))) continue;
        CPT from{};
        NTM_CURS_FIELD_GET(c, 0, KELDEVM_INGS_F_FROM, i, &from, sizeof from);
        if (CPT_COMPARE(&from, &limit, nullptr) > 0) continue;
        // The result is not needed: a row that failed stays off the list and comes up again.
        startRow(g, c, i);
    }
    // Any result, even one of taken rows only, brings the next poll forward from 30 to 5 seconds,
    // which is also the retry time of a failed row.
    g->nextPoll = TIMEOUT_MARK(0, kPollAgainSeconds);
}

int32_t pollHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    KELDEVM_ENG *g = gKELDEVM_ENG;
    if (!g || c != g->ingestCursor || code != NTM_CURS_MSG_QUERY_DONE) return 0;
    pollDone(g, c);
    return 0;
}

}  // namespace

int32_t _KELDEVM_POLL_OPEN(KELDEVM_ENG *g)
{
    const uint32_t flags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
    g->ingestCursor = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS, flags, nullptr, nullptr, 0);
    g->statusCursor = NTM_CURS_NEW(KELD_EVM_BASE_ID, KELDEVM_TABLE_INGS, flags, nullptr, nullptr, 0);
    if (g->ingestCursor && g->statusCursor && NTM_CURS_ADD_HOOK(g->ingestCursor, pollHook, 0)) return 1;
    CP_CORE_ERRORC("[EVM] Cannot open the ingest schedule", -1, kLocation);
    // Cleans up after a partial open, when just one cursor was made or the hook was not added.
    _KELDEVM_POLL_CLOSE(g);
    return 0;
}

// With the list cleared, the sequence's hook ignores events still in the ingest sequence; the
// sequence itself is not closed here.
void _KELDEVM_POLL_CLOSE(KELDEVM_ENG *g)
{
    NTM_CURS_DISPOSE(&g->ingestCursor);
    NTM_CURS_DISPOSE(&g->statusCursor);
    g->ingestTaken.clear();
}

void KELDEVM_INGEST_POLL(void)
{
    KELDEVM_ENG *g = gKELDEVM_ENG;
    if (!g || !g->ingestCursor || !TIMEOUT_IS_EXPIRED(g->nextPoll) || !KELD_MS_AM_I_MASTER()) return;
    // Set before the query starts, so a failed or unanswered one is also followed by another try
    // in 30 seconds; pollDone sets it anew.
    g->nextPoll = TIMEOUT_MARK(0, kPollSeconds);
    NTM_CURS *c = g->ingestCursor;
    // A query still running from the last poll is dropped with its rows, so pollDone sees one
    // poll's result.
    NTM_CURS_QUERY_ABORT(c, 0);
    NTM_CURS_DATA_DISPOSE(c, 0);
    // Started by 30 s from now and not yet over.
    CPT now, limit;
    CPT_GET(&now);
    limit = now;
    CPT_ADD_SECONDS(&limit, kPollSeconds);
    const uint32_t waiting = KELDEVM_INGS_WAITING;
    const uint8_t automatic = 1;
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    // At 12:00:00 a row from 11:50 to 12:10 matches and starts late, one from 12:00:31 waits for a
    // later poll, and one that ended at 11:59:59 is passed over.
    const bool keyed = q && NTM_QUERY_SET_KEY_VALUE(q, KELDEVM_INGS_F_FROM, NTM_KEY_LESS_EQUAL, &limit, nullptr) &&
                       NTM_QUERY_SET_KEY_VALUE(q, KELDEVM_FIELD_TO, NTM_KEY_GREATER_EQUAL, &now, nullptr) &&
                       NTM_QUERY_SET_KEY_VALUE(q, KELDEVM_INGS_F_BOOL, NTM_KEY_EQUAL, &automatic, nullptr) &&
                       NTM_QUERY_SET_KEY_VALUE(q, KELDEVM_INGS_F_MSTA, NTM_KEY_EQUAL, &waiting, nullptr);
    if (!keyed) {
        // Freed here only while it is not yet set on the cursor; after NTM_CURS_SET_QUERY this
        // function no longer disposes it.
        NTM_QUERY_DISPOSE(&q);
        CP_CORE_ERRORC("[EVM] Cannot look for scheduled ingests", -1, kLocation);
        return;
    }
    NTM_CURS_SET_QUERY(c, q);
    if (!NTM_CURS_QUERY(c, nullptr, 0)) CP_CORE_ERRORC("[EVM] Cannot look for scheduled ingests", -1, kLocation);
}
