/*
 * treeview.h -- N_TV: the tree view, a hierarchy of items with open/close
 * buttons, icons and optional further columns.
 *
 * A tree is a pane on a host element of the owner's window; the pane's
 * page (item list 2014) holds the row view (element 1), its vertical bar
 * (2), an optional horizontal bar (3) and up to four buttons (4 to 7).
 * The items are linked records; the open part of the hierarchy is
 * flattened into the rows array whose entries are the row view's rows,
 * and the tree draws those rows itself through the row view's draw
 * procedure. What the owner decides (icons, texts, what adding, deleting
 * and opening mean, drops, the sort order) it answers through one
 * procedure, N_TV_PROC, called with a code N_TV_C_*.
 *
 * Invariants:
 *  (1) sibling lists follow the core's list rule: next ends with null,
 *      the head's prev points at the list's last item, every other prev
 *      at the previous sibling.
 *  (2) an item's level is its parent's + 1 (0 for roots), at most 31.
 *  (3) after a successful N_TV_BUILD_ARRAY, rows[i].item->row == i for
 *      every visible item; an item is visible exactly when every ancestor
 *      is open.
 *  (4) the tree owns its items, arrays, icons and pen; they are freed when
 *      its pane's page goes (N_TV_KILL), each item after code 21.
 *
 * Main thread only. The open/close button icons are shared by all trees.
 */
#pragma once
#include <cstdint>

#include "controls/rowview.h"
#include "core/resources.h"
#include "core/types.h"

struct CPWIND;
struct CPPANE;
struct CPPEN;
struct N_TV;
struct N_TV_ITEM;

constexpr uint16_t N_TV_MAX_COLUMNS = 30;
constexpr uint16_t N_TV_MAX_LEVEL = 31;
constexpr uint16_t N_TV_MAX_CUSTOM = 10;
constexpr uint32_t N_TV_PAGE = CP_FOURCC("TVPI");
constexpr int16_t N_TV_DITL = 2014;
constexpr int16_t N_TV_STRINGS = 2060;
constexpr int16_t N_TV_CTX_MENU = 10000;

// (tree, code, item, item's user word, a, b, c, owner data) -> answer;
// 1 asks for the default action.
typedef int32_t (*N_TV_PROC)(N_TV *tree, int32_t code, N_TV_ITEM *item, uint32_t userWord, uintptr_t a,
                             uintptr_t b, uintptr_t c, uint32_t data);
// Match procedure of N_TV_FIND_ITEM: non-zero for a match.
typedef int32_t (*N_TV_MATCHPROC)(N_TV *tree, N_TV_ITEM *item, uint32_t userWord, uint32_t matchData);

// Procedure codes.
enum : int32_t {
    N_TV_C_CREATED = 1, N_TV_C_DESTROYED, N_TV_C_ICON, N_TV_C_TEXT, N_TV_C_EMPTY, N_TV_C_SELECTED, N_TV_C_ADD,
    N_TV_C_REMOVE, N_TV_C_THIRD, N_TV_C_FOURTH, N_TV_C_REORDER, N_TV_C_REFUSED, N_TV_C_DROP, N_TV_C_DRAG,
    N_TV_C_MENU, N_TV_C_CUT, N_TV_C_COPY, N_TV_C_PASTE, N_TV_C_CLEAR, N_TV_C_OPEN, N_TV_C_FREE, N_TV_C_DOUBLE,
    N_TV_C_CUSTOM, N_TV_C_OPENED, N_TV_C_SUBOPENED, N_TV_C_COMPARE, N_TV_C_HOVER,
};

// Options of N_TV_NEW.
enum : uint32_t {
    N_TV_O_HBAR       = 0x0001,
    N_TV_O_ADD        = 0x0002,
    N_TV_O_REMOVE     = 0x0004,
    N_TV_O_THIRD      = 0x0008,
    N_TV_O_FOURTH     = 0x0010,
    N_TV_O_GROWBOX    = 0x0040,
    N_TV_O_FOLDERS    = 0x0080,
    N_TV_O_NOFRAME    = 0x0100,
    N_TV_O_NOREORDER  = 0x0200,
    N_TV_O_CLIPBOARD  = 0x0400,
    N_TV_O_NOCONTEXT  = 0x0800,
    N_TV_O_REDRAW     = 0x1000,
    N_TV_O_DOUBLEBUF  = 0x2000,
};

struct N_TV_ITEM {
    N_TV_ITEM *next;
    N_TV_ITEM *prev;      // the head's: the list's last item
    N_TV_ITEM *parent;    // null for a root
    N_TV_ITEM *child;     // first child, null for a leaf
    uint8_t open;
    uint16_t level;
    uint16_t row;         // valid while visible
    uint32_t kind;
    uint32_t userWord;
};

struct N_TV_ROW {
    N_TV_ITEM *item;
    uint16_t level;
};

struct N_TV_ICON {
    CP_CICON *icon;
    uint16_t width, height;
};

struct N_TV {
    CPWIND *window;                 // the pane's page window
    CPPANE *pane;
    CPPEN *pen;                     // the sorted-column tint, for the buttons
    uint32_t options;
    uint16_t rowHeight;
    uint16_t indent;
    uint8_t title[64];
    uint16_t columnCount;           // column 0 included
    uint8_t (*columnTitles)[64];    // columns 1 .. N_TV_MAX_COLUMNS - 1
    N_RV rv;
    uint8_t busy;
    uint8_t dying;
    uint16_t ctxEntries[18];        // menu item numbers while the menu is up
    uint16_t customCount;
    uint8_t (*custom)[33];
    uint8_t ctxTexts[8][33];
    N_TV_ITEM *firstRoot;
    N_TV_ROW *rows;
    uint32_t rowTotal;
    N_TV_ICON *icons;
    uint16_t iconCount;
    N_TV_PROC proc;
    uint32_t data;
};

// The compare record of code 26.
struct N_TV_COMPARE {
    N_TV *tree;
    N_TV_ITEM *a, *b;
    uint32_t userA, userB;
    int32_t result;
};

N_TV *N_TV_NEW(CPWIND *window, uint16_t host, const uint8_t *title, uint16_t indent, uint16_t rowHeight,
               N_TV_PROC proc, uint32_t options, uint32_t data);
void N_TV_KILL(N_TV *tree);

int32_t N_TV_ADD_ICON(N_TV *tree, int16_t id, uint16_t width, uint16_t height, uint16_t *index);
uint32_t N_TV_ADD_COLUMN(N_TV *tree, const uint8_t *title, uint16_t width, int32_t redraw);
uint32_t N_TV_ADD_ELEMENT_FLAVOR(N_TV *tree, uint32_t flavor);
uint32_t N_TV_ADD_CUSTOM_CTXM_ITEM(N_TV *tree, const uint8_t *text);

N_TV_ITEM *N_TV_ADD_ITEM(N_TV *tree, N_TV_ITEM *parent, uint32_t userWord, int32_t draw, uint32_t kind);
uint32_t N_TV_INSERT_ITEM(N_TV *tree, N_TV_ITEM *item, N_TV_ITEM *before);
uint32_t N_TV_MOVE_ITEM(N_TV *tree, N_TV_ITEM *item, N_TV_ITEM *newParent);
int32_t N_TV_DELETE_ITEM(N_TV *tree, N_TV_ITEM *item, int32_t withChildren, int32_t redraw);
uint32_t N_TV_DELETE_ALL(N_TV *tree, int32_t redraw);
uint32_t N_TV_SORT_ITEM(N_TV *tree, N_TV_ITEM *parent, int32_t draw);

int32_t N_TV_BUILD_ARRAY(N_TV *tree);
void N_TV_DRAW(N_TV *tree);
void N_TV_AUTO_SIZE_COLUMNS(N_TV *tree);
uint32_t N_TV_REDRAW_ITEM(N_TV *tree, N_TV_ITEM *item, uint32_t column);

N_TV_ITEM *N_TV_GET_SELECTED(N_TV *tree);
uint32_t N_TV_SET_SELECTED(N_TV *tree, N_TV_ITEM *item);
N_TV_ITEM *N_TV_GET_FIRST_ROOT_ITEM(N_TV *tree);
N_TV_ITEM *N_TV_GET_ITEM_LIST_HEADER(N_TV_ITEM *item);

int32_t N_TV_LINK_ITEM_BEFORE(N_TV *tree, N_TV_ITEM *item, N_TV_ITEM *before);
int32_t N_TV_LINK_ITEM_INSERT_END(N_TV *tree, N_TV_ITEM *item, N_TV_ITEM *parent);
int32_t N_TV_UNLINK_ITEM(N_TV *tree, N_TV_ITEM *item);

N_TV_ITEM *N_TV_FIND_ITEM(N_TV *tree, uint32_t userWord, uint32_t kind, N_TV_MATCHPROC matchproc,
                          uint32_t matchData, int32_t everywhere);

// Item properties.
enum : uint32_t {
    N_TV_IP_OPEN = 1, N_TV_IP_USER, N_TV_IP_PARENT, N_TV_IP_CHILD, N_TV_IP_LEVEL, N_TV_IP_OPEN_ALL, N_TV_IP_KIND,
    N_TV_IP_NEXT, N_TV_IP_PREV,
};
int32_t N_TV_GET_ITEM_PROPERTY(N_TV *tree, N_TV_ITEM *item, uint32_t id, void *out);
uint32_t N_TV_SET_ITEM_PROPERTY(N_TV *tree, N_TV_ITEM *item, uint32_t id, void *value, int32_t rebuild);

// Tree properties.
enum : uint32_t {
    N_TV_P_COLUMNS = 10, N_TV_P_POS, N_TV_P_SIZE, N_TV_P_CTX_FIRST = 13, N_TV_P_CTX_LAST = 20, N_TV_P_FOCUS,
    N_TV_P_TITLE,
};
int32_t N_TV_GET_PROPERTY(N_TV *tree, uint32_t id, void *out);
uint32_t N_TV_SET_PROPERTY(N_TV *tree, uint32_t id, void *value, int32_t redraw);

// The page's window hook, the row view's draw procedure, the band click
// and the drag procedure given to the click handler.
uint32_t _N_TV_PANE_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element, uintptr_t b,
                         void *tree);
void _N_TV_RV_HOOK(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour);
int32_t _N_TV_HANDLE_CLICK(N_TV *tree);
void _N_TV_PANE_DRAG_PROC(N_RV *rv);
