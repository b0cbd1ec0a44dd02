/*
 * timeline.h -- N_TIMELINE: tracks on a time axis, for an owner that draws
 * what lies on them.
 *
 * The control lives in a pane container on a host element with two panes:
 * the standard view 'NTSV' (item list 2040, its track area a one-column row
 * view with a row per shown track) and the list view 'NTLV' (2041, empty).
 * Everything on the tracks belongs to the owner, which the control calls
 * through one procedure with 'nTL?' codes (N_TIMELINE_M_*).
 *
 * timeline.cpp: record, tracks, properties, owner protocol.
 * timelineview.cpp: time <-> x, scale and drawing.
 * timelinepane.cpp: the standard and list view panes and their controls.
 * timelinemouse.cpp: mouse work, cursor, context menu, keys and drops.
 *
 * Invariants:
 *  (1) shownTracks is the number of tracks whose shown flag is set, and the
 *      row view's row count always equals it.
 *  (2) row r of the track area shows the (r+1)-th shown track.
 *  (3) contextCount is 0 or 1 + the owner's items: entry 0 is the separator.
 *  (4) rangeStart < rangeEnd; visible start, selection and locator are kept
 *      inside the range by the property setters.
 */
#pragma once
#include <cstdint>

#include "controls/rowview.h"
#include "controls/slider.h"
#include "core/cpt.h"
#include "core/types.h"
#include "draw/gdi.h"

struct CPWIND;
struct CPPANE;
struct N_TIMELINE;

constexpr uint32_t N_TIMELINE_STD_VIEW = 0x4E545356;    // 'NTSV'
constexpr uint32_t N_TIMELINE_LIST_VIEW = 0x4E544C56;   // 'NTLV'
constexpr uint16_t N_TIMELINE_STD_DITL = 2040;
constexpr uint16_t N_TIMELINE_LIST_DITL = 2041;
constexpr uint16_t N_TIMELINE_NAME_MAX = 63;
constexpr uint16_t N_TIMELINE_NO_ROW = 32767;

// Creation flags.
enum : uint32_t {
    N_TIMELINE_TRACK_LINES = 0x1,
    N_TIMELINE_NO_DATES = 0x2,
    N_TIMELINE_ZOOM_CONTROLS = 0x4,
    N_TIMELINE_HEIGHT_CONTROLS = 0x8,
    N_TIMELINE_SELECT_TOOL = 0x10,
    N_TIMELINE_TRIM_TOOL = 0x20,
    N_TIMELINE_DRAG_TOOL = 0x40,
    N_TIMELINE_OWNER_DRAG = 0x80,
    N_TIMELINE_CUSTOM_CONTROLS = 0x100,
    N_TIMELINE_FRAMED_DRAG = 0x200,
    N_TIMELINE_LOCATOR_INSET = 0x400,
    N_TIMELINE_NO_FOOTER = 0x800,
    N_TIMELINE_LOCATOR_BAND = 0x1000,
    N_TIMELINE_ZOOM_AT_LOCATOR = 0x2000,
    N_TIMELINE_DAY_SCALE = 0x8000,
    N_TIMELINE_STYLED_TOOLS = 0x10000,
    N_TIMELINE_NARROW_SLIDER = 0x20000,
};

// Owner messages: 'nTL' and one character (0x31 .. 0x60); 'nTLN' is never sent.
constexpr uint32_t N_TIMELINE_CODE(char c) { return 0x6E544C00u | uint8_t(c); }
enum : uint32_t {
    N_TIMELINE_M_CREATED = 0x6E544C31,         // "nTL1"
    N_TIMELINE_M_KILLED = 0x6E544C32,          // "nTL2"
    N_TIMELINE_M_DEFAULT_START = 0x6E544C33,   // "nTL3" out CPT; 2: use it
    N_TIMELINE_M_TRACK_ADDED = 0x6E544C34,     // "nTL4"
    N_TIMELINE_M_TRACK_REMOVING = 0x6E544C35,  // "nTL5"
    N_TIMELINE_M_VIEW_CHANGED = 0x6E544C36,    // "nTL6"
    N_TIMELINE_M_CONTEXT_SETUP = 0x6E544C37,   // "nTL7"
    N_TIMELINE_M_CONTEXT_CHOSEN = 0x6E544C38,  // "nTL8"
    N_TIMELINE_M_CURSOR = 0x6E544C39,          // "nTL9" 2: take the cursor id
    N_TIMELINE_M_CUT = 0x6E544C3A,             // "nTL:"
    N_TIMELINE_M_COPY = 0x6E544C3B,            // "nTL;"
    N_TIMELINE_M_PASTE = 0x6E544C3C,           // "nTL<"
    N_TIMELINE_M_CLEAR = 0x6E544C3D,           // "nTL="
    N_TIMELINE_M_SELECT_ALL = 0x6E544C3E,      // "nTL>"
    N_TIMELINE_M_UNDO = 0x6E544C3F,            // "nTL?"
    N_TIMELINE_M_REDO = 0x6E544C40,            // 'nTL' and a commercial at
    N_TIMELINE_M_DRAW_NAME = 0x6E544C41,       // "nTLA" 1: default drawing
    N_TIMELINE_M_DRAW_TRACK = 0x6E544C42,      // "nTLB"
    N_TIMELINE_M_DRAW_HEADER = 0x6E544C43,     // "nTLC"
    N_TIMELINE_M_DRAW_FOOTER = 0x6E544C44,     // "nTLD"
    N_TIMELINE_M_CLICK = 0x6E544C45,           // "nTLE" 4: handled
    N_TIMELINE_M_CONTEXT_CLICK = 0x6E544C46,   // "nTLF" 4: handled
    N_TIMELINE_M_DOUBLE_CLICK = 0x6E544C47,    // "nTLG" 4: handled
    N_TIMELINE_M_NAME_CLICK = 0x6E544C48,      // "nTLH"
    N_TIMELINE_M_NAME_CONTEXT = 0x6E544C49,    // "nTLI"
    N_TIMELINE_M_NAME_DOUBLE = 0x6E544C4A,     // "nTLJ"
    N_TIMELINE_M_BAND_PRESS = 0x6E544C4B,      // "nTLK"
    N_TIMELINE_M_DRAG_BEGIN = 0x6E544C4C,      // "nTLL" 3: drag
    N_TIMELINE_M_DROPPED = 0x6E544C4D,         // "nTLM" 1: redraw all
    N_TIMELINE_M_DRAG_MOVED = 0x6E544C4F,      // "nTLO" 7: position accepted
    N_TIMELINE_M_DRAG_ENDED = 0x6E544C50,      // "nTLP"
    N_TIMELINE_M_SELECT_PRESS = 0x6E544C51,    // "nTLQ" 1 new, 5 extend, else collapse
    N_TIMELINE_M_SELECT_ENDED = 0x6E544C52,    // "nTLR" 1: keep
    N_TIMELINE_M_SELECT_COLLAPSED = 0x6E544C53,// "nTLS"
    N_TIMELINE_M_BAND_RANGE = 0x6E544C54,      // "nTLT"
    N_TIMELINE_M_BAND_ENDED = 0x6E544C55,      // "nTLU"
    N_TIMELINE_M_TRIM_BEGIN = 0x6E544C56,      // "nTLV" 6: trim
    N_TIMELINE_M_TRIM_ENDED = 0x6E544C57,      // "nTLW" 1: redraw all
    N_TIMELINE_M_TRIM_CANCELLED = 0x6E544C58,  // "nTLX"
    N_TIMELINE_M_MOVED = 0x6E544C59,           // "nTLY" &time, &dragging flag
    N_TIMELINE_M_DROP = 0x6E544C5A,            // "nTLZ"
    N_TIMELINE_M_CUSTOM_CHANGED = 0x6E544C5B,  // "nTL["
    N_TIMELINE_M_KEY = 0x6E544C5C,             // 'nTL' and a backslash
    N_TIMELINE_M_OWNER_DRAG = 0x6E544C5D,      // "nTL]" 2: owner handled it
    N_TIMELINE_M_ZOOM = 0x6E544C5E,            // "nTL^"
    N_TIMELINE_M_HEIGHT = 0x6E544C5F,          // "nTL_" 2: owner set the height
    N_TIMELINE_M_SCROLL_END = 0x6E544C60,      // 'nTL' and a grave accent; 2: owner's end
};

// Answers of the owner that ask for more than the default.
enum : uint32_t {
    N_TIMELINE_A_DEFAULT = 1, N_TIMELINE_A_TAKEN = 2, N_TIMELINE_A_DRAG = 3, N_TIMELINE_A_HANDLED = 4,
    N_TIMELINE_A_EXTEND = 5, N_TIMELINE_A_TRIM = 6, N_TIMELINE_A_ACCEPT = 7,
};

// Properties (N_TIMELINE_GET_PROPERTY / N_TIMELINE_SET_PROPERTY).
enum : uint32_t {
    N_TIMELINE_P_FRAME_DEPTH = 0,      // i16, -2..2
    N_TIMELINE_P_INFO,                 // u16, read only
    N_TIMELINE_P_VIEW,                 // u32 pane id
    N_TIMELINE_P_RANGE_START,          // CPT
    N_TIMELINE_P_RANGE_END,            // CPT
    N_TIMELINE_P_TRACK_COUNT,          // u16, read only
    N_TIMELINE_P_VISIBLE_START,        // CPT
    N_TIMELINE_P_BASE_FRAMES,          // u32
    N_TIMELINE_P_VISIBLE_FRAMES,       // u32, read only
    N_TIMELINE_P_ZOOM,                 // i16
    N_TIMELINE_P_ZOOM_MIN,             // i16
    N_TIMELINE_P_ZOOM_MAX,             // i16
    N_TIMELINE_P_HEIGHT,               // i16
    N_TIMELINE_P_HEIGHT_MIN,           // i16
    N_TIMELINE_P_HEIGHT_MAX,           // i16
    N_TIMELINE_P_SHOWN_TRACKS,         // u16, read only
    N_TIMELINE_P_NAME_WIDTH,           // u16
    N_TIMELINE_P_TIME_WIDTH,           // u16, read only
    N_TIMELINE_P_AREA_HEIGHT,          // u16, read only
    N_TIMELINE_P_TRACK_HEIGHT,         // u16
    N_TIMELINE_P_SLIDER_MODE,          // u32: 0 shuttle, 1 scroll bar
    N_TIMELINE_P_RELATIVE,             // u8
    N_TIMELINE_P_REFERENCE,            // CPT
    N_TIMELINE_P_SEL_START,            // CPT
    N_TIMELINE_P_SEL_END,              // CPT
    N_TIMELINE_P_SEL_COLLAPSE,         // CPT, set only
    N_TIMELINE_P_SEL_LENGTH,           // CPD, read only
    N_TIMELINE_P_LOCATOR,              // CPT
    N_TIMELINE_P_LOCATOR_COLOUR,       // 3 x u16, set only
    N_TIMELINE_P_TOOL,                 // u32 N_TIMELINE_TOOL_*
    N_TIMELINE_P_CUSTOM_PANE,          // u32 pane id
    N_TIMELINE_P_CUSTOM_CONTAINER,     // CPPANE *, read only
    N_TIMELINE_P_STEP_DIVISOR,         // u8, 0 stored as 1
    N_TIMELINE_P_LAST = N_TIMELINE_P_STEP_DIVISOR,
};

// Track properties.
enum : uint32_t {
    N_TIMELINE_TP_NAME = 1, N_TIMELINE_TP_SHOWN, N_TIMELINE_TP_SELECTED, N_TIMELINE_TP_USER_WORD,
    N_TIMELINE_TP_USER_DATA,
};

// Tool modes.
enum : uint32_t { N_TIMELINE_TOOL_NONE = 0, N_TIMELINE_TOOL_SELECT, N_TIMELINE_TOOL_TRIM, N_TIMELINE_TOOL_DRAG };

// (record, code, a1 .. a6, owner data) -> answer; 1 asks for the default.
typedef uint32_t (*N_TIMELINE_PROC)(N_TIMELINE *tl, uint32_t code, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                                    uintptr_t a4, uintptr_t a5, uintptr_t a6, uint32_t ownerData);

struct N_TIMELINE_TRACK {
    uint8_t name[N_TIMELINE_NAME_MAX + 1];   // length-prefixed
    uint8_t shown;                            // track property 2
    uint8_t selected;                         // track property 3
    uint32_t id;                              // the owner's id; need not be unique
    uint32_t userWord;                        // track property 4
    uint32_t userData;                        // track property 5, handed back with "nTL5"
    uint8_t orderMark;                        // only while N_TIMELINE_TRACK_ORDER_SET runs
};

struct N_TIMELINE_MENU_ITEM {
    uint8_t text[N_TIMELINE_NAME_MAX + 1];
    uint8_t enabled;
    uint8_t checked;
};

struct N_TIMELINE_CLICK_INFO {
    void *view;          // the pane window's view
    void *gdi;           // the row view's drawing context
    CP_RECT rect;        // row top/bottom, time area left, track area right
    CPT visibleStart;
    CPT visibleEnd;
    CPT time;            // at the mouse
    int16_t v, h;        // the point, in view coordinates
};

struct N_TIMELINE_TRIM_INFO {
    uint32_t flags;      // bit 0: moves the start; bit 1: trim cursor
    uint32_t *tracks;    // zero-filled, one slot per track; zero-terminated ids
};

struct N_TIMELINE {
    CPPANE *pane;
    uint32_t flags;
    uint8_t alive;
    uint16_t info;
    int16_t frameDepth;
    uint16_t trackCount;
    N_TIMELINE_TRACK *tracks;
    N_TIMELINE_PROC proc;
    uint32_t ownerData;
    uint16_t contextCount;
    N_TIMELINE_MENU_ITEM *context;
    CPWIND *paneWindow;
    N_RV rv;
    N_SL *slider;
    CPPANE *custom;
    uint16_t locatorColour[3];
    uint8_t locatorSaved;            // the locator background exists
    uint8_t bandDrag;
    uint8_t toolGesture;
    uint8_t dropAllowed;
    uint8_t relative;
    uint8_t redrawPending;
    uint8_t contentDrawing;
    uint32_t sliderMode;
    uint32_t toolMode;
    uint8_t stepDivisor;
    CP_RECT contentRect;
    int16_t lastClickV, lastClickH;
    uint32_t contextTrack;
    CPT contextTime;
    uint16_t gestureCount;
    uint32_t gestureFlags;
    uint32_t *gestureTracks;
    int16_t gestureCursor;
    uint16_t defaultTrackHeight;
    uint16_t trackHeight;
    uint16_t nameWidth;
    uint16_t areaWidth;
    uint16_t areaHeight;
    uint16_t shownTracks;
    uint32_t baseVisibleFrames;
    uint32_t visibleFrames;
    int16_t zoom, zoomMin, zoomMax;
    int16_t height, heightMin, heightMax;
    uint32_t doubleClickDeadline;
    uint32_t shuttleDeadline;
    uint32_t autoScrollDeadline;
    uint8_t dayTexts[2][32];
    CPT rangeStart;
    CPT rangeEnd;
    CPT visibleStart;
    CPT selStart, selEnd;
    CPT locator;
    CPT reference;
    struct {
        uint8_t on;
        CP_RECT r;
    } frames[4];
    CP_RECT savedLocatorRect;
    CPGDI locatorBg;                 // the strip under the locator (locatorSaved)
    uint8_t locatorBgMade;
    CPT *moving;                     // &selStart or &selEnd during a gesture
    uint8_t endMoves;                // moving is &selEnd
    uint8_t filling;                 // the control writes its own fields
    CPWIND *listWindow;              // the list view pane's window while it exists
    CP_RECT touched;                 // drawn into the row view's buffer since it was last shown
};

N_TIMELINE *N_TIMELINE_NEW(CPWIND *window, int16_t hostIndex, uint16_t trackHeight, uint32_t flags,
                           N_TIMELINE_PROC proc, uint32_t ownerData);
void N_TIMELINE_KILL(N_TIMELINE *tl);
int32_t N_TIMELINE_REDRAW(N_TIMELINE *tl, uint32_t trackID);
int32_t N_TIMELINE_GET_PROPERTY(N_TIMELINE *tl, uint32_t id, void *out);
int32_t N_TIMELINE_SET_PROPERTY(N_TIMELINE *tl, uint32_t id, const void *in, uint32_t redraw);

int32_t N_TIMELINE_TRACK_ADD(N_TIMELINE *tl, const uint8_t *name, uint32_t id, uint8_t shown, uint32_t userData);
int32_t N_TIMELINE_TRACK_REMOVE(N_TIMELINE *tl, uint32_t id, uint32_t redraw);
void N_TIMELINE_TRACK_REMOVE_ALL(N_TIMELINE *tl, uint32_t redraw);
int32_t N_TIMELINE_TRACK_GET_PROPERTY(N_TIMELINE *tl, uint32_t id, uint32_t property, void *out);
int32_t N_TIMELINE_TRACK_SET_PROPERTY(N_TIMELINE *tl, uint32_t id, uint32_t property, const void *in,
                                      uint32_t redraw);
uint32_t N_TIMELINE_TRACK_GET_NEXT_ID(N_TIMELINE *tl, uint32_t id);
int32_t N_TIMELINE_TRACK_ORDER_SET(N_TIMELINE *tl, const uint32_t *ids, uint16_t count);
// Track index -> row, row -> track index; N_TIMELINE_NO_ROW for none.
uint16_t N_TIMELINE_TRACK_TO_ROW(const N_TIMELINE *tl, uint16_t index);
uint16_t N_TIMELINE_ROW_TO_TRACK(const N_TIMELINE *tl, uint16_t row);

uint16_t N_TIMELINE_CONTEXT_MENU_ADD_ITEM(N_TIMELINE *tl, const uint8_t *text);
int32_t N_TIMELINE_CONTEXT_MENU_SET_ITEM_ENABLE(N_TIMELINE *tl, uint16_t item, uint8_t enabled);

int32_t N_TIMELINE_CPT_ABSOLUTE_TO_RELATIVE(N_TIMELINE *tl, const CPT *absolute, CPT *relative);
int32_t N_TIMELINE_CPT_RELATIVE_TO_ABSOLUTE(N_TIMELINE *tl, const CPT *relative, CPT *absolute);

int32_t N_TIMELINE_STD_VIEW_CUSTOM_CONTROLS_ADD(N_TIMELINE *tl, const uint8_t *title, uint32_t paneID,
                                                uint16_t ditlID, void *hook, void *userData);
int32_t N_TIMELINE_ADD_ELEMENT_FLAVOR(N_TIMELINE *tl, uint32_t ignored, uint32_t flavour);

// Sets the default visible start (property 6, no redraw).
void _N_TIMELINE_DEFAULT_START(N_TIMELINE *tl);

// The sender every message goes through: 1 when no procedure is set.
uint32_t N_TIMELINE_SEND(N_TIMELINE *tl, uint32_t code, uintptr_t a1 = 0, uintptr_t a2 = 0, uintptr_t a3 = 0,
                         uintptr_t a4 = 0, uintptr_t a5 = 0, uintptr_t a6 = 0);
