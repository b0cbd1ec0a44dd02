/*
 * index.cpp -- NTM_INDEX: blocked indexes, their maintenance and files.
 *
 * Divisions: comparison and positions; blocks (new, remove, load, mark);
 * entries (insert with split, delete with merge, modify, unique keys);
 * files (images, header, data); life (create, dispose, remove, idle).
 * Searching and walking are in idxsearch.cpp.
 */
#include "db/index.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/files.h"
#include "core/invariant.h"
#include "core/message.h"
#include "core/numbers.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/disk.h"
#include "db/idxsearch.h"
#include "db/compare.h"

// Keeps an index as an ordered array of blocks with sorted entries, each a key followed by a u32
// record number. Inserts and deletes change blocks in memory and mark them dirty; the idle pass
// writes them later and unloads unused ones, and _NTM_IDX_PREPARE loads them again. Counts and
// last entries stay in memory, so a search can choose a block without reading it. The header
// file's complete bit is cleared before the data file changes and set when the header is saved
// after the blocks. The edits counter shows whether the kept list of record numbers is current.
NTM_IDX_HANDLERS gNTM_IDX_HANDLERS;

static const char kIdxExt[] = ".idx";

/* ---- comparison ------------------------------------------------------------------ */


// The index order of two keys: the field type's comparison, texts always
// ignoring case.
static int32_t keyCompare(const NTM_FIELD *f, const uint8_t *key, const uint8_t *entryKey)
{
    // The text types form one range of type constants. Clearing the case flag on a copy makes keys
    // that differ only in case equal, both for the order and for the duplicate test of unique
    // fields.
    const bool text = f->type >= NTM_TYPE_STR15 && f->type <= NTM_TYPE_PASSWORD;
    NTM_FIELD nc;
    if (text && (f->flags & NTM_FIELD_F_CASE)) {
        nc = *f;
        nc.flags &= ~NTM_FIELD_F_CASE;
        f = &nc;
    }
    return _NTM_COMPARE(f->type, key, 0, entryKey, 0, f->size, 0, f);
}

int32_t _NTM_IDX_KEY_COMPARE(const NTM_INDEX *x, const uint8_t *key, const uint8_t *entryKey)
{
    return keyCompare(&x->field, key, entryKey);
}

// Unlike the index order, this takes the entry first and leaves the case flag in force, so a query
// may tell apart keys that the index treats as equal.
int32_t NTM_IDX_QUERY_COMPARE(const NTM_INDEX *x, const uint8_t *entryKey, const uint8_t *key, uint16_t keyType)
{
    return _NTM_COMPARE(x->field.type, entryKey, 0, key, 0, x->field.size, keyType, &x->field);
}

// An entry's key between host order and the file's big-endian order.
static void swixelKey(const NTM_INDEX *x, uint8_t *entry, int32_t direction)
{
    // An index without a table has no descriptor to pass. The entry minus the field's offset is
    // where a record would begin if its field lay at the entry: with offset 12, base + 12 is the
    // key.
    const NTM_DESC *d = x->table ? &x->table->live : nullptr;
    _NTM_SWIXEL_FIELD_DATA(&x->field, entry, d ? d->d.tableId : 0, d, entry - x->field.offset, direction);
}

// What the engine's log line names of an index.
static void logSubject(const void *index, const NTM_TABLE **table, const uint8_t **keyFieldName)
{
    const NTM_INDEX *x = static_cast<const NTM_INDEX *>(index);
    *table = x->table;
    *keyFieldName = x->field.name;
}

static void logIndex(const NTM_INDEX *x, const char *text, uint32_t number, int32_t code)
{
    NTM_LOG_MESSAGE(text, nullptr, number, code, NTM_LOG_INDEX, x);
}

/* ---- blocks ------------------------------------------------------------------------ */

static bool filesReadOnly(const NTM_INDEX *x)
{
    // Private indexes count as read-only, which keeps the write paths away from files. A rebuild
    // may write although the table is marked read-only, but not when its disk files are.
    if (x->flags & NTM_IDX_F_PRIVATE) return true;
    if (!x->table) return false;
    if (NTM_DISK_FILES_READ_ONLY(x->table)) return true;
    return x->table->readOnly && !x->rebuilding;
}

static void setLast(NTM_INDEX *x, NTM_IDX_BLOK *b, const uint8_t *entry)
{
    // The record number is copied along with the key, because the search over blocks compares last
    // entries with the tie-break too. A stale copy would send searches to the wrong block.
    memcpy(b->last, entry, x->entrySize);
}

static NTM_IDX_BLOK *newBlokRecord(NTM_INDEX *x)
{
    auto *b = static_cast<NTM_IDX_BLOK *>(MEM_NEW_PTR(sizeof(NTM_IDX_BLOK), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!b) return nullptr;
    // Short entries use the buffer inside the record, so last may point into the record itself and
    // the record must not be copied bytewise. The array holds pointers and can be moved.
    b->last = b->inlineLast;
    if (x->entrySize > NTM_IDX_INLINE_LAST &&
        !(b->last = static_cast<uint8_t *>(MEM_NEW_PTR(x->entrySize, MEM_F_ALLOC | MEM_F_CLEAR)))) {
        MEM_DISPOSE_PTR(&b);
        return nullptr;
    }
    b->unloadTimer = CP_TIMER_NEW();
    b->writeTimer = CP_TIMER_NEW();
    return b;
}

static void freeBlokRecord(NTM_IDX_BLOK **b)
{
    if (!*b) return;
    MEM_DISPOSE_PTR(&(*b)->entries);
    if ((*b)->last != (*b)->inlineLast) MEM_DISPOSE_PTR(&(*b)->last);
    CP_TIMER_KILL(&(*b)->unloadTimer);
    CP_TIMER_KILL(&(*b)->writeTimer);
    MEM_DISPOSE_PTR(b);
}

static bool reserveArray(NTM_INDEX *x, uint32_t count)
{
    // Rounds up to whole steps, so the array keeps its size while the count stays within one step.
    // If the step were 16, 17 blocks would want 32 slots.
    const uint32_t want = (count + NTM_IDX_ARRAY_STEP - 1) / NTM_IDX_ARRAY_STEP * NTM_IDX_ARRAY_STEP;
    const uint32_t have = MEM_GET_SIZE_PTR(x->blocks) / sizeof(NTM_IDX_BLOK *);
    if (want == have && x->blocks) return true;
    if (want == 0) {
        MEM_DISPOSE_PTR(&x->blocks);
        return true;
    }
    if (!x->blocks) {
        x->blocks = static_cast<NTM_IDX_BLOK **>(MEM_NEW_PTR(want * sizeof(NTM_IDX_BLOK *), MEM_F_ALLOC | MEM_F_CLEAR));
        return x->blocks != nullptr;
    }
    if (want < have && count > want) return true;
    return MEM_SET_SIZE_PTR(&x->blocks, want * sizeof(NTM_IDX_BLOK *)) != 0;
}

static bool allocEntries(NTM_INDEX *x, NTM_IDX_BLOK *b)
{
    if (b->entries) return true;
    // Has room for a full block from the start, so inserts can shift entries in place. The memory
    // isn't cleared; count tells how much of it is valid.
    b->entries = static_cast<uint8_t *>(MEM_NEW_PTR(x->perBlock * x->entrySize, MEM_F_ALLOC));
    if (!b->entries) {
        logIndex(x, "Index file corrupt", 0, -1);
        return false;
    }
    return true;
}

static void touch(NTM_INDEX *x, NTM_IDX_BLOK *b)
{
    if (!(x->field.flags & NTM_FIELD_F_INDEX_RESIDENT) && !(x->flags & NTM_IDX_F_PRIVATE))
        CP_TIMER_MARK(b->unloadTimer, 0, x->unloadDelay);
}

int32_t _NTM_IDX_PREPARE(NTM_INDEX *x, uint32_t block)
{
    if (!x || block >= x->blockCount) return 0;
    NTM_IDX_BLOK *b = x->blocks[block];
    // Call this before reading entries, since the idle pass may have unloaded them. A block with
    // count 0 needs memory but no file read.
    if (!b->entries) {
        if (!allocEntries(x, b)) return 0;
        if (b->count && !_NTM_DISK_LOAD_IDX_DATA(x, block)) {
            // The unfilled memory is given back, or the next call would take it for loaded
            // entries.
            MEM_DISPOSE_PTR(&b->entries);
            return 0;
        }
    }
    touch(x, b);
    return 1;
}

void _NTM_IDX_MARK_DIRTY(NTM_INDEX *x, uint32_t block)
{
    if (!x || block >= x->blockCount) return;
    NTM_IDX_BLOK *b = x->blocks[block];
    // Counted for a block that is already dirty too, because the kept list of record numbers is
    // checked against this counter.
    x->edits++;
    touch(x, b);
    // The write time runs from the first change, so steady edits don't keep putting off the write.
    if (!b->dirty) {
        b->dirty = 1;
        CP_TIMER_MARK(b->writeTimer, 0, x->writeDelay);
    }
}

NTM_IDX_BLOK *_NTM_IDX_NEW_BLOK(NTM_INDEX *x, uint32_t at)
{
    if (!x || at > x->blockCount) return nullptr;
    // The highest number not above count + 1 that no block uses.
    std::vector<uint8_t> used(size_t(x->blockCount) + 2, 0);
    for (uint32_t i = 0; i < x->blockCount; i++)
        if (x->blocks[i]->number < used.size()) used[x->blocks[i]->number] = 1;
    // blockCount blocks can't use up blockCount + 1 numbers, so one is free: 1, 2, 4 in use give
    // 3, and 1, 2, 3 give 4. The number is the block's place in the data file; its index in the
    // array is its place in key order.
    uint32_t number = x->blockCount + 1;
    while (number > 1 && used[number]) number--;
    NTM_IDX_BLOK *b = newBlokRecord(x);
    if (!b || !reserveArray(x, x->blockCount + 1)) {
        freeBlokRecord(&b);
        CP_CORE_ERRORC("Out of memory", -1, "index block");
        return nullptr;
    }
    // at may equal blockCount, which appends. Blocks behind it shift by one, so their indexes are
    // out of date afterwards.
    memmove(x->blocks + at + 1, x->blocks + at, (x->blockCount - at) * sizeof(NTM_IDX_BLOK *));
    x->blocks[at] = b;
    x->blockCount++;
    b->number = number;
    x->structure++;
    x->edits++;
    x->changed = 1;
    return b;
}

void _NTM_IDX_REMOVE_BLOK(NTM_INDEX *x, uint32_t block)
{
    if (!x || block >= x->blockCount) return;
    NTM_IDX_BLOK *b = x->blocks[block];
    b->busy = 1;
    x->edits++;
    // Finds the blocks with the highest and second-highest numbers. When number 2 goes from 2, 4,
    // 1, 3, block 4 becomes number 2 and 3 is the new top; when number 4 goes, nothing has to
    // move.
    if (!(x->flags & NTM_IDX_F_PRIVATE) && x->blockCount > 1) {
        uint32_t hi = NTM_IDX_NO_BLOCK, second = NTM_IDX_NO_BLOCK;
        for (uint32_t i = 0; i < x->blockCount; i++) {
            if (hi == NTM_IDX_NO_BLOCK || x->blocks[i]->number > x->blocks[hi]->number) {
                second = hi;
                hi = i;
            } else if (second == NTM_IDX_NO_BLOCK || x->blocks[i]->number > x->blocks[second]->number) {
                second = i;
            }
        }
        bool dense = true;
        if (hi != block) {
            // The highest-numbered block takes the hole, so the data file stays dense.
            if (_NTM_IDX_PREPARE(x, hi)) {
                // The entries are in memory by now, so the old place may be cut off the file
                // below. With dirty cleared first, the mark restarts the write timer.
                x->blocks[hi]->number = b->number;
                x->blocks[hi]->dirty = 0;
                _NTM_IDX_MARK_DIRTY(x, hi);
            } else {
                // Its entries can't be read, so it keeps its number and the file keeps its length.
                dense = false;
            }
        }
        if (dense && second != NTM_IDX_NO_BLOCK) {
            const uint32_t top = hi == block ? x->blocks[second]->number : std::max(x->blocks[second]->number, b->number);
            _NTM_DISK_SET_MAX_IDX_BLOK_NUM(x, top);
        }
    }
    x->structure++;
    x->changed = 1;
    // Walks and searches take a first block with count 0 as the sign of an empty index, so the
    // last block isn't freed.
    if (x->blockCount == 1) {
        // The lone block stays, empty.
        MEM_DISPOSE_PTR(&b->entries);
        b->count = 0;
        b->dirty = 0;
        b->busy = 0;
        b->unloadRequested = 0;
        memset(b->last, 0, x->entrySize);
        return;
    }
    freeBlokRecord(&b);
    memmove(x->blocks + block, x->blocks + block + 1, (x->blockCount - block - 1) * sizeof(NTM_IDX_BLOK *));
    x->blockCount--;
    reserveArray(x, x->blockCount);
}

void _NTM_IDX_SET_MAX_BLOK_SIZE(NTM_INDEX *x, uint32_t bytes)
{
    if (!x || !x->entrySize) return;
    // Entries of 24 bytes in 4096 bytes give N = 170; for long entries the minimum applies.
    const uint32_t n = std::max(NTM_IDX_MIN_PER_BLOCK, bytes / x->entrySize);
    if (n == x->perBlock) return;
    // Blocks on disk lie at the old N's places: only an index with nothing
    // stored takes the new N now; others take it when rebuilt.
    const bool empty = x->blockCount == 1 && x->blocks[0]->count == 0;
    if (!(x->flags & NTM_IDX_F_PRIVATE) && !empty) return;
    // Checks the counts before the first resize, so no stored entry is cut off.
    for (uint32_t i = 0; i < x->blockCount; i++) {
        NTM_IDX_BLOK *b = x->blocks[i];
        if (b->count > n) return;   // would not fit: keep the old N
    }
    for (uint32_t i = 0; i < x->blockCount; i++) {
        NTM_IDX_BLOK *b = x->blocks[i];
        if (b->entries && !MEM_SET_SIZE_PTR(&b->entries, n * x->entrySize)) return;
    }
    x->perBlock = n;
}

void _NTM_IDX_MAKE_NAME(const NTM_INDEX *x, uint32_t kind, uint8_t *name) { NTM_IDX_FILE_NAME(x->field.name, kind, name); }

// Kind 0 names the header file, another kind a data file: before FT_FIX_FILENAME, the field Name
// gives Name-Main.idx and Name-1.idx. The strings have their length in the first byte, so the C
// tail is converted before it is added.
void NTM_IDX_FILE_NAME(const uint8_t *fieldName, uint32_t kind, uint8_t *name)
{
    uint8_t field[40];
    STR_COPY_MAX(field, fieldName, 35);
    char tail[24];
    if (kind == 0) snprintf(tail, sizeof tail, "-Main%s", kIdxExt);
    else snprintf(tail, sizeof tail, "-%u%s", kind, kIdxExt);
    uint8_t t[32];
    STR_C2P(tail, t);
    STR_COPY(name, field);
    STR_ADD(name, t);
    FT_FIX_FILENAME(name);
}

/* ---- entries ----------------------------------------------------------------------- */

static const uint8_t *keyOf(const NTM_INDEX *x, const uint8_t *record) { return record + x->field.offset; }
static bool filled(const NTM_INDEX *x, const uint8_t *record)
{
    // The fill byte follows directly after the field's data in the record.
    return (record[x->field.offset + x->field.size] & NTM_FILL_FILLED) != 0;
}
static uint32_t recordId(const uint8_t *record)
{
    uint32_t id;
    memcpy(&id, record, 4);
    return id;
}

void _NTM_IDX_NUMBERS_LET_GO(NTM_IDX_NUMBERS *list)
{
    if (!list) return;
    // A list on loan can't be deleted yet; NTM_IDX_RETURN_RECNUMS does it when the last borrower
    // gives it back.
    if (list->lent) list->orphan = 1;
    else delete list;
}

NTM_IDX_NUMBERS *_NTM_IDX_OWN_NUMBERS(NTM_INDEX *x, bool copy)
{
    // A list nobody has borrowed may be changed in place. Otherwise the index gets a new one,
    // holding the old numbers if copy is set. Null means there was no memory, and allValues is
    // then null as well.
    if (x->allValues && !x->allValues->lent) return x->allValues;
    NTM_IDX_NUMBERS *own = new (std::nothrow) NTM_IDX_NUMBERS{};
    if (own && copy && x->allValues) {
        // Room for the inserts that follow, before they move it again.
        const std::vector<uint32_t> &from = x->allValues->values;
        try {
            own->values.reserve(from.size() + from.size() / 8 + 64);
            own->values.assign(from.begin(), from.end());
        } catch (const std::bad_alloc &) {
            delete own;
            own = nullptr;
        }
    }
    _NTM_IDX_NUMBERS_LET_GO(x->allValues);
    x->allValues = own;
    return own;
}

// The list of every record number kept with the index follows an entry
// added or taken out, when it was up to date before (kept) and this was
// the only edit since: a scan of every record then need not collect and
// sort them again after each insert.
static bool allValuesKept(const NTM_INDEX *x) { return x->allValues && x->allValuesAt == x->edits; }
// Call this after the last edit of an insert or delete, because allValuesAt takes over the current
// edits. kept has to be read before the first edit, when the two counters can still be equal.
static void keepAllValues(NTM_INDEX *x, bool kept, uint32_t value, bool added)
{
    if (!kept || !x->allValues) return;
    // A new record takes a number past the others: it goes on the end of a
    // lent list in place, which its borrowers never read past and which the
    // room already there keeps where it is. Anything else changes a copy.
    std::vector<uint32_t> &lent = x->allValues->values;
    if (added && x->allValues->lent && !lent.empty() && lent.back() < value && lent.size() < lent.capacity()) {
        lent.push_back(value);
        x->allValuesAt = x->edits;
        return;
    }
    if (!_NTM_IDX_OWN_NUMBERS(x, true)) return;
    std::vector<uint32_t> &v = x->allValues->values;
    // Keeps the list sorted: 8 added to 3, 7, 9 goes before 9. The early returns leave allValuesAt
    // behind edits, so the next request collects the list anew.
    const auto at = std::lower_bound(v.begin(), v.end(), value);
    if (added) {
        if (at != v.end() && *at == value) return;   // twice in the index: collected again
        v.insert(at, value);
    } else if (at != v.end() && *at == value) {
        v.erase(at);
    } else {
        return;   // not there: collected again when next asked
    }
    x->allValuesAt = x->edits;
}

// Splits full block `bi`; the insertion position (bi, pos) follows its place.
static bool split(NTM_INDEX *x, uint32_t &bi, uint32_t &pos)
{
    const uint32_t n = x->perBlock, es = x->entrySize;
    NTM_IDX_BLOK *nb = _NTM_IDX_NEW_BLOK(x, bi + 1);
    if (!nb) return false;
    if (!allocEntries(x, nb)) {
        _NTM_IDX_REMOVE_BLOK(x, bi + 1);
        return false;
    }
    NTM_IDX_BLOK *b = x->blocks[bi];
    // With N = 100 the old block keeps 49 entries and the new one takes 51. An insertion at 60
    // becomes 11 in the new block; one at 49 goes to the end of the old block.
    const uint32_t keep = n / 2 - 1;
    b->busy = nb->busy = 1;
    memcpy(nb->entries, b->entries + size_t(keep) * es, size_t(b->count - keep) * es);
    nb->count = b->count - keep;
    // The new block takes over the old last entry, so this has to come before setLast replaces it.
    memcpy(nb->last, b->last, es);
    b->count = keep;
    setLast(x, b, b->entries + size_t(keep - 1) * es);
    _NTM_IDX_MARK_DIRTY(x, bi);
    _NTM_IDX_MARK_DIRTY(x, bi + 1);
    uint32_t ob = bi;   // where the old block is
    if (pos > keep) {
        pos -= keep;
        bi++;
    }
    // The old block, now small, joins its predecessor when both fit.
    if (ob > 0 && x->blocks[ob - 1]->count + b->count < n - 1 && _NTM_IDX_PREPARE(x, ob - 1)) {
        NTM_IDX_BLOK *p = x->blocks[ob - 1];
        if (bi == ob) pos += p->count;
        bi--;
        memcpy(p->entries + size_t(p->count) * es, b->entries, size_t(b->count) * es);
        p->count += b->count;
        memcpy(p->last, b->last, es);
        _NTM_IDX_MARK_DIRTY(x, ob - 1);
        b->count = 0;
        b->dirty = 0;
        _NTM_IDX_REMOVE_BLOK(x, ob);
    }
    for (uint32_t i = 0; i < x->blockCount; i++) x->blocks[i]->busy = 0;
    return true;
}

// NTM_IDX_MADE_UNIQUE tells the caller that the key in its own record was changed to avoid a
// duplicate. With positionGiven the place is taken as correct: just its range is checked, and the
// duplicate test is skipped.
int32_t _NTM_IDX_INSERT(NTM_INDEX *x, uint8_t *record, uint32_t value, uint32_t position, uint32_t block,
                        int32_t positionGiven, int32_t onlyWhenFilled)
{
    if (!x || !record) return NTM_IDX_FAILED;
    if (onlyWhenFilled && !filled(x, record)) return NTM_IDX_DONE;
    int32_t result = NTM_IDX_DONE;
    if (!positionGiven) {
        const int32_t found = _NTM_IDX_FIND_INSERT(x, record, &block, &position, value);
        if (found == 0) {
            logIndex(x, "Insertion point not found", recordId(record), -1);
            return NTM_IDX_FAILED;
        }
        if (found == 2 && (x->field.flags & NTM_FIELD_F_UNIQUE)) {
            if (!_NTM_IDX_MAKE_FIELD_UNIQUE(x, record)) return NTM_IDX_FAILED;
            result = NTM_IDX_MADE_UNIQUE;
            // The changed key has its own place.
            if (!_NTM_IDX_FIND_INSERT(x, record, &block, &position, value)) {
                logIndex(x, "Insertion point not found", recordId(record), -1);
                return NTM_IDX_FAILED;
            }
        }
    }
    if (block >= x->blockCount || !_NTM_IDX_PREPARE(x, block)) return NTM_IDX_FAILED;
    if (position > x->blocks[block]->count) return NTM_IDX_FAILED;
    // Read before split() and the dirty mark, since both raise edits.
    const bool kept = allValuesKept(x);
    x->changed = 1;
    // A split updates block and position to where the entry now belongs.
    if (x->blocks[block]->count >= x->perBlock && !split(x, block, position)) return NTM_IDX_FAILED;
    NTM_IDX_BLOK *b = x->blocks[block];
    const uint32_t es = x->entrySize;
    uint8_t *at = b->entries + size_t(position) * es;
    // The block holds fewer than perBlock entries here, so there is room to shift. For an append
    // nothing moves, and the new entry becomes the block's last.
    memmove(at + es, at, size_t(b->count - position) * es);
    memcpy(at, keyOf(x, record), x->field.size);
    memcpy(at + x->field.size, &value, 4);
    b->count++;
    x->entryCount++;
    if (position == b->count - 1) setLast(x, b, at);
    _NTM_IDX_MARK_DIRTY(x, block);
    keepAllValues(x, kept, value, true);
    return result;
}

// Moves block `from`'s entries to the end of block `to` (to = from - 1) and removes `from`.
static void mergeInto(NTM_INDEX *x, uint32_t to, uint32_t from)
{
    // Both blocks must be loaded and fit together into N, which the caller checks. t stays valid
    // through the removal, as the array shifts pointers and not the block records.
    NTM_IDX_BLOK *t = x->blocks[to], *f = x->blocks[from];
    t->busy = f->busy = 1;
    memcpy(t->entries + size_t(t->count) * x->entrySize, f->entries, size_t(f->count) * x->entrySize);
    t->count += f->count;
    memcpy(t->last, f->last, x->entrySize);
    _NTM_IDX_MARK_DIRTY(x, to);
    f->count = 0;
    f->dirty = 0;
    _NTM_IDX_REMOVE_BLOK(x, from);
    t->busy = 0;
}

// Finds the entry by key and number, so the record must hold the key as it was indexed. 0 means
// the entry wasn't found; an unfilled field without an entry counts as success.
int32_t _NTM_IDX_DELETE(NTM_INDEX *x, const uint8_t *record, uint32_t value, int32_t onlyWhenFilled)
{
    if (!x || !record) return 0;
    if (onlyWhenFilled && !filled(x, record)) return 1;
    uint32_t bi, pos;
    if (!_NTM_IDX_FIND_WITH_RECORD_BY_FIELD(x, keyOf(x, record), value, &bi, &pos)) return 0;
    NTM_IDX_BLOK *b = x->blocks[bi];
    const uint32_t n = x->perBlock, es = x->entrySize;
    const bool kept = allValuesKept(x);
    x->changed = 1;
    x->entryCount--;
    // An empty block must not stay beside others, as loading refuses such a header. If this is the
    // lone block, it is kept and emptied.
    if (b->count == 1) {
        b->count = 0;
        _NTM_IDX_REMOVE_BLOK(x, bi);
        keepAllValues(x, kept, value, false);
        return 1;
    }
    uint8_t *at = b->entries + size_t(pos) * es;
    memmove(at, at + es, size_t(b->count - pos - 1) * es);
    b->count--;
    if (pos == b->count) setLast(x, b, b->entries + size_t(b->count - 1) * es);
    _NTM_IDX_MARK_DIRTY(x, bi);
    // Joins the previous block, or else the next, when both together hold fewer than N - 1
    // entries, so the next insert doesn't split them again. For N = 100, 40 and 50 are joined, but
    // 50 and 49 are not.
    if (bi > 0 && x->blocks[bi - 1]->count + b->count < n - 1 && _NTM_IDX_PREPARE(x, bi - 1)) {
        mergeInto(x, bi - 1, bi);
    } else if (bi + 1 < x->blockCount && x->blocks[bi + 1]->count + b->count < n - 1 && _NTM_IDX_PREPARE(x, bi + 1)) {
        mergeInto(x, bi, bi + 1);
    }
    keepAllValues(x, kept, value, false);
    return 1;
}

int32_t _NTM_IDX_MODIFY(NTM_INDEX *x, const uint8_t *oldRecord, uint8_t *newRecord, uint32_t value,
                        int32_t refuseDuplicates, int32_t onlyWhenFilled)
{
    if (!x || !oldRecord || !newRecord) return NTM_IDX_FAILED;
    const bool oldFilled = filled(x, oldRecord), newFilled = filled(x, newRecord);
    // An equal key needs no work, unless the field became filled or empty, where the entry itself
    // has to appear or go.
    if ((!onlyWhenFilled || oldFilled == newFilled) &&
        _NTM_IDX_KEY_COMPARE(x, keyOf(x, newRecord), keyOf(x, oldRecord)) == 0)
        return NTM_IDX_DONE;
    int32_t result = NTM_IDX_DONE;
    // Tested while the old entry is still in place, so a refusal leaves the index as it was.
    // Without refuseDuplicates the key in newRecord is altered instead.
    if ((x->field.flags & NTM_FIELD_F_UNIQUE) && (newFilled || !onlyWhenFilled)) {
        uint32_t bi, pos;
        const int32_t found = _NTM_IDX_FIND_INSERT(x, newRecord, &bi, &pos, value);
        if (found == 2) {
            if (refuseDuplicates || !_NTM_IDX_MAKE_FIELD_UNIQUE(x, newRecord)) {
                logIndex(x, "Unique Violation (Re-Inserted old record)", recordId(oldRecord), -1);
                return NTM_IDX_FAILED;
            }
            result = NTM_IDX_MADE_UNIQUE;
        }
    }
    // A missing old entry is logged, and the new one is still inserted.
    if (!_NTM_IDX_DELETE(x, oldRecord, value, onlyWhenFilled))
        logIndex(x, "Index Modify: old record not found in index", recordId(oldRecord), 0);
    // The entry's place is searched for the final key (blocks may have moved).
    const int32_t ins = _NTM_IDX_INSERT(x, newRecord, value, 0, 0, 0, onlyWhenFilled);
    if (ins == NTM_IDX_FAILED) return NTM_IDX_FAILED;
    return ins == NTM_IDX_MADE_UNIQUE ? NTM_IDX_MADE_UNIQUE : result;
}

int32_t _NTM_IDX_MODIFY_RECNUM_WITH_RECORD(NTM_INDEX *x, uint8_t *record, uint32_t oldValue, uint32_t newValue,
                                           int32_t onlyWhenFilled)
{
    if (!x || !record) return 0;
    if (onlyWhenFilled && !filled(x, record)) return 1;
    // The number is part of the order, so the entry is taken out and inserted again. Deleting
    // first also keeps a unique field from meeting its own old entry as a duplicate.
    if (!_NTM_IDX_DELETE(x, record, oldValue, 0)) return 0;
    return _NTM_IDX_INSERT(x, record, newValue, 0, 0, 0, 0) != NTM_IDX_FAILED;
}

// Adds up block counts without loading entries; _NTM_IDX_CREATE_EXT sets entryCount from it after
// a load.
uint32_t _NTM_IDX_COUNT(const NTM_INDEX *x)
{
    if (!x) return 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < x->blockCount; i++) n += x->blocks[i]->count;
    return n;
}

// Changes the key in the record and leaves the index alone. Texts get a suffix made from the
// record's id, NTM_TYPE_RECORD gets a new id, NTM_TYPE_CPT the value from CPT_GET; a type not
// listed returns 0.
int32_t _NTM_IDX_MAKE_FIELD_UNIQUE(NTM_INDEX *x, uint8_t *record)
{
    if (!x || !record) return 0;
    uint8_t *key = record + x->field.offset;
    uint32_t max;
    switch (x->field.type) {
    case NTM_TYPE_STR15: max = 15; break;
    case NTM_TYPE_STR31: max = 31; break;
    case NTM_TYPE_STR63: max = 63; break;
    case NTM_TYPE_STR255: max = 255; break;
    case NTM_TYPE_CPT:
        if (x->field.size < sizeof(CPT)) return 0;
        {
            CPT now;
            CPT_GET(&now);
            memcpy(key, &now, sizeof now);
        }
        return 1;
    case NTM_TYPE_RECORD: {
        if (x->field.size < 4) return 0;
        const uint32_t id = GET_UID();
        memcpy(key, &id, 4);
        return 1;
    }
    default: return 0;
    }
    if (x->field.size < 1) return 0;
    // One byte of the field is the length, so size - 1 characters fit.
    max = std::min(max, x->field.size - 1);
    uint32_t id = recordId(record);
    if (id == 0 || id == NTM_NONE) id = GET_UID();
    uint8_t hex[12];
    HEX_LONG2STRING(id, hex);
    uint8_t suffix[16] = {0};
    STR_C2P(" #", suffix);
    STR_ADD(suffix, hex);
    if (suffix[0] > max) return 0;
    // The text gives way to the suffix: with max 15 and a suffix of 10 characters, Customer is cut
    // to 5 and the length becomes 15.
    uint32_t len = std::min<uint32_t>(key[0], max - suffix[0]);
    memcpy(key + 1 + len, suffix + 1, suffix[0]);
    key[0] = uint8_t(len + suffix[0]);
    return 1;
}

/* ---- images ----------------------------------------------------------------------------- */

static void put32(uint8_t *p, uint32_t v) { CORE_PUT_BE32(p, v); }

void _NTM_IDX_TO_IMAGE(const NTM_INDEX *x, uint8_t *im)
{
    // Bytes not set below stay zero. Loading reads back just the entry size at 84, N at 96 and the
    // block count at 100.
    memset(im, 0, NTM_IDX_RECORD_SIZE);
    NTM_FIELD f = x->field;
    _NTM_SWIXEL_FIELD(&f, 1);
    memcpy(im + 12, &f, sizeof f);
    put32(im + 84, x->entrySize);
    put32(im + 88, x->unloadDelay);
    put32(im + 92, x->writeDelay);
    put32(im + 96, x->perBlock);
    put32(im + 100, x->blockCount);
    // The specification as the core keeps it: volume, folder id, name, path.
    CORE_PUT_BE16(im + 108, uint16_t(x->spec.vRefNum));
    put32(im + 110, uint32_t(x->spec.parID));
    // Name and path go in one copy, which needs path to follow name directly in the spec.
    memcpy(im + 114, x->spec.name, sizeof x->spec.name + sizeof x->spec.path);
    put32(im + 632, x->flags);
    put32(im + 636, x->loads);
    put32(im + 640, x->writes);
    put32(im + 644, x->unloads);
    put32(im + 656, x->structure);
    im[661] = x->changed;
    im[662] = x->rebuilding;
    put32(im + 676, x->entryCount);
}

// An entry turned big-endian (key by its type, value as u32) into out.
static void entryToFile(const NTM_INDEX *x, const uint8_t *entry, uint8_t *out)
{
    // Works on a copy, as the block stays in use in host order. The number is taken from the
    // unturned entry.
    memcpy(out, entry, x->entrySize);
    swixelKey(x, out, NTM_SWIXEL_OUT);
    put32(out + x->field.size, NTM_IDX_ENTRY_VALUE(x, entry));
}

static void entryFromFile(const NTM_INDEX *x, uint8_t *entry)
{
    swixelKey(x, entry, NTM_SWIXEL_IN);
    const uint32_t v = CORE_GET_BE32(entry + x->field.size);
    memcpy(entry + x->field.size, &v, 4);
}

void _NTM_IDX_BLOK_TO_IMAGE(const NTM_INDEX *x, const NTM_IDX_BLOK *b, uint8_t *im)
{
    // Loading uses the number at 0 and the count at 12. It reads last entries from the data file,
    // so one too long for the image can be left out here.
    memset(im, 0, NTM_IDX_BLOK_IMAGE_SIZE);
    put32(im + 0, b->number);
    im[4] = b->dirty;
    put32(im + 12, b->count);
    if (b->count && x->entrySize <= NTM_IDX_INLINE_LAST) entryToFile(x, b->last, im + 28);
}

/* ---- files -------------------------------------------------------------------------------- */

static void fileSpec(const NTM_INDEX *x, uint32_t kind, CP_FSSPEC *out)
{
    *out = x->spec;
    _NTM_IDX_MAKE_NAME(x, kind, out->name);
}

static bool openData(NTM_INDEX *x) { return _NTM_DISK_OPEN_FILE(x->table, x, NTM_DISK_KIND_INDEX_DATA, 0) != 0; }

static void closeIfNoKeep(NTM_INDEX *x)
{
    // With a setting of 0 the data file is closed after each use; otherwise it stays open until an
    // idle pass, a save or the disposal closes it.
    if (NTM_DISK_KEEP_OPEN(x->table) == 0) FT_R_CLOSE(&x->dataFile);
}

// Clears the complete bit of the header file before its data file changes.
static void markIncomplete(NTM_INDEX *x)
{
    // Done once per saved header. If the program ends before the next saveHeader, the flags are 0,
    // _NTM_DISK_LOAD_IDX refuses the files and the index starts empty.
    if (!x->headerComplete) return;
    CP_FSSPEC s;
    fileSpec(x, 0, &s);
    FT_FILEREF *f = nullptr;
    if (FT_W_OPEN_EXTENDED2(&s, NTM_DISK_CREATOR, NTM_DISK_FILE_TYPE, &f, 0, 1, 0)) {
        uint8_t zero[4] = {0, 0, 0, 0};
        if (FT_GET_EOF(f) >= NTM_FILE_HEADER_SIZE && FT_SET_FPOS(f, 4)) FT_W_WRITEOBJ(f, 4, zero);
        FT_W_CLOSE_EXTENDED(&f);
    }
    x->headerComplete = 0;
}

int32_t _NTM_DISK_SET_MAX_IDX_BLOK_NUM(NTM_INDEX *x, uint32_t number)
{
    if (!x || filesReadOnly(x)) return 0;
    markIncomplete(x);
    if (!openData(x)) return 0;
    // Blocks are numbered from 1, so place 0 is unused and the file has number + 1 places. With N
    // = 100 and 24-byte entries, block 3 lies at 7200 and the size becomes 9600.
    const uint64_t size = (uint64_t(number) + 1) * x->perBlock * x->entrySize;
    const int32_t ok = FT_W_SET_EOF(x->dataFile, size);
    closeIfNoKeep(x);
    return ok;
}

int32_t _NTM_DISK_SAVE_IDX_BLOK(NTM_INDEX *x, uint32_t block)
{
    if (!x || block >= x->blockCount) return 0;
    NTM_IDX_BLOK *b = x->blocks[block];
    // An empty block has nothing to store in the data file, so clearing the mark is enough.
    if (b->count == 0) {
        b->dirty = 0;
        return 1;
    }
    if (!b->dirty) return 1;
    if (x->flags & NTM_IDX_F_PRIVATE) {
        b->dirty = 0;
        return 1;
    }
    if (filesReadOnly(x) || !b->entries) return 0;
    CP_INVARIANT(b->count <= x->perBlock && b->number >= 1 && b->number <= x->blockCount);   // (3), (6)
    // Has to come before the first byte is written, so that a half-written data file isn't taken
    // for complete.
    markIncomplete(x);
    if (!openData(x)) return 0;
    const uint64_t pos = uint64_t(b->number) * x->perBlock * x->entrySize;
    const uint32_t bytes = b->count * x->entrySize;
    std::vector<uint8_t> out(bytes);
    for (uint32_t i = 0; i < b->count; i++)
        entryToFile(x, b->entries + size_t(i) * x->entrySize, out.data() + size_t(i) * x->entrySize);
    // Blocks aren't written in number order, so a place beyond the end is reached by lengthening
    // the file first.
    if (FT_GET_EOF(x->dataFile) < pos) FT_W_SET_EOF(x->dataFile, pos);
    const int32_t ok = FT_SET_FPOS(x->dataFile, pos) && FT_W_WRITEOBJ(x->dataFile, bytes, out.data());
    // After a failed write dirty stays set, and a later save tries again.
    if (ok) {
        b->dirty = 0;
        x->writes++;
    } else {
        NTM_LOG_MESSAGE("Index write failed", nullptr, b->number, -1, NTM_LOG_DISK, x->table);
    }
    closeIfNoKeep(x);
    return ok;
}

static int32_t saveHeader(NTM_INDEX *x)
{
    CP_FSSPEC s;
    fileSpec(x, 0, &s);
    FT_FILEREF *f = nullptr;
    if (!FT_W_OPEN_EXTENDED2(&s, NTM_DISK_CREATOR, NTM_DISK_FILE_TYPE, &f, 0, 0, 0)) {
        NTM_LOG_MESSAGE("Failed to open file", nullptr, 0, -1, NTM_LOG_DISK, x->table);
        return 0;
    }
    uint8_t head[NTM_FILE_HEADER_SIZE];
    NTM_DISK_MAKE_HEADER(head, 0, NTM_FILE_F_COMPLETE);
    std::vector<uint8_t> im(NTM_IDX_RECORD_SIZE);
    _NTM_IDX_TO_IMAGE(x, im.data());
    std::vector<uint8_t> bl(size_t(x->blockCount) * NTM_IDX_BLOK_IMAGE_SIZE);
    for (uint32_t i = 0; i < x->blockCount; i++)
        _NTM_IDX_BLOK_TO_IMAGE(x, x->blocks[i], bl.data() + size_t(i) * NTM_IDX_BLOK_IMAGE_SIZE);
    int32_t ok = FT_W_WRITEOBJ(f, sizeof head, head) &&
                 FT_W_WRITE(f, NTM_IDX_TAG_MAIN, NTM_IDX_RECORD_SIZE, 1, im.data()) &&
                 FT_W_WRITE(f, NTM_IDX_TAG_BLOCKS, NTM_IDX_BLOK_IMAGE_SIZE, x->blockCount, bl.data());
    // The close stands first so that it runs even after a failed write; its own failure counts
    // too.
    ok = FT_W_CLOSE_EXTENDED(&f) && ok;
    if (ok) {
        x->changed = 0;
        x->headerComplete = 1;
    }
    return ok;
}

int32_t _NTM_DISK_SAVE_IDX(NTM_INDEX *x, uint32_t block)
{
    if (!x) return 0;
    if (block != NTM_IDX_NO_BLOCK) return _NTM_DISK_SAVE_IDX_BLOK(x, block);
    // The header goes last, after each block was saved, because its complete bit vouches for the
    // data file. If a block fails, changed stays set and the header waits.
    for (uint32_t i = 0; i < x->blockCount; i++)
        if (!_NTM_DISK_SAVE_IDX_BLOK(x, i)) return 0;
    if (x->changed && !(x->flags & NTM_IDX_F_PRIVATE)) {
        if (filesReadOnly(x)) return 0;
        return saveHeader(x);
    }
    return 1;
}

int32_t _NTM_DISK_LOAD_IDX_DATA(NTM_INDEX *x, uint32_t block)
{
    if (!x || block >= x->blockCount) return 0;
    NTM_IDX_BLOK *b = x->blocks[block];
    if (b->count == 0) return 1;
    if (!allocEntries(x, b)) return 0;
    if (!openData(x)) return 0;
    const uint64_t pos = uint64_t(b->number) * x->perBlock * x->entrySize;
    const uint32_t bytes = b->count * x->entrySize;
    // A data file cut short is noticed before reading. On failure _NTM_IDX_PREPARE gives the
    // entries' memory back.
    int32_t ok = FT_GET_EOF(x->dataFile) >= pos + bytes && FT_SET_FPOS(x->dataFile, pos) &&
                 FT_R_READOBJ(x->dataFile, bytes, b->entries);
    closeIfNoKeep(x);
    if (!ok) {
        logIndex(x, "Index file corrupt", b->number, -1);
        return 0;
    }
    for (uint32_t i = 0; i < b->count; i++) entryFromFile(x, b->entries + size_t(i) * x->entrySize);
    x->loads++;
    return 1;
}

static void freeBlocks(NTM_INDEX *x)
{
    // Changes not yet saved are dropped. Raising edits makes a kept list of numbers count as
    // stale.
    for (uint32_t i = 0; i < x->blockCount; i++) freeBlokRecord(&x->blocks[i]);
    x->blockCount = 0;
    x->edits++;
    MEM_DISPOSE_PTR(&x->blocks);
}

int32_t _NTM_DISK_LOAD_IDX(NTM_INDEX *x)
{
    if (!x || (x->flags & NTM_IDX_F_PRIVATE)) return 0;
    CP_FSSPEC s;
    fileSpec(x, 0, &s);
    FT_FILEREF *f = nullptr;
    if (!FT_R_OPEN_EXTENDED(&s, &f, 0)) return 0;
    const uint64_t fileSize = FT_GET_EOF(f);
    uint8_t head[NTM_FILE_HEADER_SIZE];
    FT_TAG tag{};
    std::vector<uint8_t> im(NTM_IDX_RECORD_SIZE);
    // Each condition relies on those before it. After the chain, tag holds the blocks tag, whose
    // count is the number of blocks.
    bool ok = FT_R_READOBJ(f, sizeof head, head) && (CORE_GET_BE32(head + 4) & NTM_FILE_F_COMPLETE) &&
              FT_R_READTAG(f, &tag) && tag.tag == NTM_IDX_TAG_MAIN && tag.size == NTM_IDX_RECORD_SIZE &&
              tag.count >= 1 && FT_R_READOBJ(f, NTM_IDX_RECORD_SIZE, im.data()) && FT_R_READTAG(f, &tag) &&
              tag.tag == NTM_IDX_TAG_BLOCKS && tag.size == NTM_IDX_BLOK_IMAGE_SIZE && tag.count > 0;
    // Sizes from the file are checked against the file before use.
    const uint64_t at = NTM_FILE_HEADER_SIZE + 2 * sizeof(FT_TAG) + NTM_IDX_RECORD_SIZE;
    ok = ok && uint64_t(tag.count) * NTM_IDX_BLOK_IMAGE_SIZE <= fileSize - at;
    const uint32_t storedN = ok ? CORE_GET_BE32(im.data() + 96) : 0;
    // An entry size other than the field's makes the file unusable for it. N times the entry size
    // must fit a u32, because block sizes are computed in 32 bits.
    ok = ok && CORE_GET_BE32(im.data() + 84) == x->entrySize && storedN >= NTM_IDX_MIN_PER_BLOCK &&
         uint64_t(storedN) * x->entrySize <= 0xFFFFFFFFull && CORE_GET_BE32(im.data() + 100) == tag.count;
    std::vector<uint8_t> bl;
    if (ok) {
        bl.resize(size_t(tag.count) * NTM_IDX_BLOK_IMAGE_SIZE);
        ok = FT_R_READOBJ(f, uint32_t(bl.size()), bl.data());
    }
    FT_R_CLOSE(&f);
    if (!ok) return 0;
    const uint32_t count = tag.count;
    // Numbers 1..count, each once; counts within N.
    std::vector<uint8_t> seen(size_t(count) + 1, 0);
    for (uint32_t i = 0; i < count && ok; i++) {
        const uint8_t *d = bl.data() + size_t(i) * NTM_IDX_BLOK_IMAGE_SIZE;
        const uint32_t num = CORE_GET_BE32(d), cnt = CORE_GET_BE32(d + 12);
        ok = num >= 1 && num <= count && !seen[num] && cnt <= storedN && (cnt > 0 || count == 1);
        if (ok) seen[num] = 1;
    }
    if (!ok) return 0;
    // Up to here the index is unchanged. From here on a failure leaves it without blocks, and
    // _NTM_IDX_CREATE_EXT then starts it empty.
    freeBlocks(x);
    // The file's N replaces the one from the settings, because places in the data file are
    // computed with it.
    x->perBlock = storedN;
    if (!reserveArray(x, count)) return 0;
    for (uint32_t i = 0; i < count; i++) {
        NTM_IDX_BLOK *b = newBlokRecord(x);
        if (!b) {
            freeBlocks(x);
            return 0;
        }
        const uint8_t *d = bl.data() + size_t(i) * NTM_IDX_BLOK_IMAGE_SIZE;
        b->number = CORE_GET_BE32(d);
        b->count = CORE_GET_BE32(d + 12);
        x->blocks[i] = b;
        // Raised step by step, so that freeBlocks releases just the blocks made so far.
        x->blockCount = i + 1;
    }
    if (!(count == 1 && x->blocks[0]->count == 0)) {
        if (!openData(x)) {
            freeBlocks(x);
            return 0;
        }
        const uint64_t dataSize = FT_GET_EOF(x->dataFile);
        for (uint32_t i = 0; i < count && ok; i++) {
            NTM_IDX_BLOK *b = x->blocks[i];
            // Reads just the last entry of each block; the rest is loaded when wanted. For number
            // 2, N = 100 and 30 entries of 24 bytes this is (200 + 30 - 1) * 24 = 5496.
            const uint64_t pos = (uint64_t(b->number) * storedN + b->count - 1) * x->entrySize;
            ok = pos + x->entrySize <= dataSize && FT_SET_FPOS(x->dataFile, pos) &&
                 FT_R_READOBJ(x->dataFile, x->entrySize, b->last);
            if (ok) entryFromFile(x, b->last);
        }
        closeIfNoKeep(x);
        if (!ok) {
            FT_R_CLOSE(&x->dataFile);
            freeBlocks(x);
            return 0;
        }
    }
    x->changed = 0;
    x->headerComplete = 1;
    return 1;
}

/* ---- life ------------------------------------------------------------------------------------ */

NTM_INDEX *_NTM_IDX_CREATE(NTM_TABLE *table, const NTM_FIELD *field)
{
    return _NTM_IDX_CREATE_EXT(table, field, 1, 0);
}

static bool startEmpty(NTM_INDEX *x)
{
    freeBlocks(x);
    NTM_IDX_BLOK *b = _NTM_IDX_NEW_BLOK(x, 0);
    if (!b) return false;
    b->dirty = 1;
    x->entryCount = 0;
    return true;
}

// Loads the index from its files or starts it empty; an empty start over a table with records can
// ask the requestReindex handler for a rebuild. priv keeps the index away from files. Null means a
// missing field or no memory.
NTM_INDEX *_NTM_IDX_CREATE_EXT(NTM_TABLE *table, const NTM_FIELD *field, int32_t reindexWhenNew, int32_t priv)
{
    if (!field) return nullptr;
    if (!gNTM_LOG_SUBJECTS.index) gNTM_LOG_SUBJECTS.index = logSubject;
    auto *x = static_cast<NTM_INDEX *>(MEM_NEW_PTR(sizeof(NTM_INDEX), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!x) {
        CP_CORE_ERRORC("Out of memory", -1, "index");
        return nullptr;
    }
    x->field = *field;
    x->table = table;
    x->entrySize = field->size + 4;
    uint32_t blockBytes = NTM_IDX_DEF_BLOCK_BYTES;
    x->unloadDelay = NTM_IDX_DEF_UNLOAD_DELAY;
    x->writeDelay = NTM_IDX_DEF_WRITE_DELAY;
    if (table) {
        x->unloadDelay = NTM_PREF_GET(table, NTM_PREF_UNLOAD_DELAY);
        x->writeDelay = NTM_PREF_GET(table, NTM_PREF_WRITE_DELAY);
        blockBytes = NTM_PREF_GET(table, NTM_PREF_BLOCK_SIZE);
    }
    x->perBlock = std::max(NTM_IDX_MIN_PER_BLOCK, blockBytes / x->entrySize);
    if (priv) x->flags |= NTM_IDX_F_PRIVATE;
    if (table) {
        // Linked at the end, so the first index made for a table stays first, which is where
        // NTM_IDX_HEADER_INDEX looks.
        MEM_LLD_LINK_END(x, &table->indexes);
        x->spec = table->folder;
    }
    x->closeTimer = CP_TIMER_NEW();
    x->idleTimer = CP_TIMER_NEW();
    if (!priv && _NTM_DISK_LOAD_IDX(x)) {
        x->entryCount = _NTM_IDX_COUNT(x);
        return x;
    }
    if (!startEmpty(x)) {
        _NTM_IDX_DISPOSE(x);
        return nullptr;
    }
    if (!priv) {
        x->headerComplete = 1;   // a header left on disk loses its complete bit before the first block is written
        // The block is empty, so this just clears its dirty mark. The header follows in an idle
        // pass, as changed is set.
        _NTM_DISK_SAVE_IDX(x, 0);
        if (table && reindexWhenNew && _NTM_DISK_RECORD_COUNT(table) > 0 && gNTM_IDX_HANDLERS.requestReindex)
            gNTM_IDX_HANDLERS.requestReindex(table);
    }
    return x;
}

static void unload(NTM_INDEX *x, NTM_IDX_BLOK *b)
{
    // last, count and number stay, so searches can still choose this block and load it again.
    MEM_DISPOSE_PTR(&b->entries);
    b->unloadRequested = 0;
    x->unloads++;
}

static void idlePass(NTM_INDEX *x)
{
    if (x->flags & NTM_IDX_F_PRIVATE) return;
    bool dirtySeen = false;
    for (uint32_t i = 0; i < x->blockCount; i++) {
        NTM_IDX_BLOK *b = x->blocks[i];
        if (!b->entries) continue;
        // Unloading takes two passes: one sets the request and a later one frees the entries. A
        // busy block keeps them, and so does a dirty one, as after a failed save.
        if (b->unloadRequested && !b->dirty && !b->busy) {
            unload(x, b);
            continue;
        }
        if (b->dirty) {
            if (CP_TIMER_EXPIRED(b->writeTimer)) _NTM_DISK_SAVE_IDX_BLOK(x, i);
            if (CP_TIMER_EXPIRED(b->unloadTimer) && !(x->field.flags & NTM_FIELD_F_INDEX_RESIDENT)) {
                if (b->dirty) _NTM_DISK_SAVE_IDX_BLOK(x, i);
                b->unloadRequested = 1;
            }
            dirtySeen = true;
        } else if (CP_TIMER_EXPIRED(b->unloadTimer) && !(x->field.flags & NTM_FIELD_F_INDEX_RESIDENT)) {
            b->unloadRequested = 1;
        }
    }
    // The header waits for a pass that met no dirty block, so a run of edits doesn't rewrite it
    // each time.
    if (x->changed && !dirtySeen && !filesReadOnly(x)) _NTM_DISK_SAVE_IDX(x, NTM_IDX_NO_BLOCK);
    if (x->dataFile && CP_TIMER_EXPIRED(x->closeTimer)) FT_R_CLOSE(&x->dataFile);
}

void _NTM_IDX_IDLE(NTM_INDEX *x)
{
    if (!x || !CP_TIMER_EXPIRED(x->idleTimer)) return;
    CP_TIMER_MARK(x->idleTimer, NTM_IDX_IDLE_TICKS, 0);
    idlePass(x);
}

void _NTM_IDX_SAVE(NTM_INDEX *x)
{
    if (!x) return;
    // Saves whatever the timers say; the data file is closed even when nothing may be written.
    if (!(x->table && NTM_DISK_FILES_READ_ONLY(x->table))) _NTM_DISK_SAVE_IDX(x, NTM_IDX_NO_BLOCK);
    FT_R_CLOSE(&x->dataFile);
}

void _NTM_IDX_DISPOSE(NTM_INDEX *x)
{
    if (!x) return;
    // Without blocks, as after _NTM_IDX_REMOVE or a failed start, there is nothing to save.
    if (x->blockCount) {
        idlePass(x);
        _NTM_IDX_SAVE(x);
    }
    FT_R_CLOSE(&x->dataFile);
    if (x->table) MEM_LLD_UNLINK(x, &x->table->indexes);
    freeBlocks(x);
    CP_TIMER_KILL(&x->closeTimer);
    CP_TIMER_KILL(&x->idleTimer);
    // A list on loan outlives the index and is deleted at its last return.
    _NTM_IDX_NUMBERS_LET_GO(x->allValues);
    MEM_DISPOSE_PTR(&x);
}

// Drops the blocks and deletes the files, but the index stays allocated and linked to its table
// until _NTM_IDX_DISPOSE. With changed cleared, no idle pass writes a new header.
void _NTM_IDX_REMOVE(NTM_INDEX *x)
{
    if (!x) return;
    FT_R_CLOSE(&x->dataFile);
    freeBlocks(x);
    x->changed = 0;
    x->headerComplete = 0;
    x->entryCount = 0;
    if (x->flags & NTM_IDX_F_PRIVATE) return;
    CP_FSSPEC s;
    // The header goes first, as a data file left without it isn't loaded.
    fileSpec(x, 0, &s);
    FT_DELETE(&s);
    fileSpec(x, 1, &s);
    FT_DELETE(&s);
}
