/*
 * swixel.cpp -- byte-order converters of record data and of the engine's
 * fixed records (rules in swixel.h).
 *
 * Record data is unaligned (fields are packed), so every word is read and
 * written through memcpy; values handed to the core's and the address
 * layer's converters are copied into aligned records and back.
 */
#include "db/swixel.h"

#include <bit>
#include <cstring>

#include "comm/address.h"
#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/slots.h"

// Turns packed record data and the engine's fixed structures in place between host order and
// big-endian, the order kept outside memory. Records go through a short list of steps worked out
// once from the layout, or field by field, and both ways end in swapField, which turns the
// built-in types itself and passes the rest to a hook. Reversing bytes undoes itself, so the same
// call serves reading and writing; direction matters only to hooks. On a big-endian host the field
// and record converters return at once and call no hook.
static constexpr bool kSwap = std::endian::native == std::endian::little;

// Works at any alignment, since only the local copy is used as a T. It touches sizeof(T) bytes
// whatever the field's size is, so callers test the size first.
template <class T> static inline void swapAt(uint8_t *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    v = CORE_BE(v);
    std::memcpy(p, &v, sizeof v);
}

// The converter gets an aligned local T, never the packed bytes themselves. As with swapAt, the
// caller must know that sizeof(T) bytes are there.
template <class T> static inline void swapRecordIn(uint8_t *p, void (*convert)(T *))
{
    T v;
    std::memcpy(&v, p, sizeof v);
    convert(&v);
    std::memcpy(p, &v, sizeof v);
}

// Gives CPT_SWIXEL the plain void (CPT *) form that swapRecordIn takes as a pointer.
static void cptSwixel(CPT *t) { CPT_SWIXEL(t); }

// Text and booleans read the same in either order.
static inline bool sameEitherWay(uint16_t type)
{
    switch (type) {
    case NTM_TYPE_STR15:
    case NTM_TYPE_STR31:
    case NTM_TYPE_STR63:
    case NTM_TYPE_STR255:
    case NTM_TYPE_PASSWORD:
    case NTM_TYPE_BOOL: return true;
    default: return false;
    }
}

static inline int32_t swapField(const NTM_FIELD *field, void *data, uint32_t tableId, const NTM_DESC *desc,
                                void *record, int32_t direction)
{
    uint8_t *p = static_cast<uint8_t *>(data);
    const uint32_t size = field->size;
    // A relation's id lies just before the field's data, so it is turned whatever the type, ahead
    // of the early returns below. Callers must therefore pass a pointer into a record, with those
    // bytes in front, when the flag is set.
    if (field->flags & NTM_FIELD_F_RELATION_ID) swapAt<uint32_t>(p - NTM_RELATION_ID_SIZE);
    if (NTM_SWIXEL_WORD_TYPE(field->type)) {
        // A field too short for its type is left as it is and still counts as done, here and in
        // the cases below; turning it would spill into the next packed field.
        if (size >= 4) swapAt<uint32_t>(p);
        return 1;
    }
    if (sameEitherWay(field->type)) return 1;
    switch (field->type) {
    case NTM_TYPE_USHORT:
    case NTM_TYPE_SHORT:
        if (size >= 2) swapAt<uint16_t>(p);
        return 1;
    case NTM_TYPE_ADDRESS:
        if (size >= sizeof(CLS_ADR)) swapRecordIn<CLS_ADR>(p, CLS_ADR_SWIXEL);
        return 1;
    case NTM_TYPE_CPT:
        if (size >= sizeof(CPT)) swapRecordIn<CPT>(p, cptSwixel);
        return 1;
    case NTM_TYPE_CPD:
        if (size >= sizeof(CPD)) swapRecordIn<CPD>(p, CPD_SWIXEL);
        return 1;
    case NTM_TYPE_RECORD:
        if (size >= NTM_HEADER_SIZE) {
            // Words at 0, 4, 12 and 20 are turned; the bytes at 8 to 11 and 16 to 19 stay as they
            // are.
            swapAt<uint32_t>(p);
            swapAt<uint32_t>(p + 4);
            swapAt<uint32_t>(p + 12);
            swapAt<uint32_t>(p + 20);
        }
        return 1;
    case NTM_TYPE_CONTAINER:
        if (size >= sizeof(NTM_CONTAINER)) {
            for (uint32_t at : {0u, 4u, 24u, 36u, 44u, 48u, 52u, 56u}) swapAt<uint32_t>(p + at);
            // This one is a single 64-bit value: turned as two 32-bit words, its halves would stay
            // in the wrong places.
            swapAt<uint64_t>(p + 16);
        }
        return 1;
    case NTM_TYPE_CPS:
        if (size >= sizeof(CPS)) swapRecordIn<CPS>(p, CPS_SWIXEL);
        return 1;
    case NTM_TYPE_SYNCHRO:
        if (size >= 12) {
            swapAt<uint32_t>(p);
            swapAt<uint32_t>(p + 4);
            swapAt<uint32_t>(p + 8);
        }
        return 1;
    case NTM_TYPE_DOUBLE:
        if (size >= 8) swapAt<uint64_t>(p);
        return 1;
    default:   // 0, 14, 15 and above 26
        // The only path whose result can differ from 1, and the only one that uses tableId, desc,
        // record and direction. _NTM_SWIXEL_BY_HOOK must name the same types as reach this line.
        return _NTM_CALL_SWIXEL(field, data, tableId, desc, record, direction);
    }
}

int32_t _NTM_SWIXEL_FIELD_DATA(const NTM_FIELD *field, void *data, uint32_t tableId, const NTM_DESC *desc,
                               void *record, int32_t direction)
{
    if constexpr (!kSwap) return 1;
    return swapField(field, data, tableId, desc, record, direction);
}

namespace {

// What a layout's fields ask of every record, in the fields' order: a word
// turned in place (a plain word field, a relation's id) or the field's own
// converter; text and booleans ask nothing.
struct SwapStep {
    uint32_t offset;
    int32_t field;   // kSwapWord for a word
};
// Cannot clash with a field index, as those start at 0.
constexpr int32_t kSwapWord = -1;
constexpr uint32_t kSwapStepsMost = 256;

// The steps of a layout; false when they do not fit.
bool swapSteps(const NTM_DESC *d, SwapStep *steps, uint32_t *count)
{
    uint32_t n = 0;
    for (uint16_t i = 0; i < d->d.fieldCount; i++) {
        const NTM_FIELD &f = d->fields[i];
        // A field adds at most two steps, so room for both is asked for up front: at 254 steps
        // another field is accepted, at 255 it is refused even if it needs only one. The caller
        // then goes field by field, with the same result.
        if (n + 2 > kSwapStepsMost) return false;
        const bool word = NTM_SWIXEL_WORD_TYPE(f.type);
        if (!word && !sameEitherWay(f.type)) {   // its converter turns the relation's id too
            // The offset is that of the data, not of the id. A separate step for the id here would
            // turn it twice and so put it back as it was.
            steps[n++] = {f.offset, i};
            continue;
        }
        // With a 4-byte id, a 4-byte word field at offset 20 gives two steps, at 16 and at 20.
        // Text with a relation gives just the first.
        if (f.flags & NTM_FIELD_F_RELATION_ID) steps[n++] = {f.offset - NTM_RELATION_ID_SIZE, kSwapWord};
        if (word && f.size >= 4) steps[n++] = {f.offset, kSwapWord};
    }
    *count = n;
    return true;
}

}  // namespace

void _NTM_SWIXEL_RECORDS(const NTM_DESC *d, void *records, uint32_t count, int32_t direction)
{
    if constexpr (!kSwap) return;
    if (!d || !d->fields || !records) return;
    uint8_t *rec = static_cast<uint8_t *>(records);
    const uint32_t size = d->d.recordSize;
    SwapStep steps[kSwapStepsMost];
    uint32_t stepCount = 0;
    // One record is turned field by field: its steps would cost as much.
    if (count < 2 || !swapSteps(d, steps, &stepCount)) {
        // Also the way for layouts with too many steps. Fields are turned in layout order here and
        // in the step loop, so a hook that looks at its record finds earlier fields turned and
        // later ones not yet, in either direction.
        for (uint32_t r = 0; r < count; r++, rec += size)
            for (uint16_t i = 0; i < d->d.fieldCount; i++) {
                const NTM_FIELD *f = &d->fields[i];
                swapField(f, rec + f->offset, d->d.tableId, d, rec, direction);
            }
        return;
    }
    for (uint32_t r = 0; r < count; r++, rec += size)
        for (uint32_t k = 0; k < stepCount; k++) {
            const SwapStep &s = steps[k];
            if (s.field == kSwapWord)
                swapAt<uint32_t>(rec + s.offset);
            else
                swapField(&d->fields[s.field], rec + s.offset, d->d.tableId, d, rec, direction);
        }
}

// Tells callers whether converting this layout can reach a hook, which ties the work to the main
// thread. A missing layout, or a host that swaps nothing, gives 0.
int32_t _NTM_SWIXEL_BY_HOOK(const NTM_DESC *d)
{
    if constexpr (!kSwap) return 0;
    for (uint16_t i = 0; d && d->fields && i < d->d.fieldCount; i++) {
        const uint16_t type = d->fields[i].type;
        if (type == 0 || type == NTM_TYPE_FSPEC || type == NTM_TYPE_BLOB || type > NTM_TYPE_LAST) return 1;
    }
    return 0;
}

void _NTM_SWIXEL_HEADER(NTM_FILE_HEADER *h)
{
    h->version = CORE_BE(h->version);
    h->byteOrder = CORE_BE(h->byteOrder);
    h->flags = CORE_BE(h->flags);
}

void _NTM_SWIXEL_DESC(NTM_TABLE_DESC *d)
{
    d->tableId = CORE_BE(d->tableId);
    d->flags = CORE_BE(d->flags);
    d->recordSize = CORE_BE(d->recordSize);
    d->fieldCount = CORE_BE(d->fieldCount);
    d->reserved = CORE_BE(d->reserved);
    // The slot refers to something in this process and means nothing outside it. It is cleared in
    // both directions, so a descriptor still in use should be turned as a copy, or have its slot
    // set again.
    d->fieldsSlot = 0;
}

// The count must be in host order: when reading, take it from the descriptor after that is turned;
// when writing, before. A 16-bit 3 in the wrong order reads as 768.
void _NTM_SWIXEL_FIELD(NTM_FIELD *fields, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) {
        NTM_FIELD &f = fields[i];
        f.type = CORE_BE(f.type);
        f.reserved = CORE_BE(f.reserved);
        f.offset = CORE_BE(f.offset);
        f.size = CORE_BE(f.size);
        f.flags = CORE_BE(f.flags);
        f.fieldId = CORE_BE(f.fieldId);
        f.relTable = CORE_BE(f.relTable);
        f.relIndex = CORE_BE(f.relIndex);
        f.relKey = CORE_BE(f.relKey);
        f.relBase = CORE_BE(f.relBase);
    }
}

void _NTM_SWIXEL_RECIDS(uint32_t *ids, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) ids[i] = CORE_BE(ids[i]);
}

void _NTM_SWIXEL_CLS_CURS(NTM_CLS_CURS *m)
{
    m->flags = CORE_BE(m->flags);
    m->baseId = CORE_BE(m->baseId);
    m->tableId = CORE_BE(m->tableId);
    m->cursorId = CORE_BE(m->cursorId);
    // Clears the embedded descriptor's slot too.
    _NTM_SWIXEL_DESC(&m->desc);
}

void _NTM_SWIXEL_CLS_TRANS(NTM_CLS_TRANS *m)
{
    m->flags = CORE_BE(m->flags);
    m->baseId = CORE_BE(m->baseId);
    m->tableId = CORE_BE(m->tableId);
    m->cursorId = CORE_BE(m->cursorId);
    m->reserved1 = CORE_BE(m->reserved1);
    m->kind = CORE_BE(m->kind);
    m->length = CORE_BE(m->length);
    m->count = CORE_BE(m->count);
    m->result = CORE_BE(m->result);
    m->querySeq = CORE_BE(m->querySeq);
}

void _NTM_SWIXEL_CONTAINER(void *k, int32_t direction)
{
    // A made-up field lets a lone container use the same converter as one in a record. Its flags
    // are zero, so nothing before k is touched, and the container case needs neither layout nor
    // record, hence the nulls.
    NTM_FIELD f{};
    f.type = NTM_TYPE_CONTAINER;
    f.size = sizeof(NTM_CONTAINER);
    _NTM_SWIXEL_FIELD_DATA(&f, k, 0, nullptr, nullptr, direction);
}

void _NTM_SWIXEL_CLS_CONT(NTM_CLS_CONT *m, int32_t direction)
{
    m->recordId = CORE_BE(m->recordId);
    m->fieldId = CORE_BE(m->fieldId);
    m->tableId = CORE_BE(m->tableId);
    m->baseId = CORE_BE(m->baseId);
    m->length = CORE_BE(m->length);
    _NTM_SWIXEL_CONTAINER(m->value, direction);
}
