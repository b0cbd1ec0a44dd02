/*
 * mprsound.h -- the sound player and recorder kind (1): plays sound files
 * (AIFF, MP3, AAC) through the sound layer's players (media/smplay.h) and
 * records AIFF files through its recordings (media/smrec.h). Up to eight
 * play clips and one record clip are open at once; each open clip keeps
 * its sound player (or recording) and its file in its kind areas.
 *
 * Kind area: MPR_SOUND_AREA, the sound channel settings (the output
 * channel, then the capture set-up of the recordings), big-endian when
 * stored. Its fields are kind 1's part of "MPR Device Setup".
 *
 * Recording never touches an existing file until the recording is whole:
 * it goes to "<name>.part" beside the file and is renamed over it when the
 * recording has finished. The clip's name is one path component
 * (FT_FIX_FILENAME, no leading "."), in the home folder or in the folder
 * of the clip's path.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "media/acap.h"
#include "players/mpr.h"

// The kind area: one sound channel's settings.
struct MPR_SOUND_AREA {
    uint16_t outputChannel;    // the sound output device index (0 the default)
    uint8_t pad[2];
    ACAP_SETUP record;
};
static_assert(sizeof(MPR_SOUND_AREA) == 268 && offsetof(MPR_SOUND_AREA, record) == 4);

// Host order <-> stored, in place (its own inverse).
void MPR_SOUND_AREA_SWAP(uint8_t *kindArea);

// The settings dialog of the window storey (ui/players fills it): whether
// it was confirmed. Unfilled, edit setup answers 0.
struct MPR_SOUND_UI_HANDLERS {
    uint8_t (*editSetup)(MPR_SOUND_AREA *area);
};
extern MPR_SOUND_UI_HANDLERS gMPR_SOUND_UI;

// The recording's file beside the one it becomes.
constexpr const char *MPR_SOUND_PART_SUFFIX = ".part";
