/*
 * markelem.h -- KELD_GUI_MARKER_ELEMENT: the markers of one clip on a host
 * element of any window, filtered by type, selected, navigated, dragged,
 * deleted and made new for the owner.
 *
 * The element never writes markers itself: it reads them through a marker
 * object of the content client (markerobj.h), whose keys are the filters,
 * and sends additions and deletions through the same object to the marker
 * server; the server's echoes come back as the object's messages and
 * refresh the element.
 *
 * Its pane (DITL 3477) holds the view pop-up (1), the filter buttons (2, 3,
 * 5, 8, 14, 15 for marker types 1, 2, 3, 4, 5, 6), the marker area (4), the
 * percentage and interval pop-ups (6, 7), the slider (9) and, by option,
 * the add (10) and delete (11) buttons.
 *
 * Invariants:
 *  (1) a selected marker id is 0 (none) or the record id of a marker the
 *      object listed when it was selected; a refresh that no longer finds
 *      it drops it (owner message 5).
 *  (2) the owner may refuse every change of selection, clip or filter
 *      (message 7 answered KELD_GUI_MARKER_REFUSE); a refused change
 *      leaves selection, clip and filters as they were.
 *  (3) generated markers (types 2 and 3) have ids below
 *      KELD_COM_MARKER_FIRST_STORED_ID: they are never deleted and are
 *      dragged with id 0.
 *
 * Late callbacks (the object's messages) find the element by its id and do
 * nothing once it is gone. Main thread only.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/resources.h"
#include "core/smpte.h"
#include "core/types.h"
#include "gui/element.h"

struct CPWIND;
struct CPPANE;
struct N_SL;
struct N_PU;
struct CPMENU;
struct KELDACM_CLIENT_INFO;

constexpr int16_t KELD_GUI_MARKER_ELEMENT_DITL = 3477;
constexpr int16_t KELD_GUI_MARKER_STR = 3420;
constexpr uint32_t KELD_GUI_MARKER_WINDOW_CLASS = 3328;
// The marker area's context menu and its sub-menus (view, filters, columns).
constexpr int16_t KELD_GUI_MARKER_CTX_MENU = 3336, KELD_GUI_MARKER_CTX_FILTERS = 104, KELD_GUI_MARKER_CTX_VIEW = 105,
                  KELD_GUI_MARKER_CTX_COLUMNS = 106;
enum : int16_t {
    KELD_GUI_MARKER_CTX_COLUMN_MENU = 4, KELD_GUI_MARKER_CTX_EXPAND_ALL = 6, KELD_GUI_MARKER_CTX_ADD = 8,
    KELD_GUI_MARKER_CTX_EDIT = 9, KELD_GUI_MARKER_CTX_DELETE = 11, KELD_GUI_MARKER_CTX_EXPORT = 13,
};
constexpr int16_t KELD_GUI_MARKER_VIEW_MENU = 3334, KELD_GUI_MARKER_PERCENT_MENU = 3337,
                  KELD_GUI_MARKER_INTERVAL_MENU = 3338;

// Options.
enum : uint32_t {
    KELD_GUI_MARKER_O_SHORT_SLIDER = 1,
    KELD_GUI_MARKER_O_ADD = 2,
    KELD_GUI_MARKER_O_DELETE = 4,
    KELD_GUI_MARKER_O_EDIT = 8,
    KELD_GUI_MARKER_O_SEARCH = 16,
};

// Elements of DITL 3477.
enum : uint16_t {
    KELD_GUI_MARKER_E_VIEW = 1,
    KELD_GUI_MARKER_E_USER = 2,        // filter: ordinary markers (type 1)
    KELD_GUI_MARKER_E_PERCENT = 3,     // type 2
    KELD_GUI_MARKER_E_AREA = 4,
    KELD_GUI_MARKER_E_INTERVAL = 5,    // type 3
    KELD_GUI_MARKER_E_PERCENT_COUNT = 6,
    KELD_GUI_MARKER_E_INTERVAL_SECONDS = 7,
    KELD_GUI_MARKER_E_SUB_CLIP = 8,    // type 4
    KELD_GUI_MARKER_E_SLIDER = 9,
    KELD_GUI_MARKER_E_ADD = 10,
    KELD_GUI_MARKER_E_DELETE = 11,
    KELD_GUI_MARKER_E_QUERY = 12,
    KELD_GUI_MARKER_E_CLOSE_SEARCH = 13,
    KELD_GUI_MARKER_E_TC_JUMP = 14,    // type 5
    KELD_GUI_MARKER_E_LOOP = 15,       // type 6
};

// View types.
enum : uint32_t { KELD_GUI_MARKER_VIEW_LIST = 1, KELD_GUI_MARKER_VIEW_ICONS = 2 };

// Owner messages (data; extra) and the answers the element reads.
enum : uint32_t {
    KELD_GUI_MARKER_MSG_LOADED = 0,       // u32 0 loaded / 1 failure; with 1 the text (length-prefixed)
    KELD_GUI_MARKER_MSG_CLIP_INFO = 1,    // KELD_COM_MARKER_CLIP_INFO
    KELD_GUI_MARKER_MSG_CLIP_GONE = 2,    // u32 the clip's id
    KELD_GUI_MARKER_MSG_SELECTED = 3,     // u32 record id; u32 time in frames
    KELD_GUI_MARKER_MSG_OPEN = 4,         // as 3; answer 1: the owner opened it
    KELD_GUI_MARKER_MSG_DESELECTED = 5,
    KELD_GUI_MARKER_MSG_WANT_TIME = 6,    // extra: SMPTERec to fill; answer 2 to go on
    KELD_GUI_MARKER_MSG_MAY_CHANGE = 7,   // answer KELD_GUI_MARKER_REFUSE to refuse
};
constexpr uint32_t KELD_GUI_MARKER_OPENED = 1, KELD_GUI_MARKER_GO_ON = 2, KELD_GUI_MARKER_REFUSE = 3;

// Properties of KELD_GUI_MARKER_ELEMENT_SET_PROPERTY.
constexpr uint32_t KELD_GUI_MARKER_P_LOOPS = 1;   // u8: loop markers shown

// The View-menu codes.
enum : uint32_t {
    KELD_GUI_MARKER_MENU_LIST = CP_FOURCC("Mark"),
    KELD_GUI_MARKER_MENU_ICONS = CP_FOURCC("Marl"),
    KELD_GUI_MARKER_MENU_FIRST_FILTER = CP_FOURCC("Marm"),   // 'Marm' .. 'Marr': filters of types 1 .. 6
    KELD_GUI_MARKER_MENU_LAST = CP_FOURCC("Marr"),
};

// Items of STR# 3420 the element reads.
enum : int16_t {
    KELD_GUI_MARKER_STR_VIEW_LIST = 1, KELD_GUI_MARKER_STR_VIEW_ICONS = 2, KELD_GUI_MARKER_STR_FIRST_FILTER = 3,
    KELD_GUI_MARKER_STR_DELETE_QUESTION = 13, KELD_GUI_MARKER_STR_LOOP_FILTER = 33,
};

// Geometry of the marker area.
constexpr int16_t KELD_GUI_MARKER_ROW_HEIGHT = 59, KELD_GUI_MARKER_ROW_HEIGHT_NO_THUMB = 25;
constexpr int16_t KELD_GUI_MARKER_TILE_WIDTH = 135, KELD_GUI_MARKER_TILE_HEIGHT = 130;
constexpr int16_t KELD_GUI_MARKER_COLUMN_WIDTHS[5] = {16, 70, 0, 85, 75};   // expand, thumbnail, text, time code, rating
constexpr uint8_t KELD_GUI_MARKER_COLUMN_ORDER[5] = {0, 1, 3, 2, 4};

// The thumbnails every marker element shares: one proxy requester (at most
// 200 pictures), a row per (clip, frame) and its item; a picture's change
// redraws every registered element after a delay of 8 frames, one delay
// for all the changes that come within it.
struct KELD_GUI_MARKER_THUMB {
    uint32_t item, clip, frame;
};
struct KELD_GUI_MARKER_PROXY {
    uint32_t requester;
    uint32_t pendingRedraw;        // the delay's cookie, 0 none
    std::vector<KELD_GUI_MARKER_THUMB> thumbs;
    std::vector<uint32_t> elements;   // registered element ids
};
extern KELD_GUI_MARKER_PROXY *gKELD_GUI_MARKER_PROXY;
constexpr uint32_t KELD_GUI_MARKER_PROXY_ITEMS = 200;
constexpr int16_t KELD_GUI_MARKER_THUMB_WIDTH = 120, KELD_GUI_MARKER_THUMB_HEIGHT = 96;

// The colour of each marker type (0 to 6).
extern const CP_RGB gKELD_GUI_MARKER_COLORS[7];

struct KELD_GUI_MARKER_ELEMENT;
// (element, message, data, extra, refcon) -> the answer.
typedef uint32_t (*KELD_GUI_MARKER_HOOK)(KELD_GUI_MARKER_ELEMENT *element, uint32_t message, void *data, void *extra,
                                         uintptr_t refcon);

struct KELD_GUI_MARKER_COLUMN {
    int16_t width;
    uint8_t hidden;
    uint8_t columnId;
};

struct KELD_GUI_MARKER_ELEMENT {
    KELDACM_CLIENT_INFO *client;
    uint32_t object;                // the marker object's id, 0 none
    uint32_t options;               // KELD_GUI_MARKER_O_*
    uint8_t shown;
    uint32_t viewType;
    uint32_t tcOffset;              // frames
    uint32_t clip;                  // 0 none
    uint8_t clipName[64];
    uint32_t selected, selectedType;
    CPWIND *hostWindow, *paneWindow;
    CPPANE *container;
    int32_t hostElement;
    N_PU *viewPopup, *percentPopup, *intervalPopup;
    N_SL *slider;
    CP_RECT band;
    uint8_t editAllowed;
    KELD_GUI_MARKER_COLUMN columns[5];
    uint16_t iconsPerRow, iconRows;
    KELD_GUI_MARKER_HOOK hook;
    uintptr_t refcon;
    uint32_t id;                    // what late callbacks carry
};

/* ---- operations ---------------------------------------------------------------------- */

// Null without window, host element or client, or when a part cannot be made.
KELD_GUI_MARKER_ELEMENT *KELD_GUI_MARKER_ELEMENT_ADD(CPWIND *window, int32_t hostElement, uint32_t clip,
                                                     KELDACM_CLIENT_INFO *client, uint32_t options,
                                                     KELD_GUI_MARKER_HOOK hook, uintptr_t refcon);
void KELD_GUI_MARKER_ELEMENT_REMOVE(KELD_GUI_MARKER_ELEMENT **element);
void KELD_GUI_MARKER_ELEMENT_RESIZE(KELD_GUI_MARKER_ELEMENT *element, CP_RECT *rect);
void KELD_GUI_MARKER_ELEMENT_SETVIS(KELD_GUI_MARKER_ELEMENT *element, int32_t visible);
// 1 taken; 0 for another property or null arguments.
int32_t KELD_GUI_MARKER_ELEMENT_SET_PROPERTY(KELD_GUI_MARKER_ELEMENT *element, uint32_t property, const uint8_t *value);
// 1 switched; 0 refused by the owner.
int32_t KELD_GUI_MARKER_ELEMENT_CLIP_SELECT(KELD_GUI_MARKER_ELEMENT *element, uint32_t clip);
// A marker of type 1, 4 or 6 (others become 1) at a time inside the clip,
// stored through the object: its record id, or 0 (refused, outside the
// clip, not sent). The remark replaces the default (63 at most, a longer
// one ends in "..."); the rating is capped at 5.
uint32_t KELD_GUI_MARKER_ELEMENT_NEW_MARKER(KELD_GUI_MARKER_ELEMENT *element, const SMPTERec *time,
                                            const uint8_t *remark, const char *description, uint32_t rating,
                                            uint32_t type, uint32_t source, uint32_t flags);
// The element's View-menu items; HANDLE 1 for the codes 'Mark' .. 'Marr'.
void KELD_GUI_MARKER_MENU_VIEW_SETUP(KELD_GUI_MARKER_ELEMENT *element);
int32_t KELD_GUI_MARKER_MENU_VIEW_HANDLE(KELD_GUI_MARKER_ELEMENT *element, uint32_t code);

/*
 * The view state 'MaPr' in the client's preferences: tagged entries
 * {u32 tag, u32 size, size bytes}, packed, big-endian, written at the
 * pane's kill while the element is shown, in this order:
 *
 *   TAG  SIZE  DATA
 *     1     2  view type (1 or 2; others written as 1)
 *     2     1  filter button 2 (ordinary markers)
 *     3     1  filter button 3 (percentage markers)
 *     5     4  percentage count
 *     4     1  filter button 5 (interval markers)
 *     6     4  interval in seconds
 *     7     1  filter button 8 (type 4)
 *     8     1  filter button 14 (type 5)
 *    14     1  filter button 15 (loop markers)
 *  9-13     1  expand, thumbnail, text, time-code, rating column hidden
 *
 * Reading walks the entries in stored order by their sizes: another tag,
 * or a known one of another size, is skipped; an entry running past the
 * record ends the walk; filters are clicked when their state differs (so
 * the object's keys follow), the pop-ups set (and their keys again).
 */
constexpr uint32_t KELD_GUI_MARKER_PREFS_KEY = CP_FOURCC("MaPr");
constexpr uint32_t KELD_GUI_MARKER_PREFS_SIZE = 133;
void KELD_GUI_MARKER_PREFS_WRITE(const KELD_GUI_MARKER_ELEMENT *element, uint8_t *out);
void KELD_GUI_MARKER_PREFS_READ(KELD_GUI_MARKER_ELEMENT *element, const uint8_t *data, uint32_t size);

/* ---- inside the element and its tests ------------------------------------------------- */

KELD_GUI_MARKER_ELEMENT *_KELD_GUI_MARKER_ELEMENT_FIND(uint32_t id);
// The filter button of a marker type (1 to 6), 0 for others; and back.
uint16_t _KELD_GUI_MARKER_FILTER_BUTTON(uint32_t type);
uint32_t _KELD_GUI_MARKER_FILTER_TYPE(uint16_t button);
// The view type's setting (1 or 2; others ignored).
void _KELD_GUI_MARKER_ELEMENT_SET_VIEW_TYPE(KELD_GUI_MARKER_ELEMENT *element, uint32_t type);
// A filter button clicked (its key flipped, the owner asked first).
void _KELD_GUI_MARKER_ELEMENT_FILTER_CLICK(KELD_GUI_MARKER_ELEMENT *element, uint16_t button);
// The marker index an arrow key (28 left, 29 right, 30 up, 31 down) moves
// to from index i of n markers; k icons per row in the icon view (0 the
// list). i itself when nothing moves.
uint32_t KELD_GUI_MARKER_KEY_INDEX(uint32_t n, uint32_t i, uint32_t k, int16_t key);
// The marker of n under a point of the area (relative to its top-left,
// the scroll offset added): its index, or -1; the list view's column (255
// none). Reads the view type, columns and icon geometry of the record.
int32_t _KELD_GUI_MARKER_ELEMENT_POINT_TO_INDEX(const KELD_GUI_MARKER_ELEMENT *element, uint32_t n, CP_POINT point,
                                                uint8_t *column);
// Selection by index (the owner asked first): 1 selected.
int32_t _KELD_GUI_MARKER_ELEMENT_SELECT_INDEX(KELD_GUI_MARKER_ELEMENT *element, uint32_t index);
// The context menu set up for the marker under the mouse (made the
// selection first), and an item chosen from it or one of its sub-menus.
void _KELD_GUI_MARKER_ELEMENT_CONTEXT_SETUP(KELD_GUI_MARKER_ELEMENT *element, CPMENU *menu, const CP_POINT *local);
void _KELD_GUI_MARKER_ELEMENT_CONTEXT_HIT(KELD_GUI_MARKER_ELEMENT *element, int16_t menuId, int16_t item);
// The delete command on the selected marker (the question asked).
void _KELD_GUI_MARKER_ELEMENT_ITEM_DELETE(KELD_GUI_MARKER_ELEMENT *element);
// The slider's maximum for n markers in an area of that height.
uint32_t _KELD_GUI_MARKER_ELEMENT_SLIDER_MAX(const KELD_GUI_MARKER_ELEMENT *element, uint32_t n, int16_t areaHeight);
uint32_t _KELD_GUI_MARKER_ELEMENT_PANE_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                            uintptr_t b, void *userData);
// The shared requester's callback: 3 drops the item's row, 5 starts the redraw delay.
void _KELD_GUI_MARKER_THUMB_CALLBACK(uint32_t requester, uint32_t code, uint32_t item, uint32_t userValue,
                                     uint32_t secondValue, void *data, uint32_t value, uintptr_t refcon);
uint32_t _KELD_GUI_MARKER_ELEMENT_OBJECT_HOOK(uint32_t object, uint32_t message, void *data, uint32_t argument,
                                              uintptr_t id);
