/*
 * objrec.cpp -- the object service's record converters (see objrec.h).
 */
#include "xmli/objrec.h"

#include <algorithm>
#include <cstring>

#include "core/async.h"
#include "core/byteorder.h"

// Converts the object service's records between host order and the big-endian wire, in place, and
// looks up the value block a property record names. Each record has a converter that swaps its
// numeric fields one by one; the payload converter picks one by message code and runs it over the
// records. The message header is not part of a payload and needs its own call. No converter reads
// a field to decide what to do, so the same call serves both directions.
void KELD_PREM_HEADER_SWIXEL(KELD_PREM_HEADER *h)
{
    if (h) h->commandRef = CORE_BE(h->commandRef);
}

void KELD_PREM_OBJECT_SWIXEL(KELD_PREM_OBJECT *o)
{
    if (!o) return;
    o->type = CORE_BE(o->type);
    o->parentType = CORE_BE(o->parentType);
    o->id = CORE_BE(o->id);
    CPD_SWIXEL(&o->duration);
    CPD_SWIXEL(&o->maxDuration);
    o->flags = CORE_BE(o->flags);
    o->flagMask = CORE_BE(o->flagMask);
    o->trimIn = CORE_BE(o->trimIn);
    o->trimOut = CORE_BE(o->trimOut);
    CPT_SWIXEL(&o->date);
    o->kind = CORE_BE(o->kind);
    o->binType = CORE_BE(o->binType);
    o->parentBin = CORE_BE(o->parentBin);
    o->project = CORE_BE(o->project);
    o->binValue = CORE_BE(o->binValue);
}

void KELD_PREM_PROPERTY_SWIXEL(KELD_PREM_PROPERTY *p)
{
    if (!p) return;
    p->id = CORE_BE(p->id);
    p->type = CORE_BE(p->type);
    p->propId = CORE_BE(p->propId);
    p->flavor = CORE_BE(p->flavor);
    p->size = CORE_BE(p->size);
}

void KELD_PREM_LINK_SWIXEL(KELD_PREM_LINK *l)
{
    if (!l) return;
    l->itemType = CORE_BE(l->itemType);
    l->containerType = CORE_BE(l->containerType);
    l->itemId = CORE_BE(l->itemId);
    l->containerId = CORE_BE(l->containerId);
    l->position = CORE_BE(l->position);
    l->itemRef = CORE_BE(l->itemRef);
}

void KELD_PREM_EVENT_STATUS_SWIXEL(KELD_PREM_EVENT_STATUS *e)
{
    if (!e) return;
    e->item = CORE_BE(e->item);
    e->status = CORE_BE(e->status);
}

void KELD_PREM_OPEN_SWIXEL(KELD_PREM_OPEN_REC *o)
{
    if (o) o->status = CORE_BE(o->status);
}

void KELD_PREM_SERVER_SWIXEL(KELD_PREM_SERVER *s)
{
    if (s) CLS_ADR_SWIXEL(&s->address);
}

// The size is tested as well as the cookie, so a record stating 0 bytes yields null even when its
// cookie is set.
const uint8_t *KELD_PREM_PROPERTY_VALUE(const KELD_PREM_PROPERTY *p)
{
    if (!p || !p->value || !p->size) return nullptr;
    return static_cast<const uint8_t *>(CP_ASYNC_FIND_COOKIE(p->value));
}

namespace {
// Host order <-> wire for every whole record of a payload.
template <class R> void swixelEach(uint8_t *p, uint32_t size, void (*swixel)(R *))
{
    // at never passes size, so the unsigned difference cannot wrap. For 428-byte objects in 900
    // bytes, the records at 0 and 428 are converted and the last 44 bytes stay as they are.
    for (uint32_t at = 0; size - at >= sizeof(R); at += uint32_t(sizeof(R))) {
        R r;
        // Copied out and back because p is a plain byte pointer and may not be aligned for R.
        std::memcpy(&r, p + at, sizeof r);
        swixel(&r);
        std::memcpy(p + at, &r, sizeof r);
    }
}

}  // namespace

void KELD_PREM_PAYLOAD_SWIXEL(uint32_t code, uint8_t *p, uint32_t size)
{
    switch (code) {
    case KELD_PREM_C_OPEN: swixelEach(p, size, KELD_PREM_OPEN_SWIXEL); break;
    case KELD_PREM_C_LIST:
    case KELD_PREM_C_GET:
    case KELD_PREM_C_PUT:
    case KELD_PREM_C_NEW:
    case KELD_PREM_C_MOD:
    case KELD_PREM_C_DEL: swixelEach(p, size, KELD_PREM_OBJECT_SWIXEL); break;
    case KELD_PREM_C_GETPROP:
    // Capped at one record: with 92 or more value bytes behind it, the loop would otherwise swap
    // those as a second property record.
    case KELD_PREM_C_SETPROP: swixelEach(p, std::min<uint32_t>(size, KELD_PREM_PROPERTY_SIZE), KELD_PREM_PROPERTY_SWIXEL); break;
    case KELD_PREM_C_LINK:
    case KELD_PREM_C_UNLINK: swixelEach(p, size, KELD_PREM_LINK_SWIXEL); break;
    case KELD_PREM_C_STATUS: swixelEach(p, size, KELD_PREM_EVENT_STATUS_SWIXEL); break;
    // Codes without a case keep their payload unchanged.
    default: break;
    }
}

