/*
 * mvexpdlg.h -- the options dialog of a movie exporter (dialog 4920,
 * "Export Settings"): the exporter's settings, an atom container, edited
 * for the kinds of tracks the movie holds.
 *
 * Video (a movie with a video track): 'vide' { 'sptl' codec (u32), codec
 * component (u32, 0), depth (i16, 24), quality (u32, 0..1023); 'wdth' and
 * 'hegt' (16.16) }, the codec one of DV, Photo - JPEG, Animation and Video,
 * the quality shown in percent. Sound (a movie with a sound track): 'soun'
 * { 'ssct' 'twos', 'ssss' 16, 'sscc' 1 or 2, 'ssrt' the rate (16.16) }.
 * What the settings do not say opens as the exporter's defaults (the
 * movie's picture size, 2 channels at 48 kHz); atoms of a kind the movie
 * lacks are kept as they came. A movie without tracks shows both groups
 * disabled.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "media/movie.h"

struct CPWIND;
struct CPELEMENT;
struct MV_COMPONENT;

constexpr int32_t MV_EXPORT_DLOG = 4920;
// Elements of dialog 4920.
enum : uint16_t {
    MV_EXPDLG_E_OK = 1, MV_EXPDLG_E_CANCEL = 2, MV_EXPDLG_E_TITLE = 3, MV_EXPDLG_E_VIDEO = 4,
    MV_EXPDLG_E_DV = 5, MV_EXPDLG_E_JPEG = 6, MV_EXPDLG_E_ANIMATION = 7, MV_EXPDLG_E_RPZA = 8,   // radio group 1
    MV_EXPDLG_E_WIDTH = 9, MV_EXPDLG_E_HEIGHT = 10, MV_EXPDLG_E_QUALITY = 11, MV_EXPDLG_E_SOUND = 12,
    MV_EXPDLG_E_MONO = 13, MV_EXPDLG_E_STEREO = 14,                                             // radio group 2
    MV_EXPDLG_E_RATE = 15,
};
constexpr uint32_t MV_EXPORT_QUALITY_MAX = 1023;
constexpr int32_t MV_EXPORT_RATE_MIN = 1000, MV_EXPORT_RATE_MAX = 65535;   // what 16.16 holds

// Runs the dialog of exporter c over movie m on *settings (a flat atom
// container; empty: the defaults). 1 confirmed (*settings rewritten), 0
// cancelled (*settings untouched), or a negative MV_ERR_* (queued) when
// the dialog could not be shown.
int32_t MV_MOVIE_EXPORT_DO_USER_DIALOG(const MV_COMPONENT *c, MV_MOVIE m, std::vector<uint8_t> *settings);
uint32_t _MV_MOVIE_EXPORT_DIALOG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                      void *user);
