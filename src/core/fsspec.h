/*
 * fsspec.h -- CP_FSSPEC, the file specification (522 bytes), its extended
 * form FT_FSPEC_EXT (724 bytes) and the 16-byte Finder information.
 *
 * Other modules copy, store and allocate these at exactly these sizes; the
 * database engine keeps FT_FSPEC_EXT inside its settings records.
 *
 * A specification is (volume, directory id, name): a volume is a mount
 * point, directory 2 its root and 1 the root's parent (platform/fsys.h).
 * With an empty name it names the folder itself. The path field is a
 * remembered text; where volume and directory are both 0 and it holds an
 * absolute POSIX path, that path names the folder holding the object (or
 * the folder itself when the name is empty): the form for a path the file
 * layer could not name.
 *
 * The records are packed to 2 bytes, so parID (offset 2) and the other
 * 32-bit fields may lie unaligned for their type: read and write them by
 * value, never through a pointer or a reference (a call that fills an
 * int32_t *, std::min, a test's EXPECT_EQ). The compilers do not warn
 * about this for packing by pragma; go through a local.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/types.h"

#pragma pack(push, 2)
struct CP_FSSPEC {
    int16_t vRefNum;     // volume reference number; 0 = none
    int32_t parID;       // directory id of the containing folder; 2 = root
    uint8_t name[256];   // length-prefixed, may be empty
    char path[260];      // remembered textual path, C string
};
#pragma pack(pop)
static_assert(sizeof(CP_FSSPEC) == 522 && offsetof(CP_FSSPEC, path) == 262);

// FT_FSPEC_EXT flags.
enum : uint32_t {
    FT_FSPEC_SERVER = 1,   // the volume is a server volume
    FT_FSPEC_GUEST  = 2,   // log in as guest
    FT_FSPEC_FOLDER = 4,   // the specification names a folder
};

// A specification that also remembers how to reach its server volume.
// Strings are length-prefixed, up to 32 characters.
#pragma pack(push, 2)
struct FT_FSPEC_EXT {
    CP_FSSPEC spec;              // 0
    uint8_t volumeName[33];      // 522
    uint8_t server[33];          // 555
    uint8_t zone[33];            // 588 "*" for a server volume
    uint8_t user[33];            // 621
    uint8_t password[33];        // 654
    uint8_t serverVolume[33];    // 687
    uint32_t flags;              // 720 FT_FSPEC_*
};
#pragma pack(pop)
static_assert(sizeof(FT_FSPEC_EXT) == 724 && offsetof(FT_FSPEC_EXT, flags) == 720);

// Finder information (host order in memory).
struct FT_FINFO {
    uint32_t fdType;       // 0xFFFFFFFF with creator 0 marks a folder
    uint32_t fdCreator;
    uint16_t fdFlags;      // bit 15: alias
    CP_POINT fdLocation;
    int16_t fdFldr;
};
static_assert(sizeof(FT_FINFO) == 16 && offsetof(FT_FINFO, fdFldr) == 14);

constexpr uint32_t FT_TYPE_FOLDER = 0xFFFFFFFFu;
constexpr uint16_t FT_FLAG_ALIAS = 0x8000;
