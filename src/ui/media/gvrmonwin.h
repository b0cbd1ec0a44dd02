/*
 * gvrmonwin.h -- a router's monitor window: its levels, their sources and
 * destinations in a tree with the port columns of gvrmon.h, and three
 * number fields (level, destination, source) with a button that sets that
 * crosspoint. Opened for each new router where windows exist (the media
 * folder's registration fills gGVR_MONITOR with these), statistics
 * refreshed by the router's one-second task.
 *
 * Main thread only. The tree's rows name ports by serial, so a row whose
 * port went shows nothing until the next idle rebuilds the rows.
 */
#pragma once
#include <cstdint>

#include "core/types.h"
#include "media/gvr.h"

struct CPWIND;
struct CPELEMENT;
struct N_TV;
struct N_TV_ITEM;

constexpr uint32_t GVR_MONITOR_DLOG = 3952;
constexpr uint32_t GVR_MONITOR_CLASS = CP_FOURCC("gvrn");
constexpr int16_t GVR_MONITOR_ICON_LEVEL = 3950;
constexpr int16_t GVR_MONITOR_ICON_DEST = 3951;
constexpr int16_t GVR_MONITOR_ICON_SOURCE = 3952;
constexpr uint16_t GVR_MONITOR_MIN_WIDTH = 300;
constexpr uint16_t GVR_MONITOR_MIN_HEIGHT = 400;

// Elements of the window.
enum : uint16_t {
    GVR_MON_E_TREE = 1,
    GVR_MON_E_LEVEL,
    GVR_MON_E_DEST,
    GVR_MON_E_SOURCE,
    GVR_MON_E_SET,
};

// Kinds of the tree's rows.
enum : uint32_t {
    GVR_MON_ROW_LEVEL = 1,
    GVR_MON_ROW_SOURCES,
    GVR_MON_ROW_DESTS,
    GVR_MON_ROW_SOURCE,
    GVR_MON_ROW_DEST,
};

// Makes, titles and shows r's window; 1 when it was made.
int32_t GVR_MONITOR_OPEN(GVR_ROUTER *r);
// Closes r's window, if it has one (the router is going).
void GVR_MONITOR_CLOSE(GVR_ROUTER *r);

// The window, tree and size hooks.
uint32_t _GVR_ROUTER_MONITOR_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *data);
int32_t _GVR_ROUTER_MONITOR_HOOK_TV(N_TV *tree, int32_t code, N_TV_ITEM *item, uint32_t userWord, uintptr_t a,
                                    uintptr_t b, uintptr_t c, uint32_t data);
uint32_t _GVR_ROUTER_MONITOR_CLEANUP(CPWIND *w, uint16_t *width, uint16_t *height);
