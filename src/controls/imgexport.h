/*
 * imgexport.h -- CP_IMAGE_EXT_DLG: the still-image export settings dialog.
 *
 * Edits the new size (width, height, a scale in percent and a switch that
 * keeps the proportions), the pixel format (menu 2200) and the file format
 * (menu 2201) of a still-image export, against the source image's size and
 * pixel format. Dialog 2201.
 *
 * The dialog's field and pop-up records are process-wide: one such dialog
 * is open at a time. Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/wind.h"

// The source image as the caller describes it.
struct CP_IMAGE_SOURCE {
    uint16_t width;
    uint16_t height;
    uint16_t pixelFormat;   // item of menu 2200
};

// The caller's export settings. Zero fields are filled with the defaults
// when the dialog starts, even when it is then cancelled.
struct CP_IMAGE_EXPORT_SETTINGS {
    int16_t width;          // new width in pixels; 0: the source width
    int16_t height;         // new height in pixels; 0: the source height
    int16_t pixelFormat;    // item of menu 2200; 0: the source's
    int16_t fileFormat;     // item of menu 2201; 0: item 3
    uint32_t callerWord;    // the caller's, never touched here
    // Set by CP_IMAGE_EXT_DLG. In memory only, so pointer-wide.
    const CP_IMAGE_SOURCE *source;
};

struct N_PU;

// Runs the dialog; 1 when it ended with OK (settings updated), else 0.
int32_t CP_IMAGE_EXT_DLG(const CP_IMAGE_SOURCE *source, CP_IMAGE_EXPORT_SETTINGS *settings);
// Enables the pixel formats the file format can write on the pop-up's menu
// and chooses the one the file format forces, if any.
void _CP_IMAGE_EXPORT_DLG_SETUP(N_PU *pixelPopup, int16_t fileFormat, int16_t sourcePixelFormat);
uint32_t _CP_IMAGE_EXPORT_DLG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                   void *user);
