/*
 * mvsndcv.h -- MV_SOUND_CONVERTER_*: sound converters, uncompressed
 * samples from one sample format, rate and channel count into another.
 *
 * Formats: 'twos' signed 16-bit big-endian, 'sowt' signed 16-bit
 * little-endian, 'raw ' unsigned 8-bit; frames interleaved. Channels are
 * mapped as their counts' usual layouts (1 mono, 2 stereo, ...): stereo
 * to mono averages the sides, mono to stereo copies to both. Rates are
 * converted with a band-limited filter; a converter keeps the filter's
 * tail between calls, and a call without frames drains it.
 */
#pragma once
#include <cstdint>
#include <vector>

struct MV_SOUND_FORMAT {
    uint32_t format;     // 'twos', 'sowt' or 'raw '
    int32_t rate;        // frames a second, 1000 .. 384000
    int32_t channels;    // 1 .. 8
};

// Bytes of one sample of a format above; 0 for any other.
int32_t MV_SOUND_BYTES_PER_SAMPLE(uint32_t format);
// count samples of a format above as host-order 16-bit values.
void MV_SOUND_TO_S16(uint32_t format, const uint8_t *in, uint32_t count, int16_t *out);

struct MV_SOUND_CONVERTER;
// 0, or MV_ERR_PARAM (queued) for a format outside the list above.
int32_t MV_SOUND_CONVERTER_OPEN(const MV_SOUND_FORMAT &from, const MV_SOUND_FORMAT &to, MV_SOUND_CONVERTER **out);
// frames frames of `from` at in, converted, appended to *out; no frames
// (in may be null) drain what the filter holds. 0 or a negative MV_ERR_*.
int32_t MV_SOUND_CONVERTER_CONVERT(MV_SOUND_CONVERTER *c, const uint8_t *in, uint32_t frames, std::vector<uint8_t> *out);
void MV_SOUND_CONVERTER_CLOSE(MV_SOUND_CONVERTER *c);
