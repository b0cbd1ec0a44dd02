/*
 * element.h -- CP_ELEMENT: the elements of a window, their kinds, their
 * messages, creation and destruction, lookup, dispatch, hit finding and
 * drawing.
 *
 * The library keeps an element's geometry, state, title, fonts and flags
 * and routes every event to the element's hook; what an element looks like
 * and how it reacts belongs to its kind. The kinds live above this folder
 * (the controls subsystem and later ones): each registers one constant
 * descriptor by kind code (CP_ELEMENT_KIND_REGISTER) holding its hook, the
 * messages it answers by field and what the window layer asks of it. A
 * code without a descriptor gets the default hook.
 *
 * Invariants:
 *  (1) a window's element list runs from the newest element to the
 *      oldest; elements made from an item list have item 1 as the last node.
 *  (2) indexes are unique within a window and >= 1; they never change.
 *  (3) frameRect is rect grown by 2; hitRect starts as rect (kinds may
 *      change it).
 *
 * Operations taking (window, index): index 0 means the first argument is
 * the element itself (passed as the window pointer's element, see
 * _CP_ELEMENT_GET); an index naming no element does nothing (result 0).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

struct CPWIND;
struct CPELEMENT;
struct CPGDI;
struct CPDD_RV_INFO;

// (element, message, a, data, hook data) -> answer.
typedef uint32_t (*CP_ELEMENT_HOOK)(CPELEMENT *element, int16_t msg, int16_t a, void *data, void *hookData);
// Draws the element's focus indication in place of the standard frame.
typedef void (*CP_ELEMENT_FOCUSPROC)(CPELEMENT *element, uint32_t focused);

// Element flags.
enum : uint32_t {
    CP_ELEMENT_F_ENABLED    = 0x80000000u,
    CP_ELEMENT_F_VISIBLE    = 0x40000000u,
    CP_ELEMENT_F_FOCUS      = 0x20000000u,
    CP_ELEMENT_F_TABLIST    = 0x10000000u,
    CP_ELEMENT_F_DEFAULT    = 0x08000000u,
    CP_ELEMENT_F_CANCEL     = 0x04000000u,
    CP_ELEMENT_F_OWNFOCUS   = 0x02000000u,
    CP_ELEMENT_F_NOCLICK    = 0x01000000u,
    CP_ELEMENT_F_KINDFIELD  = 0x00C00000u,
    CP_ELEMENT_F_FROZEN     = 0x00200000u,
    CP_ELEMENT_F_DEBUG      = 0x00008000u,
    CP_ELEMENT_F_DEBUGFRAME = 0x00004000u,
    CP_ELEMENT_F_MARK       = 0x00002000u,
    CP_ELEMENT_F_RAISED     = 0x00000400u,
};

// Kind codes.
enum : uint16_t {
    CP_ELEMENT_T_BUTTON = 1, CP_ELEMENT_T_CHECK, CP_ELEMENT_T_RADIO, CP_ELEMENT_T_CONTROL, CP_ELEMENT_T_PLAIN,
    CP_ELEMENT_T_PICTURE, CP_ELEMENT_T_ICON, CP_ELEMENT_T_LABEL, CP_ELEMENT_T_PROGRESS, CP_ELEMENT_T_LINE,
    CP_ELEMENT_T_GROUP, CP_ELEMENT_T_LCD, CP_ELEMENT_T_SLIDER, CP_ELEMENT_T_TEXT, CP_ELEMENT_T_ROWVIEW,
    CP_ELEMENT_T_POPUP, CP_ELEMENT_T_RASTER, CP_ELEMENT_T_COLORPICKER, CP_ELEMENT_T_TABS,
    CP_ELEMENT_T_METER = 21, CP_ELEMENT_T_DIVIDER = 22, CP_ELEMENT_T_HOUSEBUTTON = 24, CP_ELEMENT_T_BUTTON2 = 25,
    CP_ELEMENT_T_CICON = 100,
};

// Element messages.
enum : int16_t {
    CP_EM_DRAW = 1, CP_EM_ERASE, CP_EM_FOCUSFRAME, CP_EM_KEY, CP_EM_FOCUSIN, CP_EM_FOCUSOUT, CP_EM_TRACK,
    CP_EM_HITTEST, CP_EM_WHEEL, CP_EM_CREATE, CP_EM_KILL, CP_EM_IDLE, CP_EM_CURSOR, CP_EM_ENABLED,
    CP_EM_VISIBLE, CP_EM_SETVALUE, CP_EM_GETVALUE, CP_EM_TITLE, CP_EM_RECT = 20, CP_EM_CTXMENU,
    CP_EM_CTXCHOSEN, CP_EM_LINKED, CP_EM_CONTAINER, CP_EM_SETPROP, CP_EM_GETPROP,
    // A scroll bar linked to the element was hit: data the bar's element,
    // a its index; answers 1 when the element scrolled by it.
    CP_EM_BARHIT = 80,
    // Edit > Select All with the element in focus: answers 1 when it
    // selected all it holds (the window is not told then).
    CP_EM_SELECTALL,
    // File > Print with the element in focus: the element prints itself.
    CP_EM_PRINT,
};

// Element properties the library answers (CP_ELEMENT_SET_PROPERTY and
// CP_ELEMENT_GET_PROPERTY; elemvalue.cpp's table); other ids are the kinds'.
enum : int32_t {
    CP_ELEMENT_P_PICTURE = 11,     // i16 'PICT' id, set only (pictures)
    CP_ELEMENT_P_POPUPMENU = 12,   // menu pointer
    CP_ELEMENT_P_CONTAINER = 13,   // the container element
    CP_ELEMENT_P_VISIBLE = 14,     // u8
    CP_ELEMENT_P_FIELD = 15,       // u8, the kind's two-bit field (frame style, shadow)
    CP_ELEMENT_P_CLICKABLE = 16,   // u8
    CP_ELEMENT_P_VARIANT = 17,     // u16
    CP_ELEMENT_P_CURSOR = 18,      // u16
    CP_ELEMENT_P_GROUP = 19,       // u16 radio group
    CP_ELEMENT_P_TITLE = 20,       // length-prefixed title
    CP_ELEMENT_P_TOOLTIP = 28,     // length-prefixed, 63 characters at most
    CP_ELEMENT_P_MARK = 29,        // u8
    CP_ELEMENT_P_FONTSIZE = 30,    // u16
    CP_ELEMENT_P_FONTSTYLE = 31,   // u16
    CP_ELEMENT_P_FONTNAME = 32,    // length-prefixed font name
    CP_ELEMENT_P_MAXIMUM = 37,     // u16
    CP_ELEMENT_P_RAISED = 39,      // pointer: non-null raised
};
// Properties of kinds, passed to their hooks (CP_ELEMENT_SET_PROPERTY_BY_VAL
// knows their sizes).
enum : int32_t {
    CP_ELEMENT_P_KIND_WORD = 26,         // u16, no standard kind takes it yet
    CP_ELEMENT_P_TEXT_LENGTH = 27,       // text fields: u32 count of characters, read only
    CP_ELEMENT_P_PIXELS_PER_UNIT = 38,   // sliders: u16
    CP_ELEMENT_P_LIMIT_LEFT = 40,        // dividers: u16 limits, left, right, top, bottom
    CP_ELEMENT_P_LIMIT_RIGHT,
    CP_ELEMENT_P_LIMIT_TOP,
    CP_ELEMENT_P_LIMIT_BOTTOM,
    CP_ELEMENT_P_WHEEL_STEP = 44,        // sliders: u16 wheel multiplier
    CP_ELEMENT_P_READONLY = 45,          // text fields: u8, bit 0
    CP_ELEMENT_P_UNIT = 46,              // text fields: length-prefixed unit, 15 at most
    CP_ELEMENT_P_KEEP_RECT = 47,         // check boxes and radio buttons: u8
    CP_ELEMENT_P_KIND_WORD2 = 48,        // u16, no standard kind takes it yet
};

struct CPELEMENT {
    CPELEMENT *next, *prev;         // the window's element list
    CP_ELEMENT_FOCUSPROC focusProc;
    CP_ELEMENT_HOOK hook;
    CPWIND *window;
    CPELEMENT *container;           // sees every message first (message 24)
    uint16_t type;
    uint16_t index;
    uint16_t cursor;
    uint16_t link;                  // creation: reference value; then a linked index
    uint16_t group;
    uint16_t variant;
    uint32_t flags;
    uint32_t maximum;
    int32_t value;
    void *popupMenu;
    CP_RECT rect;
    CP_RECT frameRect;
    CP_RECT hitRect;
    uint8_t title[256];
    CP_RGB kindColour;              // the kind's own colour (value type 15); 0 = none
    CP_RGB textColour;              // the element's own text colour; 0 = none
    uint8_t fontName[64];
    uint16_t fontStyle;
    uint16_t fontSize;
    uint8_t tooltip[64];
    void *control;                  // the kind's own record
    void *hookData;
    void *kindData;                 // a block the kind allocated: freed with the element
    void *userData;
};

// The record handed to a container with message 24.
struct CP_ELEMENT_DISPATCH_REC {
    CPELEMENT *element;
    int16_t msg;
    uint16_t a;
    void *data;
    uint32_t extra;
    int32_t result;
};

// What a hit on an element of a kind does in the window layer besides
// reporting it to the window (CP_WIND_HANDLE_STD_EVENT, message CP_WM_HIT).
enum : uint8_t {
    CP_ELEMENT_HIT_NONE = 0,
    CP_ELEMENT_HIT_PRESS,   // in a running modal dialog the default element ends it with 1, the cancel one with 0
    CP_ELEMENT_HIT_FLIP,    // the value flips between 0 and 1 (CP_ELEMENT_FLIP)
};

// What a secondary click offers on an element of a kind (ctxMenu bits).
enum : uint8_t {
    CP_ELEMENT_CTX_EDIT = 1,   // the standard Edit menu, for the element's own text or rows
    CP_ELEMENT_CTX_HIT  = 2,   // the click hits the element first (a row view selects the row
                               // under the mouse); a drag started there takes the menu's place
};

// What the drag and the window memory ask of a kind with rows (row views).
// Each may be null: the step is left out.
struct CP_ELEMENT_ROWS {
    // 1 with out filled (drag.h).
    int32_t (*info)(CPELEMENT *element, CPDD_RV_INFO *out) = nullptr;
    void (*redrawOne)(CPELEMENT *element, uint16_t row) = nullptr;
    void (*selectNone)(CPELEMENT *element) = nullptr;
    void (*selectItem)(CPELEMENT *element, uint16_t row) = nullptr;
    // The header column under a window point; -1 none.
    int16_t (*findColumn)(CPELEMENT *element, CP_POINT where) = nullptr;
    // Column count, header height and the 30 column slots (width, column)
    // as the element keeps them; 1 when it has them.
    int32_t (*layoutGet)(CPELEMENT *element, uint16_t *columns, int16_t *headerHeight, uint16_t slots[60]) = nullptr;
    void (*layoutSet)(CPELEMENT *element, const uint16_t slots[60]) = nullptr;
};

/*
 * One element kind, registered by kind code. Constant: the kinds hand the
 * element layer a pointer to their own static record. Every field may be
 * null.
 *
 * An element added with a kind code gets the kind's hook; a kind without
 * one (the composite controls) leaves the default hook, no cursor and no
 * place in the tab list until its constructor attaches its record and its
 * own hook. When the kind answers messages by field (draw ... layout), the
 * element gets the generic dispatch (_CP_ELEMENT_KIND_HOOK) instead, which
 * hands those messages to the fields and every other one to the hook.
 */
// Keyboard access to an element kind (the behaviour's key flags).
enum : uint8_t {
    CP_ELEMENT_TAB_NONE = 0,
    CP_ELEMENT_TAB_BUTTONS,    // with dialog buttons reachable (key flag 2), in dialogs
    CP_ELEMENT_TAB_CONTROLS,   // with every control reachable (key flag 4)
};

struct CP_ELEMENT_KIND_DESC {
    CP_ELEMENT_HOOK hook = nullptr;
    void (*draw)(CPELEMENT *element, int16_t a) = nullptr;   // CP_EM_DRAW
    void (*kill)(CPELEMENT *element) = nullptr;   // CP_EM_KILL
    void (*idle)(CPELEMENT *element) = nullptr;   // CP_EM_IDLE
    uint32_t (*setValue)(CPELEMENT *element, int16_t type, const void *data) = nullptr;   // CP_EM_SETVALUE
    uint32_t (*getValue)(CPELEMENT *element, int16_t type, void *data) = nullptr;   // CP_EM_GETVALUE
    void (*layout)(CPELEMENT *element, int16_t redraw) = nullptr;   // CP_EM_RECT
    // The window layer's questions. A hit: the standard handling
    // (CP_ELEMENT_HIT_*), then the kind's own.
    uint8_t onHit = CP_ELEMENT_HIT_NONE;
    void (*hit)(CPELEMENT *element, uint16_t index) = nullptr;
    // After a tracked click: 1 when the element handled the click itself
    // and no hit is reported.
    int32_t (*ownClick)(CPELEMENT *element) = nullptr;
    // Ends in-place text entry in the window's elements of the kind
    // (window null: in any window).
    void (*endEntry)(CPWIND *window) = nullptr;
    // The indexes of the number fields the element brings into the tab
    // list with it; 1 when it has them.
    int32_t (*focusFields)(CPELEMENT *element, uint16_t indexes[3]) = nullptr;
    // The keyboard access that brings the element into the Tab list as its
    // window is made (CP_ELEMENT_TAB_*).
    uint8_t tabAccess = 0;
    // Layout: the margins {top, left, bottom, right} the element keeps
    // inside the room a layout gives it; its real rectangle grown by the
    // bottom and right ones is the room it used. Null: 3 on every side.
    void (*margins)(const CPELEMENT *element, int16_t m[4]) = nullptr;
    // Whether an element of the kind may join the Tab list now. Null: it may.
    int32_t (*tabReady)(const CPELEMENT *element) = nullptr;
    // The drop flavour an element of the kind accepts while it is in the
    // Tab list; 0 none.
    uint32_t tabFlavor = 0;
    // What a secondary click on an element of the kind offers when its
    // window registered no context menu for it (CP_ELEMENT_CTX_* bits).
    uint8_t ctxMenu = 0;
    // The kind's text editor holds one line in one style: a drop brings no
    // styles, and text dragged out of it never drops back in.
    uint8_t plainText = 0;
    // The characters an Edit command in the kind's text editor works on,
    // when the kind fixes them: 1 with start and end set; 0 (or null): the
    // editor's selection.
    int32_t (*editRange)(CPELEMENT *element, uint32_t *start, uint32_t *end) = nullptr;
    // Data of one flavour that an element of the kind takes itself when it
    // is dropped on it (a text field's text, a colour picker's colour);
    // its window is told after, without the data. An element with a text
    // editor takes text in its editor instead.
    uint32_t dropFlavor = 0;
    void (*takeDrop)(CPELEMENT *element, const void *data, uint32_t size) = nullptr;
    // The rows a drag scrolls, marks and drops between and whose columns
    // windows remember; null for kinds without rows.
    const CP_ELEMENT_ROWS *rows = nullptr;
};
inline void CP_ELEMENT_MARGINS_FILL(int16_t m[4], int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    m[0] = top, m[1] = left, m[2] = bottom, m[3] = right;
}

// Registers (or with null removes) the descriptor of a kind code; codes
// run from 1 to CP_ELEMENT_KIND_MAX - 1. A kind registers before its
// elements are made; the record must outlive them.
enum : uint16_t { CP_ELEMENT_KIND_MAX = 256 };
void CP_ELEMENT_KIND_REGISTER(uint16_t kind, const CP_ELEMENT_KIND_DESC *desc);
// The descriptor of a kind code; null when none is registered.
const CP_ELEMENT_KIND_DESC *CP_ELEMENT_KIND_GET(uint16_t kind);
// The descriptor of an element's kind; null for no element or no descriptor.
inline const CP_ELEMENT_KIND_DESC *CP_ELEMENT_KIND_OF(const CPELEMENT *e)
{
    return e ? CP_ELEMENT_KIND_GET(e->type) : nullptr;
}
// The registered descriptors by kind code (the test reset restores it).
struct CP_ELEMENT_KINDS {
    const CP_ELEMENT_KIND_DESC *desc[CP_ELEMENT_KIND_MAX];
};
extern CP_ELEMENT_KINDS gCP_ELEMENT_KINDS;
// The generic dispatch of kinds answering messages by field.
uint32_t _CP_ELEMENT_KIND_HOOK(CPELEMENT *element, int16_t msg, int16_t a, void *data, void *hookData);
// Every registered kind's endEntry (window null: all windows).
void _CP_ELEMENT_KINDS_END_ENTRY(CPWIND *window);

// The controls subsystem's calls that are not about one element's kind.
struct CP_CONTROLS_HANDLERS {
    void (*showPageSetup)(void);   // the page setup dialog
};
extern CP_CONTROLS_HANDLERS gCP_CONTROLS_HANDLERS;

CPELEMENT *CP_ELEMENT_ADD(CPWIND *window, uint32_t type, uint32_t index, const CP_RECT *rect, uint32_t refValue,
                          const uint8_t *title, void *userData);
void CP_ELEMENT_KILL(CPWIND *window, CPELEMENT *element);
void CP_ELEMENT_UNUSE(CPELEMENT *element);
// The focus frame of an element whose contents fill rect: rect grown by 2
// on every side (invariant 3).
CP_RECT CP_ELEMENT_FRAME_RECT(const CP_RECT &rect);

CPELEMENT *CP_ELEMENT_FIND_BY_INDEX(CPELEMENT *first, uint32_t index);
CPELEMENT *CP_ELEMENT_FIND_DEFAULT(CPELEMENT *first);
CPELEMENT *CP_ELEMENT_FIND_CANCEL(CPELEMENT *first);
CPELEMENT *CP_ELEMENT_FIND_BY_POINT(CPELEMENT *first, CP_POINT pt);
CPELEMENT *CP_ELEMENT_FIND_BY_CLICK(CPELEMENT *first, CP_POINT pt);
uint32_t CP_ELEMENT_DISPATCH_MESSAGE(CPELEMENT *element, int16_t msg, int16_t a, void *data, uint32_t extra);
void CP_ELEMENT_DISPATCH_VALCHANGED(CPELEMENT *element, int16_t a);
void CP_ELEMENT_DRAW(CPELEMENT *element);
void CP_ELEMENT_UNDRAW(CPELEMENT *element);
void *CP_ELEMENT_GET_NDATA(CPWIND *window, uint32_t index);
// A kind lets go of its record at the element's kill: the control and hook
// data slots are cleared, and the kind data when it holds that record.
void CP_ELEMENT_RELEASE_RECORD(CPELEMENT *element, const void *record);

// The element of (window, index): index 0 takes window as the element.
CPELEMENT *_CP_ELEMENT_GET(CPWIND *window, uint32_t index);
uint32_t _CP_ELEMENT_DUMMY_HOOK(CPELEMENT *element, int16_t msg, int16_t a, void *data, void *hookData);
uint16_t _CP_ELEMENT_FIND_FREE(CPWIND *window);
void _CP_ELEMENT_DRAW_ONE(CPELEMENT *element);
void _CP_ELEMENT_DRAW_ALL(CPELEMENT *first);
void _CP_ELEMENT_DRAW_FOCUS(CPELEMENT *element);
uint32_t _CP_ELEMENT_KEY(CPELEMENT *element, uint16_t key);
uint32_t _CP_ELEMENT_TRACK(CPELEMENT *element, void *click);
uint32_t _CP_ELEMENT_DETERMIN_CURSOR(CPELEMENT *element, CP_POINT pt);
void _CP_ELEMENT_SETTEXT(CPWIND *window, uint32_t index, const uint8_t *text);
void _CP_ELEMENT_ERASE_BACKGROUND(CPWIND *window, CPGDI *gdi, CPELEMENT *element, const CP_RECT *r);
