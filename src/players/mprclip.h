/*
 * mprclip.h -- clip specifications and files: a file's clip specification
 * (with its track number for an audio-CD track file, its object address
 * and its full path), the file a clip specification names, a clip's one
 * line of text, and whether a player plays a file. The pickers that use
 * them are windows (ui/players). The record itself is in mprspec.h.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"
#include "players/mpr.h"

// 1 when the path could be made; the specification is filled as far as it got.
int32_t MPR_FSPEC_TO_CLIPSPEC(const CP_FSSPEC *file, MPR_CLIPSPEC *clip);
// 1 when the file could be named (and, with mustExist, exists).
int32_t MPR_CLIPSPEC_TO_FSPEC(const MPR_CLIPSPEC *clip, CP_FSSPEC *file, int32_t mustExist);
// "name  [DUR hh:mm:ss:ff][TCIN ...][TCOUT ...]", length-prefixed (256 bytes).
void MPR_CLIPSPEC_TO_TEXT(const MPR_CLIPSPEC *clip, uint8_t *text);
// Whether the player plays files of that format (file given: its own format).
bool MPR_DEV_CAN_DO_THIS_FILE(const CP_FSSPEC *file, uint32_t format, uint32_t device);
