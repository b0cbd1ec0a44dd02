/*
 * focus.h -- the keyboard focus, the Tab lists and the key path through
 * the windows.
 *
 * At most one element of one window has the focus (gFOCUSWINDOW,
 * gFOCUSINDEX, the element's CP_ELEMENT_F_FOCUS flag). Each window keeps a
 * Tab list of element indexes (tabList, tabCount), the position of the
 * focused entry (tabPos) and the element focused last (lastFocus). Tab
 * moves forward through the list and on into the next pane's list;
 * Shift-Tab moves backward and never leaves the window.
 *
 * The core's key dispatch calls CP_WIND_DISPATCH_KEY_FILTER_MSG first
 * (window key filters, then the active text editor), then the application,
 * then the dialog keys, and last _CP_WIND_KEY_ALL.
 *
 * Invariants:
 *  (1) gFOCUSINDEX is 0 unless the focused element is in its window's Tab
 *      list; the element's flag is set all the same.
 *  (2) a Tab list holds each index at most once; entries whose element is
 *      gone are skipped by the scans.
 *  (3) flag CP_ELEMENT_F_OWNFOCUS elements take the focus outside the Tab
 *      list and without reports to the window hook.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct CPELEMENT;

void CP_WIND_ADD_FOCUS(CPWIND *window, uint32_t index);
void CP_WIND_REMOVE_FOCUS(CPWIND *window, uint32_t index);
void _CP_WIND_ADD_FOCUS_BUTTONS(CPWIND *window);

void CP_WIND_SETFOCUS(CPWIND *window, int32_t index);
CPWIND *CP_WIND_GETFOCUS(uint16_t *index);
void _CP_ELEMENT_SETFOCUS(CPELEMENT *element, int32_t on);
uint16_t CP_WIND_NEXT_FOCUS(CPWIND *window);
uint16_t CP_WIND_PREV_FOCUS(CPWIND *window);
CPWIND *CP_PANE_WALK_FWD(CPWIND *window);

// 2 when a window consumed the key, 1 when the active text editor took it,
// else 0.
int32_t CP_WIND_DISPATCH_KEY_FILTER_MSG(uint16_t *key);
void _CP_WIND_KEY_ALL(uint32_t key);
void CP_WIND_HANDLE_KEY_EVENT(CPWIND *window, uint32_t key);
int32_t CP_WIND_HANDLE_AUTOKEY(CPWIND *window, uint32_t key);

