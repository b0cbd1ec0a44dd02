/*
 * adouble.h -- PFS_RSRC_, PFS_COMPANION_: a file's resource stream and
 * Finder information in its AppleDouble companion.
 *
 * A Linux file system keeps one stream per file. As on any file system
 * without a second stream, a file's resource stream lives in the companion
 * "._<name>" in the same folder, in the AppleDouble layout (version 2),
 * big-endian:
 *
 *   OFFSET SIZE DESCRIPTION
 *        0    4 magic 0x00051607
 *        4    4 version 0x00020000 (0x00010000 read as well)
 *        8   16 filler
 *       24    2 entry count n
 *       26 12*n entry descriptors: id, offset, length (4 bytes each)
 *
 * Entry 2 is the resource stream, entry 9 the 32 bytes of Finder
 * information (the first 16 are the file's type, creator, flags, location
 * and folder). Written here: entry 9 first, entry 2 last, entries of other
 * ids kept as they were. A companion from elsewhere may order its entries
 * any way; every offset and length is checked against the file's size.
 *
 * A companion belongs to its file: the file layer carries it when it
 * copies, moves, renames or deletes the file, and folder
 * listings leave it out. A file without a companion has an empty resource
 * stream; storing an empty stream with no Finder information removes the
 * companion.
 *
 * A companion that is not well formed is refused by every read. A write
 * that meets one sets it aside ("._<name>.damaged") and goes on with a new
 * one; a copy goes on without it. Either is told to
 * gPFS_COMPANION_HANDLERS, which the core fills to report it.
 *
 * Results are the platform's error codes (platform/fsys.h). Any thread may
 * call.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PFS_COMPANION_HANDLERS {
    // A damaged companion of `file` met by a write: set aside as `keptAs`,
    // or, when that is empty, left where it is and not copied. Any thread.
    void (*damaged)(const std::string &file, const std::string &keptAs);
};
extern PFS_COMPANION_HANDLERS gPFS_COMPANION_HANDLERS;

// The companion's path of a file's path.
std::string PFS_COMPANION_PATH(const std::string &path);
// A folder entry that is a companion ("._" and a name), never shown.
bool PFS_IS_COMPANION(const char *component);

// The whole resource stream; empty without a companion.
int16_t PFS_RSRC_READ(const std::string &path, std::vector<uint8_t> &out);
// Replaces the resource stream (the companion is rewritten whole).
int16_t PFS_RSRC_WRITE(const std::string &path, const uint8_t *data, size_t size);
// The resource stream's length.
int16_t PFS_RSRC_SIZE(const std::string &path, uint64_t *size);
// The first 16 bytes of the companion's Finder information (big-endian);
// PFS_ERR_NOT_FOUND without a companion or an entry 9.
int16_t PFS_COMPANION_FINFO(const std::string &path, uint8_t finfo[16]);

// Puts the 16 bytes of Finder information (big-endian) into the file's
// companion, the rest of it kept; without a companion only with `create`.
int16_t PFS_COMPANION_SET_FINFO(const std::string &path, const uint8_t finfo[16], bool create);

// An open resource stream: a memory file holding the stream's bytes (none
// with `empty`), positioned anywhere. PFS_RSRC_STORE writes what it holds
// back as the file's stream; the caller closes it.
int16_t PFS_RSRC_OPEN(const std::string &path, bool empty, int *fd);
int16_t PFS_RSRC_STORE(const std::string &path, int fd);

// The companion follows its file, after the file itself moved or was
// copied. A file without a companion leaves none at the other end
// (a stale one there is removed). A missing companion is no error.
int16_t PFS_COMPANION_MOVE(const std::string &from, const std::string &to);
int16_t PFS_COMPANION_COPY(const std::string &from, const std::string &to);
int16_t PFS_COMPANION_DELETE(const std::string &path);
// rmdir(2) for a folder whose listing is empty: companions left inside by
// files that are gone (nothing else) are removed with it. 0, or -1 with
// errno set as rmdir sets it.
int PFS_COMPANION_RMDIR(const std::string &dir);
