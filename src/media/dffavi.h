/*
 * dffavi.h -- AVI files holding DV video in media file access ('mavi',
 * read only: writes are refused with a message).
 *
 * The description walks the RIFF chunks from the start (numbers
 * little-endian; a chunk is padded to even length):
 *   "RIFF" size form   entered when the form is 'AVI ', else the walk ends
 *   "LIST" size type   entered; 'movi' is skipped, its type's position + 4
 *                      becoming the movie base (an index offset o is the
 *                      chunk data at movie base + o)
 *   'avih' (56 bytes)  16 total frames, 28 suggested buffer size,
 *                      32 width, 36 height
 *   'strh' (56 bytes)  0 type ('vids', 'iavs', 'auds'), 4 handler
 *                      ('dvsd' in either byte order), 36 suggested buffer size
 *   'strf' (16..20)    a sound format: 0 format tag (1 = PCM), 2 channels,
 *                      14 bits per sample
 *   'idx1'             16-byte entries: chunk id, flags, offset, length
 * Every tag is logged at level 2. The file is described when the first
 * "00dc" entry of the index is a DV frame of 144000 or 120000 bytes; the
 * video chunks of the index, up to the main header's frame count, become
 * the frame index that sample reads use (read in pieces, so neither a
 * long index nor a size from the file asks for more memory than a piece).
 * A chunk whose size passes the file's end ends the walk.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "media/dff.h"

extern const DFF_FORMAT_DESC gDFF_AVI_FORMAT;

// The walk's reads: n bytes at pos into buf, 1 when all n were read.
typedef int32_t (*DFF_AVI_READER)(void *context, uint64_t pos, void *buf, uint32_t n);
// The walk over a file of `length` bytes into *desc, *dvType and *index
// (cleared first). 1 when a DV frame of the index was recognised.
int32_t _DFF_AVI_WALK(DFF_AVI_READER read, void *context, uint64_t length, DATA_DESCRIPTION *desc, uint8_t *dvType,
                      std::vector<DFF_AVI_FRAME> *index);
// 0, or the error of a file without a recognisable DV frame.
int32_t _DFF_AVI_DESCRIBE(DFF_FILE *file);
// One frame (the request's first sample) of data kind 'dv25'. 1 when queued.
int32_t _DFF_AVI_READ_SAMPLES(DFF_FILE *file);
