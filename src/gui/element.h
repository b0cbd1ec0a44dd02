/*
 * element.h -- CP_ELEMENT: the elements of a window, their kinds, their
 * messages, creation and destruction, lookup, dispatch, hit finding and
 * drawing.
 *
 * The library keeps an element's geometry, state, title, fonts and flags
 * and routes every event to the element's hook; what an element looks like
 * and how it reacts belongs to its kind. The kinds live in the controls
 * subsystem, above this folder: they register their hooks and the calls
 * the window layer makes into them in gCP_CONTROLS_HANDLERS. A kind that
 * has not registered gets the default hook.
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

/*
 * The controls subsystem: the standard kinds' hooks and the composite
 * controls' calls. Every entry may be null: a kind without a hook gets the
 * default hook, a missing call does nothing (answers 0).
 */
struct CP_CONTROLS_HANDLERS {
    // Standard kinds (codes 1..11, 24, 25, 100).
    CP_ELEMENT_HOOK butNormal, butCheck, butRadio, butIcon, itmPicture, itmGroup, butQzt;
    // Row views: end in-place text entry of any row view (window null) or
    // of one window's; whether one of the view's row views is in entry.
    void (*rvTextInputEnd)(CPWIND *window);
    int32_t (*rvInTextEntry)(CPWIND *window);
    int32_t (*rvHandleExtended)(CPELEMENT *rowView, int32_t a, int32_t b, int32_t c);
    // 1 when slider is the row view's vertical scroll bar, 2 horizontal, 0 neither.
    int32_t (*rvScrollBarOf)(CPELEMENT *rowView, CPELEMENT *slider);
    void (*rvHandleVScroll)(CPELEMENT *rowView, CPELEMENT *slider);
    void (*rvHandleHScroll)(CPELEMENT *rowView, CPELEMENT *slider);
    void (*rvSelectAll)(CPELEMENT *rowView, int32_t on);
    int32_t (*rvAllowsMultiple)(CPELEMENT *rowView);
    void (*rvPrint)(CPELEMENT *rowView);
    // Text fields: option 0x1000 (the field takes clicks itself); the click
    // handling, answering a chosen pop-up item (0 none) and its data word;
    // whether it is a pop-up field with a menu; setting its text.
    int32_t (*tnOwnClicks)(CPELEMENT *field);
    int32_t (*tnHandle)(CPELEMENT *field, uint32_t *itemData, uint8_t *itemText);
    int32_t (*tnIsPopupField)(CPELEMENT *field);
    void (*tnSetText)(CPELEMENT *field, const uint8_t *text);
    void (*slHandle)(CPELEMENT *slider);
    void (*trHandle)(CPELEMENT *raster, uint16_t index);
    CP_ELEMENT_HOOK trElement;   // the raster kind's element hook (code 17)
    void (*cpHandle)(CPELEMENT *picker, uint16_t index);
    void (*puHandle)(CPELEMENT *popup);
    void (*tbHandle)(CPELEMENT *tabs);
    void (*divHandle)(CPELEMENT *divider);
    // Pictures: show the 'PICT' of this id. Pop-ups: the record's menu is
    // replaced and the change reported (N_PU_MENU_CHANGED).
    void (*picSetPicture)(CPELEMENT *picture, int16_t pictID);
    void (*puSetMenu)(CPELEMENT *popup, void *menu);
    // Colour pickers: the indexes of the red, green and blue number fields.
    int32_t (*cpFieldIndexes)(CPELEMENT *picker, uint16_t indexes[3]);
    // Row views: bit 0 a vertical scroll bar, bit 1 a horizontal one.
    int32_t (*rvScrollBars)(CPELEMENT *rowView);
    // The page setup dialog.
    void (*showPageSetup)(void);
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
