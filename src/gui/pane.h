/*
 * pane.h -- CP_PANE_: panes, sub-windows living in an area of another
 * window (the pages of a tab control, exchangeable parts of a form,
 * nested editors).
 *
 * A pane is a CPWIND of its own (hook, elements, Tab list, user data,
 * built from its own item list) without a view: it draws into its host
 * window's view inside the pane area of a container. A container belongs
 * to a host element of the host window (normally made a tab control) and
 * holds any number of panes, one of them selected and shown. It takes
 * over the host element's hook, the host window's hook and the view's
 * hook, so that clicks, keys, updates and every other message reach the
 * right pane. Containers nest: a pane may host containers of its own.
 *
 * Without option 32 only the selected pane exists as a window: selecting
 * another destroys the previous one (its hook sees 38 or 39, 9, 20, 19)
 * and creates the new one (18, 7, 8). With option 32 every pane exists
 * from its addition and selection only hides (9) and shows (7, 8).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"
#include "gui/element.h"
#include "gui/wind.h"

// Options.
enum : uint32_t {
    CP_PANE_O_VIEW    = 1,    // the area is the whole view (bottom 2000 with tabs)
    CP_PANE_O_ELEMENT = 2,    // the area is the host element's rectangle
    CP_PANE_O_NOTABS  = 4,    // no tab control: the host element's rectangle is the area
    CP_PANE_O_NOFRAME = 8,
    CP_PANE_O_TABS2   = 16,   // second tab style (variant 4)
    CP_PANE_O_KEEP    = 32,   // every pane lives from its addition on
    CP_PANE_O_FOLLOW  = 64,   // with 1: the panes follow the window's size
};

constexpr uint16_t CP_PANE_NONE = 65535;

struct CP_PANE_ENTRY {
    uint16_t ditlID;
    uint32_t paneID;
    CPWIND *window;        // null while not created
    CP_WIND_HOOK hook;
    void *userData;
    uint16_t elementCount; // items of the pane plus 1
    uint16_t position;
};

struct CPPANE {
    CPPANE *next, *prev;   // the host window's container list
    CPELEMENT *host;
    CPWIND *hostWindow;
    void *tabs;            // the tab control made on the host, null with option 4
    CP_ELEMENT_HOOK savedHook;
    void *savedHookData;
    uint32_t options;
    uint16_t hostIndex;
    CP_PANE_ENTRY *panes;  // growable array
    uint16_t count;
    uint16_t selected;     // position; CP_PANE_NONE
    CP_RECT area;          // in the host's view coordinates
};

/*
 * The tab control (controls subsystem, above this folder) and the element
 * values layer. Each may be null: no tab control is made, and what the
 * call would do is skipped (an element property is then written into the
 * element's own fields where it has one).
 */
struct CP_PANE_HANDLERS {
    // N_TB_INIT (tabs or null, window, element index, variant, 0) -> tabs.
    void *(*tbInit)(void *tabs, CPWIND *window, uint16_t index, int32_t variant, int32_t flags);
    void (*tbAddTab)(void *tabs, const uint8_t *title, uint16_t position, int32_t option);
    void (*tbSetTabState)(void *tabs, uint16_t position, int32_t state);
    // N_TB_HANDLE: tracks a click; the tab position chosen, or -1.
    int32_t (*tbHandle)(void *tabs);
    // CP_ELEMENT_SET_PROPERTY (window, index, property, value, pointer).
    uint32_t (*setProperty)(CPWIND *window, uint16_t index, uint32_t id, uint32_t value, void *p);
};
extern CP_PANE_HANDLERS gCP_PANE_HANDLERS;

CPPANE *CP_PANE_NEW(CPWIND *window, int32_t hostIndex, const CP_RECT *rect, int32_t options);
int32_t CP_PANE_ADD(CPPANE *pane, const uint8_t *tabTitle, uint32_t paneID, uint32_t ditlID, int32_t tabOption,
                    CP_WIND_HOOK hook, void *userData);
int32_t CP_PANE_SELECT(CPPANE *pane, int32_t paneID, uint32_t showInTabs);
uint32_t CP_PANE_GET_SELECTED(const CPPANE *pane);
CPWIND *CP_PANE_GET_SELECTED_WIND(const CPPANE *pane);
int32_t CP_PANE_SET_TAB_STATE(CPPANE *pane, int32_t paneID, uint32_t state);
int32_t CP_PANE_GET_POS(const CPPANE *pane, CP_RECT *out);
int32_t CP_PANE_SET_POS(CPPANE *pane, int32_t left, int32_t top, int32_t width, int32_t height);
int32_t CP_PANE_SET_RECT(CPPANE *pane, const CP_RECT *r);
CPPANE *CP_PANE_GET_PANE(const CPWIND *window);
void CP_PANE_KILL(CPPANE *pane);
uint32_t CP_PANE_SEND_MSG_TO_PANES(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                   uintptr_t b);
uint32_t CP_PANE_SEND_CONTAINER_MSG(CPPANE *pane, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                    uintptr_t b);

// The routing hooks.
uint32_t _CP_PANE_VIEW_EVENTS(CPVIEW *view, uint16_t msg, void *p, void *window);
uint32_t _CP_PANE_WIND_CONTAINER_EVENTS(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                        uintptr_t b, void *userData);
uint32_t _CP_PANE_WIND_CHILD_EVENTS(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                    uintptr_t b, void *userData);
uint32_t _CP_PANE_ELEMENT_HOOK(CPELEMENT *element, int16_t msg, int16_t a, void *data, void *hookData);
uint32_t _CP_PANE_CALL_CHILD(CPPANE *pane, CPWIND *paneWindow, int16_t msg, int16_t a, int16_t index,
                             CPELEMENT *element, uintptr_t b);

// The area a pane window shows in within its container: 0 when the window
// is no container's pane.
int32_t _CP_PANE_AREA(CPWIND *pane, CP_RECT *area);
