/*
 * drag.h -- CP_DRAG: drag and drop between elements of windows, and in
 * from the desktop.
 *
 * Elements register the flavours they accept (the accept table). A drag
 * started from an element carries one item whose flavours are promised
 * and produced only when a receiver asks. While a drag is over the
 * program, one tracking procedure finds the accepting element under the
 * mouse, gives it the focus, scrolls and marks row views; on the drop one
 * receiving procedure takes the data out and delivers it to the target's
 * window (messages 36 and 37 go through the async layer, after the drag
 * has returned; text fields, text editors and colour pickers take their
 * data at once).
 *
 * Window messages: 30 a drag enters the program, 31 it leaves, 36 a drop
 * (a = number of entries, b = the CPDD_FLAVOR array, or 0 and 0 for the
 * kinds that take the data themselves), 37 rows moved (a = source row,
 * b = target row), 48 a drag hovered 2 seconds over a row view.
 *
 * Flavour records that leave the program are big-endian: 'hfs ' and
 * 'diry' items travel as 80-byte CPDD_HFSFLAVOR records.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"
#include "core/types.h"
#include "gui/element.h"

struct CPWIND;
struct CP_ASYNC_REC;
struct PLAT_DRAG;

// Flavours handled here.
constexpr uint32_t CPDD_FLAVOR_TEXT = CP_FOURCC("TEXT");
constexpr uint32_t CPDD_FLAVOR_PICT = CP_FOURCC("PICT");
constexpr uint32_t CPDD_FLAVOR_HFS = CP_FOURCC("hfs ");
constexpr uint32_t CPDD_FLAVOR_DIRY = CP_FOURCC("diry");
constexpr uint32_t CPDD_FLAVOR_FURL = CP_FOURCC("furl");
constexpr uint32_t CPDD_FLAVOR_RGBA = CP_FOURCC("RGBA");
constexpr uint32_t CPDD_FLAVOR_STYL = CP_FOURCC("styl");
constexpr uint32_t CPDD_FLAVOR_SWAP = CP_FOURCC("swap");
constexpr uint32_t CPDD_FLAVOR_ANY = CP_FOURCC("****");

constexpr uint16_t CPDD_NO_ROW = 65535;

// Ownership of CPDD_FLAVOR data.
enum : uint32_t {
    CPDD_OWN_HANDLE = 1,   // a handle owned by the drag
    CPDD_OWN_PTR    = 2,   // a pointer block owned by the drag
};

// CP_DRAG flags.
enum : uint32_t {
    CPDD_F_SELFDROP = 1,   // the source element may be the target
    CPDD_F_OUTLINE  = 2,   // drag the given outline, not a box at the mouse
};

// Cursors shown during drags started here.
enum : int16_t {
    CPDD_CURS_ARROW = 2001, CPDD_CURS_OUTSIDE = 2005, CPDD_CURS_STARTED = 2007, CPDD_CURS_SCROLL_UP = 2009,
    CPDD_CURS_SCROLL_DOWN = 2010, CPDD_CURS_ACCEPT = 2011, CPDD_CURS_ROWMOVE = 2014,
};

struct CPDD_ACCEPT {
    CPELEMENT *element;
    uint32_t flavor;
    CPWIND *window;
};

struct CPDD_FLAVOR {
    uint32_t flavor;
    uintptr_t data;          // pointer to the data (in memory only)
    uint32_t size;
    uint32_t ownership;      // CPDD_OWN_*
    uint16_t dropRow;        // receiver, first entry: target row (row count: after the last)
    uint16_t dropColumn;     // receiver, first entry: header column (0xFFFF none)
    CPELEMENT *dropElement;  // receiver, first entry: the target
    uint16_t count;          // receiver, first entry: number of entries
};

struct CPDD_HFSITEM {
    uint32_t fileType;
    uint32_t creator;
    uint16_t finderFlags;
    CP_FSSPEC spec;
    uint8_t folderResolved;
};

/*
 * The published file flavour, 80 bytes, big-endian:
 *   0  u32  file type        4  u32  creator     8  u16 Finder flags
 *  10  i16  volume          12  i32  parent directory
 *  16  64 bytes name, length-prefixed (at most 63 characters)
 */
#pragma pack(push, 2)
struct CPDD_HFSFLAVOR {
    uint32_t fileType;
    uint32_t creator;
    uint16_t finderFlags;
    int16_t vRefNum;
    int32_t parID;
    uint8_t name[64];
};
#pragma pack(pop)
static_assert(sizeof(CPDD_HFSFLAVOR) == 80);
// Host <-> big-endian; its own inverse.
void CPDD_HFSFLAVOR_SWAP(CPDD_HFSFLAVOR *f);

struct CPDD_DATA {
    CPDD_ACCEPT *accept;          // pointer block
    uint32_t acceptCount;
    uint32_t blinkDeadline;
    uint32_t blinkRow;
    CPELEMENT *target;
    CPELEMENT *source;
    CPWIND *focusWindow;
    int16_t focusIndex;
    CP_RECT dragBox;
    CP_RECT dropBounds;
    uint16_t sourceRow;
    uint16_t targetRow;
    int16_t targetColumn;
    uint8_t selfDrop;
    uint8_t rowMove;
    uint8_t inRows;
    uint8_t tracking;
    uint8_t blinkPhase;
    uint8_t movePending;
    CP_POINT lastMouse;
    CPELEMENT *markedRV;
    CPELEMENT *prevMarkedRV;
    uint16_t markedRow;
    uint16_t prevMarkedRow;
};
extern CPDD_DATA gCPDD_DATA;
extern CP_ASYNC_REC *gCP_DRAG_RV_HOVER_TIMEOUT;

// What the drag needs to know of a row view.
struct CPDD_RV_INFO {
    CP_RECT rows;              // the rows area, window coordinates
    uint16_t rowCount;
    uint16_t firstVisible;
    uint16_t visibleRows;
    uint16_t currentRow;       // 65535 none
    uint16_t selectedCount;
    uint8_t multiple;          // multiple selection
    uint8_t drawsDirect;       // draws in the window view's context
    CPELEMENT *scrollBar;      // vertical scroll bar, or none
};

/*
 * Calls into the scroll bars a drag scrolls. Null: the step is left out.
 * (Row views answer through their descriptor's rows; kinds that take
 * dropped data themselves through dropFlavor and takeDrop.)
 */
struct CP_DRAG_HANDLERS {
    void (*slSetVal)(CPELEMENT *slider, int32_t value);                 // N_SL_SETVAL
};
extern CP_DRAG_HANDLERS gCP_DRAG_HANDLERS;

int32_t _CP_DRAG_INIT(void);
int32_t CP_DRAG_ADD_ELEMENT_FLAVOR(CPWIND *window, uint32_t index, uint32_t flavor);
void CP_DRAG_REMOVE_ELEMENT_FLAVOR(CPWIND *window, uint32_t index, uint32_t flavor);
CPDD_FLAVOR *CP_DRAG_FIND_FLAVOR(CPDD_FLAVOR *entries, int32_t count, uint32_t flavor);
int32_t CP_DRAG(CPWIND *window, uint32_t index, CPDD_FLAVOR *entries, int32_t count, const CP_RECT *region,
                const CP_RECT *rect, uint32_t flags);
int32_t CP_DRAG_DRAGGING(void);
int32_t CP_DRAG_TEST_MOUSE_MOVE(void);
int32_t CP_DRAG_TEST_DRAG_START(CPWIND *window, uint32_t index);
void CP_DRAG_GET_DROPRECT(CP_RECT *out);
// (window or none, mouse in that window's or global coordinates, data) -> answer.
typedef int32_t (*CP_DRAG_RECT_PROC)(CPWIND *window, CP_POINT mouse, void *data);
int32_t CP_DRAG_RECT(CP_POINT *point, CPWIND **window, CP_RECT *rect, CP_DRAG_RECT_PROC callback, void *data);

// The procedures the drag layer installs (tests call them as the drag
// layer of the platform would).
int16_t _CP_DRAG_TRACK_HANDLER(int16_t message, CPWIND *window, CPDD_DATA *state, PLAT_DRAG *drag);
int16_t _CP_DRAG_RECEIVE_HANDLER(CPWIND *window, CPDD_DATA *state, PLAT_DRAG *drag);

// Files and text dropped from the desktop at a global point: 1 when an
// accepting element took them as a drop, 0 when nothing accepts them
// there (the caller opens files as documents).
int32_t CP_DRAG_DROP_FROM_DESKTOP(const char *const *paths, int32_t count, const char *utf8Text, CP_POINT where);
