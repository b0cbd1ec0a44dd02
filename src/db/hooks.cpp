/*
 * hooks.cpp -- the engine hook table and the calls of every hook kind.
 *
 * The table is one pointer block (invariants in hooks.h). A call costs one
 * bisection when no entry of its code exists; the block is filled only
 * after that search found one.
 */
#include "db/hooks.h"

#include <cstring>

#include "core/memory.h"
#include "core/tools.h"
#include "db/cursor.h"

NTM_HOOK *gNTMHOOKS = nullptr;
uint32_t gNUM_NTMHOOKS = 0;

static int32_t hookBsSearch(const void *key, const void *element)
{
    const uint16_t a = *static_cast<const uint16_t *>(key);
    const uint16_t b = static_cast<const NTM_HOOK *>(element)->code;
    return a < b ? -1 : a > b ? 1 : 0;
}

int32_t _NTM_HOOK_BS(uint16_t code, int32_t *index)
{
    *index = 0;
    if (!gNTMHOOKS) return 0;
    return BSEARCH(&code, index, gNTMHOOKS, sizeof(NTM_HOOK), hookBsSearch);
}

int32_t NTM_HOOK_REGISTER(uint16_t code, uint32_t baseId, uint32_t tableId, uint32_t fieldId, NTM_HOOK_PROC proc,
                          uintptr_t user)
{
    if (!proc || !code || code > NTM_HOOK_LAST) return 0;
    int32_t at = 0;
    if (_NTM_HOOK_BS(code, &at)) {
        for (; uint32_t(at) < gNUM_NTMHOOKS && gNTMHOOKS[at].code == code; at++) {
            const NTM_HOOK &h = gNTMHOOKS[at];
            if (h.baseId == baseId && h.tableId == tableId && h.fieldId == fieldId) return 1;
        }
    }
    NTM_HOOK e{};
    e.code = code;
    e.tableId = tableId;
    e.baseId = baseId;
    e.fieldId = fieldId;
    e.user = user;
    e.proc = proc;
    if (!gNTMHOOKS) {
        gNTMHOOKS = static_cast<NTM_HOOK *>(MEM_COPY_MEM(&e, sizeof e, MEM_F_ALLOC));
        if (!gNTMHOOKS) return 0;
    } else if (!MEM_INSERT_DATA(&gNTMHOOKS, &e, sizeof e, uint32_t(at) * sizeof e, MEM_F_ALLOC)) {
        return 0;
    }
    gNUM_NTMHOOKS++;
    return 1;
}

void _NTM_HOOK_DISPOSE_ALL(void)
{
    MEM_DISPOSE_PTR(&gNTMHOOKS);
    gNUM_NTMHOOKS = 0;
}

/* ---- walking the entries of a code ------------------------------------------------- */

namespace {

enum class Calling { A, B, C };
enum class Matching { T, TF, F, Prep };

struct Walk {
    uint16_t code;
    Calling calling;
    Matching matching;
    uint32_t tableId = 0, baseId = 0;   // for T
    bool hasTableBase = false;          // T and TF test table and base only with them
    const NTM_FIELD *field = nullptr;   // for TF, F and code 11
    bool firstWhenNoField = false;      // code 1
};

bool matches(const Walk &w, const NTM_HOOK &h)
{
    const bool tableBase = !w.hasTableBase || ((h.tableId == 0 || h.tableId == w.tableId) &&
                                               (h.baseId == 0 || h.baseId == w.baseId));
    switch (w.matching) {
    case Matching::T: return tableBase;
    case Matching::TF: return tableBase && (!w.field || h.fieldId == 0 || h.fieldId == w.field->fieldId);
    case Matching::F:
        if (!w.field) return w.firstWhenNoField;
        return h.fieldId == 0 || h.fieldId == w.field->fieldId;
    case Matching::Prep: return tableBase && h.fieldId == (w.field ? w.field->fieldId : 0);
    }
    return false;
}

// Runs the kind. matched: an entry was called. Result: B the taking hook's
// answer (0 when none took it), C the called hook's answer, A 0.
template <class Fill> int32_t walk(const Walk &w, NTM_HOOK_PARAM *p, int32_t *matched, Fill fill)
{
    if (matched) *matched = 0;
    int32_t i = 0;
    if (!_NTM_HOOK_BS(w.code, &i)) return 0;
    std::memset(p, 0, sizeof *p);
    fill(p);
    for (; uint32_t(i) < gNUM_NTMHOOKS && gNTMHOOKS[i].code == w.code; i++) {
        const NTM_HOOK h = gNTMHOOKS[i];
        if (!matches(w, h)) continue;
        if (matched) *matched = 1;
        const int32_t rc = h.proc(p, h.user);
        if (w.calling == Calling::C) return rc;
        if (w.calling == Calling::B && rc) return rc;
    }
    return 0;
}

// T (or TF) on a cursor's table and base.
Walk onCursor(uint16_t code, Calling calling, Matching matching, const NTM_CURS *c, const NTM_FIELD *f = nullptr)
{
    Walk w{code, calling, matching};
    if (c) {
        w.hasTableBase = true;
        w.tableId = c->desc.d.tableId;
        w.baseId = c->baseId;
    }
    w.field = f;
    return w;
}

Walk onTable(uint16_t code, Calling calling, uint32_t baseId, uint32_t tableId)
{
    Walk w{code, calling, Matching::T};
    w.hasTableBase = true;
    w.tableId = tableId;
    w.baseId = baseId;
    return w;
}

void cursorIds(NTM_HOOK_PARAM *p, NTM_CURS *c, const NTM_FIELD *f)
{
    p->cursor = c;
    p->field = f;
    if (c) {
        p->tableId = c->desc.d.tableId;
        p->baseId = c->baseId;
    }
    if (f) p->fieldId = f->fieldId;
}

uint32_t recordIdOf(const void *record) { return record ? NTM_GET<uint32_t>(record) : 0; }

}  // namespace

int32_t _NTM_CALL_SWIXEL(const NTM_FIELD *field, void *data, uint32_t tableId, const NTM_DESC *desc, void *record,
                         int32_t direction)
{
    Walk w{NTM_HOOK_SWIXEL, Calling::C, Matching::F};
    w.field = field;
    w.firstWhenNoField = true;
    NTM_HOOK_PARAM p;
    return walk(w, &p, nullptr, [&](NTM_HOOK_PARAM *b) {
        b->field = field;
        b->data = data;
        b->tableId = tableId;
        b->descriptor = desc;
        b->record = record;
        b->event = uint32_t(direction);
        if (field) b->fieldId = field->fieldId;
    });
}

int32_t _NTM_CALL_BLOB_COMPARE(uint32_t fieldId, const void *element, const void *key, uint16_t keyType)
{
    NTM_FIELD f{};
    f.fieldId = fieldId;
    Walk w{NTM_HOOK_BLOB_COMPARE, Calling::C, Matching::F};
    w.field = &f;
    NTM_HOOK_PARAM p;
    int32_t matched = 0;
    walk(w, &p, &matched, [&](NTM_HOOK_PARAM *b) {
        b->fieldId = fieldId;
        b->element = element;
        b->key = key;
        b->keyType = keyType;
    });
    return matched ? p.result : 0;
}

int32_t _NTM_CALL_CONTAINER_EDIT(NTM_CURS *c, const NTM_FIELD *f, uint32_t value, uint32_t index, uint8_t listFlag,
                                 void *record)
{
    NTM_HOOK_PARAM p;
    const int32_t rc = walk(onCursor(NTM_HOOK_CONTAINER_EDIT, Calling::B, Matching::TF, c, f), &p, nullptr,
                            [&](NTM_HOOK_PARAM *b) {
                                cursorIds(b, c, f);
                                b->extra = value;
                                if (f && record) b->data = NTM_FIELD_DATA(record, f);
                                b->index = index;
                                b->listFlag = listFlag;
                                b->record = record;
                            });
    return rc ? 1 : 0;
}

int32_t _NTM_CALL_FIELD_TO_STRING(NTM_CURS *c, const NTM_FIELD *f, const void *data, uint8_t *text)
{
    NTM_HOOK_PARAM p;
    int32_t matched = 0;
    walk(onCursor(NTM_HOOK_FIELD_TO_STRING, Calling::C, Matching::TF, c, f), &p, &matched, [&](NTM_HOOK_PARAM *b) {
        cursorIds(b, c, f);
        b->data = const_cast<void *>(data);
        b->text = text;
    });
    return matched;
}

int32_t _NTM_CALL_STRING_TO_FIELD(NTM_CURS *c, const NTM_FIELD *f, void *data, const uint8_t *text)
{
    NTM_HOOK_PARAM p;
    int32_t matched = 0;
    walk(onCursor(NTM_HOOK_STRING_TO_FIELD, Calling::C, Matching::TF, c, f), &p, &matched, [&](NTM_HOOK_PARAM *b) {
        cursorIds(b, c, f);
        b->data = data;
        b->text = const_cast<uint8_t *>(text);
    });
    return matched;
}

int32_t _NTM_CALL_STRING_TO_RECORD(NTM_CURS *c, uint32_t index, const NTM_FIELD *f, const uint8_t *text)
{
    NTM_HOOK_PARAM p;
    int32_t matched = 0;
    walk(onCursor(NTM_HOOK_STRING_TO_RECORD, Calling::C, Matching::TF, c, f), &p, &matched, [&](NTM_HOOK_PARAM *b) {
        cursorIds(b, c, f);
        b->index = index;
        b->text = const_cast<uint8_t *>(text);
        b->record = _NTM_CURS_RECORD_AT(c, 1, index);
        b->listFlag = 1;
    });
    return matched;
}

int32_t _NTM_CALL_CUSTOM_RV_DRAW(NTM_CURS *c, uint32_t index, uint8_t listFlag, const NTM_FIELD *f, void *view,
                                 void *place, uint32_t column)
{
    NTM_HOOK_PARAM p;
    const int32_t rc = walk(onCursor(NTM_HOOK_CUSTOM_RV_DRAW, Calling::B, Matching::TF, c, f), &p, nullptr,
                            [&](NTM_HOOK_PARAM *b) {
                                cursorIds(b, c, f);
                                b->index = index;
                                b->listFlag = listFlag;
                                b->view = view;
                                b->place = place;
                                b->event = column;
                                b->record = _NTM_CURS_RECORD_AT(c, listFlag, index);
                            });
    return rc ? 1 : 0;
}

int32_t _NTM_CALL_FIELD_EDIT(NTM_CURS *c, const NTM_FIELD *f, uint32_t index)
{
    NTM_HOOK_PARAM p;
    int32_t matched = 0;
    uint8_t *record = _NTM_CURS_RECORD_AT(c, 1, index);
    const int32_t rc = walk(onCursor(NTM_HOOK_FIELD_EDIT, Calling::C, Matching::TF, c, f), &p, &matched,
                            [&](NTM_HOOK_PARAM *b) {
                                cursorIds(b, c, f);
                                b->index = index;
                                b->listFlag = 1;
                                b->record = record;
                                b->recordId = recordIdOf(record);
                                if (f && record) b->data = NTM_FIELD_DATA(record, f);
                                if (c) b->descriptor = &c->desc;
                            });
    if (!matched) return 0;
    if (rc && c && f && record && NTM_DESC_HAS_FILL_FLAGS(&c->desc)) record[f->offset + f->size] |= NTM_FILL_FILLED;
    return 1;
}

int32_t _NTM_CALL_FIELD_EDIT_QUERY(NTM_CURS *c, const NTM_FIELD *f, void *value1, void *value2)
{
    NTM_HOOK_PARAM p;
    int32_t matched = 0;
    walk(onCursor(NTM_HOOK_FIELD_EDIT, Calling::C, Matching::TF, c, f), &p, &matched, [&](NTM_HOOK_PARAM *b) {
        b->cursor = c;
        b->field = f;
        if (f) b->fieldId = f->fieldId;
        b->data = value1;
        b->record = value2;
    });
    return matched;
}

int32_t _NTM_CALL_RECORD_EDIT(NTM_CURS *c, uint32_t index, uint8_t option)
{
    NTM_HOOK_PARAM p;
    const int32_t rc = walk(onCursor(NTM_HOOK_RECORD_EDIT, Calling::B, Matching::T, c), &p, nullptr,
                            [&](NTM_HOOK_PARAM *b) {
                                cursorIds(b, c, nullptr);
                                b->index = index;
                                b->option = option;
                                b->record = _NTM_CURS_RECORD_AT(c, 1, index);
                                b->listFlag = 1;
                            });
    return int16_t(rc & 0xFFFF);
}

void _NTM_CALL_RECORD_SWAP(NTM_CURS *c, uint8_t listFlag)
{
    NTM_HOOK_PARAM p;
    walk(onCursor(NTM_HOOK_RECORD_SWAP, Calling::A, Matching::T, c), &p, nullptr, [&](NTM_HOOK_PARAM *b) {
        cursorIds(b, c, nullptr);
        b->listFlag = listFlag;
    });
}

void _NTM_CALL_PREP_DATA(NTM_CURS *c, const NTM_FIELD *f, uint32_t index)
{
    NTM_HOOK_PARAM p;
    uint8_t *record = _NTM_CURS_RECORD_AT(c, 1, index);
    walk(onCursor(NTM_HOOK_PREP_DATA, Calling::A, Matching::Prep, c, f), &p, nullptr, [&](NTM_HOOK_PARAM *b) {
        cursorIds(b, c, f);
        b->index = index;
        b->listFlag = 1;
        b->record = record;
        if (f && record) b->data = NTM_FIELD_DATA(record, f);
    });
}

static void cursorNotice(uint16_t code, NTM_CURS *c)
{
    NTM_HOOK_PARAM p;
    walk(onCursor(code, Calling::A, Matching::T, c), &p, nullptr, [&](NTM_HOOK_PARAM *b) {
        cursorIds(b, c, nullptr);
        b->listFlag = 1;
    });
}

void _NTM_CALL_CURS_INS(NTM_CURS *c) { cursorNotice(NTM_HOOK_CURS_INS, c); }
void _NTM_CALL_CURS_DEL(NTM_CURS *c) { cursorNotice(NTM_HOOK_CURS_DEL, c); }
void _NTM_CALL_CURS_MOD(NTM_CURS *c) { cursorNotice(NTM_HOOK_CURS_MOD, c); }

int32_t _NTM_CALL_EXCHANGE_TEST(uint32_t baseId, uint32_t tableId, const CP_FSSPEC *file)
{
    NTM_HOOK_PARAM p;
    int32_t matched = 0;
    walk(onTable(NTM_HOOK_EXCHANGE_TEST, Calling::B, baseId, tableId), &p, &matched, [&](NTM_HOOK_PARAM *b) {
        b->baseId = baseId;
        b->tableId = tableId;
        b->item = file;
    });
    return matched ? p.result : 0;
}

int32_t _NTM_CALL_EXCHANGE_IMPORT(NTM_CURS *c, const CP_FSSPEC *file)
{
    NTM_HOOK_PARAM p;
    const int32_t rc = walk(onCursor(NTM_HOOK_EXCHANGE_IMPORT, Calling::B, Matching::T, c), &p, nullptr,
                            [&](NTM_HOOK_PARAM *b) {
                                cursorIds(b, c, nullptr);
                                b->item = file;
                                b->listFlag = 1;
                            });
    return rc ? 1 : 0;
}

int32_t _NTM_CALL_CONTAINER_SET_DATA(uint32_t baseId, uint32_t tableId, uint32_t fieldId, uint32_t word48,
                                     void *data, uint32_t size)
{
    NTM_HOOK_PARAM p;
    const int32_t rc = walk(onTable(NTM_HOOK_CONTAINER_SET_DATA, Calling::B, baseId, tableId), &p, nullptr,
                            [&](NTM_HOOK_PARAM *b) {
                                b->baseId = baseId;
                                b->tableId = tableId;
                                b->fieldId = fieldId;
                                b->recordId = word48;
                                b->data = data;
                                b->count = size;
                            });
    return rc ? 1 : 0;
}

int32_t _NTM_CALL_PRINT_INTERCEPT(NTM_CURS *c, void *value)
{
    if (!c) return 0;
    NTM_HOOK_PARAM p;
    const int32_t rc = walk(onCursor(NTM_HOOK_PRINT_INTERCEPT, Calling::B, Matching::T, c), &p, nullptr,
                            [&](NTM_HOOK_PARAM *b) {
                                cursorIds(b, c, nullptr);
                                b->text = value;
                            });
    return rc ? 1 : 0;
}

static int32_t tableRecords(uint16_t code, uint32_t baseId, uint32_t tableId, void *records, uint32_t count,
                            void *second, uint32_t recordId, uint8_t option)
{
    NTM_HOOK_PARAM p;
    return walk(onTable(code, Calling::B, baseId, tableId), &p, nullptr, [&](NTM_HOOK_PARAM *b) {
        b->baseId = baseId;
        b->tableId = tableId;
        b->record = records;
        b->record2 = second;
        b->count = count;
        b->recordId = recordId;
        b->option = option;
    });
}

int32_t _NTM_CALL_PRE_INSERT(uint32_t baseId, uint32_t tableId, void *records, uint32_t count)
{
    return tableRecords(NTM_HOOK_PRE_INSERT, baseId, tableId, records, count, nullptr, 0, 0);
}

int32_t _NTM_CALL_PRE_MODIFY(uint32_t baseId, uint32_t tableId, void *records, uint32_t count)
{
    return tableRecords(NTM_HOOK_PRE_MODIFY, baseId, tableId, records, count, nullptr, 0, 0);
}

void _NTM_CALL_PRE_DELETE(uint32_t baseId, uint32_t tableId, uint32_t *ids, uint32_t count, uint8_t cascade)
{
    tableRecords(NTM_HOOK_PRE_DELETE, baseId, tableId, ids, count, nullptr, 0, cascade);
}

int32_t _NTM_CALL_DELETE_INTERCEPT(uint32_t baseId, uint32_t tableId, uint32_t recordId)
{
    return tableRecords(NTM_HOOK_DELETE_INTERCEPT, baseId, tableId, nullptr, 0, nullptr, recordId, 0) ? 1 : 0;
}

int32_t _NTM_CALL_MODIFY_INTERCEPT(uint32_t baseId, uint32_t tableId, void *newRecord, void *stored,
                                   uint32_t recordId)
{
    return tableRecords(NTM_HOOK_MODIFY_INTERCEPT, baseId, tableId, newRecord, 0, stored, recordId, 0) ? 1 : 0;
}

int32_t _NTM_CALL_INSERT_INTERCEPT(uint32_t baseId, uint32_t tableId, void *record)
{
    return tableRecords(NTM_HOOK_INSERT_INTERCEPT, baseId, tableId, record, 0, nullptr, recordIdOf(record), 0) ? 1
                                                                                                              : 0;
}

static void tableDone(uint16_t code, uint32_t baseId, uint32_t tableId, void *record, void *second,
                      uint32_t recordId, uint32_t event)
{
    NTM_HOOK_PARAM p;
    walk(onTable(code, Calling::A, baseId, tableId), &p, nullptr, [&](NTM_HOOK_PARAM *b) {
        b->baseId = baseId;
        b->tableId = tableId;
        b->record = record;
        b->record2 = second;
        b->recordId = recordId;
        b->event = event;
    });
}

void _NTM_CALL_DELETE_RECORD_DONE(uint32_t baseId, uint32_t tableId, void *record, uint32_t recordId)
{
    tableDone(NTM_HOOK_DELETE_RECORD_DONE, baseId, tableId, record, nullptr, recordId, 0);
}

void _NTM_CALL_MODIFY_RECORD_DONE(uint32_t baseId, uint32_t tableId, void *stored, void *newRecord,
                                  uint32_t recordId)
{
    tableDone(NTM_HOOK_MODIFY_RECORD_DONE, baseId, tableId, newRecord, stored, recordId, 0);
}

void _NTM_CALL_INSERT_RECORD_DONE(uint32_t baseId, uint32_t tableId, void *record, uint32_t recordId)
{
    tableDone(NTM_HOOK_INSERT_RECORD_DONE, baseId, tableId, record, nullptr, recordId, 0);
}

void _NTM_CALL_TABLE_TRIGGER(uint32_t baseId, uint32_t tableId)
{
    tableDone(NTM_HOOK_TABLE_TRIGGER, baseId, tableId, nullptr, nullptr, 0, 0);
}

void _NTM_CALL_TABLE_EVENT(uint32_t baseId, uint32_t tableId, uint32_t event)
{
    tableDone(NTM_HOOK_TABLE_EVENT, baseId, tableId, nullptr, nullptr, 0, event);
}

/* ---- a cursor over a hook's records ------------------------------------------------- */

NTM_CURS *NTM_HOOK_CURS_FROM_HOOK_PARAM(const NTM_HOOK_PARAM *param)
{
    if (!param || !param->record) return nullptr;
    const NTM_DESC *d = param->descriptor;
    if (!d) {
        const NTM_TABLE *t = _NTM_BASE_TABLE_LOOKUP(NTM_BASE_FIND(param->baseId), param->tableId);
        if (!t) return nullptr;
        d = &t->live;
    }
    NTM_CURS *c = NTM_CURS_GET_NEW();
    if (!c) return nullptr;
    if (!NTM_DESC_COPY(&c->desc, d)) {
        MEM_POOL_FREE(gCURS_POOL, c);
        return nullptr;
    }
    c->flags = NTM_CURS_F_RAW | NTM_CURS_F_DETACHED;
    c->baseId = param->baseId;
    c->userAccess = 0xFFFFFFFFu;
    _NTM_CURS_LINK(c);
    if (c->desc.d.fieldCount >= 2) {
        uint16_t key = 1;   // the first field after the header, unless one sorts by default
        for (uint16_t i = 0; i < c->desc.d.fieldCount; i++)
            if (c->desc.fields[i].flags & NTM_FIELD_F_DEFAULT_SORT) {
                key = i;
                break;
            }
        NTM_CURS_SORT(c, 0, c->desc.fields[key].fieldId, 0, NTM_CURS_SORT_ADD);
    }
    if (param->count) {
        c->selection = static_cast<uint8_t *>(param->record);
        c->selectionCount = param->count;
        c->borrowed = 1;
        return c;
    }
    for (const void *r : {static_cast<const void *>(param->record), static_cast<const void *>(param->record2)}) {
        if (!r) break;
        uint8_t *dst = _NTM_CURS_RECORD_APPEND(c);
        if (!dst) {
            NTM_CURS_DISPOSE(&c);
            return nullptr;
        }
        memcpy(dst, r, c->desc.d.recordSize);
    }
    return c;
}
