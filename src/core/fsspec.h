/*
 * fsspec.h -- CP_FSSPEC, the file specification (522 bytes).
 *
 * Other modules copy, store and allocate it at exactly this size.
 * A specification with an empty name names the folder itself.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 2)
struct CP_FSSPEC {
    int16_t vRefNum;     // volume reference number; 0 = none
    int32_t parID;       // directory id of the containing folder; 2 = root
    uint8_t name[256];   // length-prefixed, may be empty
    char path[260];      // remembered textual path, C string
};
#pragma pack(pop)
static_assert(sizeof(CP_FSSPEC) == 522 && offsetof(CP_FSSPEC, path) == 262);
