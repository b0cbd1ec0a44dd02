/*
 * comsbinq.cpp -- the evaluation of one smart-bin query (comsbinq.h).
 *
 * Divisions, in order: the query's state; keys and found sets; the filter
 * families; fetching and passing things; the finish; the call points.
 */
#include "engine/comsbinq.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/appl.h"
#include "app/sysmess.h"
#include "content/comids.h"
#include "content/finderwords.h"
#include "content/project.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/calendar.h"
#include "core/memory.h"
#include "core/strings.h"
#include "db/cursops.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/recnums.h"
#include "db/record.h"
#include "engine/comlower.h"
#include "engine/comprojsrv.h"
#include "engine/comprop.h"
#include "engine/comsetup.h"

namespace {

// Evaluates one smart-bin query in a single deferred run. The start call hangs a state block on
// the query and schedules the run, which finds the bin and the query again by id and serial. The
// bin's filters are then applied in their stored order; each narrows the shared state: the kind
// mask, the keys on a kind's cursor, the sets of found or excluded ids, or the flag and date
// masks. Last, each kind left is fetched, its rows are tested and matched against the bin's old
// items, and the differences are written before the engine is told that the query ended.
constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

constexpr uint32_t kINBI = T("INBI"), kPLNK = T("PLNK"), kTHID = T("THID"), kWORD = T("WORD"), kW2IT = T("W2IT");
constexpr uint32_t kId = T("ID  "), kPbin = T("PBIN"), kType = T("TYPE"), kFlav = T("FLAV"), kKind = T("KIND"),
                   kSrvr = T("SRVR"), kServ = T("SERV"), kFree = T("FREE"), kName = T("NAME"), kNumb = T("NUMB"),
                   kDate = T("DATE"), kDura = T("DURA"), kFlag = T("FLAG"), kClipField = T("CLIP"), kProp = T("PROP"),
                   kFrom = T("FROM"), kIdx = T("IDXx"), kWordField = T("WORD");
constexpr uint32_t kText = T("TEXT"), kStrg = T("STRG"), kCpt = T("CPT "), kCptt = T("CPTT"), kDuraFlav = T("DURA"),
                   kBool = T("BOOL"), kTc = T("TC  "), kUl = T("UL  "), kBinThing = T("pbin");
constexpr uint32_t kCursorFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
// These are rows of gKELD_COM_PROJECT_THINGS, so they serve both as indexes into Work::kinds and
// as bit numbers in the kind masks.
constexpr uint32_t kKindMark = 3, kKindTimeline = 4, kKindMaterial = 5, kKindClip = 0;

/* ---- the query's state ---- */

struct Kind {
    std::vector<uint32_t> candidates;   // incremental: sorted
    // The ids that every set-making filter so far has let through, sorted for the binary search in
    // inSet.
    uint32_t *result = nullptr, resultCount = 0;
    // The ids that at least one excluding filter has found; a thing in here fails whatever the
    // result set says.
    uint32_t *exclusion = nullptr, exclusionCount = 0;
    // hasResult tells "no filter has made a set yet" (no limit) from "the set is empty" (nothing
    // can match); the count alone cannot. keysSet records that the cursor's query carries filter
    // keys, so a fetch by id must test them too.
    bool hasResult = false, hasExclusion = false, keysSet = false;
    std::vector<uint32_t> found;
    NTM_CURS *cursor = nullptr;
    // Bits of the FLAG field that must all be set, and bits of which none may be set; passes()
    // tests them row by row.
    uint32_t required = 0, forbidden = 0;
};

// An item the bin held before the query: `item` and `type` name the thing, `record` is its INBI
// row. Whatever is still not `kept` after the fetches is removed.
struct OldItem {
    uint32_t item, record, type;
    bool kept;
};

// Everything one evaluation needs, owned by the query through its `work` pointer from the start
// call until the kill call.
struct Work {
    uint64_t serial;
    KELDCOM_SBIN_QUERY *query;
    Kind kinds[KELD_COM_PROJECT_KINDS];
    std::vector<OldItem> old;   // sorted by item
    // Filled once by run(), after which filters only clear bits. A set bit promises that the kind
    // has a cursor and, in an incremental query, at least one candidate.
    uint32_t kindMask = 0;
    // Bit masks narrowed by AND; a mask that reaches 0 means that no date can match.
    uint32_t weekdays = KELDCOM_SBINQ_NO_MASK, monthDays = KELDCOM_SBINQ_NO_MASK;
    uint32_t added = 0;
};

// Counted up before use, so the first serial is 1. It names an evaluation across the deferral,
// where a pointer could by then belong to something else.
uint64_t sSerial;

Work *workOf(KELDCOM_SBIN_QUERY *q) { return static_cast<Work *>(q->work); }

void logLine(const char *text, const uint8_t *detail, int32_t code)
{
    uint8_t t[256];
    STR_C2P(text, t);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT, t, detail, code);
}

// Frees the id sets and the cursors of the kinds. The cursors a filter opens for links or words
// are not here: the function that opens one disposes of it.
void freeWork(Work *w)
{
    for (Kind &k : w->kinds) {
        MEM_DISPOSE_PTR(&k.result);
        MEM_DISPOSE_PTR(&k.exclusion);
        if (k.cursor) NTM_CURS_DISPOSE(&k.cursor);
    }
    delete w;
}

uint32_t be32(const uint8_t *p) { return CORE_GET_BE32(p); }

// A value's time stamp and duration, stored big-endian in a filter value.
CPT stampAt(const uint8_t *p)
{
    // The first four bytes are single-byte parts and need no swap; only the day number behind them
    // is multi-byte.
    CPT t{p[0], p[1], p[2], p[3], int32_t(be32(p + 4))};
    return t;
}

CPD durationAt(const uint8_t *p)
{
    CPD d{};
    memcpy(&d, p, sizeof d);
    CPD_SWIXEL(&d);
    return d;
}

NTM_CURS *openCursor(uint32_t base, uint32_t table)
{
    return _KELDCOM_SBIN_ENG_CURSOR(base, table, kCursorFlags, nullptr);
}

uint32_t fieldWord(const NTM_CURS *c, uint32_t field, uint32_t row)
{
    // Starts at 0, the value handed back when the read stores nothing.
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, 0, field, row, &v, 4);
    return v;
}

// The cursor's query run at once over its table.
bool runQuery(NTM_CURS *c)
{
    // Rows of an earlier run are dropped first, so that the record count read afterwards belongs
    // to this run.
    NTM_CURS_DATA_DISPOSE(c, 0);
    return NTM_CURS_QUERY(c, c->query, 1) == 1;
}

/* ---- keys and found sets ---- */

// field = value on the cursor's query; alternatives are ORed with the key
// already on the field.
bool setKey(NTM_CURS *c, uint32_t field, uint16_t keyType, const void *v1, const void *v2, uint32_t flags = 0)
{
    // A missing cursor or a table without the field counts as failure, which callers take as a
    // reason to pass the filter over.
    if (!c || !NTM_CURS_GET_FIELD(c, field)) return false;
    return NTM_QUERY_SET_KEY_VALUE_EXT(c->query, field, keyType, v1, v2, flags) != 0;
}

bool addAlternatives(NTM_CURS *c, uint32_t field, const std::vector<uint32_t> &ids, uint32_t flags = 0)
{
    // No ids means no key at all, which leaves the field unrestricted rather than matching
    // nothing; callers that need "nothing" must handle the empty list themselves.
    if (ids.empty()) return true;
    size_t i = 0;
    // The first id becomes the field's key if there is none yet, the rest are ORed on. With ids 7
    // and 9 the key reads "equals 7 or equals 9".
    if (!NTM_QUERY_GET_KEY_TYPE(c->query, field)) {
        if (!setKey(c, field, NTM_KEY_EQUAL, &ids[0], nullptr, flags)) return false;
        i = 1;
    }
    for (; i < ids.size(); i++)
        if (!NTM_QUERY_ADD_KEY_VALUE_EXT(&c->query, field, NTM_KEY_EQUAL, &ids[i], nullptr, flags | NTM_QK_F_OR))
            return false;
    return true;
}

// Candidates of the kinds still evaluated, as alternatives of a link's
// thing id field.
bool restrictToCandidates(Work *w, NTM_CURS *link, uint32_t field)
{
    if (w->query->full) return true;
    // The ids of several kinds go into one list without their types, so a link row may come back
    // for a thing of another kind with the same number. foundThing sorts the rows by type, and
    // fetchKind later asks for the kind's own candidates alone.
    std::vector<uint32_t> ids;
    for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++)
        if (w->kindMask & (1u << k)) ids.insert(ids.end(), w->kinds[k].candidates.begin(), w->kinds[k].candidates.end());
    return addAlternatives(link, field, ids);
}

// A found thing into the first kind of the mask with its type.
void foundThing(Work *w, uint32_t type, uint32_t id)
{
    // Types that belong to no kind still in the mask are dropped here, so the link queries need no
    // key on the type.
    for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++)
        if ((w->kindMask & (1u << k)) && gKELD_COM_PROJECT_THINGS[k].thingType == type) {
            w->kinds[k].found.push_back(id);
            return;
        }
}

// The found sets merged: into the exclusions (modes 2, 5, 9) or the results.
void foundDone(Work *w, uint16_t mode)
{
    // These modes state what a thing must not have. The filter still looks for the things that do
    // have it, and they are gathered as exclusions.
    const bool exclude = mode == 2 || mode == 5 || mode == 9;
    for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++) {
        Kind &kind = w->kinds[k];
        // A kind that an earlier filter ruled out gets no sets; its found ids are only cleared so
        // that they do not reach the next filter.
        if (!(w->kindMask & (1u << k))) {
            kind.found.clear();
            continue;
        }
        // The merges need sorted input, and from here on the count the sort returns is used
        // instead of the vector's size.
        const uint32_t n = _NTM_RECNUMS_SORT(kind.found.data(), uint32_t(kind.found.size()));
        if (exclude) {
            // Exclusions grow by union: one hit from one filter is enough to keep a thing out.
            _NTM_RECNUMS_UNION(&kind.exclusion, &kind.exclusionCount, kind.found.data(), n);
            kind.hasExclusion = true;
        } else if (!kind.hasResult) {
            // The first set is taken as it is, since intersecting with the still empty result
            // would leave nothing. An empty found set also sets hasResult, so the kind then
            // matches nothing.
            _NTM_RECNUMS_UNION(&kind.result, &kind.resultCount, kind.found.data(), n);
            kind.hasResult = true;
        } else {
            // Further filters are joined by AND: a first set of 3, 5, 8 and a second of 5, 9 leave
            // 5.
            _NTM_RECNUMS_INTERSECT(&kind.result, &kind.resultCount, kind.found.data(), n);
        }
        kind.found.clear();
    }
}

// A link query run at once; each record's (type, id) is a found thing.
// false when it could not run (the filter is passed over).
bool linkRun(Work *w, NTM_CURS *link, uint32_t typeField, uint32_t idField)
{
    // The candidate keys must be on the query before it runs; in an incremental query they hold
    // the link rows down to the changed ids.
    if (!restrictToCandidates(w, link, idField) || !runQuery(link)) return false;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(link, 0); i++)
        foundThing(w, fieldWord(link, typeField, i), fieldWord(link, idField, i));
    return true;
}

/* ---- the filter families ---- */

uint16_t textKeyType(uint16_t dateCalc)
{
    return dateCalc == 1 ? NTM_KEY_BEGINS : dateCalc == 2 ? NTM_KEY_CONTAINS : NTM_KEY_EQUAL;
}

// A length-prefixed text cut to fit a field of `size` bytes.
void fitText(const uint8_t *text, uint32_t size, uint8_t *out)
{
    // `out` must have room for 256 bytes. All of it is cleared, so that no old bytes follow a
    // short text.
    memset(out, 0, 256);
    // The field size counts the length byte: a text of 40 characters for a field of 32 bytes is
    // cut to 31. A size of 0 gives an empty text.
    const uint32_t n = std::min<uint32_t>(text[0], std::min<uint32_t>(size ? size - 1 : 0, KELDCOM_SBIN_FILTER_VALUE - 1));
    out[0] = uint8_t(n);
    memcpy(out + 1, text + 1, n);
}

void kindsOnly(Work *w, uint32_t mask) { w->kindMask &= mask; }

// The value has two ranges: 0 to 7 is a clip's own KIND, 8 to 13 stands for a whole kind of thing,
// as row 0 to 5 of the project things. Larger values and modes other than 1 and 2 change nothing.
void filterKind(Work *w, const KELDCOM_SBIN_FILTER *f)
{
    const uint32_t from = be32(f->from);
    if (f->mode != 1 && f->mode != 2) return;
    if (from < 8) {
        const uint16_t kind = uint16_t(from);
        Kind &clips = w->kinds[kKindClip];
        if (w->kindMask & (1u << kKindClip)) {
            if (setKey(clips.cursor, kKind, f->mode == 1 ? NTM_KEY_EQUAL : NTM_KEY_NOT_EQUAL, &kind, nullptr))
                clips.keysSet = true;
        }
        // "Is this clip kind" rules out everything that is no clip; "is not" leaves the other
        // kinds in, as they cannot be of that clip kind.
        if (f->mode == 1) kindsOnly(w, 1u << kKindClip);
    } else if (from <= 13) {
        // For example 11 gives bit 3, the marks: mode 1 keeps marks alone, mode 2 takes them out
        // and leaves the rest.
        const uint32_t bit = 1u << (from - 8);
        w->kindMask = f->mode == 1 ? w->kindMask & bit : w->kindMask & ~bit;
    }
}

void filterFlavour(Work *w, const KELDCOM_SBIN_FILTER *f)
{
    // Only materials carry this flavour, so the other kinds leave first, for "is not" as well as
    // for "is".
    kindsOnly(w, 1u << kKindMaterial);
    if (!(w->kindMask & (1u << kKindMaterial)) || (f->mode != 1 && f->mode != 2)) return;
    const uint32_t v = be32(f->from);
    Kind &m = w->kinds[kKindMaterial];
    if (setKey(m.cursor, kFlav, f->mode == 1 ? NTM_KEY_EQUAL : NTM_KEY_NOT_EQUAL, &v, nullptr)) m.keysSet = true;
}

// A key on a field of each kind's cursor; kinds without the field leave
// the mask when `drop`.
void keyOnEachKind(Work *w, uint32_t field, uint16_t keyType, const void *v1, const void *v2, bool drop,
                   bool text = false)
{
    // An incremental query fetches its few candidates by id and then tests the keys on them, so a
    // text key is marked not to go through the index.
    const uint32_t flags = !w->query->full && text ? uint32_t(NTM_QK_F_NO_INDEX) : 0u;
    for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++) {
        if (!(w->kindMask & (1u << k))) continue;
        Kind &kind = w->kinds[k];
        // The date lies in a different field from kind to kind; kDate merely stands for it and is
        // replaced by the kind's own field.
        const uint32_t fid = field == kDate ? gKELD_COM_PROJECT_THINGS[k].dateField : field;
        const NTM_FIELD *fd = NTM_CURS_GET_FIELD(kind.cursor, fid);
        if (!fd) {
            // With `drop` a kind that lacks the field cannot match and leaves. Without it the kind
            // stays and is not limited by this filter.
            if (drop) w->kindMask &= ~(1u << k);
            continue;
        }
        const void *value = v1;
        uint8_t cut[256];
        if (text && v1) {
            // Cut anew for each kind, because the same field may have another size in another
            // table.
            fitText(static_cast<const uint8_t *>(v1), fd->size, cut);
            value = cut;
        }
        if (setKey(kind.cursor, fid, keyType, value, v2, flags)) kind.keysSet = true;
    }
}

void filterOwnText(Work *w, const KELDCOM_SBIN_FILTER *f)
{
    keyOnEachKind(w, f->property, textKeyType(f->dateCalc), f->from, nullptr, true, true);
}

// Mode 8 uses both values, the other modes the first alone. Kinds without a duration field stay in
// the mask, as `drop` is false.
void filterDuration(Work *w, const KELDCOM_SBIN_FILTER *f)
{
    const uint16_t type = f->mode == 1   ? NTM_KEY_EQUAL
                          : f->mode == 6 ? NTM_KEY_GREATER
                          : f->mode == 7 ? NTM_KEY_LESS
                          : f->mode == 8 ? NTM_KEY_BETWEEN
                                         : NTM_KEY_NOT_EQUAL;
    const CPD from = durationAt(f->from), to = durationAt(f->to);
    keyOnEachKind(w, kDura, type, &from, f->mode == 8 ? &to : nullptr, false);
}

// The value is a row of word pairs, required then forbidden, 8 bytes for each kind: kind 3 has its
// words at 24 and 28. Several such filters add up by OR, and the bits are tested in passes()
// instead of by a key.
void filterFlags(Work *w, const KELDCOM_SBIN_FILTER *f)
{
    for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++) {
        w->kinds[k].required |= be32(f->from + 8 * k);
        w->kinds[k].forbidden |= be32(f->from + 8 * k + 4);
    }
}

// The key goes on the marks' cursor alone; the other kinds stay in the mask unchanged.
void filterClip(Work *w, const KELDCOM_SBIN_FILTER *f)
{
    if (!(w->kindMask & (1u << kKindMark))) return;
    const uint32_t clip = be32(f->from);
    Kind &m = w->kinds[kKindMark];
    if (setKey(m.cursor, kClipField, NTM_KEY_EQUAL, &clip, nullptr)) m.keysSet = true;
}

void filterServer(Work *w, const KELDCOM_SBIN_FILTER *f)
{
    const uint32_t server = be32(f->from);
    // A server of 0 names none, so the filter is passed over.
    if (!server) return;
    NTM_CURS *keys = openCursor(KELD_COM_BASE_ID, kTHID);
    const uint8_t deleted = 1;
    // Each step runs only if the one before it worked, with the query last, so it never runs with
    // a key missing and finds too much.
    const bool ok = keys && setKey(keys, kServ, NTM_KEY_EQUAL, &server, nullptr) &&
                    setKey(keys, kFree, NTM_KEY_NOT_EQUAL, &deleted, nullptr) && linkRun(w, keys, kFlav, kId);
    if (keys) NTM_CURS_DISPOSE(&keys);
    // Only after a query that ran: merging the empty found set of a failed one would make an empty
    // result and so empty the bin.
    if (ok) foundDone(w, f->mode);
}

// PLNK rows of the property, with an optional key on the data index or
// the compare value; the things that hold them are found.
void propertyLinks(Work *w, const KELDCOM_SBIN_FILTER *f, uint32_t field, uint16_t keyType, const void *v1,
                   const void *v2, uint16_t mode)
{
    // Property 0 has no definition to look for, and the filter is passed over.
    if (!f->property) return;
    NTM_CURS *links = openCursor(KELD_COM_BASE_ID, kPLNK);
    bool ok = links && setKey(links, kProp, NTM_KEY_EQUAL, &f->property, nullptr);
    // `field` 0 leaves out the second key, so that every row of the property counts: this is how
    // filterEmptiness asks whether a thing has a value at all.
    if (ok && field) ok = setKey(links, field, keyType, v1, v2, !w->query->full && field == kIdx ? uint32_t(NTM_QK_F_NO_INDEX) : 0u);
    ok = ok && linkRun(w, links, kFlav, kFrom);
    if (links) NTM_CURS_DISPOSE(&links);
    if (ok) foundDone(w, mode);
}

void filterPropertyValue(Work *w, const KELDCOM_SBIN_FILTER *f)
{
    uint8_t index[256];
    fitText(f->from, KELDCOM_SBIN_FILTER_VALUE, index);
    propertyLinks(w, f, kIdx, textKeyType(f->dateCalc), index, nullptr, f->mode);
}

// The compare value of a filter value, as the property server stores it.
bool compareValue(uint32_t flavour, const uint8_t *value, CPT *out)
{
    // The conversion wants native byte order and the flavour's own size: one byte for a truth
    // value, a whole CPD for a duration, four bytes for the others.
    uint8_t native[16] = {};
    uint32_t size = 4;
    if (flavour == kBool) {
        native[0] = value[0];
        size = 1;
    } else if (flavour == kDuraFlav) {
        const CPD d = durationAt(value);
        memcpy(native, &d, sizeof d);
        size = sizeof d;
    } else {
        const uint32_t v = be32(value);
        memcpy(native, &v, 4);
    }
    KELD_PROP_STORED stored{};
    KELD_COM_PROP_DATA_TO_DATA_INDEX(flavour, native, size, &stored);
    // Without a compare key there is nothing to search NUMB for, and the caller passes the filter
    // over.
    if (!stored.keyed) return false;
    *out = stored.key;
    return true;
}

void filterPropertyCompare(Work *w, const KELDCOM_SBIN_FILTER *f)
{
    CPT from{}, to{};
    if (!compareValue(f->flavour, f->from, &from)) return;
    const bool between = f->mode == 8;
    // A range needs both ends; if the upper one has no key, the filter is passed over instead of
    // running half open.
    if (between && !compareValue(f->flavour, f->to, &to)) return;
    // "Is not" also searches for equal values and leaves the turning round to foundDone, which
    // excludes what was found. A thing without the property is thus not excluded by mode 2.
    const uint16_t type = f->mode == 6 ? NTM_KEY_GREATER : f->mode == 7 ? NTM_KEY_LESS : between ? NTM_KEY_BETWEEN
                                                                                                 : NTM_KEY_EQUAL;
    propertyLinks(w, f, kNumb, type, &from, between ? &to : nullptr, f->mode);
}

// Date calculations 5 and 6 narrow the masks; 1 when the filter is done.
bool dateMasks(Work *w, const KELDCOM_SBIN_FILTER *f)
{
    if (f->dateCalc == 5) {
        // The value is itself a mask of weekdays, with bit 0 for Monday as in
        // _KELDCOM_SBINQ_WEEKDAY.
        w->weekdays &= be32(f->from);
        return true;
    }
    if (f->dateCalc == 6) {
        // The value is a day of the month: 15 gives bit 15. Mode 2 clears that bit, other modes
        // clear all the others, so two filters for the 15th and the 20th leave 0 and nothing
        // passes.
        const uint32_t bit = 1u << (be32(f->from) & 31);
        w->monthDays = f->mode == 2 ? w->monthDays & ~bit : w->monthDays & bit;
        return true;
    }
    return false;
}

void filterOwnDate(Work *w, const KELDCOM_SBIN_FILTER *f)
{
    // Marks and timelines are ruled out by a filter on the own date, even if the date calculation
    // turns out to be unknown below.
    w->kindMask &= ~((1u << kKindMark) | (1u << kKindTimeline));
    if (dateMasks(w, f)) return;
    CPT now{}, from{}, to{};
    uint16_t type = 0;
    // Read once for each filter, so that both ends of a relative range are counted from the same
    // moment.
    CPT_GET(&now);
    if (!_KELDCOM_SBINQ_DATE_RANGE(f, &now, &from, &to, &type)) return;
    keyOnEachKind(w, kDate, type, &from, &to, false);
    // With the flag set, fetchKind does not take its path by id that leaves the cursor's keys
    // untested.
    for (Kind &k : w->kinds) k.keysSet = true;
}

void filterPropertyDate(Work *w, const KELDCOM_SBIN_FILTER *f)
{
    if (dateMasks(w, f)) return;
    CPT now{}, from{}, to{};
    uint16_t type = 0;
    CPT_GET(&now);
    if (!_KELDCOM_SBINQ_DATE_RANGE(f, &now, &from, &to, &type)) return;
    propertyLinks(w, f, kNumb, type, &from, &to, f->mode);
}

void filterEmptiness(Work *w, const KELDCOM_SBIN_FILTER *f)
{
    // Fields of the thing's own row are tested with an "empty" or "filled" key. Other properties
    // live in link rows, where holding a value means that a row exists.
    const uint16_t type = f->mode == 9 ? NTM_KEY_EMPTY : NTM_KEY_FILLED;
    const uint32_t p = f->property;
    if (!p) return;
    if (p == kDura || p == kName || p == kNumb || p == kDate) {
        static const uint8_t kNothing[256] = {};
        keyOnEachKind(w, p, type, kNothing, nullptr, false);
        // keyOnEachKind marks only text keys for an incremental query, so the mark is put on these
        // keys afterwards, looked up under each kind's own field.
        if (!w->query->full)
            for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++) {
                Kind &kind = w->kinds[k];
                const uint32_t fid = p == kDate ? gKELD_COM_PROJECT_THINGS[k].dateField : p;
                if (NTM_QUERY_KEY *key = kind.cursor ? _NTM_QUERY_GET_KEY(kind.cursor->query, fid) : nullptr)
                    key->flags |= NTM_QK_F_NO_INDEX;
            }
        return;
    }
    // The things that hold a value: excluded for 9, kept for 10.
    propertyLinks(w, f, 0, 0, nullptr, nullptr, f->mode);
}

// Word ids of the words; false when the look-up could not run.
bool wordIds(const std::vector<KELD_COM_FINDER_WORD> &words, uint16_t keyType, bool smallStart, bool anyMode,
             std::vector<uint32_t> *ids)
{
    NTM_CURS *c = openCursor(KELD_COM_BASE_ID, kWORD);
    if (!c) return false;
    bool ok = true;
    for (size_t i = 0; ok && i < words.size(); i++) {
        const uint8_t *word = words[i].word;
        uint16_t type = keyType;
        // One or two letters occur inside a great many words, so "contains" becomes "begins with"
        // for them: "ca" then finds "car" but not "scar". For the modes that need every word this
        // depends on the setting.
        if (type == NTM_KEY_CONTAINS && word[0] <= 2 && (anyMode || smallStart)) type = NTM_KEY_BEGINS;
        uint8_t value[256];
        fitText(word, KELD_COM_FINDER_WORD_MAX + 1, value);
        // The first word sets the key and the others are ORed on, so one look-up finds the rows of
        // all the words.
        ok = i == 0 ? setKey(c, kName, type, value, nullptr)
                    : NTM_QUERY_ADD_KEY_VALUE_EXT(&c->query, kName, type, value, nullptr, NTM_QK_F_OR) != 0;
    }
    ok = ok && runQuery(c);
    for (uint32_t i = 0; ok && i < NTM_CURS_RECORD_COUNT(c, 0); i++) ids->push_back(NTM_CURS_RECORD_GET_ID(c, 0, i));
    NTM_CURS_DISPOSE(&c);
    return ok;
}

// The things linked to any of the word ids, 25 words a query.
bool wordLinks(Work *w, const KELDCOM_SBIN_FILTER *f, const std::vector<uint32_t> &ids)
{
    // The batches add to the same found sets, and the caller merges once at the end. Merging after
    // each batch would intersect them and lose things linked to a word of another batch. With 25 a
    // query, 60 ids take three queries: 25, 25 and 10.
    for (size_t at = 0; at < ids.size(); at += KELDCOM_SBINQ_WORDS_PER_QUERY) {
        NTM_CURS *links = openCursor(KELD_COM_BASE_ID, kW2IT);
        if (!links) return false;
        const std::vector<uint32_t> batch(ids.begin() + long(at),
                                          ids.begin() + long(std::min<size_t>(ids.size(), at + KELDCOM_SBINQ_WORDS_PER_QUERY)));
        bool ok = addAlternatives(links, kWordField, batch);
        // Limits the links to words from one field or property; 0 accepts words from anywhere.
        if (ok && f->property) ok = setKey(links, kKind, NTM_KEY_EQUAL, &f->property, nullptr);
        ok = ok && linkRun(w, links, kType, kId);
        NTM_CURS_DISPOSE(&links);
        if (!ok) return false;
    }
    return true;
}

void filterWords(Work *w, const KELDCOM_SBIN_FILTER *f, uint32_t language, bool smallStart)
{
    KELD_COM_FINDER_WORD *block = nullptr;
    uint32_t count = 0;
    KELD_COM_FINDER_SHARED_STRING_TO_WORDS(language, f->from, 1, &block, &count);
    // Copied into a vector so that the block can be given back at once, before the several ways
    // out below.
    std::vector<KELD_COM_FINDER_WORD> words(block, block + (block ? count : 0));
    MEM_DISPOSE_PTR(&block);
    // A text without a usable word sets no condition, instead of one that nothing meets.
    if (words.empty()) return;
    for (KELD_COM_FINDER_WORD &word : words) word.word[0] = std::min<uint8_t>(word.word[0], KELD_COM_FINDER_WORD_MAX);
    const uint16_t keyType = textKeyType(f->dateCalc);
    // These modes ask for any of the words: one look-up for all of them and one merge, which mode
    // 5 turns into an exclusion.
    const bool any = f->mode == 3 || f->mode == 5;
    if (any) {
        std::vector<uint32_t> ids;
        if (!wordIds(words, keyType, smallStart, true, &ids) || !wordLinks(w, f, ids)) return;
        foundDone(w, f->mode);
        return;
    }
    // Here every word counts, so each gets its own look-up and merge, and the intersection in
    // foundDone leaves the things that have them all. A word that is not in the table finds
    // nothing and so empties the result.
    for (const KELD_COM_FINDER_WORD &word : words) {
        if (!w->kindMask) return;
        std::vector<uint32_t> ids;
        if (!wordIds({word}, keyType, smallStart, false, &ids) || !wordLinks(w, f, ids)) return;
        foundDone(w, f->mode);
    }
}

void applyFilter(Work *w, const KELDCOM_SBIN_FILTER *f, uint32_t language, bool smallStart)
{
    const uint32_t p = f->property;
    // Tested before the property, because these two modes are handled alike for own fields and for
    // linked properties.
    if (f->mode == 9 || f->mode == 10) {
        filterEmptiness(w, f);
        return;
    }
    if (p == kFlav) return filterFlavour(w, f);
    if (p == kKind) return filterKind(w, f);
    if (p == kSrvr) return filterServer(w, f);
    // Only mode 1 can be answered by a key on the field itself. Other modes fall through to the
    // flavour: NAME with mode 3 and flavour 'TEXT' ends in filterWords, limited to words of that
    // field.
    if ((p == kName || p == kNumb) && f->mode == 1) return filterOwnText(w, f);
    if (p == kDate) return filterOwnDate(w, f);
    if (p == kDura) return filterDuration(w, f);
    if (p == kFlag) return filterFlags(w, f);
    if (p == kClipField) return filterClip(w, f);
    const uint32_t fl = f->flavour;
    if (fl == kStrg || fl == kText) {
        if (f->mode == 1 || f->mode == 2) return filterPropertyValue(w, f);
        return filterWords(w, f, language, smallStart);
    }
    if (fl == kDuraFlav || fl == kBool || fl == kTc || fl == kUl) return filterPropertyCompare(w, f);
    if (fl == kCpt || fl == kCptt) return filterPropertyDate(w, f);
}

/* ---- fetching and passing things ---- */

bool inSet(const uint32_t *set, uint32_t n, uint32_t id) { return set && std::binary_search(set, set + n, id); }

void oldItemsLoad(Work *w, uint32_t bin)
{
    NTM_CURS *c = openCursor(KELD_COM_BASE_ID, kINBI);
    if (!c) return;
    bool ok = setKey(c, kPbin, NTM_KEY_EQUAL, &bin, nullptr);
    // An incremental query judges only the changed ids. Loading the bin's other items as well
    // would leave them unkept, and removeOld would take them out.
    if (ok && !w->query->full) {
        std::vector<uint32_t> ids;
        for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++)
            if (w->kindMask & (1u << k)) ids.insert(ids.end(), w->kinds[k].candidates.begin(), w->kinds[k].candidates.end());
        ok = addAlternatives(c, kId, ids);
    }
    if (ok && runQuery(c))
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++)
            w->old.push_back({fieldWord(c, kId, i), NTM_CURS_RECORD_GET_ID(c, 0, i), fieldWord(c, kType, i), false});
    NTM_CURS_DISPOSE(&c);
    // oldItem searches by bisection and depends on this order.
    std::sort(w->old.begin(), w->old.end(), [](const OldItem &a, const OldItem &b) { return a.item < b.item; });
}

OldItem *oldItem(Work *w, uint32_t item, uint32_t type)
{
    auto it = std::lower_bound(w->old.begin(), w->old.end(), item,
                               [](const OldItem &o, uint32_t id) { return o.item < id; });
    // Ids are unique only within a table: a clip 12 and a mark 12 both have item 12, so the run of
    // equal ids is searched for the right type.
    for (; it != w->old.end() && it->item == item; ++it)
        if (it->type == type) return &*it;
    return nullptr;
}

// Applies what the cursor's keys cannot express: flag bits, weekdays, days of the month and the id
// sets. The sets are tested for every row, because a fetch that ran the whole query did not use
// them.
bool passes(Work *w, uint32_t k, uint32_t row)
{
    Kind &kind = w->kinds[k];
    NTM_CURS *c = kind.cursor;
    const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, row);
    if (kind.required || kind.forbidden) {
        const uint32_t flags = fieldWord(c, kFlag, row);
        if ((flags & kind.required) != kind.required || (flags & kind.forbidden)) return false;
    }
    // The date is read only when a mask limits it, so a row without a readable date fails only
    // then.
    if (w->weekdays != KELDCOM_SBINQ_NO_MASK || w->monthDays != KELDCOM_SBINQ_NO_MASK) {
        CPT date{};
        if (!NTM_CURS_FIELD_GET(c, 0, gKELD_COM_PROJECT_THINGS[k].dateField, row, &date, sizeof date)) return false;
        if (!(w->weekdays & (1u << _KELDCOM_SBINQ_WEEKDAY(date.day)))) return false;
        if (w->monthDays != KELDCOM_SBINQ_NO_MASK) {
            DT_DATE d{};
            d.gdn = date.day;
            DT_GDN_TO_DATE(&d);
            if (!(w->monthDays & (1u << (uint32_t(d.day) & 31)))) return false;
        }
    }
    if (kind.hasResult && !inSet(kind.result, kind.resultCount, id)) return false;
    if (kind.hasExclusion && inSet(kind.exclusion, kind.exclusionCount, id)) return false;
    return true;
}

void receiveThings(Work *w, uint32_t k, uint32_t bin)
{
    // An emptied mask matches no date. The rows need not be read, and the old items stay unkept.
    if (!w->weekdays || !w->monthDays) return;
    NTM_CURS *c = w->kinds[k].cursor;
    const uint32_t type = gKELD_COM_PROJECT_THINGS[k].thingType;
    for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0); i++) {
        if (!passes(w, k, i)) continue;
        const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, i);
        if (OldItem *o = oldItem(w, id, type)) {
            // Already in the bin: the row stays as it is, and only the mark saves it from
            // removeOld.
            o->kept = true;
        } else if (KELD_COM_PROJECT_SRV_BIN_ITEM_PROCESS(bin, id, type, 0, 0, 0)) {
            w->added++;
        }
    }
}

void fetchKind(Work *w, uint32_t k, uint32_t bin)
{
    Kind &kind = w->kinds[k];
    NTM_CURS *c = kind.cursor;
    // With a result set the exclusions can be taken off before the fetch, which may make it small
    // enough to fetch by id. Exclusions alone are left to passes().
    if (kind.hasResult && kind.hasExclusion)
        _NTM_RECNUMS_SUBSTRACT(&kind.result, &kind.resultCount, kind.exclusion, kind.exclusionCount);
    // Nothing can match, so nothing is fetched; the bin's old items of this kind stay unkept and
    // are removed at the end.
    if (kind.hasResult && !kind.resultCount) return;
    NTM_CURS_DATA_DISPOSE(c, 0);
    bool ok;
    if (!w->query->full) {
        std::vector<uint32_t> ids = kind.candidates;
        // Candidates that the result set already rules out are not fetched at all.
        if (kind.hasResult) {
            std::vector<uint32_t> kept;
            for (uint32_t id : ids)
                if (inSet(kind.result, kind.resultCount, id)) kept.push_back(id);
            ids.swap(kept);
        }
        if (ids.empty()) return;
        ok = NTM_CURS_FETCH_BY_ID(c, ids.data(), uint32_t(ids.size()), 1, 1) == 1;
    } else if (kind.hasResult && !kind.keysSet && kind.resultCount < KELDCOM_SBINQ_FETCH_BY_ID) {
        ok = NTM_CURS_FETCH_BY_ID(c, kind.result, kind.resultCount, 1, 0) == 1;
    } else if (kind.hasResult && kind.keysSet && kind.resultCount < KELDCOM_SBINQ_FETCH_KEYED) {
        ok = NTM_CURS_FETCH_BY_ID(c, kind.result, kind.resultCount, 1, 1) == 1;
    } else {
        ok = runQuery(c);
    }
    if (ok) receiveThings(w, k, bin);
}

/* ---- the finish ---- */

uint32_t removeOld(Work *w, uint32_t bin)
{
    NTM_CURS *c = NTM_CURS_NEW(KELD_COM_BASE_ID, kINBI, kCursorFlags, nullptr, nullptr, 0);
    uint32_t removed = 0, batch = 0;
    for (const OldItem &o : w->old) {
        if (o.kept) continue;
        // Told while the item's row still exists, with the thing's id and type from the list
        // loaded at the start.
        KELDBAM_TRIGGER_THING2THING(o.item, o.type, bin, kBinThing, 1, 0);
        if (c) NTM_CURS_RECORD_DELETE_BY_ID(c, o.record);
        removed++;
        // Rows are first marked and then deleted for good in batches; the rest of a last, partly
        // filled batch follows after the loop.
        if (c && ++batch == KELDCOM_SBINQ_DELETE_BATCH) {
            NTM_CURS_DELETED_DELETE(c, 1);
            batch = 0;
        }
    }
    if (c && batch) NTM_CURS_DELETED_DELETE(c, 1);
    if (c) NTM_CURS_DISPOSE(&c);
    return removed;
}

void finish(Work *w, uint32_t bin, const uint8_t *name)
{
    const uint32_t removed = removeOld(w, bin);
    // A query that changed nothing writes no line. Three things added and two removed read
    // "(+3-2)".
    if (w->added || removed) {
        std::string line = "[SBIN] Filter query finished (";
        if (w->added) line += "+" + std::to_string(w->added);
        if (removed) line += "-" + std::to_string(removed);
        line += ")";
        logLine(line.c_str(), name, 0);
    }
}

// The query, from its deferred start to its end.
void run(uintptr_t binId, uintptr_t serial, uintptr_t, uintptr_t)
{
    // Between the start call and this turn of the loop the bin may have gone or the query been
    // killed, so neither is taken as a pointer: the bin is looked up by id, the query by serial.
    KELDCOM_SBIN *b = _KELDCOM_SBIN_ENG_BIN_FIND(uint32_t(binId));
    if (!b) {
        logLine("[SBIN] Rogue Job -> bin does not exist", nullptr, -1);
        return;
    }
    KELDCOM_SBIN_QUERY *q = nullptr;
    // A killed query has no `work` and cannot match, even if it is still in the list.
    for (KELDCOM_SBIN_QUERY *each : b->queries)
        if (each->work && workOf(each)->serial == serial) q = each;
    if (!q) {
        logLine("[SBIN] Rogue Job -> job does not exist", nullptr, -1);
        return;
    }
    // The first query of a bin is the one that runs; a later one must not change the items at the
    // same time.
    if (b->queries.front() != q) {
        logLine("[SBIN] Rogue Job -> job not first", nullptr, -1);
        return;
    }
    Work *w = workOf(q);
    const uint32_t language = gKELDCOM_SBIN_ENG ? gKELDCOM_SBIN_ENG->language : 0;
    const bool smallStart = KELD_COM_SETUP_QUERIES_SMALL_PART_START() != 0;
    for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++) {
        if (!(b->kindMask & (1u << k))) continue;
        Kind &kind = w->kinds[k];
        // A kind without changed things stays out of the mask in an incremental query, so nothing
        // of it is evaluated.
        if (!q->full && (kind.candidates = q->candidates[k]).empty()) continue;
        const KELD_COM_PROJECT_THING &t = gKELD_COM_PROJECT_THINGS[k];
        if (!(kind.cursor = openCursor(t.baseId, t.tableId))) continue;
        // Set last, when the cursor is known to exist; the code below uses the cursor of each kind
        // in the mask without asking again.
        w->kindMask |= 1u << k;
    }
    // Must come before the filters. A filter may drop a kind, and the bin's old items of that kind
    // have to be in the list to be removed.
    if (w->kindMask) oldItemsLoad(w, b->id);
    for (const KELDCOM_SBIN_FILTER &f : b->filters) {
        // Without a kind left no later filter can bring one back, so the rest are skipped.
        if (!w->kindMask) break;
        applyFilter(w, &f, language, smallStart);
    }
    // Taken after the filters and before the fetch: a kind whose result set is empty still counts
    // as kept, one that a filter ruled out does not.
    if (q->full) q->keptKinds = w->kindMask;
    for (uint32_t k = 0; k < KELD_COM_PROJECT_KINDS; k++)
        if (w->kindMask & (1u << k)) fetchKind(w, k, b->id);
    uint8_t name[64];
    memcpy(name, b->name, sizeof name);
    finish(w, b->id, name);
    // Must be the last step: it hands the query back to the engine, which moves on to the bin's
    // next one, so the query and its state are not touched after it.
    KELDCOM_SBIN_ENG_QUERY_DONE(q);
}

}  // namespace

/* ---- dates ---- */

uint32_t _KELDCOM_SBINQ_WEEKDAY(int32_t day) { return uint32_t(((int64_t(day) - 3) % 7 + 7) % 7); }

// Turns a date filter into key bounds. Calculation 0 takes the stamps as stored, 1 goes back from
// now by durations, 2 by whole days and 3 by whole weeks; others return 0 and the filter is passed
// over.
int32_t _KELDCOM_SBINQ_DATE_RANGE(const KELDCOM_SBIN_FILTER *f, const CPT *now, CPT *from, CPT *to,
                                  uint16_t *keyType)
{
    const bool between = f->mode == 8;
    const CPT midnight{0, 0, 0, 0, now->day};
    switch (f->dateCalc) {
    case 0:
        *from = stampAt(f->from);
        *to = between ? stampAt(f->to) : *from;
        break;
    case 1: {
        CPD d = durationAt(f->from);
        *from = *now;
        CPT_SUB_DURATION(from, &d);
        *to = *from;
        if (between) {
            CPD e = durationAt(f->to);
            *to = *now;
            CPT_SUB_DURATION(to, &e);
            // Both ends count backwards, so the longer duration gives the earlier time: between 1
            // and 5 hours ago starts at five hours. The swap puts the bounds in order whichever
            // came first.
            if (CPT_AFTER(from, to)) std::swap(*from, *to);
        }
        break;
    }
    case 2: {
        // Counts days back from today, and the range runs from the start of the earliest day to
        // the midnight that ends the latest. On day D, between 1 and 3 gives D-3 to D, the three
        // days before today; a single value of 0 gives D to D+1, today.
        const int32_t n = int32_t(be32(between ? f->to : f->from));
        *from = midnight;
        from->day -= n;
        *to = midnight;
        to->day += 1 - int32_t(be32(f->from));
        break;
    }
    case 3: {
        const int32_t n = int32_t(be32(between ? f->to : f->from));
        CPT monday = midnight;
        // Weeks start on Monday: with weekday 2, a Wednesday, Monday is two days back.
        monday.day -= int32_t(_KELDCOM_SBINQ_WEEKDAY(now->day));
        *from = monday;
        from->day -= 7 * n;
        *to = monday;
        // The end is the Monday after the latest week. Between 1 and 3 runs from 21 days before
        // this Monday up to this Monday; a single 0 covers the current week.
        to->day += 7 - 7 * int32_t(be32(f->from));
        break;
    }
    default:
        return 0;
    }
    *keyType = f->mode == 6 ? NTM_KEY_LESS : f->mode == 7 ? NTM_KEY_GREATER : NTM_KEY_BETWEEN;
    // A "greater" key reads its bound from the first value, so the end of the range is moved
    // there. "Less than 2 days ago" on day D thus means later than midnight of D-1, not of D-2.
    if (f->mode == 7) *from = *to;
    return 1;
}

/* ---- the call points ---- */

void KELDCOM_SBINQ_START(KELDCOM_SBIN_QUERY *query)
{
    if (!query || !query->bin) return;
    auto *w = new Work{};
    w->serial = ++sSerial;
    w->query = query;
    query->work = w;
    // Only ids are handed over, and nothing is evaluated inside this call. The query therefore
    // cannot end before the caller has finished with it.
    CP_ASYNC_NEW_DEFERRED_CALLBACK(0, query->bin->id, uintptr_t(w->serial), 0, 0, run);
}

void KELDCOM_SBINQ_KILL(KELDCOM_SBIN_QUERY *query)
{
    if (!query || !query->work) return;
    freeWork(workOf(query));
    // Cleared so that a run still waiting finds no matching serial and ends without touching the
    // freed state; a second kill does nothing.
    query->work = nullptr;
}
