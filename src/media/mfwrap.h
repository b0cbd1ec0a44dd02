/*
 * mfwrap.h -- _DFF_WRAPPER_: the multi-file wrapper writer of media file
 * access. A recording whose format code has 0xFF in its top byte is a
 * reference movie (the file the caller names) whose tracks point at
 * samples in media files written beside it: a video file, optionally a
 * proxy video file, one audio file per channel or per stereo pair, and
 * optionally a time-code file. dff.cpp routes every write, control, header
 * and close call of such a file here.
 *
 * The reference movie is a playback object (qtplay.h): its tracks are made
 * when it exists, each initialised on its file's first data; sample
 * references are queued as the writes complete and enter the movie when it
 * is stored (when every file has started, at the header update interval
 * and at the end). The media files are ordinary media files whose events
 * come back to the per-file hook here.
 *
 * Names: the media files take the movie's name without its extension,
 * cleaned to one path component (FT_FIX_FILENAME), plus "p" (proxy) or the
 * audio file's ordinal, and the format's extension; they lie beside the
 * movie or in its child folder "media.dir" or "Media".
 *
 * Pre-record: with 'prer' frames, each file keeps a ring of the offsets of
 * its last frames and writes over its data region circularly until the
 * start (control 1); the start mark of every file is then the largest
 * sample count of all files + 1, and at that frame each file's ring enters
 * its track oldest first. From the start on every file writes past its
 * region, so the start frame never overwrites the oldest retained frame.
 *
 * Lifecycle: opening (1) -> every file answered -> movie made -> open (2)
 * -> (pre-record) -> recording -> closing -> closed (3: movie stored and
 * disposed) -> the wrapper file's close event; failed (0) when a file or
 * the movie cannot be made.
 *
 * Main thread only. The movie is edited here only while the object's task
 * thread has nothing of it queued or running.
 */
#pragma once
#include <cstdint>

#include "media/dff.h"

// Wrapper options beyond those of fileformat.h (the low 24 bits of the code).
enum : uint32_t {
    DFF_WRAP_PROXY        = 0x0080,    // a proxy video file too
    DFF_WRAP_TC_PRESET    = 0x0100,    // a time-code file holding the preset start time code only
    DFF_WRAP_TC_SHOWN     = 0x0200,    // the time-code track is shown
    DFF_WRAP_VIDEO_FORMAT = 0xF000,    // 0x1000 'mpg ', 0x2000 'DATA', 0x3000 '2yuv', 0xF000 none, else 'dvc!'
    DFF_WRAP_NO_DV_SPLIT  = 0x20000,   // DV sound stays in the video frames only
    DFF_WRAP_LR_LABELS    = 0x40000,   // mono files left and right alternately, pairs stereo
    DFF_WRAP_LOCKED       = 0x80000,   // the movie file is locked between stores
    DFF_WRAP_TC_SAMPLES   = 0x100000,  // a time-code file written from time-code samples
};
constexpr uint32_t DFF_WRAP_MAX_SLOTS = 20;
constexpr uint32_t DFF_WRAP_OPEN_SECONDS = 30;   // a synchronous creation waits this long

// Wrapper states.
enum : uint16_t { DFF_WRAP_FAILED = 0, DFF_WRAP_OPENING = 1, DFF_WRAP_OPEN = 2, DFF_WRAP_CLOSED = 3 };

// A time-code record handed to time-code writes (the preset's type is 'real').
struct DFF_WRAP_TC {
    uint32_t type;
    uint32_t flags;       // bit 0: drop frame
    uint16_t hours, minutes, seconds, frames;
    uint32_t timeScale, frameDuration;
};

// 1, or 0 when the format is not a wrapper or the wrapper cannot be made
// (after a failed synchronous open the record is released and *file cleared).
int32_t _DFF_WRAPPER_NEW(DFF_FILE **file);
// Control 1 starts (ends pre-record); others do nothing. 1.
int32_t _DFF_WRAPPER_CONTROL(DFF_FILE *file, uint32_t control);
// Stores the reference movie once every media file has started. 1.
int32_t _DFF_WRAPPER_WRITE_HEADER(DFF_FILE *file);
// Each video file whose proxy selector is `proxy` gets the data; unless
// split is off, each audio file gets its part of a DV frame's sound. 1.
int32_t _DFF_WRAPPER_WRITE_VIDEO_SAMPLES(DFF_FILE *file, uint64_t first, uint64_t count, const void *data,
                                         uint64_t bytes, MEM_OBJ *object, const DATA_DESCRIPTION *desc,
                                         uint16_t proxy);
// Every audio file gets the write unchanged. 1.
int32_t _DFF_WRAPPER_WRITE_AUDIO_SAMPLES(DFF_FILE *file, const void *data, uint32_t bytes, uint32_t position,
                                         MEM_OBJ *object, uint32_t channelMask, const DATA_DESCRIPTION *desc);
// The record (a DFF_WRAP_TC) as one frame-number sample of the first
// time-code file. 1.
int32_t _DFF_WRAPPER_WRITE_TC_SAMPLES(DFF_FILE *file, const void *record, uint32_t size,
                                      const DATA_DESCRIPTION *desc);
// The preset start time code is written again (after 'prtc' changed).
void _DFF_WRAPPER_RESET_TCPRESET(DFF_FILE *file);
// Closes every media file; the movie is stored and disposed once all have
// closed, then the wrapper file reports its close. 1; *file cleared.
int32_t _DFF_WRAPPER_CLOSE(DFF_FILE **file, uint32_t options);
// The wrapper's state (DFF_WRAP_*), its slot count, and a slot's file
// specification, format and channel mask: for those who inspect a
// recording. 0 when there is no such slot.
int32_t _DFF_WRAPPER_INFO(const DFF_FILE *file, uint16_t *state, uint16_t *slots);
int32_t _DFF_WRAPPER_SLOT_INFO(const DFF_FILE *file, uint16_t slot, CP_FSSPEC *spec, uint32_t *format,
                               uint32_t *mask);
