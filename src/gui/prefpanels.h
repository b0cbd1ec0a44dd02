/*
 * prefpanels.h -- PP_: the preference-panel dialog's description, its
 * panels and the placement of the dialog's own elements.
 *
 * The application and its modules gather their settings pages ("panels")
 * in one PP_DIALOG: each panel is an item list with a window hook, shown
 * in the dialog's panel area while it is chosen in the list beside it.
 * The dialog's own elements are numbered 1000 (OK), 1001 (Cancel), 1002
 * (panel list), 1003 (the list's scroll bar), 1004 (panel frame) and 1005
 * (appearance button); panel items keep numbers below 1000.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/resources.h"
#include "core/types.h"
#include "gui/wind.h"

struct N_RV;

struct PP_PANEL {
    CP_CICON *icon;            // or null
    uint8_t name[32];          // length-prefixed, shown under the icon
    int16_t ditlID;
    CP_WIND_HOOK hook;
    void *refcon;              // the hook's user-data argument
    uint8_t crossedOut;
    uint32_t panelID;          // the owner's four-character code
    CP_DITL_ITEM *items;       // growable array of the loaded item list
};

struct PP_DIALOG {
    uint8_t standardPanels;    // shows the appearance button (1005)
    CPWIND *window;            // while the dialog runs
    N_RV *list;                // the panel list's row-view record, while the dialog runs
    PP_PANEL *panels;          // growable array, in the order added
    int16_t panelCount;
    uint8_t title[64];
    CP_RECT panelArea;
    int16_t widest;            // largest right edge of any panel item
    int16_t tallest;           // largest bottom edge of any panel item
    int16_t current;
};

// Element numbers of the dialog's own items 1..6.
enum : int16_t {
    PP_E_OK = 1000, PP_E_CANCEL, PP_E_LIST, PP_E_SCROLL, PP_E_FRAME, PP_E_APPEARANCE,
};

// A new zero-filled description with the title; null without memory.
PP_DIALOG *PP_INIT(uint32_t unused1, uint32_t unused2, const uint8_t *title);
void PP_ADD_STD_PREFS(PP_DIALOG *d);
// Appends a panel; nothing when its item list cannot be loaded or the
// array cannot grow.
void PP_ADD_PANEL(PP_DIALOG *d, const uint8_t *name, int16_t ditlID, int16_t iconID, CP_WIND_HOOK hook,
                  void *refcon, uint32_t panelID);
void PP_KILL(PP_DIALOG *d);

// A panel's items become elements numbered from 1; removing takes every
// element below 1000 (the dialog's own stay).
void _PP_APPEND_DITL(CPWIND *window, const CP_DITL_ITEM *items);
void _PP_REMOVE_DITL(CPWIND *window);

// Where the dialog's elements go for a window content rectangle (origin
// at its top left). rects[i] is element 1000 + i: on entry the items'
// rectangles of dialog 2001, on return their places. Sets the panel area
// and answers the window's new width and height.
void _PP_LAYOUT(PP_DIALOG *d, const CP_RECT *content, CP_RECT rects[6], int16_t *width, int16_t *height);
// The panel frame's title: the only panel's name and ":", or the
// dialog's title.
void _PP_FRAME_TITLE(const PP_DIALOG *d, uint8_t *out);
