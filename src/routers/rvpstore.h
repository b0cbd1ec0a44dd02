/*
 * rvpstore.h -- RVP_SAVE, RVP_LOAD, RVP_OPEN: a value-point track set as a
 * stream of tagged chunks, in a memory block (a timeline keeps it in its
 * record) or in a 'levl' file.
 *
 * Every chunk is a 12-byte head, big-endian (tag, size of the data in
 * bytes, count), then its data:
 *
 *   "RVPv"  2        u16 version, written as 1
 *   "RVPc"  2        u16 track count N; then N times, in track-list order:
 *   "RVPi"  4        u32 track id
 *   "RVPp"  16       RVP_TRACK_PROPERTIES (f32 min, f32 max, 3 x u16 colour,
 *                    2 reserved bytes as they are)
 *   "RVPa"  8 x n    n atoms (u32 frame, f32 value); count n
 *
 * The writer fills every head from one record: the count of "RVPv",
 * "RVPc" and the first track's "RVPi" and "RVPp" is 1, a later track's
 * that of the "RVPa" before it. Readers ignore those counts. The data is
 * written big-endian; a version above 255 marks a stream whose data fields
 * are little-endian (heads stay big-endian). Loading links each track at
 * the head, so a loaded set lists its tracks in reverse stored order.
 *
 * Readers take nothing on trust: every chunk must have its exact size (2,
 * 2, 4, 16, 8 x count), lie wholly inside the block (MEM_GET_SIZE_PTR) or
 * the file, and come in order; a count whose atoms would not fit 32 bits
 * is refused before anything is allocated. The reader stops after the
 * counted tracks, so a zero-padded field is never read beyond the stream.
 * A load that fails part way keeps the tracks read so far.
 *
 * A file is written beside its target under a name of its own, synced and
 * renamed over the target: a failed save leaves the old file whole.
 *
 * Threading: main thread. With the asynchronous flag a worker thread
 * (CP_ASYNC_NEW_THREAD) reads or writes the file while the set is busy
 * (rvp.h, invariant 4); the file is opened and closed, the tracks added
 * and the owner told on the main thread, in the completion.
 */
#pragma once
#include <cstdint>

#include "core/types.h"
#include "routers/rvp.h"

// Storage kinds.
enum : uint32_t {
    RVP_KIND_MEMORY = 0,   // a memory block (core/memory.h), the caller's
    RVP_KIND_FILE   = 1,   // a file named by a CP_FSSPEC
};

// Results of the file workers.
constexpr int32_t RVP_RESULT_OK = 0;
constexpr int32_t RVP_RESULT_READ_FAILED = int32_t(CP_FOURCC("REr1"));
constexpr int32_t RVP_RESULT_WRITE_FAILED = int32_t(CP_FOURCC("REr2"));

// The file's type and creator ("Level File", extension "lvl").
constexpr uint32_t RVP_FILE_TYPE = CP_FOURCC("levl");
constexpr uint32_t RVP_FILE_CREATOR = CP_FOURCC("KeLd");

// Chunk tags.
constexpr uint32_t RVP_TAG_VERSION = CP_FOURCC("RVPv");
constexpr uint32_t RVP_TAG_COUNT = CP_FOURCC("RVPc");
constexpr uint32_t RVP_TAG_ID = CP_FOURCC("RVPi");
constexpr uint32_t RVP_TAG_PROPERTIES = CP_FOURCC("RVPp");
constexpr uint32_t RVP_TAG_ATOMS = CP_FOURCC("RVPa");
constexpr uint16_t RVP_STREAM_VERSION = 1;

// Fails on a missing or busy set and while the transport runs. Memory:
// destination is a void * that gets the new block (null first). File:
// destination is a CP_FSSPEC, remembered by the set. Message 3 or 4.
int32_t RVP_SAVE(uint32_t setId, uint32_t kind, void *destination, int32_t asynchronous);
// Removes every track (message 6 each), then loads: memory from the block
// at source, file from the CP_FSSPEC at source. Message 0 or 1; a failed
// asynchronous load closes the set.
int32_t RVP_LOAD(uint32_t setId, uint32_t kind, const void *source, int32_t asynchronous);
// A new set (as RVP_NEW, without message 0) loaded as RVP_LOAD loads; a
// load that fails at once closes it (message 2) and answers 0.
uint32_t RVP_OPEN(uint32_t kind, const void *source, int32_t asynchronous, RVP_OWNER_HOOK hook, uint32_t refcon,
                  uint32_t flags);
