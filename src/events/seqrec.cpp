/*
 * seqrec.cpp -- the sequence records' converters, property widths and
 * texts.
 */
#include "events/seqrec.h"

#include <bit>
#include <cstring>

#include "core/byteorder.h"
#include "core/resources.h"
#include "core/strings.h"

namespace {

// Texts of the statuses and errors.
constexpr int16_t kTextList = 3381;
// Indexed by status code; the item order is not the code order. Status 5 (starting) reads item 22,
// but status 8 (completed) reads item 20. A new status needs its entry at the same index.
constexpr int16_t kStatusItems[KELDEVM_SEQ_ST_COUNT] = {17, 16, 18, 19, 21, 22, 23, 24, 20, 25};
constexpr int16_t kErrorItems[KELDEVM_SEQ_ERR_COUNT] = {0, 13, 14, 15};   // 0: "-"

// Converts in place between native and big-endian; the same call serves both directions.
template <class T> void be(T &v) { v = CORE_BE(v); }

// A word or half of a byte image, swapped where it lies.
void swap32(uint8_t *p)
{
    // Copied through a local because p may lie at any byte address. Unlike be(), the swap happens
    // on every host.
    uint32_t v;
    memcpy(&v, p, 4);
    v = __builtin_bswap32(v);
    memcpy(p, &v, 4);
}
void swap16(uint8_t *p)
{
    uint16_t v;
    memcpy(&v, p, 2);
    v = __builtin_bswap16(v);
    memcpy(p, &v, 2);
}

// Offsets count from the start of one event record, so the same code serves the record inside the
// reply and those behind it.
void foreignEventToWire(uint8_t *e)
{
    for (uint32_t at : {0u, 80u, 84u, 88u, 156u, 164u, 204u, 208u, 212u, 216u, 220u, 224u}) swap32(e + at);
    // Takes the five halves at 4, 6, 8, 10 and 12; the name begins at 14.
    for (uint32_t at = 4; at <= 12; at += 2) swap16(e + at);
    // The duration as a CPD: its days and frame count.
    swap16(e + 172 + offsetof(CPD, days));
    swap32(e + 172 + offsetof(CPD, frameCount));
}

}  // namespace

uint32_t KELDEVM_SEQ_PROPERTY_WIDTH(uint32_t property)
{
    switch (property) {
    case KELDEVM_SEQ_PROP_OPTION:
    case KELDEVM_SEQ_PROP_ON_COMMAND:
    case KELDEVM_SEQ_PROP_COMPONENTS:
    case KELDEVM_SEQ_PROP_NO_STOP:
    case KELDEVM_SEQ_PROP_NONE:
    case KELDEVM_SEQ_PROP_OPEN_ENDED:
    case KELDEVM_SEQ_PROP_EMULATOR:
    case KELDEVM_SEQ_PROP_INSERT_EDIT:
    case KELDEVM_SEQ_PROP_DURATION:
        return 16;
    case KELDEVM_SEQ_PROP_NO_CROSSPOINTS:
    case KELDEVM_SEQ_PROP_INGEST_ID:
    case KELDEVM_SEQ_PROP_TRIGGER:
    case KELDEVM_SEQ_PROP_EXTEND:
        return 32;
    // Also reached by the start time and the pair of source words, which are not a single value.
    default:
        return 0;
    }
}

void KELDEVM_SEQ_MSG_SWIXEL(KELDEVM_SEQ_MSG *m)
{
    for (uint32_t *w : {&m->clientSeqId, &m->serverSeqId, &m->zero8, &m->flags, &m->code, &m->eventId, &m->value1,
                        &m->value2, &m->sourceId, &m->refValue, &m->userId})
        be(*w);
    // The bytes are swapped as an integer; converting the float's value instead would change the
    // number.
    m->argument = std::bit_cast<float>(CORE_BE(std::bit_cast<uint32_t>(m->argument)));
    CPD_SWIXEL(&m->duration);
    CPT_SWIXEL(&m->time);
}

void KELDEVM_SEQ_EVT_INFO_SWIXEL(KELDEVM_SEQ_EVT_INFO *e)
{
    be(e->eventId);
    for (uint16_t *h : {&e->status, &e->option, &e->kind, &e->zero10, &e->error, &e->zero78}) be(*h);
    for (uint32_t *w : {&e->clipId, &e->sourceId, &e->destinationId, &e->flags, &e->refValue, &e->pathSourceId,
                        &e->playerId, &e->moveId, &e->timelinePlayerId, &e->ingestId, &e->ingestState})
        be(*w);
    CPT_SWIXEL(&e->start);
    CPD_SWIXEL(&e->duration);
    CPD_SWIXEL(&e->recorded);
}

void KELDEVM_SEQ_REPLY_SWIXEL(KELDEVM_SEQ_REPLY *r)
{
    be(r->clientSeqId);
    be(r->serverSeqId);
    be(r->listKind);
    be(r->zero10);
    be(r->count);
    be(r->result);
    // The nested record has its own converter; the error text is bytes and has no order.
    KELDEVM_SEQ_EVT_INFO_SWIXEL(&r->last);
}

void KELDEVM_SEQ_FOREIGN_TO_WIRE(uint8_t *block, uint32_t count)
{
    // The words from 16 to 36 lie inside zero16; 52 is the result.
    for (uint32_t at : {0u, 4u, 12u, 16u, 20u, 24u, 28u, 32u, 36u, 52u}) swap32(block + at);
    swap16(block + 8);
    foreignEventToWire(block + offsetof(KELDEVM_SEQ_REPLY, last));
    // Record i starts at 348 + i * 228, so the second one is at 576.
    for (uint32_t i = 0; i < count; i++) foreignEventToWire(block + KELDEVM_SEQ_REPLY_SIZE + i * KELDEVM_SEQ_EVT_INFO_SIZE);
}

void KELDEVM_SEQ_STATUS_TO_STRING(const KELDEVM_SEQ_EVT_INFO *info, uint8_t *text)
{
    text[0] = 0;
    // The text is emptied first, so a null record or a status of 10 and above leaves an empty
    // string.
    if (info && info->status < KELDEVM_SEQ_ST_COUNT) GET_IND_STRING(text, kTextList, kStatusItems[info->status]);
}

void KELDEVM_SEQ_ERROR_TO_STRING(const KELDEVM_SEQ_EVT_INFO *info, uint8_t *text)
{
    text[0] = 0;
    if (!info || info->error >= KELDEVM_SEQ_ERR_COUNT) return;
    // Error 0 has item 0 and shows "-"; a code of 4 or more has already returned with the empty
    // text.
    if (kErrorItems[info->error]) GET_IND_STRING(text, kTextList, kErrorItems[info->error]);
    else STR_C2P("-", text);
}
