/*
 * sndcodec.h -- CODEC_: the sound codecs capture set-up offers, the
 * configuration of one, and the release of a sound decoder.
 *
 * The list: "None", and for list kind 1 a separator, our three built-in
 * effects, and (after one more separator) every sound encoder of the
 * layer's component registry ('scom') as kind 3.
 */
#pragma once
#include <cstdint>

enum : uint16_t {
    CODEC_KIND_SEPARATOR = 0,
    CODEC_KIND_NONE      = 1,   // no compression
    CODEC_KIND_EFFECT    = 2,   // a built-in effect
    CODEC_KIND_SOUND     = 3,   // a sound compressor component
};
// The list kind with the effects and the encoders; any other gives "None".
constexpr uint32_t CODEC_LIST_ALL = 1;
constexpr uint32_t CODEC_MAX_PARAMS = 100;

struct CODEC_LIST_ENTRY {
    uint16_t kind;
    uint32_t codec;
    uint32_t listKind;          // the requested kind in the first entry, 1 in all others
    uint8_t name[34];           // length-prefixed, 33 characters at most
    uint8_t description[256];   // length-prefixed
    uint32_t flags;
};

struct CODEC_SETTINGS {
    uint16_t kind;
    uint32_t codec;
    uint16_t configuredKind;
    uint32_t configuredCodec;
    uint16_t paramLength;
    uint8_t params[CODEC_MAX_PARAMS];
};

// The list into *list (free with delete[]; null: built and released) and
// its length into *count when given. 1 when it holds an entry.
int32_t CODEC_GET_LIST(uint32_t listKind, CODEC_LIST_ENTRY **list, uint16_t *count);
// Takes kind and codec into the settings (parameters kept only while the
// kind stays); a sound compressor is asked for its parameters. 1.
int32_t CODEC_CONFIG(uint16_t kind, uint32_t codec, CODEC_SETTINGS *settings);

struct CODEC_DECODER {
    uint16_t kind;
    void *converter;            // kind CODEC_KIND_SOUND: its sound converter
    CODEC_DECODER *next;
};
struct CODEC_BUFFER {
    uint8_t free;
    uint8_t second;
    CODEC_DECODER *owner;
    CODEC_BUFFER *next;
};
// The live decoders and their buffers.
extern CODEC_DECODER *gCODECS;
extern CODEC_BUFFER *gCODECBUFFERS;
// Releases *decoder (unlinked, its buffers freed) and sets it to null;
// nothing for null.
void CODEC_DECODER_KILL(CODEC_DECODER **decoder);
