/*
 * mvdref.h -- MV_ALIAS_* / MV_DATA_REF_*: data references, the movie
 * layer's names for the files samples live in.
 *
 * An 'alis' reference holds an alias record in the published version-2
 * layout (big-endian), so other readers of movie files can follow it:
 *
 *   OFFSET SIZE DESCRIPTION
 *   0      4    creator's type, zero
 *   4      2    record size
 *   6      2    version, 2
 *   8      2    kind: 0 file, 1 folder
 *   10     28   volume name, length-prefixed (27 characters at most)
 *   38     4    volume creation date
 *   42     2    volume signature 'H+'
 *   44     2    volume type, 0
 *   46     4    parent folder number (its inode's low 32 bits)
 *   50     64   file name, length-prefixed (63 characters at most)
 *   114    4    file number (its inode's low 32 bits)
 *   118    4    file creation date
 *   122    4    file type
 *   126    4    file creator
 *   130    2    levels from the movie's folder up to the common folder (-1: none)
 *   132    2    levels from there down to the file (-1: none)
 *   134    16   reserved
 *   150    ...  tagged items: tag (i16), length (u16), data padded to even;
 *               tag -1 ends the list. Ours: 0 parent folder name,
 *               2 the path as volume:folder:...:name, 14 the name in UTF-16,
 *               18 the path from the volume root, 19 the volume's root.
 *
 * Resolution, three attempts, each done as soon as the folder is found:
 *  (1) the volume mounted under the alias's volume name, then the path
 *      from its root;
 *  (2) the path as made: the volume root then recorded, then the path;
 *  (3) beside the movie: the levels of the record from the movie's folder,
 *      then a bounded search below the movie's folder by name (the file
 *      number decides between equal names).
 * A found folder without the file answers MV_ERR_FILE_NOT_FOUND (a file not
 * written yet: recordings reference their files before writing them); no
 * folder at all answers MV_ERR_UNRESOLVED_REF.
 *
 * A 'url ' reference holds a zero-terminated "file://" URL or a path
 * relative to the movie's folder.
 *
 * A 'ptr ' reference names a block of this process's memory the samples
 * are read from. Its bytes hold no address: a run's nonce (8 bytes), the
 * block's number (8) and its size (8), big-endian, so a file written with
 * one keeps it but only the run that made it can follow it; any other
 * (another run, a forgotten block, a changed size) answers
 * MV_ERR_UNRESOLVED_REF and no memory is ever read from a file's word.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "media/movie.h"

constexpr size_t MV_ALIAS_FIXED_SIZE = 150;
constexpr size_t MV_PTR_REF_SIZE = 24;

// An alias record for the file at `target` (it need not exist yet; its
// folder must). `from` is the movie file the record is kept in, for the
// levels; empty: none. 0, or a negative MV_ERR_* (queued).
int32_t MV_ALIAS_MAKE(const std::string &target, const std::string &from, std::vector<uint8_t> *out);
// The file an alias record names, searched from the movie at `from`
// (empty: none): 0 with *path, MV_ERR_FILE_NOT_FOUND with *path (the
// folder is there), MV_ERR_UNRESOLVED_REF or MV_ERR_BAD_FILE (queued).
int32_t MV_ALIAS_RESOLVE(const std::vector<uint8_t> &alias, const std::string &from, std::string *path);
// An 'alis' data reference to target (made relative to the movie `from`).
int32_t MV_DATA_REF_FROM_PATH(const std::string &target, const std::string &from, MV_DATA_REF *out);
// The folder of a path ("." for a bare name, "/" for the root's files).
std::string MV_PATH_FOLDER(const std::string &path);
// Resolves a data reference of a movie at `from` into ref->path; self
// references resolve to `from`. Answers as MV_ALIAS_RESOLVE.
int32_t MV_DATA_REF_RESOLVE(MV_DATA_REF *ref, const std::string &from);

// A 'ptr ' reference to size bytes at block, which the caller keeps alive
// and unchanged until MV_MEMORY_REF_FORGET. 0 or MV_ERR_PARAM (queued).
int32_t MV_MEMORY_REF_MAKE(const void *block, uint64_t size, MV_DATA_REF *out);
// Ends the block's registration; references to it no longer resolve.
void MV_MEMORY_REF_FORGET(const MV_DATA_REF &ref);
// size bytes from offset of a 'ptr ' reference's block into dst; false
// (nothing queued: the caller reports) when the block is not this run's
// or the range leaves it.
bool MV_MEMORY_REF_READ(const MV_DATA_REF &ref, uint64_t offset, void *dst, uint32_t size);
