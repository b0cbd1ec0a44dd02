/*
 * files.h -- FT_: file types and extensions, file names, specifications and
 * whole-file operations (information, delete, rename, copy, file panels).
 *
 * Names are length-prefixed Latin-1 strings. Results: bool calls answer
 * 1/0, the others the platform's error code (0 = no error).
 * Main thread only, except where a function says otherwise.
 */
#pragma once
#include <cstdint>
#include <string>

#include "core/async.h"
#include "core/cpt.h"
#include "core/fsspec.h"

// One entry of the file-type map (84 bytes).
struct FT_FILETYPE_ENTRY {
    uint8_t description[64];   // length-prefixed
    uint32_t type;
    uint8_t extension[16];     // length-prefixed, no leading "."
};
static_assert(sizeof(FT_FILETYPE_ENTRY) == 84);

// The registered types (a growable array), in registration order, never
// shrunk.
extern FT_FILETYPE_ENTRY *gFTMAP;
extern uint16_t gNUMFT;

/*
 * The file panels live in the controls layer; it fills these at start-up.
 * Until it does, the panels answer 0 (nothing chosen).
 */
struct FT_HANDLERS {
    int32_t (*storeFile)(CP_FSSPEC *spec, const uint8_t *prompt);
    int32_t (*selectFile)(CP_FSSPEC *spec, const uint8_t *prompt, const uint32_t *types, uint32_t count);
    int32_t (*selectDirectory)(CP_FSSPEC *spec, const uint8_t *prompt, uint32_t flags);
};
extern FT_HANDLERS gFT_HANDLERS;

// Fills the platform's table of companion reports (platform/adouble.h): a
// damaged resource companion set aside or left out of a copy is filed as
// one message. The core's start-up calls it.
void _FT_REGISTER(void);

/* ---- type codes and extensions ------------------------------------------ */

void FT_OSType_TO_TEXT(uint32_t code, uint8_t *out);
// Pads text in place with "?" to 4 characters (it needs 5 bytes).
uint32_t FT_TEXT_TO_OSType(uint8_t *text);
int32_t FT_FILETYPE_REGISTER(uint32_t type, const uint8_t *extension, const uint8_t *description);
uint32_t FT_EXT2OSType(const uint8_t *name);
// out: "." and the extension, or empty (16 bytes are enough).
void FT_OSType2EXT(uint32_t type, uint8_t *out);
void FT_FIX_FILETYPE(const uint8_t *name, uint32_t *type);
// out: up to 32 characters (33 bytes).
int32_t FT_GET_FILENAME_EXTENSION(const uint8_t *name, uint8_t *out);

/* ---- file names (in place) -------------------------------------------- */

// "/" and ":" -> "_", "#" -> "-", outside 32..126 -> "_"; a name that would
// still mean this folder or its parent ("", ".", "..") becomes "_".
void FT_FIX_FILENAME(uint8_t *name);
void FT_FIKS_FILENAME(uint8_t *name);

/* ---- specifications ----------------------------------------------------- */

void FT_INIT_SPEC(CP_FSSPEC *spec);
void FT_FSSpec_COPY(const CP_FSSPEC *src, CP_FSSPEC *dst);
void FT_FSSpec_COPY_DIR(const CP_FSSPEC *src, CP_FSSPEC *dst);
int32_t FT_FSPEC_MAKE(FT_FSPEC_EXT *out, const CP_FSSPEC *in);
int32_t FT_FSPEC_RESOLVE(FT_FSPEC_EXT *ext);
int16_t FT_RESOLVE_ALIAS(CP_FSSPEC *spec);

// The bridge to POSIX paths. FT_SPEC_TO_PATH gives the path of the object
// (or folder) a specification names; FT_PATH_TO_SPEC the specification of
// an existing path: (its folder, its name), or with asFolder set and a
// folder at the path, the folder specification (its own id, empty name).
int16_t FT_SPEC_TO_PATH(const CP_FSSPEC *spec, std::string &path);
int16_t FT_PATH_TO_SPEC(const char *path, CP_FSSPEC *spec, int32_t asFolder);

/* ---- whole files -------------------------------------------------------- */

int32_t FT_GET_FINFO(CP_FSSPEC *spec, CPT *modified, CPT *created, FT_FINFO *info, uint64_t *dataSize,
                     uint64_t *rsrcSize);
int32_t FT_GET_FINFO_OLD(CP_FSSPEC *spec, CPT *modified, CPT *created, FT_FINFO *info, uint32_t *dataSize,
                         uint32_t *rsrcSize);
int32_t FT_FILE_EXISTS(const CP_FSSPEC *spec);
int32_t FT_SET_FINFO(const CP_FSSPEC *spec, const CPT *modified, const CPT *created, const FT_FINFO *info);
int32_t FT_FILE_DATA_EQUAL(const CP_FSSPEC *a, const CP_FSSPEC *b);
int32_t FT_DELETE(const CP_FSSPEC *spec);
int16_t FT_RENAME(const CP_FSSPEC *spec, const uint8_t *oldName, const uint8_t *newName);
// A copy that could not be completed answers 0.
int32_t FT_COPY(const CP_FSSPEC *src, const CP_FSSPEC *dst, int32_t data, int32_t rsrc);
// FT_COPY, then (when it worked) the callback 2 seconds later.
int32_t FT_COPY_ASYNC(const CP_FSSPEC *src, const CP_FSSPEC *dst, int32_t data, int32_t rsrc,
                      CP_ASYNC_CALLBACK callback, uintptr_t refcon);
int32_t FT_SFSAVE(CP_FSSPEC *spec, const uint8_t *prompt);
int32_t FT_SFOPEN(CP_FSSPEC *spec, const uint8_t *prompt, const uint32_t *types, uint32_t count);

// Makes a file with type and creator when it is missing (an existing file
// is left as it is): the platform's create call.
int16_t FT_CREATE(const CP_FSSPEC *spec, uint32_t creator, uint32_t type);
