/*
 * desktop.h -- gDESKTOP: the screens attached to the machine, their union
 * (the desktop) and the main screen's usable area.
 *
 * Built from the display backend's screen list at core start-up and again
 * whenever the application comes back to the foreground; when it changed,
 * every view takes the depth of the screens it lies on. Windows place and
 * size themselves by the desktop rectangle and the main usable area, which
 * are also copied into `ap`.
 *
 * Views belong to the GUI foundation: this module reaches them through
 * gCP_DESKTOP_HANDLERS (null entries: no views).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

struct CPVIEW;

constexpr int CP_DESKTOP_MAX_SCREENS = 16;

struct CP_DESKTOP_SCREEN {
    CP_RECT size;          // (0, 0, height, width)
    CP_RECT bounds;        // global
    CP_RECT usable;        // without menu bar and docks
    uint16_t depth;        // bits per pixel
    uint16_t pixelFormat;  // drawing context's pixel-format code
    uint16_t depthIndex;   // drawing context's depth index
    uint8_t main;
};

struct CP_DESKTOP {
    CP_DESKTOP_SCREEN screens[CP_DESKTOP_MAX_SCREENS];
    uint16_t screenCount;
    CP_RECT desktop;       // union of all screens' bounds
    CP_RECT mainUsable;    // usable area of the main screen
    uint8_t displayServices;
};
extern CP_DESKTOP gDESKTOP;

// The depth values a view keeps in its drawing context.
struct CP_DESKTOP_VIEW_DEPTH {
    uint16_t depth, pixelFormat, depthIndex;
    uint8_t colour;        // the context's colour flag
};

struct CP_DESKTOP_HANDLERS {
    // gVIEWLIST, first to last.
    CPVIEW *(*firstView)(void);
    CPVIEW *(*nextView)(CPVIEW *view);
    // The view's global rectangle: its position and its context's size.
    int32_t (*viewRect)(CPVIEW *view, CP_RECT *global);
    void (*getDepth)(CPVIEW *view, CP_DESKTOP_VIEW_DEPTH *out);
    void (*setDepth)(CPVIEW *view, const CP_DESKTOP_VIEW_DEPTH *in);
    // _CP_VIEW_CLEANUP_STICKIES.
    void (*cleanupStickies)(void);
};
extern CP_DESKTOP_HANDLERS gCP_DESKTOP_HANDLERS;

// Depth values for a screen's pixel size; 0 for a size not in the table.
int32_t CP_DESKTOP_DEPTH_OF(int16_t pixelSize, uint16_t *depth, uint16_t *pixelFormat, uint16_t *depthIndex);

void CP_DESKTOP_GET_RECT(CP_RECT *out);
uint16_t CP_DESKTOP_SCREEN_COUNT(void);
int32_t CP_DESKTOP_SCREEN_RECT(int16_t n, CP_RECT *bounds, CP_RECT *size);
int32_t CP_DESKTOP_CHANGED(void);
int32_t CP_DESKTOP_APPLY_TO_VIEW(CPVIEW *view);
void CP_DESKTOP_UPDATE(void);
int32_t _CP_DESKTOP_INIT(void);
void _CP_DESKTOP_ACTIVATE(void);
void _CP_DESKTOP_KILL(void);
void _CP_DESKTOP_IDLE(void);
