/*
 * recdrag.cpp -- the record flavour set: built from a record view's
 * selection or from the clipboard, read back on a drop, inserted into the
 * receiving table.
 *
 * A same-table copy needs the same base, table and record size: the
 * records go in whole with their ids cleared, so the insert gives new
 * ones. Anything else is copied field by field where id and type agree,
 * the record header excepted (the new records keep their new ids).
 */
#include "dbui/recdrag.h"

#include <cstring>

#include "controls/rowview.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/resources.h"
#include "core/strings.h"
#include "gui/clipboard.h"
#include "gui/drag.h"
#include "core/input.h"
#include "db/cursops.h"
#include "db/hooks.h"
#include "dbui/recview.h"

namespace {

// Positions in a set's entries. kLabel and kText carry the same words: the first under the table
// id as its flavour, the second as plain text.
enum : int16_t { kLabel = 0, kData, kFields, kCursor, kText };

// An empty block still gets one byte, so null always means that memory ran out and never that
// there was nothing to copy. The caller frees the result.
void *copyBlock(const void *src, uint32_t size)
{
    void *p = MEM_NEW_PTR(size ? size : 1, MEM_F_ALLOC);
    if (p && size) std::memcpy(p, src, size);
    return p;
}

// Fills an entry from scratch; the block is not copied, only its address is kept.
// NTM_UI_RV_DRAG_DISPOSE frees it later.
void setEntry(CPDD_FLAVOR &e, uint32_t flavor, void *data, uint32_t size)
{
    e = {};
    e.flavor = flavor;
    e.data = reinterpret_cast<uintptr_t>(data);
    e.size = size;
    e.ownership = 0;
}

// Returns the source description only if the entry is large enough to hold one and the record size
// is not 0, as callers divide by that size. The pointer leads into the entries and lives as long
// as they do.
const NTM_UI_DROP_CURSOR *dropCursor(CPDD_FLAVOR *entries, int32_t count)
{
    const CPDD_FLAVOR *e = CP_DRAG_FIND_FLAVOR(entries, count, NTM_UI_FLAVOR_CURSOR);
    if (!e || !e->data || e->size < sizeof(NTM_UI_DROP_CURSOR)) return nullptr;
    const auto *d = reinterpret_cast<const NTM_UI_DROP_CURSOR *>(e->data);
    return d->recordSize ? d : nullptr;
}

// A cursor on the receiving table that hears no echoes.
NTM_CURS *targetCursor(uint32_t baseId, uint32_t tableId, CLS_CLIENT *client, uint32_t layoutFlag)
{
    // Only the raw layout flag is taken over, so the receiving cursor has its records in the same
    // layout as those dropped.
    return NTM_CURS_NEW(baseId, tableId, NTM_CURS_F_NO_ECHO | (layoutFlag & NTM_CURS_F_RAW), client, nullptr, 0);
}

}  // namespace

/* ---- building and freeing a set --------------------------------------------------------- */

NTM_UI_DRAG_DATA *NTM_UI_RV_DRAG_CREATE(N_RV *rv, CP_RECT *rect, int16_t *count)
{
    NTM_CURS *c = NTM_UI_RV_CURSOR(rv);
    if (!c) return nullptr;
    // Serves as an upper bound for the allocation; the rows actually copied are counted below.
    const uint32_t n = N_RV_GET_MAX_SELECTED(rv, rect);
    if (!n) return nullptr;
    const uint32_t size = c->desc.d.recordSize;
    // Multiplied in 64 bits, because the allocation takes a 32-bit size: 70000 records of 65536
    // bytes would wrap to a much smaller block and the copy would run past it.
    if (uint64_t(n) * size > UINT32_MAX) return nullptr;
    const uint8_t *label = GETRESSTR(NTM_UI_STR_LIST, NTM_UI_STR_DRAG_LABEL);
    // The label is a Pascal string, so byte 0 is its length. The copy has no length byte but one
    // more zero byte at the end, which the entry's size does not count.
    const uint32_t labelSize = label ? label[0] : 0;
    auto *set = static_cast<NTM_UI_DRAG_DATA *>(MEM_NEW_PTR(sizeof(NTM_UI_DRAG_DATA), MEM_F_ALLOC | MEM_F_CLEAR));
    auto *text = static_cast<char *>(MEM_NEW_PTR(labelSize + 1, MEM_F_ALLOC | MEM_F_CLEAR));
    auto *records = static_cast<uint8_t *>(MEM_NEW_PTR(n * size, MEM_F_ALLOC));
    const uint32_t fieldBytes = uint32_t(c->desc.d.fieldCount) * sizeof(NTM_FIELD);
    void *fields = copyBlock(c->desc.fields, fieldBytes);
    auto *source = static_cast<NTM_UI_DROP_CURSOR *>(MEM_NEW_PTR(sizeof(NTM_UI_DROP_CURSOR), MEM_F_ALLOC | MEM_F_CLEAR));
    // One test covers all five blocks, so a single exit releases whatever was obtained.
    if (!set || !text || !records || !fields || !source) {
        CP_CORE_ERRORC("[RV] no memory to drag records", int32_t(n), "NTM_UI_RV_DRAG_CREATE");
        MEM_DISPOSE_PTR(&set);
        MEM_DISPOSE_PTR(&text);
        MEM_DISPOSE_PTR(&records);
        MEM_DISPOSE_PTR(&fields);
        MEM_DISPOSE_PTR(&source);
        return nullptr;
    }
    if (labelSize) std::memcpy(text, label + 1, labelSize);
    uint32_t k = 0;
    // k counts the records copied and also guards the end of the block. A selected row without a
    // record is skipped and leaves no gap; the data entry below is therefore sized by k, not by n.
    for (uint32_t r = 0; r < rv->rowCount && k < n; r++) {
        const uint8_t *rec = N_RV_GET_SELECTED(rv, r) ? _NTM_CURS_RECORD_AT(c, 0, r) : nullptr;
        if (rec) std::memcpy(records + size_t(k++) * size, rec, size);
    }
    source->baseId = c->baseId;
    source->tableId = c->desc.d.tableId;
    source->recordSize = size;
    source->layoutFlag = c->flags & NTM_CURS_F_RAW;
    source->desc = c->desc.d;
    // The slot means nothing outside this cursor; the field list travels as a flavour of its own.
    source->desc.fieldsSlot = 0;
    setEntry(set->entries[kLabel], c->desc.d.tableId, text, labelSize);
    setEntry(set->entries[kData], NTM_UI_FLAVOR_DATA, records, k * size);
    setEntry(set->entries[kFields], NTM_UI_FLAVOR_FIELDS, fields, fieldBytes);
    setEntry(set->entries[kCursor], NTM_UI_FLAVOR_CURSOR, source, sizeof(NTM_UI_DROP_CURSOR));
    setEntry(set->entries[kText], NTM_UI_FLAVOR_TEXT, text, labelSize);
    // Marks that kLabel and kText point to one block, which must be freed once.
    set->sharedLabel = 1;
    if (count) *count = NTM_UI_DRAG_ENTRIES;
    return set;
}

void NTM_UI_RV_DRAG_DISPOSE(NTM_UI_DRAG_DATA *set)
{
    if (!set) return;
    for (int16_t i = 0; i < NTM_UI_DRAG_ENTRIES; i++) {
        // The block was already freed through kLabel. Sets from the clipboard have two separate
        // blocks and do not skip this entry.
        if (i == kText && set->sharedLabel) continue;
        void *p = reinterpret_cast<void *>(set->entries[i].data);
        if (p) MEM_DISPOSE_PTR(&p);
    }
    MEM_DISPOSE_PTR(&set);
}

void NTM_UI_RV_DRAG(N_RV *rv)
{
    // Builds the set, runs the drag and frees the set when CP_DRAG returns. A view without a
    // cursor or a selection starts no drag.
    if (!NTM_UI_RV_CURSOR(rv)) return;
    CP_RECT bounds{};
    int16_t count = 0;
    NTM_UI_DRAG_DATA *set = NTM_UI_RV_DRAG_CREATE(rv, &bounds, &count);
    if (!set) return;
    const uint32_t option = (CP_CORE_GET_MODKEYS() & CP_MODKEY_OPTION) ? 1 : 0;
    CP_DRAG(rv->window, rv->element, set->entries, count, nullptr, &bounds, option);
    NTM_UI_RV_DRAG_DISPOSE(set);
}

NTM_UI_DRAG_DATA *NTM_UI_RV_DRAG_CREATE_FROM_CLIPBOARD(int16_t *count)
{
    // The cursor flavour is fetched first: without it the records cannot be read, and its table id
    // is the flavour under which the label is stored.
    uint32_t size = 0;
    void *source = CP_CLIP_GET(&size, NTM_UI_FLAVOR_CURSOR);
    if (!source) return nullptr;
    if (size < sizeof(NTM_UI_DROP_CURSOR)) {
        MEM_DISPOSE_PTR(&source);
        return nullptr;
    }
    auto *set = static_cast<NTM_UI_DRAG_DATA *>(MEM_NEW_PTR(sizeof(NTM_UI_DRAG_DATA), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!set) {
        MEM_DISPOSE_PTR(&source);
        return nullptr;
    }
    const uint32_t tableId = static_cast<NTM_UI_DROP_CURSOR *>(source)->tableId;
    setEntry(set->entries[kCursor], NTM_UI_FLAVOR_CURSOR, source, size);
    // Lies in the order of the entry positions; the 0 stands in the place of kCursor, which is
    // already filled.
    const uint32_t types[] = {tableId, NTM_UI_FLAVOR_DATA, NTM_UI_FLAVOR_FIELDS, 0, NTM_UI_FLAVOR_TEXT};
    for (int16_t i : {kLabel, kData, kFields, kText}) {
        uint32_t n = 0;
        void *p = CP_CLIP_GET(&n, types[i]);
        // A flavour missing from the clipboard leaves an entry with null data and size 0, which
        // readers test for. The set is still returned.
        setEntry(set->entries[i], types[i], p, p ? n : 0);
    }
    if (count) *count = NTM_UI_DRAG_ENTRIES;
    return set;
}

/* ---- reading a drop --------------------------------------------------------------------- */

void *NTM_UI_DATA_FROM_DROP(CPDD_FLAVOR *entries, int32_t count, uint32_t *baseId, uint32_t *tableId,
                            uint32_t *recordCount, uint32_t *layoutFlag)
{
    // Returns a copy of the records that the caller must free. The outputs are optional and
    // written only on success.
    const NTM_UI_DROP_CURSOR *d = dropCursor(entries, count);
    const CPDD_FLAVOR *data = CP_DRAG_FIND_FLAVOR(entries, count, NTM_UI_FLAVOR_DATA);
    if (!d || !data || !data->data) return nullptr;
    // With 100-byte records, 250 bytes give 2 records and the last 50 bytes are left out. The
    // count may be 0, and the copy is still not null then.
    const uint32_t n = data->size / d->recordSize;   // an incomplete tail is dropped
    void *copy = copyBlock(reinterpret_cast<const void *>(data->data), n * d->recordSize);
    if (!copy) return nullptr;
    if (baseId) *baseId = d->baseId;
    if (tableId) *tableId = d->tableId;
    if (recordCount) *recordCount = n;
    if (layoutFlag) *layoutFlag = d->layoutFlag & NTM_CURS_F_RAW;
    return copy;
}

NTM_CURS *NTM_UI_CURSOR_FROM_DROP(CPDD_FLAVOR *entries, int32_t count)
{
    // Rebuilds the source as a detached cursor from the dropped data alone, with its own copies of
    // records and fields. Since the set may come from the clipboard, sizes and offsets are checked
    // before they are used.
    const NTM_UI_DROP_CURSOR *d = dropCursor(entries, count);
    const CPDD_FLAVOR *fe = CP_DRAG_FIND_FLAVOR(entries, count, NTM_UI_FLAVOR_FIELDS);
    if (!d || !fe || !fe->data || !d->desc.fieldCount || d->desc.recordSize != d->recordSize) return nullptr;
    const uint32_t fieldBytes = uint32_t(d->desc.fieldCount) * sizeof(NTM_FIELD);
    // The size has to match exactly, as the loop below and the copy both go by fieldCount.
    if (fe->size != fieldBytes) return nullptr;
    // The fields must lie inside the record, each with its fill byte.
    const auto *fields = reinterpret_cast<const NTM_FIELD *>(fe->data);
    for (uint16_t i = 0; i < d->desc.fieldCount; i++)
        if (fields[i].offset > d->recordSize || fields[i].size >= d->recordSize - fields[i].offset) return nullptr;
    uint32_t baseId = 0, n = 0, layout = 0;
    void *records = NTM_UI_DATA_FROM_DROP(entries, count, &baseId, nullptr, &n, &layout);
    if (!records) return nullptr;
    NTM_CURS *c = NTM_CURS_NEW(baseId, 0, NTM_CURS_F_DETACHED | layout, nullptr, nullptr, 0);
    if (!c) {
        MEM_DISPOSE_PTR(&records);
        return nullptr;
    }
    // The cursor is created without a table, so its description comes from the drop. It has to be
    // complete before NTM_CURS_FOUND_SET, which puts the records into this cursor.
    c->desc.d = d->desc;
    c->desc.fields = static_cast<NTM_FIELD *>(copyBlock(fields, fieldBytes));
    const bool ok = c->desc.fields && NTM_CURS_FOUND_SET(c, records, n, 1);
    // This copy is freed whether or not the found set was made.
    MEM_DISPOSE_PTR(&records);
    if (!ok) NTM_CURS_DISPOSE(&c);
    return c;
}

/* ---- inserting a drop ------------------------------------------------------------------- */

namespace {

// Takes over the records: they are freed here if the selection cannot be set, and otherwise belong
// to the target. The caller must not free them in either case.
int32_t insertSameTable(NTM_CURS *target, void *records, uint32_t n)
{
    if (!NTM_CURS_SELECTION_SET(target, records, n)) {
        MEM_DISPOSE_PTR(&records);
        return 0;
    }
    for (uint32_t i = n; i-- > 0;) {
        // The id lies in the first four bytes of a record. It is cleared before
        // NTM_CALL_PREP_DATA, so the hook already sees a new record.
        NTM_PUT<uint32_t>(target->selection + size_t(i) * target->desc.d.recordSize, 0);
        _NTM_CALL_PREP_DATA(target, nullptr, i);
        // The hook runs code of its own, so the cursor is looked up again before the next turn or
        // the insert touches it.
        if (!_NTM_CURS_EXISTS(target)) return 0;
    }
    return NTM_CURS_SELECTION_INSERT(target, 0) ? 1 : 0;
}

int32_t insertOtherTable(NTM_CURS *source, NTM_CURS *target)
{
    const uint32_t n = source->recordCount;
    bool created = false;
    // Both loops start at 1 because field 0 is the record header, whose id must stay that of the
    // new record.
    for (uint16_t i = 1; i < source->desc.d.fieldCount; i++) {
        const NTM_FIELD &sf = source->desc.fields[i];
        for (uint16_t j = 1; j < target->desc.d.fieldCount; j++) {
            const NTM_FIELD &tf = target->desc.fields[j];
            if (tf.fieldId != sf.fieldId || tf.type != sf.type) continue;
            // The selection is made at the first matching field, with one new record for each
            // source record. If no field matches, none is made and nothing is inserted.
            if (!created && !(created = NTM_CURS_SELECTION_CREATE(target, n, 1) != 0)) continue;
            for (uint32_t r = 0; r < n; r++) {
                const uint8_t *rec = _NTM_CURS_RECORD_AT(source, 0, r);
                // A field that is not filled in the source is passed over, so the new record keeps
                // what it was created with.
                if (!rec || !NTM_FIELD_FILLED(rec, &sf)) continue;
                NTM_CURS_FIELD_SET_EXTENDED(target, 1, tf.fieldId, r, rec + sf.offset, sf.size,
                                            NTM_CURS_SET_QUIET);
            }
        }
    }
    if (created) NTM_CURS_SELECTION_INSERT(target, 0);
    return 1;
}

}  // namespace

int32_t NTM_UI_INSERT_DROP(CPDD_FLAVOR *entries, int32_t count, uint32_t baseId, uint32_t tableId,
                           CLS_CLIENT *client)
{
    uint32_t sourceBase = 0, sourceTable = 0, n = 0, layout = 0;
    void *records = NTM_UI_DATA_FROM_DROP(entries, count, &sourceBase, &sourceTable, &n, &layout);
    if (!records) return 0;
    // A drop with less than one whole record still returns a block, which has to be freed here.
    if (!n) {
        MEM_DISPOSE_PTR(&records);
        return 0;
    }
    const NTM_UI_DROP_CURSOR *d = dropCursor(entries, count);
    NTM_CURS *target = targetCursor(baseId, tableId, client, layout);
    if (!target) {
        MEM_DISPOSE_PTR(&records);
        return 0;
    }
    int32_t rc;
    // Base and table alone are not enough: whole records fit only if their size is unchanged, for
    // instance after the table's fields were altered. Otherwise the fields are matched one by one.
    if (sourceBase == baseId && sourceTable == tableId && d->recordSize == target->desc.d.recordSize) {
        rc = insertSameTable(target, records, n);
    } else {
        // Not needed on this path, as NTM_UI_CURSOR_FROM_DROP reads the entries again and makes
        // its own copy; freeing it first avoids holding the records twice.
        MEM_DISPOSE_PTR(&records);
        NTM_CURS *source = NTM_UI_CURSOR_FROM_DROP(entries, count);
        rc = source ? insertOtherTable(source, target) : 0;
        NTM_CURS_DISPOSE(&source);
    }
    NTM_CURS_DISPOSE(&target);
    return rc;
}
