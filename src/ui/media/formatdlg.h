/*
 * formatdlg.h -- the file-format choice dialog: the formats a recording
 * or an export can be written in (the leading choice rows of the
 * file-format table), and for a wrapper format the options its code
 * carries, shown on two radio groups.
 *
 * The buttons only show the selected code's options; the dialog returns
 * the code of the selected row, never one rebuilt from the buttons.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

struct CPWIND;
struct CPELEMENT;
struct N_RV;

constexpr int32_t DEF_FILEFORMATS_DLOG = 1040;
constexpr int16_t DEF_FILEFORMATS_STR = 1040;   // its string list
// Elements of dialog 1040.
enum : uint16_t {
    DEF_FMT_E_OK = 1, DEF_FMT_E_CANCEL = 2, DEF_FMT_E_LABEL = 3, DEF_FMT_E_LIST = 4, DEF_FMT_E_LIST_BAR = 5,
    DEF_FMT_E_BESIDE = 6, DEF_FMT_E_MEDIA_DIR = 7, DEF_FMT_E_MEDIA_FOLDER = 8,   // radio group 2: media files
    DEF_FMT_E_STEREO = 9, DEF_FMT_E_MONO = 10, DEF_FMT_E_NO_AUDIO = 11,          // radio group 1: audio files
};
enum : int32_t { DEF_FMT_GROUP_AUDIO = 1, DEF_FMT_GROUP_MEDIA = 2 };

// The hook record: the current code in, the chosen one out.
struct DEF_FILEFORMATS_CHOICE {
    uint32_t code;
    N_RV *list;
};

// Runs the dialog on *code: 1 when confirmed (a selected row's code is
// stored; none selected leaves *code), 0 when cancelled (*code untouched).
int32_t DEF_FILEFORMATS_CHOOSE(uint32_t *code);
uint32_t _DEF_FILEFORMATS_CHOOSE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                      void *user);
void _DEF_FILEFORMATS_CHOOSE_RV(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell,
                                uint32_t colour);
