/*
 * clmprefs.h -- the logged-on user's preference blobs and their file.
 *
 * Modules keep settings per user as blobs named by a 32-bit key. The blobs
 * live while a user is logged on; the logon loads them from the user's
 * preference file "Pref " + user name + ".mac" and the logoff writes them
 * back. The file is a tagged chunk file, one chunk per blob:
 *
 *   OFFSET SIZE DESCRIPTION (big-endian)
 *   0      4    the blob's key
 *   4      4    the blob's size
 *   8      4    1
 *   12     size the blob
 *
 * A chunk whose size runs past the end of the file ends the reading.
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/fsspec.h"

struct KELDCLM_PREF_BLOB {
    uint32_t key;
    std::vector<uint8_t> data;
};

struct KELDCLM_PREFS {
    bool loggedOn = false;
    std::vector<KELDCLM_PREF_BLOB> blobs;
};

// The blob's data: a missing blob is made zero-filled with that size, one
// of another size resized (size 0: as it is). Null while nobody is logged
// on, or when the blob is missing and size is 0.
uint8_t *KELDCLM_READ_PREFERENCE(KELDCLM_PREFS *prefs, uint32_t key, uint32_t size);
// The blob's size; 0 when it is missing or nobody is logged on.
uint32_t KELDCLM_PREFERENCE_SIZE(const KELDCLM_PREFS *prefs, uint32_t key);
// Stores a copy under the key; nothing while nobody is logged on. Data
// inside the blob itself (its owner's changed block) stay as they are.
void KELDCLM_SAVE_PREFERENCE(KELDCLM_PREFS *prefs, uint32_t key, uint32_t size, const void *data);

// The file name for a user: one component, at most 63 characters.
void KELDCLM_PREF_FILE_NAME(const uint8_t *userName, uint8_t *out);
// Reads the blobs of the file (a missing or unreadable file gives none);
// 1 when the file was read.
int32_t KELDCLM_PREFS_LOAD(KELDCLM_PREFS *prefs, const CP_FSSPEC *file);
// Writes every blob; 1 when written. Nothing to write leaves the file.
int32_t KELDCLM_PREFS_WRITE(const KELDCLM_PREFS *prefs, const CP_FSSPEC *file, uint32_t creator);
