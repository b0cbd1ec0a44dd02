/*
 * prmsetup.h -- the proxy format's dialog (3432): type, export settings,
 * chunk length, naming, size, the external transcoder's folders and
 * command line, the playout product's server, the track and the flags.
 *
 * The dialog edits a copy of the record; only OK writes it back, so the
 * buttons' settings, host and folders are undone by Cancel. Labels are
 * items of the manager's text list (3470).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/wind.h"

struct KELD_PRM_SETUP;

constexpr int32_t KELDPRM_SETUP_DLOG = 3432;
constexpr int16_t KELDPRM_TYPE_MENU = 3328, KELDPRM_NAMING_MENU = 3357;

enum : uint16_t {
    KELDPRM_SE_OK = 1, KELDPRM_SE_CANCEL = 2, KELDPRM_SE_TITLE = 3, KELDPRM_SE_HOST = 4, KELDPRM_SE_PLAYOUT = 5,
    KELDPRM_SE_CHUNK = 6, KELDPRM_SE_AUDIO_WHOLE = 7, KELDPRM_SE_VIDEO_WHOLE = 8, KELDPRM_SE_WHOLE_CLIP = 9,
    KELDPRM_SE_PER_TRACK = 10, KELDPRM_SE_REPLACE = 11, KELDPRM_SE_AUDIO_FROM_SOURCE = 12, KELDPRM_SE_NAMING = 13,
    KELDPRM_SE_AUDIO = 14, KELDPRM_SE_VIDEO = 15, KELDPRM_SE_TYPE = 16, KELDPRM_SE_EXTENSION = 17,
    KELDPRM_SE_TIMECODE = 18, KELDPRM_SE_WIDTH = 19, KELDPRM_SE_HEIGHT = 20, KELDPRM_SE_WATCH = 21,
    KELDPRM_SE_RETURN = 22, KELDPRM_SE_SUFFIX = 23, KELDPRM_SE_LIVE = 24, KELDPRM_SE_TRANSCODER = 25,
    KELDPRM_SE_COMMAND = 26, KELDPRM_SE_DELETE_WATCH = 27, KELDPRM_SE_DELAY = 29, KELDPRM_SE_PASS_THROUGH = 30,
    KELDPRM_SE_TRACK = 35, KELDPRM_SE_FILE_ONLY = 36,
};

// The proxy type at position v of the type pop-up (0 for a separator or
// past the table), and the first position of a type (0 none).
uint32_t KELDPRM_SETUP_TYPE_AT(uint16_t position);
uint16_t KELDPRM_SETUP_POSITION_OF(uint32_t type);

// Runs the dialog on a native record; 1 when it was closed with OK.
int32_t KELDPRM_EDIT_PXY_SETUP(KELD_PRM_SETUP *record);
// The edit hook of 'PXYT' 'DATA': the field's data (wire order) edited.
int32_t _KELDPRM_PXYT_EDIT_HOOK(void *hookParam);

uint32_t _KELDPRM_SETUP_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *user);
