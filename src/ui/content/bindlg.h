/*
 * bindlg.h -- the bin edit dialog 3426: a bin's name, sort index, type,
 * icon and flags, and the access-rights button.
 *
 * Items: 1 OK, 2 Cancel, 3 the name (63 characters), 4 previous icon,
 * 5 the icon, 6 next icon, 7 the type pop-up (menu 3325: 1 standard,
 * 2 dynamic, 3 smart), 8 the host of the types' panes (binpanes.h; the
 * smart bin's is the filter editor, sbingui.h, which writes its rows when
 * the dialog is confirmed), 9 to 15, 17 and 19 the flag check boxes
 * (KELD_COM_BIN_BOX_FOR), 16 the sort index (0 to 50000), 18 access
 * rights. Without icon, type and flags (options 4, 8 and 16) the dialog
 * is 155 pixels shorter.
 *
 * The dialog works on a copy; OK writes the name, the sort index, the
 * type (a query form keeps its own, the root bin stays the root), the
 * flags rebuilt from the boxes, and the icon into the caller's record.
 * When a bin stops being a smart bin or a query form its filter rows go
 * (sbinrows.h).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "content/project.h"

struct CPWIND;
struct CPELEMENT;

constexpr int32_t KELD_COM_BIN_EDIT_DLOG = 3426;
constexpr int16_t KELD_COM_BIN_TYPE_MENU = 3325;
enum : uint16_t {
    KELD_COM_BIN_EDIT_OK = 1,
    KELD_COM_BIN_EDIT_CANCEL = 2,
    KELD_COM_BIN_EDIT_NAME = 3,
    KELD_COM_BIN_EDIT_ICON_PREV = 4,
    KELD_COM_BIN_EDIT_ICON = 5,
    KELD_COM_BIN_EDIT_ICON_NEXT = 6,
    KELD_COM_BIN_EDIT_TYPE = 7,
    KELD_COM_BIN_EDIT_PANE = 8,
    KELD_COM_BIN_EDIT_INDEX = 16,
    KELD_COM_BIN_EDIT_RIGHTS = 18,
};

// Strings of list 3349 the bin dialogs use.
enum : int16_t {
    KELD_COM_BIN_STR_NEW_NAME = 7,
    KELD_COM_BIN_STR_EDIT_TITLE = 8,
    KELD_COM_BIN_STR_SEARCH_TITLE = 10,
    KELD_COM_BIN_STR_SEARCH_NAME = 11,
    KELD_COM_BIN_STR_NAME_PROMPT = 17,
    KELD_COM_BIN_STR_EMPTY_NAME = 19,
    KELD_COM_BIN_STR_INDEX_PROMPT = 26,
    KELD_COM_BIN_STR_FORM_TITLE = 27,
    KELD_COM_BIN_STR_FORM_NAME = 28,
    KELD_COM_BIN_STR_NEW_TITLE = 31,
};

// Dialog options.
enum : uint32_t {
    KELD_COM_BIN_EDIT_O_NEW = 0x1,          // preset name and type, "new" title
    KELD_COM_BIN_EDIT_O_NAME_PROP = 0x2,    // the name field leaves the Tab order
    KELD_COM_BIN_EDIT_O_NO_ICON = 0x4,
    KELD_COM_BIN_EDIT_O_NO_TYPE = 0x8,      // type pop-up and sort index hidden
    KELD_COM_BIN_EDIT_O_NO_FLAGS = 0x10,    // flag boxes hidden
};

// One check box and the bin flag it stands for; inverted: box on = flag clear.
struct KELD_COM_BIN_BOX {
    uint16_t item;
    uint32_t flag;
    uint8_t inverted;
};
extern const KELD_COM_BIN_BOX gKELD_COM_BIN_BOXES[];
extern const uint32_t gKELD_COM_BIN_BOX_COUNT;
// The box value of item for flags; the flags the box values give (from zero).
int32_t KELD_COM_BIN_BOX_VALUE(const KELD_COM_BIN_BOX &box, uint32_t flags);
uint32_t KELD_COM_BIN_FLAGS_FROM_BOXES(const int32_t *values);   // values: one per box, table order

// The icon index one step back or on, wrapping within the bin icons.
uint16_t KELD_COM_BIN_ICON_STEP(uint16_t icon, int32_t step);
// The type pop-up's value and pane for a bin type; the type its value gives.
uint16_t KELD_COM_BIN_TYPE_ITEM(uint32_t type);
uint32_t KELD_COM_BIN_TYPE_OF_ITEM(uint16_t item, bool enabled);
// The dynamic-bin pane: the second day field after both were entered
// (a non-zero value not above the first becomes the first + 1).
int32_t KELD_COM_BIN_DYNAMIC_TO(int32_t from, int32_t to);

// title: null for the default. 1 when confirmed, 0 when cancelled or
// without a record.
int32_t KELD_COM_PROJECT_BIN_EDIT_DIALOG(const uint8_t *title, KELD_COM_BIN_RECORD *bin, uint32_t options);

uint32_t _KELD_COM_PROJECT_BIN_EDIT_DIALOG_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                                uintptr_t b, void *user);
