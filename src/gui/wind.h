/*
 * wind.h -- CP_WIND: windows of elements, their messages and their list.
 *
 * A window is one view (CPVIEW) carrying a list of elements (CPELEMENT), a
 * window hook that receives every message of the window, caller data and
 * the bookkeeping for focus, panes and remembered geometry. It is normally
 * made from a 'DLOG' record (rectangle, title, item-list id) and its
 * 'DITL' item list (one element per item). All windows live in gWINDLIST
 * in creation order.
 *
 * wind.cpp: creation, destruction, showing, properties, the list and its
 * queries, the simulated hit. windevent.cpp: the view hook that turns view
 * events into window messages (the click path), the standard handling,
 * broadcasts, the idle of all windows and the Edit commands.
 *
 * Window messages (hook arguments: window, message, a, index, element, b,
 * user data): see the CP_WM_ names in core/codes.h; b is a pointer or a value by
 * message, so it is pointer-wide (the hook's arguments are never stored).
 *
 * Invariants:
 *  (1) a window is in gWINDLIST from creation until its kill ends; every
 *      pointer that may be stale is checked with CP_WIND_EXISTS first.
 *  (2) flag LIVE is set once creation has finished and cleared when the
 *      kill begins; a window that is not live gets no view messages.
 *  (3) messages 20 and 19 reach the hook at most once each (flags 0x80, 0x40).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/codes.h"
#include "core/types.h"
#include "gui/element.h"

struct CPVIEW;
struct CPGDI;
struct CPWIND;

typedef uint32_t (*CP_WIND_HOOK)(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                 uintptr_t b, void *userData);
// Called when the view's size changes; may change both; non-zero applies them.
typedef uint32_t (*CP_WIND_CLEANUP_HOOK)(CPWIND *window, uint16_t *width, uint16_t *height);

// Window flags.
enum : uint32_t {
    CP_WIND_F_KILLED     = 0x40,
    CP_WIND_F_KILLING    = 0x80,
    CP_WIND_F_SUSPENDED  = 0x100,
    CP_WIND_F_PANE       = 0x200,
    CP_WIND_F_NOTSHOWN   = 0x400,
    CP_WIND_F_OUTSIDE    = 0x800,
    CP_WIND_F_NOVISREM   = 0x1000,
    CP_WIND_F_MODIFIED   = 0x2000,
    CP_WIND_F_LIVE       = 0x4000,
    CP_WIND_F_MODAL      = 0x8000,
};


struct CPWIND {
    CPWIND *next, *prev;              // gWINDLIST
    CPVIEW *view;                     // a pane window's: the host's view
    CPELEMENT *elements;              // newest first
    CP_WIND_HOOK hook;                // never null on a live window
    CP_WIND_CLEANUP_HOOK cleanup;
    int32_t ditlID;
    uint32_t flags;
    uint16_t *tabList;                // growable array of element indexes
    uint16_t tabCount;
    uint16_t tabPos;
    uint16_t lastFocus;               // remembered focus, given back on activation
    void *paneContainers;
    void *owningContainer;
    CP_WIND_HOOK savedHook;           // a pane host's own hook
    void *userData;
    uint32_t extra;                   // property 14
    uint32_t classID;
    uint8_t menuName[36];             // length-prefixed, at most 35 characters
    uint32_t serial;                  // creation number: tells a new window at a freed address
    // inline user data follows when the caller asked for it
};

extern CPWIND *gWINDLIST;
extern CPWIND *gFOCUSWINDOW;
extern uint16_t gFOCUSINDEX;
extern CPWIND *gTOPWND, *gTOPPAL, *gTOPDLG;
extern uint8_t gKILLELEMS;
extern int16_t gMOUSE_WHEEL_DELTA;
extern uint8_t gMOUSE_WHEEL_HORIZ;
// Set by the dialog end with Option held: each idle presses the default
// button of the top dialog until none of the dialogs open at the press is
// left (_CP_WIND_CLOSE_ALL_PRESS).
extern uint8_t gWIND_CLOSE_ALL;
// The caret blink phase and its next deadline (read by the text editors).
extern uint8_t gWIND_BLINK;
extern uint32_t gWIND_BLINK_DEADLINE;

// Creation and destruction.
CPWIND *CP_WIND_NEW_EXT(uint32_t dlogID, uint32_t kind, CP_WIND_HOOK hook, void *userData, uint32_t userSize,
                        void **inlineOut, uint32_t classID);
void CP_WIND_KILL(CPWIND *window);
void CP_WIND_KILL_ALL_BY_ID(uint32_t classID);
void _CP_WIND_KILL_ALL(void);
int32_t CP_WIND_KILL_CHECK(CPWIND *window);
uint16_t CP_WIND_APPEND_DITL_EXTENDED(CPWIND *window, const void *items, uint32_t ditlID, int32_t first);
void CP_WIND_REMOVE_DITL_EXTENDED(CPWIND *window, uint32_t from, uint32_t below, int32_t erase);
// Moves an element without redrawing it (CP_ELEMENT_SETPOS_EXTENDED).
void _CP_WIND_PLACE_ELEMENT(CPWIND *window, CPELEMENT *element, const CP_RECT &r);
// A dialog's OK and Cancel buttons fit the wider of their titles.
void _CP_WIND_CLEANUP_BUTTONS(CPWIND *window);

// Showing.
void CP_WIND_SHOW(CPWIND *window);
void CP_WIND_SHOW_PREFERED(CPWIND *window);
void _CP_WIND_SHOW(CPWIND *window);
void CP_WIND_HIDE(CPWIND *window);
void CP_WIND_SELECT(CPWIND *window);
void CP_WIND_UPDATE(CPWIND *window);
void CP_WIND_REFRESH(CPWIND *window);
CPGDI *CP_WIND_GET_GDI(CPWIND *window);
CP_RECT CP_WIND_GET_GDI_RECT(CPWIND *window);

// The list and its queries.
CPWIND *CP_WIND_GET_LIST_HEADER(void);
int32_t CP_WIND_EXISTS(const void *p);
CPWIND *CP_WIND_GET_TOP_WINDOW(void);
CPWIND *CP_WIND_GET_TOP_PALETTE(void);
CPWIND *CP_WIND_GET_TOP_DIALOG(void);
CPWIND *CP_WIND_GET_TOP_MOST_VISIBLE_BY_ID(uint32_t classID, uint32_t dlogID, uint32_t kindMask);
CPWIND *CP_WIND_GET_FROM_SCREEN_LOCATION(const CP_POINT *global, CPVIEW **view, CPELEMENT **element);

// Properties.
uint32_t CP_WIND_SET_PROPERTY(CPWIND *window, uint32_t id, uint32_t value, void *p);
uint32_t CP_WIND_GET_PROPERTY(CPWIND *window, uint32_t id, void *out);

// Simulated hits.
uint32_t CP_WIND_HIT_ELEMENT(CPWIND *window, uint32_t index);
void CP_WIND_HIT_CLOSEBOX(CPWIND *window);

// The views' questions: a pane window still shows in the view; the view
// is a dialog that ends on a click outside it (ended with 0: answers 1).
int32_t _CP_WIND_HAS_PANE_ON(CPVIEW *view);
int32_t _CP_WIND_END_OUTSIDE_CLICK_DIALOG(CPVIEW *dialog);

// Messages (windevent.cpp).
uint32_t CP_WIND_HANDLE_STD_EVENT(CPWIND *window, int32_t msg, int32_t a, uint32_t index, CPELEMENT *element,
                                  void *b);
// The same with a window hook's own arguments: what a hook answers for a
// message it leaves to the standard handling.
uint32_t CP_WIND_STD_EVENT(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element, uintptr_t b);
uint32_t CP_WIND_SEND_EVENT(uint32_t msg, int32_t a, int32_t index, uintptr_t b, int32_t includeInactive,
                            uint32_t classID);
uint32_t _CP_WIND_CLICKHOOK(CPVIEW *view, uint16_t msg, void *p, void *window);
uint32_t _CP_WIND_CLICKHOOK_WIND(CPWIND *window, uint16_t msg, void *p);
void _CP_WIND_IDLE_ALL(void);
// Starts the close-all cascade over the dialogs open now (on) or stops it:
// a dialog opened after the press, even before the next idle, is the
// user's to answer.
void _CP_WIND_CLOSE_ALL_PRESS(int32_t on);
uint32_t CP_WIND_HANDLE_EDIT_MENU(uint32_t command);

// The core's calls into the windows (CP_GUI_REGISTER): Enter or Return
// presses the top dialog's default element, Escape its cancel one (0: no
// dialog or no such element); the wheel goes to the view under the point.
int32_t _CP_WIND_DIALOG_KEY(uint16_t key);
void _CP_WIND_MOUSE_WHEEL(int16_t delta, CP_POINT where, int32_t horizontal);

// Start of the window layer (gui.cpp): the caret's blink clock.
void _CP_WIND_INIT(void);
