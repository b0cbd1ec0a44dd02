/*
 * evmingsrow.cpp -- reading a row of INGS (evmingsrow.h).
 */
#include "events/evmingsrow.h"

#include <algorithm>
#include <cstring>

#include "core/types.h"
#include "db/cursor.h"
#include "db/record.h"

namespace {

// Turns one raw record of INGS into a plain row structure, finding the fields through the cursor's
// layout rather than at fixed offsets. The row starts zeroed and the helpers write only what the
// layout holds, so an absent field stays zero or empty. A relation is read in two steps, id and
// then shown name, because a field without the relation flag carries the id alone.
constexpr uint32_t kNoRecord = 0xFFFFFFFF;   // a view's relation to no record

const NTM_FIELD *fieldOf(const NTM_CURS *c, uint32_t id) { return NTM_CURS_GET_FIELD(c, id); }

// The smaller of the two sizes is copied, so neither the field nor the output is overrun; a short
// field leaves the tail of the output as it was.
void bytes(const NTM_CURS *c, const uint8_t *record, uint32_t id, void *out, uint32_t size)
{
    const NTM_FIELD *f = fieldOf(c, id);
    if (!f) return;
    memcpy(out, record + f->offset, std::min(size, f->size));
}

// A length-prefixed text of at most 63 characters.
void text(const NTM_CURS *c, const uint8_t *record, uint32_t id, uint8_t *out)
{
    const NTM_FIELD *f = fieldOf(c, id);
    if (!f || !f->size) return;
    const uint8_t *s = record + f->offset;
    // The stored length is held to both the output and the field: a length byte of 200 in a
    // 32-byte field gives 31.
    const uint32_t n = std::min<uint32_t>({s[0], 63, f->size - 1});
    out[0] = uint8_t(n);
    memcpy(out + 1, s + 1, n);
}

// A relation's id: the slot before its shown name, or the field itself.
uint32_t related(const NTM_CURS *c, const uint8_t *record, uint32_t id)
{
    const NTM_FIELD *f = fieldOf(c, id);
    uint32_t v = 0;
    if (!f) return 0;
    if (f->flags & NTM_FIELD_F_RELATION_ID)
        memcpy(&v, record + f->offset - NTM_RELATION_ID_SIZE, sizeof v);
    else
        memcpy(&v, record + f->offset, std::min<uint32_t>(sizeof v, f->size));
    // No record and no relation both become 0, so callers can test an id for truth.
    return v == kNoRecord ? 0 : v;
}

// The shown name of a relation, empty when the view shows no name.
void relatedName(const NTM_CURS *c, const uint8_t *record, uint32_t id, uint8_t *out)
{
    const NTM_FIELD *f = fieldOf(c, id);
    // Without the flag the field holds the id itself, whose bytes must not be read as text.
    if (f && (f->flags & NTM_FIELD_F_RELATION_ID)) text(c, record, id, out);
}

}  // namespace

KELD_EVM_INGS_ROW KELD_EVM_INGS_ROW_READ(const NTM_CURS *c, const uint8_t *record)
{
    KELD_EVM_INGS_ROW r{};
    if (!c || !record) return r;
    memcpy(&r.recordId, record, sizeof r.recordId);
    struct Relation {
        uint32_t field;
        uint32_t *id;
        uint8_t *name;
    };
    const Relation relations[] = {
        {KELDEVM_INGS_F_CLIP, &r.clipId, r.clipName},        {KELDEVM_INGS_F_MSTA, &r.state, r.stateName},
        {KELDEVM_INGS_F_SORC, &r.sourceId, r.sourceName},    {KELDEVM_INGS_F_DEST, &r.destinationId, r.destinationName},
        {KELDEVM_INGS_F_USER, &r.userId, r.userName},
    };
    for (const Relation &x : relations) {
        *x.id = related(c, record, x.field);
        relatedName(c, record, x.field, x.name);
    }
    text(c, record, KELDEVM_INGS_F_NAME, r.name);
    text(c, record, KELDEVM_INGS_F_DESC, r.description);
    bytes(c, record, KELDEVM_INGS_F_IDXX, &r.groupId, sizeof r.groupId);
    bytes(c, record, KELDEVM_INGS_F_FROM, &r.from, sizeof r.from);
    bytes(c, record, KELDEVM_INGS_F_TO, &r.to, sizeof r.to);
    bytes(c, record, KELDEVM_INGS_F_DATA, r.data, sizeof r.data);
    const NTM_FIELD *b = fieldOf(c, KELDEVM_INGS_F_BOOL);
    // One nonzero byte anywhere in the field makes the row automatic.
    for (uint32_t i = 0; b && i < b->size; i++) r.automatic |= record[b->offset + i] ? 1 : 0;
    return r;
}
