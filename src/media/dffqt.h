/*
 * dffqt.h -- movie files ('MooV') in media file access: read through a
 * movie object or described by a streaming atom walker, and written as a
 * movie of one video track.
 *
 * Reading, full open: the movie object is opened with its data references
 * resolved; a reference that does not resolve ends the open with "[DFF QT]
 * Missing Referencefile". The description takes the first video track
 * (a DV codec is checked against its first sample), the 'tmcd' track's
 * start time code and, when the video is DV, the movie's sound mixed to
 * 48 kHz 16-bit big-endian PCM and written into each frame read (1920 per
 * 25-Hz frame; 1600, 1602, 1602, 1602, 1602 per five 30000/1001-Hz frames,
 * by the frame's number). Sample reads complete from a deferred callback.
 *
 * Reading, description only (DFF_OPEN_F_DESC_ONLY): the atom walker reads
 * at most DFF_MOV_READ_CHUNK bytes at a time and takes each byte in turn,
 * so an atom's header may straddle two reads; a payload it does not
 * interpret is passed over by moving the next read's offset. Payloads it
 * interprets ('mvhd', 'tkhd', 'elst', 'hdlr', 'vmhd', 'smhd', 'stsd',
 * 'text', 'tmcd', 'dref') are collected whole into a buffer of
 * DFF_MOV_COLLECT_MAX bytes; one that would not fit ends the walk with
 * "[QT PARSE] Buffer to small", except a 'dref', which is then passed over.
 * A 'text' atom beside a 'tmcd' atom in one track's base header counts
 * for the time code only. Safe forms: a data-reference entry smaller than its 12-byte header or
 * reaching past the 'dref' payload ends that 'dref''s entries; 'stsd'
 * fields past the payload are not read; a 64-bit atom size below 16 ends
 * the walk.
 *
 * Writing: the movie is made when the description is first given; with
 * video, one track whose media time scale is the time-code format's (30000
 * with sample duration 1001 for 29.97). Each video write is one sample;
 * its completion (event 4, error -1 and size 0 when it failed) comes from
 * a deferred callback. The close adds the media to the track and saves.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/fsspec.h"
#include "media/dff.h"

extern const DFF_FORMAT_DESC gDFF_MOV_FORMAT;

constexpr uint32_t DFF_MOV_READ_CHUNK = 8096;
constexpr uint32_t DFF_MOV_COLLECT_MAX = 50000;

// Track kind codes: kind in the high half, ordinal (from 1) in the low.
enum : uint32_t {
    DFF_MOV_KIND_VIDEO = 0x10000,
    DFF_MOV_KIND_SOUND = 0x20000,
    DFF_MOV_KIND_TEXT = 0x50000,
    DFF_MOV_KIND_TIMECODE = 0x60000,
};

struct DFF_MOV_TRACK {
    uint32_t kindCode;
    uint32_t trackId;
    uint32_t versionFlags;   // bit 0: enabled
    CP_FSSPEC firstFile;     // the first file the track references
    uint8_t hasFile;
    uint8_t stereo;
    uint16_t channels;
};

// What the walker learns beyond the data description.
struct DFF_MOV_INFO {
    std::vector<CP_FSSPEC> referenced;   // each file once; never the movie itself
    uint16_t videoTracks, videoEdits;
    uint16_t maxDataRefs;
    uint16_t soundTracks, soundEdits;
    uint16_t textTracks, timecodeTracks;
    uint16_t disabledVideo;   // a video track other than the first is disabled
    std::vector<DFF_MOV_TRACK> tracks;
};

// The summary of DFF_MOV_INFO kept in a file record's extended
// information (DFF_DESCRIBE_EXTENDED): the eight counts above, in order.
struct DFF_MOV_EXT_COUNTS {
    uint16_t referenced, videoTracks, videoEdits, maxDataRefs, soundTracks, soundEdits, textTracks,
        timecodeTracks, disabledVideo, trackCount;
};
static_assert(sizeof(DFF_MOV_EXT_COUNTS) <= DFF_EXT_INFO_SIZE);

// The walk's reads: n bytes at pos into buf, 1 when all n were read.
typedef int32_t (*DFF_MOV_READER)(void *context, uint64_t pos, void *buf, uint32_t n);

// Walks a movie file of `length` bytes; `movie` names it (messages, the
// references' search). desc and info may be null. *isMovie (may be null):
// a 'moov' or 'free' atom was met. resolve: data references are followed.
// 1, or 0 when the buffers cannot be had.
int32_t _DFF_MOV_PARSE(DFF_MOV_READER read, void *context, uint64_t length, const CP_FSSPEC *movie,
                       DATA_DESCRIPTION *desc, DFF_MOV_INFO *info, uint8_t *isMovie, int32_t resolve);

// Frames of the current time-code format in duration / timeScale seconds,
// truncated (30 drop frame counts at 29.97), the duration taken as rounded
// or cut to its unit: a frame ending less than a unit (at most half a
// frame) past it counts.
uint64_t QT_GETMOVIE_VIDEO_FRAMECOUNT(int64_t timeScale, int64_t duration);

// What a description-only open with DFF_OPEN_F_EXT_INFO of a movie file
// found; null for other records. Valid until the record is closed.
const DFF_MOV_INFO *DFF_MOV_GET_INFO(DFF_FILE *file);
// The media files a movie references (its own file never). 1 when the
// file is a movie file that could be described.
int32_t DFF_MOV_DESCRIBE_REFERENCES(const CP_FSSPEC *movie, std::vector<CP_FSSPEC> *referenced);
