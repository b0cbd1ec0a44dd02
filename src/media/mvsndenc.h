/*
 * mvsndenc.h -- MV_SOUND_ENCODER_*: uncompressed samples (mvsndcv.h's
 * formats) compressed into a sound codec of the libraries: 'ima4' (IMA
 * ADPCM in packets of 64 frames, 34 bytes a channel), 'ulaw', 'alaw' and
 * 'MPA3' (MPEG audio layer III, where this build has an encoder). Rate
 * and channel count stay those of the input.
 *
 * One encoder belongs to one thread at a time.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "media/mvsndcv.h"

struct MV_SOUND_ENCODER;
// 1 when this build can encode that codec.
int32_t MV_SOUND_ENCODER_AVAILABLE(uint32_t codec);
// 0, or MV_ERR_PARAM (queued) for a format or codec it does not take.
int32_t MV_SOUND_ENCODER_OPEN(const MV_SOUND_FORMAT &from, uint32_t codec, MV_SOUND_ENCODER **out);
// The largest whole number of the codec's packets within targetBytes of
// input: its frames, its input bytes and the most output bytes they make.
// MV_ERR_BUFFER_SPACE when not even one packet fits.
int32_t MV_SOUND_ENCODER_BUFFER_SIZES(const MV_SOUND_ENCODER *e, uint32_t targetBytes, uint32_t *inFrames,
                                      uint32_t *inBytes, uint32_t *outBytes);
// The codec's own parameters (its set-up bytes; empty for most).
void MV_SOUND_ENCODER_PARAMS(const MV_SOUND_ENCODER *e, std::vector<uint8_t> *out);
// frames frames at in, compressed, appended to *out; a last packet short
// of frames is filled with silence. 0 or a negative MV_ERR_*.
int32_t MV_SOUND_ENCODER_ENCODE(MV_SOUND_ENCODER *e, const uint8_t *in, uint32_t frames, std::vector<uint8_t> *out);
void MV_SOUND_ENCODER_CLOSE(MV_SOUND_ENCODER *e);
