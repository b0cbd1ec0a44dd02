/*
 * mprspec.h -- what a media player is asked to play: the clip record of
 * the players' commands (856 bytes, big-endian on the wire).
 */
#pragma once
#include <cstddef>
#include <cstdint>

/*
 * MPR_CLIPSPEC:
 *   OFFSET SIZE DESCRIPTION
 *   0      4    flags (MPR_CLIP_F_*)
 *   4      64   name, length-prefixed
 *   68     4    first material word (clip id in the content base)
 *   72     4    second material word, or the data handle (flag 0x100)
 *   80     256  path, length-prefixed
 *   336    4    time flags (MPR_CLIP_T_*)
 *   340    4    in point, SMPTE time word
 *   344    4    out point, SMPTE time word
 *   348    4    description time code (time flag 0x200)
 *   352    2    audio CD track number
 *   356    500  object address (zero-terminated) or a whole CLS_ADR
 */
enum : uint32_t {
    MPR_CLIP_F_NAME = 0x1,
    MPR_CLIP_F_MATERIAL = 0x2,
    MPR_CLIP_F_CLIP_NUMBER = 0x4,    // the device clip number at 72 is valid
    MPR_CLIP_F_PATH = 0x8,
    MPR_CLIP_F_SELECTION = 0x10,
    MPR_CLIP_F_URL = 0x80,
    MPR_CLIP_F_DATA = 0x100,
    MPR_CLIP_F_PASSED = 0x400,
    MPR_CLIP_F_CATALOGUE = 0x800,    // the catalogue number and category below are valid
    MPR_CLIP_F_GROWING = 0x1000,     // still growing (automatic clip detection)
};
enum : uint32_t {
    MPR_CLIP_T_IN = 0x1,
    MPR_CLIP_T_OUT = 0x2,
    MPR_CLIP_T_TRACK = 0x10,
    MPR_CLIP_T_DESCRIPTION = 0x200,  // the description time code at 348 is valid
};
// With MPR_CLIP_F_CATALOGUE, the last 44 bytes at 356 (past a whole
// CLS_ADR): the catalogue number (length-prefixed, 11 characters at most)
// and the catalogue category (31 at most).
constexpr uint32_t MPR_CLIP_CATALOGUE_NUMBER = 456;   // inside url
constexpr uint32_t MPR_CLIP_CATALOGUE_NUMBER_MAX = 11;
constexpr uint32_t MPR_CLIP_CATALOGUE_CATEGORY = 468;
constexpr uint32_t MPR_CLIP_CATALOGUE_CATEGORY_MAX = 31;
struct MPR_CLIPSPEC {
    uint32_t flags;
    uint8_t name[64];
    uint32_t material[2];
    uint32_t reserved76;
    uint8_t path[256];
    uint32_t timeFlags;
    uint32_t inPoint;
    uint32_t outPoint;
    uint32_t reserved348;
    uint16_t cdTrack;
    uint16_t reserved354;
    uint8_t url[500];
};
static_assert(sizeof(MPR_CLIPSPEC) == 856 && offsetof(MPR_CLIPSPEC, path) == 80 &&
              offsetof(MPR_CLIPSPEC, timeFlags) == 336 && offsetof(MPR_CLIPSPEC, url) == 356);
// Host order <-> big-endian, in place (its own inverse): the words and the
// track number; names, path and the bytes at 356 are left as they are.
void MPR_CLIPSPEC_SWIXEL(MPR_CLIPSPEC *clip);

// Data blocks a clip record names by a handle (flag 0x100, word 72).

// A copy of size bytes as a block named by a handle (0 when memory fails
// or there is nothing to copy).
uint32_t KELD_MATERIAL_DATA_NEW(const void *data, uint32_t size);
// The block of a handle, null when it is gone; size: its size.
void *KELD_MATERIAL_DATA_GET(uint32_t handle, uint32_t *size);
// Frees the block and clears the handle.
void KELD_MATERIAL_DATA_DISPOSE(uint32_t *handle);
