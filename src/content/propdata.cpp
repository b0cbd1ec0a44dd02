/*
 * propdata.cpp -- byte-order conversion of the property data record and
 * of property requests (layouts in propdata.h).
 */
#include "content/propdata.h"

#include <cstring>
#include <initializer_list>


namespace {
void swapWord(uint32_t &w) { w = __builtin_bswap32(w); }
}  // namespace

// The same call converts in either direction, as swapping twice restores a word.
void _KELD_COM_PROP_INFO_SWIXEL(KELD_COM_PROP_INFO *p)
{
    if (!p) return;
    for (uint32_t *w : {&p->flags, &p->thing, &p->thingType, &p->valueId, &p->property, &p->kind, &p->propFlags,
                        &p->size})
        swapWord(*w);
}

int32_t KELD_COM_PROP_REQUEST_SWIXEL(uint32_t code, void *data, uint32_t size)
{
    if (!data) return 0;
    // Stays 0 only for codes that return at once; an abort needs 8 bytes, the others 620.
    uint32_t need = 0;
    switch (code) {
    case KELD_COM_PROP_ABORT_REQ: need = KELD_COM_PROP_ABORT_SIZE; break;
    case KELD_COM_PROP_GET_REQ:
    case KELD_COM_PROP_SET_REQ:
    case KELD_COM_PROP_CLONE_REQ: need = KELD_COM_PROP_REQUEST_SIZE; break;
    default: return 0;
    }
    // Tested before the first write, so a refused payload is left unchanged.
    if (size < need) return 0;
    // The payload may sit at any alignment: convert a copy.
    auto *bytes = static_cast<uint8_t *>(data);
    uint32_t head[2];
    memcpy(head, bytes, sizeof head);
    swapWord(head[0]);
    swapWord(head[1]);
    memcpy(bytes, head, sizeof head);
    // An abort ends after its head; going on would read past its 8 bytes.
    if (code == KELD_COM_PROP_ABORT_REQ) return 1;
    // Covers bytes 8 to 619; a value that follows from 620 on is left in the sender's form.
    KELD_COM_PROP_INFO info;
    memcpy(&info, bytes + KELD_COM_PROP_HEAD_SIZE, sizeof info);
    _KELD_COM_PROP_INFO_SWIXEL(&info);
    memcpy(bytes + KELD_COM_PROP_HEAD_SIZE, &info, sizeof info);
    return 1;
}
