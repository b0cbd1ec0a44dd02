/*
 * dirs.h -- FT_ folders and volumes: sub-folders by name, parents, numbered
 * items and listings, volume lists and space, ":" path names and relative
 * paths, and whole-tree copies.
 *
 * A ":" path is the volume's name, ":", each folder followed by ":", then
 * the object's name; a path starting with ":" is relative. No component of
 * a path may be empty in the middle ("::") or name a parent: every
 * component stays inside its folder.
 *
 * Main thread only; FT_COPY_TREE is not re-entrant.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"

// One mounted volume (74 bytes).
// Packed: flags lies at offset 2, read it by value (core/fsspec.h).
#pragma pack(push, 2)
struct FT_VOLUME_ENTRY {
    int16_t vRefNum;
    uint32_t flags;      // 1 locked; 8 locked and ejectable
    uint8_t name[34];    // length-prefixed
    uint8_t path[34];    // the name followed by ":"
};
#pragma pack(pop)
static_assert(sizeof(FT_VOLUME_ENTRY) == 74);

// (source, destination, Finder information, is folder, is alias, refcon)
// -> non-zero to copy the item.
typedef int32_t (*FT_COPY_TREE_PROC)(const CP_FSSPEC *src, const CP_FSSPEC *dst, const FT_FINFO *info,
                                     int32_t isFolder, int32_t isAlias, uint32_t refcon);

/* ---- folders -------------------------------------------------------------- */

int32_t FT_DIR_EQUAL(const CP_FSSPEC *a, const CP_FSSPEC *b);
int32_t FT_DIR_EXISTS(const CP_FSSPEC *spec);
int16_t FT_DIRNAME_FROM_DIRID(const CP_FSSPEC *spec, uint8_t *out);
void FT_GET_ROOT_FROM_DIRID(const CP_FSSPEC *spec, CP_FSSPEC *out);
int32_t FT_GET_PARENT_ID(const CP_FSSPEC *spec, CP_FSSPEC *out);
int32_t FT_GET_DIR_ID(const CP_FSSPEC *folder, const uint8_t *name, CP_FSSPEC *out, int32_t create);
uint32_t FT_COUNT_FILES_IN_DIR(const CP_FSSPEC *folder);
int16_t FT_GETNTH_FILE(const CP_FSSPEC *folder, uint32_t index, CP_FSSPEC *out, FT_FINFO *info,
                       int32_t resolveAliases);
// The arrays are memory blocks (core/memory.h), the caller's to free.
uint32_t FT_GET_FILES(const CP_FSSPEC *folder, CP_FSSPEC **specs, FT_FINFO **infos, int32_t resolveAliases);
int32_t FT_GET_DIRECTORY(CP_FSSPEC *spec);

/* ---- volumes ----------------------------------------------------------------- */

uint32_t FT_GET_VOLUMES(FT_VOLUME_ENTRY **out, uint32_t reserved);
int16_t FT_VOLNAME_FROM_VREF(const CP_FSSPEC *spec, uint8_t *out);
int16_t FT_VREF_FROM_VOLNAME(const uint8_t *name, CP_FSSPEC *spec);
int32_t FT_FIND_VOL(const uint8_t *name, int16_t *vRefNum);
// files: inodes in use (files and folders together); folders: 0, the
// platform does not count them apart.
int32_t FT_GETV_SPACE_INFO(int16_t vRefNum, uint64_t *freeBytes, uint64_t *total, uint64_t *used,
                           uint32_t *files, uint32_t *folders);
uint64_t FT_GETV_FREESPACE(int16_t vRefNum);
int32_t FT_GETV_INFO(int16_t vRefNum, uint8_t *serverCopy, uint8_t *serverVolume, uint8_t *catalogSearch);

/* ---- paths ----------------------------------------------------------------------- */

int16_t FT_FSSpec2PATHNAME(const CP_FSSPEC *spec, uint8_t *out);
int32_t FT_PATHNAME2FSSpec(const uint8_t *path, CP_FSSPEC *spec, int16_t vRefNum);
int32_t FT_SUBSTRACT_PATH(const CP_FSSPEC *base, const CP_FSSPEC *spec, uint8_t *out);

/* ---- tree copy ---------------------------------------------------------------------- */

int32_t FT_COPY_TREE(const CP_FSSPEC *src, const CP_FSSPEC *dst, FT_COPY_TREE_PROC callback, uint32_t refcon,
                     const uint8_t *newName, int32_t deleteEmpty);
