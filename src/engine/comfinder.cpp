/*
 * comfinder.cpp -- the word index (comfinder.h).
 *
 * Divisions, in order: the state; logging and system messages; the queue;
 * watching the thing tables; the words and links of an item; working the
 * queue; the re-index; the entry points.
 */
#include "engine/comfinder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "app/appl.h"
#include "app/propform.h"
#include "app/sysmess.h"
#include "content/comids.h"
#include "content/finderwords.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/resources.h"
#include "core/strings.h"
#include "db/base.h"
#include "db/cursops.h"
#include "db/curshook.h"
#include "db/cursor.h"
#include "db/query.h"
#include "db/record.h"
#include "db/writejob.h"
#include "engine/comeng.h"
#include "engine/compropsrv.h"


namespace {

constexpr uint32_t T(const char (&s)[5]) { return CP_FOURCC(s); }

constexpr uint32_t kWORD = T("WORD"), kW2IT = T("W2IT"), kPLNK = T("PLNK");
constexpr uint32_t kName = T("NAME"), kNumb = T("NUMB"), kDesc = T("DESC"), kType = T("TYPE"), kWord = T("WORD"),
                   kId = T("ID  "), kKind = T("KIND"), kStyp = T("STYP"), kUser = T("USER"), kFrom = T("FROM"),
                   kFlav = T("FLAV"), kProp = T("PROP");
constexpr uint32_t kPropKind = T("prop"), kStrg = T("STRG"), kText = T("TEXT");
constexpr uint32_t kNotIndexed = 0x80;   // definition flag: the text is not cut into words
constexpr uint32_t kLocalFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO;
constexpr uint32_t kWatchFlags = NTM_CURS_F_RAW | NTM_CURS_F_EMPTY_QUERY | NTM_CURS_F_RAW_ECHO;
constexpr uint32_t kReIndexFlags = NTM_CURS_F_RAW | NTM_CURS_F_NO_ECHO | NTM_CURS_F_PAGED;

const char kLocation[] = "KELD FINDER";

// The thing kinds, in their fixed order.
struct Kind {
    uint32_t base, table, type;
};
constexpr Kind kKinds[KELD_COM_FINDER_THING_KINDS] = {
    {KELD_COM_BASE_ID, T("CLIP"), T("clip")}, {KELD_COM_BASE_ID, T("PROJ"), T("proj")},
    {KELD_EVM_BASE_ID, T("PLST"), T("plst")}, {KELD_COM_BASE_ID, T("MARK"), T("mark")},
    {KELD_COM_BASE_ID, T("TLIN"), T("timl")}, {KELD_COM_BASE_ID, T("MEDI"), T("mate")},
};

// Re-index commands (an item's record kind in a group of thing id 0).
enum : uint32_t { kCmdStart = 1, kCmdContinue = 2, kCmdNextTable = 3, kCmdFinished = 4 };
// Re-index failure texts: items of string list 3342.
enum : int16_t { kStrQueue = 1, kStrCursor = 2, kStrRecords = 3, kStrCommands = 4 };

struct Item {
    uint32_t thing, type, record, kind;
    uint8_t deleteOnly, text, deleted;
};

struct Group {
    uint32_t thing, type;
    bool changed;
    std::vector<Item> items;
};

// A group worked to its end whose report waits for its writes.
struct Finished {
    uint32_t thing, type;
    bool changed;
};

// What identifies an item's link rows: thing, thing type, indexed record.
using LinkKey = std::tuple<uint32_t, uint32_t, uint32_t>;

struct FinderServer {
    uint32_t language;
    bool reIndexing;
    uint32_t requester;
    NTM_CURS *reIndex;
    uint32_t reIndexTable;
    NTM_CURS *words, *links;
    NTM_CURS *fetch[KELD_COM_FINDER_THING_KINDS];
    NTM_CURS *watch[KELD_COM_FINDER_THING_KINDS];
    bool busy;
    std::vector<KELD_COM_FINDER_WORD> list;   // the current item's words; refcon: the WORD id
    uint32_t propJob;                         // the property read running, 0 none
    std::deque<Group> queue;
    // The queued group of each thing (by thing id and type): a busy site
    // queues thousands, and every change looks its thing's group up.
    std::unordered_map<uint64_t, Group *> groups;
    Item current;
    bool working;                             // workNext runs: nested calls return
    bool kicked;                              // a deferred workNext is on its way
    // The items of a batch gather their writes in three cursors' selections
    // (words made, link rows added, link rows rewritten and deleted), sent
    // together when the batch ends: one commit for all of them. The writes
    // still on their way (each answers its cursor's hook); the batch is
    // done when the last one has answered.
    NTM_CURS *newWords, *newLinks, *linkEdits;
    uint32_t writing;
    bool writeFailed;
    uint32_t batchThing;                      // the batch's first thing, named in a failure
    // Words the batch made, by their bytes: their WORD ids (not yet in the table).
    std::unordered_map<std::string, uint32_t> batchWords;
    // The link rows the batch has read and rewrites: an item on the same rows
    // waits for the batch's writes.
    std::set<LinkKey> batchRows;
    std::vector<Finished> finished;           // reported once the batch is written
    // Words looked up or made before, by their bytes: a word in most
    // items is found here without a query. A WORD record written by
    // anybody else (a word made a stop word, renamed, removed, or a second
    // record of a word) drops what is known of its word.
    struct Known {
        uint32_t id;
        bool stop;
    };
    std::unordered_map<std::string, Known> known;
    NTM_CURS *wordWatch;
};
FinderServer *sSrv;

/* ---- logging and system messages ---- */

void logLine(const char *text, const char *detail, int32_t code)
{
    uint8_t t[256], d[256];
    STR_C2P(text, t);
    STR_C2P(detail ? detail : "", d);
    KELDACM_IMC_DEBUG_MESSAGE(KELD_MOD_CONTENT, t, detail ? d : nullptr, code);
}

void failed(const char *text, uint32_t value)
{
    char info[48];
    snprintf(info, sizeof info, "%u", value);
    CP_CORE_MESSAGEC(text, -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
}

void systemMessage(uint32_t id, uint32_t client, const uint8_t *text)
{
    KELDACM_IMC_SYSTEM_MESSAGE(id, 1, client, text);
}

/* ---- the queue ---- */

uint64_t groupKey(uint32_t thing, uint32_t type) { return (uint64_t(thing) << 32) | type; }

void workNext(void);

// The queue is worked on the next turn of the main loop, never inside the
// caller: the property server and the cursors call in from the middle of
// their own work.
void kickLater(uintptr_t, uintptr_t, uintptr_t, uintptr_t)
{
    if (!sSrv) return;
    sSrv->kicked = false;
    workNext();
}

void kick(void)
{
    if (!sSrv || sSrv->kicked) return;
    sSrv->kicked = CP_ASYNC_NEW_DEFERRED_CALLBACK(0, 0, 0, 0, 0, kickLater) != 0;
    if (!sSrv->kicked) failed("[FINDER] The word index could not schedule its work", 0);
}

// Queues one item; false when it could not be kept. Works the next item
// in every case.
bool queueItem(const Item &it, bool reIndex)
{
    bool kept = true;
    Group *g = nullptr;
    if (it.thing) {
        const auto found = sSrv->groups.find(groupKey(it.thing, it.type));
        if (found != sSrv->groups.end()) g = found->second;
    }
    if (!g) {
        // Growing a deque at its end keeps its elements where they are.
        sSrv->queue.push_back(Group{it.thing, it.type, false, {}});
        g = &sSrv->queue.back();
        if (it.thing) sSrv->groups[groupKey(it.thing, it.type)] = g;
    }
    const bool twice = std::any_of(g->items.begin(), g->items.end(), [&](const Item &o) {
        return o.record == it.record && o.kind == it.kind && o.deleteOnly == it.deleteOnly;
    });
    if (!twice) {
        g->items.push_back(it);
        if (!(it.deleteOnly && it.deleted)) g->changed = !reIndex;
    }
    kick();
    return kept;
}

bool queueCommand(uint32_t command) { return queueItem(Item{0, 0, 0, command, 0, 0, 0}, true); }

/* ---- watching the thing tables ---- */

int kindOfType(uint32_t type)
{
    for (uint32_t k = 0; k < KELD_COM_FINDER_THING_KINDS; k++)
        if (kKinds[k].type == type) return int(k);
    return -1;
}

// A modified record counts when a field other than 'USER' carries the
// changed mark (or the layout keeps no marks).
bool someFieldChanged(const NTM_DESC *d, const uint8_t *r)
{
    if (!NTM_DESC_HAS_FILL_FLAGS(d)) return true;
    for (uint16_t i = 0; i < d->d.fieldCount; i++) {
        const NTM_FIELD &f = d->fields[i];
        if (f.fieldId == kUser || f.type == NTM_TYPE_RECORD) continue;
        if (r[f.offset + f.size] & NTM_FILL_CHANGED) return true;
    }
    return false;
}

int32_t watchHook(NTM_CURS *c, int32_t code, void *param, uintptr_t kind)
{
    if (!sSrv) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    const uint32_t type = kKinds[kind].type;
    const uint32_t size = c->desc.d.recordSize;
    switch (code) {
    case NTM_CURS_MSG_RAW_INSERT:
    case NTM_CURS_MSG_RAW_MODIFY: {
        const auto *r = reinterpret_cast<const uint8_t *>(p->item);
        for (uint32_t i = 0; i < p->count && sSrv; i++) {
            const uint8_t *rec = r + size_t(i) * size;
            if (code == NTM_CURS_MSG_RAW_MODIFY && !someFieldChanged(&c->desc, rec)) continue;
            const uint32_t id = NTM_GET<uint32_t>(rec);
            queueItem(Item{id, type, id, type, 0, 0, 0}, false);
        }
        return 0;
    }
    case NTM_CURS_MSG_RAW_DELETE: {
        const auto *ids = reinterpret_cast<const uint32_t *>(p->item);
        for (uint32_t i = 0; i < p->count && sSrv; i++) queueItem(Item{ids[i], type, ids[i], type, 1, 0, 0}, false);
        return 0;
    }
    default:
        return 0;
    }
}

/* ---- the words known ---- */

// A bound on the words kept: past it they are forgotten and looked up again.
constexpr size_t kKnownWordsMost = 65536;

void rememberWord(const std::string &key, uint32_t id, bool stop)
{
    if (sSrv->known.size() >= kKnownWordsMost) sSrv->known.clear();
    sSrv->known[key] = FinderServer::Known{id, stop};
}

void forgetWordId(uint32_t id)
{
    for (auto it = sSrv->known.begin(); it != sSrv->known.end();)
        it = it->second.id == id ? sSrv->known.erase(it) : std::next(it);
}

// Echoes of the WORD table's writes: a record the index knows under its
// own id and name (its own insert) changes nothing; anything else drops
// the word (and, for a modify or delete, whatever was known under the id).
int32_t wordWatchHook(NTM_CURS *c, int32_t code, void *param, uintptr_t)
{
    if (!sSrv) return 0;
    const auto *p = static_cast<const NTM_CURS_HOOK_PARAM *>(param);
    switch (code) {
    case NTM_CURS_MSG_RAW_INSERT:
    case NTM_CURS_MSG_RAW_MODIFY: {
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, kName);
        const uint32_t size = c->desc.d.recordSize;
        const auto *r = reinterpret_cast<const uint8_t *>(p->item);
        for (uint32_t i = 0; i < p->count && f; i++) {
            const uint8_t *rec = r + size_t(i) * size;
            const uint32_t id = NTM_GET<uint32_t>(rec);
            if (code == NTM_CURS_MSG_RAW_MODIFY) forgetWordId(id);
            const uint8_t *name = rec + f->offset;
            const std::string key(reinterpret_cast<const char *>(name + 1), std::min<uint32_t>(name[0], f->size - 1));
            const auto k = sSrv->known.find(key);
            if (k != sSrv->known.end() && (code == NTM_CURS_MSG_RAW_MODIFY || k->second.id != id)) sSrv->known.erase(k);
        }
        return 0;
    }
    case NTM_CURS_MSG_RAW_DELETE: {
        const auto *ids = reinterpret_cast<const uint32_t *>(p->item);
        for (uint32_t i = 0; i < p->count; i++) forgetWordId(ids[i]);
        return 0;
    }
    default:
        return 0;
    }
}

/* ---- the words and links of an item ---- */

uint32_t wordAt(NTM_CURS *c, int32_t sel, uint32_t field, uint32_t index)
{
    uint32_t v = 0;
    NTM_CURS_FIELD_GET(c, sel, field, index, &v, 4);
    return v;
}

// The indexed record of the current item: ('NAME', 'prop') for the own
// fields, (property, record kind) for a property.
void indexedRecord(const Item &it, uint32_t *kind, uint32_t *styp)
{
    *kind = it.kind == kPropKind ? it.record : kName;
    *styp = kPropKind;
}

// The current item's link rows into the link cursor's list; false when the
// query failed.
bool queryLinks(const Item &it)
{
    NTM_CURS *c = sSrv->links;
    NTM_CURS_DATA_DISPOSE(c, 0);
    NTM_CURS_DATA_DISPOSE(c, 1);
    NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
    uint32_t kind = 0, styp = 0;
    indexedRecord(it, &kind, &styp);
    // By the thing alone: its few rows are sieved here, where a 'KIND' key
    // would gather (and sort) every link of that kind in the base.
    if (!q || !NTM_QUERY_SET_KEY_VALUE(q, kId, NTM_KEY_EQUAL, &it.thing, nullptr)) {
        NTM_QUERY_DISPOSE(&q);
        return false;
    }
    NTM_CURS_SET_QUERY(c, q);
    if (!NTM_CURS_QUERY(c, nullptr, 1)) return false;
    for (uint32_t i = NTM_CURS_RECORD_COUNT(c, 0); i-- > 0;)
        if (wordAt(c, 0, kKind, i) != kind || wordAt(c, 0, kType, i) != it.type || wordAt(c, 0, kStyp, i) != styp)
            NTM_CURS_DATA_REMOVE_ONE(c, 0, i);
    return true;
}

// A write handed to the engine; false when it was refused at once.
bool sent(int32_t issued)
{
    if (issued != 1) return false;
    sSrv->writing++;
    return true;
}

// The rows of the link cursor's list from `from` on to the batch's deletes;
// false without memory.
bool deleteLinks(uint32_t from)
{
    NTM_CURS *c = sSrv->links;
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
    for (uint32_t i = from; i < n; i++)
        if (!NTM_CURS_RECORD_DELETE_BY_ID(sSrv->linkEdits, NTM_CURS_RECORD_GET_ID(c, 0, i))) return false;
    return true;
}

std::string wordKey(const KELD_COM_FINDER_WORD &w)
{
    return std::string(reinterpret_cast<const char *>(w.word + 1), w.word[0]);
}

void addText(const uint8_t *text, uint32_t length)
{
    uint32_t count = 0;
    KELD_COM_FINDER_WORD *block = nullptr;
    if (!_KELD_COM_FINDER_BYTES_TO_WORDS(sSrv->language, text, length, &block, &count) || !block) return;
    sSrv->list.insert(sSrv->list.end(), block, block + count);
    MEM_DISPOSE_PTR(&block);
}

// The texts of the thing's own record, fetched into the kind's cursor.
void recordTexts(NTM_CURS *c)
{
    for (uint32_t field : {kName, kNumb, kDesc}) {
        const NTM_FIELD *f = NTM_DESC_FIELD_GET(&c->desc, field);
        if (!f || f->type < NTM_TYPE_STR15 || f->type > NTM_TYPE_STR255) continue;
        if (!NTM_CURS_FIELD_IS_FILLED(c, 0, field, 0)) continue;
        const uint8_t *p = NTM_CURS_FIELD_GET_PTR(c, 0, field, 0);
        if (p && p[0]) addText(p + 1, std::min<uint32_t>(p[0], f->size - 1));
    }
}

// A property value's text: 'STRG' length-prefixed, 'TEXT' up to its zero.
void valueTexts(const KELD_PROP_DATA *v)
{
    if (!v || !v->value || !v->size) return;
    if (v->format == kStrg) {
        addText(v->value + 1, std::min<uint32_t>(v->value[0], v->size - 1));
    } else {
        const auto *end = static_cast<const uint8_t *>(memchr(v->value, 0, v->size));
        addText(v->value, end ? uint32_t(end - v->value) : v->size);
    }
}

// Sorted case-sensitively, equal words once.
void sortWords(void)
{
    auto &l = sSrv->list;
    std::sort(l.begin(), l.end(), [](const KELD_COM_FINDER_WORD &a, const KELD_COM_FINDER_WORD &b) {
        return STR_COMPARE_CASE(a.word, b.word) < 0;
    });
    l.erase(std::unique(l.begin(), l.end(),
                        [](const KELD_COM_FINDER_WORD &a, const KELD_COM_FINDER_WORD &b) {
                            return STR_COMPARE_CASE(a.word, b.word) == 0;
                        }),
            l.end());
}

// Each word's WORD id: stop words leave the list, missing words are made
// (type 2, with the batch's other new words; a word the batch made already
// is taken from it, a word known from before too). False when a look-up
// failed or there was no memory.
bool lookUpWords(void)
{
    NTM_CURS *c = sSrv->words;
    std::vector<KELD_COM_FINDER_WORD> kept;
    for (KELD_COM_FINDER_WORD w : sSrv->list) {
        const std::string key = wordKey(w);
        if (const auto made = sSrv->batchWords.find(key); made != sSrv->batchWords.end()) {
            w.refcon = made->second;
            kept.push_back(w);
            continue;
        }
        if (const auto known = sSrv->known.find(key); known != sSrv->known.end()) {
            if (known->second.stop) continue;
            w.refcon = known->second.id;
            kept.push_back(w);
            continue;
        }
        NTM_CURS_DATA_DISPOSE(c, 0);
        NTM_QUERY *q = NTM_QUERY_NEW(&c->desc);
        if (!q || !NTM_QUERY_SET_KEY_VALUE(q, kName, NTM_KEY_EQUAL, w.word, nullptr)) {
            NTM_QUERY_DISPOSE(&q);
            return false;
        }
        NTM_CURS_SET_QUERY(c, q);
        if (!NTM_CURS_QUERY(c, nullptr, 1)) return false;
        uint32_t found = 0;
        bool stop = false;
        for (uint32_t i = 0; i < NTM_CURS_RECORD_COUNT(c, 0) && !found; i++) {
            const uint8_t *name = NTM_CURS_FIELD_GET_PTR(c, 0, kName, i);
            if (!name || STR_COMPARE_CASE(name, w.word) != 0) continue;   // the key may fold case
            uint16_t type = 0;
            NTM_CURS_FIELD_GET(c, 0, kType, i, &type, 2);
            stop = type == KELD_COM_WORD_STOP;
            found = NTM_CURS_RECORD_GET_ID(c, 0, i);
        }
        if (found) rememberWord(key, found, stop);
        if (stop) continue;
        if (!found) {
            NTM_CURS *n = sSrv->newWords;
            const uint32_t at = NTM_CURS_RECORD_COUNT(n, 1);
            if (!NTM_CURS_SELECTION_CREATE_MORE(n, 1, 1)) return false;
            NTM_CURS_FIELD_SET_EXTENDED(n, 1, kName, at, w.word, w.word[0] + 1u, NTM_CURS_SET_QUIET);
            const uint16_t type = KELD_COM_WORD_INDEXED;
            NTM_CURS_FIELD_SET_EXTENDED(n, 1, kType, at, &type, 2, NTM_CURS_SET_QUIET);
            found = NTM_CURS_RECORD_GET_ID(n, 1, at);
            sSrv->batchWords.emplace(key, found);
        }
        w.refcon = found;
        kept.push_back(w);
    }
    NTM_CURS_DATA_DISPOSE(c, 0);
    sSrv->list = std::move(kept);
    return true;
}

// The link rows rewritten, added and deleted to match the word list, in
// the batch's writes; the group's changed mark set when their number
// differs. False without memory.
bool writeLinks(Group &g)
{
    NTM_CURS *c = sSrv->links, *edits = sSrv->linkEdits, *added = sSrv->newLinks;
    const Item &it = sSrv->current;
    const uint32_t rows = NTM_CURS_RECORD_COUNT(c, 0);
    const uint32_t words = uint32_t(sSrv->list.size());
    if (rows != words) g.changed = true;
    const uint32_t reused = std::min(rows, words);
    for (uint32_t i = 0; i < reused; i++) {
        if (wordAt(c, 0, kWord, i) == sSrv->list[i].refcon) continue;   // the row says it already
        const uint32_t at = NTM_CURS_RECORD_COUNT(edits, 1);
        if (!NTM_CURS_RECORD_TO_SELECTION(c, edits, i, 0)) return false;
        NTM_CURS_FIELD_SET_BY_VAL(edits, 1, kWord, at, sSrv->list[i].refcon);
    }
    if (words > rows) {
        uint32_t kind = 0, styp = 0;
        indexedRecord(it, &kind, &styp);
        const uint32_t first = NTM_CURS_RECORD_COUNT(added, 1);
        if (!NTM_CURS_SELECTION_CREATE_MORE(added, words - rows, 1)) return false;
        for (uint32_t i = 0; i < words - rows; i++) {
            NTM_CURS_FIELD_SET_BY_VAL(added, 1, kWord, first + i, sSrv->list[rows + i].refcon);
            NTM_CURS_FIELD_SET_BY_VAL(added, 1, kId, first + i, it.thing);
            NTM_CURS_FIELD_SET_BY_VAL(added, 1, kType, first + i, it.type);
            NTM_CURS_FIELD_SET_BY_VAL(added, 1, kKind, first + i, kind);
            NTM_CURS_FIELD_SET_BY_VAL(added, 1, kStyp, first + i, styp);
        }
    }
    return rows <= words || deleteLinks(words);
}

constexpr char kNotWritten[] = "[FINDER] The word index could not be written";

// The words of the current item are in the list: looked up and linked in
// the batch's writes. False when a look-up failed or there was no memory
// (reported).
bool indexWords(Group &g)
{
    sortWords();
    bool ok = true;
    if (sSrv->list.empty()) {
        ok = deleteLinks(0);
    } else {
        ok = lookUpWords() && writeLinks(g);
    }
    if (!ok) failed(kNotWritten, sSrv->current.thing);
    sSrv->list.clear();
    return ok;
}

/* ---- working the queue ---- */

void reIndexFailed(const uint8_t *text);
void reIndexFailed(int16_t item);
bool nextTable(void);

void itemDone(void)
{
    sSrv->busy = false;
    kick();
}

// The groups worked to their end since the last report, told now that
// their writes are answered.
void reportFinished(void)
{
    std::vector<Finished> done;
    done.swap(sSrv->finished);
    for (const Finished &f : done) {
        if (f.changed) KELDCOM_MODULE_CALL<&KELDCOM_MODULE::thingChanged>(KELDCOM_MOD_PROJECT, f.type, f.thing);
        if (!sSrv) return;
        KELDCOM_MODULE_CALL<&KELDCOM_MODULE::keysDirty>(KELDCOM_MOD_KEYS, f.thing, f.type);
        if (!sSrv) return;
    }
}

// The batch written and answered (or nothing to write): its words are in
// the table, its rows free for the next.
void batchDone(void)
{
    for (const auto &[key, id] : sSrv->batchWords) rememberWord(key, id, false);
    sSrv->batchWords.clear();
    sSrv->batchRows.clear();
    sSrv->batchThing = 0;
    reportFinished();
}

// The batch's gathered writes to the engine, together; the batch is done
// at once when there was nothing to write.
void sendBatch(void)
{
    NTM_CURS *w = sSrv->newWords, *a = sSrv->newLinks, *e = sSrv->linkEdits;
    bool ok = true;
    if (NTM_CURS_RECORD_COUNT(w, 1)) ok &= sent(NTM_CURS_SELECTION_INSERT(w, 0));
    if (NTM_CURS_RECORD_COUNT(a, 1)) ok &= sent(NTM_CURS_SELECTION_INSERT(a, 0));
    if (NTM_CURS_RECORD_COUNT(e, 1)) ok &= sent(NTM_CURS_SELECTION_MODIFY(e, 0));
    if (e->deleteCount) ok &= sent(NTM_CURS_DELETED_DELETE(e, 0));
    for (NTM_CURS *c : {w, a, e}) NTM_CURS_DATA_DISPOSE(c, 1);
    if (!ok) {
        failed(kNotWritten, sSrv->batchThing);
        sSrv->known.clear();
        sSrv->batchWords.clear();
    }
    if (sSrv->writing) sSrv->busy = true;
    else batchDone();
}

// The word and link writes answer here: the last one to answer ends the
// batch, and a write that failed is reported once for it.
int32_t writeDone(NTM_CURS *, int32_t code, void *param, uintptr_t)
{
    if (!sSrv || !sSrv->writing ||
        (code != NTM_CURS_MSG_INSERTED && code != NTM_CURS_MSG_MODIFIED && code != NTM_CURS_MSG_DELETED))
        return 0;
    if (!static_cast<const NTM_CURS_HOOK_PARAM *>(param)->flag) sSrv->writeFailed = true;
    if (--sSrv->writing) return 0;
    if (sSrv->writeFailed) {
        failed(kNotWritten, sSrv->batchThing);
        // Which words were made is not known: they are all looked up again.
        sSrv->known.clear();
        sSrv->batchWords.clear();
    }
    sSrv->writeFailed = false;
    batchDone();
    if (sSrv) itemDone();
    return 0;
}

void propertyRead(int32_t status, uint32_t job, KELD_PROP_DATA *value, uint32_t)
{
    if (!sSrv || job != sSrv->propJob || !sSrv->busy) {
        KELD_PROP_DATA_FREE(&value);
        return;
    }
    if (status != KELD_COM_PROP_FAILED && status != KELD_COM_PROP_VALUE && status != KELD_COM_PROP_EMPTY) {
        KELD_PROP_DATA_FREE(&value);
        return;
    }
    sSrv->propJob = 0;
    const bool text = status == KELD_COM_PROP_VALUE && value && (value->format == kStrg || value->format == kText);
    if (text && !sSrv->queue.empty() && queryLinks(sSrv->current)) {
        valueTexts(value);
        indexWords(sSrv->queue.front());
    }
    KELD_PROP_DATA_FREE(&value);
    itemDone();
}

// The current item of the first group; true when it waits for a completion.
bool workItem(Group &g)
{
    const Item it = sSrv->current;
    if (it.deleteOnly) {
        if (!queryLinks(it) || !deleteLinks(0)) failed("[FINDER] Links could not be removed", it.thing);
        return false;
    }
    if (!it.thing) {
        switch (it.kind) {
        case kCmdStart:
            sSrv->reIndexTable = 0xFFFFFFFFu;
            nextTable();
            return false;
        case kCmdNextTable:
            nextTable();
            return false;
        case kCmdContinue:
            if (sSrv->reIndex) NTM_CURS_CONTINUE(sSrv->reIndex);
            return false;
        case kCmdFinished:
            NTM_CURS_DISPOSE(&sSrv->reIndex);
            sSrv->reIndexing = false;
            systemMessage(KELD_COM_FINDER_MSG_FINISHED, 0, nullptr);
            return false;
        default:
            return false;
        }
    }
    if (it.kind == kPropKind) {
        if (!it.text) return false;
        sSrv->propJob = KELD_COM_PROP_GET(it.thing, it.type, it.record, 0, 0, propertyRead, 0, 0);
        return sSrv->propJob != 0;
    }
    const int k = kindOfType(it.kind);
    NTM_CURS *f = k >= 0 ? sSrv->fetch[k] : nullptr;
    if (!f) return false;
    NTM_CURS_DATA_DISPOSE(f, 0);
    if (!NTM_CURS_FETCH_BY_ID(f, &it.record, 1, 1, 0) || !NTM_CURS_RECORD_COUNT(f, 0)) return false;
    if (!queryLinks(it)) {
        failed("[FINDER] Links could not be read", it.thing);
        return false;
    }
    recordTexts(f);
    NTM_CURS_DATA_DISPOSE(f, 0);
    indexWords(g);
    return false;
}

// The link rows an item reads and rewrites.
LinkKey rowsOf(const Item &it)
{
    uint32_t kind = 0, styp = 0;
    indexedRecord(it, &kind, &styp);
    return {it.thing, it.type, kind};
}

// Items are worked into one batch, at most KELD_COM_FINDER_ITEMS_PER_PASS
// on a pass; its writes are then sent together and the next batch starts
// once they have answered. An item on rows the batch rewrites already, a
// command or a property read ends the batch before it.
void workNext(void)
{
    if (!sSrv || sSrv->busy || sSrv->working) return;
    sSrv->working = true;
    uint32_t worked = 0;
    while (sSrv && !sSrv->busy && !sSrv->queue.empty()) {
        Group &g = sSrv->queue.front();
        if (g.items.empty()) {
            const Group done = g;
            if (done.thing) sSrv->groups.erase(groupKey(done.thing, done.type));
            sSrv->queue.pop_front();
            if (done.thing) sSrv->finished.push_back(Finished{done.thing, done.type, done.changed});
            continue;
        }
        // The pass has had its share: the rest on the next one.
        if (worked == KELD_COM_FINDER_ITEMS_PER_PASS) break;
        const Item &next = g.items.front();
        const bool alone = !next.thing || next.kind == kPropKind;
        if ((worked || sSrv->batchThing) && (alone || sSrv->batchRows.count(rowsOf(next)))) break;
        worked++;
        sSrv->current = next;
        g.items.erase(g.items.begin());
        if (!sSrv->batchThing) sSrv->batchThing = sSrv->current.thing;
        if (sSrv->current.thing) sSrv->batchRows.insert(rowsOf(sSrv->current));
        sSrv->busy = true;
        if (!workItem(g) && sSrv) sSrv->busy = false;
        if (alone) break;
    }
    if (!sSrv) return;
    sSrv->working = false;
    // A property read still going adds its words to the batch later.
    if (!sSrv->busy) sendBatch();
    if (!sSrv) return;
    if (!sSrv->busy && !sSrv->queue.empty()) {
        kick();
        CP_CORE_YIELD_NO_SLEEP();
    }
}

/* ---- the re-index ---- */

void reIndexFailed(const uint8_t *text)
{
    systemMessage(KELD_COM_FINDER_MSG_FAILED, sSrv->requester, text);
    NTM_CURS_DISPOSE(&sSrv->reIndex);
    sSrv->reIndexing = false;
    sSrv->busy = false;
    // Commands of the failed run left in the queue do nothing more.
    for (Group &g : sSrv->queue)
        if (!g.thing) g.items.clear();
}

void reIndexFailed(int16_t item)
{
    uint8_t text[256];
    GET_IND_STRING(text, KELD_COM_FINDER_SRV_STRINGS, item);
    reIndexFailed(text);
}

int32_t reIndexHook(NTM_CURS *c, int32_t code, void *, uintptr_t)
{
    if (!sSrv || c != sSrv->reIndex) return 0;
    if (code == NTM_CURS_MSG_RECEIVED) {
        const bool plnk = sSrv->reIndexTable >= KELD_COM_FINDER_THING_KINDS;
        const uint32_t n = NTM_CURS_RECORD_COUNT(c, 0);
        std::vector<Item> items;
        items.reserve(n);
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t id = NTM_CURS_RECORD_GET_ID(c, 0, i);
            if (plnk) {
                items.push_back(Item{wordAt(c, 0, kFrom, i), wordAt(c, 0, kFlav, i), wordAt(c, 0, kProp, i),
                                     kPropKind, 0, 1, 0});
            } else {
                const uint32_t type = kKinds[sSrv->reIndexTable].type;
                items.push_back(Item{id, type, id, type, 0, 1, 0});
            }
        }
        NTM_CURS_DATA_DISPOSE(c, 0);
        for (const Item &it : items)
            if (!sSrv || !queueItem(it, true)) return sSrv ? (reIndexFailed(kStrRecords), kick(), 0) : 0;
        if (sSrv && !queueCommand(kCmdContinue)) reIndexFailed(kStrCommands);
    } else if (code == NTM_CURS_MSG_QUERY_DONE) {
        const bool plnk = sSrv->reIndexTable >= KELD_COM_FINDER_THING_KINDS;
        if (!queueCommand(plnk ? kCmdFinished : kCmdNextTable) && sSrv) reIndexFailed(kStrCommands);
    }
    return 0;
}

// The next table of the re-index: its cursor opened and all its records
// asked for. False when the cursor failed (the re-index failed).
bool nextTable(void)
{
    NTM_CURS_DISPOSE(&sSrv->reIndex);
    sSrv->reIndexTable = sSrv->reIndexTable == 0xFFFFFFFFu ? 0 : sSrv->reIndexTable + 1;
    // A kind whose base is not here has nothing to index.
    while (sSrv->reIndexTable < KELD_COM_FINDER_THING_KINDS && !sSrv->fetch[sSrv->reIndexTable])
        sSrv->reIndexTable++;
    NTM_CURS *c = nullptr;
    if (sSrv->reIndexTable < KELD_COM_FINDER_THING_KINDS) {
        const Kind &k = kKinds[sSrv->reIndexTable];
        c = NTM_CURS_NEW(k.base, k.table, kReIndexFlags, nullptr, reIndexHook, 0);
        if (!c) {
            reIndexFailed(kStrCursor);
            return false;
        }
    } else {
        sSrv->reIndexTable = kPropKind;
        c = NTM_CURS_NEW(KELD_COM_BASE_ID, kPLNK, kReIndexFlags, nullptr, reIndexHook, 0);
        if (!c) {
            uint8_t text[64];
            STR_C2P("Could not open 'Property Link' cursor", text);
            reIndexFailed(text);
            return false;
        }
    }
    sSrv->reIndex = c;
    sSrv->busy = false;
    NTM_CURS_SET_QUERY(c, NTM_QUERY_NEW(&c->desc));
    if (!c->query || !NTM_CURS_QUERY(c, nullptr, 0)) {
        reIndexFailed(kStrCursor);
        return false;
    }
    return true;
}

/* ---- start and stop ---- */

uint32_t languageOfSetup(void)
{
    return gKELDCOM_ENG ? CORE_BE(gKELDCOM_ENG->setup.language) : 0;
}

bool open(void)
{
    sSrv->words = NTM_CURS_NEW(KELD_COM_BASE_ID, kWORD, kLocalFlags, nullptr, writeDone, 0);
    if (!sSrv->words) return false;
    sSrv->links = NTM_CURS_NEW(KELD_COM_BASE_ID, kW2IT, kLocalFlags, nullptr, nullptr, 0);
    if (!sSrv->links) return false;
    sSrv->newWords = NTM_CURS_NEW(KELD_COM_BASE_ID, kWORD, kLocalFlags, nullptr, writeDone, 0);
    sSrv->newLinks = NTM_CURS_NEW(KELD_COM_BASE_ID, kW2IT, kLocalFlags, nullptr, writeDone, 0);
    sSrv->linkEdits = NTM_CURS_NEW(KELD_COM_BASE_ID, kW2IT, kLocalFlags, nullptr, writeDone, 0);
    if (!sSrv->newWords || !sSrv->newLinks || !sSrv->linkEdits) return false;
    sSrv->wordWatch = NTM_CURS_NEW(KELD_COM_BASE_ID, kWORD, kWatchFlags, nullptr, wordWatchHook, 0);
    if (!sSrv->wordWatch) return false;
    for (uint32_t k = 0; k < KELD_COM_FINDER_THING_KINDS; k++) {
        // Playlists live in the event base, which may be absent or, opened
        // by another module, lack their table.
        if (kKinds[k].base != KELD_COM_BASE_ID &&
            !_NTM_BASE_TABLE_LOOKUP(NTM_BASE_FIND(kKinds[k].base), kKinds[k].table))
            continue;
        sSrv->fetch[k] = NTM_CURS_NEW(kKinds[k].base, kKinds[k].table, kLocalFlags, nullptr, nullptr, 0);
        if (!sSrv->fetch[k]) return false;
        sSrv->watch[k] = NTM_CURS_NEW(kKinds[k].base, kKinds[k].table, kWatchFlags, nullptr, watchHook, k);
        if (!sSrv->watch[k]) return false;
    }
    return true;
}

} // namespace

const char *KELD_COM_FINDER_LANGUAGE_NAME(uint32_t language)
{
    static const char *const kNames[] = {"Roman / WinLatin", "Cyrillic", "Hebrew"};
    return language < 3 ? kNames[language] : "Unknown";
}

void KELD_COM_FINDER_SRV_INIT(void)
{
    if (sSrv) return;
    sSrv = new FinderServer{};
    sSrv->language = languageOfSetup();
    logLine("Finder Server using Language Code", KELD_COM_FINDER_LANGUAGE_NAME(sSrv->language),
            int32_t(sSrv->language + 1));
    if (!open()) {
        failed("[FINDER] The word index could not open its cursors", 0);
        KELD_COM_FINDER_SRV_KILL();
    }
}

void KELD_COM_FINDER_SRV_KILL(void)
{
    if (!sSrv) return;
    FinderServer *s = sSrv;
    sSrv = nullptr;
    NTM_CURS_DISPOSE(&s->reIndex);
    NTM_CURS_DISPOSE(&s->words);
    NTM_CURS_DISPOSE(&s->links);
    NTM_CURS_DISPOSE(&s->newWords);
    NTM_CURS_DISPOSE(&s->newLinks);
    NTM_CURS_DISPOSE(&s->linkEdits);
    NTM_CURS_DISPOSE(&s->wordWatch);
    for (uint32_t k = 0; k < KELD_COM_FINDER_THING_KINDS; k++) {
        NTM_CURS_DISPOSE(&s->fetch[k]);
        NTM_CURS_DISPOSE(&s->watch[k]);
    }
    delete s;
}

void KELD_COM_FINDER_SRV_RE_INDEX(uint32_t requester)
{
    if (!sSrv) return;
    if (sSrv->reIndexing) {
        systemMessage(KELD_COM_FINDER_MSG_RUNNING, requester, nullptr);
        return;
    }
    sSrv->reIndexing = true;
    sSrv->requester = requester;
    systemMessage(KELD_COM_FINDER_MSG_STARTED, 0, nullptr);
    if (!queueCommand(kCmdStart) && sSrv) {
        sSrv->reIndexing = false;
        uint8_t text[256];
        GET_IND_STRING(text, KELD_COM_FINDER_SRV_STRINGS, kStrQueue);
        systemMessage(KELD_COM_FINDER_MSG_FAILED, requester, text);
    }
}

void KELD_COM_FINDER_SRV_PROPERTY_UPDATE(const KELD_PROP_UPDATE *entries, uint32_t count)
{
    for (uint32_t i = 0; sSrv && entries && i < count; i++) {
        const KELD_PROP_UPDATE &e = entries[i];
        if (!(e.flags & KELD_PROP_DEF_F_INDEXED)) continue;
        const uint8_t deleteOnly =
            e.change == KELD_PROP_CHANGE_REMOVED || e.change == KELD_PROP_CHANGE_THING_DELETED ? 1 : 0;
        const uint8_t text = (e.kind == kStrg || e.kind == kText) && !(e.flags & kNotIndexed) ? 1 : 0;
        const uint8_t deleted = e.change == KELD_PROP_CHANGE_THING_DELETED ? 1 : 0;
        queueItem(Item{e.thing, e.thingType, e.property, kPropKind, deleteOnly, text, deleted}, false);
    }
}

int32_t _KELD_COM_FINDER_SRV_STATUS(KELD_COM_FINDER_SRV_STATUS *out)
{
    if (!sSrv || !out) return 0;
    *out = KELD_COM_FINDER_SRV_STATUS{sSrv->language, uint32_t(sSrv->queue.size()), sSrv->busy ? uint8_t(1) : uint8_t(0),
                                      sSrv->reIndexing ? uint8_t(1) : uint8_t(0), sSrv->reIndexTable};
    return 1;
}
