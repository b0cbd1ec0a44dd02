/*
 * resfile.h -- PLAT_RESFILE: the resources in a file's resource stream.
 *
 * The stream (kept in the file's companion, adouble.h) has the standard
 * resource-file layout, big-endian, so resources written here read
 * elsewhere and resource files from elsewhere read here:
 *
 *   header (16 bytes): data offset, map offset, data length, map length
 *   data: each resource a 4-byte length and its bytes
 *   map: 16 bytes (a copy of the header), 4 (next map), 2 (file
 *        reference), 2 attributes, 2 offset of the type list and 2 offset
 *        of the name list (both from the map's start);
 *        type list: count - 1 (2), then per type its code (4), resource
 *        count - 1 (2) and the offset of its reference list (2, from the
 *        type list's start);
 *        reference list entries (12 bytes): id (2), name offset (2, from
 *        the name list's start, 0xFFFF for none), attributes (1), data
 *        offset (3, from the data's start), 4 reserved;
 *        name list: length-prefixed names.
 *
 * Written here: the data at offset 256 after 240 reserved bytes, the map
 * after the data. An empty stream holds no resources. Every offset and
 * length read is checked; a stream that is not well formed is refused
 * whole.
 *
 * Results are the platform's error codes (platform/fsys.h). Any thread may
 * call; one open stream belongs to one thread.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PLAT_RESFILE;

// Opens the resources of an existing file (a missing stream is an empty one).
int16_t PLAT_RESFILE_OPEN(const std::string &path, PLAT_RESFILE **out);
// A resource's bytes; PFS_ERR_NOT_FOUND (-43) when there is none.
int16_t PLAT_RESFILE_GET(const PLAT_RESFILE *f, uint32_t type, int16_t id, std::vector<uint8_t> &out);
// The first resource of a type in the map's order, its id into *id.
int16_t PLAT_RESFILE_GET_FIRST(const PLAT_RESFILE *f, uint32_t type, int16_t *id, std::vector<uint8_t> &out);
// Adds a resource, replacing one of the same type and id; name
// length-prefixed, or null to keep a replaced resource's name.
int16_t PLAT_RESFILE_ADD(PLAT_RESFILE *f, uint32_t type, int16_t id, const uint8_t *name, const void *data,
                         uint32_t size);
// Writes the stream back to the file's companion.
int16_t PLAT_RESFILE_UPDATE(PLAT_RESFILE *f);
void PLAT_RESFILE_CLOSE(PLAT_RESFILE **f);
