/*
 * clsproto.cpp -- checked reading and building of the remote database
 * protocol's messages.
 */
#include "db/clsproto.h"

#include <cstring>

#include "core/memory.h"

bool NTM_CLS_COUNT_FITS(uint32_t count, uint32_t unit, uint32_t length)
{
    // The product is formed in 64 bits: a count of 0x40000001 with unit 4 would wrap to 4 in 32
    // bits and pass for a 4-byte payload.
    return uint64_t(count) * unit == length;
}

// On false, out may already hold the swapped header. The server's transaction handler calls again
// without withPayload to get just that, so it can answer a request whose length is wrong.
bool NTM_CLS_TRANS_GET(const void *data, uint32_t size, NTM_CLS_TRANS *out, bool withPayload)
{
    if (!data || size < NTM_CLS_TRANS_SIZE) return false;
    memcpy(out, data, sizeof *out);
    _NTM_SWIXEL_CLS_TRANS(out);
    // The size test above keeps this subtraction from wrapping. Bytes beyond the payload are
    // tolerated.
    return !withPayload || out->length <= size - NTM_CLS_TRANS_SIZE;
}

void NTM_CLS_TRANS_TO_WIRE(const NTM_CLS_TRANS *h, uint8_t *out)
{
    NTM_CLS_TRANS wire = *h;
    // A held request keeps its reply handles in these words, and they must not reach the wire.
    // Clearing and swapping a copy leaves the caller's header in host order.
    memset(wire.scratch, 0, sizeof wire.scratch);
    _NTM_SWIXEL_CLS_TRANS(&wire);
    memcpy(out, &wire, sizeof wire);
}

uint8_t *NTM_CLS_TRANS_NEW(const NTM_CLS_TRANS *h, const void *payload)
{
    // Without this the sum below could wrap to a block smaller than the header.
    if (h->length > UINT32_MAX - NTM_CLS_TRANS_SIZE) return nullptr;
    // Cleared only when no payload fills it.
    const uint32_t clear = payload ? 0 : uint32_t(MEM_F_CLEAR);
    auto *m = static_cast<uint8_t *>(MEM_NEW_PTR(NTM_CLS_TRANS_SIZE + h->length, MEM_F_ALLOC | clear));
    if (!m) return nullptr;
    NTM_CLS_TRANS_TO_WIRE(h, m);
    if (payload && h->length) memcpy(m + NTM_CLS_TRANS_SIZE, payload, h->length);
    return m;
}

uint8_t *NTM_CLS_CURS_REPLY_NEW(const NTM_CLS_CURS *request, uint32_t flags, const NTM_DESC *d, uint32_t *size)
{
    const uint32_t n = d->d.fieldCount;
    const uint32_t bytes = NTM_CLS_CURS_SIZE + n * uint32_t(sizeof(NTM_FIELD));
    auto *m = static_cast<uint8_t *>(MEM_NEW_PTR(bytes, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!m) return nullptr;
    NTM_CLS_CURS head = *request;
    head.flags = flags;
    head.desc = d->d;
    _NTM_SWIXEL_CLS_CURS(&head);   // the field-array word goes out 0
    memcpy(m, &head, sizeof head);
    if (n && d->fields) {
        auto *fields = reinterpret_cast<NTM_FIELD *>(m + NTM_CLS_CURS_SIZE);
        memcpy(fields, d->fields, size_t(n) * sizeof(NTM_FIELD));
        _NTM_SWIXEL_FIELD(fields, n);
    }
    *size = bytes;
    return m;
}

bool NTM_CLS_CURS_REPLY_GET(const void *data, uint32_t size, uint32_t fieldSize, uint32_t *flags,
                            uint32_t *cursorId, NTM_DESC *out)
{
    *out = NTM_DESC{};
    // A larger fieldSize would make the copies below overrun their entries.
    if (!data || size < NTM_CLS_CURS_SIZE || fieldSize > sizeof(NTM_FIELD)) return false;
    NTM_CLS_CURS head;
    memcpy(&head, data, sizeof head);
    _NTM_SWIXEL_CLS_CURS(&head);
    const uint32_t n = head.desc.fieldCount;
    if (n == 0 || uint64_t(n) * fieldSize > size - NTM_CLS_CURS_SIZE) return false;
    auto *fields = static_cast<NTM_FIELD *>(MEM_NEW_PTR(n * uint32_t(sizeof(NTM_FIELD)), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!fields) return false;
    const auto *src = static_cast<const uint8_t *>(data) + NTM_CLS_CURS_SIZE;
    // With 68-byte fields the source advances by 68 and the target by a whole NTM_FIELD, whose
    // tail stays zero from the cleared allocation.
    for (uint32_t i = 0; i < n; i++) memcpy(&fields[i], src + size_t(i) * fieldSize, fieldSize);
    _NTM_SWIXEL_FIELD(fields, n);
    out->d = head.desc;
    out->d.fieldsSlot = 0;
    out->fields = fields;
    // Every field lies inside the record, its fill-flag byte included.
    const uint32_t fill = NTM_DESC_HAS_FILL_FLAGS(out) ? 1 : 0;
    // With a record size of 100, a field at offset 96 of size 4 fits, but with a fill flag it
    // needs 101 and the reply is refused.
    for (uint32_t i = 0; i < n; i++) {
        if (uint64_t(fields[i].offset) + fields[i].size + fill > head.desc.recordSize) {
            // out already owns the field array, so disposing it frees the array; flags and
            // cursorId stay unwritten.
            NTM_DESC_DISPOSE(out);
            return false;
        }
    }
    *flags = head.flags;
    *cursorId = head.cursorId;
    return true;
}
