/*
 * record.cpp -- field sizes, descriptors and their layouts, the lookups of
 * bases, tables and fields, and the engine's log line.
 *
 * Invariants of a descriptor (NTM_DESC):
 *  (1) fields holds exactly d.fieldCount entries (null when 0);
 *  (2) d.fieldsSlot is 0: the array lives beside the image;
 *  (3) a raw layout packs the fields from offset 0, each followed by its
 *      fill-flag byte; a view layout also leaves 4 bytes before every
 *      NTM_FIELD_F_RELATION_ID field.
 */
#include "db/record.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "core/message.h"
#include "core/strings.h"
#include "db/index.h"

NTM_BASE *gBASES = nullptr;
NTM_LOG_SUBJECTS gNTM_LOG_SUBJECTS = {nullptr, nullptr};

/* ---- sizes ---------------------------------------------------------------------- */

// Standard sizes by type, 0 where the type has none.
static constexpr uint32_t kStdSize[NTM_TYPE_LAST + 1] = {
    0,                           // 0: no type
    4, 4, 4, 2, 4, 2, 4,         // 1-7
    16, 32, 64, 256, 16,         // 8-12
    456, 522, 0,                 // 13-15
    1, 4, 4, 8, 16, 4, 24, 96,   // 16-23
    1364, 12, 8,                 // 24-26
};
static_assert(kStdSize[NTM_TYPE_CPS] == 1364 && kStdSize[NTM_TYPE_DOUBLE] == 8);

int32_t _NTM_BASE_FIELD_SIZE_BY_TYPE(uint16_t type, uint32_t *size)
{
    if (type > NTM_TYPE_LAST || !kStdSize[type]) return 0;
    if (size) *size = kStdSize[type];
    return 1;
}

uint32_t NTM_FIELD_READ_SIZE(uint16_t type, uint32_t size)
{
    switch (type) {
    case NTM_TYPE_STR15:
    case NTM_TYPE_STR31:
    case NTM_TYPE_STR63:
    case NTM_TYPE_STR255:
    case NTM_TYPE_PASSWORD: return size == 0 || size > 256 ? 256 : size;   // see the texts of compare.cpp
    case NTM_TYPE_BLOB: return size;
    default: return type > NTM_TYPE_LAST ? 0 : kStdSize[type];
    }
}

int32_t NTM_FIELD_SIZE_FITS(uint16_t type, uint32_t size)
{
    if (type == 0 || type > NTM_TYPE_LAST) return 0;
    return NTM_FIELD_READ_SIZE(type, size) <= size;
}

uint32_t _NTM_BASE_FIELD_LIMIT_SIZE(uint16_t type, uint8_t *value, uint32_t size)
{
    uint8_t max = 0;
    switch (type) {
    case NTM_TYPE_STR15: max = 15; break;
    case NTM_TYPE_PASSWORD: max = NTM_PASSWORD_MAX; break;
    case NTM_TYPE_STR31: max = 31; break;
    case NTM_TYPE_STR63: max = 63; break;
    case NTM_TYPE_STR255: return uint32_t(value[0]) + 1;
    case NTM_TYPE_RECID:
    case NTM_TYPE_RECORD:
    case NTM_TYPE_SYNCHRO: return 4;
    default: return size;
    }
    if (value[0] > max) {
        value[0] = max;
        return size;
    }
    return uint32_t(value[0]) + 1;
}

/* ---- descriptors ------------------------------------------------------------------ */

int32_t NTM_DESC_INIT(NTM_DESC *d, uint32_t tableId, const uint8_t *name)
{
    std::memset(d, 0, sizeof *d);
    d->d.tableId = tableId;
    if (name) STR_COPY_MAX(d->d.name, name, NTM_MAX_TABLE_NAME);
    STR255 rec;
    STR_C2P("Record", rec);
    if (!_NTM_BASE_FIELD_ADD(d, NTM_HEADER_ID, rec, NTM_TYPE_RECORD, 0, NTM_HEADER_FLAGS)) {
        NTM_DESC_DISPOSE(d);
        return 0;
    }
    return 1;
}

void NTM_DESC_DISPOSE(NTM_DESC *d)
{
    if (!d) return;
    MEM_DISPOSE_PTR(&d->fields);
    d->d.fieldCount = 0;
    d->d.recordSize = 0;
}

int32_t NTM_DESC_COPY(NTM_DESC *dst, const NTM_DESC *src)
{
    NTM_FIELD *fields = nullptr;
    if (src->d.fieldCount) {
        fields = static_cast<NTM_FIELD *>(MEM_COPY_MEM(src->fields, uint32_t(src->d.fieldCount) * sizeof(NTM_FIELD), 0));
        if (!fields) {
            NTM_LOG_MESSAGE("Out of memory", "descriptor copy", 0, -1, NTM_LOG_GENERAL, nullptr);
            std::memset(dst, 0, sizeof *dst);
            return 0;
        }
    }
    dst->d = src->d;
    dst->d.fieldsSlot = 0;
    dst->fields = fields;
    return 1;
}

NTM_FIELD *_NTM_BASE_FIELD_ADD(NTM_DESC *d, uint32_t fieldId, const uint8_t *name, uint16_t type,
                               uint32_t size, uint32_t flags)
{
    if (!size) _NTM_BASE_FIELD_SIZE_BY_TYPE(type, &size);
    const uint16_t n = d->d.fieldCount;
    if (n == UINT16_MAX) {
        NTM_LOG_MESSAGE("Too many fields", nullptr, n, -1, NTM_LOG_GENERAL, nullptr);
        return nullptr;
    }
    if (size >= NTM_RECORD_SIZE_MAX || d->d.recordSize + uint64_t(size) + 1 > NTM_RECORD_SIZE_MAX) {
        NTM_LOG_MESSAGE("Record too large", nullptr, size, -1, NTM_LOG_GENERAL, nullptr);
        return nullptr;
    }
    const uint32_t bytes = (uint32_t(n) + 1) * sizeof(NTM_FIELD);
    int32_t ok = d->fields ? MEM_SET_SIZE_PTR(&d->fields, bytes)
                           : ((d->fields = static_cast<NTM_FIELD *>(MEM_NEW_PTR(bytes, MEM_F_ALLOC | MEM_F_CLEAR))) != nullptr);
    if (!ok) {
        NTM_LOG_MESSAGE("Out of memory", "72", 0, -1, NTM_LOG_GENERAL, nullptr);
        return nullptr;
    }
    NTM_FIELD *f = &d->fields[n];
    std::memset(f, 0, sizeof *f);
    f->type = type;
    f->offset = n ? d->fields[n - 1].offset + d->fields[n - 1].size + 1 : 0;
    f->size = size;
    f->flags = flags | (type == NTM_TYPE_CONTAINER ? uint32_t(NTM_FIELD_F_CONTAINER) : 0u);
    f->fieldId = fieldId;
    if (name) STR_COPY_MAX(f->name, name, NTM_MAX_FIELD_NAME);
    d->d.fieldCount = uint16_t(n + 1);
    d->d.recordSize += size + 1;
    return f;
}

NTM_FIELD *NTM_DESC_FIELD_GET(const NTM_DESC *d, uint32_t fieldId)
{
    if (!d || !d->fields) return nullptr;
    for (uint16_t i = 0; i < d->d.fieldCount; i++)
        if (d->fields[i].fieldId == fieldId) return &d->fields[i];
    return nullptr;
}

int32_t NTM_DESC_FIELD_INDEX(const NTM_DESC *d, uint32_t fieldId)
{
    const NTM_FIELD *f = NTM_DESC_FIELD_GET(d, fieldId);
    return f ? int32_t(f - d->fields) : -1;
}

static void fourCharText(uint32_t id, char *out)   // out: 5 bytes
{
    for (int i = 0; i < 4; i++) out[i] = char(id >> (24 - 8 * i));
    out[4] = 0;
}

NTM_FIELD *_NTM_BASE_FIELD_FIND(const NTM_DESC *d, uint32_t fieldId)
{
    if (NTM_FIELD *f = NTM_DESC_FIELD_GET(d, fieldId)) return f;
    char id[5];
    fourCharText(fieldId, id);
    std::string info = id;
    info += " in ";
    if (d) info += STR_TEXT(d->d.name).substr(0, NTM_MAX_TABLE_NAME);
    NTM_LOG_MESSAGE("Field not found", info.c_str(), 0, 0, NTM_LOG_GENERAL, nullptr);
    return nullptr;
}

int32_t NTM_DESC_HAS_FILL_FLAGS(const NTM_DESC *d)
{
    if (!d->d.fieldCount || !d->fields) return 0;
    const NTM_FIELD &last = d->fields[d->d.fieldCount - 1];
    return last.offset + last.size + 1 == d->d.recordSize;
}

void _NTM_BASE_DESC_RELAYOUT(NTM_DESC *d)
{
    uint32_t at = 0;
    for (uint16_t i = 0; i < d->d.fieldCount; i++) {
        NTM_FIELD &f = d->fields[i];
        if (f.flags & NTM_FIELD_F_RELATION_ID) at += NTM_RELATION_ID_SIZE;
        f.offset = at;
        at += f.size + 1;
    }
    d->d.recordSize = at;
}

int32_t _NTM_BASE_VIEW_RELATION(NTM_DESC *raw, NTM_DESC *view, uint32_t fieldId, const NTM_DESC *related,
                                uint32_t relatedBase, uint32_t keyFieldId)
{
    NTM_FIELD *f = _NTM_BASE_FIELD_FIND(view, fieldId);
    const NTM_FIELD *key = related ? _NTM_BASE_FIELD_FIND(related, keyFieldId) : nullptr;
    if (!f || !key) return 0;
    if (key->fieldId == NTM_HEADER_ID) {
        f->type = NTM_TYPE_RECID;
        f->size = 4;
    } else {
        f->type = key->type;
        f->size = key->size;
    }
    f->relTable = related->d.tableId;
    f->relIndex = NTM_HEADER_ID;
    f->relKey = keyFieldId;
    f->relBase = relatedBase;
    f->flags |= NTM_FIELD_F_RELATION_ID;
    _NTM_BASE_DESC_RELAYOUT(view);
    view->d.flags |= NTM_TABLE_F_RELATIONS;
    if (raw) raw->d.flags |= NTM_TABLE_F_RELATIONS;
    return 1;
}

/* ---- bases and tables ------------------------------------------------------------------ */

NTM_BASE *NTM_BASE_GET_LIST(void) { return gBASES; }

NTM_BASE *NTM_BASE_FIND(uint32_t baseId)
{
    for (NTM_BASE *b = gBASES; b; b = reinterpret_cast<NTM_BASE *>(b->links.next))
        if (b->baseId == baseId) return b;
    return nullptr;
}

NTM_TABLE *_NTM_BASE_TABLE_LOOKUP(const NTM_BASE *base, uint32_t tableId)
{
    if (base)
        for (NTM_TABLE *t = base->tables; t; t = reinterpret_cast<NTM_TABLE *>(t->links.next))
            if (t->live.d.tableId == tableId) return t;
    return nullptr;
}

NTM_TABLE *_NTM_BASE_TABLE_FIND(const NTM_BASE *base, uint32_t tableId)
{
    if (NTM_TABLE *t = _NTM_BASE_TABLE_LOOKUP(base, tableId)) return t;
    char id[5];
    fourCharText(tableId, id);
    NTM_LOG_MESSAGE("Table not found", id, 0, 0, NTM_LOG_GENERAL, nullptr);
    return nullptr;
}

NTM_INDEX *_NTM_BASE_TABLE_FIND_INDEX(const NTM_TABLE *table, uint32_t fieldId)
{
    if (!table) return nullptr;
    for (NTM_INDEX *x = table->indexes; x; x = reinterpret_cast<NTM_INDEX *>(x->link.next))
        if (x->field.fieldId == fieldId) return x;
    return nullptr;
}

NTM_FIELD *NTM_BASE_TABLE_FIELD_GET(const NTM_BASE *base, uint32_t tableId, uint32_t fieldId)
{
    if (!base) return nullptr;
    for (NTM_TABLE *t = base->tables; t; t = reinterpret_cast<NTM_TABLE *>(t->links.next))
        if (t->live.d.tableId == tableId) return NTM_DESC_FIELD_GET(&t->live, fieldId);
    return nullptr;
}

/* ---- log line ------------------------------------------------------------------------------ */

const char *NTM_JOB_KIND_NAME(uint16_t kind)
{
    switch (kind) {
    case NTM_JOB_REINDEX: return "reindex";
    case NTM_JOB_PACK: return "pack";
    case NTM_JOB_INSERT: return "insert";
    case NTM_JOB_MODIFY: return "modify";
    case NTM_JOB_DELETE: return "delete";
    case NTM_JOB_QUERY: return "query";
    case NTM_JOB_FETCH: return "fetch";
    case NTM_JOB_SUB_SCAN: return "sub-scan";
    case NTM_JOB_SUB_DELETE: return "sub-delete";
    case NTM_JOB_SUB_DEL_CHECK: return "sub-del-check";
    case NTM_JOB_FILL: return "fill";
    case NTM_JOB_CONT_PACK: return "contpack";
    case NTM_JOB_BACKUP: return "backup";
    default: return "(job?)";
    }
}

static std::string baseName(const NTM_BASE *b) { return b ? STR_TEXT(b->name) : std::string("(no base)"); }

void NTM_LOG_MESSAGE(const char *text, const char *info, uint32_t number, int32_t code, int32_t category,
                     const void *object)
{
    const char *tag = "[GENERAL] ";
    std::string context;
    switch (category) {
    case NTM_LOG_JOB: {
        tag = "[JOB] ";
        uint16_t kind = 0;
        const NTM_BASE *b = nullptr;
        const NTM_TABLE *t = nullptr;
        if (object && gNTM_LOG_SUBJECTS.job) gNTM_LOG_SUBJECTS.job(object, &kind, &b, &t);
        context = std::string(NTM_JOB_KIND_NAME(kind)) + ":" + baseName(b) + ":" +
                  (t ? STR_TEXT(t->live.d.name) : std::string("(no table)"));
        break;
    }
    case NTM_LOG_CURS: tag = "[CURS] "; break;
    case NTM_LOG_INDEX: {
        tag = "[INDEX] ";
        const NTM_TABLE *t = nullptr;
        const uint8_t *key = nullptr;
        if (object && gNTM_LOG_SUBJECTS.index) gNTM_LOG_SUBJECTS.index(object, &t, &key);
        context = baseName(t ? t->base : nullptr) + ":" +
                  (t ? STR_TEXT(t->live.d.name) : std::string("(no table)")) + ":" + STR_TEXT(key);
        break;
    }
    case NTM_LOG_DISK:
    case NTM_LOG_TABLE: {
        tag = category == NTM_LOG_DISK ? "[DISK] " : "[TABLE] ";
        const NTM_TABLE *t = static_cast<const NTM_TABLE *>(object);
        context = baseName(t ? t->base : nullptr) + ":" + (t ? STR_TEXT(t->live.d.name) : std::string());
        break;
    }
    default: break;
    }
    std::string line = std::string(tag) + (text ? text : "");
    std::string more = context;
    if (!more.empty()) more += ":";
    if (info) more += info;
    if (number) {
        char hex[16];
        std::snprintf(hex, sizeof hex, " (%X)", number);
        more += hex;
    }
    STR255 l, i, loc;
    STR_SET_TEXT(l, line, 255);
    STR_SET_TEXT(i, more, 255);
    STR_C2P("NTM5", loc);
    CP_CORE_MESSAGE(l, code, i, loc, 0, CP_MSG_LEVEL_2);
}

void _NTM_LOG_SLOW_HOOK(const char *name, uint32_t ticks, uintptr_t proc, const char *detail)
{
    char text[96], info[64];
    snprintf(text, sizeof text, "Hook took long %s", name);
    snprintf(info, sizeof info, "%08" PRIXPTR "%s", proc, detail ? detail : "");
    CP_CORE_MESSAGEC(text, int32_t(ticks), info, "NTM5", 0, CP_MSG_LEVEL_2);
}
