/*
 * mvfile.h -- MV_ movie files: the 'moov' atom written and read, over our
 * own model (movie.h).
 *
 * A file we write is, in order:
 *   'ftyp'  brand 'qt  '
 *   'wide'  8 bytes, or nothing when 'mdat' needs a 64-bit size
 *   'mdat'  the samples the movie holds itself (self data references)
 *   'moov'  mvhd, trak (tkhd, edts/elst, tref, udta, mdia: mdhd, hdlr,
 *           minf: vmhd | smhd | gmhd, hdlr, dinf/dref, stbl: stsd, stts,
 *           stss, stsc, stsz, stco | co64), udta, imap
 * Versions 1 (64-bit times) are written where a time needs them, co64
 * where an offset does.
 *
 * A file is never changed where it lies: the new one is written beside it
 * under a temporary name, synced and renamed over it, so the old file stays
 * whole until the new one is; its resource companion ("._name") is a file
 * of its own and stays with the name.
 *
 * The reader checks every size, count and offset against its parent atom
 * and the file, caps what it allocates (movie.h's MV_MAX_*; a 'moov' of at
 * most MV_MAX_MOOV_BYTES) and ends at the first bad atom with
 * MV_ERR_BAD_FILE. Data references are resolved from the movie's file; one
 * that does not resolve gives MV_ERR_UNRESOLVED_REF while the movie still
 * opens. A file that is not a movie file but that the libraries read is
 * imported: its samples are referenced where they lie.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "media/movie.h"

constexpr uint64_t MV_MAX_MOOV_BYTES = 64u << 20;

// A new movie kept in the file at path; nothing is written until
// MV_UPDATE_MOVIE_IN_STORAGE. An existing file stays until then.
int32_t MV_CREATE_MOVIE_STORAGE(const std::string &path, MV_MOVIE *out);
// Writes the movie into its file (the samples it holds, then 'moov').
int32_t MV_UPDATE_MOVIE_IN_STORAGE(MV_MOVIE m);
// Writes the movie into another file, which becomes its file.
int32_t MV_PUT_MOVIE_INTO_FILE(MV_MOVIE m, const std::string &path);
// Writes n bytes at `at` of the file fd, all of them: false when it cannot.
bool MV_WRITE_ALL_AT(int fd, const uint8_t *bytes, size_t n, uint64_t at);
// Samples written as they come into a movie's own file: count samples of
// size bytes each (data holds count x size) as an 'mdat' atom of their own
// at *end of fd, added to md by reference (its description's data
// reference is the movie's own file); *end moves past the atom. 0, or
// MV_ERR_BAD_FILE when the file takes them not, or the layer's error.
int32_t MV_APPEND_SAMPLES_ATOM(int fd, uint64_t *end, MV_MEDIA md, const void *data, uint32_t size, uint32_t count,
                               uint32_t duration, const std::vector<uint8_t> &desc, bool sync);
// Opens the movie of a file: its 'moov' atom, or the one at offset when it
// is not 0. 0, MV_ERR_UNRESOLVED_REF with *out set (a data reference is
// missing: the movie opens all the same), or another MV_ERR_* with *out
// null.
int32_t MV_NEW_MOVIE_FROM_FILE(const std::string &path, uint64_t offset, MV_MOVIE *out);
// The two readers of MV_NEW_MOVIE_FROM_FILE: movie files, and the
// libraries' import. Both are thread safe unless marked otherwise; one that
// is not refuses a thread inside MV_ENTER_MOVIES_ON_THREAD with
// MV_ERR_NOT_THREAD_SAFE, and the caller reads again on the main thread.
enum : uint32_t { MV_READER_MOVIE = 0, MV_READER_IMPORT = 1 };
void MV_SET_READER_THREAD_SAFE(uint32_t reader, bool safe);
// The same over bytes in memory ('ptr ' data reference): the samples the
// movie holds itself are read from them.
int32_t MV_NEW_MOVIE_FROM_MEMORY(const uint8_t *bytes, size_t size, MV_MOVIE *out);
// The frame number of a time-code track's first sample and its definition.
int32_t MV_TIMECODE_TRACK_START(MV_TRACK t, int64_t *frame);
// The time code of a time-code media at a media time: the frame number it
// shows and the definition of its sample. 0, or a negative MV_ERR_*
// (queued) outside its samples or for a sample without a frame number.
struct MV_TIMECODE_DEF;
int32_t MV_TIMECODE_AT_TIME(MV_MEDIA md, int64_t mediaTime, MV_TIMECODE_DEF *def, int64_t *frame);
