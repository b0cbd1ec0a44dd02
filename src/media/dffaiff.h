/*
 * dffaiff.h -- the AIFF and AIFF-C format of media file access: the header
 * written ahead of recorded sound (and rewritten as it grows), and the
 * description of an existing file by a walk over its chunks.
 *
 * The header (big-endian; one file write per chunk, at increasing offsets):
 *   OFFSET SIZE  DESCRIPTION
 *   0      4     "FORM"
 *   4      4     form size = 46 + E + D (+1 with the pad byte of odd data);
 *                D = data bytes written, E = 0 for AIFF, else the AIFF-C
 *                chunks' extra bytes
 *   8      4     'AIFF', or 'AIFC' when the compression is not 0, 'NONE', 'twos'
 *   12     12    AIFF-C only: "FVER", 4, 0xA2805140
 *   next   8+18  "COMM": channels u16, frames u32, bits u16, rate 80-bit
 *   next   4     AIFF-C only: compression type
 *   next   n+1   AIFF-C only: compressor name, length-prefixed, padded to even
 *   next   8+L   AIFF-C with sound parameters only: "wave", L, the bytes
 *                (padded to even)
 *   next   16    "SSND", D + 8, offset 0, block size 0
 * A plain AIFF header is 54 bytes; the sound data follow directly.
 */
#pragma once
#include <cstdint>

#include "media/datadesc.h"
#include "media/dff.h"

extern const DFF_FORMAT_DESC gDFF_AIFF_FORMAT;

constexpr uint32_t DFF_AIFF_HEADER_SIZE = 54;
constexpr uint32_t DFF_AIFF_FVER_STAMP = 0xA2805140u;   // AIFF-C version 1

// The 80-bit extended number (10 bytes, big-endian) as a double; 0 for a
// NaN or infinity, infinity for a number too large for a double.
double _DFF_AIFF_EX80_TO_DOUBLE(const uint8_t ex[10]);
// The 16.16 rate of an 80-bit number: (integer << 16) | trunc(fraction x
// 65536), modulo 2^32; 0 becomes 0xAC440000 (44100 Hz).
uint32_t _DFF_AIFF_HEADER_TO_PROPS_EX80TOFixed(const uint8_t ex[10]);
// A 16.16 rate as an 80-bit number (exact).
void _DFF_AIFF_FIXED_TO_EX80(uint32_t rate, uint8_t ex[10]);
// The compressor's name of a sound compression (ours; "" when unknown).
const char *_DFF_AIFF_COMPRESSOR_NAME(uint32_t compression);

// Reads n bytes at pos into buf: 1 when all n were read.
typedef int32_t (*DFF_AIFF_READER)(void *context, uint64_t pos, void *buf, uint32_t n);
// The chunk walk over a file of `length` bytes into `out` (cleared first,
// size set). Chunks go by their sizes (odd sizes skip the pad byte);
// the walk ends at the sound chunk, at a failed read or past the length.
// 1 when described; 0 when the file is not an AIFF or AIFF-C form (out
// stays empty) or its rate of 65536 Hz or more does not fit (refused with
// a message; out stays empty).
int32_t _DFF_AIFF_WALK(DFF_AIFF_READER read, void *context, uint64_t length, DATA_DESCRIPTION *out);

// Writes the header of the file's description and counts. 1.
int32_t _DFF_AIFF_PROPS_TO_HEADER(DFF_FILE *file);
// The chunk's payload + 8 bytes at *offset, which advances by as much.
// Only the last asks for a completion (reference value 1).
int32_t _DFF_AIFF_PROPS_WRITE_TAG(DFF_FILE *file, const uint8_t *chunk, uint32_t payload, uint64_t *offset,
                                  int32_t last);
// Reads the file's chunks into its description. 1.
int32_t _DFF_AIFF_HEADER_TO_PROPS(DFF_FILE *file);
