/*
 * prefs.h -- system folders by kind, and preference files: one record per
 * key, its bytes exactly as they lie in memory (the records keep
 * themselves big-endian), in a file named after the key.
 *
 * Folder kinds of FT_GET_SYSTEM_PATH (0 in the read and write calls means
 * kind 2):
 *   2  preferences: the user's config folder ($XDG_CONFIG_HOME, else
 *      ~/.config), then the company folder of `ap`; kind 10 instead when
 *      `ap` asks for settings beside the application
 *   3  extensions ($XDG_DATA_HOME, else ~/.local/share)
 *   4  control panels (the config folder)
 *   5  start-up items (the config folder's "autostart")
 *   6  application menu items (the data folder's "applications")
 *   7  the desktop ($XDG_DESKTOP_DIR, else ~/Desktop)
 *   9  temporary items ($TMPDIR, else /tmp)
 *  10  "<application name> Settings" in the application's home folder
 *  11  "<application name> Data" in the application's home folder
 * Every kind then descends into the optional sub-folder; each folder is
 * made when missing. `--settings DIR` replaces the preferences folder
 * together with the application's own settings sub-folder: kinds 2 and 10
 * with that sub-folder (or none) are DIR, with another one DIR/sub-folder.
 *
 * Reading statuses: 0 not read (missing, unreadable), 1 read with the
 * expected size, 2 the file was shorter (only its bytes were read), 3 the
 * file was longer (the expected bytes were read).
 *
 * Writing replaces the file whole: a new file is written beside it, synced
 * and renamed over it, so a crash leaves the old record or the new one.
 * Preference files are readable and writable by their owner alone (0600).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"

int32_t FT_GET_SYSTEM_PATH(int16_t kind, CP_FSSPEC *out, const uint8_t *subFolder);
// Size 0 deletes the file. A folder specification, when given, replaces
// the kind.
// Replaces the file whole with count bytes of data, typed and created as
// given: a file beside it is written, synced and renamed over it, and the
// folder synced; on any failure the old file stays and `what` is reported.
// The file's permissions are `mode` (preference files: their owner's alone).
int32_t FT_WRITE_FILE_REPLACE(const CP_FSSPEC *spec, const void *data, uint32_t count, uint32_t type,
                              uint32_t creator, const char *what, uint32_t mode = 0644);
int32_t FT_PREFS_WRITE(const void *data, uint64_t size, const uint8_t *key, const uint8_t *subFolder, int16_t kind,
                       const CP_FSSPEC *folder);
// whole: a new memory block (core/memory.h) with the whole file, the
// caller's to free; `expected` is then the largest size the reader takes
// (0: FT_PREFS_WHOLE_MAX). A longer file gives its first bytes up to that
// size with status 3, and is kept aside as damaged.
constexpr uint64_t FT_PREFS_WHOLE_MAX = 16u << 20;
int32_t FT_PREFS_READ_EX(void *buffer, uint64_t expected, const uint8_t *key, const uint8_t *subFolder, int16_t kind,
                         void **whole, const CP_FSSPEC *folder);
int32_t FT_PREFS_READ(void *buffer, uint64_t expected, const uint8_t *key, const uint8_t *subFolder, int16_t kind,
                      void **whole, const CP_FSSPEC *folder);
// A damaged file kept aside: renamed to "<name>.damaged" (over an older
// one), and `what` filed once with the file's name and the detail (may be
// null). 1 when moved.
int32_t FT_KEEP_ASIDE(const CP_FSSPEC *spec, const char *what, const char *detail = nullptr);
// FT_KEEP_ASIDE for the preference file of a key (arguments as the reads').
int32_t FT_PREFS_KEEP_ASIDE(const uint8_t *key, const uint8_t *subFolder, int16_t kind, const CP_FSSPEC *folder,
                            const char *what, const char *detail);
// The application's settings folder: kind 2 with the settings sub-folder
// of `ap` (or the --settings folder). 0 when the application names no
// settings sub-folder and no --settings folder was given.
int32_t FT_GET_SETTINGS_FOLDER(CP_FSSPEC *out);
void *FT_READ_PREFS_VAR(const uint8_t *key, uint32_t creator, const uint8_t *subFolder);
