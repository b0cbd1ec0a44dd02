/*
 * ctxmenu.h -- CP_CTXM_: context menus shown on a secondary click
 * (Control-click or the second button) on a window or one of its
 * elements.
 *
 * Owners register which menu belongs to which element, for every window
 * of a class (by class id) or for one window; element index 0 stands for
 * the window itself. Without a registration, text fields and row views
 * (and user areas of text windows) get the standard Edit menu 2006. The
 * choice goes back to the element (element messages 21 and 22) or to the
 * window (window messages 63 and 62).
 *
 * Registrations live until they are unregistered: owners remove their
 * per-window ones when the window goes (window message 20 or 19).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

struct CPWIND;
struct CPMENU;

struct CP_CTXM_ENTRY {
    CPWIND *window;     // per-window registration; null for per-class
    uint32_t classID;   // per-class registration; 0 for per-window
    CPMENU *menu;       // shared by per-class entries of one menu id
    int16_t menuID;
    int16_t index;      // the element; 0 the window itself
};

// Element message 22's data: the chosen menu id, then the global point.
struct CP_CTXM_CHOICE {
    int16_t menuID;
    CP_POINT where;
};
static_assert(sizeof(CP_CTXM_CHOICE) == 6);

extern CP_CTXM_ENTRY *gCNTXTMENUS;   // growable array, registration order
extern uint16_t gNUM_CNTXTMENUS;
// Set by a row view when a secondary click on it turned into a drag.
extern uint8_t gCONTEXTDRAG;

int32_t CP_CTXM_REGISTER(uint32_t classID, int16_t index, int16_t menuID);
int32_t CP_CTXM_REGISTER_BY_WIND(CPWIND *window, int16_t index, int16_t menuID);
void CP_CTXM_UNREGISTER(uint32_t classID, int16_t index);
void CP_CTXM_UNREGISTER_BY_WIND(CPWIND *window, int16_t index);
// A content click: acts only when the modifier word is 16 (secondary).
int32_t CP_CTXM_HANDLE(CPWIND *window, uint16_t index);
// The context menu without the modifier test.
int32_t CP_CTXM_DO(CPWIND *window, uint16_t index);
int32_t _CP_CTXM_HANDLE(CPWIND *window, uint16_t index);

// Exit: every registration and its menu released.
void _CP_CTXM_KILL(void);
