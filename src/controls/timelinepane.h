/*
 * timelinepane.h -- the timeline's standard view pane 'NTSV' and its list
 * view pane 'NTLV': the controls around the track area, their layout, the
 * fields, the slider as shuttle or scroll bar, and the redraw after
 * updates and scrolls.
 *
 * The pane's window hook lays out the track area (element 7, the row view)
 * and the controls around it, turns presses, slider moves and typed
 * entries into property changes and hands mouse work, keys, Edit commands,
 * drops and the context menu to timelinemouse.cpp. The property setters of
 * timeline.cpp call the refreshers below so that fields, slider, buttons
 * and drawing follow every change.
 *
 * Invariants:
 *  (1) tl->paneWindow is the standard pane's window from its message 18
 *      to its kill; every refresher does nothing while it is null.
 *  (2) tl->slider is element 3's record (owned by the element); it is made
 *      anew when the slider mode changes.
 *  (3) tl->filling is set while the control writes its own fields, so the
 *      value reports those writes cause are not taken for typed entries.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "controls/timeline.h"
#include "gui/pane.h"

// Elements of the standard pane (item list 2040).
enum : uint16_t {
    N_TIMELINE_E_BACK = 1, N_TIMELINE_E_FORWARD, N_TIMELINE_E_SLIDER, N_TIMELINE_E_ZOOM_OUT, N_TIMELINE_E_ZOOM_RESET,
    N_TIMELINE_E_ZOOM_IN, N_TIMELINE_E_TRACKS, N_TIMELINE_E_VBAR, N_TIMELINE_E_GOTO, N_TIMELINE_E_START_DATE,
    N_TIMELINE_E_START_TIME, N_TIMELINE_E_SPAN, N_TIMELINE_E_DRAG_TOOL, N_TIMELINE_E_SELECT_TOOL,
    N_TIMELINE_E_TRIM_TOOL, N_TIMELINE_E_END_DATE, N_TIMELINE_E_END_TIME, N_TIMELINE_E_LENGTH,
    N_TIMELINE_E_CUSTOM, N_TIMELINE_E_HEIGHT_UP, N_TIMELINE_E_HEIGHT_DOWN,
};

// Resources of the control.
constexpr int16_t N_TIMELINE_MENU_CONTEXT = 2013;
constexpr int16_t N_TIMELINE_MENU_VIEWS = 211;
constexpr int16_t N_TIMELINE_MENU_TRACKS = 210;
constexpr int16_t N_TIMELINE_ICON_ZOOM_RESET = 2045;
constexpr int16_t N_TIMELINE_ICON_SELECT = 2046;
constexpr int16_t N_TIMELINE_ICON_TRIM = 2047;
constexpr int16_t N_TIMELINE_ICON_GOTO = 2049;
constexpr int16_t N_TIMELINE_ICON_DRAG = 2050;
constexpr int16_t N_TIMELINE_STYLED_DRAG = 2001;
constexpr int16_t N_TIMELINE_STYLED_SELECT = 2002;
constexpr int16_t N_TIMELINE_STYLED_TRIM = 2003;

// Pane containers: the control's two panes on its host element (46), the
// owner panes on element 19 (44); every pane lives from its addition on.
constexpr int32_t N_TIMELINE_PANE_OPTIONS = CP_PANE_O_ELEMENT | CP_PANE_O_NOTABS | CP_PANE_O_NOFRAME | CP_PANE_O_KEEP;
constexpr int32_t N_TIMELINE_CUSTOM_OPTIONS = CP_PANE_O_NOTABS | CP_PANE_O_NOFRAME | CP_PANE_O_KEEP;
static_assert(N_TIMELINE_PANE_OPTIONS == 46 && N_TIMELINE_CUSTOM_OPTIONS == 44);
// The window layer's property codes the panes use (gui/wind.h and
// gui/elemvalue.h keep them as numbers): a window's rectangle in view
// coordinates (for a pane, its area), an element's help text.
constexpr uint32_t N_TIMELINE_WP_RECT = CP_WIND_P_RECT;
constexpr int32_t N_TIMELINE_EP_HELP = 28;

// Shuttle: values 0 .. 10, at rest 5.
constexpr uint32_t N_TIMELINE_SHUTTLE_MAX = 10;
constexpr uint32_t N_TIMELINE_SHUTTLE_REST = 5;
// Longest range (days) the scroll bar maps frame by frame.
constexpr int32_t N_TIMELINE_SCROLL_DAYS = 1825;

// The panes' window hooks.
uint32_t _N_TIMELINE_STD_VIEW_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                   void *user);
uint32_t _N_TIMELINE_LIST_VIEW_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                    void *user);

// Refreshers the property setters call.
void _N_TIMELINE_PANE_SCROLLERS(N_TIMELINE *tl);         // slider and scroll buttons
void _N_TIMELINE_PANE_START_FIELDS(N_TIMELINE *tl);      // 10/11 from the visible start
void _N_TIMELINE_PANE_SELECTION_FIELDS(N_TIMELINE *tl);  // 10/11, 16/17 and 18 from the selection
void _N_TIMELINE_PANE_ZOOM_STATE(N_TIMELINE *tl);        // buttons 4/6 and field 12
void _N_TIMELINE_PANE_HEIGHT_STATE(N_TIMELINE *tl);      // buttons 20/21
void _N_TIMELINE_PANE_DATE_LIMITS(N_TIMELINE *tl);       // field 10's day limits from the range
void _N_TIMELINE_PANE_TOOL_BUTTONS(N_TIMELINE *tl);      // 13/14/15 show the tool mode
int32_t _N_TIMELINE_PANE_SLIDER_MODE(N_TIMELINE *tl, uint32_t mode);
void _N_TIMELINE_PANE_RELATIVE(N_TIMELINE *tl);          // after property 21 changed
// The length field's empty text: "0 days" with the day scale, else a zero time code.
void _N_TIMELINE_PANE_ZERO_LENGTH(N_TIMELINE *tl);
// Field 12 and the item fields of a drag: any two times in 10/11 and 16/17.
void _N_TIMELINE_PANE_SHOW_TIMES(N_TIMELINE *tl, const CPT *start, const CPT *end);
// Lays the pane out again (the track height or the window changed).
void _N_TIMELINE_PANE_LAYOUT(N_TIMELINE *tl);

// One shuttle step at tick `now` (idle in shuttle mode).
void _N_TIMELINE_PANE_SHUTTLE(N_TIMELINE *tl, uint32_t now);
// The day number of a typed relative day text.
int32_t N_TIMELINE_PARSE_DAY_TEXT(const uint8_t *text);
