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
