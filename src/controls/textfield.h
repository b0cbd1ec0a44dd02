/*
 * textfield.h -- N_TN: the typed text field, element kind 14.
 *
 * A text field is a window element with a text editor (gui/texted.h) bound
 * to it, a label beside or above the text, an arrow area (up/down arrows
 * or a pop-up triangle), a key filter per kind, value/text conversion
 * (controls/fieldvalue.h), range limits, a unit suffix and the window
 * messages its owner listens to (33 end-edit key, 35 value changed,
 * 40/41 the pop-up list).
 *
 * Kinds (N_TN_K_*): 1 plain text, 2 text with a pop-up list, 3 integer,
 * 4 decimal, 5 time code HH:MM:SS:FF, 6 hexadecimal, 7 time code HH:MM:SS,
 * 8 calendar date, 9 password. Any other number behaves as kind 1.
 *
 * Invariants:
 *  (1) the element's control record, hook data and user data all point to
 *      the record; the element owns it when the field allocated it.
 *  (2) rec->element is null once the element is killed; every call on a
 *      record without element or editor does nothing.
 *  (3) the text of the value kinds is only ever written by
 *      _N_TN_VALTOTEXT through N_TN_SETTEXT, and read back by
 *      _N_TN_TEXTTOVAL.
 *
 * Main thread only; drawing inside GDI_ENTER/GDI_LEAVE of the view.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

struct CPWIND;
struct CPELEMENT;
struct CP_TEXTED;
struct N_TN;

// (pointer to the key code, record) -> 0 let the key through, else refuse;
// the filter may rewrite the key.
typedef uint32_t (*N_TN_KEYFILTER)(uint16_t *key, N_TN *tn);
// Called with the record after every full or text-only drawing.
typedef void (*N_TN_DRAWPROC)(N_TN *tn);

enum : uint16_t {
    N_TN_K_TEXT = 1, N_TN_K_POPUP, N_TN_K_INT, N_TN_K_FLOAT, N_TN_K_SMPTE, N_TN_K_HEX, N_TN_K_SMPTE_HMS,
    N_TN_K_DATE, N_TN_K_PASSWORD,
};

// What a password field shows for each character: the bullet of the
// system's character set.
constexpr uint8_t N_TN_PASSWORD_BULLET = 0x95;

// Options (given at construction).
enum : uint16_t {
    N_TN_O_LABELTOP  = 0x0002,   // label above the text
    N_TN_O_SINGLE    = 0x0004,   // one line
    N_TN_O_NOARROWS  = 0x0008,
    N_TN_O_NOFRAME   = 0x0010,   // no 3-D frame, no standard focus ring
    N_TN_O_ENDKEYS   = 0x0020,   // Tab, Enter, Esc, Return, Up, Down -> window message 33
    N_TN_O_SCROLLBAR = 0x0040,   // multi-line kinds 1 and 2
    N_TN_O_INPLACE   = 0x0080,   // the row view's in-place field
    N_TN_O_ALIGN     = 0x0100,
    N_TN_O_OWNCLICKS = 0x1000,   // the field takes every click itself
};

// State word.
enum : uint16_t {
    N_TN_S_ATMAX    = 0x0008,
    N_TN_S_ATMIN    = 0x0010,
    N_TN_S_NODRAG   = 0x0020,
    N_TN_S_READONLY = 0x0040,
    N_TN_S_CHANGED  = 0x0080,    // text changed since the focus came
    N_TN_S_SLOT     = 0x0F00,    // time-code digit slot 0..8
    N_TN_S_INPLACE  = 0x1000,
    N_TN_S_CLICKED  = 0x2000,    // a click reached the field since the focus came
    N_TN_S_KEEPSEL  = 0x4000,    // keep the insertion point on focus
    N_TN_S_ARROW    = 0x8000,    // an arrow is held down
};

// The text style handed whole to the editor: 74 bytes.
struct N_TN_STYLE {
    uint8_t fontName[64];   // length-prefixed, at most 63 characters
    int16_t size;
    int16_t face;           // 0
    CP_RGB color;
};
static_assert(sizeof(N_TN_STYLE) == 74);

// The field record, zero-filled at construction. In memory only: the
// pointer slots are pointer-wide.
struct N_TN {
    CPELEMENT *element;         // cleared when the element is killed
    CP_RECT labelRect;
    CP_RECT textRect;           // the editor's view rectangle
    CP_RECT arrowsRect;         // arrows or pop-up triangle
    N_TN_DRAWPROC drawProc;
    N_TN_KEYFILTER keyFilter;
    uint16_t options;           // N_TN_O_*
    uint16_t kind;              // N_TN_K_*
    int16_t fixedWidth;         // 0: the element's own width
    uint16_t scrollBar;         // element index of the attached scroll bar, 0 none
    uint32_t hexValue;          // kind 6
    double value;               // kinds 3 and 4
    double minimum;
    double maximum;             // kinds 1, 2, 9: maximum text length
    double step;                // date kind: 2.0 month, 365.0 year marks
    uint32_t timeCode;          // hours << 24 | minutes << 16 | seconds << 8 | frames; all ones: none
    int32_t day;                // CPT day number; 0 no date
    uint8_t password[33];       // length-prefixed, at most 32 characters
    uint8_t unit[16];           // length-prefixed, at most 15 characters
    CP_TEXTED *editor;
    N_TN_STYLE style;
    uint16_t state;             // N_TN_S_*
    CP_RECT digits[8];          // "HH:MM:SS:FF" digit cells (time-code kinds)
    uint32_t userWord;
    uint8_t ownedByElement;     // the field allocated the record
};

// Construction.
N_TN *N_TN_INIT_EXTENDED(N_TN *rec, CPWIND *window, uint32_t index, const uint8_t *label, uint16_t kind,
                         uint16_t options, uint16_t fontSize, const uint8_t *fontName, int16_t fixedWidth,
                         double minimum, double maximum);
N_TN *N_TN_INIT(N_TN *rec, CPWIND *window, uint32_t index, const uint8_t *label, uint16_t kind, uint16_t options,
                N_TN_KEYFILTER filter, N_TN_DRAWPROC drawProc, int16_t fixedWidth, double minimum, double maximum);
N_TN *N_TN_INIT_STR(N_TN *rec, CPWIND *window, uint32_t index, int16_t strListID, int16_t entry, uint16_t kind,
                    uint16_t options, N_TN_KEYFILTER filter, N_TN_DRAWPROC drawProc, int16_t fixedWidth,
                    double minimum, double maximum);
void N_TN_SETKEYFILTER(N_TN *tn, N_TN_KEYFILTER filter);
void N_TN_SETDRAWPROC(N_TN *tn, N_TN_DRAWPROC drawProc, uint32_t userWord);
int32_t N_TN_CHANGE_TYPE(N_TN *tn, uint16_t kind, N_TN_KEYFILTER filter, double minimum, double maximum);

// Text (length-prefixed).
void N_TN_SETTEXT(N_TN *tn, const uint8_t *text);
void N_TN_GETTEXTMAX(N_TN *tn, uint8_t *text, int32_t n);
void N_TN_GETTEXT(N_TN *tn, uint8_t *text);

// A click on the field: the item chosen from a kind-2 field's pop-up list,
// else 0.
int32_t N_TN_HANDLE(N_TN *tn);

// The element hook and the editor callback.
uint32_t _N_TN_ELEMENT_HOOK(CPELEMENT *element, int16_t msg, int16_t a, void *data, void *record);
uint32_t _N_TN_HANDLE_FILTER(CP_TEXTED *ed, uint32_t code, uint16_t *key, void *record);
uint32_t _N_TN_TXT_KEY_FILTER(N_TN *tn, uint16_t *key);
void _N_TN_HANDLE_FOCUS(N_TN *tn);

// The field's record of an element of this kind, else null.
N_TN *N_TN_OF(const CPELEMENT *element);

// Drawing: the whole field, or only the text part.
void _N_TN_DRAW(N_TN *tn);
void _N_TN_DRAW_TEXT(N_TN *tn);
// Reports a value change (window message 35 by way of the linked element).
void _N_TN_VALCHANGED(N_TN *tn, int16_t byUser);

// Registers the text field kind's descriptor.
void N_TN_REGISTER(void);
