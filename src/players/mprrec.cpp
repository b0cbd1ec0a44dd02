/*
 * mprrec.cpp -- the players' records between host order and their stored,
 * big-endian form (see mprrec.h).
 */
#include "players/mprrec.h"

#include <bit>
#include <cstring>

#include "comm/address.h"
#include "core/byteorder.h"
#include "players/mprsound.h"
#include "players/mprstream.h"

namespace {

// Converts in place, so a second call on the same field undoes the first; convert each field
// exactly once per crossing.
template <class T> void be(T &v) { v = CORE_BE(v); }

// Swaps the bit pattern, not the number: on a little-endian host 1.0 (0x3F800000) becomes
// 0x0000803F, which is no usable float until it is converted back.
void beFloat(float &f) { f = std::bit_cast<float>(CORE_BE(std::bit_cast<uint32_t>(f))); }

void beWords(uint32_t *w, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) be(w[i]);
}

void beCpt(CPT &t) { be(t.day); }   // the time bytes keep their order

// Kinds 6 and 13: the address at the front of the kind area, and the word after it.
enum : uint16_t {
    kKindTape = 6,
    kKindRemote = 13,
};

// Goes through a local copy because the kind area is raw bytes; memcpy asks for no alignment or
// object type at p. Naming T at the call also picks which instance of conv is passed.
template <class T> void wordAt(uint8_t *p, void (*conv)(T &))
{
    T w;
    memcpy(&w, p, sizeof w);
    conv(w);
    memcpy(p, &w, sizeof w);
}

// A little-endian writer's numbers into host order.
template <class T> void le(T &v)
{
    if constexpr (std::endian::native == std::endian::big) v = CORE_BE(v);
}

// Expects kind in host order. The local CLS_ADR keeps source and destination apart, since both
// forms of the address occupy the front of the same area.
void addressWords(MPR_DEVICE_SETUP *s, uint16_t kind, int32_t toStored)
{
    uint8_t *area = s->kindArea;
    CLS_ADR a;
    if (toStored) {
        memcpy(&a, area, sizeof a);
        CLS_ADR_TO_STORED(&a, area);
    } else {
        CLS_ADR_FROM_STORED(area, &a);
        memcpy(area, &a, sizeof a);
    }
    if (kind == kKindTape) wordAt<uint16_t>(area + MPR_SETUP_TAPE_WORD, be);
    else if (kind == kKindRemote) wordAt<uint32_t>(area + MPR_SETUP_REMOTE_ID, be);
}

// The address as a little-endian writer left it.
void addressFromLittle(MPR_DEVICE_SETUP *s, uint16_t kind)
{
    uint8_t *area = s->kindArea;
    if constexpr (std::endian::native == std::endian::big) {
        CLS_ADR a;
        memcpy(&a, area, sizeof a);
        CLS_ADR_SWIXEL(&a);
        memcpy(area, &a, sizeof a);
    }
    if (kind == kKindTape) wordAt<uint16_t>(area + MPR_SETUP_TAPE_WORD, le);
    else if (kind == kKindRemote) wordAt<uint32_t>(area + MPR_SETUP_REMOTE_ID, le);
}

}  // namespace

void MPR_SWIXEL_GENERAL(MPR_GENERAL_SETTINGS *g)
{
    if (g) beWords(g->value, MPR_GS_COUNT);
}

void MPR_SWIXEL_DEVSETUP(MPR_DEVICE_SETUP *s, int32_t toStored)
{
    if (!s) return;
    // Must be read before the swap below. An incoming kind 6 reads as 0x0600 on a little-endian
    // host and CORE_BE turns it into 6; an outgoing kind is still in host order here.
    const uint16_t hostKind = toStored ? s->kind : CORE_BE(s->kind);
    be(s->kind);
    be(s->deviceId);
    be(s->flags);
    MPR_SWIXEL_GENERAL(&s->general);
    be(s->attachedPlayer);
    if (hostKind == kKindTape || hostKind == kKindRemote || hostKind == MPR_KIND_STREAM)
        addressWords(s, hostKind, toStored);
    if (hostKind == MPR_KIND_SOUND) MPR_SOUND_AREA_SWAP(s->kindArea);
    if (hostKind == MPR_KIND_CD) be(*reinterpret_cast<uint16_t *>(s->kindArea));   // the drive number
    if (hostKind == MPR_KIND_MEDIA_STREAM) MPR_MSTREAM_AREA_SWAP(s->kindArea);
}

// Meant for a setup already read as big-endian: a little-endian 6 then shows as 0x0600 on either
// host, so these swaps are unconditional. That kind matched no address kind on the way in, which
// left the address bytes as written.
void _MPR_SWIXEL_DEVSETUP(MPR_DEVICE_SETUP *s)
{
    if (!s) return;
    s->kind = __builtin_bswap16(s->kind);
    s->deviceId = __builtin_bswap32(s->deviceId);
    s->flags = __builtin_bswap32(s->flags);
    // Tests the kind just corrected above, so this has to follow its swap.
    if (s->kind == kKindTape || s->kind == kKindRemote || s->kind == MPR_KIND_STREAM) addressFromLittle(s, s->kind);
}

void MPR_SWIXEL_DESCRIPTION(MPR_DESCRIPTION *d)
{
    if (!d) return;
    be(d->kind);
    be(d->deviceId);
    be(d->features);
    be(d->capabilities);
    be(d->recordBits);
    be(d->maxPlayClips);
    be(d->maxRecordClips);
    beWords(d->formats, MPR_FORMATS_MAX);
    MPR_SWIXEL_GENERAL(&d->general);
}

void MPR_SWIXEL_LEVELS(MPR_AUDIO_LEVELS *l)
{
    if (!l) return;
    be(l->format);
    be(l->count);
    // Converts all 19 entries whatever count says, so a bad count cannot push the loop out of
    // range.
    for (uint32_t i = 0; i < MPR_LEVELS_MAX; i++) {
        be(l->channel[i]);
        beFloat(l->level[i]);
    }
}

void MPR_SWIXEL_POSITION(MPR_POSITION *p)
{
    if (p) beWords(&p->flags, 5);
}

void MPR_SWIXEL_WHEN(MPR_WHEN *w)
{
    if (!w) return;
    be(w->player);
    beCpt(w->when);
    be(w->value);
}

void MPR_SWIXEL_TIMED(MPR_TIMED *t)
{
    // The twelve kinds bytes stay as they are; their layout belongs to the player kind.
    if (!t) return;
    be(t->flags);
    beCpt(t->start);
    be(t->reserved);
}

void MPR_SWIXEL_PROPERTY(MPR_PROPERTY *p)
{
    if (!p) return;
    be(p->kind);
    be(p->code);
    beFloat(p->minimum);
    beFloat(p->maximum);
    beFloat(p->value);
    be(p->data);
}

void MPR_SWIXEL_STATUS(MPR_STATUS *s)
{
    if (!s) return;
    // Swaps raw words, so kindValue8 converts correctly whether it holds a float or an integer.
    beWords(&s->deviceId, 10);   // device id .. the kind value at 36
    be(s->volume);
    be(s->kindHalf);
    be(s->mixdown);
    be(s->playCount);
    be(s->recordCount);
    // Relies on record directly following play: 52 + 20 * 76 = 1572, so the 21st step lands on it.
    for (MPR_STATUS_CLIP *c = s->play; c <= &s->record; c++) {
        be(c->ref);
        be(c->inPoint);
        be(c->outPoint);
    }
}
