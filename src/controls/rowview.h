/*
 * rowview.h -- N_RV: the row view, the multi-column list element (type 15).
 *
 * The row view owns no data. It knows how many rows there are, which are
 * selected and visible and how its columns are laid out; every cell,
 * header cell and footer cell is painted by the owner's draw procedure,
 * called with a code, a row, a column number and the cell after the row
 * view has prepared background, font, text colour and pen. The owner
 * hears of selection changes, scrolling and ended edits through window
 * messages 34, 46, 47 and 32.
 *
 * The owner fills an N_RV (often inside its own window record), calls
 * N_RV_INIT / N_RV_INIT_EXTENDED on an element of its window and from then
 * on sets the row count (N_RV_SETMAX...), redraws and selects rows, and
 * hands clicks to N_RV_HANDLE_EXTENDED. Editing in place, type-ahead,
 * automatic column widths, the column pop-up and the reorder drag are in
 * rowedit.h.
 *
 * Invariants:
 *  (1) the element's height is header + visibleRows * rowHeight + footer:
 *      only whole rows are ever shown.
 *  (2) firstVisible <= max(0, rowCount - visibleRows) after every layout
 *      and count change; the vertical bar's value follows firstVisible.
 *  (3) selection != null only in multi-select row views (flag 0x200);
 *      it holds rowCount / 8 + 1 bytes, row r is bit r % 8 of byte r / 8.
 *  (4) a slot's column word is number << 3 | sort mark << 1 | hidden; the
 *      draw procedure always gets the number, never the slot position.
 *  (5) the element's control record and hook data point at the record in
 *      use (the private copy with option 0x100, then also its kindData).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "controls/slider.h"
#include "core/types.h"
#include "draw/gdi.h"
#include "gui/drag.h"

struct CPWIND;
struct CPELEMENT;
struct N_RV;

constexpr uint16_t N_RV_MAX_COLUMNS = 30;
constexpr uint32_t N_RV_NONE = 0xFFFFFFFFu;   // no current row

// (row view, code, row, column number, cell, colour device).
typedef void (*N_RV_DRAWPROC)(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell,
                              uint32_t colour);
// Column click: non-zero accepts it (the column becomes the key column).
typedef int32_t (*N_RV_COLPROC)(N_RV *rv, uint32_t column, int32_t ascending);
// A row dragged vertically onto another row.
typedef void (*N_RV_SWAPPROC)(N_RV *rv, int16_t from, int16_t to);
// Starts a drag of the selected rows.
typedef void (*N_RV_DRAGPROC)(N_RV *rv);
// The built-in reorder drag, as the drag procedure argument.
#define N_RV_BUILTIN_DRAG (reinterpret_cast<N_RV_DRAGPROC>(intptr_t(-1)))

// Draw procedure codes.
enum : uint16_t {
    N_RV_CODE_HEADER = 0, N_RV_CODE_FOOTER, N_RV_CODE_CELL, N_RV_CODE_ROWSTART, N_RV_CODE_DRAWN, N_RV_CODE_COPIED,
};

// Flags.
enum : uint16_t {
    N_RV_F_SCROLLMSG   = 0x0001,
    N_RV_F_DOUBLEBUF   = 0x0002,
    N_RV_F_TOGGLE      = 0x0004,
    N_RV_F_HILITE      = 0x0008,
    N_RV_F_SORTARROWS  = 0x0010,
    N_RV_F_VGRID       = 0x0020,
    N_RV_F_HGRID       = 0x0040,
    N_RV_F_BACKGROUNDS = 0x0080,
    N_RV_F_EDITING     = 0x0100,
    N_RV_F_MULTI       = 0x0200,
    N_RV_F_OWNER400    = 0x0400,
    N_RV_F_ROWSTART    = 0x0800,
    N_RV_F_PLAIN       = 0x1000,
    N_RV_F_GROWBOX     = 0x2000,
    N_RV_F_ENABLED     = 0x8000,
};

// Options of N_RV_INIT_EXTENDED.
enum : uint32_t {
    N_RV_O_HBAR        = 0x00001,
    N_RV_O_MULTI       = 0x00002,
    N_RV_O_ADD         = 0x00004,
    N_RV_O_REMOVE      = 0x00008,
    N_RV_O_GROWBOX     = 0x00010,
    N_RV_O_THIRD       = 0x00020,
    N_RV_O_FOURTH      = 0x00040,
    N_RV_O_PRIVATE     = 0x00100,
    N_RV_O_BACKGROUNDS = 0x00200,
    N_RV_O_HGRID       = 0x00400,
    N_RV_O_VGRID       = 0x00800,
    N_RV_O_SORTARROWS  = 0x01000,
    N_RV_O_TOGGLE      = 0x02000,
    N_RV_O_DOUBLEBUF   = 0x04000,
    N_RV_O_SCROLLMSG   = 0x08000,
    N_RV_O_NOHILITE    = 0x10000,
};

// Offscreen state bits.
enum : uint8_t { N_RV_OS_ROWS = 1, N_RV_OS_HEADER = 2, N_RV_OS_FOOTER = 4, N_RV_OS_ALL = 8 };

// N_RV_CALLROWDRAW modes (bits 0-1 carry the sort mark).
enum : uint32_t { N_RV_MODE_MEASURE = 4, N_RV_MODE_CAPTURE = 8 };

// Results of N_RV_HANDLE_EXTENDED.
enum : uint32_t {
    N_RV_R_NONE = 0, N_RV_R_CHANGED, N_RV_R_SAME, N_RV_R_HEADER, N_RV_R_OUTSIDE, N_RV_R_OPEN, N_RV_R_AUTOSIZE,
    N_RV_R_OUTSIDE2, N_RV_R_CONTEXT, N_RV_R_RESIZED, N_RV_R_MOVED,
};

// Column word of a slot.
struct N_RV_SLOT {
    uint16_t width;
    uint16_t column;   // number << 3 | sort mark << 1 | hidden
};
inline uint16_t N_RV_SLOT_NUMBER(const N_RV_SLOT &s) { return uint16_t(s.column >> 3); }
inline uint16_t N_RV_SLOT_MARK(const N_RV_SLOT &s) { return uint16_t((s.column >> 1) & 3); }
inline bool N_RV_SLOT_HIDDEN(const N_RV_SLOT &s) { return s.column & 1; }

struct N_RV {
    CPWIND *window;             // computed
    CP_RECT elementRect;        // computed: the whole element after layout
    CP_RECT headerRect;         // computed: element top .. rows top - 3
    CP_RECT footerRect;         // computed: rows bottom + 3 .. element bottom
    CP_RECT rowsRect;           // computed
    uint32_t firstVisible;      // computed
    uint32_t rowCount;          // computed (N_RV_SETMAX...)
    uint32_t currentRow;        // computed; N_RV_NONE = none
    uint32_t visibleRows;       // computed: whole rows that fit
    uint16_t columnCount;       // owner: slots in use, at most 30
    uint16_t keyColumn;         // computed: last accepted column click
    uint16_t rowHeight;         // owner: 0 = cell font size + 4
    uint16_t element;           // owner: the element's index
    uint16_t vBar, hBar;        // owner: scroll bar elements, 0 none
    uint16_t addButton, removeButton, thirdButton, fourthButton;   // owner: 0 none
    uint16_t headerHeight;      // owner: 0 no header
    uint16_t footerHeight;      // owner: 0 no footer
    uint16_t hOffset;           // computed: columns scrolled left by
    uint16_t shownWidth;        // computed: widths of the shown slots
    uint16_t fixedColumns;      // owner: leading slots that do not scroll
    uint16_t flags;             // N_RV_F_*
    uint8_t offState;           // N_RV_OS_*
    CP_RECT offHeaderRect, offFooterRect, offRowsRect;   // computed: in the buffer
    CP_RECT dirty;              // computed: cells drawn to the buffer since the copy
    CPGDI offscreen;            // computed: the buffer (double buffered)
    uint8_t offPresent;         // computed: the buffer exists
    uint8_t measuring;          // computed: the draw procedure is called to measure widths
    N_SL vBarRec, hBarRec;      // computed: the bars' control records
    uint8_t *selection;         // computed: multi-select only
    N_RV_DRAWPROC proc;         // set by initialisation
    uintptr_t userData;         // owner
    N_RV_SLOT slots[N_RV_MAX_COLUMNS];   // owner: display order
};

// Initialisation.
N_RV *N_RV_INIT_EXTENDED(N_RV *rv, CPWIND *window, N_RV_DRAWPROC proc, uint32_t options);
N_RV *N_RV_INIT(N_RV *rv, CPWIND *window, N_RV_DRAWPROC proc);
N_RV *N_RV_INIT_NEW(CPWIND *window, uint16_t element, uint16_t vBar, uint16_t hBar, uint16_t add, uint16_t remove,
                    uint16_t fourth, uint16_t third, uint16_t columns, uint32_t extraOptions, N_RV_DRAWPROC proc,
                    uintptr_t userData);
N_RV *_N_RV_INIT(N_RV *rv, CPWIND *window, N_RV_DRAWPROC proc, uint32_t options);
// The record of a row-view element, or null.
N_RV *N_RV_OF(CPELEMENT *element);

// Row count.
void N_RV_SETMAX_NO_DRAW(N_RV *rv, uint32_t count);
void N_RV_SETMAX(N_RV *rv, uint32_t count);
void N_RV_SETMAX_MODRANGE(N_RV *rv, uint32_t count, uint32_t firstChanged, uint32_t lastChanged);

// Selection.
int32_t N_RV_GET_SELECTED(N_RV *rv, uint32_t row);
int32_t N_RV_GET_FIRST_SELECTED_X(N_RV *rv, uint32_t *row);
int32_t N_RV_GET_FIRST_SELECTED(N_RV *rv, uint16_t *row);
uint32_t N_RV_GET_MAX_SELECTED(N_RV *rv, CP_RECT *bounds);
int32_t N_RV_IS_CLICK_IN_SELECTED(N_RV *rv, CP_POINT pt);
void N_RV_SELECT_ITEM(N_RV *rv, uint32_t row);
void N_RV_SELECT_ITEM_SPECIAL(N_RV *rv, uint32_t row, uint32_t above);
uint32_t N_RV_SET_SELECTED(N_RV *rv, uint32_t row, int32_t select, uint32_t redraw);
uint32_t _N_RV_SET_SELECTED(N_RV *rv, uint32_t row, int32_t select, uint32_t redraw, uint32_t notify);
void N_RV_SELECT_NONE_BUT_ONE(N_RV *rv, uint32_t row, uint32_t redraw);
void N_RV_SELECT_ALL(N_RV *rv, uint32_t redraw);
void N_RV_SELECT_NONE(N_RV *rv, uint32_t redraw);

// Scrolling.
uint32_t N_RV_GET_LIST_START(N_RV *rv);
void N_RV_SET_LIST_START(N_RV *rv, uint32_t first);
int32_t N_RV_IS_ROW_VISIBLE(N_RV *rv, uint32_t row);
void N_RV_HANDLE_VSCROLL(N_RV *rv);
void N_RV_HANDLE_HSCROLL(N_RV *rv);

// Drawing.
void N_RV_DRAW(N_RV *rv);
void N_RV_REDRAW(N_RV *rv);
void N_RV_REDRAWCONT(N_RV *rv);
void N_RV_REDRAWHEADERANDFOOTER(N_RV *rv);
void N_RV_REDRAW_ONE(N_RV *rv, uint32_t row);
void N_RV_REDRAW_ONE_FIELD(N_RV *rv, uint32_t row, uint32_t position);
void _N_RV_DRAWDATA(N_RV *rv, uint32_t colour);
void _N_RV_DRAWDATA_EXTENDED(N_RV *rv, uint32_t colour, const CP_RECT *limit);
void _N_RV_DRAWHEADERANDFOOTER(N_RV *rv, uint32_t colour);
void N_RV_CALLROWDRAW(N_RV *rv, uint32_t code, uint32_t row, uint32_t column, CP_RECT cell, uint32_t colour,
                      uint32_t mode);
void N_RV_SET_DRAW_COLOR(N_RV *rv, int32_t selected, int32_t text, uint32_t active, uint32_t colour);
CPGDI *N_RV_GET_GDI(N_RV *rv);
// For draw procedures: the text at the pen, ending in an ellipsis where it
// would pass right; whole while the columns are being measured, so the
// measure sees the width the text wants.
int32_t N_RV_DRAW_TEXT(N_RV *rv, const uint8_t *text, int16_t right);
void _N_RV_DRAW_DEF(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour);
void _N_RV_DRAWOUTSIDE(N_RV *rv, uint32_t colour);
void _N_RV_COPY_GDI_TO_VIEW(N_RV *rv);
void _N_RV_CALC_RECTS(N_RV *rv);
void _N_RV_SETUP_HSCROLL(N_RV *rv);
void _N_RV_SETSTATE(N_RV *rv, uint32_t enabled);
void _N_RV_HANDLE_SCROLL_PROC(N_SL *bar);
void _N_RV_HANDLE_HSCROLL_PROC(N_SL *bar);

// Geometry.
CP_RECT *N_RV_GETITEMRECT(CP_RECT *out, N_RV *rv, int32_t rowBand, int32_t wholeHeight, uint32_t position,
                          uint32_t row);
uint32_t N_RV_GET_RECT(N_RV *rv, uint32_t firstPos, uint32_t lastPos, uint32_t firstRow, uint32_t lastRow,
                       CP_RECT *out);
CP_RECT *N_RV_GETNthCOL(CP_RECT *out, N_RV *rv, CP_RECT area, uint32_t position);
int32_t _N_RV_IS_LASTONE(N_RV *rv, uint32_t position);
N_RV_SLOT *N_RV_GET_COL_BY_NUM(N_RV *rv, uint32_t number);
int32_t N_RV_FIND_COLUMN_CLICK(N_RV *rv);
int32_t N_RV_TEST_VIEW_CLICK(N_RV *rv);

// Clicks.
uint32_t N_RV_HANDLE_EXTENDED(N_RV *rv, N_RV_COLPROC colproc, N_RV_DRAGPROC dragproc, uint16_t *column);
void N_RV_HANDLE(N_RV *rv, uint32_t mode, N_RV_COLPROC colproc, N_RV_SWAPPROC swapproc, N_RV_DRAGPROC dragproc);

// The element hook.
uint32_t _N_RV_ELEMENT_HOOK(CPELEMENT *element, int16_t msg, int16_t a, void *data, void *rv);

// Registers the row-view kind's descriptor.
void N_RV_REGISTER(void);
// The rows of the row-view kind's descriptor: what a drag needs of the
// rows; the column under a local point (-1: none or not a row view); a
// window's remembered column layout read and given back (widths and
// columns, two words per slot).
int32_t _N_RV_DRAG_INFO(CPELEMENT *element, CPDD_RV_INFO *out);
int16_t _N_RV_COLUMN_AT(CPELEMENT *element, CP_POINT where);
int32_t _N_RV_LAYOUT_GET(CPELEMENT *element, uint16_t *columns, int16_t *header, uint16_t slots[60]);
void _N_RV_LAYOUT_SET(CPELEMENT *element, const uint16_t slots[60]);
