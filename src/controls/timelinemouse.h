/*
 * timelinemouse.h -- what the timeline does with the mouse, the context
 * menu, keys, Edit commands and drops in its standard view.
 *
 * A press in the track area is dispatched to the locator band, a name
 * box click, a time-area click or one of the three tools (select, trim,
 * drag), whose tracking loops run until the button is let go (trims and
 * drags also end on the user's cancel). Every step is reported to the
 * owner procedure with the 'nTL' codes of timeline.h.
 *
 * Invariants:
 *  (1) tl->moving points at tl->selStart or tl->selEnd while a selection,
 *      trim or band range runs; tl->endMoves says which.
 *  (2) after every normalisation selStart <= selEnd.
 *  (3) tl->toolGesture and tl->bandDrag are set only inside the loops and
 *      cleared before the owner hears of the gesture's end.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "controls/timeline.h"
#include "gui/drag.h"

struct CPMENU;

// Cursor ids ('CURS' resources).
enum : uint16_t {
    N_TIMELINE_CURS_DRAGGING = 2005, N_TIMELINE_CURS_DROP = 2007, N_TIMELINE_CURS_SELECT = 2016,
    N_TIMELINE_CURS_TRIM_START = 2017, N_TIMELINE_CURS_TRIM_END = 2018, N_TIMELINE_CURS_NO_DROP = 2019,
    N_TIMELINE_CURS_TRIM = 2020, N_TIMELINE_CURS_TRIM_OWNER = 2021,
};

// Trim info flags.
enum : uint32_t { N_TIMELINE_TRIM_F_START = 0x1, N_TIMELINE_TRIM_F_CURSOR = 0x2 };

// The locator band's height at the top of the header.
constexpr int16_t N_TIMELINE_BAND_HEIGHT = 11;
// Ticks between auto-scroll steps.
constexpr uint32_t N_TIMELINE_AUTOSCROLL_TICKS = 10;

// A press at p (view coordinates) in the track area: 1 handled, 0 for
// the row view's own press handling.
int32_t N_TIMELINE_HANDLE_PRESS(N_TIMELINE *tl, CP_POINT p);
// The cursor to show at p (view coordinates); 0 the arrow.
uint32_t N_TIMELINE_CURSOR(N_TIMELINE *tl, CP_POINT p);
// Context menu 2013: set-up (standard view or list view) and a choice.
void N_TIMELINE_CONTEXT_SETUP(N_TIMELINE *tl, CPMENU *menu, int32_t standardView);
void N_TIMELINE_CONTEXT_CHOICE(N_TIMELINE *tl, int16_t item, int16_t menuID);
// Window messages 27 and 71 (keys): 1 when the key counts as handled.
uint32_t N_TIMELINE_KEY(N_TIMELINE *tl, int16_t msg, int16_t key);
// Window messages 53 .. 59.
uint32_t N_TIMELINE_EDIT(N_TIMELINE *tl, int16_t msg);
// Window message 36 on the track area.
uint32_t N_TIMELINE_DROP(N_TIMELINE *tl, const CPDD_FLAVOR *drop);
// The wheel over the track area (window message 26 for element 7): a
// horizontal turn goes to a scroll-bar slider; 0 when the row view takes it.
uint32_t N_TIMELINE_WHEEL(N_TIMELINE *tl, int16_t delta);

// Keeps selStart <= selEnd after the moving end changed (invariant 2).
void N_TIMELINE_NORMALISE(N_TIMELINE *tl);
