/*
 * dffdv.h -- raw DV streams in media file access ('dvc!' read and written;
 * the same raw writer writes '2yuv', 'DATA' and the per-track data files of
 * recordings): frame after frame, nothing else.
 *
 * Reading: the description is that of the first frame (DV_STD_FRAME2-
 * DATADESCRIPTION over the first 576000 bytes), the sample count the file's
 * length over the frame size. Sample reads go uncached into memory objects
 * of the file's pool; with DFF_OPEN_F_DV_WORKER their completions run on
 * the file's worker thread. Each completed read scans its first frame for
 * time code and captions into the record's DV metadata and, when the frame
 * has sound, takes it out into the record's own sound buffer (sized for
 * that frame) and sends event 9 before the read's event 3.
 *
 * Threading: a file's completions run one at a time (on the main thread or
 * on its own worker), and only they touch its metadata and sound buffer;
 * files share nothing.
 */
#pragma once
#include <cstdint>

#include "media/dff.h"

extern const DFF_FORMAT_DESC gDFF_DV_FORMAT;

constexpr uint32_t DFF_DV_DESCRIBE_BYTES = DV_FRAME_MAX;

// 0, or the error of a file that is not raw DV.
int32_t _DFF_DV_DESCRIBE(DFF_FILE *file);
int32_t _DFF_DV_READ_SAMPLES(DFF_FILE *file);
int32_t _DFF_DV_WRITE_SAMPLES(DFF_FILE *file, uint64_t first, uint64_t count, const void *data, uint64_t bytes,
                              MEM_OBJ *object);
// The memory object for a read of `bytes` from the file's pool (wired with
// DFF_OPEN_F_WIRED), its reference value `mark`; null when the pool has none.
// The reference value is cleared when the read's completion takes the
// object over.
MEM_OBJ *_DFF_DV_SAMPLE_BUFFER(DFF_FILE *file, uint64_t bytes, uintptr_t mark);
// At the stream's close: releases the objects still marked `mark`, those of
// reads the stream dropped without a completion.
void _DFF_DV_RELEASE_DROPPED(DFF_FILE *file, uintptr_t mark);
constexpr uintptr_t DFF_DV_READING = CP_FOURCC("rdDV");
