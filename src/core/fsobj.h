/*
 * fsobj.h -- CP_FS_OBJ_: what a CP_FSSPEC denotes, ":" paths, object
 * properties (sizes, dates, type and creator, lock, item count, name,
 * extension, the busy test) and flat folder iteration.
 *
 * A specification (volume, directory, name) is a named object when it has
 * all three, the folder itself when the name is empty, a volume alone when
 * only the volume is set (platform/fsys.h gives them their POSIX meaning).
 *
 * Results: 1/0. Failures other than "not found" are queued with location
 * "[CPFS]". Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

#include "core/cpt.h"
#include "core/fsspec.h"

// Validity bits (computed, never stored).
enum : uint32_t {
    CP_FS_OBJ_V_NAME     = 1,
    CP_FS_OBJ_V_DIR      = 2,     // a directory (and a volume)
    CP_FS_OBJ_V_VOLUME   = 4,
    CP_FS_OBJ_V_PATH     = 8,     // the path field is not empty
    CP_FS_OBJ_V_IS_NAMED = 32,    // a named object inside a folder
    CP_FS_OBJ_V_IS_DIR   = 64,    // a folder
    CP_FS_OBJ_V_IS_VOL   = 128,   // at least a volume
};

// CP_FS_OBJ_KIND results.
enum : int32_t {
    CP_FS_OBJ_KIND_NONE   = 0,
    CP_FS_OBJ_KIND_NAMED  = 1,
    CP_FS_OBJ_KIND_FOLDER = 2,
    CP_FS_OBJ_KIND_VOLUME = 3,
};

// Object flags: the flags word of the 16-byte object information.
enum : uint16_t {
    CP_FS_OBJ_F_FOLDER    = 2,
    CP_FS_OBJ_F_LOCKED    = 8,
    CP_FS_OBJ_F_IN_USE    = 16,
    CP_FS_OBJ_F_INVISIBLE = 32,
    CP_FS_OBJ_F_ALIAS     = 64,
};

// Property ids.
enum : uint32_t {
    CP_FS_OBJ_P_DATA_SIZE  = 1,    // u64
    CP_FS_OBJ_P_RSRC_SIZE  = 2,    // u64
    CP_FS_OBJ_P_TOTAL_SIZE = 3,    // u64
    CP_FS_OBJ_P_ITEM_COUNT = 6,    // u32
    CP_FS_OBJ_P_BUSY       = 7,    // u8
    CP_FS_OBJ_P_CREATOR    = 8,    // u32
    CP_FS_OBJ_P_TYPE       = 9,    // u32
    CP_FS_OBJ_P_LOCKED     = 10,   // u8, set only
    CP_FS_OBJ_P_CREATED    = 11,   // CPT
    CP_FS_OBJ_P_MODIFIED   = 12,   // CPT
    CP_FS_OBJ_P_ACCESSED   = 13,   // CPT
    CP_FS_OBJ_P_NAME       = 15,   // length-prefixed, 256 bytes
    CP_FS_OBJ_P_EXTENSION  = 20,   // length-prefixed, 6 bytes
};

// Iterator flags.
enum : uint32_t {
    CP_FS_OBJ_IT_ALL     = 1,   // also names starting with "." and invisible items
    CP_FS_OBJ_IT_FOLDERS = 2,   // folders only
    CP_FS_OBJ_IT_FILES   = 4,   // files only
};

// The object information returned by iterations: the Finder information
// with this layer's object flags in fdFlags; a folder has type 0xFFFFFFFF.
typedef FT_FINFO CP_FS_OBJ_INFO;

struct CP_FS_OBJ_ITERATOR {
    void *listing;             // the folder's names, read at the begin
    std::string *folderPath;   // the folder as a path
    CP_FSSPEC *specs;          // collected by ITERATOR_GET_ALL
    CP_FS_OBJ_INFO *infos;
    uint32_t capacity;
    uint32_t count;
    CP_FSSPEC folder;
    uint32_t collecting;
    uint32_t flags;            // CP_FS_OBJ_IT_*
    uint32_t word1, word2;     // the caller's
};

/* ---- specifications ----------------------------------------------------------- */

uint32_t _CP_FS_OBJ_SPEC_VALIDATE(const CP_FSSPEC *spec);
int32_t CP_FS_OBJ_KIND(const CP_FSSPEC *spec);
void CP_FS_OBJ_FSPEC_INIT(CP_FSSPEC *spec);
void CP_FS_OBJ_FSPEC_MAKE(int32_t kind, const CP_FSSPEC *source, const uint8_t *name, CP_FSSPEC *out);
int32_t CP_FS_OBJ_FSPEC_EQUAL(const CP_FSSPEC *a, const CP_FSSPEC *b);
// Flags: 16 names, 32 volume and directory, 64 volume (none: equal).
enum : uint32_t {
    CP_FS_OBJ_EQ_NAME = 16,
    CP_FS_OBJ_EQ_FOLDER = 32,
    CP_FS_OBJ_EQ_VOLUME = 64,
};
int32_t CP_FS_OBJ_EQUAL(const CP_FSSPEC *a, const CP_FSSPEC *b, uint32_t flags);
// Flag 4: make the sub-folder when it is missing.
int32_t CP_FS_OBJ_GET_CHILD(const CP_FSSPEC *folder, CP_FSSPEC *out, const uint8_t *name, uint32_t flags);
int32_t CP_FS_OBJ_GET_PARENT(const CP_FSSPEC *spec, CP_FSSPEC *out);
int32_t CP_FS_OBJ_VALIDATE_FILENAME(CP_FSSPEC *spec, uint8_t *name);
// The platform reference of an existing object: its path.
int32_t _CP_FS_OBJ_MAC_FSPEC2FSREF(const CP_FSSPEC *spec, std::string &ref);
int32_t _CP_FS_OBJ_MAC_FINDVOLUME(const uint8_t *name, int16_t *vRefNum);
// out: 257 bytes (the path is also zero-terminated).
int32_t CP_FS_OBJ_FSPEC_TO_PATHNAME(const CP_FSSPEC *spec, uint8_t *out, uint32_t flags);
int32_t CP_FS_OBJ_FSPEC_FROM_PATHNAME(CP_FSSPEC *out, const uint8_t *path, uint32_t flags);

/* ---- properties ------------------------------------------------------------------- */

int32_t _CP_FS_OBJ_INFO(const CP_FSSPEC *spec, CPT *modified, CPT *created, CPT *accessed, uint64_t *dataSize,
                        uint64_t *rsrcSize, uint32_t *kind, uint8_t *busy, uint32_t *itemCount);
int32_t CP_FS_OBJ_GET_PROPERTY(const CP_FSSPEC *spec, uint32_t id, void *out);
int32_t CP_FS_OBJ_SET_PROPERTY(const CP_FSSPEC *spec, uint32_t id, const void *value, uint32_t reserved,
                               uint32_t direct);
int32_t CP_FS_OBJ_EXISTS(const CP_FSSPEC *spec);

/* ---- iteration ----------------------------------------------------------------------- */

CP_FS_OBJ_ITERATOR *CP_FS_OBJ_ITERATOR_BEGIN(const CP_FSSPEC *folder, uint32_t flags, uint32_t *itemCount,
                                             uint32_t word1, uint32_t word2);
int32_t CP_FS_OBJ_ITERATOR_NEXT(CP_FS_OBJ_ITERATOR *it, CP_FSSPEC *spec, CP_FS_OBJ_INFO *info,
                                uint8_t *containerChanged, uint32_t *kind);
int32_t CP_FS_OBJ_ITERATOR_END(CP_FS_OBJ_ITERATOR **variable);
// The arrays are memory blocks (core/memory.h), the caller's to free.
uint32_t CP_FS_OBJ_ITERATOR_GET_ALL(CP_FS_OBJ_ITERATOR *it, const CP_FSSPEC *folder, CP_FSSPEC **specs,
                                    CP_FS_OBJ_INFO **infos, uint32_t flags, uint8_t *containerChanged);
