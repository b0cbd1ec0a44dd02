/*
 * idxsearch.cpp -- index search and walking (see idxsearch.h).
 *
 * Divisions: locating a key; walking; exact entries and the id / number /
 * position translations; set searches.
 */
#include "db/idxsearch.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/tools.h"
#include "db/disk.h"

/* ---- locating ----------------------------------------------------------------------- */

// entry lies before (key, tieBreak)
static bool before(const NTM_INDEX *x, const uint8_t *entry, const uint8_t *key, uint32_t tieBreak)
{
    // Tie-break 0 places no entry of an equal key before the position; the largest u32 places
    // those with a smaller number before it. So one search finds both ends of a key's run.
    const int32_t c = _NTM_IDX_KEY_COMPARE(x, key, entry);
    return c > 0 || (c == 0 && NTM_IDX_ENTRY_VALUE(x, entry) < tieBreak);
}

// Needs at least one block, as blockCount - 1 would wrap. Blocks of 5 and 3 entries give (1, 3),
// which an insert accepts as an append.
static void afterEnd(const NTM_INDEX *x, uint32_t *block, uint32_t *entry)
{
    *block = x->blockCount - 1;
    *entry = x->blocks[*block]->count;
}

// The first entry not less than (key, tieBreak); after the end when none.
// exists: an entry with this key lies at or just before the position.
// 0 when the block could not be loaded.
static int32_t locate(NTM_INDEX *x, const uint8_t *key, uint32_t tieBreak, uint32_t *block, uint32_t *entry,
                      bool *exists)
{
    *exists = false;
    if (!x || !x->blockCount) return 0;
    if (x->blocks[0]->count == 0) {
        afterEnd(x, block, entry);
        return 1;
    }
    // Finds the first block whose last entry is not before the target. The last entries stay in
    // memory while blocks are unloaded, so nothing is read here. With last keys 10, 20 and 30, key
    // 15 gives lo = 1 and key 35 gives 3.
    uint32_t lo = 0, hi = x->blockCount;
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (before(x, x->blocks[mid]->last, key, tieBreak)) lo = mid + 1;
        else hi = mid;
    }
    if (lo == x->blockCount) {
        afterEnd(x, block, entry);
        *exists = _NTM_IDX_KEY_COMPARE(x, key, x->blocks[*block]->last) == 0;
        return 1;
    }
    if (!_NTM_IDX_PREPARE(x, lo)) return 0;
    const NTM_IDX_BLOK *b = x->blocks[lo];
    uint32_t l = 0, h = b->count;
    while (l < h) {
        const uint32_t m = (l + h) / 2;
        if (before(x, b->entries + size_t(m) * x->entrySize, key, tieBreak)) l = m + 1;
        else h = m;
    }
    *block = lo;
    *entry = l;
    // With a high tie-break the position is just past the key's run, so the entry before it is
    // compared too; in the previous block the kept last entry saves a load.
    if (l < b->count && _NTM_IDX_KEY_COMPARE(x, key, b->entries + size_t(l) * x->entrySize) == 0) *exists = true;
    else if (l > 0) *exists = _NTM_IDX_KEY_COMPARE(x, key, b->entries + size_t(l - 1) * x->entrySize) == 0;
    else if (lo > 0) *exists = _NTM_IDX_KEY_COMPARE(x, key, x->blocks[lo - 1]->last) == 0;
    return 1;
}

static bool valid(const NTM_INDEX *x, uint32_t block, uint32_t entry)
{
    return x && block < x->blockCount && entry < x->blocks[block]->count;
}

// Writes NTM_NONE for a position without an entry. Leaving recordId null saves a lookup that,
// outside the header index, goes through the header index and reads a record head.
static void giveOuts(NTM_INDEX *x, uint32_t block, uint32_t entry, uint32_t *recordId, uint32_t *recordNumber)
{
    const bool ok = valid(x, block, entry) && x->blocks[block]->entries;
    if (recordNumber) *recordNumber = ok ? NTM_IDX_ENTRY_VALUE(x, NTM_IDX_ENTRY(x, block, entry)) : NTM_NONE;
    if (recordId) *recordId = ok ? _NTM_IDX_FIND_RECID_BY_INDEX(x, block, entry) : NTM_NONE;
}

// With the record's number as tie-break, the position keeps equal keys in record-number order. 2
// also comes back when the entry with this key belongs to the same record.
int32_t _NTM_IDX_FIND_INSERT(NTM_INDEX *x, const uint8_t *record, uint32_t *block, uint32_t *entry,
                             uint32_t tieBreak)
{
    if (!x || !record || !block || !entry) return 0;
    bool exists;
    if (!locate(x, record + x->field.offset, tieBreak, block, entry, &exists)) return 0;
    return exists ? 2 : 1;
}

// Returns 1 for an absent key too: the outputs are NTM_NONE and the position is where the key
// would stand. An entry at that place is the first above the key, and NTM_IDX_WALK_FORWARD would
// step past it.
int32_t NTM_IDX_WALK_START(NTM_INDEX *x, const uint8_t *key, uint32_t *block, uint32_t *entry, uint32_t *recordId,
                           uint32_t *recordNumber, int32_t useTieBreak)
{
    if (!x || !key || !block || !entry) return 0;
    const uint32_t tieBreak = useTieBreak && recordNumber ? *recordNumber : 0;
    bool exists;
    if (!locate(x, key, tieBreak, block, entry, &exists)) return 0;
    const bool here = valid(x, *block, *entry) && _NTM_IDX_KEY_COMPARE(x, key, NTM_IDX_ENTRY(x, *block, *entry)) == 0;
    if (here) giveOuts(x, *block, *entry, recordId, recordNumber);
    else giveOuts(x, NTM_NONE, NTM_NONE, recordId, recordNumber);
    return 1;
}

/* ---- walking ------------------------------------------------------------------------------- */

int32_t NTM_IDX_WALK_FIRST(NTM_INDEX *x, uint32_t *block, uint32_t *entry, uint32_t *recordId,
                           uint32_t *recordNumber)
{
    if (!x || !block || !entry || !x->blockCount || x->blocks[0]->count == 0) {
        giveOuts(x, NTM_NONE, NTM_NONE, recordId, recordNumber);
        return 0;
    }
    *block = 0;
    *entry = 0;
    if (!_NTM_IDX_PREPARE(x, 0)) return 0;
    giveOuts(x, 0, 0, recordId, recordNumber);
    return 1;
}

// With block counts 3 and 2, (0, 2) leads to (1, 0). On failure the position stays as it was, and
// the outputs are NTM_NONE because they are cleared first.
int32_t NTM_IDX_WALK_FORWARD(NTM_INDEX *x, uint32_t *block, uint32_t *entry, uint32_t *recordId,
                             uint32_t *recordNumber)
{
    giveOuts(x, NTM_NONE, NTM_NONE, recordId, recordNumber);
    if (!x || !block || !entry || *block >= x->blockCount) return 0;
    uint32_t b = *block, e = *entry + 1;
    if (e >= x->blocks[b]->count) {
        if (b + 1 >= x->blockCount) return 0;
        b++;
        e = 0;
    }
    if (!_NTM_IDX_PREPARE(x, b) || e >= x->blocks[b]->count) return 0;
    *block = b;
    *entry = e;
    giveOuts(x, b, e, recordId, recordNumber);
    return 1;
}

// From the place after the end this gives the last entry: (1, 2) with a count of 2 becomes (1, 1).
// (1, 0) leads to the last entry of block 0, and (0, 0) returns 0 with the position kept.
int32_t NTM_IDX_WALK_BACKWARD(NTM_INDEX *x, uint32_t *block, uint32_t *entry, uint32_t *recordId,
                              uint32_t *recordNumber)
{
    giveOuts(x, NTM_NONE, NTM_NONE, recordId, recordNumber);
    if (!x || !block || !entry || *block >= x->blockCount) return 0;
    uint32_t b = *block, e = *entry;
    if (e > x->blocks[b]->count) e = x->blocks[b]->count;
    if (e > 0) {
        e--;
    } else {
        if (b == 0) return 0;
        b--;
        if (x->blocks[b]->count == 0) return 0;
        e = x->blocks[b]->count - 1;
    }
    if (!_NTM_IDX_PREPARE(x, b)) return 0;
    *block = b;
    *entry = e;
    giveOuts(x, b, e, recordId, recordNumber);
    return 1;
}

// Tie-break 0 leads to the key's lowest record number. For a missing key the result is 0, but the
// position still moves to where the key would stand.
int32_t NTM_IDX_FIND_FIRST_BY_KEY(NTM_INDEX *x, const uint8_t *key, uint32_t *block, uint32_t *entry)
{
    if (!x || !key || !block || !entry) return 0;
    bool exists;
    if (!locate(x, key, 0, block, entry, &exists)) return 0;
    return valid(x, *block, *entry) && _NTM_IDX_KEY_COMPARE(x, key, NTM_IDX_ENTRY(x, *block, *entry)) == 0;
}

// Continues from a position that NTM_IDX_FIND_FIRST_BY_KEY gave. When the next entry has another
// key the result is 0, yet the position has already moved onto it.
int32_t NTM_IDX_FIND_NEXT_BY_KEY(NTM_INDEX *x, const uint8_t *key, uint32_t *block, uint32_t *entry)
{
    if (!x || !key || !NTM_IDX_WALK_FORWARD(x, block, entry, nullptr, nullptr)) return 0;
    return _NTM_IDX_KEY_COMPARE(x, key, NTM_IDX_ENTRY(x, *block, *entry)) == 0;
}

/* ---- exact entries and translations ---------------------------------------------------------- */

int32_t _NTM_IDX_FIND_WITH_RECORD_BY_FIELD(NTM_INDEX *x, const uint8_t *key, uint32_t recordNumber,
                                           uint32_t *block, uint32_t *entry)
{
    if (!x || !key || !block || !entry) return 0;
    bool exists;
    if (!locate(x, key, recordNumber, block, entry, &exists) || !valid(x, *block, *entry)) return 0;
    // The search starts at the record's own place. For a key held by records 4, 9 and 12, number 9
    // matches at once; number 10 lands on 12, and the loop runs on until the key changes or the
    // index ends.
    for (;;) {
        const uint8_t *at = NTM_IDX_ENTRY(x, *block, *entry);
        if (_NTM_IDX_KEY_COMPARE(x, key, at) != 0) return 0;
        if (NTM_IDX_ENTRY_VALUE(x, at) == recordNumber) return 1;
        if (!NTM_IDX_WALK_FORWARD(x, block, entry, nullptr, nullptr)) return 0;
    }
}

int32_t _NTM_IDX_FIND_WITH_RECORD(NTM_INDEX *x, const uint8_t *record, uint32_t recordNumber, uint32_t *block,
                                  uint32_t *entry)
{
    if (!x || !record) return 0;
    return _NTM_IDX_FIND_WITH_RECORD_BY_FIELD(x, record + x->field.offset, recordNumber, block, entry);
}

uint32_t _NTM_IDX_FIND_RECNUM_BY_INDEX(NTM_INDEX *x, uint32_t block, uint32_t entry)
{
    if (!valid(x, block, entry) || !_NTM_IDX_PREPARE(x, block)) return NTM_NONE;
    return NTM_IDX_ENTRY_VALUE(x, NTM_IDX_ENTRY(x, block, entry));
}

static bool isHeaderIndex(const NTM_INDEX *x) { return x->field.fieldId == NTM_HEADER_ID; }

// Looks at the table's first index and no further, so the header index has to be linked before the
// others. Without a table, just the header index itself is accepted.
NTM_INDEX *NTM_IDX_HEADER_INDEX(NTM_INDEX *x)
{
    if (!x) return nullptr;
    if (isHeaderIndex(x)) return x;
    if (!x->table || !x->table->indexes || !isHeaderIndex(x->table->indexes)) return nullptr;
    return x->table->indexes;
}

// The header index has the id in the first four bytes of its key. From another index the way is
// entry to record number, record number to header entry, and then the id.
uint32_t _NTM_IDX_FIND_RECID_BY_INDEX(NTM_INDEX *x, uint32_t block, uint32_t entry)
{
    const uint32_t n = _NTM_IDX_FIND_RECNUM_BY_INDEX(x, block, entry);
    if (n == NTM_NONE) return NTM_NONE;
    if (isHeaderIndex(x)) return NTM_GET<uint32_t>(NTM_IDX_ENTRY(x, block, entry));
    NTM_INDEX *h = NTM_IDX_HEADER_INDEX(x);
    uint32_t hb;
    const uint32_t he = _NTM_IDX_FIND_INDEX_BY_RECNUM(h, n, &hb);
    if (he == NTM_NONE) return NTM_NONE;
    return NTM_GET<uint32_t>(NTM_IDX_ENTRY(h, hb, he));
}

// Returns the entry, and the block through the pointer. A number alone doesn't tell the key, so
// the key is read from the record on disk and searched; without a table the entries are scanned
// instead.
uint32_t _NTM_IDX_FIND_INDEX_BY_RECNUM(NTM_INDEX *x, uint32_t recordNumber, uint32_t *block)
{
    if (!x || !block) return NTM_NONE;
    uint32_t e;
    if (!x->table) {
        // A private index: scan for the value.
        for (uint32_t b = 0; b < x->blockCount; b++) {
            if (!_NTM_IDX_PREPARE(x, b)) return NTM_NONE;
            for (e = 0; e < x->blocks[b]->count; e++)
                if (NTM_IDX_ENTRY_VALUE(x, NTM_IDX_ENTRY(x, b, e)) == recordNumber) {
                    *block = b;
                    return e;
                }
        }
        return NTM_NONE;
    }
    if (isHeaderIndex(x)) {
        NTM_RECORD_HEADER h;
        if (!_NTM_DISK_LOAD_RECORD_HEAD(x->table, recordNumber, &h, nullptr)) return NTM_NONE;
        // The copy stays inside both sides: a field longer than the head is padded with zeros, a
        // shorter one gets the head's first bytes.
        std::vector<uint8_t> key(x->field.size, 0);
        memcpy(key.data(), &h, std::min<size_t>(sizeof h, key.size()));
        return _NTM_IDX_FIND_WITH_RECORD_BY_FIELD(x, key.data(), recordNumber, block, &e) ? e : NTM_NONE;
    }
    uint8_t *rec = _NTM_DISK_LOAD_RECORD(x->table, recordNumber);
    if (!rec) return NTM_NONE;
    uint32_t result = NTM_NONE;
    if (!(NTM_GET<uint32_t>(rec + 4) & NTM_REC_F_DELETED) && _NTM_IDX_FIND_WITH_RECORD(x, rec, recordNumber, block, &e))
        result = e;
    MEM_DISPOSE_PTR(&rec);
    return result;
}

// Any index of the table will do, as the search goes to its header index. The key is the id
// followed by zeros; the first equal entry wins.
uint32_t _NTM_IDX_FIND_RECNUM_BY_ID(NTM_INDEX *anyIndex, uint32_t recordId)
{
    NTM_INDEX *h = NTM_IDX_HEADER_INDEX(anyIndex);
    if (!h || h->field.size < 4) return NTM_NONE;
    std::vector<uint8_t> key(h->field.size, 0);
    memcpy(key.data(), &recordId, 4);
    uint32_t b, e;
    if (!NTM_IDX_FIND_FIRST_BY_KEY(h, key.data(), &b, &e)) return NTM_NONE;
    return NTM_IDX_ENTRY_VALUE(h, NTM_IDX_ENTRY(h, b, e));
}

/* ---- set searches ------------------------------------------------------------------------------- */

// Entries before position (block, entry), counted from the block counts.
static uint64_t ordinal(const NTM_INDEX *x, uint32_t block, uint32_t entry)
{
    // With block counts 5, 3 and 4, position (2, 1) gives 5 + 3 + 1 = 9. No entries are loaded for
    // this.
    uint64_t n = entry;
    for (uint32_t i = 0; i < block && i < x->blockCount; i++) n += x->blocks[i]->count;
    return n;
}

// The result belongs to the caller. Null with count 0 stands for an empty list and for a failed
// allocation alike.
static uint32_t *toBlock(const std::vector<uint32_t> &v, uint32_t *count)
{
    *count = 0;
    if (v.empty()) return nullptr;
    auto *out = static_cast<uint32_t *>(MEM_NEW_PTR(uint32_t(v.size() * 4), MEM_F_ALLOC));
    if (!out) return nullptr;
    memcpy(out, v.data(), v.size() * 4);
    *count = uint32_t(v.size());
    return out;
}

// Record numbers from position `from` on, `n` of them, in key order;
// false when a block could not be read (what was found so far is in out).
static bool collect(NTM_INDEX *x, uint32_t b, uint32_t e, uint64_t n, std::vector<uint32_t> &out)
{
    out.reserve(size_t(n));
    while (n > 0 && b < x->blockCount) {
        if (e >= x->blocks[b]->count) {
            b++;
            e = 0;
            continue;
        }
        if (!_NTM_IDX_PREPARE(x, b)) return false;
        const NTM_IDX_BLOK *blk = x->blocks[b];
        for (; e < blk->count && n > 0; e++, n--) out.push_back(NTM_IDX_ENTRY_VALUE(x, blk->entries + size_t(e) * x->entrySize));
    }
    return true;
}

static uint64_t total(const NTM_INDEX *x) { return ordinal(x, x->blockCount, 0); }

// Every entry for which keep(entry) holds, scanning in key order.
template <class F> static void scan(NTM_INDEX *x, std::vector<uint32_t> &out, F keep)
{
    for (uint32_t b = 0; b < x->blockCount; b++) {
        if (!x->blocks[b]->count) continue;
        // An unreadable block ends the scan; numbers found before it stay in out.
        if (!_NTM_IDX_PREPARE(x, b)) return;
        const NTM_IDX_BLOK *blk = x->blocks[b];
        for (uint32_t e = 0; e < blk->count; e++) {
            const uint8_t *at = blk->entries + size_t(e) * x->entrySize;
            if (keep(at)) out.push_back(NTM_IDX_ENTRY_VALUE(x, at));
        }
    }
}


// Every record number of the index, ascending: kept with the index until
// its entries change (a part of it that could not be read is not kept).
static const std::vector<uint32_t> &allSorted(NTM_INDEX *x)
{
    if (x->allValues && x->allValuesAt == x->edits) return x->allValues->values;
    thread_local std::vector<uint32_t> spare;
    // The old contents aren't copied, since the list is refilled here. A list on loan stays with
    // its borrowers and a new one is taken; spare serves when there is no memory for it.
    std::vector<uint32_t> &v = _NTM_IDX_OWN_NUMBERS(x, false) ? x->allValues->values : spare;
    v.clear();
    const uint64_t at = x->edits;
    const bool whole = collect(x, 0, 0, total(x), v);
    // Ascending, each number once. An index that holds one twice is broken:
    // its list is collected again each time (an edit could not follow it).
    bool once = true;
    if (std::adjacent_find(v.begin(), v.end(), [](uint32_t a, uint32_t b) { return a >= b; }) != v.end()) {
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        v.erase(std::unique(v.begin(), v.end()), v.end());
        once = v.size() == n;
    }
    // ~0 doesn't match the edit counter, so a partial list or one with duplicates is collected
    // again at the next call.
    x->allValuesAt = whole && once && x->edits == at ? at : ~uint64_t(0);
    return v;
}

// a minus b; both ascending.
static std::vector<uint32_t> minus(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b)
{
    std::vector<uint32_t> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// The run lies between the places found with tie-breaks 0 and NTM_NONE. With block counts of 4, a
// run from (0, 3) up to (1, 2) has ordinals 3 and 6, so three numbers are collected, ascending as
// equal keys are.
static std::vector<uint32_t> equalSet(NTM_INDEX *x, const uint8_t *key)
{
    std::vector<uint32_t> out;
    uint32_t b0, e0, b1, e1;
    bool ex;
    if (!locate(x, key, 0, &b0, &e0, &ex) || !valid(x, b0, e0) ||
        _NTM_IDX_KEY_COMPARE(x, key, NTM_IDX_ENTRY(x, b0, e0)) != 0)
        return out;
    if (!locate(x, key, NTM_NONE, &b1, &e1, &ex)) return out;
    const uint64_t from = ordinal(x, b0, e0), to = ordinal(x, b1, e1);
    if (to > from) collect(x, b0, e0, to - from, out);
    return out;
}

// Null with count 0 covers no match, a missing key, an unknown keyType and failures. Not-equal,
// empty and filled results ascend by record number; the others are in key order.
uint32_t *NTM_IDX_FIND_RECORDS(NTM_INDEX *x, const uint8_t *key, uint16_t keyType, uint32_t *count)
{
    uint32_t dummy;
    if (!count) count = &dummy;
    *count = 0;
    if (!x || !x->blockCount) return nullptr;
    std::vector<uint32_t> out;
    uint32_t b, e;
    bool ex;
    // The entry comes first and 0 means a match. This comparison uses the field's own flags, not
    // the index order that ignores case.
    auto matches = [&](const uint8_t *entry, uint16_t kt) { return NTM_IDX_QUERY_COMPARE(x, entry, key, kt) == 0; };
    switch (keyType) {
    case NTM_KEY_EQUAL:
        if (!key) return nullptr;
        out = equalSet(x, key);
        break;
    case NTM_KEY_NOT_EQUAL: {
        if (!key) return nullptr;
        std::vector<uint32_t> eq = equalSet(x, key);
        std::sort(eq.begin(), eq.end());
        out = minus(allSorted(x), eq);
        break;
    }
    case NTM_KEY_LESS:
    case NTM_KEY_LESS_EQUAL:
        // The tie-break decides whether equal keys count. For keys 5, 7, 7, 9 and the key 7, less
        // ends at ordinal 1 and yields one entry, less-or-equal ends at 3 and yields three. Below,
        // greater starts at 3 and greater-or-equal at 1.
        if (!key || !locate(x, key, keyType == NTM_KEY_LESS ? 0 : NTM_NONE, &b, &e, &ex)) return nullptr;
        collect(x, 0, 0, ordinal(x, b, e), out);
        break;
    case NTM_KEY_GREATER:
    case NTM_KEY_GREATER_EQUAL:
        if (!key || !locate(x, key, keyType == NTM_KEY_GREATER ? NTM_NONE : 0, &b, &e, &ex)) return nullptr;
        collect(x, b, e, total(x) - ordinal(x, b, e), out);
        break;
    case NTM_KEY_BEGINS:
        if (!key || !locate(x, key, 0, &b, &e, &ex) || !valid(x, b, e)) return nullptr;
        // Starts at the first entry not below the key and stops at the first that doesn't match,
        // so later blocks aren't loaded.
        do {
            const uint8_t *at = NTM_IDX_ENTRY(x, b, e);
            if (!matches(at, NTM_KEY_BEGINS)) break;
            out.push_back(NTM_IDX_ENTRY_VALUE(x, at));
        } while (NTM_IDX_WALK_FORWARD(x, &b, &e, nullptr, nullptr));
        break;
    case NTM_KEY_CONTAINS:
    case NTM_KEY_ENDS:
        if (!key) return nullptr;
        scan(x, out, [&](const uint8_t *at) { return matches(at, keyType); });
        break;
    case NTM_KEY_NOT_CONTAINS:
        if (!key) return nullptr;
        scan(x, out, [&](const uint8_t *at) { return !matches(at, NTM_KEY_CONTAINS); });
        break;
    case NTM_KEY_EMPTY: {
        NTM_INDEX *h = NTM_IDX_HEADER_INDEX(x);
        if (!h) return nullptr;
        // These are the records known to the header index that have no entry here; for the header
        // index itself nothing remains.
        out = minus(allSorted(h), allSorted(x));
        break;
    }
    case NTM_KEY_FILLED: out = allSorted(x); break;
    default: return nullptr;
    }
    return toBlock(out, count);
}

// Both bounds are included, by tie-break 0 for low and NTM_NONE for high. A low above high, or no
// entry between them, gives to <= from and so null.
uint32_t *NTM_IDX_FIND_RECORDS_BY_RANGE(NTM_INDEX *x, const uint8_t *low, const uint8_t *high, uint32_t *count)
{
    uint32_t dummy;
    if (!count) count = &dummy;
    *count = 0;
    if (!x || !low || !high) return nullptr;
    uint32_t b0, e0, b1, e1;
    bool ex;
    if (!locate(x, low, 0, &b0, &e0, &ex) || !valid(x, b0, e0)) return nullptr;
    if (!locate(x, high, NTM_NONE, &b1, &e1, &ex)) return nullptr;
    const uint64_t from = ordinal(x, b0, e0), to = ordinal(x, b1, e1);
    if (to <= from) return nullptr;
    std::vector<uint32_t> out;
    collect(x, b0, e0, to - from, out);
    return toBlock(out, count);
}

uint32_t *NTM_IDX_GET_ALL_RECNUMS(NTM_INDEX *x, uint32_t *count)
{
    uint32_t dummy;
    if (!count) count = &dummy;
    *count = 0;
    if (!x) return nullptr;
    return toBlock(allSorted(x), count);
}

// count and list must not be null. While lent is above 0, an edit works on another list or appends
// behind the count given here, so the borrowed numbers don't move.
const uint32_t *NTM_IDX_LEND_ALL_RECNUMS(NTM_INDEX *x, uint32_t *count, NTM_IDX_NUMBERS **list)
{
    *count = 0;
    *list = nullptr;
    if (!x) return nullptr;
    const std::vector<uint32_t> &v = allSorted(x);
    // A list the index could not keep is the thread's spare, for this call alone.
    if (!x->allValues || &v != &x->allValues->values || v.empty()) return nullptr;
    x->allValues->lent++;
    *list = x->allValues;
    *count = uint32_t(v.size());
    return v.data();
}

// Give each loan back once. If the index has let the list go meanwhile, the last return deletes
// it; otherwise the index keeps it.
void NTM_IDX_RETURN_RECNUMS(NTM_IDX_NUMBERS *list)
{
    if (!list || !list->lent) return;
    if (--list->lent == 0 && list->orphan) delete list;
}

// Copies the keys without their record numbers, in key order and host byte order. When a block
// can't be loaded, the result keeps its full size and count tells how many keys at its start are
// filled in.
uint8_t *NTM_IDX_GET_ALL_DATA(NTM_INDEX *x, uint32_t *count)
{
    uint32_t dummy;
    if (!count) count = &dummy;
    *count = 0;
    if (!x) return nullptr;
    const uint64_t n = total(x), bytes = n * x->field.size;
    if (n == 0 || bytes > 0xFFFFFFFFu) return nullptr;
    auto *out = static_cast<uint8_t *>(MEM_NEW_PTR(uint32_t(bytes), MEM_F_ALLOC));
    if (!out) return nullptr;
    uint32_t got = 0;
    for (uint32_t b = 0; b < x->blockCount && got < n; b++) {
        if (!x->blocks[b]->count) continue;
        if (!_NTM_IDX_PREPARE(x, b)) break;
        for (uint32_t e = 0; e < x->blocks[b]->count; e++, got++)
            memcpy(out + size_t(got) * x->field.size, NTM_IDX_ENTRY(x, b, e), x->field.size);
    }
    *count = got;
    return out;
}
