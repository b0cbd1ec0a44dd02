/*
 * fileformat.h -- DEF_FILEFORMATS_: the file-format table, the detection
 * of a file's format from its name, its type or its first bytes, and the
 * conforming of a file's type, creator and name extension to a format.
 *
 * Every kind of file the system reads or writes is named by a format
 * code: a four-character code, or for the multi-file recordings the
 * wrapper writer makes a number with 0xFF in its top byte whose low 24
 * bits are the wrapper's options (DEF_WRAP_*).
 *
 * Invariants:
 *  (1) lookups by code, type or extension take the first row in table
 *      order: the code 'MooV' and the extension "mov" name row 1, the type
 *      'dvc!' row 0.
 *  (2) the rows the choice dialog offers are the leading rows with the
 *      choice flag set, and only those.
 *
 * Main thread only (files are opened and renamed through the core).
 */
#pragma once
#include <cstdint>
#include <span>

#include "core/fsspec.h"

struct DEF_FILEFORMAT {
    const char *name;
    uint32_t code;        // format code
    uint32_t type;        // file type
    uint32_t creator;
    const char *extension;   // without the dot
    uint32_t choice;      // 1: offered by the choice dialog
};
extern const std::span<const DEF_FILEFORMAT> gDEF_FILEFORMATS_TABLE;

constexpr uint32_t DEF_FILEFORMAT_UNKNOWN = 0x3F3F3F3F;   // '????'
// Wrapper recordings: the top byte, and the options of the low 24 bits.
constexpr uint32_t DEF_WRAP_MASK = 0xFF000000u;
enum : uint32_t {
    DEF_WRAP_AUDIO_COUNT  = 0x000F,   // audio channels; 0: no audio files
    DEF_WRAP_STEREO_PAIRS = 0x0010,   // audio files are stereo pairs
    DEF_WRAP_MEDIA_DIR    = 0x0020,   // media files in the child folder "media.dir"
    DEF_WRAP_MEDIA_FOLDER = 0x0040,   // media files in the child folder "Media"
};
inline bool DEF_FILEFORMAT_IS_WRAPPER(uint32_t code) { return (code & DEF_WRAP_MASK) == DEF_WRAP_MASK; }

// The format of an existing file: by its name extension (any letter
// case), else by its file type, else by its first bytes ("LEITCH" 'ldv1',
// FORM....AIFF 'AIFF', RIFF....WAVE 'WAVE'). DEF_FILEFORMAT_UNKNOWN when
// not recognised. name (may be null, 256 bytes): the row's name; for a
// file read but not recognised "Known Format"; untouched when the file
// could not be opened.
uint32_t DEF_FILEFORMATS_DETECT(const CP_FSSPEC *file, uint8_t *name);
// The format code of the first row with this extension (any letter case;
// length-prefixed, no dot), or 0.
uint32_t DEF_FILEFORMATS_EXT2TYPE(const uint8_t *extension);
// Gives the file the row's type and creator and, with fixName, makes its
// name end in the row's extension (an extension it has is replaced; the
// name never passes 63 characters): the file is renamed and file->name
// follows. 1; 0 when the code has no row (nothing changed) or the file
// could not be changed (reported).
int32_t DEF_FILEFORMATS_CONFORM(uint32_t code, CP_FSSPEC *file, int32_t fixName);
// Appends "." and the row's extension to a length-prefixed name (63
// characters at most), whatever it ends in. 1; 0 when the code has no row.
int32_t DEF_FILEFORMATS_ADD_EXTENSION(uint32_t code, uint8_t *name);
// The first row of a format code, or null.
const DEF_FILEFORMAT *DEF_FILEFORMATS_ROW(uint32_t code);
// The number of leading rows the choice dialog offers.
uint32_t DEF_FILEFORMATS_CHOICE_COUNT(void);

// Registers with the core's extension map (FT_FILETYPE_REGISTER) each
// extension of the table the map does not know, with the type of its
// first row; an extension the map knows keeps its type. Idempotent.
void DEF_FILEFORMATS_REGISTER_TYPES(void);
