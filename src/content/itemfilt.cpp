/*
 * itemfilt.cpp -- display filters, the fit test, and the sort of the
 * visible item list.
 */
#include "content/itemfilt.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "content/binitems.h"
#include "content/project.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/tools.h"
#include "db/cursops.h"
#include "db/cursor.h"

namespace {

// One item's value of one sort key, as the compare needs it.
struct Cell {
    // When 0, compareCells calls the key a tie and looks at no other member.
    uint8_t ok = 0;          // readable (a duration: and kept by the kind)
    uint32_t type = 0, kind = 0, display = 0;
    // Either type is copied in whole, so neither may grow beyond 16 bytes.
    uint8_t raw[16] = {};    // CPT or CPD
    std::string text;        // length-prefixed
};

}  // namespace

// The keys' values of every visible item are read once per sort (cells,
// item by item, key by key) and move with their records in the swap.
struct KELD_COM_PROJECT_FILTERS {
    // At most one filter per field, since adding replaces; an item has to pass all of them.
    std::vector<KELD_COM_PROJECT_FILTER> filters;
    // In order of weight: the first key decides, and later ones break its ties.
    std::vector<KELD_COM_PROJECT_SORT_KEY> keys;
    uint8_t suspended = 0;
    // The hooks use the cells only when their number is exactly keys times visible items; when
    // empty, values are read directly.
    std::vector<Cell> cells;   // during a sort
};

namespace {

constexpr const char *kWhere = "[PFLT]";
constexpr uint32_t kClipType = CP_FOURCC("clip");
constexpr uint32_t kFUser = CP_FOURCC("USER");
// Keeps bits 8 to 19: 0x12345678 becomes 0x00045600.
constexpr uint32_t kDisplayBits = 0x000FFF00;

KELD_COM_PROJECT_OBJ *openObject(uint32_t id)
{
    KELD_COM_PROJECT_OBJ *p = _KELD_COM_PROJECT_FIND(id);
    return p && !p->closing ? p : nullptr;
}

// The object's filters, made on first use; null when memory failed.
KELD_COM_PROJECT_FILTERS *filtersOf(KELD_COM_PROJECT_OBJ *p)
{
    if (!p->filters && !(p->filters = new (std::nothrow) KELD_COM_PROJECT_FILTERS))
        CP_CORE_ERRORC("Out of memory for the filters of a project", -108, kWhere);
    return p->filters;
}

void filtersChanged(KELD_COM_PROJECT_OBJ *p, uint8_t present)
{
    // The message data is the address of this parameter, which is gone once the function returns.
    _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_FILTERS, &present, 0);
}

// These pairs have to agree with the cases of passes: a mode let in here without a branch of its
// own there would be tested as equality.
bool accepted(uint32_t field, uint16_t mode)
{
    switch (field) {
    case KELD_ITEM_F_TYPE:
    case KELD_ITEM_F_DATE: return mode == KELD_FILTER_RANGE || mode == KELD_FILTER_EQUAL;
    case KELD_ITEM_F_NAME:
        return mode == KELD_FILTER_RANGE || mode == KELD_FILTER_EQUAL || mode == KELD_FILTER_CONTAINS;
    case KELD_ITEM_F_PLACEHOLDER:
    case KELD_ITEM_F_SUBCLIP: return mode == KELD_FILTER_EQUAL;
    default: return false;
    }
}

// The size of a filter value of the field.
size_t valueSize(uint32_t field, const void *v)
{
    switch (field) {
    case KELD_ITEM_F_TYPE: return sizeof(uint32_t);
    // The length is capped at 127: a name claiming 200 characters gives 128 bytes, length byte
    // included.
    case KELD_ITEM_F_NAME: return size_t(std::min<uint8_t>(static_cast<const uint8_t *>(v)[0], 127)) + 1;
    case KELD_ITEM_F_DATE: return sizeof(CPT);
    default: return 1;
    }
}

// Clears bit 0x20, so 'a' (0x61) meets 'A' (0x41) and 0xE9 meets 0xC9. Bytes below 192 other than
// a to z stay as they are, which keeps digits and punctuation apart.
uint8_t fold(uint8_t c) { return (c >= 'a' && c <= 'z') || c > 191 ? uint8_t(c & ~0x20) : c; }

bool contains(const uint8_t *text, const uint8_t *part)
{
    const uint8_t n = text[0], m = part[0];
    // A part longer than the text ends the search at once. "bcd" in "ABCDE" fails at 0 and matches
    // at 1; an empty part matches any text.
    for (uint32_t at = 0; at + m <= n; at++) {
        uint32_t i = 0;
        while (i < m && fold(text[1 + at + i]) == fold(part[1 + i])) i++;
        if (i == m) return true;
    }
    return false;
}

// Room for any item field.
struct Value {
    // Room for a length byte and 255 characters. The content means something only after read
    // answered true.
    alignas(8) uint8_t b[256];
    uint32_t word() const
    {
        uint32_t v;
        memcpy(&v, b, sizeof v);
        return v;
    }
    CPT date() const
    {
        CPT t;
        memcpy(&t, b, sizeof t);
        return t;
    }
};

// The getter fills what it answers 1 for; the room is not cleared (the
// sort reads two values per compare).
bool read(KELD_COM_PROJECT_OBJ *p, int32_t list, uint32_t field, uint32_t index, Value &v)
{
    return _KELD_COM_PROJECT_ITEM_FIELD_GET(p, list, field, index, v.b) != 0;
}

bool passes(KELD_COM_PROJECT_OBJ *p, const KELD_COM_PROJECT_FILTER &f, uint32_t index)
{
    Value v;
    // Read from list 0, every link, because the visible list is what the filters are deciding.
    const bool readable = read(p, 0, f.field, index, v);
    const bool range = f.mode == KELD_FILTER_RANGE;
    switch (f.field) {
    case KELD_ITEM_F_TYPE: {
        uint32_t lo, hi;
        memcpy(&lo, f.value1, sizeof lo);
        // Equality is a range with both ends at value1, as it is for names and dates below.
        memcpy(&hi, range ? f.value2 : f.value1, sizeof hi);
        return readable && v.word() >= lo && v.word() <= hi;
    }
    case KELD_ITEM_F_NAME:
        if (!readable) return false;
        if (f.mode == KELD_FILTER_CONTAINS) return contains(v.b, f.value1);
        return STR_COMPARE(v.b, f.value1) >= 0 && STR_COMPARE(v.b, range ? f.value2 : f.value1) <= 0;
    case KELD_ITEM_F_DATE: {
        CPT lo, hi;
        memcpy(&lo, f.value1, sizeof lo);
        memcpy(&hi, range ? f.value2 : f.value1, sizeof hi);
        // Only the day field is compared, so dates that differ in another field alone count as
        // equal.
        return readable && v.date().day >= lo.day && v.date().day <= hi.day;
    }
    case KELD_ITEM_F_PLACEHOLDER:
    // An item without this field passes, unlike in the cases above. Testing readable first also
    // keeps the uncleared v out of the comparison.
    case KELD_ITEM_F_SUBCLIP: return !readable || v.b[0] == f.value1[0];
    default: return false;
    }
}

// -1, 0, 1 of two numbers.
template <class T> int32_t order(T a, T b) { return a < b ? -1 : a > b ? 1 : 0; }

// The display attribute a type key orders by.
uint32_t displayOf(KELD_COM_PROJECT_OBJ *p, uint32_t index)
{
    // The bin's flag picks the source: the item's display field, 0 when unreadable, or else the
    // USER word of the link. Without a current bin the link's word is used.
    if (p->current && (p->current->bin.info.flags & KELD_BIN_F_THING_DISPLAY)) {
        Value v;
        return read(p, 1, KELD_ITEM_F_DISPLAY, index, v) ? v.word() : 0;
    }
    return _KELD_COM_PROJECT_WORD(p->links, 1, kFUser, index);
}

bool notAvailable(const Value &v)
{
    // sizeof counts the literal's closing zero, hence the minus 1. The length is checked first, so
    // memcmp runs only when it equals that of the literal.
    return v.b[0] == sizeof KELD_ITEM_NOT_AVAILABLE - 1 && !memcmp(v.b + 1, KELD_ITEM_NOT_AVAILABLE, v.b[0]);
}

// Turns one visible item's field into the form compareCells expects. A field added to sortable
// needs a case here and in compareCells, or it would never order anything.
Cell cellOf(KELD_COM_PROJECT_OBJ *p, uint32_t field, uint32_t index)
{
    Cell c;
    Value v;
    if (!read(p, 1, field, index, v)) return c;
    c.ok = 1;
    switch (field) {
    case KELD_ITEM_F_TYPE:
        c.type = v.word();
        if (c.type == kClipType) {
            // The clip kind: 16 bits.
            Value k;
            c.kind = read(p, 1, KELD_ITEM_F_KIND, index, k) ? k.word() & 0xFFFF : 0;
        }
        c.display = displayOf(p, index) & kDisplayBits;
        break;
    case KELD_ITEM_F_NAME:
    case KELD_ITEM_F_NUMBER:
    // Length-prefixed text may hold zero bytes, so the size is given outright: a length of 5
    // stores 6 bytes.
    case KELD_ITEM_F_DESCRIPTION: c.text.assign(reinterpret_cast<const char *>(v.b), v.b[0] + 1u); break;
    case KELD_ITEM_F_DATE: memcpy(c.raw, v.b, sizeof(CPT)); break;
    case KELD_ITEM_F_DURATION:
        // A kind without durations reads as text: no order by this key.
        c.ok = !notAvailable(v);
        memcpy(c.raw, v.b, sizeof(CPD));
        break;
    default: break;
    }
    return c;
}

int32_t compareCells(uint32_t field, const Cell &a, const Cell &b)
{
    // A value missing on either side makes a tie, and the next key decides.
    if (!a.ok || !b.ok) return 0;
    switch (field) {
    case KELD_ITEM_F_TYPE:
        if (int32_t r = order(a.type, b.type)) return r;
        if (a.type == kClipType)
            if (int32_t r = order(a.kind, b.kind)) return r;
        return order(a.display, b.display);
    case KELD_ITEM_F_NAME:
    case KELD_ITEM_F_NUMBER:
    case KELD_ITEM_F_DESCRIPTION:
        return STR_COMPARE(reinterpret_cast<const uint8_t *>(a.text.data()),
                           reinterpret_cast<const uint8_t *>(b.text.data()));
    case KELD_ITEM_F_DATE: {
        CPT ta, tb;
        memcpy(&ta, a.raw, sizeof ta);
        memcpy(&tb, b.raw, sizeof tb);
        return CPT_COMPARE(&ta, &tb, nullptr);
    }
    case KELD_ITEM_F_DURATION: {
        CPD da, db;
        memcpy(&da, a.raw, sizeof da);
        memcpy(&db, b.raw, sizeof db);
        return CPD_COMPARE(&da, &db);
    }
    default: return 0;
    }
}

bool sortable(uint32_t field)
{
    return field == KELD_ITEM_F_TYPE || field == KELD_ITEM_F_NAME || field == KELD_ITEM_F_DATE ||
           field == KELD_ITEM_F_DURATION || field == KELD_ITEM_F_NUMBER || field == KELD_ITEM_F_DESCRIPTION;
}

}  // namespace

int32_t KELD_COM_PROJECT_FILTER_ADD(uint32_t id, uint32_t field, uint16_t mode, const void *value1, const void *value2)
{
    KELD_COM_PROJECT_OBJ *p = openObject(id);
    if (!p) return 0;
    KELD_COM_PROJECT_FILTERS *fs = filtersOf(p);
    if (!fs) return 0;
    // Handled before the checks, as suspending needs no mode or values. The stored filters stay
    // and count again once the suspension is removed.
    if (field == KELD_FILTER_SUSPEND) {
        fs->suspended = 1;
        _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_FILTERS, nullptr, 0);
        return 1;
    }
    if (!accepted(field, mode) || !value1 || (mode == KELD_FILTER_RANGE && !value2)) {
        CP_CORE_ERRORC("A filter of a project was refused", -50, kWhere);
        return 0;
    }
    KELD_COM_PROJECT_FILTER f{};
    f.field = field;
    f.mode = mode;
    memcpy(f.value1, value1, valueSize(field, value1));
    if (mode == KELD_FILTER_RANGE) memcpy(f.value2, value2, valueSize(field, value2));
    if (f.field == KELD_ITEM_F_NAME) f.value1[0] = std::min<uint8_t>(f.value1[0], 127);
    // A filter already set for the field is overwritten in place, so a field never appears twice
    // and replacing needs no memory.
    auto it = std::find_if(fs->filters.rbegin(), fs->filters.rend(),
                           [&](const KELD_COM_PROJECT_FILTER &g) { return g.field == field; });
    if (it != fs->filters.rend()) {
        *it = f;
    } else {
        try {
            fs->filters.push_back(f);
        } catch (const std::bad_alloc &) {
            CP_CORE_ERRORC("Out of memory for the filters of a project", -108, kWhere);
            return 0;
        }
    }
    filtersChanged(p, 1);
    return 1;
}

int32_t KELD_COM_PROJECT_FILTER_REMOVE(uint32_t id, uint32_t field)
{
    KELD_COM_PROJECT_OBJ *p = openObject(id);
    KELD_COM_PROJECT_FILTERS *fs = p ? p->filters : nullptr;
    if (!p) return 0;
    if (field == KELD_FILTER_SUSPEND) {
        if (fs) fs->suspended = 0;
        // Tells the owner whether filters are in force again: 1 when some are stored, 0 when none
        // are, also when no set was ever made.
        filtersChanged(p, fs && !fs->filters.empty());
        return 1;
    }
    if (!fs) return 0;
    auto it = std::find_if(fs->filters.begin(), fs->filters.end(),
                           [&](const KELD_COM_PROJECT_FILTER &g) { return g.field == field; });
    if (it == fs->filters.end()) return 0;
    fs->filters.erase(it);
    filtersChanged(p, !fs->filters.empty());
    return 1;
}

int32_t _KELD_COM_PROJECT_FILTER_RECORD_FITS(KELD_COM_PROJECT_OBJ *p, uint32_t index)
{
    // Checked ahead of suspension, so an item that does not exist stays out even while filters are
    // suspended.
    if (!_KELD_COM_PROJECT_ITEM_EXISTS(p, 0, index)) return 0;
    const KELD_COM_PROJECT_FILTERS *fs = p->filters;
    if (!fs || fs->suspended) return 1;
    for (const KELD_COM_PROJECT_FILTER &f : fs->filters)
        if (!passes(p, f, index)) return 0;
    return 1;
}

int32_t KELD_COM_PROJECT_FILTER_APPLY(uint32_t id)
{
    KELD_COM_PROJECT_OBJ *p = openObject(id);
    if (!p || !p->links) return 0;
    NTM_CURS *links = p->links;
    // List 1, the visible one, is emptied and then filled again record by record. The object is
    // looked up again by id after calls that may have closed it.
    NTM_CURS_DATA_DISPOSE(links, 1);
    if (!(p = openObject(id))) return 0;
    for (uint32_t i = 0; i < links->recordCount; i++) {
        if (!_KELD_COM_PROJECT_FILTER_RECORD_FITS(p, i)) continue;
        if (!NTM_CURS_RECORD_TO_SELECTION(links, nullptr, i, 0)) {
            CP_CORE_ERRORC("Out of memory for the items of a bin", -108, kWhere);
            // The items placed so far stay, and the owner is still sent their number below.
            break;
        }
        if (!(p = openObject(id))) return 0;
    }
    _KELD_COM_PROJECT_WAITING_RESET(p);
    uint32_t count = links->selectionCount;
    _KELD_COM_PROJECT_SEND_MESSAGE(p, KELD_COM_PROJECT_MSG_LIST_RESET, &count, 0);
    return 1;
}

int32_t KELD_COM_PROJECT_SORT_ADD(uint32_t id, uint32_t field, uint8_t descending)
{
    KELD_COM_PROJECT_OBJ *p = openObject(id);
    if (!p || !sortable(field)) return 0;
    KELD_COM_PROJECT_FILTERS *fs = filtersOf(p);
    if (!fs) return 0;
    // A key already there changes only its direction and keeps its place: with keys type and name,
    // adding type again still sorts by type first. To give it less weight, remove it and add it
    // again, which puts it last.
    auto it = std::find_if(fs->keys.rbegin(), fs->keys.rend(),
                           [&](const KELD_COM_PROJECT_SORT_KEY &k) { return k.field == field; });
    if (it != fs->keys.rend()) {
        it->descending = descending;
        return 1;
    }
    try {
        fs->keys.push_back({field, descending});
    } catch (const std::bad_alloc &) {
        CP_CORE_ERRORC("Out of memory for the sort of a project", -108, kWhere);
        return 0;
    }
    return 1;
}

int32_t KELD_COM_PROJECT_SORT_REMOVE(uint32_t id, uint32_t field, int32_t all)
{
    KELD_COM_PROJECT_OBJ *p = openObject(id);
    KELD_COM_PROJECT_FILTERS *fs = p ? p->filters : nullptr;
    if (!p) return 0;
    if (all) {
        if (fs) fs->keys.clear();
        return 1;
    }
    if (!fs) return 0;
    auto it = std::find_if(fs->keys.begin(), fs->keys.end(),
                           [&](const KELD_COM_PROJECT_SORT_KEY &k) { return k.field == field; });
    if (it == fs->keys.end()) return 0;
    fs->keys.erase(it);
    return 1;
}

int32_t KELD_COM_PROJECT_SORT_APPLY(uint32_t id)
{
    KELD_COM_PROJECT_OBJ *p = openObject(id);
    if (!p || !p->links || !p->filters || p->filters->keys.empty()) return 0;
    // The swap hook moves records through this shared buffer, so its size has to equal the
    // cursor's record size; otherwise the copies would overrun or move only part of a record.
    if (!gKELD_COM_PROJECT_I2B_REC_SWAP || gKELD_COM_PROJECT_I2B_REC_SIZE != p->links->desc.d.recordSize) {
        CP_CORE_ERRORC("No spare record to sort the items of a bin", -108, kWhere);
        return 0;
    }
    // The cells are filled before QSORT and freed after it. The hooks know them only by their
    // number, so old cells of a fitting number would order items by outdated values.
    if (!_KELD_COM_PROJECT_SORT_KEYS_READ(p)) return 0;
    QSORT(0, int32_t(p->links->selectionCount), _KELD_COM_PROJECT_SORT_COMPARE_HOOK, _KELD_COM_PROJECT_SORT_SWAP_HOOK,
          p);
    _KELD_COM_PROJECT_SORT_KEYS_FREE(p);
    return 1;
}

KELD_COM_PROJECT_SORT_KEY *KELD_COM_PROJECT_SORT_GET_LIST(uint32_t id, uint32_t *count)
{
    if (count) *count = 0;
    KELD_COM_PROJECT_OBJ *p = openObject(id);
    if (!p || !p->filters || p->filters->keys.empty()) return nullptr;
    const auto &keys = p->filters->keys;
    auto *out = static_cast<KELD_COM_PROJECT_SORT_KEY *>(
        MEM_COPY_MEM(keys.data(), uint32_t(keys.size() * sizeof keys[0]), MEM_F_ALLOC));
    if (!out) {
        CP_CORE_ERRORC("Out of memory for the sort keys of a project", -108, kWhere);
        return nullptr;
    }
    if (count) *count = uint32_t(keys.size());
    return out;
}

int32_t _KELD_COM_PROJECT_SORT_COMPARE_HOOK(int32_t a, int32_t b, void *object)
{
    auto *p = static_cast<KELD_COM_PROJECT_OBJ *>(object);
    const KELD_COM_PROJECT_FILTERS *fs = p->filters;
    const size_t n = fs->keys.size();
    // The cells count only when they cover exactly this list and these keys; otherwise each
    // compare reads both items afresh.
    const bool read = fs->cells.size() == n * p->links->selectionCount;
    for (size_t i = 0; i < n; i++) {
        const KELD_COM_PROJECT_SORT_KEY &k = fs->keys[i];
        // Cells lie item by item: with n = 2 keys, key 1 of item 3 is cell 3 * 2 + 1 = 7.
        const int32_t r = read ? compareCells(k.field, fs->cells[size_t(a) * n + i], fs->cells[size_t(b) * n + i])
                               : compareCells(k.field, cellOf(p, k.field, uint32_t(a)), cellOf(p, k.field, uint32_t(b)));
        // The first key that tells the two apart decides; 0 is left for items that tie on every
        // key.
        if (r) return k.descending ? -r : r;
    }
    return 0;
}

void _KELD_COM_PROJECT_SORT_SWAP_HOOK(int32_t a, int32_t b, void *object)
{
    auto *p = static_cast<KELD_COM_PROJECT_OBJ *>(object);
    uint8_t *ra = NTM_CURS_RECORD_GET_Nth(p->links, 1, uint32_t(a));
    uint8_t *rb = NTM_CURS_RECORD_GET_Nth(p->links, 1, uint32_t(b));
    // Swapping a record with itself would hand memcpy overlapping ranges.
    if (!ra || !rb || a == b) return;
    const uint32_t size = gKELD_COM_PROJECT_I2B_REC_SIZE;
    memcpy(gKELD_COM_PROJECT_I2B_REC_SWAP, ra, size);
    memcpy(ra, rb, size);
    memcpy(rb, gKELD_COM_PROJECT_I2B_REC_SWAP, size);
    std::vector<Cell> &cells = p->filters->cells;
    const size_t n = p->filters->keys.size();
    // The cells have to follow their records, or the next compare would judge an item by another's
    // values. With n = 2, swapping items 1 and 3 exchanges cells 2 and 3 with cells 6 and 7.
    if (cells.size() == n * p->links->selectionCount)
        std::swap_ranges(cells.begin() + long(size_t(a) * n), cells.begin() + long(size_t(a) * n + n),
                         cells.begin() + long(size_t(b) * n));
}

int32_t _KELD_COM_PROJECT_SORT_KEYS_READ(KELD_COM_PROJECT_OBJ *p)
{
    KELD_COM_PROJECT_FILTERS *fs = p->filters;
    if (!fs || !p->links) return 0;
    const uint32_t count = p->links->selectionCount;
    try {
        fs->cells.clear();
        fs->cells.reserve(size_t(count) * fs->keys.size());
        for (uint32_t i = 0; i < count; i++)
            for (const KELD_COM_PROJECT_SORT_KEY &k : fs->keys) fs->cells.push_back(cellOf(p, k.field, i));
    } catch (const std::bad_alloc &) {
        // A partly filled set is dropped, and the caller gives up before any record has moved.
        fs->cells.clear();
        CP_CORE_ERRORC("Out of memory for the sort of a project", -108, kWhere);
        return 0;
    }
    return 1;
}

void _KELD_COM_PROJECT_SORT_KEYS_FREE(KELD_COM_PROJECT_OBJ *p)
{
    // Swapping with an empty vector lets go of the memory, where clear would keep the capacity.
    if (p->filters) std::vector<Cell>().swap(p->filters->cells);
}

void _KELD_COM_PROJECT_FILTERS_DISPOSE(KELD_COM_PROJECT_OBJ *p)
{
    delete p->filters;
    p->filters = nullptr;
}
