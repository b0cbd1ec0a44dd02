/*
 * projelem.h -- the project element: the reusable view of one project of
 * the content base on a host element of any window (the project window,
 * the content navigator, the timeline editor's panes, ingest dialogs).
 *
 * Two forms. The full form is one pane (item list 3424) with the item
 * list of the current bin in the middle and, by option bit, the bins
 * tree, toolbar, monitor, marker, property-form, smart-bin and
 * project-items sub-panes around it. The bin pop-up form (option bit 20)
 * is one pane (item list 3432 + 1 = 3433) holding a text field whose
 * pop-up lists the project's bins of chosen kinds, for dialogs that ask
 * for a target bin.
 *
 * The element owns one project object (content/project.h) and changes its
 * display only when that object reports; every change the user makes goes
 * out as a request of the content client, and the server decides what the
 * user may see and do (hidden bins and other users' projects never reach
 * the object; the open flags only shape the tree).
 *
 * Elements are named by ids to everything that calls back later (the
 * property-definition jobs carry the id, never the address), so a job
 * that completes after the element went finds nothing.
 *
 * The bins tree (option bit 5, projtree.cpp) mirrors the project
 * object's bins. Sub-panes that come with other windows and are not part
 * of this build stay hidden: the toolbar (option bit 1, projtool.cpp)
 * has its buttons and filters but not the finder row; the project-items
 * list (option bit 15, projprit.cpp) the project's ordered clips;
 * the monitor (element 6), the marker element (9, 10 keep the divider
 * logic), the property form (11) and the finder row. The Edit commands,
 * the remove question and the user's preference record are projedit.cpp's.
 *
 * The host removes its element before its window goes (the element's pane
 * container lives on the host's element).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "content/itemfilt.h"
#include "content/project.h"
#include "controls/rowview.h"
#include "core/resources.h"
#include "core/types.h"

struct CPWIND;
struct CPPANE;
struct CPELEMENT;
struct CPMENU;
struct KELDACM_CLIENT_INFO;
struct KELD_GUI_DROPPED_THING;
struct KELD_PROP_DATA;
struct KELDEVM_BROWSER;
struct KELDCOM_SBIN_GUI_EDITOR;
struct CP_ASYNC_REC;

/* ---- resources -------------------------------------------------------------------------- */

constexpr int16_t KELD_GUI_COM_PROJECT_DITL = 3424;          // the full form's pane
constexpr int16_t KELD_GUI_COM_PROJECT_POPUP_DITL = 3433;    // the bin pop-up's pane
constexpr int16_t KELD_GUI_COM_PROJECT_STR = 3413;
constexpr int16_t KELD_GUI_COM_PROJECT_MENU_CONTEXT = 3345;  // the item list's context menu
constexpr int16_t KELD_GUI_COM_PROJECT_MENU_POPUP = 10000;   // the bin pop-up's list

// Items of string list 3413.
enum : int16_t {
    KELD_GUI_COM_PROJECT_STR_MONITOR_HIDE = 1, KELD_GUI_COM_PROJECT_STR_MONITOR_SHOW = 2,
    KELD_GUI_COM_PROJECT_STR_FORM_HIDE = 3, KELD_GUI_COM_PROJECT_STR_FORM_SHOW = 4,
    KELD_GUI_COM_PROJECT_STR_MARKER_HIDE = 5, KELD_GUI_COM_PROJECT_STR_MARKER_SHOW = 6,
    KELD_GUI_COM_PROJECT_STR_FILE_CLIP = 31,
    KELD_GUI_COM_PROJECT_STR_POPUP_SUFFIX = 32,   // also the bins tree's title
    KELD_GUI_COM_PROJECT_STR_NEW_BIN = 33, KELD_GUI_COM_PROJECT_STR_SEND_BIN = 34,
    KELD_GUI_COM_PROJECT_STR_DELETE_BIN = 35,
    KELD_GUI_COM_PROJECT_STR_SEND_CHILDREN = 39, KELD_GUI_COM_PROJECT_STR_DELETE_ASK = 40,
    KELD_GUI_COM_PROJECT_STR_PROPERTY = 38,
    // 41 is also the search field's prompt
    KELD_GUI_COM_PROJECT_STR_NAME = 41, KELD_GUI_COM_PROJECT_STR_DATE = 42, KELD_GUI_COM_PROJECT_STR_DURATION = 43,
    KELD_GUI_COM_PROJECT_STR_SEPARATOR_FINDER = 44, KELD_GUI_COM_PROJECT_STR_SEPARATOR_SEARCH = 45,
    KELD_GUI_COM_PROJECT_STR_SEPARATOR_SHOW = 46,
    KELD_GUI_COM_PROJECT_STR_POPUP_PROMPT = 47,
    KELD_GUI_COM_PROJECT_STR_ATTACH_ASK = 54,
    KELD_GUI_COM_PROJECT_STR_FILE_PROJECT = 55,
    KELD_GUI_COM_PROJECT_STR_ATTACH = 56,
    KELD_GUI_COM_PROJECT_STR_SLUG = 57, KELD_GUI_COM_PROJECT_STR_CHANNEL = 58, KELD_GUI_COM_PROJECT_STR_CLIP = 59,
};

// Item 29 of the project object's strings (3349): the edit title of a query form.
constexpr int16_t KELD_GUI_COM_PROJECT_STR_EDIT_FORM = 29;

// Elements of the full form's pane.
enum : uint16_t {
    KELD_GUI_COM_PROJECT_E_TOOLBAR = 1, KELD_GUI_COM_PROJECT_E_TREE = 2, KELD_GUI_COM_PROJECT_E_LIST = 3,
    KELD_GUI_COM_PROJECT_E_VBAR = 4, KELD_GUI_COM_PROJECT_E_HBAR = 5, KELD_GUI_COM_PROJECT_E_MONITOR = 6,
    KELD_GUI_COM_PROJECT_E_REMOVE = 7, KELD_GUI_COM_PROJECT_E_TREE_DIVIDER = 8,
    KELD_GUI_COM_PROJECT_E_MARKER_DIVIDER = 9, KELD_GUI_COM_PROJECT_E_MARKER = 10, KELD_GUI_COM_PROJECT_E_FORM = 11,
    KELD_GUI_COM_PROJECT_E_PRIT = 12, KELD_GUI_COM_PROJECT_E_PRIT_VBAR = 13, KELD_GUI_COM_PROJECT_E_PRIT_HBAR = 14,
    KELD_GUI_COM_PROJECT_E_PRIT_DELETE = 15, KELD_GUI_COM_PROJECT_E_SBIN = 16,
    KELD_GUI_COM_PROJECT_E_COUNT = 16,
    KELD_GUI_COM_PROJECT_E_POPUP = 1,   // the pop-up pane's text field
};

// The toolbar's pane (item list 3460) and its items.
constexpr int16_t KELD_GUI_COM_PROJECT_TOOLBAR_DITL = 3460;
enum : uint16_t {
    KELD_GUI_COM_PROJECT_T_SEND = 1, KELD_GUI_COM_PROJECT_T_VIEW = 2, KELD_GUI_COM_PROJECT_T_SUBCLIPS = 3,
    KELD_GUI_COM_PROJECT_T_SEPARATOR_SHOW = 4, KELD_GUI_COM_PROJECT_T_SEARCH = 5,
    KELD_GUI_COM_PROJECT_T_SEPARATOR_SEARCH = 6, KELD_GUI_COM_PROJECT_T_SEPARATOR_FINDER = 7,
    KELD_GUI_COM_PROJECT_T_FINDER = 8, KELD_GUI_COM_PROJECT_T_DISPATTR = 9, KELD_GUI_COM_PROJECT_T_MARKERS = 10,
    KELD_GUI_COM_PROJECT_T_PLACEHOLDERS = 11,
};

// Items of the context menu 3345 (after the seventh come the added ones).
enum : int16_t {
    KELD_GUI_COM_PROJECT_CTX_CUT = 1, KELD_GUI_COM_PROJECT_CTX_COPY = 2, KELD_GUI_COM_PROJECT_CTX_PASTE = 3,
    KELD_GUI_COM_PROJECT_CTX_CLEAR = 5, KELD_GUI_COM_PROJECT_CTX_SELECT_ALL = 7,
};

/* ---- the option word ------------------------------------------------------------------- */

enum : uint32_t {
    KELD_GUI_COM_PROJECT_O_MONITOR = 0x1,
    KELD_GUI_COM_PROJECT_O_TOOLBAR = 0x2,
    KELD_GUI_COM_PROJECT_O_FOOTER = 0x4,
    KELD_GUI_COM_PROJECT_O_TREE_ABOVE = 0x8,
    KELD_GUI_COM_PROJECT_O_COLUMNS = 0x10,
    KELD_GUI_COM_PROJECT_O_TREE = 0x20,
    KELD_GUI_COM_PROJECT_O_MARKER = 0x40,
    KELD_GUI_COM_PROJECT_O_FORM = 0x80,
    KELD_GUI_COM_PROJECT_O_FINDER = 0x200,
    KELD_GUI_COM_PROJECT_O_HIDE_8 = 0x400,
    KELD_GUI_COM_PROJECT_O_HIDE_2 = 0x800,
    KELD_GUI_COM_PROJECT_O_HIDE_4 = 0x1000,
    KELD_GUI_COM_PROJECT_O_OPEN_16 = 0x2000,
    KELD_GUI_COM_PROJECT_O_HIDE_16 = 0x4000,
    KELD_GUI_COM_PROJECT_O_PRITS = 0x8000,
    KELD_GUI_COM_PROJECT_O_SBIN = 0x10000,
    KELD_GUI_COM_PROJECT_O_POPUP = 0x100000,
    KELD_GUI_COM_PROJECT_O_POPUP_ROOT = 0x200000,
    KELD_GUI_COM_PROJECT_O_POPUP_STANDARD = 0x400000,
    KELD_GUI_COM_PROJECT_O_POPUP_DYNAMIC = 0x800000,
    KELD_GUI_COM_PROJECT_O_FORM_SHOWN = 0x10000000,
    KELD_GUI_COM_PROJECT_O_MONITOR_SHOWN = 0x20000000,
};
// The open flag of option bit 13, passed as it is (no flag of the object
// has a meaning for it).
constexpr uint32_t KELD_GUI_COM_PROJECT_OPEN_16 = 16;

// The project object's open flags of an option word (full form unless
// the word has the pop-up bit).
uint32_t KELD_GUI_COM_PROJECT_OPEN_FLAGS(uint32_t options);

/* ---- the record ------------------------------------------------------------------------- */

// Byte flags.
enum : uint8_t {
    KELD_GUI_COM_PROJECT_B_LOADED, KELD_GUI_COM_PROJECT_B_CLOSING, KELD_GUI_COM_PROJECT_B_REMOVE_MEDIA,
    KELD_GUI_COM_PROJECT_B_ITEMS, KELD_GUI_COM_PROJECT_B_TREE, KELD_GUI_COM_PROJECT_B_RESTORING,
    KELD_GUI_COM_PROJECT_B_FAILED, KELD_GUI_COM_PROJECT_B_TREE_SELECTION, KELD_GUI_COM_PROJECT_B_PREFS_LOADING,
    KELD_GUI_COM_PROJECT_B_COUNT,
};

// One column of the item list: its pending property-definition job, its
// property ('NAME', 'DATE', 'DURA' for columns 1 to 3) and title.
struct KELD_GUI_COM_PROJECT_COLUMN {
    uint32_t job;
    uint32_t property;
    uint8_t title[64];   // length-prefixed, at most 63 characters
};
constexpr uint32_t KELD_GUI_COM_PROJECT_FIXED_COLUMNS = 4;
constexpr uint32_t KELD_GUI_COM_PROJECT_MAX_PROPERTY_COLUMNS = 10;   // item fields 10 to 19

// Icons: the kinds' (in the thing table's order), the overlays, the bins'.
constexpr uint32_t KELD_GUI_COM_PROJECT_OVERLAYS = 8;
enum : uint32_t { KELD_GUI_COM_PROJECT_OVERLAY_LINK = 3, KELD_GUI_COM_PROJECT_OVERLAY_LOCKED = 4 };

// (element, message, data, extra, refcon): the owner's hook.
struct KELD_GUI_COM_PROJECT_ELEMENT;
typedef uint32_t (*KELD_GUI_ELEMENT_HOOK)(KELD_GUI_COM_PROJECT_ELEMENT *element, uint32_t message, void *data,
                                          void *extra, uintptr_t refcon);
enum : uint32_t {
    KELD_GUI_COM_PROJECT_OWNER_INFO = 0,     // project information; extra the current bin's or null
    KELD_GUI_COM_PROJECT_OWNER_LOADED = 1,   // u8 0 loaded / 1 failed; extra the status text
    KELD_GUI_COM_PROJECT_OWNER_OPEN = 3,     // the selection record list; extra its u16 count; 1 handled
};

struct KELD_GUI_COM_PROJECT_ELEMENT {
    uint32_t id;                  // names the element to late callbacks
    CPWIND *owner;
    CPWIND *paneWindow;           // null until built and after the kill
    CPWIND *toolbarWindow;
    CPPANE *pane;
    CPPANE *toolbarPane, *sbinPane;
    KELDCOM_SBIN_GUI_EDITOR *sbinFilter;   // the smart-bin filter pane's editor, once made
    void *tree;                   // the bins tree (N_TV), or null
    N_RV *rv;                     // the item list; null until built
    N_RV *pritRv;
    uint16_t hostIndex;
    void *propForm;
    CP_CICON *kindIcons[KELD_COM_PROJECT_KINDS];
    CP_CICON *overlayIcons[KELD_GUI_COM_PROJECT_OVERLAYS];
    CP_CICON *binIcons[KELD_COM_PROJECT_ICON_COUNT];
    KELDACM_CLIENT_INFO *client;
    uint32_t options;
    uint8_t flags[KELD_GUI_COM_PROJECT_B_COUNT];
    int16_t treeDivider;          // 150 at creation, 0 without the tree
    int16_t markerDivider;        // 0: the marker sub-pane hidden
    uint32_t project;
    uint32_t object;              // the project object's id
    uint32_t currentBin;
    void *treeCurrent, *treeBefore;
    uint8_t treeReverting;
    uint8_t prefsPending;         // preferences not loaded yet
    uint16_t treeMenuAt, listMenuAt;
    void *marker;
    std::vector<uint32_t> stored;   // the stored selection: record ids in row order
    uint32_t monitor;             // the AV monitor's id, 0 none
    uint32_t monitorClip;         // the clip remembered for the monitor, 0 none
    uint8_t monitorName[256];
    KELDEVM_BROWSER *browser;
    uint32_t browserPlayer;
    CP_ASYNC_REC *cueDelay, *trimDelay;
    uint32_t trimIn;              // of the remembered clip, frames
    std::vector<KELD_GUI_COM_PROJECT_COLUMN> columns;
    KELD_COM_BIN_INFO currentInfo;  // zero when no bin is shown
    // the tree's copies of the bin records, by bin id (an item's user word)
    std::map<uint32_t, KELD_COM_BIN_RECORD> treeBins;
    // the bin pop-up form
    KELD_COM_BIN_INFO *bins;
    uint32_t binCount;
    uint32_t chosenBin;           // 0xFFFFFFFF none
    uint32_t kindMask;            // 1 root, 2 standard, 4 dynamic
    uint8_t popupTitle[64];
    KELD_GUI_ELEMENT_HOOK hook;
    uintptr_t refcon;
    // the item list's context-menu positions of the added items (0 none)
    int16_t ctxFileClip, ctxFileProject, ctxAttach;
    uint8_t dragging;
};
constexpr uint32_t KELD_GUI_COM_PROJECT_NO_BIN = 0xFFFFFFFF;

/* ---- operations -------------------------------------------------------------------------- */

KELD_GUI_COM_PROJECT_ELEMENT *KELD_GUI_COM_PROJECT_ELEMENT_ADD(CPWIND *window, uint16_t hostIndex, uint32_t project,
                                                              KELDACM_CLIENT_INFO *client, uint32_t options,
                                                              KELD_GUI_ELEMENT_HOOK hook, uintptr_t refcon);
void KELD_GUI_COM_PROJECT_ELEMENT_REMOVE(KELD_GUI_COM_PROJECT_ELEMENT **element);
int32_t KELD_GUI_COM_PROJECT_ELEMENT_RESIZE(KELD_GUI_COM_PROJECT_ELEMENT *element, CP_RECT *rect);
// The element whose host is the window (the project window's), or null.
KELD_GUI_COM_PROJECT_ELEMENT *KELD_GUI_COM_PROJECT_ELEMENT_GET(CPWIND *window);
// The live element of an id, or null.
KELD_GUI_COM_PROJECT_ELEMENT *_KELD_GUI_COM_PROJECT_ELEMENT_FIND(uint32_t id);

// Properties (value: a byte for 0 to 5, a u32 for 6 and 7).
enum : uint32_t {
    KELD_GUI_COM_PROJECT_P_MONITOR = 0, KELD_GUI_COM_PROJECT_P_MARKER = 1, KELD_GUI_COM_PROJECT_P_FOCUS = 2,
    KELD_GUI_COM_PROJECT_P_FORM = 3, KELD_GUI_COM_PROJECT_P_TREE_ABOVE = 4, KELD_GUI_COM_PROJECT_P_DIRTY = 5,
    KELD_GUI_COM_PROJECT_P_PROJECT = 6, KELD_GUI_COM_PROJECT_P_OBJECT = 7,
};
int32_t KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_GET(KELD_GUI_COM_PROJECT_ELEMENT *element, uint32_t property,
                                                  void *value);
int32_t KELD_GUI_COM_PROJECT_ELEMENT_PROPERTY_SET(KELD_GUI_COM_PROJECT_ELEMENT *element, uint32_t property,
                                                  const void *value);

// A host's Save: the shown bin, when this element's client owns it (a
// search bin made here, deleted by the server's client clean-up unless
// kept), loses its owner and so stays. 1 when the change was sent.
int32_t KELD_GUI_COM_PROJECT_ELEMENT_KEEP_BIN(KELD_GUI_COM_PROJECT_ELEMENT *element);

// name: length-prefixed or null.
int32_t KELD_GUI_COM_PROJECT_BIN_SELECT(KELD_GUI_COM_PROJECT_ELEMENT *element, const uint8_t *name, uint32_t bin);
// name: 64 bytes of room or null; id or null. Empty and 0xFFFFFFFF first.
int32_t KELD_GUI_COM_PROJECT_BIN_GET_SELECTED(KELD_GUI_COM_PROJECT_ELEMENT *element, uint8_t *name, uint32_t *bin);
int32_t KELD_GUI_COM_PROJECT_BIN_ITEM_ADD(KELD_GUI_COM_PROJECT_ELEMENT *element, uint32_t bin, uint32_t thing,
                                          uint32_t kind, uint8_t value);

// The View menu's items of the element ('CoPr', 'CoPt', 'CoPs').
enum : uint32_t {
    KELD_GUI_COM_PROJECT_VIEW_MONITOR = CP_FOURCC("CoPr"),
    KELD_GUI_COM_PROJECT_VIEW_FORM = CP_FOURCC("CoPt"),
    KELD_GUI_COM_PROJECT_VIEW_MARKER = CP_FOURCC("CoPs"),
};
void KELD_GUI_COM_PROJECT_MENU_VIEW_SETUP(KELD_GUI_COM_PROJECT_ELEMENT *element);
int32_t KELD_GUI_COM_PROJECT_MENU_VIEW_HANDLE(KELD_GUI_COM_PROJECT_ELEMENT *element, uint32_t code);
// A new project from a template can be made here (the File menu's item 1).
int32_t KELD_GUI_COM_PROJECT_MENU_NEW_VALID(void);
// The application's File > New test for the top window: its focused pane
// is a project element that answers 3350.
int32_t _KELD_GUI_COM_PROJECT_FILE_NEW_FOR(CPWIND *top);

/* ---- the selection record list -------------------------------------------------------------- */

// Record 0 the header ('dsrb', the current bin), then one record per
// selected row of the item list, in host order. Empty without a list.
std::vector<KELD_GUI_DROPPED_THING> KELD_GUI_COM_PROJECT_SELECTION_LIST(KELD_GUI_COM_PROJECT_ELEMENT *element);
// Opens each record by its kind (after the owner did not take message 3).
void _KELD_GUI_COM_PROJECT_OPEN_THINGS(KELD_GUI_COM_PROJECT_ELEMENT *element,
                                       const std::vector<KELD_GUI_DROPPED_THING> &things);
// Stores the selected rows' record ids, and selects exactly the stored rows.
void _KELD_GUI_COM_PROJECT_SELECTION_STORE(KELD_GUI_COM_PROJECT_ELEMENT *element);
void _KELD_GUI_COM_PROJECT_SELECTION_RESTORE(KELD_GUI_COM_PROJECT_ELEMENT *element);

/* ---- the pane (projpane.cpp) --------------------------------------------------------------- */

// The hooks of the two panes and of the project object's two forms.
uint32_t _KELD_GUI_COM_PROJECT_PANE_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                         uintptr_t b, void *user);
uint32_t _KELD_GUI_COM_PROJECT_POPUP_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                          uintptr_t b, void *user);
uint32_t _KELD_GUI_COM_PROJECT_OBJECT_HOOK(uint32_t object, uint32_t message, void *data, uintptr_t extra,
                                           uintptr_t refcon);
uint32_t _KELD_GUI_COM_PROJECT_POPUP_OBJECT_HOOK(uint32_t object, uint32_t message, void *data, uintptr_t extra,
                                                 uintptr_t refcon);

// The pane's layout: the rectangles of its elements (index 1 to 16; an
// empty one takes no room) for the pane's rectangle and the element's
// state. Pure: the tests check it without a window.
struct KELD_GUI_COM_PROJECT_LAYOUT {
    CP_RECT at[KELD_GUI_COM_PROJECT_E_COUNT + 1];
};
KELD_GUI_COM_PROJECT_LAYOUT KELD_GUI_COM_PROJECT_LAYOUT_CALC(const CP_RECT &pane, uint32_t options,
                                                            int16_t treeDivider, int16_t markerDivider);
// The divider checks: the position kept after a move to `at` (the
// divider's rectangle, null for a bound check only).
constexpr int16_t KELD_GUI_COM_PROJECT_MIN_EXTENT = 150;
constexpr int16_t KELD_GUI_COM_PROJECT_MARKER_MIN = 170;
constexpr int16_t KELD_GUI_COM_PROJECT_DIVIDER = 6;
int16_t KELD_GUI_COM_PROJECT_TREE_DIVIDER_CHECK(const CP_RECT &pane, uint32_t options, int16_t position,
                                                int16_t markerDivider, const CP_RECT *moved);
int16_t KELD_GUI_COM_PROJECT_MARKER_DIVIDER_CHECK(const CP_RECT &pane, int16_t listTop, int16_t position,
                                                  const CP_RECT *moved);
// Lays the pane out (message 12) and checks both dividers.
void _KELD_GUI_COM_PROJECT_PANE_LAYOUT(KELD_GUI_COM_PROJECT_ELEMENT *element);
// The item list's column click (sorting) and its header text of a column.
int32_t _KELD_GUI_COM_PROJECT_SORT(KELD_GUI_COM_PROJECT_ELEMENT *element, uint32_t column, int32_t descending,
                                   int32_t shift);
void _KELD_GUI_COM_PROJECT_HEADER_TEXT(KELD_GUI_COM_PROJECT_ELEMENT *element, uint32_t column, uint8_t *text);
// Cells the item lists drew so far (tests).
extern uint32_t gKELD_GUI_COM_PROJECT_CELL_DRAWS;
// The idle refresh (message 22).
void _KELD_GUI_COM_PROJECT_IDLE(KELD_GUI_COM_PROJECT_ELEMENT *element);
// The context menu's set-up (message 63) on a menu of at least seven items.
void _KELD_GUI_COM_PROJECT_CONTEXT_SETUP(KELD_GUI_COM_PROJECT_ELEMENT *element, CPMENU *menu);
void _KELD_GUI_COM_PROJECT_CONTEXT_HIT(KELD_GUI_COM_PROJECT_ELEMENT *element, int16_t item);
// The pop-up's text completed to the first listed bin it begins (the
// text emptied and no bin chosen without one).
void _KELD_GUI_COM_PROJECT_POPUP_COMPLETE(KELD_GUI_COM_PROJECT_ELEMENT *element);
// The pop-up's bin list read again and its menu refilled.
void _KELD_GUI_COM_PROJECT_POPUP_REFILL(KELD_GUI_COM_PROJECT_ELEMENT *element, int32_t keepChoice);
/* ---- the bins tree (projtree.cpp) ------------------------------------------------------ */

struct N_TV;
struct N_TV_ITEM;
// The tree on element 2 of the pane window; 0 (reported) when it cannot be made.
int32_t _KELD_GUI_COM_PROJECT_TREE_MAKE(KELD_GUI_COM_PROJECT_ELEMENT *element, CPWIND *window);
// The project object's bin events 5, 6 and 7.
void _KELD_GUI_COM_PROJECT_TREE_BIN_ADDED(KELD_GUI_COM_PROJECT_ELEMENT *element, const KELD_COM_BIN_RECORD *bin);
void _KELD_GUI_COM_PROJECT_TREE_BIN_CHANGED(KELD_GUI_COM_PROJECT_ELEMENT *element, const KELD_COM_BIN_RECORD *bin);
void _KELD_GUI_COM_PROJECT_TREE_BIN_REMOVED(KELD_GUI_COM_PROJECT_ELEMENT *element, uint32_t bin);
// The item of a bin id (null for 0 or none).
N_TV_ITEM *_KELD_GUI_COM_PROJECT_TREE_FIND(KELD_GUI_COM_PROJECT_ELEMENT *element, uint32_t bin);
// The tree selects the current bin's item without its handler hearing it.
void _KELD_GUI_COM_PROJECT_TREE_SELECT_CURRENT(KELD_GUI_COM_PROJECT_ELEMENT *element);
// The idle's tree steps: a changed tree drawn, a selection a drag moved put back.
void _KELD_GUI_COM_PROJECT_TREE_IDLE(KELD_GUI_COM_PROJECT_ELEMENT *element);
// A bin's path from its root, the names joined by backslashes.
void _KELD_GUI_COM_PROJECT_TREE_PATH(KELD_GUI_COM_PROJECT_ELEMENT *element, N_TV_ITEM *item, uint8_t *out);
int32_t _KELD_GUI_COM_PROJECT_TREE_HOOK(N_TV *tree, int32_t code, N_TV_ITEM *item, uint32_t userWord, uintptr_t a,
                                        uintptr_t b, uintptr_t c, uint32_t data);
// The context menu's custom items, by index, and the enable-mask bits.
enum : uint16_t {
    KELD_GUI_COM_PROJECT_TREE_NEW_BIN = 0, KELD_GUI_COM_PROJECT_TREE_SEND = 1, KELD_GUI_COM_PROJECT_TREE_DELETE = 3,
    KELD_GUI_COM_PROJECT_TREE_FILING = 5,
};
enum : uint32_t {
    KELD_GUI_COM_PROJECT_TREE_M_EDIT = 0x80, KELD_GUI_COM_PROJECT_TREE_M_NEW_BIN = 0x100,
    KELD_GUI_COM_PROJECT_TREE_M_SEND = 0x200, KELD_GUI_COM_PROJECT_TREE_M_DELETE = 0x800,
    KELD_GUI_COM_PROJECT_TREE_M_FILING = 0x2000,
};
// The enable mask of a bin's item (null or bin 0: none). Pure.
uint32_t KELD_GUI_COM_PROJECT_TREE_ENABLE_MASK(const KELD_COM_BIN_RECORD *bin, int32_t hasChildren, int32_t loaded);
// The tree's order of two sibling bins: root bins by record id, others
// by sort index, equal indexes by name ignoring case. Pure.
int32_t KELD_GUI_COM_PROJECT_TREE_COMPARE(const KELD_COM_BIN_RECORD &a, const KELD_COM_BIN_RECORD &b);
// Files dropped things into a bin of the element's project: items of the
// six kinds are added, and moved from the bin of a header record unless
// option is held or they are bin links; a bin that takes nothing (dynamic,
// smart, locked or access bit 0x4) beeps and ends the drop. Files are left.
void KELD_GUI_COM_PROJECT_FILE_THINGS(KELD_GUI_COM_PROJECT_ELEMENT *element, uint32_t bin,
                                      const KELD_GUI_DROPPED_THING *things, uint32_t count);

/* ---- the project-items list (projprit.cpp) ------------------------------------------------- */

constexpr uint16_t KELD_GUI_COM_PROJECT_PRIT_COLUMNS = 5;
// The list on element 12 with bars 13, 14 and delete button 15; 0 (reported) when it cannot be made.
int32_t _KELD_GUI_COM_PROJECT_PRIT_MAKE(KELD_GUI_COM_PROJECT_ELEMENT *element, CPWIND *window);
// A cell's text: the order number, the clip's duration, the slug (the
// clip's name when empty), the channel, the clip's name.
void KELD_GUI_COM_PROJECT_PRIT_CELL(KELD_GUI_COM_PROJECT_ELEMENT *element, uint32_t row, uint16_t column, uint8_t *out);
// The drag of the selected rows: per row a 'prit' record (its record id,
// the project, the row, the slug or clip name) and a 'clip' record.
std::vector<KELD_GUI_DROPPED_THING> KELD_GUI_COM_PROJECT_PRIT_DRAG_LIST(KELD_GUI_COM_PROJECT_ELEMENT *element);
// A hit on the list (12) or its delete button (15); 1 when taken.
int32_t _KELD_GUI_COM_PROJECT_PRIT_HIT(KELD_GUI_COM_PROJECT_ELEMENT *element, int16_t index);
// A double click's editing: column 2 the slug, column 3 the channel.
void _KELD_GUI_COM_PROJECT_PRIT_EDIT(KELD_GUI_COM_PROJECT_ELEMENT *element, uint32_t row, uint16_t column);

/* ---- the AV monitor (projmon.cpp) -------------------------------------------------------- */

// The monitor on element 6 when an AV monitor is registered (0 otherwise).
uint32_t _KELD_GUI_COM_PROJECT_MONITOR_MAKE(KELD_GUI_COM_PROJECT_ELEMENT *element, CPWIND *window);
// The delays aborted, the clip browser closed and the monitor killed.
void _KELD_GUI_COM_PROJECT_MONITOR_KILL(KELD_GUI_COM_PROJECT_ELEMENT *element);
// The selection's clip (0 none) for the monitor: remembered, and cued
// after a delay of 3 seconds while the monitor is shown; a new clip
// within the delay replaces it.
void _KELD_GUI_COM_PROJECT_MONITOR_CUE(KELD_GUI_COM_PROJECT_ELEMENT *element, uint32_t clip, const uint8_t *name);
// Shown or hidden (element property 0).
void _KELD_GUI_COM_PROJECT_MONITOR_SHOW(KELD_GUI_COM_PROJECT_ELEMENT *element, int32_t shown);
// The clip browser's hook (refcon: the element's id): ready (code 1,
// data its player id) the player goes to the clip's trim-in 10 frames later.
void _KELD_GUI_COM_PROJECT_BROWSER_HOOK(KELDEVM_BROWSER *browser, int32_t code, const uint32_t *data, uintptr_t refcon);
constexpr uint32_t KELD_GUI_COM_PROJECT_CUE_SECONDS = 3, KELD_GUI_COM_PROJECT_TRIM_FRAMES = 10;

/* ---- the toolbar (projtool.cpp) ------------------------------------------------------------- */

// The toolbar pane on element 1 of the pane window; 0 (reported) when it cannot be made.
int32_t _KELD_GUI_COM_PROJECT_TOOLBAR_MAKE(KELD_GUI_COM_PROJECT_ELEMENT *element, CPWIND *window);
void _KELD_GUI_COM_PROJECT_TOOLBAR_KILL(KELD_GUI_COM_PROJECT_ELEMENT *element);
uint32_t _KELD_GUI_COM_PROJECT_TOOLBAR_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                            uintptr_t b, void *user);
// The search text as the name filter takes it: carriage returns, line
// feeds, tabs and every character outside 32 to 126 removed, trailing
// blanks cut. Pure.
void KELD_GUI_COM_PROJECT_SEARCH_CLEAN(uint8_t *text);
// The search field's text cleaned, shown again and set as the name filter
// (removed when empty), and the filters applied.
void _KELD_GUI_COM_PROJECT_TOOLBAR_SEARCH(KELD_GUI_COM_PROJECT_ELEMENT *element);
// The ids of the selected items by kind, in the sending order (clip,
// project, playlist, marker, timeline, material), kinds without any left out.
std::vector<std::pair<uint32_t, std::vector<uint32_t>>> KELD_GUI_COM_PROJECT_SEND_GROUPS(
    KELD_GUI_COM_PROJECT_ELEMENT *element);
// The buttons follow the item list's selection.
void _KELD_GUI_COM_PROJECT_TOOLBAR_SELECTION(KELD_GUI_COM_PROJECT_ELEMENT *element);
// Filtering resumed with its controls enabled (on), or suspended with them disabled.
void _KELD_GUI_COM_PROJECT_TOOLBAR_FILTERING(KELD_GUI_COM_PROJECT_ELEMENT *element, int32_t on);
// Which filters act (event 13): the search text and the unchecked boxes in red.
void _KELD_GUI_COM_PROJECT_TOOLBAR_SHOW_FILTERS(KELD_GUI_COM_PROJECT_ELEMENT *element);

// The property-definition jobs' completion (refcon: the element's id).
void _KELD_GUI_COM_PROJECT_COLUMN_DONE(int32_t status, uint32_t job, KELD_PROP_DATA *data, uint32_t refcon);

/* ---- Edit commands, removal and preferences (projedit.cpp) ------------------------------------ */

// The remove flags of a selection: what the remove question leaves out.
enum : uint32_t {
    KELD_GUI_COM_PROJECT_RM_NO_REMOVE = 0x1,   // the items cannot leave the bin
    KELD_GUI_COM_PROJECT_RM_NO_DELETE = 0x2,
    KELD_GUI_COM_PROJECT_RM_NO_MEDIA = 0x4,    // they cannot be deleted with their media
};
// One selected item as the flags see it: its kind, bin-link and
// sub-clip flags, a marker's type (field 20) and a project's owner.
struct KELD_GUI_COM_PROJECT_REMOVE_ITEM {
    uint32_t type;
    uint8_t linked;
    uint8_t subclip;
    uint32_t kind;
    uint32_t owner;
};
// The flags for the items in a bin of a type and access word, for a user
// of these rights (KELDACM_RIGHTS_WORDS words). Pure.
uint32_t KELD_GUI_COM_PROJECT_REMOVE_FLAGS(const std::vector<KELD_GUI_COM_PROJECT_REMOVE_ITEM> &items,
                                           uint32_t binType, uint32_t binAccess, const uint32_t *rights,
                                           uint32_t userId);
// The remove question (dialog 3439, then the confirmations) for the
// selection in a bin: 0 cancel, 1 remove from the bin, 2 delete (with
// media into *withMedia). 0 without a dialog when nothing is allowed.
uint32_t _KELD_GUI_COM_PROJECT_REMOVE_ASK(KELD_GUI_COM_PROJECT_ELEMENT *element, uint32_t binType, uint32_t binAccess,
                                          uint8_t *withMedia);
// The selected items removed from the bin, or (remove 0) deleted; the
// protected and the recording ones skipped and named in one alert.
void _KELD_GUI_COM_PROJECT_REMOVE_SELECTION(KELD_GUI_COM_PROJECT_ELEMENT *element, uint32_t bin, int32_t remove,
                                            int32_t withMedia, uint32_t binType);
// Copy, cut, paste, clear and undo (window messages) on the selection
// with a bin as the target; 1 when handled.
int32_t _KELD_GUI_COM_PROJECT_EDIT(KELD_GUI_COM_PROJECT_ELEMENT *element, int16_t msg, uint32_t bin, uint32_t binType,
                                   uint32_t binAccess);
// The same on the item list's current bin; 0 (unhandled) without one.
int32_t _KELD_GUI_COM_PROJECT_LIST_EDIT(KELD_GUI_COM_PROJECT_ELEMENT *element, int16_t msg);
// The context menu's standard items to enable: bit n for item n.
uint32_t _KELD_GUI_COM_PROJECT_CONTEXT_ENABLE(KELD_GUI_COM_PROJECT_ELEMENT *element);

// The preference record, one per user, shared by every project element.
constexpr uint32_t KELD_GUI_COM_PROJECT_PREFS_KEY = CP_FOURCC("PrPr");
enum : uint32_t {
    KELD_GUI_COM_PROJECT_PREFS_G_PLACEHOLDERS = 0x1, KELD_GUI_COM_PROJECT_PREFS_G_SUBCLIPS = 0x2,
    KELD_GUI_COM_PROJECT_PREFS_G_TREE = 0x4, KELD_GUI_COM_PROJECT_PREFS_G_MARKER = 0x8,
    KELD_GUI_COM_PROJECT_PREFS_G_MONITOR = 0x10,
};
struct KELD_GUI_COM_PROJECT_PREFS {
    std::vector<KELD_COM_PROJECT_SORT_KEY> sort;
    uint8_t search[64];           // length-prefixed; written, never read back
    uint8_t placeholders, subclips;   // the boxes: 1 checked (shown)
    int16_t treeDivider, markerDivider;
    uint8_t monitor;
    uint32_t given;               // which were read (KELD_GUI_COM_PROJECT_PREFS_G_*)
};
// The record's bytes (big-endian entries of tag, length and data). Pure.
std::vector<uint8_t> KELD_GUI_COM_PROJECT_PREFS_RECORD(const KELD_GUI_COM_PROJECT_PREFS &prefs);
// The entries read back; an entry running past the end ends the reading. Pure.
int32_t KELD_GUI_COM_PROJECT_PREFS_PARSE(const uint8_t *data, uint32_t size, KELD_GUI_COM_PROJECT_PREFS *out);
// Saved after a change of a divider, a sub-pane, a sort key or a filter
// and on a resize, once they were loaded; loaded at the first activation
// or idle of the pane.
void _KELD_GUI_COM_PROJECT_PREFS_SAVE(KELD_GUI_COM_PROJECT_ELEMENT *element);
void _KELD_GUI_COM_PROJECT_PREFS_LOAD(KELD_GUI_COM_PROJECT_ELEMENT *element);
