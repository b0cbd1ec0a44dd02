/*
 * tlreq.cpp -- the converters of the timeline requests (tlreq.h).
 */
#include "content/tlreq.h"

#include <cstring>

#include "core/byteorder.h"

namespace {

// Converts request records between host and big-endian byte order in place: each converter hands
// its record's fields to swapAll, which picks a swap overload by field type. A field left out of a
// converter's list keeps its bytes, and one listed twice would be swapped twice.
// KELD_COM_TL_WIRE_IDS instead appends converted ids to a buffer and leaves its input alone.
template <class T> void swap(T &v) { v = CORE_BE(v); }

// Preferred over the template for floats: the bytes are swapped as an integer, since a swapped
// pattern held as a float may be a NaN and not survive copying.
void swap(float &f)
{
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    bits = CORE_BE(bits);
    memcpy(&f, &bits, sizeof bits);
}

void swap(CPT &t) { CPT_SWIXEL(&t); }
void swap(CPD &d) { CPD_SWIXEL(&d); }

// float has no namespace to search at instantiation, so its overload must stay declared above this
// line.
template <class... F> void swapAll(F &...fields) { (swap(fields), ...); }

}  // namespace

void KELD_COM_TL_DISPOSE_DATA_SWIXEL(KELD_COM_TL_DISPOSE_DATA *r) { swapAll(r->jobId, r->objectId); }

void KELD_COM_TL_CLIP_ADD_DATA_SWIXEL(KELD_COM_TL_CLIP_ADD_DATA *r)
{
    // The counts are converted too, so code that loops on them must read them while they are in
    // host order.
    swapAll(r->timelineId, r->clipId, r->position, r->in, r->out, r->rate, r->routingCount, r->trackCount,
            r->clientId, r->jobId, r->objectId);
}

void KELD_COM_TL_ROUTING_DATA_SWIXEL(KELD_COM_TL_ROUTING_DATA *r)
{
    swapAll(r->value, r->sourceComponent, r->destComponent);
}

void KELD_COM_TL_MOVE_DATA_SWIXEL(KELD_COM_TL_MOVE_DATA *r)
{
    swapAll(r->timelineId, r->amount, r->count, r->clientId, r->jobId, r->objectId);
}

void KELD_COM_TL_CONTENT_EDIT_DATA_SWIXEL(KELD_COM_TL_CONTENT_EDIT_DATA *r)
{
    // value is converted the same way whatever editType holds.
    swapAll(r->timelineId, r->count, r->editType, r->value, r->clientId, r->jobId, r->objectId);
}

void KELD_COM_TL_TRACK_EDIT_DATA_SWIXEL(KELD_COM_TL_TRACK_EDIT_DATA *r)
{
    swapAll(r->timelineId, r->rangeStart, r->rangeEnd, r->count, r->editType, r->clientId, r->jobId, r->objectId);
}

void KELD_COM_TL_PASTE_DATA_SWIXEL(KELD_COM_TL_PASTE_DATA *r)
{
    swapAll(r->timelineId, r->size, r->trackCount, r->position, r->clientId, r->jobId, r->objectId);
}

void KELD_COM_TL_TRACK_NEW_DATA_SWIXEL(KELD_COM_TL_TRACK_NEW_DATA *r)
{
    swapAll(r->timelineId, r->flags, r->count, r->clientId, r->jobId, r->objectId);
}

void KELD_COM_TL_TRACK_DELETE_DATA_SWIXEL(KELD_COM_TL_TRACK_DELETE_DATA *r)
{
    swapAll(r->count, r->clientId, r->jobId, r->objectId);
}

void KELD_COM_TL_CONTENT_MODIFY_INFO_SWIXEL(KELD_COM_TL_CONTENT_MODIFY_INFO *r)
{
    swapAll(r->contentId, r->changeMask, r->flags, r->trackId, r->rate, r->sourceOffset, r->start, r->duration,
            r->headAmount, r->tailAmount);
}

void KELD_COM_TL_MODIFY_DATA_SWIXEL(KELD_COM_TL_MODIFY_DATA *r)
{
    swapAll(r->timelineId, r->count, r->clientId, r->jobId, r->objectId);
}

void KELD_COM_TL_UNDO_DATA_SWIXEL(KELD_COM_TL_UNDO_DATA *r) { swapAll(r->jobId, r->objectId, r->clientId); }

void KELD_COM_TL_TRACK_FLAGS_DATA_SWIXEL(KELD_COM_TL_TRACK_FLAGS_DATA *r) { swapAll(r->trackId, r->flags); }

void KELD_COM_TL_COMPLETION_INFO_SWIXEL(KELD_COM_TL_COMPLETION_INFO *r)
{
    swapAll(r->jobId, r->objectId, r->result);
}

void KELD_COM_TL_WIRE_IDS(std::vector<uint8_t> &out, const uint32_t *ids, size_t count)
{
    // Taken before the resize, so earlier bytes stay: with 10 bytes and 3 ids, the ids land at 10,
    // 14 and 18 and the size becomes 22.
    const size_t at = out.size();
    // May reallocate, so ids must not point into out.
    out.resize(at + 4 * count);
    for (size_t i = 0; i < count; i++) CORE_PUT_BE32(out.data() + at + 4 * i, ids[i]);
}
