/*
 * dffldv.h -- the DV files of a video server that stores each frame's sound
 * beside it ('ldv1', read only). Numbers are little-endian:
 *   OFFSET           SIZE  DESCRIPTION
 *   0                6     "LEITCH"
 *   12               4     60, the size of a frame header
 *   92               4     frame count
 *   0..179           180   the file header (nothing else of it is read)
 *   R(n)             60    frame header of frame n, R(n) = 180 + n x (F + A + 120)
 *   R(n) + 60        F     the DV frame (F = the description's frame size),
 *                          without sound packs
 *   R(n) + 60 + F    60    sound header
 *   R(n) + 120 + F   A     sound (A = the description's audio bytes per
 *                          sample): 16-bit samples, channel 1's half, then
 *                          channel 2's
 *
 * The first frame is described once standard sound packs (48 kHz, two
 * channels, 16 bits) are written into it. A sample read reads the frame,
 * then its sound, and delivers the frame with the sound put in as one
 * event 3. A header counting other than the records the file holds is
 * logged ("[DFF] File still growing") and the header's count is taken.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "media/dff.h"

extern const DFF_FORMAT_DESC gDFF_LDV_FORMAT;

constexpr uint32_t DFF_LDV_HEADER = 180, DFF_LDV_RECORD_EXTRA = 120, DFF_LDV_FRAME_HEADER = 60;
constexpr uintptr_t DFF_LDV_VIDEO = CP_FOURCC("vide"), DFF_LDV_AUDIO = CP_FOURCC("audi");

// Where record n starts, for frames of F bytes and sound of A.
uint64_t _DFF_LDV_RECORD(uint64_t n, uint32_t frameSize, uint32_t audioBytes);
// 0, or the error of a file that is not the server's.
int32_t _DFF_LDV_DESCRIBE(DFF_FILE *file);
int32_t _DFF_LDV_READ_SAMPLES(DFF_FILE *file);
// The sound of sample `first` into a new object marked DFF_LDV_AUDIO. 1 when queued.
int32_t _DFF_LDV_READ_AUDIO_SAMPLES(DFF_FILE *file, uint64_t first);
// The two channel halves of `bytes` bytes as interleaved pairs, in place.
void _DFF_LDV_INTERLEAVE_AUDIO_SAMPLES(uint8_t *sound, uint32_t bytes, uint32_t sampleBytes);
