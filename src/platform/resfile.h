/*
 * resfile.h -- PLAT_RESFILE: the resource stream of a document file.
 *
 * A file here has one stream. The resources a document carries beside its
 * data (a styled text's 'styl' record) are kept in the file's extended
 * attribute "user.keld.rsrc", a list of our own, big-endian:
 *
 *   OFFSET SIZE DESCRIPTION
 *        0    4 'KRSR'
 *        4    2 entry count n
 *        6    . n entries, each:
 *               +0  4 type
 *               +4  2 id
 *               +6  1 name length k, then k name bytes
 *               +.  4 data size s, then s data bytes
 *
 * File systems limit an attribute's size (one block, about 4 KB, on ext4);
 * a stream that does not fit, or a file system without user attributes,
 * makes the update fail and leaves the file's stream as it was. A stored
 * list that is not well formed is refused whole.
 *
 * Results are the platform's error codes (platform/fsys.h). Any thread may
 * call; one open stream belongs to one thread.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PLAT_RESFILE;

// Opens the stream of an existing file (a missing stream is an empty one).
int16_t PLAT_RESFILE_OPEN(const std::string &path, PLAT_RESFILE **out);
// A resource's bytes; PFS_ERR_NOT_FOUND (-43) when there is none.
int16_t PLAT_RESFILE_GET(const PLAT_RESFILE *f, uint32_t type, int16_t id, std::vector<uint8_t> &out);
// Adds a resource, replacing one of the same type and id; name
// length-prefixed or null.
int16_t PLAT_RESFILE_ADD(PLAT_RESFILE *f, uint32_t type, int16_t id, const uint8_t *name, const void *data,
                         uint32_t size);
// Writes the stream back to the file.
int16_t PLAT_RESFILE_UPDATE(PLAT_RESFILE *f);
void PLAT_RESFILE_CLOSE(PLAT_RESFILE **f);
