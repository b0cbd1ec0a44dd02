/*
 * commatfile.h -- what the material jobs read from a material's file: its
 * duration and selection by flavour, and the description of a movie file
 * (its tracks, the data files it references, a disabled extra video track).
 *
 * File properties by flavour:
 *   stills: one frame;
 *   'AIFF', 'dvc!', 'MooV', 'MooW': the media layer's description (read
 *     also when the description fails; then nothing is set);
 *   the media the movie layer opens ('MP3f', 'WAVE', 'm4a ', 'mavi',
 *     'wime', 'mp4 ', 'mpv ', 'mpa ', 'mpg '): the movie's duration; not
 *     read when the movie does not open or is empty;
 *   any other: nothing, read.
 * The selection's out point is the duration as time code, its in point 0;
 * artist, title, album and genre come from the movie's user data when the
 * movie layer opened the file.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "content/comreq.h"
#include "core/cpt.h"
#include "core/fsspec.h"

// The file's properties as a material job reads them; texts length-prefixed.
struct KELDCOM_CJOB_FILEPROPS {
    uint8_t baseName[64];
    uint8_t album[64], artist[64], title[64], mediaClass[64], number[64];
    CPD duration;
    KELDCOM_TRIM selection;   // the first 16 bytes of MEDI 'TRIM'
};
constexpr uint32_t KELDCOM_MEDI_TRIM_SIZE = 32;

// One track of a described movie: kind in the high 16 bits, number in the
// low 16; flags bit 0 enabled; the file that holds its data.
struct KELDCOM_MOVIE_TRACK {
    uint32_t code;
    uint32_t flags;
    CP_FSSPEC file;
    uint8_t hasFile;
};
struct KELDCOM_MOVIE_INFO {
    std::vector<CP_FSSPEC> referenced;   // each data file once, never the movie
    std::vector<KELDCOM_MOVIE_TRACK> tracks;
    uint8_t disabledVideo;               // an extra video track is disabled
};

// Fills the properties for the flavour; 1 when they count as read.
int32_t _KELDCOM_GET_FILE_PROPERTIES(const CP_FSSPEC *file, uint32_t flavour, KELDCOM_CJOB_FILEPROPS *props);
// Describes a movie file with its extended information; 0 when it cannot be.
int32_t KELDCOM_DESCRIBE_MOVIE(const CP_FSSPEC *file, KELDCOM_MOVIE_INFO *info);
// The start time code of the movie's time-code track; 0 without one.
int32_t KELDCOM_MOVIE_START_TC(const CP_FSSPEC *file, SMPTERec *tc);
// Whether the flavour is a movie file's ('MooV', 'MooW').
bool KELDCOM_FLAVOUR_IS_MOVIE(uint32_t flavour);
