/*
 * qtmtools.h -- QT_MOVIE_* tools over movie objects: a media file turned
 * into a movie file, the media files a movie references (whether it is a
 * wrapper), a time-code track with its '.qtc' file, and a text track.
 *
 * Text samples in the 29.97 formats count 1001 units of 30000 a frame;
 * other formats their whole frames per second.
 *
 * A time-code file holds one sample: the start time code's frame number as
 * a big-endian u32, type 'Cach', creator 'ZAZU'. Reference flags of the
 * analysis: 1 the movie references other files, 2 it holds media of its
 * own (both may be set).
 *
 * Every operation disposes a movie it opened on every path after the open.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/fsspec.h"
#include "media/qtmovie.h"

// Reference flags.
enum : uint32_t { QT_REFS_OTHER_FILES = 1, QT_REFS_OWN_MEDIA = 2 };
// Options of QT_MOVIE_APPEND_MOVIE_TRACK.
enum : uint32_t {
    QT_APPEND_AT_END       = 0x2,     // at the end of the destination track
    QT_APPEND_OVERWRITE    = 0x4,     // the destination duration deleted first
    QT_APPEND_CHANGE_SPEED = 0x8,     // the source scaled to the destination duration
    QT_APPEND_LETTERBOX    = 0x10,    // a video track letterboxed into the given size
    QT_APPEND_MODE_ALPHA   = 0x20,    // graphics mode straight alpha
    QT_APPEND_MODE_ALPHA_BLEND = 0x40,   // straight alpha blend
    QT_APPEND_MODE_BLEND   = 0x80,    // blend
    QT_APPEND_HIGH_QUALITY = 0x100,   // a video track's play hint
    QT_APPEND_PROXY        = 0x200,   // the source track's proxy when it has one
};
// Graphics modes the options give.
enum : int16_t { QT_GRAPHICS_BLEND = 0x20, QT_GRAPHICS_ALPHA = 0x100, QT_GRAPHICS_ALPHA_BLEND = 0x104 };
// Background kinds; 6 and above: the picture resource of that id.
enum : uint32_t { QT_BG_BLACK = 1, QT_BG_WHITE = 2, QT_BG_CHESS = 3, QT_BG_BARS = 4, QT_BG_FIRST_PICTURE = 6 };
constexpr int16_t QT_BG_CHESS_SQUARES = 20;   // across

// Time-code track options.
enum : uint32_t { QT_TC_OPT_SHOW = 0x1, QT_TC_OPT_NO_FILE = 0x2 };

// The file saved as a movie file at dest (null: beside it, its extension of
// 2 to 4 characters replaced by ".mov"). 1, or 0 for an empty or unreadable
// file or a movie that could not be written.
int32_t QT_MOVIE_FROM_FILE(const CP_FSSPEC *file, const CP_FSSPEC *dest);
// The data-reference test: the media's reference at index (1-based)
// resolved from *spec (in: where to start; out: the file). An unreadable
// reference gives 1 unjudged; a self reference sets flag 2, another alias
// flag 1; a self or non-alias reference gives 1. An alias that does not
// resolve gives 0; with testExists, whether the file exists.
int32_t _QT_MOVIE_ANALYZE_GET_DATAREF(MV_MEDIA media, int32_t index, CP_FSSPEC *spec, uint32_t *flags,
                                      int32_t testExists);
// 1 when the movie could be opened: its reference flags and, when files is
// given, every referenced file but the movie itself once (count too).
int32_t QT_MOVIE_ANALYZE_IS_WRAPPER(const CP_FSSPEC *movie, uint32_t *flags, std::vector<CP_FSSPEC> *files,
                                    uint16_t *count);
// A time-code track starting at tc (hours, minutes, seconds, frames) on the
// movie object, or on the movie file (opened, saved and disposed here).
// Width and height 0: the movie box's. 1 or 0.
// One text sample: the text (length-prefixed) and its duration in frames
// of the current time-code format.
struct QT_TEXT_ENTRY {
    const uint8_t *text;
    uint32_t frames;
};
// A text track of the entries, one sample each, white on black, centred,
// in a box of width x height (0: 360 x 40). 1, or 0 without a movie.
int32_t QT_MOVIE_ADD_TEXT_TRACK(QT_MOVIE *movie, const QT_TEXT_ENTRY *entries, uint32_t count, uint32_t unused,
                                int16_t width, int16_t height);
int32_t QT_MOVIE_ADD_TIMECODE_TRACK(const CP_FSSPEC *movieFile, QT_MOVIE *movie, const uint8_t tc[4],
                                    uint32_t options, int16_t width, int16_t height);

// Copies a segment of a track of the source movie (the object given, else
// opened from srcFile and disposed here) into dest: into the track of
// *destCode when that matches the source (media type; for sound channels,
// sample size and rate; for video its size), else into a new track (named
// by name when not empty). Frames count in the current time-code format;
// srcFrames 0 runs to the end of the track. A still (one unit long) is put
// destFrames times, one frame each. *destCode gets the track's code.
// true on success; a failed insertion says "[QT] InsertTrackSegment error".
bool QT_MOVIE_APPEND_MOVIE_TRACK(const CP_FSSPEC *srcFile, QT_MOVIE *dest, uint32_t srcCode, uint32_t *destCode,
                                 uint32_t srcIn, uint32_t srcFrames, uint32_t destIn, uint32_t destFrames,
                                 QT_MOVIE *source, uint32_t options, int16_t lbWidth, int16_t lbHeight, int16_t layer,
                                 const uint8_t *name);
// A background of that kind under the movie of an object in storage mode:
// one lossless frame on the track of layer 31660 (its media replaced when
// there is one) stretched over duration (movie time; 0: the movie's).
// Width and height 0: the object's natural box, else the movie box. false
// without enable, for kinds 0 and 5, or when the image is not made.
bool QT_MOVIE_SET_BACKGROUND(QT_MOVIE *movie, uint32_t kind, int16_t width, int16_t height, int64_t duration,
                             int32_t enable);
