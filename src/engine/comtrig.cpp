/*
 * comtrig.cpp -- the content base's triggers and the turns they queue.
 *
 * Divisions: helpers; the turns (context list, hook, work by kind); the
 * triggers; installation.
 */
#include "engine/comtrig.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/appl.h"
#include "app/bamtrig.h"
#include "app/ms.h"
#include "app/sysmess.h"
#include "content/clipres.h"
#include "content/comrows.h"
#include "content/container.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/fsops.h"
#include "core/msgqueue.h"
#include "core/objurl.h"
#include "core/smpte.h"
#include "core/strings.h"
#include "core/timers.h"
#include "db/curshook.h"
#include "db/cursops.h"
#include "db/disk.h"
#include "db/hooks.h"
#include "db/idxsearch.h"
#include "db/query.h"
#include "db/trans.h"
#include "engine/comdb.h"
#include "engine/comdel.h"
#include "engine/comeng.h"
#include "engine/comprojsrv.h"
#include "engine/comthkey.h"
#include "render/prmapi.h"

namespace {

// The parameter is an array of five characters, so a code that is not four characters and a
// terminator does not compile.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;

// One code can carry different things in different tables. In MEDI, 'MEDI' holds the material's
// master and 'FLAV' its flavour; in COME, 'MEDI' is the linked material; in MATL and MADE, 'FLAV'
// holds the type of thing the row belongs to. Check the table of the cursor before reusing a
// constant.
enum : uint32_t {
    fName = KELD_COM_F_NAME,
    fFlav = CP_FOURCC("FLAV"),
    fKind = CP_FOURCC("KIND"),
    fData = CP_FOURCC("DATA"),
    fFlag = CP_FOURCC("FLAG"),
    fPrfs = CP_FOURCC("PRFS"),
    fMcon = CP_FOURCC("MCON"),
    fMatd = CP_FOURCC("MATD"),
    fLoca = CP_FOURCC("LOCA"),
    fFrom = CP_FOURCC("FROM"),
    fTo = CP_FOURCC("TO  "),
    fDura = CP_FOURCC("DURA"),
    fOffs = CP_FOURCC("OFFS"),
    fDate = CP_FOURCC("DATE"),
    fTrim = CP_FOURCC("TRIM"),
    fMsta = CP_FOURCC("MSTA"),
    fMedi = CP_FOURCC("MEDI"),
    fClip = CP_FOURCC("CLIP"),
    fComp = CP_FOURCC("COMP"),
    fTrck = CP_FOURCC("TRCK"),
    fPxyt = CP_FOURCC("PXYT"),
};

constexpr uint32_t kSelectionSize = 32;   // MEDI 'TRIM': in, out (hh mm ss ff), the rest zero

/* ---- helpers ---- */

void debug(const char *text, const std::string &detail, int32_t code = 0)
{
    uint8_t t[256], d[256];
    STR_C2P(text, t);
    STR_C2P(detail.c_str(), d);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT, t, d, code);
}

void failed(const char *text, uint32_t id)
{
    char info[32];
    snprintf(info, sizeof info, "record %u", id);
    CP_CORE_MESSAGEC(text, -1, info, KELDCOM_LOCATION, 0, CP_MSG_LEVEL_ERROR);
}

// Asked twice for queued work: by dispatch when the trigger fires and by turnHook when the turn
// begins, since the engine can go away between the two.
bool engineHere() { return gKELDCOM_ENG && gKELDCOM_ENG->base; }

// For the cursor readers, sel 0 is the record list and sel 1 the selection, and i is the record
// within it. The value starts at 0, so a get that stores nothing reads as 0; use filled() where a
// stored 0 must be told from no value.
uint32_t word(const NTM_CURS *c, int32_t sel, uint32_t f, uint32_t i)
{
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, sel, f, i, &v, sizeof v);
    return v;
}

uint16_t half(const NTM_CURS *c, int32_t sel, uint32_t f, uint32_t i)
{
    uint16_t v = 0;
    NTM_CURS_FIELD_GET(c, sel, f, i, &v, sizeof v);
    return v;
}

bool filled(const NTM_CURS *c, int32_t sel, uint32_t f, uint32_t i)
{
    return NTM_CURS_FIELD_IS_FILLED(c, sel, f, i) != 0;
}

uint32_t framesOf(const NTM_CURS *c, int32_t sel, uint32_t f, uint32_t i)
{
    CPD d{};
    NTM_CURS_FIELD_GET(c, sel, f, i, &d, sizeof d);
    return CPD_TO_FRAMES(&d);
}

// The name is a length byte followed by characters. The length is capped at 63, so a length byte
// of 200 still reads no further than the 64-byte buffer.
std::string nameOf(const NTM_CURS *c, int32_t sel, uint32_t i)
{
    uint8_t p[64] = {};
    NTM_CURS_FIELD_GET(c, sel, fName, i, p, sizeof p);
    return std::string(reinterpret_cast<const char *>(p + 1), p[0] < 64 ? p[0] : 63);
}

// A cursor on a table of the local base, working in the turn (0: none).
NTM_CURS *cursorIn(uint32_t table, uint32_t turn)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, table, kCursorFlags, nullptr, nullptr, 0);
    // Ties the cursor's reads and writes to the running turn's transaction; turn 0 leaves the
    // cursor outside of one.
    if (c && turn) NTM_CURS_SET_TRANSACTION(c, turn);
    return c;
}

// The record of the id in the cursor's record list; false when gone.
bool fetch(NTM_CURS *c, uint32_t id)
{
    // The list is emptied first, so that the count of 1 tested below can come only from this
    // fetch.
    NTM_CURS_DATA_DISPOSE(c, 0);
    return NTM_CURS_FETCH_BY_ID(c, &id, 1, 1, 0) && NTM_CURS_RECORD_COUNT(c, 0) == 1;
}

// The records whose fields equal the values (a value 0 with a field 0 is
// left out), synchronously, in the record list.
bool queryEqual(NTM_CURS *c, std::initializer_list<std::pair<uint32_t, uint32_t>> keys)
{
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    if (!q) return false;
    for (const auto &[f, v] : keys) {
        // proxyRules uses this: with flavour 0 it passes field 0, and the query then matches the
        // container's rules for the status whatever their flavour.
        if (!f) continue;
        if (!NTM_QUERY_SET_KEY_VALUE(q, f, NTM_KEY_EQUAL, &v, nullptr)) {
            // The query still belongs to this function here; after NTM_CURS_SET_QUERY below it is
            // the cursor's and is no longer disposed here.
            NTM_QUERY_DISPOSE(&q);
            return false;
        }
    }
    NTM_CURS_DATA_DISPOSE(c, 0);
    NTM_CURS_SET_QUERY(c, q);
    // True says only that the query ran. An empty result is also true, so callers look at the
    // record count as well.
    return NTM_CURS_QUERY(c, nullptr, 1) != 0;
}

// The record list's record 0 to the selection, for a change and a write.
bool toSelection(NTM_CURS *c)
{
    // With the selection emptied first, the copied record is its record 0, the index callers use
    // when they set fields afterwards.
    NTM_CURS_DATA_DISPOSE(c, 1);
    return NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 0) != 0;
}

// The write is waited for, so a failure is known on return. newClips passes 0 instead and hears of
// the outcome in dateWritten.
bool writeSelection(NTM_CURS *c) { return NTM_CURS_SELECTION_MODIFY(c, 1) == 1; }

/* ---- the turns ---- */

enum TurnKind : uint32_t {
    kNewClip,
    kNewMaterial,
    kClipLink,
    kContainerUpdate,
    kContainerMount, // a: the 'FLAG'; data: the 'DATA' info, then the name
    kClipDuration,
    kThingRows,      // MATL (and MADE for a material) rows of a deleted thing
    kFileDelete,     // a deleted MATD row's file
    kProxyRules,
};

struct Turn {
    TurnKind kind;
    uint32_t id;            // the record the turn is about
    // What these hold depends on the kind: for kFileDelete a is the container, for kThingRows the
    // thing type, and for kProxyRules a, b and c are container, status and flavour. They are kept
    // by value because the record may have changed or gone when the turn begins.
    uint32_t a = 0, b = 0, c = 0;
    std::string url;        // kFileDelete: the row's address
    std::vector<uint8_t> data;
    // The transaction number, 0 until turnHook receives the begin message. Handlers give it to
    // cursorIn.
    uint32_t number = 0;
};

// The turns queued, by their address (the hook's user value): a bulk
// insert queues one for each record.
std::unordered_map<const Turn *, std::unique_ptr<Turn>> sTurns;

void work(Turn *t);

// New clips wait for their turn together: every clip inserted while a
// turn of that kind waits joins it, and the turn dates them with one write
// that the turn leaves to the pass (its sync the pass's commit).
std::vector<uint32_t> sNewClips;
const Turn *sNewClipTurn;   // the waiting turn the next new clips join; null when none waits
// The clips a turn takes at most; the rest go on in the next one.
constexpr size_t kNewClipsPerTurn = 512;
// The cursor the dates go through (by its sequence id: the base may take it).
uint32_t sDateCursor;

int32_t turnHook(uint32_t number, int32_t msg, uintptr_t user)
{
    auto *t = reinterpret_cast<Turn *>(user);
    // The user value is looked up as a bare address and not dereferenced before it is found: after
    // KELDCOM_TRIG_FORGET_ALL a message can still come for a turn whose object is freed.
    const auto it = sTurns.find(t);
    if (it == sTurns.end()) {
        // A forgotten turn has no work left, but its transaction has begun and must still be
        // ended.
        if (msg == kNTM_TRANSACTION_BEGIN) NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, number);
        return 1;
    }
    if (msg == kNTM_TRANSACTION_BEGIN) {
        t->number = number;
        // This has to come before the work: newClips may queue a follow-up turn and store it in
        // sNewClipTurn, and clearing the pointer afterwards would lose it.
        if (sNewClipTurn == t) sNewClipTurn = nullptr;   // later clips queue the next turn
        if (engineHere()) work(t);
        // Ended even when the engine is gone and no work was done. The turn is not touched after
        // this call, because the end message erases it from sTurns and frees it.
        NTM_BASE_TRANSACTION_END(KELD_COM_BASE_ID, number);
    } else if (msg == kNTM_TRANSACTION_END) {
        sTurns.erase(it);
    }
    return 1;
}

void queue(TurnKind kind, uint32_t id, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, const std::string &url = {},
           std::vector<uint8_t> data = {})
{
    auto t = std::unique_ptr<Turn>(new (std::nothrow) Turn{kind, id, a, b, c, url, std::move(data), 0});
    if (!t) {
        failed("[COM] No memory for a trigger's turn", id);
        return;
    }
    // The plain address is taken before the pointer moves into the map; it is both the map's key
    // and the hook's user value.
    Turn *raw = t.get();
    // Entered before the request, so that a begin message finds the turn however soon it comes.
    // Without the entry turnHook would end the transaction with no work done.
    sTurns.emplace(raw, std::move(t));
    if (!NTM_BASE_TRANSACTION_REQUEST(KELD_COM_BASE_ID, turnHook, reinterpret_cast<uintptr_t>(raw), 0)) {
        sTurns.erase(raw);
        failed("[COM] The content base queues no trigger turn", id);
        return;
    }
    // Set only once the base accepted the request. queueNewClip and newClips recognise a failed
    // queue by this pointer still being null.
    if (kind == kNewClip) sNewClipTurn = raw;
}

// A new clip joins the waiting turn of new clips, or queues one.
void queueNewClip(uint32_t id)
{
    // The id goes into the shared list, not into the turn. With three clips inserted in a row, the
    // first queues a turn, the other two only join the list, and the turn dates all three with one
    // write.
    sNewClips.push_back(id);
    if (sNewClipTurn && sTurns.count(sNewClipTurn)) return;   // it waits still: cleared when it begins
    sNewClipTurn = nullptr;
    queue(kNewClip, id);
    // The id just added is the last one, so only this clip is taken back.
    if (!sNewClipTurn) sNewClips.pop_back();   // reported: no turn will date it
}

// The proxy rules of the container for the status (and the flavour when
// not 0): one proxy request per rule.
void proxyRules(uint32_t turn, uint32_t material, uint32_t container, uint32_t status, uint32_t flavour)
{
    NTM_CURS *c = cursorIn(T("MCPX"), turn);
    // The status must equal the rule's 'MSTA'. A flavour of 0 becomes field 0, which queryEqual
    // leaves out.
    if (c && queryEqual(c, {{fMcon, container}, {fMsta, status}, {flavour ? uint32_t(fFlav) : 0u, flavour}})) {
        // In this table 'TO  ', 'DURA' and 'PXYT' are plain words handed on as arguments of the
        // proxy request; 'DURA' is not read as a CPD here, as it is for clips and materials.
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
            KELDPRM_CREATE_PROXIES(&material, 1, word(c, 0, fTo, i), KELDPRM_CREATE_F_MATERIALS, word(c, 0, fDura, i),
                                   word(c, 0, fPxyt, i));
    }
    NTM_CURS_DISPOSE(&c);
}

int32_t dateWritten(NTM_CURS *, int32_t code, void *param, uintptr_t)
{
    // Stands in for a return value: the write runs after newClips has returned, so its failure
    // shows up here. The clips' ids are not known at this point, hence the 0.
    if (code == NTM_CURS_MSG_MODIFIED && !static_cast<const NTM_CURS_HOOK_PARAM *>(param)->flag)
        failed("[COM] The new clips' dates were not written", 0);
    return 0;
}

// The new clips' dates, those without one given their record's creation
// (or today): one write of the turn, handed to the pass, which syncs it
// with the other writes it runs.
void newClips(Turn *t)
{
    std::vector<uint32_t> ids;
    // Taking the whole list at once leaves sNewClips empty for clips inserted from now on, which
    // belong to the next turn.
    ids.swap(sNewClips);
    if (ids.size() > kNewClipsPerTurn) {
        // The rest wait for a turn of their own, queued now.
        sNewClips.assign(ids.begin() + kNewClipsPerTurn, ids.end());
        // Shortened only after the rest was copied back. With 1300 new clips this turn keeps 512
        // and 788 wait; the next takes 512 and the one after it 276.
        ids.resize(kNewClipsPerTurn);
        // The id serves only the failure reports of queue; the turn itself works from sNewClips.
        queue(kNewClip, sNewClips.front());
        // turnHook set the pointer to null before this work began, so null here means that the
        // queue call failed.
        if (!sNewClipTurn) sNewClips.clear();   // reported: no turn will date them
    }
    if (ids.empty()) return;
    NTM_CURS *c = sDateCursor ? NTM_CURS_FIND_BY_ID(sDateCursor) : nullptr;
    if (!c) {
        // This cursor is kept between turns and not disposed at the end of the function, because
        // its write is still to run and reports through dateWritten. KELDCOM_TRIG_FORGET_ALL
        // disposes it.
        c = NTM_CURS_NEW(KELD_COM_BASE_ID, T("CLIP"), kCursorFlags, nullptr, dateWritten, 0);
        sDateCursor = c ? c->seqId : 0;
    }
    if (!c) {
        failed("[COM] The new clips' dates were not written", ids.front());
        return;
    }
    // The cursor may have served an earlier turn, so it is moved to the current transaction each
    // time, and leftovers in both of its lists are dropped.
    NTM_CURS_SET_TRANSACTION(c, t->number);
    NTM_CURS_DATA_DISPOSE(c, 0);
    NTM_CURS_DATA_DISPOSE(c, 1);
    if (!NTM_CURS_FETCH_BY_ID(c, ids.data(), uint32_t(ids.size()), 1, 0)) {
        failed("[COM] The new clips were not read", ids.front());
        return;
    }
    // The loop goes by the records fetched, not by the number of ids asked for.
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
    CPT today{};
    CPT_GET(&today);
    for (uint32_t i = 0; i < n; i++) {
        // A clip that already has a date is not copied to the selection, so the write leaves it
        // alone.
        if (filled(c, 0, fDate, i)) continue;
        // The selection index of the copy about to be added. It differs from i once a clip was
        // skipped: if the second of three clips has a date, clips 0 and 2 become selection records
        // 0 and 1.
        const uint32_t at = NTM_CURS_RECORD_COUNT(c, 1);
        if (!NTM_CURS_RECORD_TO_SELECTION(c, c, i, 0)) {
            failed("[COM] The new clip's date was not written", NTM_CURS_RECORD_GET_ID(c, 0, i));
            continue;
        }
        CPT date{};
        // Records of the list lie at any byte: the header is copied out.
        if (const void *r = NTM_CURS_RECORD_GET_Nth(c, 0, i))
            memcpy(&date, static_cast<const uint8_t *>(r) + offsetof(NTM_RECORD_HEADER, created), sizeof date);
        // Day 0 marks a header without a creation date; the current date is used for it.
        if (!date.day) date = today;
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fDate, at, &date, sizeof date, 0);
    }
    // Nothing is written when every clip had its date. The 0 asks not to wait, so success here
    // means only that the write was accepted.
    if (NTM_CURS_RECORD_COUNT(c, 1) && !NTM_CURS_SELECTION_MODIFY(c, 0))
        failed("[COM] The new clips' dates were not written", ids.front());
    NTM_CURS_DATA_DISPOSE(c, 0);
    NTM_CURS_DATA_DISPOSE(c, 1);
}

void newMaterial(Turn *t)
{
    NTM_CURS *c = cursorIn(T("MEDI"), t->number);
    // The material can be deleted between its insert and this turn; then there is nothing to do.
    if (!c || !fetch(c, t->id)) {
        NTM_CURS_DISPOSE(&c);
        return;
    }
    // 1. The selection: the whole duration.
    if (!filled(c, 0, fTrim, 0) && filled(c, 0, fDura, 0) && toSelection(c)) {
        uint8_t selection[kSelectionSize] = {};
        const SMPTERec out = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(framesOf(c, 0, fDura, 0)));
        // The out point goes directly behind the first SMPTERec. The in point stays zero, so the
        // selection runs from the start over the full duration.
        memcpy(selection + sizeof(SMPTERec), &out, sizeof out);
        NTM_CURS_FIELD_SET_EXTENDED(c, 1, fTrim, 0, selection, sizeof selection, 0);
        // Read again after the write: the later steps work from the record list, and step 3 copies
        // that record for another write, so it must already hold the selection.
        if (!writeSelection(c) || !fetch(c, t->id)) {
            failed("[COM] The new material's selection was not written", t->id);
            NTM_CURS_DISPOSE(&c);
            return;
        }
    }
    // 2. The proxy rules; only ready and transcoding materials go on.
    const uint32_t container = word(c, 0, fMcon, 0);
    // A material whose status is not filled skips both the rules and the status test and goes on
    // to step 3.
    if (filled(c, 0, fMsta, 0)) {
        const uint32_t status = word(c, 0, fMsta, 0);
        // Without a filled flavour no rules are applied here. materialModified queues them when a
        // later change leaves the material with both a status and a flavour.
        if (filled(c, 0, fFlav, 0)) proxyRules(t->number, t->id, container, status, word(c, 0, fFlav, 0));
        if (status != KELDCOM_MSTA_READY && status != KELDCOM_MSTA_TRANSCODING) {
            NTM_CURS_DISPOSE(&c);
            return;
        }
    }
    // 3. Flavour and date from a container that is not a folder.
    KELDCOM_CONTAINER_INFO info;
    if (KELDCOM_RESOLVE_CONTAINER(0, container, &info) && info.kind != KELDCOM_CONTAINER_KIND_FOLDER) {
        bool changed = false;
        if (toSelection(c)) {
            // The container supplies only what is missing: an existing flavour or date is kept.
            // The flavour counts as missing when its value is 0, the date when its field is not
            // filled.
            if (!word(c, 1, fFlav, 0) && info.flavor) {
                NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFlav, 0, info.flavor);
                changed = true;
            }
            if (!filled(c, 1, fDate, 0)) {
                CPT now{};
                CPT_GET(&now);
                NTM_CURS_FIELD_SET_EXTENDED(c, 1, fDate, 0, &now, sizeof now, 0);
                changed = true;
            }
        }
        if (changed && !writeSelection(c)) failed("[COM] The new material's flavour was not written", t->id);
        // Called after the write and also when nothing had to be written, since the container
        // gained a material either way.
        KELDCOM_MODULE_CALL<&KELDCOM_MODULE::containerUpdate>(KELDCOM_MOD_CONTAINERS, container);
    }
    NTM_CURS_DISPOSE(&c);
}

void clipDuration(Turn *t)
{
    NTM_CURS *c = cursorIn(T("CLIP"), t->number);
    if (c && fetch(c, t->id) && filled(c, 0, fOffs, 0) && filled(c, 0, fDura, 0)) {
        // 'OFFS' holds the clip's longest possible duration, 'DURA' the trimmed one; 'FROM' and
        // 'TO  ' are the frames trimmed off the start and the end.
        const uint32_t max = framesOf(c, 0, fOffs, 0), duration = framesOf(c, 0, fDura, 0);
        uint32_t in = word(c, 0, fFrom, 0);
        const uint32_t out = word(c, 0, fTo, 0);
        // With max 100, in 10, out 20 and duration 70 the clip agrees, as 100 - 10 - 20 = 70. The
        // sum is made in 64 bits so it cannot wrap, and it is tested before the subtraction, which
        // could otherwise fall below zero in unsigned numbers.
        const bool consistent = duration <= max && uint64_t(in) + out <= max && max - in - out == duration;
        if (!consistent && toSelection(c)) {
            // The start trim is kept where it fits. If max drops from 100 to 60 with in 10, the
            // clip becomes in 10, out 0, duration 50; if max drops to 5, in becomes 0 and the
            // duration 5.
            if (in > max) in = 0;
            CPD d{};
            CPD_MAKE_FROM_FRAMES(&d, max - in);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFrom, 0, in);
            NTM_CURS_FIELD_SET_BY_VAL(c, 1, fTo, 0, 0);
            // 'OFFS' is not changed by the repair, and clipModified queues this work only for a
            // changed 'OFFS', so the repair does not queue itself again.
            NTM_CURS_FIELD_SET_EXTENDED(c, 1, fDura, 0, &d, sizeof d, 0);
            if (!writeSelection(c)) failed("[COM] The clip's trims were not repaired", t->id);
        }
    }
    NTM_CURS_DISPOSE(&c);
}

// Steps 3 and 4 of the clip link, for a master material: the copies join
// the clip, and a placeholder clip takes the master as its base.
void linkMaster(uint32_t turn, uint32_t clip, uint32_t material)
{
    NTM_CURS *copies = cursorIn(T("MEDI"), turn);
    if (copies && queryEqual(copies, {{fMedi, material}})) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(copies, 0); i++) {
            const uint32_t copy = NTM_CURS_RECORD_GET_ID(copies, 0, i);
            // A master names itself in 'MEDI', so the query returns it along with its copies.
            if (copy == material) continue;
            KELDCOM_MODULE_CALL<&KELDCOM_MODULE::clipComponentsFromCopy>(KELDCOM_MOD_CJOB, clip, copy);
            debug("Adding Copy of Master Material to Clip Components", nameOf(copies, 0, i));
        }
    }
    NTM_CURS_DISPOSE(&copies);
    NTM_CURS *c = cursorIn(T("CLIP"), turn);
    // The clip is read afresh, and only one that still carries the placeholder flag is changed, so
    // a clip that already has its base keeps it.
    if (c && fetch(c, clip) && (word(c, 0, fFlag, 0) & KELDCOM_CLIP_F_NEW) && toSelection(c)) {
        // Clears this one bit and leaves the other flags as they are.
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fFlag, 0, word(c, 1, fFlag, 0) & ~KELDCOM_CLIP_F_NEW);
        NTM_CURS_FIELD_SET_BY_VAL(c, 1, fMedi, 0, material);
        if (writeSelection(c)) debug("Striking Clips Placeholder-Flags", nameOf(c, 0, 0));
        else failed("[COM] The placeholder clip was not written", clip);
    }
    NTM_CURS_DISPOSE(&c);
}

// For a copy: every other clip of its master gets a link to the copy too.
void linkCopy(uint32_t turn, NTM_CURS *row, uint32_t clip, uint32_t material, uint32_t master)
{
    // The component, track, offset and trim of the copy's own link are the pattern for the links
    // added to the other clips.
    const uint32_t comp = word(row, 0, fComp, 0), track = word(row, 0, fTrck, 0);
    const uint32_t offset = word(row, 0, fOffs, 0), trim = word(row, 0, fTrim, 0);
    NTM_CURS *rows = cursorIn(T("COME"), turn);
    // A second cursor is needed because queryEqual empties the record list, and the list of rows
    // is still being walked.
    NTM_CURS *probe = cursorIn(T("COME"), turn);
    // The clip being linked counts as handled from the start, as it already has the copy. With
    // clip 7 and master rows for clips 7, 9, 9 and 12, only 9 and 12 are probed, each once; if 12
    // has the copy already, only 9 is added.
    std::vector<uint32_t> handled{clip}, added;
    if (rows && probe && queryEqual(rows, {{fMedi, master}})) {
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(rows, 0); i++) {
            const uint32_t other = word(rows, 0, fClip, i);
            if (std::find(handled.begin(), handled.end(), other) != handled.end()) continue;
            handled.push_back(other);
            // A probe that fails is treated like a link that exists, so no duplicate is risked.
            // The test also keeps repeated work from adding rows again, since both inserts and
            // modifies of COME rows queue a clip link.
            if (!queryEqual(probe, {{fClip, other}, {fMedi, material}}) || NTM_CURS_RECORD_COUNT(probe, 0)) continue;
            added.push_back(other);
        }
    }
    // The new rows are built in the selection of the cursor that was walked; all of them go in
    // with one insert.
    if (!added.empty() && NTM_CURS_SELECTION_CREATE(rows, uint32_t(added.size()), 1)) {
        for (uint32_t i = 0; i < added.size(); i++) {
            NTM_CURS_FIELD_SET_BY_VAL(rows, 1, fClip, i, added[i]);
            NTM_CURS_FIELD_SET_BY_VAL(rows, 1, fMedi, i, material);
            NTM_CURS_FIELD_SET_BY_VAL(rows, 1, fComp, i, comp);
            NTM_CURS_FIELD_SET_BY_VAL(rows, 1, fTrck, i, track);
            NTM_CURS_FIELD_SET_BY_VAL(rows, 1, fOffs, i, offset);
            NTM_CURS_FIELD_SET_BY_VAL(rows, 1, fTrim, i, trim);
        }
        if (NTM_CURS_SELECTION_INSERT(rows, 1)) debug("Updated Copied Clips - Copied Master Components", "");
        else failed("[COM] The copy's clip links were not written", material);
    }
    NTM_CURS_DISPOSE(&probe);
    NTM_CURS_DISPOSE(&rows);
}

void clipLink(Turn *t)
{
    NTM_CURS *row = cursorIn(T("COME"), t->number);
    NTM_CURS *m = cursorIn(T("MEDI"), t->number);
    const bool here = row && m && fetch(row, t->id);
    const uint32_t clip = here ? word(row, 0, fClip, 0) : 0, material = here ? word(row, 0, fMedi, 0) : 0;
    // Nothing is done when the row has gone, lacks its clip or material, or names a material that
    // no longer exists.
    if (clip && material && fetch(m, material)) {
        const uint32_t master = word(m, 0, fMedi, 0);
        // A material linked to a clip is no longer a drop-box item. The flag is cleared for
        // masters and copies alike, before the links are dealt with.
        if ((word(m, 0, fFlag, 0) & KELDCOM_MEDI_F_DROP_BOX) && toSelection(m)) {
            NTM_CURS_FIELD_SET_BY_VAL(m, 1, fFlag, 0, word(m, 1, fFlag, 0) & ~KELDCOM_MEDI_F_DROP_BOX);
            if (writeSelection(m)) debug("Striking Materials Drop-Box-Flag", nameOf(m, 0, 0));
            else failed("[COM] The drop-box material was not written", material);
        }
        // Material 40 with 'MEDI' 40 is a master, and with 'MEDI' 31 a copy of 31. With 'MEDI' 0
        // it has no master and neither branch runs.
        if (master == material) linkMaster(t->number, clip, material);
        else if (master) linkCopy(t->number, row, clip, material, master);
    }
    NTM_CURS_DISPOSE(&m);
    NTM_CURS_DISPOSE(&row);
}

void thingRows(Turn *t)
{
    // a: the thing type; MATL rows by 'LOCA', MADE rows by 'FROM' (materials only).
    for (const auto &[table, field] : {std::pair{T("MATL"), fLoca}, std::pair{T("MADE"), fFrom}}) {
        // For a timeline only the MATL rows are deleted.
        if (table == T("MADE") && t->a != CP_FOURCC("mate")) continue;
        NTM_CURS *c = cursorIn(table, t->number);
        // The type is part of the key because a material and a timeline may have the same id
        // number. No matching rows is not a failure: the count ends the condition before the
        // delete.
        if (c && queryEqual(c, {{field, t->id}, {fFlav, t->a}}) && NTM_CURS_RECORD_COUNT(c, 0) &&
            (!NTM_CURS_RECORD_TO_SELECTION(c, c, 0, 1) || !NTM_CURS_SELECTION_DELETE(c, 1)))
            failed("[COM] A deleted thing's rows were not deleted", t->id);
        NTM_CURS_DISPOSE(&c);
    }
}

// The real path of a file specification; empty when it cannot be resolved.
std::string realPath(const CP_FSSPEC *spec)
{
    std::string path;
    if (FT_SPEC_TO_PATH(spec, path) != 0) return {};
    char buffer[PATH_MAX];
    // realpath resolves links and dot segments and fails for a path that does not exist, so a file
    // already gone also yields an empty string.
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

void fileDelete(Turn *t)
{
    CP_FSSPEC file{};
    if (!CP_FS_OBJ_OBJURL_TO_FSPEC(t->url.c_str(), &file, 0, 1)) return;
    const std::string fileName(reinterpret_cast<const char *>(file.name + 1), file.name[0]);
    debug("Reference File Delete", fileName);
    if (fileName.empty()) return;
    KELDCOM_CONTAINER_INFO info;
    const bool resolved = KELDCOM_RESOLVE_CONTAINER(0, t->a, &info) != 0;
    // An unresolved container gives an empty folder, and the test below then keeps the file.
    const std::string folder = resolved ? realPath(&info.folder) : std::string();
    const std::string path = realPath(&file);
    // Comparing the prefix alone is not enough: for folder /media/a the path /media/ab/x starts
    // with the same 8 characters, but its next character is b and not a slash, so the file is
    // kept. The folder itself is too short to pass.
    if (folder.empty() || path.size() <= folder.size() + 1 || path.compare(0, folder.size(), folder) != 0 ||
        path[folder.size()] != '/') {
        debug("Reference File kept: not inside its container's folder", t->url, -1);
        return;
    }
    // The delete works on the resolved path, the same one that was compared with the folder. If
    // the row's address is a link, its target is what gets deleted.
    CP_FSSPEC real{};
    if (FT_PATH_TO_SPEC(path.c_str(), &real, 0) != 0 || !CP_FS_OBJ_ASYNC_DELETE(&real, 0, nullptr, 0))
        failed("[COM] The referenced file's delete did not start", t->id);
}

void work(Turn *t)
{
    switch (t->kind) {
    case kNewClip: newClips(t); break;
    case kNewMaterial: newMaterial(t); break;
    case kClipLink: clipLink(t); break;
    case kContainerUpdate: KELDCOM_MODULE_CALL<&KELDCOM_MODULE::containerUpdate>(KELDCOM_MOD_CONTAINERS, t->id); break;
    case kContainerMount:
        // The block must hold the info and the 64-byte name exactly, because the call gets a
        // pointer to each part. Both point into the turn, which lives until its end message.
        if (t->data.size() == KELDCOM_DIRSERVER_INFO_SIZE + 64)
            KELDCOM_MODULE_CALL<&KELDCOM_MODULE::containerMount>(KELDCOM_MOD_CONTAINERS, t->id, t->data.data(), t->a,
                 t->data.data() + KELDCOM_DIRSERVER_INFO_SIZE);
        break;
    case kClipDuration: clipDuration(t); break;
    case kThingRows: thingRows(t); break;
    case kFileDelete: fileDelete(t); break;
    case kProxyRules: proxyRules(t->number, t->id, t->a, t->b, t->c); break;
    }
}

/* ---- the triggers ---- */

// A cursor over the hook's record(s), disposed with the scope.
struct HookRecords {
    NTM_CURS *c;
    explicit HookRecords(const NTM_HOOK_PARAM *p) : c(NTM_HOOK_CURS_FROM_HOOK_PARAM(p)) {}
    ~HookRecords() { NTM_CURS_DISPOSE(&c); }
    // For a modify the cursor holds two records: 0 is the new state and 1 the one before. Triggers
    // that compare them leave when there are not exactly two.
    bool modify() const { return c && NTM_CURS_RECORD_COUNT(c, 0) == 2; }
};

void notice(uint32_t id, uint32_t type)
{
    const uint32_t pair[2] = {id, type};
    KELDACM_IMC_THINGS_DELETED(pair, 1);
}

// A record of the local base as stored, before it goes (the before-delete
// hook has the id only); empty when it is not there.
std::vector<uint8_t> storedRecord(uint32_t table, uint32_t id)
{
    NTM_TABLE *t = _NTM_BASE_TABLE_LOOKUP(NTM_BASE_FIND(KELD_COM_BASE_ID), table);
    if (!t) return {};
    const uint32_t n = _NTM_IDX_FIND_RECNUM_BY_ID(t->indexes, id);
    std::vector<uint8_t> record(t->live.d.recordSize);
    // The id at the start of the loaded record is compared too, so a slot that holds another
    // record is not taken for the one asked for.
    if (n == NTM_NONE || !_NTM_DISK_LOAD_RECORD_TO_BUF(t, n, record.data()) ||
        NTM_GET<uint32_t>(record.data()) != id)
        return {};
    return record;
}

// Triggers 1 to 5: the turn of the kind for the record.
template <TurnKind Kind> int32_t queueTurn(NTM_HOOK_PARAM *p)
{
    // New clips are gathered into shared turns; the other kinds get one turn for each record.
    if (Kind == kNewClip) queueNewClip(p->recordId);
    else queue(Kind, p->recordId);
    return 0;
}

int32_t containerModified(NTM_HOOK_PARAM *p)
{
    HookRecords r(p);
    if (!r.modify()) return 0;
    NTM_CURS *c = r.c;
    const uint16_t kind = half(c, 0, fKind, 0), was = half(c, 0, fKind, 1);
    // A container that stops being a folder is unmounted and needs nothing more; the next test
    // ends the work for it.
    if (was == KELDCOM_CONTAINER_KIND_FOLDER && kind != KELDCOM_CONTAINER_KIND_FOLDER)
        KELDCOM_MODULE_CALL<&KELDCOM_MODULE::containerUnmount>(KELDCOM_MOD_CONTAINERS, p->recordId);
    if (kind != KELDCOM_CONTAINER_KIND_FOLDER) return 0;
    const uint8_t *info = NTM_CURS_FIELD_GET_PTR(c, 0, fData, 0), *before = NTM_CURS_FIELD_GET_PTR(c, 0, fData, 1);
    // Only the first KELDCOM_DIRSERVER_INFO_SIZE bytes decide. A change that leaves them equal,
    // such as a new name, does not remount the folder.
    if (!info || !before || !memcmp(info, before, KELDCOM_DIRSERVER_INFO_SIZE)) return 0;
    // The unmount is done at once, in the hook, and the mount with the new info follows in the
    // queued turn.
    KELDCOM_MODULE_CALL<&KELDCOM_MODULE::containerUnmount>(KELDCOM_MOD_CONTAINERS, p->recordId);
    // Mounted in a turn: the mount writes the container's record, and a
    // write waits for the job whose hook this is.
    std::vector<uint8_t> data(info, info + KELDCOM_DIRSERVER_INFO_SIZE);
    // The added 64 bytes are zero and receive the name behind the info. The block is a copy
    // because the hook's cursor is disposed on return, before the turn begins.
    data.resize(KELDCOM_DIRSERVER_INFO_SIZE + 64);
    NTM_CURS_FIELD_GET(c, 0, fName, 0, data.data() + KELDCOM_DIRSERVER_INFO_SIZE, 64);
    queue(kContainerMount, p->recordId, word(c, 0, fFlag, 0), 0, 0, {}, std::move(data));
    return 0;
}

int32_t containerDeleted(NTM_HOOK_PARAM *p)
{
    notice(p->recordId, CP_FOURCC("mcon"));
    KELDCOM_MODULE_CALL<&KELDCOM_MODULE::containerUnmount>(KELDCOM_MOD_CONTAINERS, p->recordId);
    return 0;
}

int32_t fileRowDeleting(NTM_HOOK_PARAM *p)
{
    // This runs before the delete, while the row can still be read; afterwards its address and
    // container would be gone.
    const std::vector<uint8_t> record = storedRecord(T("MATD"), p->recordId);
    if (record.empty()) return 0;
    NTM_HOOK_PARAM q = *p;
    // The hook's parameter is copied and pointed at the loaded record. The record is declared
    // before the cursor, so it outlives it.
    q.record = const_cast<uint8_t *>(record.data());
    HookRecords r(&q);
    // A row with the keep flag loses only its record; the file stays.
    if (!r.c || (word(r.c, 0, fPrfs, 0) & KELDCOM_MATD_F_KEEP)) return 0;
    // The extra zero byte ends the string even when the field fills its whole size.
    char url[KELDCOM_PATH_SIZE + 1] = {};
    NTM_CURS_FIELD_GET(r.c, 0, fData, 0, url, KELDCOM_PATH_SIZE);
    // The container is passed along so that fileDelete can check that the file lies in its folder.
    if (url[0]) queue(kFileDelete, p->recordId, word(r.c, 0, fMcon, 0), 0, 0, url);
    return 0;
}

int32_t materialDeleted(NTM_HOOK_PARAM *p)
{
    notice(p->recordId, CP_FOURCC("mate"));
    // The rows are deleted in a turn and not here, because a write waits for the job whose hook is
    // running.
    queue(kThingRows, p->recordId, CP_FOURCC("mate"));
    // Each deleted material sets the deadline anew, so the delay counts from the last delete.
    KELDCOM_GARBAGE_DEADLINE_SET();
    return 0;
}

int32_t timelineDeleted(NTM_HOOK_PARAM *p)
{
    notice(p->recordId, CP_FOURCC("timl"));
    queue(kThingRows, p->recordId, CP_FOURCC("timl"));
    return 0;
}

void referenceUpdate(const NTM_HOOK_PARAM *p)
{
    HookRecords r(p);
    // A row without a file, or a hook without a cursor, gives 0 and updates nothing.
    const uint32_t file = r.c ? word(r.c, 0, fMatd, 0) : 0;
    if (file) KELDCOM_UPDATE_REFERENCE(file);
}

int32_t referenceDeleting(NTM_HOOK_PARAM *p)
{
    const std::vector<uint8_t> record = storedRecord(T("MATL"), p->recordId);
    // If the row cannot be loaded its file is unknown, so no reference is updated.
    if (record.empty()) return 0;
    NTM_HOOK_PARAM q = *p;
    q.record = const_cast<uint8_t *>(record.data());
    referenceUpdate(&q);
    return 0;
}

int32_t referenceInserted(NTM_HOOK_PARAM *p)
{
    referenceUpdate(p);
    return 0;
}

template <uint32_t Type> int32_t thingDeleted(NTM_HOOK_PARAM *p)
{
    notice(p->recordId, Type);
    return 0;
}

uint32_t statusEvent(uint32_t status, uint32_t was, bool *fires)
{
    *fires = true;
    switch (status) {
    case KELDCOM_MSTA_CREATED: return KELDCOM_TRIG_EV_INGEST_CREATE;
    case KELDCOM_MSTA_TRANSCODING: return KELDCOM_TRIG_EV_INGEST_START;
    case KELDCOM_MSTA_READY:
        // Ready after transcoding ends an ingest. Ready after anything else, also after no status
        // at all, counts as a drop.
        return was == KELDCOM_MSTA_TRANSCODING ? KELDCOM_TRIG_EV_INGEST_STOP : KELDCOM_TRIG_EV_DROP;
    default: *fires = false; return 0;
    }
}

int32_t materialModified(NTM_HOOK_PARAM *p)
{
    HookRecords r(p);
    if (!r.modify()) return 0;
    NTM_CURS *c = r.c;
    const uint32_t container = word(c, 0, fMcon, 0);
    if (filled(c, 0, fMsta, 0) && filled(c, 0, fFlav, 0)) {
        const uint32_t status = word(c, 0, fMsta, 0), flavour = word(c, 0, fFlav, 0);
        // An old value that was not filled counts as 0, so the first status or flavour a material
        // gets is a change.
        const uint32_t was = filled(c, 0, fMsta, 1) ? word(c, 0, fMsta, 1) : 0;
        const uint32_t wasFlavour = filled(c, 0, fFlav, 1) ? word(c, 0, fFlav, 1) : 0;
        if (status && flavour && (status != was || flavour != wasFlavour) && filled(c, 0, fMcon, 0)) {
            debug("Material Status or Flavor Changed", nameOf(c, 0, 0));
            bool fires = false;
            const uint32_t event = statusEvent(status, was, &fires);
            // The event depends on the status alone. A change of flavour with the same status
            // fires none but still queues the proxy rules below.
            if (status != was && fires)
                KELDBAM_TRIGGER_THING2THING(p->recordId, CP_FOURCC("mate"), container, CP_FOURCC("mcon"), event, 0);
            queue(kProxyRules, p->recordId, container, status, flavour);
        }
    }
    // Both states need a duration: one set for the first time is not taken as a change.
    if (filled(c, 0, fDura, 0) && filled(c, 0, fDura, 1)) {
        CPD now{}, before{};
        NTM_CURS_FIELD_GET(c, 0, fDura, 0, &now, sizeof now);
        NTM_CURS_FIELD_GET(c, 0, fDura, 1, &before, sizeof before);
        if (CPD_COMPARE(&now, &before) != 0) {
            debug("Material Duration Changed", nameOf(c, 0, 0));
            queue(kContainerUpdate, container);
        }
    }
    return 0;
}

int32_t clipModified(NTM_HOOK_PARAM *p)
{
    HookRecords r(p);
    if (!r.modify()) return 0;
    NTM_CURS *c = r.c;
    // Only a sub-clip whose in point really moved is passed on, together with the new in point.
    if (filled(c, 0, fFrom, 0) && filled(c, 0, fFrom, 1) && word(c, 0, fFrom, 0) != word(c, 0, fFrom, 1) &&
        (word(c, 0, fFlag, 0) & KELDCOM_CLIP_F_SUB_CLIP))
        KELDCOM_MODULE_CALL<&KELDCOM_MODULE::subClipInChanged>(KELDCOM_MOD_MARKER, p->recordId, word(c, 0, fFrom, 0));
    // 'DURA' is required as well because clipDuration compares it with 'OFFS' and does nothing
    // without both.
    if (filled(c, 0, fOffs, 0) && filled(c, 0, fOffs, 1) && filled(c, 0, fDura, 0) && filled(c, 0, fDura, 1)) {
        CPD now{}, before{};
        NTM_CURS_FIELD_GET(c, 0, fOffs, 0, &now, sizeof now);
        NTM_CURS_FIELD_GET(c, 0, fOffs, 1, &before, sizeof before);
        if (CPD_COMPARE(&now, &before) != 0) {
            debug("Clip Max Duration Changed, checking trimmmed Duration", nameOf(c, 0, 0));
            queue(kClipDuration, p->recordId);
        }
    }
    return 0;
}

int32_t binModified(NTM_HOOK_PARAM *p)
{
    KELDCOM_THING_KEY_HANDLE_DIRTY(p->recordId, CP_FOURCC("pbin"));
    return 0;
}

struct Trigger {
    uint16_t code;
    uint32_t table;
    // False only for the three MCON triggers, which run whether or not this machine is the master.
    bool masterOnly;
    int32_t (*proc)(NTM_HOOK_PARAM *p);
};

const Trigger kTriggers[] = {
    {NTM_HOOK_INSERT_RECORD_DONE, T("CLIP"), true, queueTurn<kNewClip>},
    {NTM_HOOK_INSERT_RECORD_DONE, T("MEDI"), true, queueTurn<kNewMaterial>},
    {NTM_HOOK_INSERT_RECORD_DONE, T("COME"), true, queueTurn<kClipLink>},
    {NTM_HOOK_MODIFY_RECORD_DONE, T("COME"), true, queueTurn<kClipLink>},
    {NTM_HOOK_INSERT_RECORD_DONE, T("MCON"), false, queueTurn<kContainerUpdate>},
    {NTM_HOOK_MODIFY_RECORD_DONE, T("MCON"), false, containerModified},
    {NTM_HOOK_DELETE_RECORD_DONE, T("MCON"), false, containerDeleted},
    {NTM_HOOK_DELETE_INTERCEPT, T("MATD"), true, fileRowDeleting},
    {NTM_HOOK_DELETE_RECORD_DONE, T("MEDI"), true, materialDeleted},
    {NTM_HOOK_DELETE_RECORD_DONE, T("TLIN"), true, timelineDeleted},
    {NTM_HOOK_DELETE_INTERCEPT, T("MATL"), true, referenceDeleting},
    {NTM_HOOK_INSERT_RECORD_DONE, T("MATL"), true, referenceInserted},
    {NTM_HOOK_DELETE_RECORD_DONE, T("CLIP"), true, thingDeleted<CP_FOURCC("clip")>},
    {NTM_HOOK_DELETE_RECORD_DONE, T("MARK"), true, thingDeleted<CP_FOURCC("mark")>},
    {NTM_HOOK_DELETE_RECORD_DONE, T("PROJ"), true, thingDeleted<CP_FOURCC("proj")>},
    {NTM_HOOK_DELETE_RECORD_DONE, T("PBIN"), true, thingDeleted<CP_FOURCC("pbin")>},
    {NTM_HOOK_MODIFY_RECORD_DONE, T("MEDI"), true, materialModified},
    {NTM_HOOK_MODIFY_RECORD_DONE, T("CLIP"), true, clipModified},
    {NTM_HOOK_MODIFY_RECORD_DONE, T("PBIN"), true, binModified},
};

// Every trigger enters here: the engine must run, and a master-only one
// waits for the master.
int32_t dispatch(NTM_HOOK_PARAM *p, uintptr_t user)
{
    // The user value is the row's index, given by KELDCOM_DB_INSTALL_TRIGGERS. What the procedure
    // returns is dropped and the hook gets 0 in every case.
    const Trigger &t = kTriggers[user];
    if (!engineHere() || !p || (t.masterOnly && !KELD_MS_AM_I_MASTER())) return 0;
    t.proc(p);
    return 0;
}

}  // namespace

void KELDCOM_DB_INSTALL_TRIGGERS(void)
{
    // A trigger that cannot be registered is reported and the others still go in. The number in
    // the message counts from 1: the first row of kTriggers is record 1.
    for (uintptr_t i = 0; i < std::size(kTriggers); i++)
        if (!NTM_HOOK_REGISTER(kTriggers[i].code, KELD_COM_BASE_ID, kTriggers[i].table, 0, dispatch, i))
            failed("[COM] A content base trigger could not be registered", uint32_t(i + 1));
    KELD_COM_PROJECT_SRV_INSTALL_TRIGGERS();
}

void KELDCOM_GARBAGE_DEADLINE_SET(void)
{
    if (gKELDCOM_ENG) gKELDCOM_ENG->garbageDeadline = TIMEOUT_MARK(0, KELDCOM_GARBAGE_DELAY_SECONDS);
}

// Counts the turns that wait and one that is running, since a turn leaves the map only at its end
// message.
uint32_t KELDCOM_TRIG_PENDING(void) { return uint32_t(sTurns.size()); }

void KELDCOM_TRIG_FORGET_ALL(void)
{
    // The base may still start the turns it has queued; turnHook finds them missing here and just
    // ends their transactions. This must not be called from inside a turn's work, because it frees
    // the turn that is running.
    sTurns.clear();
    sNewClips.clear();
    sNewClipTurn = nullptr;
    // Looked up by its id because the base may have disposed the cursor already.
    NTM_CURS *c = sDateCursor ? NTM_CURS_FIND_BY_ID(sDateCursor) : nullptr;
    NTM_CURS_DISPOSE(&c);
    sDateCursor = 0;
}
