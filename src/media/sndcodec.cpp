/*
 * sndcodec.cpp -- CODEC_: the sound codec list, its configuration and the
 * decoders' release.
 */
#include "media/sndcodec.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/strings.h"
#include "media/mvcomp.h"
#include "media/qtatom.h"

CODEC_DECODER *gCODECS = nullptr;
CODEC_BUFFER *gCODECBUFFERS = nullptr;

namespace {
constexpr uint32_t kAllFlags = 0xFFFFFFFFu;
constexpr uint32_t kSoundCompressor = MV_FOUR("scom");

struct Builtin { uint16_t kind; uint32_t codec; const char *name, *description; };
const Builtin kEffects[] = {
    {CODEC_KIND_EFFECT, MV_FOUR("HUFF"), "Huffman", "7 Bits Huffman Compression by the Keld media team"},
    {CODEC_KIND_EFFECT, MV_FOUR("DELA"), "Delay", "Simple Delay"},
    {CODEC_KIND_EFFECT, MV_FOUR("REVS"), "Reverse", "Reverse Effect, used for synchronizing"},
};

// A component's flags as the list gives them.
struct FlagMap { uint32_t componentBit, listBit; };
const FlagMap kFlagMap[] = {{0x1, 0x1}, {0x4, 0x2}, {0x8, 0x8}, {0x20000, 0x10}};
constexpr uint32_t kListBase = 0x4, kListNotBit = 0x20, kComponentNotBit = 0x800000;

uint32_t listFlags(uint32_t componentFlags)
{
    uint32_t f = kListBase;
    for (const FlagMap &m : kFlagMap)
        if (componentFlags & m.componentBit) f |= m.listBit;
    if (!(componentFlags & kComponentNotBit)) f |= kListNotBit;
    return f;
}

CODEC_LIST_ENTRY entry(uint16_t kind, uint32_t codec, uint32_t listKind, const char *name, const char *description,
                       uint32_t flags)
{
    CODEC_LIST_ENTRY e{};
    e.kind = kind;
    e.codec = codec;
    e.listKind = listKind;
    STR_C2P_MAX(name, e.name, sizeof e.name - 1);
    STR_C2P(description ? description : "", e.description);
    e.flags = flags;
    return e;
}

CODEC_LIST_ENTRY separator() { return entry(CODEC_KIND_SEPARATOR, 0, 1, "-", nullptr, 0); }
}  // namespace

int32_t CODEC_GET_LIST(uint32_t listKind, CODEC_LIST_ENTRY **list, uint16_t *count)
{
    std::vector<CODEC_LIST_ENTRY> v;
    v.push_back(entry(CODEC_KIND_NONE, MV_FOUR("NONE"), listKind, "None", "No Compression", kAllFlags));
    if (listKind == CODEC_LIST_ALL) {
        v.push_back(separator());
        for (const Builtin &b : kEffects) v.push_back(entry(b.kind, b.codec, 1, b.name, b.description, kAllFlags));
        const MV_COMPONENT_DESC want{kSoundCompressor, 0, 0, 0, 0};
        for (const MV_COMPONENT *c = MV_FIND_NEXT_COMPONENT(nullptr, &want); c;
             c = MV_FIND_NEXT_COMPONENT(c, &want)) {
            if (v.back().kind != CODEC_KIND_SOUND) v.push_back(separator());
            v.push_back(entry(CODEC_KIND_SOUND, c->desc.subtype, 1, c->name, c->info, listFlags(c->desc.flags)));
        }
    }
    if (count) *count = static_cast<uint16_t>(v.size());
    if (list) {
        *list = new (std::nothrow) CODEC_LIST_ENTRY[v.size()];
        if (!*list) {
            if (count) *count = 0;
            return 0;
        }
        std::memcpy(*list, v.data(), v.size() * sizeof(CODEC_LIST_ENTRY));
    }
    return v.empty() ? 0 : 1;
}

int32_t CODEC_CONFIG(uint16_t kind, uint32_t codec, CODEC_SETTINGS *s)
{
    s->kind = kind;
    s->codec = codec;
    if (kind != s->configuredKind) s->paramLength = 0;
    if (kind != CODEC_KIND_SOUND) return 1;
    // The layer's encoders take no parameters and have no options dialog:
    // what one hands back is empty.
    const MV_COMPONENT_DESC want{kSoundCompressor, codec, 0, 0, 0};
    if (MV_FIND_NEXT_COMPONENT(nullptr, &want)) s->paramLength = 0;
    s->configuredKind = kind;
    s->configuredCodec = codec;
    return 1;
}

void CODEC_DECODER_KILL(CODEC_DECODER **decoder)
{
    CODEC_DECODER *d = decoder ? *decoder : nullptr;
    if (!d) return;
    for (CODEC_BUFFER *b = gCODECBUFFERS; b; b = b->next)
        if (b->owner == d) {
            b->free = 1;
            b->second = 0;
            b->owner = nullptr;
        }
    for (CODEC_DECODER **p = &gCODECS; *p; p = &(*p)->next)
        if (*p == d) {
            *p = d->next;
            break;
        }
    delete d;
    *decoder = nullptr;
}
